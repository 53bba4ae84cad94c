#include "runtime/AppFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/VException.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

std::u16string S(const char16_t* t) { return t; }

class AppFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBaseDirectory(u"D:\\Orvix"); }
  void TearDown() override {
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
  EXPECT_EQ(S(GetProjectsDrive()), u"D:");
  // An older result of the same function reads the newer text, never freed memory.
  const char16_t* first = GetUndoFolder(u"a");
  GetUndoFolder(std::u16string(600, u'x').c_str());
  EXPECT_EQ(S(first).size(), std::u16string(u"D:\\Orvix\\Undo\\").size() + 600);
}

TEST_F(AppFoldersTest, RotatingResultsCanBeUsedTogether) {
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
  EXPECT_EQ(S(GetGuixFileForScreen(u"C:\\elsewhere\\Main.gix", 2)), u"F:\\Skins\\Main2.gix");
  EXPECT_EQ(S(GetGuixFileForScreen(u"Main.gix", 1)), u"F:\\Skins\\Main.gix");
  EXPECT_EQ(S(GetGuixFileForScreen(nullptr, 3)), u"F:\\Skins");
  EXPECT_EQ(S(GetThemesFolder()), u"F:\\Skins\\Themes");
  SetProjectsFolderOverride(u"");
  EXPECT_EQ(S(GetProjectsFolder()), u"D:\\Orvix\\Projects");
}

TEST_F(AppFoldersTest, NamesThatLeaveTheirFolderGiveNoPath) {
  for (const char16_t* name : {u"..", u".", u"..\\Media", u"a\\..\\..\\b", u"../x", u"\\abs", u"/abs", u"C:\\x", u"C:x"})
    EXPECT_EQ(S(GetProjectsFolder(name)), u"") << plat::Utf16ToUtf8(name);
  EXPECT_EQ(S(GetProjectsFolder(u"Show1\\Show1.prj")), u"D:\\Orvix\\Projects\\Show1\\Show1.prj");
  EXPECT_EQ(S(GetProjectsFolder(u"..name..")), u"D:\\Orvix\\Projects\\..name..");
}

TEST(AppFolders, BaseDirectoryFromTheMachineSettingsElseTheProgramFolder) {
  ScopedConfigFolder config;
  LogCapture log;
  LoadBaseDirectory();  // nothing stored: the executable's folder, with its trailing separator
  const std::u16string base = GetBaseFolder();
  EXPECT_EQ(base.rfind(u"Z:\\", 0), 0u);
  EXPECT_EQ(base.back(), u'\\');
  EXPECT_EQ(S(GetDebugFolder()), base + u"\\Debug");
  EXPECT_TRUE(log.Contains("LoadBaseDirectory() - Could not read from registry so using path"));
  EXPECT_FALSE(log.Contains("RegQueryValueEx"));

  config.Machine().SetDword(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory", 3);
  log.Clear();
  LoadBaseDirectory();
  EXPECT_TRUE(log.Contains("LoadBaseDirectory() - RegQueryValueEx failed with error 13"));
  EXPECT_TRUE(log.Contains("LoadBaseDirectory() - Reg value = Software\\Quillon\\Orvix ZET, key = BaseDirectory"));

  SetBaseDirectory(u"D:\\Orvix");
  SaveBaseDirectory();
  EXPECT_EQ(config.Machine().GetString(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory"), u"D:\\Orvix");
  SetBaseDirectory(u"");
  log.Clear();
  LoadBaseDirectory();
  EXPECT_EQ(S(GetBaseFolder()), u"D:\\Orvix");
  EXPECT_EQ(log.Text(), "");
  SetBaseDirectory(u"");
}

TEST(AppFolders, StartUpFoldersAreCreated) {
  ScopedTempFolder dir;
  SetBaseDirectory(NativeToProgramPath(dir.Path().string()).c_str());
  CreateStartUpFolders();
  CreateStartUpFolders();  // existing folders are fine
  for (const char* sub : {"Debug", "Projects", "Macros", "Dissolves", "Undo", "Media", "Profiles", "Pictures", "Temp"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
  EXPECT_FALSE(std::filesystem::exists(dir / "Guix"));
  SetBaseDirectory(u"");
}

TEST(AppFolders, PathTexts) {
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
  for (const char16_t* good : {u"Take 1 (final)", u"", u"...", u".hidden", u"a..b"})
    EXPECT_TRUE(IsValidFileName(good)) << plat::Utf16ToUtf8(good);
}

TEST(AppFolders, NamesAndVersionCaption) {
  SetCompanyName();
  EXPECT_EQ(S(GetCompanyName()), u"TarvexAU");
  SetProductNameAndVersion(u"Orvix ZET", u"00", u"3.2");
  EXPECT_EQ(S(GetVersionString()), u"Orvix ZET v3.2");
  SetProductNameAndVersion(u"Orvix ZET", u" beta", u"3.2");
  EXPECT_EQ(S(GetVersionString()), u"Orvix ZET v3.2 beta");
  EXPECT_EQ(S(GetProductName()), u"Orvix ZET");
}

}  // namespace
