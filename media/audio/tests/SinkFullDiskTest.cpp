// Recording onto a disk that really fills up: a small tmpfs mounted in a private mount
// namespace of a child process. The child records until the sink refuses, finishes the
// take and copies what is on the small disk out; the parent checks the copy with sox
// and by its bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/ZAB_AudioWriter.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"

using namespace writer_test;

namespace {

constexpr int kNoPrivateMount = 99;

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

/// Runs `body` in a child process that sees a tmpfs of `size` (a mount option such as
/// "256k") at `mountPoint`; the child's exit code, or kNoPrivateMount when this machine
/// allows no private mount.
int RunOnSmallDisk(const std::filesystem::path& mountPoint, const std::string& size, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      // Without the right to mount here, a user namespace of our own gives it.
      const uid_t uid = getuid();
      const gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kNoPrivateMount);
      WriteProcFile("/proc/self/setgroups", "deny");
      if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        _exit(kNoPrivateMount);
      }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      _exit(kNoPrivateMount);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

/// A 16-bit test signal whose every sample tells its position.
std::vector<int16_t> Signal(int64_t n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(i * 7 + (i >> 13));
  return v;
}

class SinkFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(disk); }

  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-fulldisk"};
  std::filesystem::path disk = folder / "disk";
  std::vector<int16_t> signal = Signal(480000);  // more than the small disk holds
};

}  // namespace

// Plain WAV and broadcast WAV with iXML: the writer thread meets the full disk, the
// sink refuses the rest of the take and says so, and the file closes readable with
// every sample that reached it.
TEST_F(SinkFullDiskTest, DataSinkEndsTheTakeWithWhatReachedTheDisk) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  for (const bool broadcast : {false, true}) {
    SCOPED_TRACE(broadcast ? "BWF with iXML" : "WAV");
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    const auto kept = folder / (broadcast ? "kept-bwf.wav" : "kept.wav");
    const int code = RunOnSmallDisk(disk, "256k", [&] {
      Ptr<SimpleDataSink> sink(new SimpleDataSink(ProgramFolder(disk.string()).c_str()));
      if (!sink->Open(1, 48000, 2, &guid, 0, broadcast, 1, nullptr)) return 2;
      bool refused = false;
      for (int64_t done = 0; done < int64_t(signal.size()) && !refused; done += 4800) {
        if (!sink->WriteSamples(0, signal.data() + done, 4800, -1, 5000)) refused = true;
        // The writer thread drains the queue at a real input's pace.
        for (int i = 0; i < 20000 && !refused && sink->GetQueuedSamples(0) > 0 && !sink->HasChannelError(0); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (!refused || !sink->HasChannelError(0)) return 3;
      const std::u16string name = sink->GetChannelFilename(0);
      if (sink->Close(nullptr, nullptr)) return 4;  // the take was cut short: Close says so
      std::error_code ec;
      std::filesystem::copy_file(NativeOf(name), kept, ec);
      return ec ? 5 : 0;
    });
    if (code == kNoPrivateMount) GTEST_SKIP() << "no private tmpfs mount on this machine";
    ASSERT_EQ(code, 0);
    // sox reads the take; it holds the start of the signal, as much as the disk took.
    const std::vector<uint8_t> raw = sound_test::SoxChannel(kept, 0, 16, folder.Path());
    const size_t frames = raw.size() / 2;
    EXPECT_GT(frames, 100000u);
    EXPECT_LT(frames, 131072u);
    ASSERT_LE(frames, signal.size());
    EXPECT_EQ(std::memcmp(raw.data(), signal.data(), frames * 2), 0);
    EXPECT_EQ(Read(kept).frames, int64_t(frames));
  }
}

// The container sink: the entry is listed with the whole frames that reached the disk,
// later blocks are refused, and closing reports the take as cut short.
TEST_F(SinkFullDiskTest, ContainerSinkListsTheTakeSoFar) {
  const auto kept = folder / "kept.zab";
  const int code = RunOnSmallDisk(disk, "512k", [&] {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    if (!sink->GetZabFile().CreateNew(Wide(disk / "take.zab").c_str(), false)) return 2;
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) return 3;
    int64_t done = 0;
    while (done < int64_t(signal.size()) && sink->WriteSamples(0, signal.data() + done, 1000, 2)) done += 1000;
    if (done == int64_t(signal.size())) return 4;
    if (sink->WriteSamples(0, signal.data() + done, 1000, 2)) return 5;  // the take has ended
    if (sink->Close(nullptr, nullptr)) return 6;
    std::error_code ec;
    std::filesystem::copy_file(disk / "take.zab", kept, ec);
    return ec ? 7 : 0;
  });
  if (code == kNoPrivateMount) GTEST_SKIP() << "no private tmpfs mount on this machine";
  ASSERT_EQ(code, 0);
  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(kept).c_str()));
  ASSERT_EQ(zab.GetEntryCount(), 1);
  const ZabEntry* entry = zab.GetEntry(0);
  const int64_t frames = entry->bytes / 2;
  EXPECT_GT(frames, 100000);
  EXPECT_EQ(entry->bytes % 2, 0);
  // The bytes in the file are the signal's start, and the reader gives them back.
  const std::vector<uint8_t> bytes = ReadBytes(kept);
  ASSERT_GE(int64_t(bytes.size()), entry->offset + entry->bytes);
  EXPECT_EQ(std::memcmp(bytes.data() + entry->offset, signal.data(), size_t(entry->bytes)), 0);
  SegmentedAudioFile reader;
  ASSERT_TRUE(zab.AttachEntry(0, reader));
  std::vector<int16_t> back(static_cast<size_t>(frames));
  ASSERT_EQ(reader.ReadSamplesAt(0, back.data(), int32_t(frames)), int32_t(frames));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), signal.begin()));
}

// A take that meets the full disk and is aborted gives its space back: the container is
// as long as before the take, the disk has the room again, and the next take starts.
TEST_F(SinkFullDiskTest, AnAbortedContainerTakeGivesItsSpaceBack) {
  const int code = RunOnSmallDisk(disk, "512k", [&] {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    const std::filesystem::path path = disk / "take.zab";
    if (!sink->GetZabFile().CreateNew(Wide(path).c_str(), false)) return 2;
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    // The container's length with its table written: a take begun and aborted at once.
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) return 3;
    sink->Abort();
    std::error_code ec;
    const auto before = std::filesystem::file_size(path, ec);
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) return 3;
    int64_t done = 0;
    while (done < int64_t(signal.size()) && sink->WriteSamples(0, signal.data() + done, 1000, 2)) done += 1000;
    if (done == int64_t(signal.size())) return 4;  // the disk never filled
    sink->Abort();
    if (std::filesystem::file_size(path, ec) != before) return 5;
    if (sink->GetZabFile().GetEntryCount() != 0) return 6;
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) return 7;  // room for the next take
    if (!sink->WriteSamples(0, signal.data(), 48000, 2)) return 8;
    return sink->Close(nullptr, nullptr) ? 0 : 9;
  });
  if (code == kNoPrivateMount) GTEST_SKIP() << "no private tmpfs mount on this machine";
  EXPECT_EQ(code, 0);
}
