// The ring engine on the simulated ring device, in simulated time. The timeline is a
// ramp (left: the sample's position, right: its negation), so every played sample
// names the timeline position it came from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "runtime/HeadlessUI.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"

namespace {

class RampSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) override {
    const double start = std::llround(time.GetSamples());
    {
      std::unique_lock<std::mutex> lock(m_lock);
      ++m_pulls;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return !m_hold; });
    }
    for (int32_t i = 0; i < count; ++i) {
      left[i] = float(start + i);
      right[i] = -float(start + i);
    }
    return true;
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = hold;
    m_changed.notify_all();
  }
  void WaitForPulls(int n) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_pulls >= n; });
  }
  int Pulls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pulls;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_hold = false;
  int m_pulls = 0;
};

int64_t ClockNs() { return CurrentClock().Counter(); }

class RingEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSampleRate(48000, 1);
    source = Ptr<RampSource>(new RampSource());
  }
  Ptr<DirectSoundAudioEngine> MakeEngine(bool outside = true, int32_t rate = 48000) {
    Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(outside, [this] {
      return plat::CreateSimRingOutput(ClockNs, [this](const float* f, uint32_t n) {
        std::lock_guard<std::mutex> lock(outLock);
        out.insert(out.end(), f, f + size_t(n) * 2);
      });
    }));
    engine->SetSampleSource(Ptr<EngineSampleSource>(source.get()));
    EXPECT_TRUE(engine->SetSampleRate(EngineSampleRate{rate, 1}));
    EXPECT_TRUE(engine->Start());
    return engine;
  }
  // Runs the engine served from outside for `ms` of simulated time, `stepMs` a step.
  void Run(DirectSoundAudioEngine& engine, int64_t ms, int64_t stepMs = 10) {
    for (int64_t t = 0; t < ms; t += stepMs) {
      clock->AdvanceMilliseconds(stepMs);
      if ((t + stepMs) % DirectSoundAudioEngine::kServicePeriodMs == 0) engine.PeriodicRoutine();
    }
  }
  std::vector<float> Left() {
    std::lock_guard<std::mutex> lock(outLock);
    std::vector<float> l;
    for (size_t i = 0; i < out.size(); i += 2) l.push_back(out[i]);
    return l;
  }

  LogCapture log{"orvix-ring-engine"};
  ScopedManualClock clock;
  Ptr<RampSource> source;
  std::mutex outLock;
  std::vector<float> out;
};

TEST_F(RingEngineTest, PlaysEveryTimelineSampleOnceInOrderFromTheLocateTime) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  engine->StopAt(SAMPLE64(int64_t(1000)));
  ASSERT_TRUE(engine->Play());
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  Run(*engine, 3000);
  const std::vector<float> left = Left();
  ASSERT_EQ(left.size(), size_t(3 * 48000));
  size_t wrong = 0;
  for (size_t i = 0; i < left.size(); ++i) wrong += left[i] != float(1000 + i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(out[1], -1000.0f);
  EXPECT_EQ(engine->GetUnderruns(), 0u);
  engine->Stop();
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(1000 + 3 * 48000)));
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  EXPECT_FALSE(engine->IsPlaying());
}

// A frame's start is a whole sample only at some rates (1601.6 samples a frame at 29.97
// and 48 kHz): a locate to a frame parks on the frame's first whole sample, so the play
// head names the frame asked for and play starts inside it; a whole-sample locate stays
// where it is.
TEST_F(RingEngineTest, ALocateToAFrameParksOnItsFirstWholeSampleAndPlaysFromThere) {
  struct Case {
    FrameRate rate;
    int32_t sampleRate;
    int32_t frame;
  };
  const Case cases[] = {
      {FrameRate(30000, 1001, false), 48000, 1},   {FrameRate(30000, 1001, false), 48000, 3},
      {FrameRate(30000, 1001, false), 48000, 5},   {FrameRate(30000, 1001, true), 48000, 107892},
      {FrameRate(30000, 1001, false), 44100, 7},   {FrameRate(24000, 1001, false), 48000, 11},
      {FrameRate(25, 1, false), 48000, 90000},     {FrameRate(30000, 1001, false), 48000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate.GetRoundedRate() << (c.rate.IsDropFrame() ? " drop" : "") << " at "
                                    << c.sampleRate << " Hz, frame " << c.frame);
    SetSystemFrameRate(c.rate);
    SetSystemSampleRate(c.sampleRate, 1);
    {
      std::lock_guard<std::mutex> lock(outLock);
      out.clear();
    }
    Ptr<DirectSoundAudioEngine> engine = MakeEngine(true, c.sampleRate);
    const SAMPLE64 target{FRAME(c.frame)};
    const double first = std::ceil(target.GetSamples() - 1e-6);
    engine->StopAt(target);
    EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), first);
    EXPECT_EQ(engine->GetCurrentTimeValue().ToFrame().GetValue(), c.frame);
    if (c.frame > 0) {
      EXPECT_EQ((engine->GetCurrentTimeValue() - SAMPLE64(int64_t(1))).ToFrame().GetValue(),
                c.frame - 1);
    }
    ASSERT_TRUE(engine->SetCurrentTime(target));
    EXPECT_EQ(engine->GetCurrentTimeValue().ToFrame().GetValue(), c.frame);
    ASSERT_TRUE(engine->Play());
    Run(*engine, 100);
    engine->Stop();
    const std::vector<float> left = Left();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0], float(first));
    engine->Shutdown();
  }
  SetSystemFrameRate(FrameRate(25, 1, false));
  SetSystemSampleRate(48000, 1);
}

TEST_F(RingEngineTest, PlayHeadIsTheDeviceCursorAndOnlyMovesForward) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  engine->StopAt(SAMPLE64(int64_t(48000)));
  ASSERT_TRUE(engine->Play());
  double last = -1.0;
  int outside = 0;
  int backwards = 0;
  for (int ms = 1; ms <= 3000; ++ms) {  // sampled 1,000 times a second
    clock->AdvanceMilliseconds(1);
    if (ms % 50 == 0) engine->PeriodicRoutine();
    const double now = engine->GetCurrentTimeValue().GetSamples();
    plat::RingStatus status;
    ASSERT_TRUE(engine->GetDevice()->GetStatus(status));
    const double cursor = 48000.0 + double(status.played);
    outside += std::fabs(now - cursor) > 48.0;  // 1 ms
    backwards += now < last;
    last = now;
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_NEAR(last, 48000.0 + 3 * 48000.0, 1.0);
}

struct SpeedCase {
  int32_t speed;
  double trim;
  int32_t rate;
  double step;          // timeline samples per played sample
  int32_t reported;     // GetPlaySpeed
};

TEST_F(RingEngineTest, SpeedsTrimsAndDirectionsPlayTheRightSamples) {
  const SpeedCase cases[] = {
      {10000, 1.0, 48000, 1.0, 10000},   {20000, 1.0, 48000, 2.0, 20000},  {5000, 1.0, 48000, 0.5, 5000},
      {-10000, 1.0, 48000, -1.0, -10000}, {-20000, 1.0, 48000, -2.0, -20000},
      // Stored unclamped, played at twice the rate at most.
      {30000, 1.0, 48000, 2.0, 30000},
      // The trim applies at normal speed only, clamped to [2/3, 1.5].
      {10000, 1.25, 48000, 1.25, 10000},  {10000, 3.0, 48000, 1.5, 10000},  {10000, 0.1, 48000, 2.0 / 3.0, 10000},
      {20000, 1.25, 48000, 2.0, 20000},
      // No faster than 96 kHz.
      {20000, 1.0, 96000, 1.0, 20000},    {15000, 1.0, 96000, 1.0, 15000},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " trim " << c.trim << " rate " << c.rate);
    out.clear();
    Ptr<DirectSoundAudioEngine> engine = MakeEngine(true, c.rate);
    const double start = 200000.0;
    engine->StopAt(SAMPLE64(int64_t(start)));
    engine->SetPlayTrim(c.trim);
    ASSERT_TRUE(engine->SetPlaySpeed(c.speed));
    EXPECT_EQ(engine->GetPlaySpeed(), c.reported);
    Run(*engine, 500);
    const std::vector<float> left = Left();
    ASSERT_EQ(left.size(), size_t(c.rate / 2));
    size_t wrong = 0;
    const double edge = std::min(0.0, c.step);
    for (size_t i = 0; i < left.size(); ++i) {
      wrong += std::fabs(left[i] - (start + edge + double(i) * c.step)) > 1e-2;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_NEAR(engine->GetCurrentTimeValue().GetSamples(), start + c.step * double(c.rate / 2), 1.0);
    engine->Shutdown();
  }
}

TEST_F(RingEngineTest, SpeedChangeWhilePlayingGoesOnFromThePlayHead) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  engine->StopAt(SAMPLE64(int64_t(100000)));
  ASSERT_TRUE(engine->Play());
  Run(*engine, 500);
  const double head = engine->GetCurrentTimeValue().GetSamples();
  EXPECT_EQ(head, 100000.0 + 24000.0);
  ASSERT_TRUE(engine->PlayReverse());
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), head);
  Run(*engine, 500);
  const std::vector<float> left = Left();
  ASSERT_EQ(left.size(), 48000u);
  EXPECT_EQ(left[23999], float(head - 1));  // the last forward sample
  EXPECT_EQ(left[24000], float(head - 1));  // the first backward one: the same sample again
  EXPECT_EQ(left[47999], float(head - 24000));
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), head - 24000);
}

TEST_F(RingEngineTest, UnderRunIsLoggedAndPlayGoesOnInStepWithTheClock) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  engine->StopAt(SAMPLE64(int64_t(0)));
  ASSERT_TRUE(engine->Play());
  const uint32_t ring = engine->GetDevice()->BufferFrames();
  // No service for two seconds: the ring (about one second) runs dry.
  clock->AdvanceMilliseconds(2000);
  Run(*engine, 1000);
  EXPECT_EQ(engine->GetUnderruns(), 1u);
  EXPECT_TRUE(log.Contains("under-run"));
  const std::vector<float> left = Left();
  ASSERT_EQ(left.size(), size_t(3 * 48000));
  size_t wrong = 0;
  for (size_t i = 0; i < ring; ++i) wrong += left[i] != float(i);
  // Silence while dry, up to the first pass after the gap (at 2.05 s).
  const size_t resumed = 2 * 48000 + 2400;
  for (size_t i = ring; i < resumed; ++i) wrong += left[i] != 0.0f;
  // Then each frame plays the timeline where the clock says it is.
  for (size_t i = resumed; i < left.size(); ++i) wrong += left[i] != float(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 3.0 * 48000);
}

TEST_F(RingEngineTest, StopWaitsForARunningServicePass) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  ASSERT_TRUE(engine->Play());
  const int before = source->Pulls();
  source->Hold(true);
  clock->AdvanceMilliseconds(50);
  std::thread service([&] { engine->ServiceBuffer(); });
  source->WaitForPulls(before + 1);  // the pass is inside the mixer pull now
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    engine->Stop();
    stopped = true;
  });
  // The stopper says it waits before it blocks: on a busy machine it may take a while to get there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!log.Contains("DirectSoundAudioEngine::Stop - Waiting") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(log.Contains("DirectSoundAudioEngine::Stop - Waiting"));
  EXPECT_FALSE(stopped.load());
  source->Hold(false);
  stopper.join();
  service.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_FALSE(engine->ServiceBuffer());  // stopped: no pass
}

TEST_F(RingEngineTest, OwnTimerServesTheRingInSimulatedTime) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine(false);
  ASSERT_TRUE(engine->Play());
  plat::RingOutput* device = engine->GetDevice();
  for (int tick = 0; tick < 60; ++tick) {  // 3 s
    clock->AdvanceMilliseconds(50);
    // The timer's thread notices the clock and tops the ring up.
    for (int i = 0; i < 5000; ++i) {
      plat::RingStatus s;
      device->GetStatus(s);
      if (s.written - s.played == device->BufferFrames()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(engine->GetUnderruns(), 0u);
  const std::vector<float> left = Left();
  ASSERT_EQ(left.size(), size_t(3 * 48000));
  size_t wrong = 0;
  for (size_t i = 0; i < left.size(); ++i) wrong += left[i] != float(i);
  EXPECT_EQ(wrong, 0u);
  // Destroyed while its timer runs: the timer is stopped first.
  engine = Ptr<DirectSoundAudioEngine>();
  EXPECT_TRUE(log.Contains("Timer in DirectSoundAudioEngine has been deleted"));
}

TEST_F(RingEngineTest, TransportIsRefusedBeforeStartAndRecordNeedsCapture) {
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(true, [] {
    return std::unique_ptr<plat::RingOutput>();
  }));
  EXPECT_FALSE(engine->Start());
  EXPECT_TRUE(log.Contains("No Sound Output device"));
  EXPECT_FALSE(engine->Play());
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_FALSE(engine->RecordAt(SAMPLE64::Undefined()));
  EXPECT_EQ(engine->GetMaxShuttleSpeed(), 40000);
  EXPECT_TRUE(engine->SetBytesPerSample(2));
  EXPECT_FALSE(engine->SetBytesPerSample(3));
  EXPECT_STREQ(engine->GetClassName(), "DSVideoEngine");
}

// The jog law, with the parameters an engine has at construction: time slice 40 ms,
// at most 441,000 samples, damping 3, threshold 600.
struct JogCase {
  int64_t now;
  int64_t target;
  int32_t speed;
  double rate;
  int32_t expected;
};

TEST_F(RingEngineTest, JogLawTable) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  const JogCase cases[] = {
      {1000000, 1000000 + 441001, 0, 48000, VAudioEngine::kJogTooFar},
      {1000000, 1000000 - 441001, 0, 48000, VAudioEngine::kJogTooFar},
      {1000000, 1000000 + 441000, 0, 48000, 765625},  // (441000/0.04/48000)/3
      {1000000, 1000000 + 599, 0, 48000, VAudioEngine::kJogArrived},
      {1000000, 1000000 - 599, 0, 48000, VAudioEngine::kJogArrived},
      {1000000, 1000000 + 600, 0, 48000, 1041},      // (600/1920)/3
      {1000000, 1000000 + 100, 999, 48000, VAudioEngine::kJogArrived},  // under 0.1 x
      // The slice is the float 0.04f, so 48000 x slice x 0.1 truncates to 191 samples.
      {1000000, 1000000 + 100, 1000, 48000, 508},    // moving at 0.1 x: a speed
      {1000000, 1000000 + 4800, 0, 48000, 8333},
      {1000000, 1000000 - 4800, 0, 48000, -8333},
      {1000000, 1000000 + 48000, 10000, 48000, 86668},  // predicted 1919 ahead
      {1000000, 1000000 - 48000, -10000, 48000, -86668},
      {1000000, 1000000 + 4410, 0, 44100, 8333},
  };
  for (const JogCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.now << " -> " << c.target << " at " << c.speed);
    EXPECT_EQ(engine->JogSpeed(SAMPLE64(c.now), SAMPLE64(c.target), c.speed, c.rate), c.expected);
  }
}

TEST_F(RingEngineTest, JogThatKeepsOvershootingOffersSilentJogging) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  for (const char16_t* answer : {u"yes", u"no"}) {
    ui.PushAnswer(answer);
    const SAMPLE64 target(int64_t(500000));
    // Before, after, before the same target: the second change of side asks.
    EXPECT_NE(engine->JogSpeed(SAMPLE64(int64_t(490000)), target, 0, 48000), VAudioEngine::kJogSilent);
    EXPECT_NE(engine->JogSpeed(SAMPLE64(int64_t(510000)), target, 0, 48000), VAudioEngine::kJogSilent);
    const int32_t s = engine->JogSpeed(SAMPLE64(int64_t(490000)), target, 0, 48000);
    EXPECT_EQ(s, std::u16string(answer) == u"yes" ? VAudioEngine::kJogSilent : VAudioEngine::kJogArrived);
    // Another target starts the count again.
    EXPECT_EQ(engine->JogSpeed(SAMPLE64(int64_t(0)), SAMPLE64(int64_t(4800)), 0, 48000), 8333);
  }
  SetGlobalUI(nullptr);
  bool asked = false;
  for (const std::u16string& line : ui.Transcript()) asked |= line.find(u"switch to silent jogging") != std::u16string::npos;
  EXPECT_TRUE(asked);
}

TEST_F(RingEngineTest, JogMovesTowardsTheTargetAndStandsOnIt) {
  Ptr<DirectSoundAudioEngine> engine = MakeEngine();
  engine->StopAt(SAMPLE64(int64_t(100000)));
  engine->JogBy(4800);
  SAMPLE64 target;
  engine->GetJogTarget(target);
  EXPECT_EQ(target, SAMPLE64(int64_t(104800)));
  for (int i = 0; i < 200 && (engine->GetPlaySpeed() != 0 || i == 0); ++i) {
    engine->Jog();
    Run(*engine, 40);
  }
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  EXPECT_NEAR(engine->GetCurrentTimeValue().GetSamples(), 104800.0, 0.5);
}

}  // namespace
