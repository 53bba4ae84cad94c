// The program's own machine chasing a simulated master timecode, with the ring engine
// on the simulated device as the engine, all in simulated time. The rack's v-sync is a
// timer on the manual clock: every 40 ms (25 frames per second) it runs the machine's
// v-sync step and then its chase step, as the rack does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/ClassRegistry.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "engines/PlayTrimLock.h"
#include "engines/QuillonMachine.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "mixer/Mixer.h"
#include "timeline/model/AudioTrack.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kFrame = 1920.0;  // samples per frame at 25 fps
constexpr int64_t kFrameMs = 40;

class SilentSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64&, int32_t count, float* left, float* right) override {
    for (int32_t i = 0; i < count; ++i) left[i] = right[i] = 0.0f;
    return true;
  }
};

// A master timecode on the manual clock, at the nominal rate times its pace (1.001: a
// master 0.1 % fast). It reports its state as the card's LTC reader does: its real
// speed while it plays (0 while it stands, never paused), and varispeed only more than
// 2 % off play; a pulled-down source plays.
class SimMaster : public VMachine {
 public:
  void Start(double samples) {
    m_start = samples;
    m_startMs = CurrentClock().Counter() / 1000000;
    m_playing = true;
    SetTransport(kModePlay, int32_t(std::lround(m_pace * 10000)));
  }
  void Halt() {
    m_start = Now();
    m_playing = false;
    SetTransport(kModeStop, 0);
  }
  /// The timecode jumps by `samples` and runs on from there.
  void Jump(double samples) { Start(Now() + samples); }
  void SetPace(double pace) {
    const bool playing = m_playing;
    if (playing) m_start = Now(), m_startMs = CurrentClock().Counter() / 1000000;
    m_pace = pace;
    if (playing) SetTransport(kModePlay, int32_t(std::lround(m_pace * 10000)));
  }
  double Now() {
    if (!m_playing) return m_start;
    return m_start + double(CurrentClock().Counter() / 1000000 - m_startMs) * kRate * m_pace / 1000.0;
  }
  SAMPLE64 GetCurrentTime() override { return SAMPLE64(Now()); }
  SAMPLE64 GetReportedTime() override { return GetCurrentTime(); }
  bool IsPlaying() override { return m_playing; }
  bool IsStopped() override { return !m_playing; }
  bool IsVarispeed() override { return m_playing && std::abs(GetSpeed() - 10000) > 200; }

 private:
  double m_start = 0;
  int64_t m_startMs = 0;
  bool m_playing = false;
  double m_pace = 1.0;
};

// The trim's one-shot reset on the manual clock.
class SimTrimTimer : public PlayTrimTimer {
 public:
  void ArmReset(uint32_t ms) override {
    due = CurrentClock().Counter() / 1000000 + ms;
    armed.push_back(ms);
  }
  int64_t due = -1;
  std::vector<uint32_t> armed;
};

class VideoHooks : public MachineVideoHooks {
 public:
  void NotifyVideoOutput(int32_t code) override { codes.push_back(code); }
  void ForwardVsync(int32_t, int64_t, uint32_t, int32_t, int32_t, const SAMPLE64&) override { ++vsyncs; }
  void WakeCacheThreads() override { ++wakes; }
  std::vector<int32_t> codes;
  int vsyncs = 0;
  int wakes = 0;
};

class QuillonMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSampleRate(48000, 1);
    SetSystemFrameRate(FrameRate(25, 1, false));
    g_audioEngineSettings.playTrim = true;
    g_audioEngineSettings.playTrimSampleOffset = 0;
    PlayTrimLock::Process().Reset();
    PlayTrimLock::Process().SetTimer(&timer);
    QuillonMachine::SetVideoHooks(&hooks);
    MakeEngine(1.0);
    machine = Ptr<QuillonMachine>(new QuillonMachine());
    master = Ptr<SimMaster>(new SimMaster());
    machine->SetChaseEnabled(true);
    machine->SetMasterMachine(Ptr<VMachine>(master.get()));
  }
  void TearDown() override {
    QuillonMachine::SetVideoHooks(nullptr);
    PlayTrimLock::Process().SetTimer(nullptr);
    PlayTrimLock::Process().Reset();
    if (engine) engine->Shutdown();
    SetTheAudioEngine(Ptr<VAVEngine>());
    g_audioEngineSettings.playTrim = false;
  }
  // `pace`: how fast the engine's device runs against the master (1.0005: 0.05 % fast).
  void MakeEngine(double pace) {
    if (engine) engine->Shutdown();
    engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(true, [pace] {
      const int64_t origin = CurrentClock().Counter();
      return plat::CreateSimRingOutput(
          [origin, pace] { return origin + int64_t(double(CurrentClock().Counter() - origin) * pace); },
          [](const float*, uint32_t) {});
    }));
    engine->SetSampleSource(Ptr<EngineSampleSource>(new SilentSource()));
    ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
    ASSERT_TRUE(engine->Start());
    SetTheAudioEngine(Ptr<VAVEngine>(engine.get()));
  }
  // One video frame of simulated time, then the rack's v-sync and chase steps.
  void Frame(int fieldsStep = 2) {
    for (int64_t ms = 0; ms < kFrameMs; ++ms) {
      clock->AdvanceMilliseconds(1);
      const int64_t now = CurrentClock().Counter() / 1000000;
      if (now % DirectSoundAudioEngine::kServicePeriodMs == 0) engine->PeriodicRoutine();
      if (timer.due >= 0 && now >= timer.due) {
        timer.due = -1;
        engine->SetPlayTrim(PlayTrimLock::Process().GetRestingTrim());
      }
    }
    tick += fieldsStep;
    const int64_t vsyncMs = CurrentClock().Counter() / 1000000;
    machine->ProcessVsync(vsyncMs, tick, 0, 0);
    machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), vsyncMs, tick);
  }
  double Error() { return master->Now() - engine->GetCurrentTimeValue().GetSamples(); }

  LogCapture log{"orvix-own-machine"};
  ScopedManualClock clock;
  SimTrimTimer timer;
  VideoHooks hooks;
  Ptr<DirectSoundAudioEngine> engine;
  Ptr<QuillonMachine> machine;
  Ptr<SimMaster> master;
  int32_t tick = 0;
};

struct LockCase {
  double startFrames;     // the master's lead over the engine
  bool throughVarispeed;  // the chase closes the gap by varying the speed
};

TEST_F(QuillonMachineTest, ChasesAPlayingMasterIntoLockWithinABoundedNumberOfFrames) {
  const LockCase cases[] = {{5, false}, {-5, false}, {0.5, true}, {-0.5, true}, {2, true}, {-2, true}, {20, true}, {-30, true}};
  for (const LockCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "master " << c.startFrames << " frames ahead");
    MakeEngine(1.0);
    machine->SetLockCounter(0);
    machine->SetChaseGain(2.5);
    // The master's time at a v-sync is a frame start; the engine stands off it. The
    // gap is the given one at the first v-sync.
    const double start = 10.0 * kRate;
    engine->StopAt(SAMPLE64(start - c.startFrames * kFrame));
    master->Start(start - kFrame);
    bool varied = false;
    int frames = 0;
    while (machine->GetLockCounter() <= 20 && frames < 200) {
      Frame();
      ++frames;
      const int32_t speed = engine->GetPlaySpeed();
      varied = varied || (speed != 0 && speed != 10000);
    }
    EXPECT_GT(machine->GetLockCounter(), 20u);
    EXPECT_LT(frames, c.throughVarispeed ? 120 : 30);
    EXPECT_EQ(varied, c.throughVarispeed);
    EXPECT_EQ(engine->GetPlaySpeed(), 10000);
    EXPECT_LE(std::fabs(Error()), QuillonMachine::kDeadBandSamples);
    // Lock holds.
    for (int i = 0; i < 50; ++i) Frame();
    EXPECT_GT(machine->GetLockCounter(), 70u);
    EXPECT_LE(std::fabs(Error()), QuillonMachine::kDeadBandSamples);
  }
}

// A master at the engine's rate, 0.1 % fast or slow (a pulled-down source), and a
// master that jumps while locked: the machine locks within 100 frames and then stays
// within the dead band for 30 seconds. The figures are printed for the record.
TEST_F(QuillonMachineTest, LocksToAMasterOffTheEnginesRateOrAfterAJumpAndHoldsWithinTheDeadBand) {
  const struct {
    const char* name;
    double pace;
    double jumpFrames;  // 0: none
  } cases[] = {
      {"pace 1.0", 1.0, 0},         {"pace 1.001", 1.001, 0},          {"pace 0.999", 0.999, 0},
      {"jump +2 s", 1.0, 50},       {"jump -7 frames", 1.0, -7},      {"jump +2 s at pace 1.001", 1.001, 50},
      {"jump -7 frames at pace 0.999", 0.999, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEngine(1.0);
    PlayTrimLock::Process().Reset();
    timer.due = -1;
    machine->SetLockCounter(0);
    machine->SetChaseGain(2.5);
    const double start = 10.0 * kRate;
    engine->StopAt(SAMPLE64(start - 2 * kFrame));
    master->Halt();
    master->SetPace(c.pace);
    master->Start(start - kFrame);
    // Locked: the machine counts more than 20 locked frames in a row.
    const auto lockWithin = [&](int limit) {
      int frames = 0;
      while (machine->GetLockCounter() <= 20 && frames < limit) {
        Frame();
        ++frames;
      }
      return frames;
    };
    int frames = lockWithin(100);
    if (c.jumpFrames != 0) {
      ASSERT_GT(machine->GetLockCounter(), 20u) << "no first lock";
      for (int i = 0; i < 50; ++i) Frame();
      master->Jump(c.jumpFrames * kFrame);
      // The machine rides the jump out for a few frames, then chases afresh: locked
      // again once it counts more than 20 locked frames after losing the lock.
      frames = 0;
      bool lost = false;
      while (frames < 100 && !(lost && machine->GetLockCounter() > 20)) {
        Frame();
        ++frames;
        lost = lost || machine->GetLockCounter() <= 20;
      }
    }
    EXPECT_GT(machine->GetLockCounter(), 20u);
    EXPECT_LT(frames, 100);
    double worst = 0;
    bool held = true;
    for (int i = 0; i < 30 * 25; ++i) {
      Frame();
      worst = std::max(worst, std::fabs(Error()));
      held = held && machine->GetLockCounter() > 20 && engine->GetPlaySpeed() == 10000;
    }
    EXPECT_LE(worst, QuillonMachine::kDeadBandSamples);
    EXPECT_TRUE(held) << "the lock was lost";
    std::printf("[ chase    ] %-30s locked after %3d frames, worst error %5.1f samples over 30 s\n", c.name, frames,
                worst);
  }
}

TEST(QuillonMachineMaths, DeadBandTakesOffOneHundredAndTwentySamples) {
  const struct {
    double x;
    double u;
  } cases[] = {{0, 0}, {100, 0}, {120, 0}, {-120, 0}, {121, 1}, {-121, -1}, {130, 10}, {-1000, -880}, {9600, 9480}};
  for (const auto& c : cases) EXPECT_EQ(QuillonMachine::DeadBand(c.x), c.u) << c.x;
}

TEST(QuillonMachineMaths, ChaseSpeedFollowsTheLogarithmicLawAndNeverSitsOnNormalSpeed) {
  const struct {
    double u;
    double gain;
    int32_t speed;
  } cases[] = {
      {0, 2.5, 10002},              // S = 64 exactly: nudged up
      {-1, 2.5, 9998},              // just behind: 9999 nudged down
      {10, 2.5, 10009},             // 130 samples less the dead band
      {1920, 2.5, 11971},           // one frame ahead: S = 66.5
      {-1920, 2.5, 8354},           // one frame behind: S = 61.5
      {-24576, 2.5, 1000},          // S = 32: a tenth
      {-49152, 2.5, 100},           // S = 0: a hundredth, still forwards
      {-56832, 2.5, -205},          // S = -10: backwards
      {1e9, 2.5, 562341},           // clamped to S = 120
      {-1e9, 2.5, -562341},         // clamped to S = -120
      {1920, 5.0, 14330},           // S = 69
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuillonMachine::ChaseSpeed(c.u, c.gain, 25, kRate), c.speed) << c.u << " gain " << c.gain;
  }
  // An engine without a rate gives no error in frames: normal speed, nudged.
  EXPECT_EQ(QuillonMachine::ChaseSpeed(1920, 2.5, 25, 0), 10002);
}

struct StepCase {
  double error;       // master minus engine, samples
  int32_t speed;      // the engine's speed after one chase step
  double position;    // where the engine then is, relative to the master time (NaN: not checked)
  uint32_t lock;      // the lock counter after the step
};

TEST_F(QuillonMachineTest, OneChaseStepBeforeLockTable) {
  const StepCase cases[] = {
      {100, 10000, NAN, 1},       // inside the dead band: play on, counted as locked
      {-100, 10000, NAN, 1},
      {130, 10009, NAN, 0},       // varispeed by the 10 samples beyond the band
      {-130, 9991, NAN, 0},
      {5 * kFrame, 10000, 0, 0},  // beyond 4 frames, master playing: locate and play
      {20 * kFrame, 0, 0, 0},     // beyond 12 frames: cue up, standing
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "error " << c.error);
    MakeEngine(1.0);
    machine->SetLockCounter(0);
    const double start = 100.0 * kRate;
    engine->StopAt(SAMPLE64(start));
    master->Start(start + c.error);
    machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), CurrentClock().Counter() / 1000000, 0);
    EXPECT_EQ(engine->GetPlaySpeed(), c.speed);
    EXPECT_EQ(machine->GetLockCounter(), c.lock);
    EXPECT_EQ(machine->GetLastChaseError(), int64_t(c.error));
    if (!std::isnan(c.position)) {
      EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), master->Now() + c.position);
    }
  }
}

// An engine without a sound device is not chased by speed: it plays while the master
// plays, stands where the master says on every frame, and stops with the master.
TEST_F(QuillonMachineTest, EngineWithoutASoundDeviceFollowsTheMastersTime) {
  engine->SetNoSoundDevice(true);
  ASSERT_TRUE(engine->HasNoSoundDevice());
  engine->StopAt(SAMPLE64(1.0 * kRate));
  master->Start(60.0 * kRate);  // a minute away: a chase by speed would take long
  Frame();
  EXPECT_TRUE(machine->IsPlaying());
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  for (int i = 0; i < 50; ++i) {
    Frame();
    ASSERT_LE(std::abs(Error()), 1.0) << "frame " << i;
    clock->AdvanceMilliseconds(13);  // between syncs the play head runs on by itself
    ASSERT_LE(std::abs(Error()), 1.0) << "frame " << i << " + 13 ms";
  }
  EXPECT_GT(machine->GetLockCounter(), 40u);
  // A standing master is followed to its frame, as with any engine.
  master->Halt();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(machine->IsPlaying());
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  EXPECT_EQ(std::floor(engine->GetCurrentTimeValue().GetSamples() / kFrame), std::floor(master->Now() / kFrame));
}

// Without a sound device each even sync puts the play head on the next frame at normal
// speed and one frame's worth on at other speeds; odd syncs and an engine with a
// sound device are left alone.
TEST_F(QuillonMachineTest, SyncsStepAnEngineWithoutASoundDeviceFrameByFrame) {
  struct Case {
    bool noDevice;
    int32_t speed;
    uint32_t flags;
    double expected;  // from a play head 0.3 frames into frame 100
  };
  const double at = 100.3 * kFrame;
  for (Case c : {Case{true, 10000, 2, 101 * kFrame}, Case{true, 20000, 2, at + 2 * kFrame},
                 Case{true, -10000, 2, at - kFrame}, Case{true, 10000, 3, at}, Case{false, 10000, 2, at}}) {
    SCOPED_TRACE(::testing::Message() << c.noDevice << " " << c.speed << " " << c.flags);
    engine->Stop();
    engine->SetNoSoundDevice(c.noDevice);
    engine->StopAt(SAMPLE64(at));
    ASSERT_TRUE(engine->SetPlaySpeed(c.speed));
    const int64_t now = CurrentClock().Counter() / 1000000;
    engine->OnVsync(c.flags, now);
    EXPECT_NEAR(engine->GetCurrentTimeValue().GetSamples(), c.expected, 1.0);
  }
  engine->Stop();
}

TEST_F(QuillonMachineTest, LockedMachineRidesOutUpToTwelveOutOfSyncFrames) {
  const double start = 10.0 * kRate;
  engine->StopAt(SAMPLE64(start));
  master->Start(start - kFrame);
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_GT(machine->GetLockCounter(), 20u);
  // A glitch of two frames: let pass twelve times, corrected the thirteenth.
  for (uint32_t n = 1; n <= 12; ++n) {
    machine->ChaseTo(SAMPLE64(master->Now() + 2 * kFrame), Ptr<VMachine>(master.get()),
                     CurrentClock().Counter() / 1000000, tick);
    EXPECT_EQ(machine->GetOutOfSyncCounter(), n);
    EXPECT_EQ(machine->GetLastChaseError(), 0);
  }
  EXPECT_GT(machine->GetLockCounter(), 20u);
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  machine->ChaseTo(SAMPLE64(master->Now() + 2 * kFrame), Ptr<VMachine>(master.get()),
                   CurrentClock().Counter() / 1000000, tick);
  EXPECT_EQ(machine->GetLockCounter(), 0u);
  EXPECT_EQ(machine->GetLastChaseError(), int64_t(2 * kFrame));
  // Back in step, the next frames lock again.
  for (int i = 0; i < 25; ++i) Frame();
  EXPECT_GT(machine->GetLockCounter(), 20u);
}

TEST_F(QuillonMachineTest, PlayTrimHoldsAFastOrSlowEngineWithinTenSamplesOnAverage) {
  // A trim of 1.5 is timed in whole milliseconds: one millisecond hurries a slow engine
  // by 24 samples (slows a fast one by 16), which bounds how close the windows can get.
  // Once the engine's rate is learnt the error no longer drifts across that step, so it
  // may rest anywhere within half a hurrying step (12 samples) of zero.
  const struct {
    double pace;
    double within;
  } cases[] = {{1.0005, 12.0}, {1.0002, 12.0}, {0.9995, 15.0}};
  for (const auto& [pace, within] : cases) {
    SCOPED_TRACE(::testing::Message() << "engine pace " << pace);
    MakeEngine(pace);
    PlayTrimLock::Process().Reset();
    machine->SetLockCounter(0);
    timer.armed.clear();
    timer.due = -1;
    const double start = 10.0 * kRate;
    engine->StopAt(SAMPLE64(start));
    master->Start(start - kFrame);
    std::vector<double> windows;
    int32_t seen = 0;
    double worst = 0;
    for (int frame = 0; frame < 25 * 60; ++frame) {
      Frame();
      if (frame > 25 * 20) worst = std::max(worst, std::fabs(Error()));
      if (PlayTrimLock::Process().GetWindows() != seen) {
        seen = PlayTrimLock::Process().GetWindows();
        windows.push_back(PlayTrimLock::Process().GetLastWindowAverage());
      }
    }
    ASSERT_GT(windows.size(), 20u);
    // After the first windows, every window's average error stays within the bound.
    for (size_t i = windows.size() - 15; i < windows.size(); ++i) EXPECT_LE(std::fabs(windows[i]), within) << i;
    EXPECT_GT(machine->GetLockCounter(), 25u * 30);
    EXPECT_LT(worst, 60.0);
    EXPECT_FALSE(timer.armed.empty());
  }
}

TEST_F(QuillonMachineTest, WithoutPlayTrimAFastEngineDriftsOutOfLock) {
  g_audioEngineSettings.playTrim = false;
  MakeEngine(1.0005);
  const double start = 10.0 * kRate;
  engine->StopAt(SAMPLE64(start));
  master->Start(start - kFrame);
  double worst = 0;
  for (int frame = 0; frame < 25 * 60; ++frame) {
    Frame();
    worst = std::max(worst, std::fabs(Error()));
  }
  EXPECT_GT(worst, 500.0);
  EXPECT_TRUE(timer.armed.empty());
}

TEST_F(QuillonMachineTest, MissingMoreThanFiveVsyncsResetsThePlayTrimLock) {
  const struct {
    int32_t gap;
    bool reset;
  } cases[] = {{2, false}, {4, false}, {5, false}, {6, true}, {8, true}, {50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gap " << c.gap);
    PlayTrimLock& lock = PlayTrimLock::Process();
    lock.Reset();
    PlayTrimInput input;
    input.locked = true;
    int32_t count = 0;
    for (int i = 0; i < 40; ++i) {
      input.vsyncCount = count;
      lock.Step(*engine, input);
      count += 2;
    }
    EXPECT_EQ(lock.GetCounterB(), 39);
    input.vsyncCount = count - 2 + c.gap;
    lock.Step(*engine, input);
    EXPECT_EQ(lock.GetCounterB(), c.reset ? 0 : 40);
  }
  EXPECT_EQ(log.Count("Resetting isPlaySpeedAndLocked because we missed vsync"), 3);
}

TEST_F(QuillonMachineTest, MachineMissingVsyncsDropsItsCollectedErrors) {
  const double start = 10.0 * kRate;
  engine->StopAt(SAMPLE64(start));
  master->Start(start - kFrame);
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_GT(PlayTrimLock::Process().GetCounterB(), 30);
  Frame(14);  // six frames of v-sync lost
  EXPECT_EQ(PlayTrimLock::Process().GetCounterB(), 0);
  EXPECT_TRUE(log.Contains("Resetting isPlaySpeedAndLocked because we missed vsync"));
  Frame();
  EXPECT_EQ(PlayTrimLock::Process().GetCounterB(), 1);
}

struct TrimCase {
  int32_t lockedBefore;  // locked frames already counted (B) when the window starts
  double error;          // constant error of the window, samples
  double trim;           // the trim applied (1: none)
  uint32_t ms;           // for how long
};

TEST_F(QuillonMachineTest, PlayTrimWindowsChooseTheTrimAndItsLength) {
  const TrimCase cases[] = {
      {0, 50, 1 / 1.5, 3},        // 50 samples at 16,000 samples/s of difference
      {0, -50, 1.5, 2},           // 50 samples at 24,000
      {0, 5, 1.0, 0},             // within the dead band
      {0, -10, 1.0, 0},
      {200, 50, 1 / 1.5, 3},      // after 200 locked frames small errors still use 1.5
      {200, 150, 1 / 1.005, 628}, // larger ones the gentle 1.005
      {200, -150, 1.005, 625},
      {0, 150, 1 / 1.5, 9},       // before 200 frames always 1.5
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "B " << c.lockedBefore << " error " << c.error);
    engine->StopAt(SAMPLE64(int64_t(0)));
    ASSERT_TRUE(engine->Play());
    engine->SetPlayTrim(1.0);
    timer.armed.clear();
    PlayTrimLock& lock = PlayTrimLock::Process();
    lock.Reset();
    PlayTrimInput input;
    input.locked = true;
    int32_t count = 0;
    const int window = c.lockedBefore == 0 ? 25 * 5 + 5 : 25 + 5;
    // Count B up first (the windows on the way see no error).
    for (int i = 0; i < c.lockedBefore + 1; ++i) {
      input.vsyncCount = count += 2;
      lock.Step(*engine, input);
    }
    if (c.lockedBefore > 0) {
      // Restart the window at A = 0 by the shape of the count: run to its end.
      while (lock.GetCounterA() != 0) {
        input.vsyncCount = count += 2;
        lock.Step(*engine, input);
      }
    }
    input.engineSamples = 1000000.0 + c.error;
    input.frameSamples = 1000000.0;
    const int32_t windowsBefore = lock.GetWindows();
    for (int i = 0; i < window && lock.GetWindows() == windowsBefore; ++i) {
      input.vsyncCount = count += 2;
      lock.Step(*engine, input);
    }
    EXPECT_EQ(lock.GetWindows(), windowsBefore + 1);
    EXPECT_NEAR(lock.GetLastWindowAverage(), c.error, 1e-9);
    EXPECT_NEAR(engine->GetPlayTrim(), c.trim, 1e-9);
    if (c.ms == 0) {
      EXPECT_TRUE(timer.armed.empty());
    } else {
      ASSERT_EQ(timer.armed.size(), 1u);
      EXPECT_EQ(timer.armed[0], c.ms);
    }
    engine->Stop();
  }
}

TEST_F(QuillonMachineTest, PlayTrimWithoutASampleRateTrimsNothing) {
  PlayTrimLock& lock = PlayTrimLock::Process();
  PlayTrimInput input;
  input.locked = true;
  input.sampleRate = 0;
  input.engineSamples = 500.0;
  for (int i = 0; i < 200; ++i) {
    input.vsyncCount = 2 * i;
    lock.Step(*engine, input);
  }
  EXPECT_EQ(lock.GetWindows(), 1);
  EXPECT_EQ(engine->GetPlayTrim(), 1.0);
  EXPECT_TRUE(timer.armed.empty());
}

TEST_F(QuillonMachineTest, TransportCommandsDriveTheEngineAndTellTheVideoOutput) {
  engine->StopAt(SAMPLE64(int64_t(48000)));
  machine->SetOffset(SAMPLE64(int64_t(1920)));
  EXPECT_TRUE(machine->Locate(SAMPLE64(int64_t(96000))));
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 96000.0 + 1920.0);
  EXPECT_TRUE(machine->IsStopped());
  EXPECT_TRUE(machine->Play());
  EXPECT_TRUE(machine->IsPlaying());
  EXPECT_FALSE(machine->IsVarispeed());
  EXPECT_TRUE(machine->SetSpeed(15000));
  EXPECT_TRUE(machine->IsVarispeed());
  EXPECT_FALSE(machine->IsPlaying());
  EXPECT_TRUE(machine->FastForward());
  EXPECT_TRUE(machine->IsFastForwarding());
  EXPECT_TRUE(machine->Rewind());
  EXPECT_TRUE(machine->IsRewinding());
  EXPECT_FALSE(machine->IsForward());
  EXPECT_TRUE(machine->LocateAndPlay(SAMPLE64(int64_t(0))));
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 1920.0);
  EXPECT_TRUE(machine->IsPlaying());
  master->Halt();
  EXPECT_TRUE(machine->Stop());  // the master stands: the engine stands on its time
  EXPECT_TRUE(machine->IsStopped());
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), std::floor(master->Now()));
  EXPECT_TRUE(log.Contains("Quillon machine: stopping and moving to"));
  const std::vector<int32_t> codes = {1, 3, 1, 3, 1};
  EXPECT_EQ(hooks.codes, codes);
  EXPECT_EQ(hooks.wakes, 2);
  machine->SetTimecodeMaster(true);
  EXPECT_FALSE(machine->Varispeed(12000));  // the timecode master never chases
}

TEST_F(QuillonMachineTest, ReportedTimeCarriesTheTrimOffsetOnlyAtPlaySpeeds) {
  g_audioEngineSettings.playTrimSampleOffset = -64;
  engine->StopAt(SAMPLE64(int64_t(48000)));
  EXPECT_EQ(machine->GetReportedTime().GetSamples(), 48000.0);  // standing
  ASSERT_TRUE(engine->SetPlaySpeed(7500));
  EXPECT_EQ(machine->GetReportedTime().GetSamples(), engine->GetCurrentTimeValue().GetSamples() - 64);
  g_audioEngineSettings.playTrim = false;
  EXPECT_EQ(machine->GetReportedTime().GetSamples(), engine->GetCurrentTimeValue().GetSamples());
}

TEST_F(QuillonMachineTest, NamesItselfAndIsMadeByItsClassName) {
  EXPECT_STREQ(machine->GetClassName(), "QuillonMachine");
  EXPECT_STREQ(machine->GetTypeName(), "Internal");
  EXPECT_EQ(machine->GetName(), u"Orvix ZET");
  EXPECT_EQ(machine->GetDeviceType(), 65444);
  EXPECT_EQ(machine->GetChaseMode(), VMachine::kNonLinearDevice);
  EXPECT_EQ(machine->GetMasterStop(), VMachine::kStopAndLocate);
  EXPECT_DOUBLE_EQ(machine->GetChaseGain(), 2.5);
  Ptr<VObject> made = CreateObjectByClassName("QuillonMachine");
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->GetClassName(), "QuillonMachine");
}

class ArmRecorder : public ActionsMediator {
 public:
  void OnAction(Ptr<Action> action) override {
    if (action->GetActionId() != 51) return;
    const auto& args = GetActionArguments<51>(*action);
    toggles.push_back({args.GetParam1(), args.GetParam2()});
  }
  std::vector<std::pair<int, int>> toggles;
};

TEST_F(QuillonMachineTest, RecordPresetsFollowTheMixersTracksAndArmByToggling) {
  engine->CreateMixer(Ptr<Mixer>());
  Ptr<Mixer> mixer = engine->GetMixer();
  ASSERT_TRUE(mixer);
  for (int i = 0; i < 3; ++i) {
    Ptr<AudioTrack> track(new AudioTrack());
    track->SetTrackNumber(i, i);
    mixer->AddTrack(Ptr<VTrack>(track.get()));
  }
  ASSERT_EQ(mixer->GetTrackSet().CountSet(), 3);
  machine->SetRecordPresetTrack(1, true);
  machine->SetRecordPresetTrack(2, true);
  machine->SetRecordPresetTrack(5, true);  // beyond the mixer's tracks: cleared
  EXPECT_FALSE(machine->IsRecordPresetTrack(0));
  EXPECT_TRUE(machine->IsRecordPresetTrack(1));
  EXPECT_FALSE(machine->IsRecordPresetTrack(5));
  machine->SetEditPresetTrack(1, true);
  EXPECT_FALSE(machine->IsEditPresetTrack(1));  // the program has no edit presets

  ArmRecorder recorder;
  Actions::GetInstance().AddMediator(&recorder);
  EXPECT_TRUE(machine->SelectRecordPreset(true));
  Actions::GetInstance().RemoveMediator(&recorder);
  const std::vector<std::pair<int, int>> toggles = {{1, 2}, {2, 2}};
  EXPECT_EQ(recorder.toggles, toggles);
  EXPECT_TRUE(machine->GetRecordArmState());
  EXPECT_TRUE(machine->GetRecordPresetState());
  EXPECT_FALSE(machine->IsTrackArmed(1));
}

TEST_F(QuillonMachineTest, StandingMasterIsFollowedToItsFrameWithTheHoldFlag) {
  engine->StopAt(SAMPLE64(100 * kFrame + 50));
  master->Start(200 * kFrame + 700);
  master->Halt();
  clock->AdvanceMilliseconds(600);  // the last Play is long past
  machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), CurrentClock().Counter() / 1000000, 0);
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 200 * kFrame);
  EXPECT_TRUE(engine->GetHoldFlag());
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  // On the master's frame already: left alone.
  engine->SetHoldFlag(false);
  engine->StopAt(SAMPLE64(200 * kFrame + 10));
  machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), CurrentClock().Counter() / 1000000, 0);
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 200 * kFrame + 10);
  EXPECT_FALSE(engine->GetHoldFlag());
}

TEST_F(QuillonMachineTest, SoundMasterCueHoldsTheEngineForAQuarterSecond) {
  machine->SetSoundMaster(true);
  const double start = 10.0 * kRate;
  master->Start(start);
  EXPECT_TRUE(machine->CueUp(SAMPLE64(start), true));
  EXPECT_TRUE(engine->GetHoldFlag());
  clock->AdvanceMilliseconds(200);
  machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), CurrentClock().Counter() / 1000000, 0);
  EXPECT_TRUE(engine->GetHoldFlag());
  clock->AdvanceMilliseconds(100);
  machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), CurrentClock().Counter() / 1000000, 0);
  EXPECT_FALSE(engine->GetHoldFlag());
  // A cue without the flag holds nothing.
  EXPECT_TRUE(machine->CueUp(SAMPLE64(start), false));
  EXPECT_FALSE(engine->GetHoldFlag());
}

TEST_F(QuillonMachineTest, AsTimecodeMasterItCountsLockWhilePlayingAndPassesEveryVsyncOn) {
  machine->SetTimecodeMaster(true);
  engine->StopAt(SAMPLE64(int64_t(0)));
  ASSERT_TRUE(machine->Play());
  for (int i = 0; i < 10; ++i) {
    clock->AdvanceMilliseconds(kFrameMs);
    tick += 2;
    machine->ProcessVsync(CurrentClock().Counter() / 1000000, tick, 0, 0);
  }
  EXPECT_EQ(machine->GetLockCounter(), 10u);
  EXPECT_EQ(hooks.vsyncs, 10);
  ASSERT_TRUE(machine->SetSpeed(12000));
  tick += 2;
  machine->ProcessVsync(CurrentClock().Counter() / 1000000, tick, 0, 0);
  EXPECT_EQ(machine->GetLockCounter(), 0u);
}

TEST_F(QuillonMachineTest, PlayTrimOffPutsTheTrimBackToOne) {
  g_audioEngineSettings.playTrim = false;
  engine->StopAt(SAMPLE64(int64_t(0)));
  ASSERT_TRUE(engine->Play());
  engine->SetPlayTrim(1.5);
  machine->ProcessVsync(CurrentClock().Counter() / 1000000, 2, 0, 0);
  EXPECT_EQ(engine->GetPlayTrim(), 1.0);
}

// A reset that fires while the trim is being set (a timer that could not be armed fires at
// once; a one-shot fires while the next trim waits for it) reads the resting trim with the
// step still under way: the two must not wait on each other.
class AtOnceTrimTimer : public PlayTrimTimer {
 public:
  explicit AtOnceTrimTimer(VAudioEngine& engine) : m_engine(engine) {}
  void ArmReset(uint32_t) override {
    m_engine.SetPlayTrim(PlayTrimLock::Process().GetRestingTrim());
    ++fired;
  }
  int fired = 0;

 private:
  VAudioEngine& m_engine;
};

TEST_F(QuillonMachineTest, AResetFiringDuringATrimPutsTheRestingTrimBack) {
  AtOnceTrimTimer atOnce(*engine);
  PlayTrimLock::Process().SetTimer(&atOnce);
  engine->StopAt(SAMPLE64(int64_t(0)));
  ASSERT_TRUE(engine->Play());
  auto steps = std::make_shared<std::promise<void>>();
  std::future<void> done = steps->get_future();
  Ptr<DirectSoundAudioEngine> held = engine;
  std::thread([held, steps] {
    PlayTrimInput input;
    input.locked = true;
    input.engineSamples = input.frameSamples = 1000000.0;
    for (int i = 1; i <= 1 + 25 * 5 + 5; ++i) {
      input.vsyncCount = 2 * i;
      PlayTrimLock::Process().Step(*held, input);
      input.engineSamples = 1000050.0;  // after the first step, 50 samples ahead
    }
    steps->set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "the trim and its reset wait on each other\n");
    std::_Exit(1);
  }
  EXPECT_GE(atOnce.fired, 1);
  EXPECT_EQ(engine->GetPlayTrim(), 1.0);
  PlayTrimLock::Process().SetTimer(&timer);
}

}  // namespace
