// The ring engine under threads: its own timer serves the ring while a clock thread
// moves simulated time, a reader samples the play head and the transport changes
// speed, stops and plays again. The play head never goes backwards while the engine
// plays forwards, and the ring never runs dry. The reader takes a few turns for each
// tick of the clock, and the trimmer of the second test for each step of the transport
// (base/tests/StressPace.h): looping freely on the engine's mapping lock, they could keep
// the timer or the transport from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "base/tests/StressPace.h"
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
  StressPace ticks(2);
  std::thread ticker([&] {
    while (!done.load()) {
      clock->AdvanceMicroseconds(500);
      ticks.Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread reader([&] {
    double last = -1.0;
    StressPace::Turns turns(ticks);
    while (turns.Take()) {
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
  ticks.End();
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

  // Two steps a cycle: the trims of one run beside the play's first moments and the
  // stop, those of the other beside the check and the next play.
  StressPace pace(2);
  std::thread trimmer([&] {
    StressPace::Turns turns(pace);
    for (int i = 0; turns.Take(); ++i) engine->SetPlayTrim(i % 2 ? 1.001 : 0.999);
  });
  int stillPlaying = 0, failedPlays = 0;
  for (int i = 0; i < 60; ++i) {
    failedPlays += !engine->Play();
    pace.Step();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    engine->Stop();
    pace.Step();
    stillPlaying += engine->IsPlaying();
  }
  pace.End();
  trimmer.join();
  EXPECT_EQ(stillPlaying, 0);
  EXPECT_EQ(failedPlays, 0);
  EXPECT_FALSE(engine->IsPlaying());
  engine->SetPlayTrim(1.0);
  engine = Ptr<DirectSoundAudioEngine>();
}

}  // namespace
