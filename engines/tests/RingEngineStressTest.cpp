// The ring engine under threads: its own timer serves the ring while a clock thread
// moves simulated time, a reader samples the play head and the transport changes
// speed, stops and plays again. The play head never goes backwards while the engine
// plays forwards, and the ring never runs dry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "runtime/TimeDomain.h"

namespace {

class SilenceSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64&, int32_t count, float* left, float* right) override {
    for (int32_t i = 0; i < count; ++i) left[i] = right[i] = 0.0f;
    return true;
  }
};

TEST(RingEngineStress, TimerReaderAndTransportTogether) {
  SetSystemSampleRate(48000, 1);
  ScopedManualClock clock;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      false, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  engine->SetSampleSource(Ptr<EngineSampleSource>(new SilenceSource()));
  ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(engine->Start());

  std::atomic<bool> done{false};
  std::atomic<int> backwards{0};
  std::thread ticker([&] {
    while (!done.load()) {
      clock->AdvanceMicroseconds(500);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread reader([&] {
    double last = -1.0;
    while (!done.load()) {
      const double now = engine->GetCurrentTimeValue().GetSamples();
      backwards += now < last;
      last = now;
      engine->GetPlaySpeed();
      engine->IsPlaying();
    }
  });
  for (int round = 0; round < 20; ++round) {
    const int32_t speeds[] = {10000, 20000, 5000, 15000};
    ASSERT_TRUE(engine->SetPlaySpeed(speeds[round % 4]));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (round % 5 == 4) {
      engine->Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  done = true;
  ticker.join();
  reader.join();
  engine->Stop();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_EQ(engine->GetUnderruns(), 0u);
  engine = Ptr<DirectSoundAudioEngine>();  // destroyed with its timer stopped first
}

// A play trim that moves re-steps the play on the trimming thread; a stop from another
// thread in the middle of that must still leave the engine stopped, and must return.
TEST(RingEngineStress, AStopWhileTrimsRestepThePlayHolds) {
  SetSystemSampleRate(48000, 1);
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      false, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  engine->SetSampleSource(Ptr<EngineSampleSource>(new SilenceSource()));
  ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(engine->Start());

  std::atomic<bool> done{false};
  std::thread trimmer([&] {
    for (int i = 0; !done.load(); ++i) engine->SetPlayTrim(i % 2 ? 1.001 : 0.999);
  });
  int stillPlaying = 0, failedPlays = 0;
  for (int i = 0; i < 60; ++i) {
    failedPlays += !engine->Play();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    engine->Stop();
    stillPlaying += engine->IsPlaying();
  }
  done = true;
  trimmer.join();
  EXPECT_EQ(stillPlaying, 0);
  EXPECT_EQ(failedPlays, 0);
  EXPECT_FALSE(engine->IsPlaying());
  engine->SetPlayTrim(1.0);
  engine = Ptr<DirectSoundAudioEngine>();
}

}  // namespace
