// The data sink: queue sizes, refusals, closing, aborting, punch-ins and a disk that
// fills up.
#include "media/audio/SimpleDataSink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "base/tests/LogCapture.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace writer_test;

namespace {

// Drives SimpleDataSink through both of its paths: whole takes with Open and Close, and single
// channels with OpenChannel and CloseChannel, either of which may end in Abort instead. The
// fixture gives each test its own folder, and the GUIDs handed to the sink determine the file
// names in it. Results are judged from outside, by reading the files back, counting what is left
// in the folder, and looking at the log and at what the listener and the crossfader recorded.
class SimpleDataSinkTest : public ::testing::Test {
 protected:
  std::vector<MediaGuid> Guids(int n) {
    std::vector<MediaGuid> guids;
    for (int i = 0; i < n; ++i) guids.push_back(AllocMediaGuid(MediaGuid::kKindMedia));
    return guids;
  }
  size_t FilesInFolder() {
    size_t n = 0;
    // Only regular files count, so a folder placed here to block a file name does not disturb an
    // expected count of zero.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) n += entry.is_regular_file();
    return n;
  }
  std::vector<int16_t> Ramp(int64_t n, int16_t from = 0) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    // The cast wraps long ramps round: from -30000, index 62767 holds 32767 and the next one
    // -32768.
    for (int64_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(from + i);
    return v;
  }

  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-sink"};
  // Built from the folder's path, so it has to be declared after the folder.
  std::u16string wideFolder = ProgramFolder(folder.Path().string());
};

std::vector<int16_t> Samples16(const ReadBack& r) {
  // Two bytes make one sample, so this suits 16-bit files only.
  std::vector<int16_t> v(r.samples.size() / 2);
  std::memcpy(v.data(), r.samples.data(), v.size() * 2);
  return v;
}

}  // namespace

TEST_F(SimpleDataSinkTest, QueueSizesFollowTheFirstWrite) {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  const auto guids = Guids(3);
  ASSERT_TRUE(sink->Open(3, 48000, 2, guids.data(), 0, false, 1, nullptr));
  std::vector<int16_t> big(250000);
  ASSERT_TRUE(sink->WriteSamples(0, big.data(), 250000));
  ASSERT_TRUE(sink->WriteSamples(1, big.data(), 100));
  // The queue gets its size from the first block written, not from Open. A block of 250000 samples
  // leads to six seconds, 288000, while one of 100 samples gives channel 1 192000. Channel 2 has
  // had no write and still reports zero.
  EXPECT_EQ(sink->GetQueueCapacity(0), 6 * 48000);
  EXPECT_EQ(sink->GetQueueCapacity(1), 192000);
  EXPECT_EQ(sink->GetQueueCapacity(2), 0);
  EXPECT_TRUE(sink->Close(nullptr, nullptr));
  // The full count shows that Close wrote out everything still queued; the file name can still be
  // asked for afterwards.
  EXPECT_EQ(Read(NativeOf(sink->GetChannelFilename(0))).frames, 250000);

  Ptr<SimpleDataSink> multi(new SimpleDataSink(wideFolder.c_str()));
  ASSERT_TRUE(multi->Open(2, 48000, 2, guids.data(), 1, false, 1, nullptr));
  std::vector<int16_t> frames(200000 * 2);
  ASSERT_TRUE(multi->WriteInterleavedSamples(frames.data(), 200000));
  EXPECT_EQ(multi->GetQueueCapacity(0), 41 * 48000);
  EXPECT_TRUE(multi->Close(nullptr, nullptr));
}

TEST_F(SimpleDataSinkTest, RefusalsAndLimits) {
  LogCapture log;
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  // Open is told of 200 channels, so the array must hold 200 GUIDs even though fewer channels will
  // record.
  const auto guids = Guids(200);
  ASSERT_TRUE(sink->Open(200, 48000, 2, guids.data(), 0, false, 1, nullptr));
  // The request is cut to 191 channels instead of being refused, and the write to channel 192
  // below then fails.
  EXPECT_EQ(sink->GetRecordChannels(), 191);
  int16_t one = 0;
  EXPECT_FALSE(sink->WriteSamples(192, &one, 1));
  EXPECT_TRUE(log.Contains("Illegal Channel !"));
  int32_t factor = 0;
  EXPECT_EQ(sink->GetRemainingSamplesAvailable(0, 0, &factor), uint64_t(2560) << 32);
  EXPECT_EQ(factor, 1);
  // The 4 GiB limit of a 16-bit mono WAV file, less its 44-byte header.
  EXPECT_EQ(sink->GetRemainingSamplesAvailable(0, 1, &factor), (0xFFFF0000ull - 44) / 2 - 1);
  EXPECT_EQ(factor, 1);
  // With 2 as the second argument the free disk space sets the limit: 10 MiB is held back and the
  // rest is divided by two bytes per sample.
  const uint64_t disk = sink->GetRemainingSamplesAvailable(0, 2, &factor);
  EXPECT_EQ(factor, 2);
  const int64_t free = sink->SpaceAvailable();
  ASSERT_GT(free, 0);
  // Free space is read twice and may change in between, so the two may differ by 1048576 samples,
  // which is 2 MiB.
  EXPECT_NEAR(double(disk), double((free - 10 * 1024 * 1024) / 2), 4096.0 * 256);
  sink->Abort();
  // Abort removes the files of every channel, including those that were never written to.
  EXPECT_EQ(FilesInFolder(), 0u);

  Ptr<SimpleDataSink> multi(new SimpleDataSink(wideFolder.c_str()));
  ASSERT_TRUE(multi->Open(2, 48000, 2, guids.data(), 1, false, 1, nullptr));
  SinkChannelRecord record;
  record.channel = 1;
  EXPECT_FALSE(multi->OpenChannel(record));
  EXPECT_TRUE(log.Contains("SimpleDataSink::OpenChannel: ERROR - requires multiChannelMode - separate files"));
  // The log is the only place where this refusal is looked for.
  multi->CloseChannel(0, nullptr, nullptr, nullptr);
  EXPECT_TRUE(log.Contains("ERROR - SimpleDataSink::CloseChannel requires multiChannelMode - separate files"));
  multi->Abort();
}

// A recording that cannot start leaves no file behind and announces none.
TEST_F(SimpleDataSinkTest, FailedOpenLeavesNothing) {
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  Ptr<RecordingListener> listener(new RecordingListener());
  sink->SetListener(listener);
  auto guids = Guids(3);
  // The third file's name is taken by a folder, so it cannot be created.
  std::filesystem::create_directory(folder.Path() / std::filesystem::path(std::string(
      plat::Utf16ToUtf8(guids[2].MakeWavFileName(nullptr, 1)))));
  // One channel that cannot be created fails the whole Open, and nothing may remain for the other
  // two. The blocking folder itself is not counted.
  EXPECT_FALSE(sink->Open(3, 48000, 2, guids.data(), 0, false, 1, nullptr));
  EXPECT_EQ(FilesInFolder(), 0u);
  // Closing after a failed Open succeeds and must not announce a file.
  EXPECT_TRUE(sink->Close(nullptr, nullptr));
  EXPECT_TRUE(listener->written.empty());
}

TEST_F(SimpleDataSinkTest, CloseChannelRenamesAndReportsANewFile) {
  // Needed for the check on the inserted text in the name further down.
  MediaGuid::SetDefaultFilenameIdentifierFormat();  // names carry the insert
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  Ptr<RecordingListener> listener(new RecordingListener());
  sink->SetListener(listener);
  SinkChannelRecord record;
  record.channel = 3;
  record.guid = AllocMediaGuid(MediaGuid::kKindMedia);
  ASSERT_TRUE(sink->OpenChannel(record));
  const std::vector<int16_t> ramp = Ramp(1000);
  ASSERT_TRUE(sink->WriteSamples(3, ramp.data(), 1000));
  // This end time lies beyond the 1000 samples written. The file must still come back as exactly
  // those 1000, neither padded nor cut.
  const SAMPLE64 end(int64_t(4800));
  sink->CloseChannel(3, &end, nullptr, u"take");
  // The listener has been told by the time CloseChannel returns, so no waiting is needed.
  ASSERT_EQ(listener->written.size(), 1u);
  EXPECT_EQ(listener->written[0].first, record.guid);
  EXPECT_NE(listener->written[0].second.find(u"-take_a4-"), std::u16string::npos);
  const ReadBack r = Read(NativeOf(listener->written[0].second));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Samples16(r), ramp);
  // A single file proves that the old name is gone after the renaming.
  EXPECT_EQ(FilesInFolder(), 1u);
}

// A punch-in overwrites the middle of an existing take, crossfades one frame at each
// edge through the timeline's crossfader, and keeps everything outside the punch.
// Aborting a punch-in puts the file it was recording over back as it was.
TEST_F(SimpleDataSinkTest, PunchInOverwritesTheMiddleAndAbortKeepsTheOriginal) {
  const auto original = folder / "original.wav";
  const std::vector<int16_t> old = Ramp(96000, -30000);
  {
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(original).c_str(), 1));
    std::vector<int16_t> copy = old;
    ASSERT_TRUE(stream.WriteSamples(copy.data(), copy.size()));
    ASSERT_TRUE(stream.Close());
  }
  // Whole file contents, header included, so the check after the abort also catches a header that
  // was not restored.
  const std::vector<uint8_t> originalBytes = ReadBytes(original);
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(Wide(original).c_str()));
  // Registers itself as the crossfader for as long as it lives. The clip extent of 0 to 96000
  // leaves old material on both sides of each punch, so both edges have something to fade against.
  MarkingCrossfader crossfader(0, 96000);
  const int64_t frame = 1920;  // 25 fps at 48 kHz

  // Each call uses a new sink and a new GUID on the same sound, so later punches work on the file
  // as the earlier ones left it.
  auto punch = [&](int64_t at, int64_t length, bool abort) {
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    SinkChannelRecord record;
    record.channel = 0;
    record.guid = AllocMediaGuid(MediaGuid::kKindMedia);
    record.existingSound = sound;
    // Any VObject will do here, since the marking crossfader ignores the clip it is given.
    record.punchedClip = Ptr<VObject>(new RecordingListener());
    record.overwritePosition = at;
    // The same number as the overwrite position, so the positions the crossfader records can be
    // compared directly with sample indexes in the file.
    record.startTime = SAMPLE64(at);
    ASSERT_TRUE(sink->OpenChannel(record));
    EXPECT_TRUE(sink->IsOverwritingExisting(0));
    const std::vector<int16_t> fresh(size_t(length), 1000);
    for (int64_t done = 0; done < length; done += 500) {
      ASSERT_TRUE(sink->WriteSamples(0, fresh.data() + done, std::min<int64_t>(500, length - done)));
    }
    if (abort) {
      sink->Abort();
    } else {
      // The insert would rename a new file; for an overwritten one it must have no effect, which
      // the check that the original still exists confirms.
      sink->CloseChannel(0, nullptr, nullptr, u"renamed");
    }
  };

  // The aborted punch puts the file back as it was, the samples it overwrote included.
  punch(40000, 10000, true);
  EXPECT_EQ(ReadBytes(original), originalBytes);

  // Drops whatever the aborted punch recorded, so that the first and last calls belong to the next
  // one.
  crossfader.calls.clear();
  punch(40000, 10000, false);
  const ReadBack r = Read(original);
  ASSERT_TRUE(r.ok);
  const std::vector<int16_t> now = Samples16(r);
  ASSERT_EQ(now.size(), old.size());
  for (int64_t i = 0; i < 96000; ++i) {
    int16_t expected = old[size_t(i)];
    // Samples 40000 to 41919 and 48080 to 49999 carry the marker, and 41920 to 48079 hold 1000.
    // The old ramp runs from 10000 to 19999 here, so a sample left unwritten would show.
    if (i >= 40000 && i < 50000) expected = (i < 40000 + frame || i >= 50000 - frame) ? crossfader.marker : 1000;
    ASSERT_EQ(now[size_t(i)], expected) << i;
  }
  // The number of calls is left open because a fade may be rendered in several pieces; only the
  // first and the last are checked.
  ASSERT_FALSE(crossfader.calls.empty());
  EXPECT_TRUE(crossfader.calls.front().fadeIn);
  EXPECT_EQ(crossfader.calls.front().position, 40000);
  EXPECT_FALSE(crossfader.calls.back().fadeIn);
  // The overwritten file keeps its name.
  EXPECT_TRUE(std::filesystem::exists(original));

  // Shorter than two frames in the middle of the clip: half of it fades in, half out.
  crossfader.calls.clear();
  // Two full fades would need 3840 samples, but the punch has 1000, so each fade gets 500: 60000
  // to 60499 in, 60500 to 60999 out.
  punch(60000, 1000, false);
  ASSERT_EQ(crossfader.calls.size(), 2u);
  EXPECT_EQ(crossfader.calls[0].fadeLength, 500);
  EXPECT_EQ(crossfader.calls[1].fadeLength, 500);
  EXPECT_EQ(crossfader.calls[1].position, 60500);
}

// A disk that fills up (a file-size limit, in a child process) ends the take: the
// writes are refused from then on, and the file closes with every sample that reached
// it, readable.
TEST_F(SimpleDataSinkTest, FullDiskEndsTheTakeWithTheSamplesSoFar) {
  // Allocated before the fork so that the parent can work out the file name the child's sink uses.
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  const std::vector<int16_t> ramp = Ramp(240000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process; when it is ignored, a write past the limit fails
    // with an error that the sink can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // Leaves room for (100000 - 44) / 2 = 49978 samples, while the ramp would need 480000 bytes.
    limit.rlim_cur = limit.rlim_max = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    // Leaving with _exit keeps the child from running the fixture's destructors and the rest of
    // the test program.
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) _exit(2);
    bool refused = false;
    for (int64_t done = 0; done < 240000 && !refused; done += 4800) {
      if (!sink->WriteSamples(0, ramp.data() + done, 4800, -1, 5000)) refused = true;
      // Let the writer thread drain the queue, as a real input device's pace would.
      for (int i = 0; i < 20000 && !refused && sink->GetQueuedSamples(0) > 0 && !sink->HasChannelError(0); ++i) {
        // At most about 20 seconds per block, so a stalled writer thread cannot hang the test.
        usleep(1000);
      }
    }
    const bool error = sink->HasChannelError(0);
    const bool closed = sink->Close(nullptr, nullptr);
    // All three must hold: a write was refused, the channel reports an error, and Close returns
    // false because the take is incomplete. Exit code 2 means that the take never opened.
    _exit(refused && error && !closed ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checked before the exit code, which has no meaning if a signal ended the child.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto path = folder / plat::Utf16ToUtf8(guid.MakeWavFileName(nullptr, 1));
  const ReadBack r = Read(path);
  ASSERT_TRUE(r.ok);
  EXPECT_GT(r.frames, 40000);
  EXPECT_LE(44 + r.frames * 2, 100000);
  const std::vector<int16_t> got = Samples16(r);
  // Compares only as many samples as were read back; the size check above keeps that well below
  // the ramp's 240000.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), ramp.begin()));
}
