#include "platform/DriveTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
