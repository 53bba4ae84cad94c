#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/DFile.h"
#include "base/RoundToMultiple.h"
#include "base/tests/ContainerTestSupport.h"
#include "base/tests/FileTestSupport.h"
#include "platform/DriveTable.h"
#include "platform/tests/ScopedTempFolder.h"

using testing_support::LogCapture;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace fs = std::filesystem;

namespace {

/// A temporary folder mapped as drive T:.
class DFilePathsTest : public ::testing::Test {
 protected:
  // The drive table is reached through Get() and not owned by the fixture, so the mapping has to
  // be taken down after each test. TearDown runs before the folder member is destroyed, so T: does
  // not outlive it.
  void SetUp() override { ASSERT_TRUE(plat::DriveTable::Get().SetMapping('T', folder.Path().string())); }
  void TearDown() override { plat::DriveTable::Get().ClearMapping('T'); }
  ScopedTempFolder folder{"orvix-paths"};
};

TEST_F(DFilePathsTest, TestsOnPathsAndFactsAboutFiles) {
  WriteAll(folder / "Take 1.WAV", "12345");
  EXPECT_TRUE(DFile::Exists(u"T:\\take 1.wav"));
  EXPECT_FALSE(DFile::Exists(u"T:\\take 2.wav"));
  EXPECT_FALSE(DFile::Exists(u"Q:\\take 1.wav"));  // no such drive
  EXPECT_TRUE(DFile::FolderExists(u"T:\\"));
  // A path that names a file passes too, so this call alone cannot tell a folder from a file.
  EXPECT_TRUE(DFile::FolderExists(u"T:\\Take 1.wav"));
  EXPECT_FALSE(DFile::IsReadOnly(u"T:\\Take 1.wav"));
  // A missing file reports read-only here and length 0 below, so neither answer proves that the
  // file exists.
  EXPECT_TRUE(DFile::IsReadOnly(u"T:\\missing"));
  EXPECT_EQ(DFile::GetFileLength(u"T:\\TAKE 1.wav"), 5);
  EXPECT_EQ(DFile::GetFileLength(u"T:\\missing"), 0);
  EXPECT_TRUE(DFile::IsUNCPath(u"\\\\server\\share"));
  EXPECT_FALSE(DFile::IsUNCPath(u"\\single"));
  EXPECT_FALSE(DFile::IsRemoteDrive(u"T:\\"));
  // The folders in the path need not exist; a mapped drive is enough to get an answer. The
  // unmapped Q: below gives 0 and logs error 3, path not found.
  EXPECT_GT(DFile::SpaceAvailableInFolder(u"T:\\no\\such\\folder"), 0);
  LogCapture log;
  EXPECT_EQ(DFile::SpaceAvailableInFolder(u"Q:\\x"), 0);
  EXPECT_TRUE(log.Contains("DFile::SpaceAvailableInFolder: Could not retrieve free drive space. Error = 3"));
  EXPECT_TRUE(log.Contains("DFile::SpaceAvailableInFolder: Path was Q:\\x"));
}

TEST_F(DFilePathsTest, FileTimesByPath) {
  WriteAll(folder / "t", "x");
  // 2021-03-04 05:06:08 UTC
  struct timespec times[2] = {{1614834368, 0}, {1614834368, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "t").c_str(), times, 0), 0);
  const uint32_t dos = DFile::GetDosDateTime(u"T:\\t");
  // The high half is the date, counted from 1980: 41 << 9 | 3 << 5 | 4 = 21092. The low half is
  // the time in steps of two seconds, so 8 seconds is stored as 4.
  EXPECT_EQ(dos >> 16, uint32_t(((2021 - 1980) << 9) | (3 << 5) | 4));
  EXPECT_EQ(dos & 0xFFFF, uint32_t((5 << 11) | (6 << 5) | 4));
  EXPECT_EQ(DFile::GetDosDateTime(u"T:\\missing"), 0u);
  SYSTEMTIME st;
  ASSERT_TRUE(DFile::GetLastWriteTime(u"T:\\t", &st));
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wSecond, 8);
  EXPECT_FALSE(DFile::GetLastWriteTime(u"T:\\missing", &st));
  // Failure shows differently in each call: this form sets the year to 0xFFFF, the FILETIME form
  // leaves its argument alone, and GetLastAccessTime overwrites it. The return value is the common
  // signal.
  EXPECT_EQ(st.wYear, 0xFFFF);
  // Non-zero start values make an untouched result distinguishable from a cleared one.
  FILETIME ft{1, 2};
  EXPECT_FALSE(DFile::GetLastWriteTime(u"T:\\missing", &ft));
  EXPECT_EQ(ft.dwLowDateTime, 1u);  // unchanged
  EXPECT_FALSE(DFile::GetLastAccessTime(u"T:\\missing", &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0xFFFFFFFFu);
  ASSERT_TRUE(DFile::GetLastAccessTime(u"T:\\t", &ft));
  // FILETIME counts 100 ns ticks from 1601: ten million per second, plus the distance from 1601 to
  // 1970.
  EXPECT_EQ(plat::FileTimeToInt64(ft), 1614834368LL * 10000000 + 116444736000000000LL);
}

TEST_F(DFilePathsTest, FolderTreesAreCreatedOutermostFirst) {
  EXPECT_TRUE(DFile::CreateFolderTree(u"T:\\a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
  EXPECT_TRUE(DFile::CreateFolderTree(u"T:\\A\\B\\d\\"));  // existing parts in another case
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "d"));
  // A folder that already exists counts as success.
  EXPECT_TRUE(DFile::CreateFolder(u"T:\\a"));
  EXPECT_FALSE(DFile::CreateFolderTree(u"Q:\\x\\y"));
  WriteAll(folder / "file", "x");
  // A file in the way fails the call, whether it is the last part of the path or a middle one.
  EXPECT_FALSE(DFile::CreateFolderTree(u"T:\\file"));
  EXPECT_FALSE(DFile::CreateFolderTree(u"T:\\file\\sub"));
}

TEST_F(DFilePathsTest, DeleteAndAppendProbe) {
  WriteAll(folder / "gone", "x");
  EXPECT_TRUE(DFile::Delete(u"T:\\GONE"));
  EXPECT_FALSE(fs::exists(folder / "gone"));
  LogCapture log;
  EXPECT_FALSE(DFile::Delete(u"T:\\gone"));
  EXPECT_TRUE(log.Contains("DFile::Delete - Failed to delete file T:\\gone. Error: 2"));
  // The probe has a side effect: it creates the missing file and leaves it behind.
  EXPECT_TRUE(DFile::CanOpenForAppend(u"T:\\new.log"));
  EXPECT_TRUE(fs::exists(folder / "new.log"));
}

TEST_F(DFilePathsTest, WriteProbesNeverHarmAUsersFile) {
  // The answer concerns the folder holding the named path; the file itself need not exist.
  EXPECT_FALSE(DFile::IsFolderReadOnly(u"T:\\some file.wav"));
  EXPECT_FALSE(DFile::IsFolderReadOnly(u"T:\\"));
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  EXPECT_TRUE(DFile::CheckWritePermissionForFolder(u"T:"));
  EXPECT_TRUE(DFile::CheckWritePermissionForFolder(u"T:\\"));
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  // A user's files that bear the probe names keep their contents.
  WriteAll(folder / "_tFile.xyz", "the user's data");
  WriteAll(folder / "~orvix-folder-write-probe-5c1e2a9b.tmp", "kept");
  EXPECT_TRUE(DFile::CheckWritePermissionForFolder(u"T:\\"));
  EXPECT_FALSE(DFile::IsFolderReadOnly(u"T:\\x"));
  EXPECT_EQ(ReadAll(folder / "_tFile.xyz"), "the user's data");
  EXPECT_EQ(ReadAll(folder / "~orvix-folder-write-probe-5c1e2a9b.tmp"), "kept");
  // Exactly the two user files remain, so the probes neither removed them nor left one of their
  // own.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
  LogCapture log;
  EXPECT_FALSE(DFile::CheckWritePermissionForFolder(u""));
  EXPECT_TRUE(log.Contains("DFile::CheckWritePermissionForFolderNo folder given"));
  EXPECT_FALSE(DFile::CheckWritePermissionForFolder(u"T:\\missing"));
  EXPECT_TRUE(log.Contains("DFile::CheckWritePermissionForFolder: Could not open T:\\missing\\_tFile.xyz"));
  EXPECT_TRUE(DFile::IsFolderReadOnly(u"T:\\missing\\x"));
  // Root may write regardless of permission bits, so the locked folder would look writable and
  // these checks would fail.
  if (::geteuid() != 0) {
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(DFile::IsFolderReadOnly(u"T:\\locked\\"));
    EXPECT_FALSE(DFile::CheckWritePermissionForFolder(u"T:\\locked"));
    fs::permissions(folder / "locked", fs::perms::owner_all);
  }
}

TEST_F(DFilePathsTest, SectorSizeOfAMappedDrive) {
  const uint32_t size = DFile::GetDriveSectorSize('T', true);
  if (size != 0) {  // 0 on a file system without a block device (tmpfs, overlay)
    EXPECT_GE(size, 512u);
    // A power of two has a single bit set, so it shares none with its predecessor: 512 & 511 is 0.
    EXPECT_EQ(size & (size - 1), 0u) << size;
  }
  LogCapture log;
  EXPECT_EQ(DFile::GetDriveSectorSize('Q', true), 0u);
  EXPECT_TRUE(log.Contains("Could not open drive"));
  log.Clear();
  EXPECT_EQ(DFile::GetDriveSectorSize(9999, false), 0u);
  EXPECT_TRUE(log.Contains("Could not open drive"));
}

TEST(DFileNames, LegalNamesAndFolderNames) {
  // Each illegal character becomes one underscore, so the length never changes and the text can be
  // edited in place. Names made only of dots are replaced, while a leading dot as in .hidden
  // stays.
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"a:b\tc", u"a_b_c"}, {u"x\\y/z*?\"<>|", u"x_y_z______"}, {u"Reel 1.wav", u"Reel 1.wav"},
               {u"..", u"__"},        {u".", u"_"},                      {u".hidden", u".hidden"},
               {u"", u""}};
  for (const Case& c : cases) {
    std::u16string text = c.in;
    EXPECT_EQ(DFile::MakeLegalFileName(text.data()), int32_t(c.in.size()));
    EXPECT_EQ(text, c.out);
  }
  // The literal holds two backslashes after the colon; both go, leaving length 2. The next case
  // mixes slash kinds and keeps the 4 characters /a/b.
  char16_t root[] = u"C:\\\\";
  EXPECT_EQ(DFile::RemoveTrailingSlashes(root), 2);
  EXPECT_EQ(std::u16string(root), u"C:");
  char16_t mixed[] = u"/a/b/\\";
  EXPECT_EQ(DFile::RemoveTrailingSlashes(mixed), 4);
  char16_t name[260];
  EXPECT_TRUE(DFile::GetLastFolderName(u"C:\\Media\\Reel 1\\take.wav", name));
  EXPECT_EQ(std::u16string(name), u"Reel 1");
  EXPECT_TRUE(DFile::GetLastFolderName(u"/var/tmp/x", name));
  EXPECT_EQ(std::u16string(name), u"tmp");
  // The two paths accepted above contain three separators. This one has two, and the result is
  // false with the name emptied.
  EXPECT_FALSE(DFile::GetLastFolderName(u"C:\\a\\file", name));
  EXPECT_EQ(name[0], 0);
  EXPECT_FALSE(DFile::GetLastFolderName(u"file", name));
  char16_t mapped[260];
  EXPECT_FALSE(DFile::MapNetworkPath(u"/var/tmp/x", mapped));
}

TEST(Rounding, MultiplesForAlignedIo) {
  EXPECT_EQ(RoundUpToMultiple(uint32_t(1500), 1024u), 2048u);
  EXPECT_EQ(RoundUpToMultiple(uint32_t(2048), 1024u), 2048u);
  EXPECT_EQ(RoundUpToMultiple(uint32_t(7), 0u), 7u);
  // The value lies above 32 bits, so a helper that narrowed it would lose the 5 << 32 part.
  EXPECT_EQ(RoundUpToMultiple(int64_t(5) << 32 | 1, 512u), (int64_t(5) << 32) + 512);
  EXPECT_EQ(RoundDownToMultiple(uint32_t(1500), 1024u), 1024u);
  // Rounding goes toward negative infinity: -5 becomes -8, not -4. A multiple of 0 leaves the
  // value as it is.
  EXPECT_EQ(RoundDownToMultiple(int64_t(-5), 4u), -8);
  EXPECT_EQ(RoundDownToMultiple(int64_t(9), 0u), 9);
  EXPECT_FALSE(IsMultipleOf(uint32_t(0), 0u));
  EXPECT_TRUE(IsMultipleOf(int64_t(4096) << 20, 4096u));
  EXPECT_FALSE(IsMultipleOf(int64_t(4097), 4096u));
}

TEST(CompareFiles, AgreesWithCmpOnGeneratedPairs) {
  if (std::system("command -v cmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmp is not installed";
  ScopedTempFolder folder("orvix-compare");
  // The fixed seed gives the same files on every run, so a failing pair number can be reproduced.
  std::mt19937 random(12345);
  const std::size_t sizes[] = {0, 1, 4096, 131071, 131072, 131073, 300000};
  for (int pair = 0; pair < 20; ++pair) {
    // The cycles of 7 sizes and 4 changes have no common factor, so the 20 pairs are 20 different
    // combinations. Pair 7 has size 0 with the shortening change, which leaves two equal empty
    // files.
    const std::size_t size = sizes[pair % 7];
    std::string a(size, '\0');
    for (char& c : a) c = static_cast<char>(random());
    std::string b = a;
    switch (pair % 4) {
      case 0: break;                                               // identical
      // The size check guards the modulo, which would divide by zero for an empty file.
      case 1: if (size > 0) b[random() % size] ^= 1; break;        // one bit differs
      case 2: b.append("tail"); break;                             // longer, same start
      case 3: b = b.substr(0, size / 2); break;                    // shorter, same start
    }
    const fs::path pa = folder / ("a" + std::to_string(pair));
    const fs::path pb = folder / ("b" + std::to_string(pair));
    WriteAll(pa, a);
    WriteAll(pb, b);
    // cmp -s prints nothing and exits with 0 only when the files are equal, which makes it the
    // reference answer.
    const bool same = std::system(("cmp -s '" + pa.string() + "' '" + pb.string() + "'").c_str()) == 0;
    const bool ours = DFile::CompareFiles(plat::Utf8ToUtf16(pa.string()).c_str(),
                                          plat::Utf8ToUtf16(pb.string()).c_str());
    EXPECT_EQ(ours, same) << "pair " << pair << " sizes " << a.size() << "/" << b.size();
  }
  LogCapture log;
  EXPECT_FALSE(DFile::CompareFiles(u"/no/such/file", u"/no/other"));
  EXPECT_TRUE(log.Contains("Could not open file /no/such/file"));
}

}  // namespace
