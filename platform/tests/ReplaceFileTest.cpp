#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ReplaceFileTest : public ::testing::Test {
 protected:
  ScopedTempFolder folder{"orvix-replace"};
  fs::path Written(const std::string& text) {
    const fs::path path = folder / "new.tmp";
    Write(path, text);
    return path;
  }
};

// A write's partial file is hidden beside its target and carries the writer's process
// id; the sweep removes those of processes that have ended and nothing else: not a
// running writer's, not a file of another suffix or shape, not a folder.
TEST_F(ReplaceFileTest, PartialFilesOfEndedWritersAreRemovedAndOthersStay) {
  const std::string pid = std::to_string(::getpid());
  const std::u16string own = u".take.wav." + std::u16string(pid.begin(), pid.end()) + u".export-part";
  EXPECT_EQ(plat::PartialFileFor(u"D:\\Media\\take.wav", u".export-part"), u"D:\\Media\\" + own);
  EXPECT_EQ(plat::PartialFileFor(u"take.wav", u".export-part"), own);
  EXPECT_EQ(plat::PartialFileFor(u"/m/take.wav", u".export-part"), u"/m/" + own);
  // A process id that has ended: a child that has been waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
  const std::vector<std::string> removed = {".a.wav." + dead + ".export-part", ".b c.aif." + dead + ".export-part"};
  const std::vector<std::string> kept = {".a.wav." + alive + ".export-part", "a.wav." + dead + ".export-part",
                                         ".a.wav." + dead + ".part", ".a.wav.x" + dead + ".export-part",
                                         "a.wav.export-part", "a.wav"};
  for (const std::string& n : removed) Write(folder / n, "half");
  for (const std::string& n : kept) Write(folder / n, "keep");
  fs::create_directory(folder / (".d.wav." + dead + ".export-part"));
  EXPECT_EQ(plat::RemoveEndedPartialFiles(folder.Path().string(), ".export-part"), int(removed.size()));
  for (const std::string& n : removed) EXPECT_FALSE(fs::exists(folder / n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
  EXPECT_TRUE(fs::is_directory(folder / (".d.wav." + dead + ".export-part")));
  EXPECT_EQ(plat::RemoveEndedPartialFiles((folder / "missing").string(), ".export-part"), 0);

  // Every known suffix at once: the ".part" of another writer goes too; a link, a FIFO
  // or a folder of a partial file's name stays, and so does the file a link names.
  EXPECT_EQ(plat::PartialFileFor(std::string("/m/take.wav")), "/m/.take.wav." + alive + ".part");
  EXPECT_EQ(plat::PartialFileFor(std::string("take.wav"), ".export-part"), ".take.wav." + alive + ".export-part");
  const fs::path outside = folder / "outside";
  fs::create_directory(outside);
  Write(outside / "precious.wav", "precious");
  const fs::path sweep = folder / "sweep";
  fs::create_directory(sweep);
  Write(sweep / (".a.wav." + dead + ".part"), "half");
  Write(sweep / (".b.wav." + dead + ".export-part"), "half");
  fs::create_symlink(outside / "precious.wav", sweep / (".l.wav." + dead + ".part"));
  fs::create_directory_symlink(outside, sweep / (".k.wav." + dead + ".export-part"));
  ASSERT_EQ(::mkfifo((sweep / (".f.wav." + dead + ".part")).c_str(), 0600), 0);
  fs::create_directory(sweep / "inner");
  Write(sweep / "inner" / (".c.wav." + dead + ".part"), "half");
  EXPECT_EQ(plat::RemoveEndedPartialFiles(sweep.string()), 2);
  EXPECT_FALSE(fs::exists(sweep / (".a.wav." + dead + ".part")));
  EXPECT_FALSE(fs::exists(sweep / (".b.wav." + dead + ".export-part")));
  EXPECT_TRUE(fs::is_symlink(sweep / (".l.wav." + dead + ".part")));
  EXPECT_TRUE(fs::is_symlink(sweep / (".k.wav." + dead + ".export-part")));
  EXPECT_TRUE(fs::is_fifo(sweep / (".f.wav." + dead + ".part")));
  EXPECT_TRUE(fs::exists(sweep / "inner" / (".c.wav." + dead + ".part")));  // this folder only
  EXPECT_EQ(Read(outside / "precious.wav"), "precious");
}

TEST_F(ReplaceFileTest, ARegularTargetIsReplacedAndKeepsItsPermissions) {
  const fs::path target = folder / "out.wav";
  Write(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const fs::path written = Written("new");
  ASSERT_EQ(::chmod(written.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(plat::ReplaceWithFile(written.string(), target.string(), &error)) << error;
  EXPECT_EQ(Read(target), "new");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(written));
  // A target that is not there yet is simply made.
  ASSERT_TRUE(plat::ReplaceWithFile(Written("first").string(), (folder / "fresh.wav").string()));
  EXPECT_EQ(Read(folder / "fresh.wav"), "first");
}

TEST_F(ReplaceFileTest, ALinkStaysALinkAndItsTargetTakesTheFile) {
  fs::create_directories(folder / "real");
  Write(folder / "real" / "project", "old");
  fs::create_symlink(folder / "real" / "project", folder / "first");
  fs::create_symlink("first", folder / "second");  // a relative link to a link
  EXPECT_EQ(plat::ReplaceDestination((folder / "second").string()), (folder / "real" / "project").string());
  ASSERT_TRUE(plat::ReplaceWithFile(Written("new").string(), (folder / "second").string()));
  EXPECT_TRUE(fs::is_symlink(folder / "second"));
  EXPECT_TRUE(fs::is_symlink(folder / "first"));
  EXPECT_EQ(Read(folder / "real" / "project"), "new");
  // A link to nothing yet makes its target.
  fs::create_symlink(folder / "real" / "later", folder / "pending");
  ASSERT_TRUE(plat::ReplaceWithFile(Written("made").string(), (folder / "pending").string()));
  EXPECT_TRUE(fs::is_symlink(folder / "pending"));
  EXPECT_EQ(Read(folder / "real" / "later"), "made");
}

TEST_F(ReplaceFileTest, SpecialFilesAreWrittenInPlaceOrRefusedButNeverReplaced) {
  // A FIFO nobody reads is refused at once, and stays a FIFO.
  const fs::path fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path written = Written("sound");
  std::string error;
  EXPECT_FALSE(plat::ReplaceWithFile(written.string(), fifo.string(), &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(written));
  // With a reader the bytes go through it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(plat::ReplaceWithFile(Written("sound").string(), fifo.string(), &error)) << error;
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "sound");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A character device takes the bytes in place.
  ASSERT_TRUE(plat::ReplaceWithFile(Written("gone").string(), "/dev/null", &error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A folder is refused.
  fs::create_directories(folder / "dir");
  EXPECT_FALSE(plat::ReplaceWithFile(Written("x").string(), (folder / "dir").string(), &error));
  EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

TEST_F(ReplaceFileTest, DashIsStandardOutput) {
  const fs::path captured = folder / "stdout";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int into = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  ::dup2(into, STDOUT_FILENO);
  const bool ok = plat::ReplaceWithFile(Written("to stdout").string(), "-");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(into);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Read(captured), "to stdout");
  EXPECT_FALSE(fs::exists(folder / "-"));
}

TEST_F(ReplaceFileTest, AFileOnAnotherFileSystemIsCopiedBesideTheTargetFirst) {
  // /dev/shm is a file system of its own where it exists.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  ScopedTempFolder target{"orvix-replace-target"};
  const std::string written = "/dev/shm/orvix-replace-" + std::to_string(::getpid());
  Write(written, "across");
  Write(target / "out", "old");
  std::string error;
  ASSERT_TRUE(plat::ReplaceWithFile(written, (target / "out").string(), &error)) << error;
  EXPECT_EQ(Read(target / "out"), "across");
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.Path()), fs::directory_iterator()), 1);
}

}  // namespace
