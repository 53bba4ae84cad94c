/*
 * Sets the base, projects and skins folders, then compares the path texts that the folder
 * functions build from them, with the log and the file system as further evidence. The base
 * directory and the two overrides outlive a test, so a test that sets them also clears them: the
 * fixture does it in TearDown, the plain tests by hand. Settings and environment variables are
 * replaced for the length of a scope, which drives the lookup of a stored or default base folder
 * through its success and failure paths. Returned pointers can refer to reused storage, so results
 * are compared or copied at once unless the reuse itself is under test.
 */
#include "runtime/AppFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/RuntimeFolder.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

// Copies the text, so EXPECT_EQ compares contents rather than addresses and the value survives a
// later call that reuses the storage. The pointer must not be null.
std::u16string S(const char16_t* t) { return t; }

class AppFoldersTest : public ::testing::Test {
 protected:
  // A base directory that need not exist: the fixture's tests look only at the returned text.
  void SetUp() override { SetBaseDirectory(u"D:\\Orvix"); }
  void TearDown() override {
    // Null removes an override. Left in place, it would redirect the folders of whichever test
    // runs next in this process.
    SetProjectsFolderOverride(nullptr);
    SetGuixFolderOverride(nullptr);
    SetBaseDirectory(u"");
  }
};

TEST_F(AppFoldersTest, FolderLayout) {
  // Each result is read before the next call of the same function overwrites it.
  EXPECT_EQ(S(GetBaseFolder()), u"D:\\Orvix");
  EXPECT_EQ(S(GetProjectsFolder()), u"D:\\Orvix\\Projects");
  EXPECT_EQ(S(GetProjectsFolder(u"Show1")), u"D:\\Orvix\\Projects\\Show1");
  EXPECT_EQ(S(GetDebugFolder(u"Debugs.log")), u"D:\\Orvix\\Debug\\Debugs.log");
  EXPECT_EQ(S(GetMediaFolder(u"a.wav")), u"D:\\Orvix\\Media\\a.wav");
  EXPECT_EQ(S(GetEQPresetsFolder()), u"D:\\Orvix\\EQ Presets");
  EXPECT_EQ(S(GetFadePresetsFolder(u"f")), u"D:\\Orvix\\Fade Presets\\f");
  EXPECT_EQ(S(GetEdlConfigFolder()), u"D:\\Orvix\\EdlConfig");
  EXPECT_EQ(S(GetEffectsFolder()), u"D:\\Orvix\\Effects");
  EXPECT_EQ(S(GetVSTPluginsFolder(u"x.so")), u"D:\\Orvix\\Effects\\VSTPlugins\\x.so");
  EXPECT_EQ(S(GetFileFormatPluginsFolder()), u"D:\\Orvix\\FileFormatPlugins");
  EXPECT_EQ(S(GetThemesFolder(u"Dark")), u"D:\\Orvix\\Guix\\Themes\\Dark");
  EXPECT_EQ(S(GetDeviceInfoFolder()), u"D:\\Orvix\\DeviceInfo");
  EXPECT_EQ(S(GetCapturePresetFolder()), u"D:\\Orvix\\CapturePreset");
  EXPECT_EQ(S(GetMachinesFolder()), u"D:\\Orvix\\Machines");
  // The drive is taken from the projects folder, not from the base folder: with the override
  // E:\Jobs in the Overrides test it becomes "E:".
  EXPECT_EQ(S(GetProjectsDrive()), u"D:");
  // An older result of the same function reads the newer text, never freed memory.
  const char16_t* first = GetUndoFolder(u"a");
  // The 600-character name makes the second text much longer than the first, so storage sized for
  // "a" would not hold it. The old pointer must then read all 14 + 600 = 614 characters of the new
  // text.
  GetUndoFolder(std::u16string(600, u'x').c_str());
  EXPECT_EQ(S(first).size(), std::u16string(u"D:\\Orvix\\Undo\\").size() + 600);
}

TEST_F(AppFoldersTest, RotatingResultsCanBeUsedTogether) {
  // Both pointers are held before either is read, so the second call must not write over the first
  // result. GetUndoFolder above makes no such promise.
  const char16_t* a = GetEQPresetsFolder(u"a");
  const char16_t* b = GetEQPresetsFolder(u"b");
  EXPECT_EQ(S(a), u"D:\\Orvix\\EQ Presets\\a");
  EXPECT_EQ(S(b), u"D:\\Orvix\\EQ Presets\\b");
}

TEST_F(AppFoldersTest, Overrides) {
  SetProjectsFolderOverride(u"E:\\Jobs");
  EXPECT_EQ(S(GetProjectsFolder()), u"E:\\Jobs");
  EXPECT_EQ(S(GetProjectsFolder(u"Show1")), u"E:\\Jobs\\Show1");
  EXPECT_EQ(S(GetProjectsDrive()), u"E:");
  SetGuixFolderOverride(u"F:\\Skins");
  // Only the file name of the given path counts; its folder is replaced by the skins folder.
  // Screen 2 puts its number before the extension, Main.gix to Main2.gix, while screen 1 adds
  // nothing and a null name gives the folder itself.
  EXPECT_EQ(S(GetGuixFileForScreen(u"C:\\elsewhere\\Main.gix", 2)), u"F:\\Skins\\Main2.gix");
  EXPECT_EQ(S(GetGuixFileForScreen(u"Main.gix", 1)), u"F:\\Skins\\Main.gix");
  EXPECT_EQ(S(GetGuixFileForScreen(nullptr, 3)), u"F:\\Skins");
  EXPECT_EQ(S(GetThemesFolder()), u"F:\\Skins\\Themes");
  // An empty override counts as none, just as null does, so the projects folder falls back to the
  // one below the base directory.
  SetProjectsFolderOverride(u"");
  EXPECT_EQ(S(GetProjectsFolder()), u"D:\\Orvix\\Projects");
}

TEST_F(AppFoldersTest, NamesThatLeaveTheirFolderGiveNoPath) {
  // Covers parent and current folder names, a path that goes down one level and up two, rooted
  // paths with either separator, and drive paths with and without a root. The answer is an empty
  // text, not the parent folder, so a caller can tell a refused name from a usable path.
  for (const char16_t* name : {u"..", u".", u"..\\Media", u"a\\..\\..\\b", u"../x", u"\\abs", u"/abs", u"C:\\x", u"C:x"})
    EXPECT_EQ(S(GetProjectsFolder(name)), u"") << plat::Utf16ToUtf8(name);
  // Separators inside a name are allowed as long as the path stays below the folder.
  EXPECT_EQ(S(GetProjectsFolder(u"Show1\\Show1.prj")), u"D:\\Orvix\\Projects\\Show1\\Show1.prj");
  // Dots are refused only as a whole path component; as part of a longer name they are ordinary
  // characters.
  EXPECT_EQ(S(GetProjectsFolder(u"..name..")), u"D:\\Orvix\\Projects\\..name..");
}

/// Sets an environment variable for the length of a scope (unset: null).
class ScopedVariable {
 public:
  // The old value is copied before setenv or unsetenv runs, since either may invalidate the
  // pointer that getenv returned. Only the pointer to the name is kept, so the name must outlive
  // the object; the value is needed only during construction and may come from a temporary.
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    m_had = std::getenv(name) != nullptr;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Objects for the same variable may be nested: they are destroyed in reverse order, so each puts
  // back what it found and the outermost restores the original.
  ~ScopedVariable() {
    if (m_had) {
      ::setenv(m_name, m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  // A copy would restore the variable a second time, possibly after another object had changed it.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  // Tells a variable that was set to an empty text from one that was not set at all; m_old is
  // empty in both cases.
  bool m_had = false;
};

TEST(AppFolders, BaseDirectoryFromTheMachineSettingsElseTheUsersDataFolder) {
  ScopedConfigFolder config;
  ScopedTempFolder home;
  LogCapture log;
  {
    // Nothing stored: the user's data folder, with no trailing separator; the settings
    // folder of this test is not the user's usual one, so it has a base folder of its own.
    ScopedVariable data("XDG_DATA_HOME", (home.Path() / "data").c_str());
    // False means that no stored value was used, not that there is no base folder: the default has
    // been put in place, as the next checks show.
    EXPECT_FALSE(LoadBaseDirectory());
    const std::string own = "orvixzet-" + plat::SettingsFolderTag();
    EXPECT_EQ(S(GetBaseFolder()), NativeToProgramPath((home.Path() / "data" / own).string()));
    EXPECT_EQ(S(GetDebugFolder()), S(GetBaseFolder()) + u"\\Debug");
    EXPECT_TRUE(log.Contains("LoadBaseDirectory() - Could not read from registry so using"));
    // A value that was never stored is not reported as a failed query, unlike the wrongly typed
    // one further down.
    EXPECT_FALSE(log.Contains("RegQueryValueEx"));
  }
  {
    // Without XDG_DATA_HOME (or with a relative one), the home folder's ".local/share".
    const std::string own = "orvixzet-" + plat::SettingsFolderTag();
    ScopedVariable data("XDG_DATA_HOME", "relative/data");
    // The trailing slash on HOME must not lead to a double separator in the result.
    ScopedVariable user("HOME", (home.Path().string() + "/").c_str());
    EXPECT_EQ(DefaultBaseFolderNative(), (home.Path() / ".local" / "share" / own).string());
    // Hides the relative value set above for the rest of the block. The result must stay the same,
    // so a relative path is treated as if the variable were unset.
    ScopedVariable none("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(DefaultBaseFolderNative(), (home.Path() / ".local" / "share" / own).string());
    // The user's usual settings folder named outright: the usual base folder.
    ScopedVariable settings("XDG_CONFIG_HOME", (home.Path() / "conf").c_str());
    // Names the very folder that XDG_CONFIG_HOME leads to by default, so the tag is dropped from
    // the base folder's name. Unsetting the variable below must give the same answer.
    ScopedVariable usual("QUILLON_CONFIG_DIR", (home.Path() / "conf" / "quillon").c_str());
    EXPECT_EQ(DefaultBaseFolderNative(), (home.Path() / ".local" / "share" / "orvixzet").string());
    ScopedVariable unset("QUILLON_CONFIG_DIR", nullptr);
    EXPECT_EQ(DefaultBaseFolderNative(), (home.Path() / ".local" / "share" / "orvixzet").string());
  }

  // Stores a number where a text is expected, so the value exists but cannot be used.
  config.Machine().SetDword(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory", 3);
  log.Clear();
  EXPECT_FALSE(LoadBaseDirectory());
  EXPECT_TRUE(log.Contains("LoadBaseDirectory() - RegQueryValueEx failed with error 13"));
  EXPECT_TRUE(log.Contains("LoadBaseDirectory() - Reg value = Software\\Quillon\\Orvix ZET, key = BaseDirectory"));

  SetBaseDirectory(u"D:\\Orvix");
  SaveBaseDirectory();
  EXPECT_EQ(config.Machine().GetString(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory"), u"D:\\Orvix");
  // Emptied first, so that the folder found after loading can only have come from the stored
  // value.
  SetBaseDirectory(u"");
  log.Clear();
  EXPECT_TRUE(LoadBaseDirectory());
  EXPECT_EQ(S(GetBaseFolder()), u"D:\\Orvix");
  EXPECT_EQ(log.Text(), "");
  SetBaseDirectory(u"");
}

TEST(AppFolders, SubFoldersTakeOneSeparatorWhateverTheBaseFolderEndsWith) {
  struct Case {
    const char16_t* base;
    const char16_t* stored;
    const char16_t* debug;
  };
  // Trailing separators of either kind are removed, however many there are. The drive root keeps
  // its single one, because "D:" alone would mean the current folder of that drive, and its
  // subfolders must still not get a second.
  const Case cases[] = {
      {u"D:\\Orvix\\", u"D:\\Orvix", u"D:\\Orvix\\Debug"},
      {u"D:\\Orvix\\\\", u"D:\\Orvix", u"D:\\Orvix\\Debug"},
      {u"D:\\Orvix/", u"D:\\Orvix", u"D:\\Orvix\\Debug"},
      {u"D:\\", u"D:\\", u"D:\\Debug"},
      {u"D:\\Orvix", u"D:\\Orvix", u"D:\\Orvix\\Debug"},
  };
  for (const Case& c : cases) {
    SetBaseDirectory(c.base);
    EXPECT_EQ(S(GetBaseFolder()), c.stored) << plat::Utf16ToUtf8(c.base);
    EXPECT_EQ(S(GetDebugFolder()), c.debug) << plat::Utf16ToUtf8(c.base);
    EXPECT_EQ(S(GetDebugFolder(u"Debugs.log")), S(c.debug) + u"\\Debugs.log") << plat::Utf16ToUtf8(c.base);
  }
  SetBaseDirectory(u"");
}

// No base folder: nothing below it has a path, so no writer makes "\\Debug\\Debugs.log"
// or "\\InstalledDevices.dsm" in the working folder (or at the root).
TEST(AppFolders, WithoutABaseFolderNoFolderOrNameBelowItHasAPath) {
  SetBaseDirectory(u"");
  EXPECT_EQ(S(GetBaseFolder()), u"");
  // Held as string copies because some functions are called twice in the list.
  const std::u16string results[] = {
      GetBaseFolder(u"InstalledDevices.dsm"), GetDebugFolder(), GetDebugFolder(u"Debugs.log"),
      GetProjectsFolder(), GetProjectsFolder(u"Show1"), GetUndoFolder(u"a"), GetTempFolder(),
      GetEQPresetsFolder(u"e"), GetEffectsFolder(), GetMachinesFolder(u"m"),
  };
  for (const std::u16string& r : results) EXPECT_EQ(r, u"") << plat::Utf16ToUtf8(r);
  // The read-only assets are the program's own.
  EXPECT_EQ(GetAssetFolder(u"HalvanPics"), S(GetProgramAssetsFolder(u"HalvanPics")));
  // A projects override still holds its own names.
  SetProjectsFolderOverride(u"F:\\Shows");
  EXPECT_EQ(S(GetProjectsFolder(u"Show1")), u"F:\\Shows\\Show1");
  SetProjectsFolderOverride(nullptr);
}

TEST(AppFolders, AnAssetFolderIsTheBaseFoldersOwnCopyElseTheProgramsOwn) {
  ScopedTempFolder base;
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  // The test program's folder stands for the program's: it holds "CMakeFiles".
  const std::u16string installed = GetProgramAssetsFolder(u"CMakeFiles");
  // Without this folder beside the test program the checks below would prove nothing, so the test
  // stops here.
  ASSERT_TRUE(std::filesystem::is_directory(plat::ToNativePath(installed)));
  EXPECT_EQ(GetAssetFolder(u"CMakeFiles"), installed);
  // The same call must now give another answer, so the choice depends on what exists at the time
  // of the call.
  std::filesystem::create_directory(base.Path() / "CMakeFiles");
  EXPECT_EQ(GetAssetFolder(u"CMakeFiles"), S(GetBaseFolder(u"CMakeFiles")));
  // Neither has it: the base folder's (which a user may still make).
  EXPECT_EQ(GetAssetFolder(u"HalvanPics"), S(GetBaseFolder(u"HalvanPics")));
  // The skins follow the same rule unless overridden.
  std::filesystem::create_directory(base.Path() / "Guix");
  EXPECT_EQ(S(GetGuixFolder()), S(GetBaseFolder(u"Guix")));
  SetGuixFolderOverride(u"F:\\Skins");
  EXPECT_EQ(S(GetGuixFolder()), u"F:\\Skins");
  SetGuixFolderOverride(nullptr);
  SetBaseDirectory(u"");
}

TEST(AppFolders, StartUpFoldersAreCreated) {
  ScopedTempFolder dir;
  SetBaseDirectory(NativeToProgramPath(dir.Path().string()).c_str());
  CreateStartUpFolders();
  CreateStartUpFolders();  // existing folders are fine
  for (const char* sub : {"Debug", "Projects", "Macros", "Dissolves", "Undo", "Media", "Profiles", "Pictures", "Temp"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
  // An empty Guix folder here would be taken as the base folder's own copy and hide the program's
  // skins.
  EXPECT_FALSE(std::filesystem::exists(dir / "Guix"));
  SetBaseDirectory(u"");
}

TEST(AppFolders, PathTexts) {
  // Each function edits its text in place, so every case works on a copy and keeps its input for
  // the failure message.
  struct Case {
    void (*fn)(std::u16string&);
    std::u16string in, out;
  } cases[] = {
      {AddTrailingBackslash, u"C:\\Data", u"C:\\Data\\"},
      {AddTrailingBackslash, u"C:\\Data\\", u"C:\\Data\\"},
      {AddTrailingBackslash, u"", u"\\"},
      {TrimTrailingSpaces, u"C:\\My Data \\ ", u"C:\\My Data\\"},
      {TrimTrailingSpaces, u"C:\\My Data   \\", u"C:\\My Data\\"},
      {TrimTrailingSpaces, u"   ", u""},
      {TrimLeadingSpaces, u"  C:\\x ", u"C:\\x "},
      {TrimLeadingSpaces, u"  ", u""},
  };
  for (Case& c : cases) {
    std::u16string t = c.in;
    c.fn(t);
    EXPECT_EQ(t, c.out) << plat::Utf16ToUtf8(c.in);
  }
  for (const char16_t* bad : {u"a/b", u"mix:1", u"take?", u"a\\b", u"x*", u"\"q\"", u"<", u">", u"|", u".", u".."})
    EXPECT_FALSE(IsValidFileName(bad)) << plat::Utf16ToUtf8(bad);
  // An empty name passes, so a caller that needs a name has to test for that itself.
  for (const char16_t* good : {u"Take 1 (final)", u"", u"...", u".hidden", u"a..b"})
    EXPECT_TRUE(IsValidFileName(good)) << plat::Utf16ToUtf8(good);
}

TEST(AppFolders, NamesAndVersionCaption) {
  SetCompanyName();
  EXPECT_EQ(S(GetCompanyName()), u"TarvexAU");
  // The suffix "00" stands for no suffix. Any other is appended unchanged after the version, so "
  // beta" has to bring its own space.
  SetProductNameAndVersion(u"Orvix ZET", u"00", u"3.2");
  EXPECT_EQ(S(GetVersionString()), u"Orvix ZET v3.2");
  SetProductNameAndVersion(u"Orvix ZET", u" beta", u"3.2");
  EXPECT_EQ(S(GetVersionString()), u"Orvix ZET v3.2 beta");
  EXPECT_EQ(S(GetProductName()), u"Orvix ZET");
}

}  // namespace
