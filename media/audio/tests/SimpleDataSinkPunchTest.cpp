// Punch-ins of the data sink while other channels record, while the writer thread is
// stalled inside a write, and against a queue that is full.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/AudioWriteStream.h"
#include "media/audio/PunchUndo.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/tests/SinkTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace writer_test;

namespace {

constexpr int64_t kFrame = 1920;  // 25 fps at 48 kHz: the length of each punch fade
constexpr int64_t kTakeLength = 96000;

std::vector<int16_t> Ramp(int64_t n, int16_t from) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(from + i);
  return v;
}

std::vector<int16_t> Samples16(const ReadBack& r) {
  std::vector<int16_t> v(r.samples.size() / 2);
  std::memcpy(v.data(), r.samples.data(), v.size() * 2);
  return v;
}

/// Marks the samples it renders, like MarkingCrossfader, and sleeps inside its first
/// rendering (of `stallOn`'s take, when given) as a writer stalled on a slow disk
/// would; every later rendering takes `laterMs`.
class StallingCrossfader : public MarkingCrossfader {
 public:
  StallingCrossfader(int64_t clipStart, int64_t clipEnd, int stallMs, VSound* stallOn = nullptr, int laterMs = 0)
      : MarkingCrossfader(clipStart, clipEnd), m_stallMs(stallMs), m_laterMs(laterMs), m_stallOn(stallOn) {}
  bool RenderCrossfade(VObject* clip, VSound* sound, void* samples, int64_t count, int32_t bytesPerSample,
                       const SAMPLE64& time, const SAMPLE64& fadeStart, int64_t fadeLength, bool fadeIn) override {
    if ((m_stallOn == nullptr || m_stallOn == sound) && !m_stalled.exchange(true)) {
      inside.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
    } else if (m_laterMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_laterMs));
    }
    return MarkingCrossfader::RenderCrossfade(clip, sound, samples, count, bytesPerSample, time, fadeStart,
                                              fadeLength, fadeIn);
  }
  std::atomic<bool> inside{false};

 private:
  int m_stallMs;
  int m_laterMs;
  VSound* m_stallOn;
  std::atomic<bool> m_stalled{false};
};

class SinkPunchTest : public ::testing::Test {
 protected:
  /// A take of `kTakeLength` samples counting up from `from`, with its sound.
  Ptr<WaveSound> MakeTake(const std::string& name, int16_t from) {
    const auto path = folder / name;
    std::vector<int16_t> samples = Ramp(kTakeLength, from);
    AudioWriteStream stream;
    EXPECT_TRUE(stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(path).c_str(), 1));
    EXPECT_TRUE(stream.WriteSamples(samples.data(), samples.size()));
    EXPECT_TRUE(stream.Close());
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(Wide(path).c_str()));
    return sound;
  }
  SinkChannelRecord PunchRecord(int32_t channel, const Ptr<WaveSound>& sound, int64_t at) {
    SinkChannelRecord record;
    record.channel = channel;
    record.guid = AllocMediaGuid(MediaGuid::kKindMedia);
    record.existingSound = sound;
    record.punchedClip = Ptr<VObject>(new RecordingListener());
    record.overwritePosition = at;
    record.startTime = SAMPLE64(at);
    return record;
  }

  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-sink-punch"};
  std::u16string wideFolder = ProgramFolder(folder.Path().string());
};

}  // namespace

// Two tracks punch in at once and are closed one after the other: closing the first
// ends only its own take, the second goes on unfaded until its own end. (The writer
// is held up in the second take's fade-in, so that take still has samples queued
// when the first one closes.)
TEST_F(SinkPunchTest, ClosingOneOfTwoPunchesLeavesTheOtherUnfaded) {
  Ptr<WaveSound> a = MakeTake("a.wav", -30000);
  Ptr<WaveSound> b = MakeTake("b.wav", -20000);
  StallingCrossfader crossfader(0, kTakeLength, 500, b.get());
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  ASSERT_TRUE(sink->OpenChannel(PunchRecord(0, a, 40000)));
  ASSERT_TRUE(sink->OpenChannel(PunchRecord(1, b, 40000)));
  const std::vector<int16_t> fresh(500, 1000);
  for (int64_t done = 0; done < 10000; done += 500) {
    ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 500));
    if (done < 5000) {
      ASSERT_TRUE(sink->WriteSamples(1, fresh.data(), 500));
    }
  }
  for (int i = 0; i < 30000 && !crossfader.inside.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(crossfader.inside.load());
  for (int64_t done = 5000; done < 10000; done += 500) ASSERT_TRUE(sink->WriteSamples(1, fresh.data(), 500));
  sink->CloseChannel(0, nullptr, nullptr, nullptr);
  // The second track records on after the first one stopped.
  for (int64_t done = 0; done < 10000; done += 500) ASSERT_TRUE(sink->WriteSamples(1, fresh.data(), 500));
  sink->CloseChannel(1, nullptr, nullptr, nullptr);

  struct Case {
    std::string name;
    int16_t from;
    int64_t length;
  };
  for (const Case& c : {Case{"a.wav", -30000, 10000}, Case{"b.wav", -20000, 20000}}) {
    SCOPED_TRACE(c.name);
    const ReadBack r = Read(folder / c.name);
    ASSERT_TRUE(r.ok);
    const std::vector<int16_t> now = Samples16(r);
    const std::vector<int16_t> old = Ramp(kTakeLength, c.from);
    ASSERT_EQ(now.size(), old.size());
    int64_t wrong = 0;
    for (int64_t i = 0; i < kTakeLength; ++i) {
      int16_t expected = old[size_t(i)];
      const int64_t end = 40000 + c.length;
      if (i >= 40000 && i < end) expected = (i < 40000 + kFrame || i >= end - kFrame) ? crossfader.marker : 1000;
      wrong += now[size_t(i)] != expected;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The writer thread stalls inside a write for longer than the close's limit: the close
// waits for it, so no region is written twice and nothing lands after the punch's end.
// (The stall ends while the close renders its own fades, when a close that went on
// beside the writer would be about to write the same region again.)
TEST_F(SinkPunchTest, AStalledWriterIsWaitedFor) {
  Ptr<WaveSound> take = MakeTake("take.wav", -30000);
  const std::vector<uint8_t> before = ReadBytes(folder / "take.wav");
  StallingCrossfader crossfader(0, kTakeLength, 1500, nullptr, 300);
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  sink->SetPauseLimit(100);
  ASSERT_TRUE(sink->OpenChannel(PunchRecord(0, take, 40000)));
  const std::vector<int16_t> fresh(10000, 1000);
  ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 10000));
  for (int i = 0; i < 30000 && !crossfader.inside.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(crossfader.inside.load());
  sink->CloseChannel(0, nullptr, nullptr, nullptr);

  const std::vector<uint8_t> after = ReadBytes(folder / "take.wav");
  ASSERT_EQ(after.size(), before.size());
  const ReadBack r = Read(folder / "take.wav");
  ASSERT_TRUE(r.ok);
  const size_t punchEnd = size_t(r.dataOffset) + 50000 * 2;
  EXPECT_TRUE(std::equal(after.begin() + std::ptrdiff_t(punchEnd), after.end(), before.begin() + std::ptrdiff_t(punchEnd)));
  const std::vector<int16_t> now = Samples16(r);
  int64_t wrong = 0;
  for (int64_t i = 40000 + kFrame; i < 50000 - kFrame; ++i) wrong += now[size_t(i)] != 1000;
  EXPECT_EQ(wrong, 0);
}

// A write that times out queues nothing of its block.
TEST_F(SinkPunchTest, ARefusedWriteQueuesNothing) {
  Ptr<WaveSound> take = MakeTake("take.wav", -30000);
  StallingCrossfader crossfader(0, kTakeLength, 1500);
  Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
  ASSERT_TRUE(sink->OpenChannel(PunchRecord(0, take, 40000)));
  const std::vector<int16_t> fresh(200000, 1000);
  ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 5000));
  for (int i = 0; i < 30000 && !crossfader.inside.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(crossfader.inside.load());
  const int64_t capacity = sink->GetQueueCapacity(0);
  ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), capacity - 5000 - 1000));
  const int64_t queued = sink->GetQueuedSamples(0);
  // The writer holds its region while it stalls: only 1000 samples of room are left.
  EXPECT_FALSE(sink->WriteSamples(0, fresh.data(), 3000, -1, 50));
  EXPECT_EQ(sink->GetQueuedSamples(0), queued);
  // A block larger than the whole queue is refused at once, also without a trace.
  EXPECT_FALSE(sink->WriteSamples(0, fresh.data(), capacity + 1, -1, 50));
  EXPECT_EQ(sink->GetQueuedSamples(0), queued);
  sink->CloseChannel(0, nullptr, nullptr, nullptr);
}

// An aborted punch-in puts a sox-made take back byte for byte: a punch in the middle,
// and one that ran past the take's end and lengthened it. A kept punch hands what it
// overwrote to the recorder, and leaves no side file behind once that is let go.
TEST_F(SinkPunchTest, AnAbortedPunchLeavesTheTakeAsItWas) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const auto take = folder / "sox.wav";
  ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 1 -b 16 '" + take.string() + "' synth 2 sine 440 gain -3"));
  const std::vector<uint8_t> original = ReadBytes(take);
  MarkingCrossfader crossfader(0, 96000);
  struct Case {
    const char* what;
    int64_t at;
    int64_t length;
    bool abort;
  };
  for (const Case& c : {Case{"middle", 40000, 20000, true}, Case{"past the end", 90000, 30000, true},
                        Case{"kept", 40000, 20000, false}}) {
    SCOPED_TRACE(c.what);
    Ptr<WaveSound> sound(new WaveSound());
    ASSERT_TRUE(sound->SetFilename(Wide(take).c_str()));
    Ptr<SimpleDataSink> sink(new SimpleDataSink(wideFolder.c_str()));
    ASSERT_TRUE(sink->OpenChannel(PunchRecord(0, sound, c.at)));
    const std::vector<int16_t> fresh(500, 1000);
    for (int64_t done = 0; done < c.length; done += 500) ASSERT_TRUE(sink->WriteSamples(0, fresh.data(), 500));
    // Let the writer put most of it over the take before the decision.
    for (int i = 0; i < 500 && sink->GetQueuedSamples(0) > 2 * kFrame; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (c.abort) {
      sink->Abort();
      EXPECT_EQ(ReadBytes(take), original);
    } else {
      sink->CloseChannel(0, nullptr, nullptr, nullptr);
      EXPECT_NE(ReadBytes(take), original);
      // What the punch overwrote waits for the recorder's undo history, once; when that
      // lets it go, nothing of it is left.
      std::unique_ptr<PunchUndo> undo = sink->TakePunchUndo(0);
      ASSERT_TRUE(undo);
      EXPECT_TRUE(undo->IsActive());
      EXPECT_FALSE(sink->TakePunchUndo(0));
      undo.reset();
    }
    size_t others = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      others += entry.path().filename().string().find(".punch") != std::string::npos;
    }
    EXPECT_EQ(others, 0u);
  }
}
