#include "platform/DriveTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/NativePath.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;
using plat::DriveTable;

namespace {

class DriveTableTest : public ::testing::Test {
 protected:
  void SetUp() override { DriveTable::Get().Reset(); }
  void TearDown() override { DriveTable::Get().Reset(); }
  void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  ScopedTempFolder folder{"orvix-drives"};
};

TEST_F(DriveTableTest, RootDriveIsTheFileSystemRootByDefault) {
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("Z:\\tmp\\x")), "/tmp/x");
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("z:/tmp/x")), "/tmp/x");
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("Z:")), "/");
  EXPECT_EQ(plat::ToNativePath(std::u16string_view(u"Z:\\tmp\\x")), "/tmp/x");
}

TEST_F(DriveTableTest, UnmappedLetterNamesNothingAndNativePathsPassThrough) {
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("C:\\Windows")), "");
  EXPECT_EQ(plat::ToNativePath(std::string_view("/var/tmp/a b")), "/var/tmp/a b");
  EXPECT_EQ(plat::ToNativePath(std::string_view("relative/name")), "relative/name");
}

TEST_F(DriveTableTest, MappedLetterResolvesEachComponentWithoutRegardToCase) {
  Touch(folder / "Media" / "Reel 1" / "take.wav");
  ASSERT_TRUE(DriveTable::Get().SetMapping('d', folder.Path().string()));
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("D:\\MEDIA\\reel 1\\TAKE.WAV")),
            (folder / "Media" / "Reel 1" / "take.wav").string());
  // Below a missing component the rest is kept as written.
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("D:\\media\\New\\Sub")),
            (folder / "Media" / "New" / "Sub").string());
  // A trailing separator names a folder and is kept.
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("D:\\media\\")), (folder / "Media").string() + "/");
}

// Names beside others of nearly the same spelling or length, and names with letters
// outside ASCII, which match in another case as well.
TEST_F(DriveTableTest, OtherCaseMatchesOnlyTheSameNameAmongItsNeighbours) {
  for (const char* name : {"take.wav", "take.wave", "take.wa", "Caf\xC3\xA9", "cafe", "\xC3\xA9t\xC3\xA9"}) {
    Touch(folder / name);
  }
  ASSERT_TRUE(DriveTable::Get().SetMapping('d', folder.Path().string()));
  const struct {
    const char* path;
    const char* native;  // below the folder
  } cases[] = {
      {"D:\\TAKE.WAV", "take.wav"},
      {"D:\\TAKE.WAVE", "take.wave"},
      {"D:\\Take.Wa", "take.wa"},
      {"D:\\TAKE.W", "TAKE.W"},  // none: kept as written
      {"D:\\CAF\xC3\x89", "Caf\xC3\xA9"},
      {"D:\\CAFE", "cafe"},
      {"D:\\\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"D:\\\xC3\x89T", "\xC3\x89T"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriveTable::Get().ToNative(std::string_view(c.path)), (folder / c.native).string()) << c.path;
  }
}

TEST_F(DriveTableTest, ExactCaseWinsOverAnotherCase) {
  Touch(folder / "file.txt");
  Touch(folder / "FILE.txt");
  ASSERT_TRUE(DriveTable::Get().SetMapping('E', folder.Path().string() + "/"));
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("E:\\FILE.txt")), (folder / "FILE.txt").string());
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("E:\\file.txt")), (folder / "file.txt").string());
}

TEST_F(DriveTableTest, MappingsAreSetClearedAndRefused) {
  EXPECT_FALSE(DriveTable::Get().SetMapping('1', "/tmp"));
  EXPECT_FALSE(DriveTable::Get().SetMapping('D', "relative"));
  EXPECT_FALSE(DriveTable::Get().SetMapping('D', ""));
  ASSERT_TRUE(DriveTable::Get().SetMapping('Z', folder.Path().string()));
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("Z:\\x")), (folder / "x").string());
  DriveTable::Get().ClearMapping('z');
  EXPECT_EQ(DriveTable::Get().GetMapping('Z').value_or(""), "/");
  EXPECT_FALSE(DriveTable::Get().GetMapping('D').has_value());
}

TEST_F(DriveTableTest, NativePathGoesBackToTheLongestMappedLetter) {
  ASSERT_TRUE(DriveTable::Get().SetMapping('M', folder.Path().string()));
  EXPECT_EQ(DriveTable::Get().ToProgramPath((folder / "a" / "b.wav").string()), u"M:\\a\\b.wav");
  EXPECT_EQ(DriveTable::Get().ToProgramPath("/etc/passwd"), u"Z:\\etc\\passwd");
  EXPECT_EQ(DriveTable::Get().ToProgramPath("relative"), u"");
}

}  // namespace

namespace {

std::vector<std::string> g_refusals;
void KeepRefusal(const char* text) { g_refusals.emplace_back(text); }

class DriveTableEscapeTest : public DriveTableTest {
 protected:
  void SetUp() override {
    DriveTableTest::SetUp();
    g_refusals.clear();
    DriveTable::SetRefusalLog(&KeepRefusal);
    fs::create_directories(folder / "drive" / "inside");
    fs::create_directories(folder / "outside");
    ASSERT_TRUE(DriveTable::Get().SetMapping('M', (folder / "drive").string()));
  }
  void TearDown() override {
    DriveTable::SetRefusalLog(nullptr);
    DriveTableTest::TearDown();
  }
  std::string Drive(const std::string& rest) const { return (folder / "drive").string() + rest; }
};

TEST_F(DriveTableEscapeTest, DotsNeverClimbAboveTheDrivesRoot) {
  const struct {
    const char* path;
    std::string native;
  } cases[] = {
      {"M:\\..\\outside\\z.wav", Drive("/outside/z.wav")},
      {"M:\\..\\..\\..\\etc\\passwd", Drive("/etc/passwd")},
      {"M:\\inside\\..\\..\\x", Drive("/x")},
      {"M:\\inside\\.\\..\\inside\\y", Drive("/inside/y")},
      {"M:/inside/../../../outside/", Drive("/outside/")},
      {"M:..\\x", Drive("/x")},
      {"M:\\.", Drive("")},
      {"M:\\inside\\..", Drive("")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriveTable::Get().ToNative(std::string_view(c.path)), c.native) << c.path;
  }
  EXPECT_TRUE(g_refusals.empty());
  // The root drive resolves the same way.
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("Z:\\..\\tmp\\..\\..\\etc")), "/etc");
}

TEST_F(DriveTableEscapeTest, LinksOutOfTheDriveAreRefusedAndLogged) {
  fs::create_symlink(folder / "outside", folder / "drive" / "away");
  fs::create_symlink(folder / "outside" / "gone.wav", folder / "drive" / "inside" / "dangling.wav");
  fs::create_symlink(folder / "drive" / "inside", folder / "drive" / "near");
  std::ofstream(folder / "outside" / "z.wav") << "x";
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"M:\\away\\z.wav", true},           // a folder link out of the drive
      {"M:\\away\\new\\file.wav", true},   // a file yet to be made below it
      {"M:\\away", true},
      {"M:\\inside\\dangling.wav", true},  // a link to a file not there yet
      {"M:\\near\\file.wav", false},       // a link that stays inside
      {"M:\\inside\\new\\file.wav", false},
  };
  for (const auto& c : cases) {
    g_refusals.clear();
    const std::string native = DriveTable::Get().ToNative(std::string_view(c.path));
    EXPECT_EQ(native.empty(), c.refused) << c.path << " -> " << native;
    EXPECT_EQ(g_refusals.size(), c.refused ? 1u : 0u) << c.path;
    if (c.refused && !g_refusals.empty()) {
      EXPECT_NE(g_refusals[0].find("refused"), std::string::npos);
    }
  }
}

TEST_F(DriveTableEscapeTest, ADriveMappedThroughALinkIsItsOwnInside) {
  fs::create_symlink(folder / "drive", folder / "alias");
  ASSERT_TRUE(DriveTable::Get().SetMapping('N', (folder / "alias").string()));
  EXPECT_EQ(DriveTable::Get().ToNative(std::string_view("N:\\inside\\a.wav")), (folder / "alias" / "inside" / "a.wav").string());
  EXPECT_TRUE(g_refusals.empty());
}

}  // namespace
