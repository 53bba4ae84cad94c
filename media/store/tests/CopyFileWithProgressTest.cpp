// CopyFileWithProgress: byte-identical copies with the source's times, progress by
// blocks, and a cancelled copy that leaves no file behind.
#include "media/store/CopyFileWithProgress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/DFile.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "media/audio/tests/SoundTestSupport.h"

using sound_test::Wide;

namespace {

class CountingProgress : public VProgressDisplay {
 public:
  void AdvanceStepProgress(int64_t amount) override {
    total += amount;
    ++steps;
  }
  bool IsCancelRequested() override { return steps >= cancelAfter; }
  int64_t total = 0;
  int steps = 0;
  int cancelAfter = 1 << 30;
};

void WriteBytes(const std::filesystem::path& path, size_t size, uint8_t seed) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = char(uint8_t(i * 31 + seed));
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
}

class CopyFiles : public testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&m_ui); }
  void TearDown() override { SetGlobalUI(nullptr); }
  HeadlessUI m_ui;
  ScopedTempFolder m_folder{"orvix-copy"};
};

TEST_F(CopyFiles, CopiesBytesAndTimes) {
  const auto source = m_folder / "src.wav";
  const auto destination = m_folder / "dst.wav";
  WriteBytes(source, 0x80000 * 2 + 1234, 1);
  std::filesystem::last_write_time(source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
  Ptr<CountingProgress> progress(new CountingProgress());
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
  m_ui.PushAnswer(u"yes");
  EXPECT_FALSE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str(), u"Stop the copy?",
                                    progress, &cancelled, false));
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "new.wav"));
  EXPECT_FALSE(std::filesystem::exists(m_folder / "new.wav.copying"));
  // Answering no goes on to the end.
  m_ui.PushAnswer(u"no");
  progress->steps = 0;
  progress->cancelAfter = 2;
  EXPECT_TRUE(CopyFileWithProgress(Wide(source).c_str(), Wide(m_folder / "new.wav").c_str(), u"Stop the copy?",
                                   progress, &cancelled, false));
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
  EXPECT_FALSE(std::filesystem::exists(m_folder / "d"));
}

}  // namespace
