// A take cut short by a killed program: what reached the disk reads back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/VSound.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace writer_test;

namespace {

std::vector<uint8_t> ReadTone(const std::filesystem::path& path, int64_t* frames) {
  AudioFile file;
  const std::u16string wide = Wide(path);
  if (!file.OpenFile(wide.c_str()) || !file.LoadHeader()) return {};
  *frames = file.GetNumSamples();
  std::vector<uint8_t> samples(size_t(*frames) * 2);
  file.ReadSamplesAt(0, samples.data(), int32_t(*frames));
  return samples;
}

}  // namespace

// A child process records a tone through a sink at the pace of an input device and is
// killed once it has handed the sink 3 s of it (it says so through a pipe, so that a
// starved child is not killed earlier in its take): the take reads back with the seconds
// that reached the disk, sample for sample, although the sink never closed it.
TEST(SinkKill, AKilledRecordingKeepsWhatReachedTheDisk) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  FakeMediaGuidServices services;
  ScopedTempFolder folder("orvix-sink-kill");
  const auto tone = folder / "tone.wav";
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 1 -b 16 '" + tone.string() + "' synth 10 sine 440 gain -3"));
  int64_t frames = 0;
  const std::vector<uint8_t> source = ReadTone(tone, &frames);
  ASSERT_EQ(frames, 480000);
  const std::u16string wideFolder = ProgramFolder(folder.Path().string());
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  const MediaGuid broadcastGuid = AllocMediaGuid(MediaGuid::kKindMedia);

  // One take opened whole as a WAV file, one channel opened on its own as a broadcast
  // wave with iXML, as the record path opens a track.
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(progress[0]);
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    Ptr<SimpleDataSink> track(new SimpleDataSink(wideFolder.c_str()));
    if (!sink->Open(1, 48000, 2, &guid, 0, false, 1, nullptr)) _exit(2);
    SinkChannelRecord record;
    record.channel = 0;
    record.guid = broadcastGuid;
    record.alternateKind = true;
    if (!track->OpenChannel(record)) _exit(2);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t at = 0; at < frames; at += 480) {
      if (!sink->WriteSamples(0, source.data() + at * 2, 480)) _exit(3);
      if (!track->WriteSamples(0, source.data() + at * 2, 480)) _exit(3);
      if ((at + 480) % 48000 == 0 && write(progress[1], "s", 1) != 1) _exit(5);  // one more second handed over
      std::this_thread::sleep_until(start + std::chrono::milliseconds(at / 48 + 10));
    }
    _exit(4);  // never reached: the parent kills it first
  }
  close(progress[1]);
  // Three seconds handed to the sink, to a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int seconds = 0;
  while (seconds < 3 && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{progress[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char tick = 0;
    if (read(progress[0], &tick, 1) != 1) break;  // the child ended
    ++seconds;
  }
  close(progress[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  ASSERT_EQ(seconds, 3) << "the child did not hand over three seconds in time";

  for (const auto& name : {guid.MakeWavFileName(nullptr, 1), broadcastGuid.MakeWavFileName(nullptr, 0)}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(name));
    const ReadBack r = Read(folder / plat::Utf16ToUtf8(name));
    ASSERT_TRUE(r.ok);
    EXPECT_GE(r.frames, 96000);
    ASSERT_LE(r.samples.size(), source.size());
    EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), source.begin()));
  }
}
