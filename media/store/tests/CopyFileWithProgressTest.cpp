// CopyFileWithProgress: byte-identical copies with the source's times, progress by
// blocks, and a cancelled copy that leaves no file behind.
#include "media/store/CopyFileWithProgress.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "base/DFile.h"
#include "platform/ReplaceFile.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/tests/StreamBytes.h"

using sound_test::Wide;

namespace {

// Plays the user's side of a copy: it sums the bytes reported, counts the reports, and asks for a
// cancel once that count reaches cancelAfter. The default of 1 << 30 is far beyond the few blocks
// copied here, so such a copy runs uninterrupted.
class CountingProgress : public VProgressDisplay {
 public:
  void AdvanceStepProgress(int64_t amount) override {
    total += amount;
    ++steps;
  }
  // Stays true once reached, so a display reused for another copy needs its steps set back to 0
  // first.
  bool IsCancelRequested() override { return steps >= cancelAfter; }
  int64_t total = 0;
  int steps = 0;
  int cancelAfter = 1 << 30;
};

// Fills the file with a repeatable pattern: seed 1 gives 1, 32, 63 and so on, modulo 256. Two
// seeds differ at every offset, so old content cannot pass for new.
void WriteBytes(const std::filesystem::path& path, size_t size, uint8_t seed) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = char(uint8_t(i * 31 + seed));
  // The temporary stream is flushed and closed at the end of this statement, so the whole file is
  // on disk before a copy starts.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
}

class CopyFiles : public testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&m_ui); }
  // The global pointer is cleared while m_ui still exists; the fixture destroys m_ui only
  // afterwards.
  void TearDown() override { SetGlobalUI(nullptr); }
  HeadlessUI m_ui;
  ScopedTempFolder m_folder{"orvix-copy"};
};

TEST_F(CopyFiles, CopiesBytesAndTimes) {
  const auto source = m_folder / "src.wav";
  const auto destination = m_folder / "dst.wav";
  // Two full blocks of 524288 bytes and a tail of 1234, which gives the three progress steps
  // expected below.
  WriteBytes(source, 0x80000 * 2 + 1234, 1);
  // An age of 30 hours makes a destination that merely kept its own creation time fail the time
  // check.
  std::filesystem::last_write_time(source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
  Ptr<CountingProgress> progress(new CountingProgress());
  // Starts at neither 0 nor 1, so the 0 expected later shows that the call wrote the flag.
  uint8_t cancelled = 9;
  ASSERT_TRUE(CopyFileWithProgress(Wide(source).c_str(), Wide(destination).c_str(), u"Stop?", progress, &cancelled,
                                   true));
  EXPECT_EQ(cancelled, 0);
  EXPECT_TRUE(DFile::CompareFiles(Wide(source).c_str(), Wide(destination).c_str()));
  EXPECT_EQ(progress->total, int64_t(0x80000 * 2 + 1234));
  EXPECT_EQ(progress->steps, 3);
  // File times count 100 ns units.
  const auto drift = std::filesystem::last_write_time(source) - std::filesystem::last_write_time(destination);
  EXPECT_LT(std::chrono::abs(drift), std::chrono::nanoseconds(100));
  // Without a display, and onto an existing file.
  WriteBytes(source, 1000, 2);
  // The destination still holds 1049810 bytes and the source now has 1000, so a leftover tail
  // would make the comparison fail.
  ASSERT_TRUE(CopyFileWithProgress(Wide(source).c_str(), Wide(destination).c_str(), u"", Ptr<VProgressDisplay>(),
                                   &cancelled, false));
  EXPECT_TRUE(DFile::CompareFiles(Wide(source).c_str(), Wide(destination).c_str()));
}

TEST_F(CopyFiles, ACancelledCopyLeavesNoFileAndAnEarlierOneIntact) {
  const auto source = m_folder / "src.wav";
  WriteBytes(source, 0x80000 * 3, 3);
  Ptr<CountingProgress> progress(new CountingProgress());
  progress->cancelAfter = 1;
  uint8_t cancelled = 0;
  // The answer is queued before the copy because the question comes up inside the call.
  m_ui.PushAnswer(u"yes");
  EXPECT_FALSE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str(), u"Stop the copy?",
                                    progress, &cancelled, false));
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "new.wav"));
  // The data is written under a partial name first, so that file must be gone as well as the
  // destination.
  EXPECT_FALSE(std::filesystem::exists(m_folder / plat::PartialFileFor(std::string("new.wav"))));
  // Answering no goes on to the end.
  m_ui.PushAnswer(u"no");
  // The counter carries over from the cancelled copy. From 0, the request comes after the second
  // of three blocks, with data still left to copy.
  progress->steps = 0;
  progress->cancelAfter = 2;
  EXPECT_TRUE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str(), u"Stop the copy?",
                                   progress, &cancelled, false));
  // The flag was 1 from the copy before, so a successful call has to reset it.
  EXPECT_EQ(cancelled, 0);
  // A cancelled copy over an existing file keeps the file as it was.
  WriteBytes(m_folder / "other.wav", 10, 4);
  progress->steps = 0;
  progress->cancelAfter = 1;
  m_ui.PushAnswer(u"yes");
  EXPECT_FALSE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str(), u"Stop?", progress,
                                    &cancelled, false));
  EXPECT_TRUE(DFile::CompareFiles(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str()));
}

TEST_F(CopyFiles, MissingSourceOrUnwritableDestinationFails) {
  uint8_t cancelled = 0;
  EXPECT_FALSE(CopyFileWithProgress(Wide(m_folder / "none").c_str(), Wide(m_folder / "d").c_str(), u"", nullptr,
                                    &cancelled, false));
  WriteBytes(m_folder / "s", 10, 5);
  EXPECT_FALSE(CopyFileWithProgress(Wide(m_folder / "s").c_str(), Wide(m_folder / "no folder" / "d").c_str(), u"",
                                    nullptr, &cancelled, false));
  // Belongs to the first call: a missing source must not leave an empty destination behind.
  EXPECT_FALSE(std::filesystem::exists(m_folder / "d"));
}

/// A display that runs `onStep` after each block, as another program might act on
/// the files meanwhile.
class ActingProgress : public VProgressDisplay {
 public:
  void AdvanceStepProgress(int64_t) override {
    if (onStep) onStep(++steps);
  }
  bool IsCancelRequested() override { return false; }
  std::function<void(int)> onStep;
  int steps = 0;
};

// A read that stops short of the source's length is a failure, not the end of the
// file: the partial copy is deleted and the destination's earlier file stays.
TEST_F(CopyFiles, AReadThatStopsShortFailsAndKeepsTheEarlierFile) {
  const auto source = m_folder / "src.wav";
  const auto destination = m_folder / "dst.wav";
  WriteBytes(source, 0x80000 * 3, 6);
  WriteBytes(destination, 5000, 7);
  // Reading inside a lambda closes the stream before the copy has to replace this file.
  const std::vector<char> before = [&] {
    std::ifstream in(destination, std::ios::binary);
    return StreamBytes<std::vector<char>>(in);
  }();
  Ptr<ActingProgress> progress(new ActingProgress());
  progress->onStep = [&](int step) {
    // After the first block the source shrinks from 1572864 to 524298 bytes, leaving 10 bytes
    // where the second block should be.
    if (step == 1) std::filesystem::resize_file(source, 0x80000 + 10);
  };
  uint8_t cancelled = 0;
  EXPECT_FALSE(CopyFileWithProgress(Wide(source).c_str(), Wide(destination).c_str(), u"", progress, &cancelled,
                                    false));
  // A failed read is told apart from a cancel: the result is false but the flag stays 0.
  EXPECT_EQ(cancelled, 0);
  std::ifstream in(destination, std::ios::binary);
  EXPECT_EQ(StreamBytes<std::vector<char>>(in), before);
  EXPECT_FALSE(std::filesystem::exists(m_folder / plat::PartialFileFor(std::string("dst.wav"))));
}

// A write that fails (here: past the file-size limit, as on a full disk) fails the
// copy and keeps the destination's earlier file whole.
TEST_F(CopyFiles, AFailedWriteFailsAndKeepsTheEarlierFile) {
  const auto source = m_folder / "src.wav";
  const auto destination = m_folder / "dst.wav";
  WriteBytes(source, 0x80000 * 3, 8);
  WriteBytes(destination, 5000, 9);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process; when ignored, the write over the limit returns an
  // error instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // The first block fits and the second crosses the limit after 4096 bytes, so the failure comes
  // mid-copy. Only the soft limit drops, which lets the process raise it again. Both test files
  // are written earlier, as the limit would apply to them too.
  limited.rlim_cur = 0x80000 + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  uint8_t cancelled = 0;
  // The result is kept and checked only after the limit and signal handler, which affect the whole
  // process, are restored.
  const bool copied = CopyFileWithProgress(Wide(source).c_str(), Wide(destination).c_str(), u"", nullptr, &cancelled,
                                           false);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(copied);
  EXPECT_EQ(std::filesystem::file_size(destination), 5000u);
  EXPECT_FALSE(std::filesystem::exists(m_folder / plat::PartialFileFor(std::string("dst.wav"))));
}

TEST_F(CopyFiles, AnEmptyFileCopies) {
  const auto source = m_folder / "empty.wav";
  std::ofstream(source).close();
  // The 100 bytes already there show that an empty source really replaces the destination,
  // although there is no block to copy.
  WriteBytes(m_folder / "dst.wav", 100, 1);
  uint8_t cancelled = 0;
  ASSERT_TRUE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "dst.wav").c_str(), u"", nullptr,
                                   &cancelled, true));
  EXPECT_EQ(std::filesystem::file_size(m_folder / "dst.wav"), 0u);
}

}  // namespace
