// The callback engine over the simulated callback device, period by period in
// simulated time: what each speed plays, a change of speed, the loop range, silence at
// speed 0, the play head (its rate, its hold against stepping back), jogging, the
// set-up failures, and the small laws (nearest-sample resampling, the jog law, the
// sample types).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

#include "base/AllocationCounter.h"
#include "base/Clock.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "engines/AsioAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/VUI.h"

namespace {

constexpr uint32_t kPeriod = 240;  // 5 ms at 48 kHz

/// A sample that names its timeline time: left t+1, right -(t+1), scaled to stay
/// exact in a float for |t| < 2^22.
float Code(int64_t t) { return float(t + 1) / 8388608.0f; }
int64_t Decode(float v) { return int64_t(std::llround(double(v) * 8388608.0)) - 1; }

class CodeSource : public EngineSampleSource {
 public:
  const char* GetClassName() const override { return "CodeSource"; }
  bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) override {
    const int64_t t0 = int64_t(std::llround(time.GetSamples()));
    for (int32_t i = 0; i < count; ++i) {
      left[i] = Code(t0 + i);
      right[i] = -Code(t0 + i);
    }
    return true;
  }
};

struct SimEngine {
  explicit SimEngine(uint32_t rate = 48000, bool withSource = true) {
    g_audioEngineSettings.bufferSize = 9600;  // as the settings load it
    engine = Ptr<AsioAudioEngine>(new AsioAudioEngine([this, rate] {
      auto d = std::make_unique<plat::SimCallbackAudio>(rate, kPeriod);
      device = d.get();
      d->SetSink([this](uint32_t channel, const float* samples, uint32_t frames) {
        if (channel < 2) played[channel].insert(played[channel].end(), samples, samples + frames);
      });
      return d;
    }));
    if (withSource) engine->SetSampleSource(Ptr<EngineSampleSource>(new CodeSource()));
  }
  ~SimEngine() { engine->Shutdown(); }
  /// Runs `n` periods, the clock moving on by each period's length.
  void Periods(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      device->RunCycles(1);
      clock->AdvanceMicroseconds(int64_t(kPeriod) * 1000000 / int64_t(device->SampleRate()));
    }
  }
  /// The timeline times the left channel played in period `k` (from the first run).
  std::vector<int64_t> Times(size_t from, size_t count) const {
    std::vector<int64_t> out;
    for (size_t i = from; i < from + count && i < played[0].size(); ++i) out.push_back(Decode(played[0][i]));
    return out;
  }
  double Head() {
    SAMPLE64 t;
    engine->GetCurrentTime(t);
    return t.GetSamples();
  }
  ScopedManualClock clock;
  plat::SimCallbackAudio* device = nullptr;
  Ptr<AsioAudioEngine> engine;
  std::vector<float> played[2];
};

TEST(CallbackEngine, EachSpeedPlaysItsStepThroughTheTimelineFromThePlayPosition) {
  struct Case {
    int32_t requested;
    int32_t plays;  // the speed in force (the request held to +-8x)
  };
  const Case cases[] = {{10000, 10000}, {40000, 40000}, {5000, 5000}, {20000, 20000},
                        {-10000, -10000}, {-40000, -40000}, {80000, 80000}, {100000, 80000}, {-250000, -80000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    SimEngine s;
    ASSERT_TRUE(s.engine->IsReady());
    ASSERT_TRUE(s.engine->Start());
    const int64_t from = 200000;
    ASSERT_TRUE(s.engine->StopAt(SAMPLE64(from)));
    s.Periods(2);  // stopped: silence
    for (float v : s.played[0]) ASSERT_EQ(v, 0.0f);
    ASSERT_TRUE(s.engine->SetPlaySpeed(c.requested));
    EXPECT_EQ(s.engine->GetPlaySpeed(), c.plays) << "held as it is stored";
    s.Periods(6);
    // Period k plays from from + k x period x speed; within it, sample i is the
    // nearest timeline sample below i x speed (reverse: the samples before, backwards).
    const double step = double(c.plays) / 10000.0;
    for (uint32_t k = 0; k < 6; ++k) {
      const std::vector<int64_t> times = s.Times(size_t(2 + k) * kPeriod, kPeriod);
      const double t0 = double(from) + double(k) * kPeriod * step;
      for (uint32_t i = 0; i < kPeriod; ++i) {
        // Reverse: the span before t0, its samples written from the end.
        const int64_t expected = step > 0 ? int64_t(t0) + int64_t(std::floor(i * step))
                                          : int64_t(t0) - int64_t(kPeriod * -step) +
                                                int64_t(std::floor((kPeriod - 1 - i) * -step));
        ASSERT_EQ(times[i], expected) << "period " << k << " sample " << i;
      }
      for (uint32_t i = 0; i < kPeriod; ++i) ASSERT_EQ(s.played[1][(2 + k) * kPeriod + i], -s.played[0][(2 + k) * kPeriod + i]);
    }
  }
}

TEST(CallbackEngine, SpeedZeroIsExactSilenceAndAChangeOfSpeedGoesOnFromTheOutputTime) {
  SimEngine s;
  ASSERT_TRUE(s.engine->Start());
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(1000))));
  ASSERT_TRUE(s.engine->Play());
  s.Periods(3);  // 1000 .. 1719
  ASSERT_TRUE(s.engine->SetPlaySpeed(20000));
  s.Periods(1);  // from 1720, every second sample
  const std::vector<int64_t> fast = s.Times(3 * kPeriod, kPeriod);
  EXPECT_EQ(fast.front(), 1720);
  EXPECT_EQ(fast.back(), 1720 + 2 * int64_t(kPeriod - 1));
  // Speed 0 while running: every sample of every output is 0, not what was there.
  ASSERT_TRUE(s.engine->SetPlaySpeed(0));
  EXPECT_TRUE(s.engine->IsPlaying());
  s.Periods(3);
  for (size_t i = 4 * kPeriod; i < 7 * kPeriod; ++i) {
    ASSERT_EQ(s.played[0][i], 0.0f) << i;
    ASSERT_EQ(s.played[1][i], 0.0f) << i;
  }
  // And back to normal from where speed 0 stood.
  ASSERT_TRUE(s.engine->Play());
  s.Periods(1);
  EXPECT_EQ(s.Times(7 * kPeriod, 1).front(), 1720 + 2 * int64_t(kPeriod));
  // Stopped: silence again, and the play head stays.
  ASSERT_TRUE(s.engine->Stop());
  const double head = s.Head();
  s.Periods(2);
  for (size_t i = 8 * kPeriod; i < 10 * kPeriod; ++i) ASSERT_EQ(s.played[0][i], 0.0f);
  EXPECT_EQ(s.Head(), head);
  EXPECT_EQ(s.engine->GetPlaySpeed(), 0);
  EXPECT_FALSE(s.engine->IsPlaying());
}

TEST(CallbackEngine, ALoopRangeJumpsBackAtTheFirstPeriodOutsideIt) {
  SimEngine s;
  ASSERT_TRUE(s.engine->Start());
  // 1000 .. 1600: the third period starts at 1480, inside, and plays on to 1719; the
  // fourth would start at 1720, outside, and starts at 1000 instead.
  ASSERT_TRUE(s.engine->PlayRange(SAMPLE64(int64_t(1000)), SAMPLE64(int64_t(1600))));
  EXPECT_TRUE(s.engine->IsPlaying());
  s.Periods(8);
  const std::vector<int64_t> t = s.Times(0, 8 * kPeriod);
  const int64_t starts[] = {1000, 1240, 1480, 1000, 1240, 1480, 1000, 1240};
  for (size_t k = 0; k < 8; ++k) {
    for (uint32_t i = 0; i < kPeriod; ++i) ASSERT_EQ(t[k * kPeriod + i], starts[k] + i) << k << " " << i;
  }
  // Without the range play goes on past its end.
  ASSERT_TRUE(s.engine->ClearLoopRange());
  s.Periods(3);
  EXPECT_EQ(s.Times(8 * kPeriod, 1).front(), 1480);
  EXPECT_EQ(s.Times(9 * kPeriod, 1).front(), 1720);
  EXPECT_EQ(s.Times(10 * kPeriod, 1).front(), 1960);
}

TEST(CallbackEngine, ThePlayHeadCountsAtTheDevicesRateAndNeverStepsBack) {
  for (uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    SimEngine s(rate);
    ASSERT_TRUE(s.engine->Start());
    ASSERT_EQ(s.engine->GetSampleRate(), (EngineSampleRate{int32_t(rate), 1}));
    ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(10000))));
    ASSERT_TRUE(s.engine->Play());
    EXPECT_EQ(s.Head(), 10000.0) << "before the first period the head stands at the start";
    s.device->RunCycles(1);
    EXPECT_EQ(s.Head(), 10000.0);
    // 2 ms later the head has moved 2 ms of the device's samples.
    s.clock->AdvanceMicroseconds(2000);
    EXPECT_EQ(s.Head(), 10000.0 + std::floor(rate * 0.002 + 1e-9));
    // Without periods the head stops at the next period's start rather than run away.
    s.clock->AdvanceMilliseconds(100);
    EXPECT_EQ(s.Head(), 10000.0 + kPeriod);
    s.device->RunCycles(1);
    EXPECT_EQ(s.Head(), 10000.0 + kPeriod);
  }
  // With an output latency the head is what is heard: it waits at the start until the
  // first sample is heard, 1000 samples on; across changes of speed (whose heard
  // mapping lags by a period), a stop and a new start, it only ever moves forwards.
  SimEngine s;
  s.device->SetLatencies(plat::CallbackLatencies{0, 1000});
  ASSERT_TRUE(s.engine->Start());
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(50000))));
  ASSERT_TRUE(s.engine->Play());
  s.Periods(1);
  EXPECT_EQ(s.Head(), 50000.0) << "nothing heard yet";
  s.Periods(5);  // six periods and 5 ms on: 1440 samples played, 440 of them heard
  EXPECT_EQ(s.Head(), 50440.0);
  double last = s.Head();
  const auto forwards = [&](const char* what, int32_t speed, int steps) {
    for (int step = 0; step < steps; ++step) {
      s.clock->AdvanceMicroseconds(1700);
      if (step % 3 == 2) s.device->RunCycles(1);
      const double now = s.Head();
      ASSERT_GE(now, last) << what << " " << speed << " step " << step;
      last = now;
    }
  };
  const int32_t speeds[] = {10000, 40000, 10000, 80000, 20000, 5000, 10000};
  for (int32_t speed : speeds) {
    ASSERT_TRUE(s.engine->SetPlaySpeed(speed));
    forwards("speed", speed, 12);
  }
  EXPECT_GT(last, 50000.0);
  // Stop keeps the head where it was heard; play goes on from there, not from a
  // latency before it.
  ASSERT_TRUE(s.engine->Stop());
  const double stopped = s.Head();
  EXPECT_GE(stopped, last);
  last = stopped;
  forwards("stopped", 0, 6);
  EXPECT_EQ(s.Head(), stopped);
  ASSERT_TRUE(s.engine->Play());
  forwards("played again", 10000, 30);
  EXPECT_GT(last, stopped);
  EXPECT_FALSE(s.engine->SetCurrentTime(SAMPLE64(int64_t(5))));
}

TEST(CallbackEngine, SetCurrentTimeIsRefusedWhilePlaying) {
  SimEngine s;
  LogCapture log("orvix-callback-settime");
  ASSERT_TRUE(s.engine->Start());
  ASSERT_TRUE(s.engine->SetCurrentTime(SAMPLE64(int64_t(777))));
  EXPECT_EQ(s.Head(), 777.0);
  ASSERT_TRUE(s.engine->Play());
  s.Periods(2);
  EXPECT_FALSE(s.engine->SetCurrentTime(SAMPLE64(int64_t(5))));
  EXPECT_TRUE(log.Contains("change stime while playing not currently supported"));
  EXPECT_GE(s.Head(), 777.0);
}

TEST(CallbackEngine, JoggingComesToRestOnItsTarget) {
  SimEngine s;
  ASSERT_TRUE(s.engine->Start());
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(10000))));
  s.engine->JogBy(4800);
  s.engine->JogBy(2400);
  SAMPLE64 target;
  s.engine->GetJogTarget(target);
  EXPECT_EQ(target.GetSamples(), 17200.0);
  EXPECT_FALSE(s.engine->IsPlaying()) << "jogging is not playing";
  EXPECT_EQ(s.engine->GetPlaySpeed(), 0);
  int rounds = 0;
  for (; rounds < 400; ++rounds) {
    s.engine->Jog();
    if (s.engine->GetPlaySpeed() == 0 && !s.engine->IsPlaying() && s.Head() != 10000.0 &&
        [&] { SAMPLE64 t; s.engine->GetJogTarget(t); return t.GetSamples() == s.Head(); }()) {
      break;
    }
    s.Periods(8);  // 40 ms
  }
  EXPECT_LT(rounds, 40) << "it settles within a second or two";
  // The law stops once its prediction 80 ms ahead lies within 100 samples at under a
  // tenth of normal speed: the head rests near the target, not on it.
  EXPECT_NEAR(s.Head(), 17200.0, 100.0 + 48000 * 0.08 * 0.1);
  // Every sample played lay between where the jog began and a little past its target.
  for (float v : s.played[0]) {
    if (v == 0.0f) continue;
    const int64_t t = Decode(v);
    ASSERT_GE(t, 9999);
    ASSERT_LE(t, 17200 + 2000);
  }
}

TEST(CallbackEngine, SetUpFailuresAreToldAndTheSetupRequestIsAsked) {
  ScopedManualClock clock;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LogCapture log("orvix-callback-setup");
  g_audioEngineSettings.bufferSize = 9600;
  int asked = 0;
  bool fixed = false;
  plat::SimCallbackAudio* last = nullptr;
  AsioAudioEngine::SetSetupRequest([&] {
    ++asked;
    return fixed;  // Cancel, the first time
  });
  {
    Ptr<AsioAudioEngine> engine(new AsioAudioEngine([&] {
      auto d = std::make_unique<plat::SimCallbackAudio>(48000, kPeriod);
      d->SetOpenFails(!fixed);
      last = d.get();
      return d;
    }));
    EXPECT_FALSE(engine->IsReady());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(log.Contains("ASIO Driver could not be initialised"));
    bool shown = false;
    for (const std::u16string& line : ui.Transcript()) shown |= line.find(u"ASIO Driver could not be initialised") != std::u16string::npos;
    EXPECT_TRUE(shown);
    EXPECT_FALSE(engine->Start());
    EXPECT_FALSE(engine->Play());
    EXPECT_EQ(engine->GetSampleRate(), (EngineSampleRate{48000, 1})) << "no device: 48000/1";
    EXPECT_TRUE(log.Contains("An error getting sample rate"));
    // The user chooses again in the dialog: the next attempt runs.
    fixed = true;
    ASSERT_TRUE(engine->Reinitialise());
    EXPECT_TRUE(engine->IsReady());
    EXPECT_EQ(engine->GetNumOutputChannels(), 2);
    EXPECT_EQ(engine->GetNumInputChannels(), 2);
    ASSERT_TRUE(engine->Start());
    EXPECT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
    EXPECT_FALSE(engine->SetSampleRate(EngineSampleRate{44100, 1}));
    EXPECT_TRUE(log.Contains("Sample Rate is not supported by driver"));
    EXPECT_TRUE(engine->SetBytesPerSample(2));
    EXPECT_FALSE(engine->SetBytesPerSample(3));
    EXPECT_TRUE(log.Contains("16-bit only is currently supported for ASIO engine"));
    EXPECT_EQ(engine->GetBytesPerSample(), 2);
    EXPECT_EQ(engine->GetMaxPlaySpeed(), 80000);
    // A buffer size below 1 fails the set-up.
    const int32_t saved = g_audioEngineSettings.bufferSize;
    g_audioEngineSettings.bufferSize = 0;
    EXPECT_FALSE(engine->Reinitialise());
    g_audioEngineSettings.bufferSize = saved;
    EXPECT_TRUE(engine->Shutdown());
  }
  AsioAudioEngine::SetSetupRequest({});
  SetGlobalUI(nullptr);
  (void)last;
}

TEST(CallbackEngine, ArmFlagsAndTheLevelOfAnOutput) {
  SimEngine s;
  ASSERT_TRUE(s.engine->Start());
  for (int32_t i : {-1, 0, 31, 32}) {
    const bool valid = i >= 0 && i < 32;
    EXPECT_EQ(s.engine->ArmInput(i), valid) << i;
    EXPECT_EQ(s.engine->IsInputArmed(i), valid) << i;
    EXPECT_EQ(s.engine->DisarmInput(i), valid) << i;
    EXPECT_FALSE(s.engine->IsInputArmed(i)) << i;
  }
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(32665))));
  ASSERT_TRUE(s.engine->Play());
  s.Periods(1);
  // The first sample of the left output is Code(32665) = 32666 / 2^23.
  EXPECT_FLOAT_EQ(s.engine->UpdateVUData(0), 32666.0f / 8388608.0f * 32768.0f / 32666.0f);
  EXPECT_FLOAT_EQ(s.engine->UpdateVUData(1), s.engine->UpdateVUData(0));
  EXPECT_EQ(s.engine->UpdateVUData(-1), 0.0f);
}

TEST(CallbackEngine, APeriodNeverAllocatesWhateverItPlaysOrRecords) {
  if (!AllocationCounter::IsAvailable()) GTEST_SKIP() << "allocations are not counted in this build";
  ScopedManualClock clock;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  g_audioEngineSettings.bufferSize = 9600;
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([] { return std::make_unique<plat::SimCallbackAudio>(48000, 256); }));
  ASSERT_TRUE(engine->Start());
  engine->CreateMixer(Ptr<Mixer>());
  Ptr<Mixer> mixer = engine->GetMixer();
  for (int32_t n = 0; n < 8; ++n) mixer->AddTrack(AsTrack(PatternTrack(n, n)));
  std::vector<float> in0(256, 0.25f), in1(256, -0.25f), out0(256), out1(256);
  const float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {out0.data(), out1.data()};
  uint64_t counter = 0;
  uint64_t allocations = 0;
  const auto periods = [&](int count) {
    for (int i = 0; i < count; ++i) {
      plat::CallbackCycle cycle;
      cycle.frameTime = counter;
      cycle.valid = true;
      AllocationCounter allocated;
      engine->ProcessCycle(cycle, inputs, 2, outputs, 2, 256);
      allocations += allocated.GetCount();
      counter += 256;
    }
  };
  periods(4);  // stopped
  const int32_t speeds[] = {10000, 40000, 80000, -10000, -35000, 5000, 0, 10000};
  for (int32_t speed : speeds) {
    engine->StopAt(SAMPLE64(int64_t(48000)));
    engine->SetPlaySpeed(speed);
    periods(12);
  }
  engine->PlayRange(SAMPLE64(int64_t(1000)), SAMPLE64(int64_t(2000)));
  periods(12);  // jumps back at least twice
  engine->Stop();
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(2000))));
  engine->RecordAt(SAMPLE64::Undefined());
  EXPECT_TRUE(engine->IsRecording());
  periods(20);  // the inputs go to the record queue
  // Stop waits for a period to take the end of the recording in: the device's thread
  // goes on meanwhile.
  std::atomic<bool> stopped{false};
  std::thread device([&] {
    while (!stopped.load()) {
      periods(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  engine->Stop();
  stopped = true;
  device.join();
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(engine->GetStatistics().cycles, 100u);
  engine->Shutdown();
  mixer->RemoveAllTracks();
  SetGlobalUI(nullptr);
}

TEST(CallbackEngine, ADeviceCounterSteppingBackNeverPlaysASpanTwice) {
  // A server's frame clock that steps back under load: each period still plays on from
  // where the one before it ended. A counter that jumps forward (periods the device
  // dropped) is followed.
  ScopedManualClock clock;
  g_audioEngineSettings.bufferSize = 9600;
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([] { return std::make_unique<plat::SimCallbackAudio>(48000, 256); }));
  engine->SetSampleSource(Ptr<EngineSampleSource>(new CodeSource()));
  ASSERT_TRUE(engine->Start());
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(1000))));
  ASSERT_TRUE(engine->SetPlaySpeed(10000));
  std::vector<float> out0(256), out1(256);
  float* outputs[2] = {out0.data(), out1.data()};
  struct Step {
    uint64_t frameTime;
    int64_t plays;  // the timeline time of the period's first sample
  };
  const uint64_t b = uint64_t(1) << 32;
  const Step steps[] = {
      {b, 1000}, {b + 256, 1256}, {b + 512, 1512},
      {b + 768 - 1900, 1768},  // stepped back by 1,900 frames
      {b + 1024 - 1900, 2024},
      {b + 1280 - 1900 + 2560, 2280 + 2560},  // ten periods dropped
      {b + 1280 - 1900 + 2560 - 300, 2536 + 2560},  // back again, less than a period
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.frameTime - b);
    plat::CallbackCycle cycle;
    cycle.frameTime = step.frameTime;
    cycle.valid = true;
    engine->ProcessCycle(cycle, nullptr, 0, outputs, 2, 256);
    EXPECT_EQ(Decode(out0[0]), step.plays);
    EXPECT_EQ(Decode(out0[255]), step.plays + 255);
    clock->AdvanceMicroseconds(256 * 1000000 / 48000);
  }
  engine->Shutdown();
}

TEST(CallbackEngine, RecordingNeedsAMixerAndATimeNotTooOld) {
  SimEngine s;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LogCapture log("orvix-callback-record");
  ASSERT_TRUE(s.engine->Start());
  EXPECT_FALSE(s.engine->RecordAt(SAMPLE64::Undefined())) << "no mixer";
  s.engine->CreateMixer(Ptr<Mixer>());
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(96000))));
  ASSERT_TRUE(s.engine->RecordAt(SAMPLE64(int64_t(96000 - 100))));
  EXPECT_FALSE(log.Contains("when is too old"));
  EXPECT_TRUE(s.engine->IsRecording());
  EXPECT_EQ(s.engine->GetPlaySpeed(), 10000);
  EXPECT_FALSE(s.engine->RecordAt(SAMPLE64::Undefined())) << "already recording";
  s.Periods(4);
  // Stop waits for a period to take the end of the recording in.
  std::atomic<bool> stopped{false};
  std::thread device([&] {
    while (!stopped.load()) {
      s.device->RunCycles(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  EXPECT_TRUE(s.engine->Stop());
  stopped = true;
  device.join();
  EXPECT_FALSE(s.engine->IsRecording());
  EXPECT_EQ(s.engine->GetPlaySpeed(), 0);
  // A start time more than 12 frames behind the play head is not taken.
  ASSERT_TRUE(s.engine->StopAt(SAMPLE64(int64_t(96000))));
  ASSERT_TRUE(s.engine->RecordAt(SAMPLE64(int64_t(0))));
  EXPECT_TRUE(log.Contains("when is too old"));
  stopped = false;
  std::thread again([&] {
    while (!stopped.load()) {
      s.device->RunCycles(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  EXPECT_TRUE(s.engine->Stop());
  stopped = true;
  again.join();
  EXPECT_EQ(s.engine->GetStatistics().recordOverruns, 0u);
  SetGlobalUI(nullptr);
}

TEST(CallbackEngine, QuickSrcTakesTheNearestSampleBelow) {
  struct Case {
    int64_t span;
    int32_t count;
    bool reverse;
    std::vector<int16_t> expected;  // inputs are 0, 1, 2, ...
  };
  const Case cases[] = {
      {8, 4, false, {0, 2, 4, 6}},
      {4, 8, false, {0, 0, 1, 1, 2, 2, 3, 3}},
      {4, 4, true, {3, 2, 1, 0}},
      {8, 4, true, {6, 4, 2, 0}},
      {3, 4, false, {0, 0, 1, 2}},
      {1, 3, false, {0, 0, 0}},
  };
  std::vector<int16_t> input(64);
  for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(i);
  for (const Case& c : cases) {
    std::vector<int16_t> out(size_t(c.count), -1);
    ASSERT_TRUE(AsioAudioEngine::QuickSRC(input.data(), c.span, out.data(), c.count, c.reverse, 2));
    EXPECT_EQ(out, c.expected) << c.span << " -> " << c.count << (c.reverse ? " reversed" : "");
  }
  LogCapture log("orvix-quicksrc");
  int32_t out24[4] = {};
  EXPECT_FALSE(AsioAudioEngine::QuickSRC(input.data(), 4, out24, 4, false, 3));
  EXPECT_TRUE(log.Contains("Only 16 bit audio is supported for QuickSRC"));
}

TEST(CallbackEngine, TheJogLaw) {
  struct Case {
    double p, target;
    int32_t speed;
    int32_t expected;
  };
  // rate 48000: 80 ms is 3840 samples at normal speed.
  const Case cases[] = {
      {1000, 1050, 0, 10000},                 // within 100 samples, standing: arrived
      {1000, 1050, 2000, 2000 + (int32_t(std::trunc((1050.0 - 1768.0) / 3840.0 * 10000)) - 2000) / 4},
      {0, 4800, 0, 3125},                     // (4800 / 3840) / 4
      {4800, 0, 0, -3125},
      {0, 3840, 10000, 7500},                 // on course at normal speed: eases off
      {1000, 1099, 500, 10000},               // |v| < 0.1 and predicted (1192) within range
      {1000, 1100, 0, 65},                    // 100 samples is not within: (100/3840)/4
  };
  for (const Case& c : cases) {
    const int32_t got = AsioAudioEngine::AsioJogSpeed(c.p, c.target, c.speed, 48000.0);
    EXPECT_NEAR(got, c.expected, 1) << c.p << " -> " << c.target << " at " << c.speed;
  }
}

TEST(CallbackEngine, SampleTypesGiveTheirConversionParameters) {
  struct Case {
    int32_t type;
    bool supported, little, isFloat;
    int32_t bits, container;
  };
  const Case cases[] = {
      {0, true, false, false, 16, 16},  {1, true, false, false, 24, 24}, {3, true, false, true, 32, 32},
      {4, true, false, true, 64, 64},   {9, true, false, false, 18, 32}, {11, true, false, false, 24, 32},
      {16, true, true, false, 16, 16},  {18, true, true, false, 32, 32}, {19, true, true, true, 32, 32},
      {20, true, true, true, 64, 64},   {25, true, true, false, 18, 32}, {27, true, true, false, 24, 32},
      {5, false, true, false, 16, 16},  {28, false, true, false, 16, 16}, {-1, false, true, false, 16, 16},
  };
  LogCapture log("orvix-sample-types");
  for (const Case& c : cases) {
    const AsioSampleFormat f = AsioAudioEngine::SampleFormatOf(c.type);
    EXPECT_EQ(f.supported, c.supported) << c.type;
    if (!c.supported) continue;
    EXPECT_EQ(f.littleEndian, c.little) << c.type;
    EXPECT_EQ(f.isFloat, c.isFloat) << c.type;
    EXPECT_EQ(f.bits, c.bits) << c.type;
    EXPECT_EQ(f.containerBits, c.container) << c.type;
  }
  EXPECT_TRUE(log.Contains("Non-supported ASIO sample Type"));
}

}  // namespace
