// The base chase step of a machine, with a recording stand-in for a tape machine: the
// step only measures and commands, so each case is one call and the command it gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "engines/VMachine.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr double kFrame = 1920.0;

class TapeMachine : public VMachine {
 public:
  bool Play() override { return Record("play", 10000), true; }
  bool Stop() override { return Record("stop", 0), true; }
  bool Varispeed(int32_t speed) override { return Record("varispeed", speed), true; }
  bool Shuttle(int32_t speed) override { return Record("shuttle", speed), true; }
  bool CueUp(const SAMPLE64& time, bool) override { return cued = time.GetSamples(), Record("cue", 0), true; }
  SAMPLE64 GetReportedTime() override { return SAMPLE64(position); }
  bool IsPlaying() override { return playing; }
  bool IsStopped() override { return !playing; }
  bool IsVarispeed() override { return varispeed; }
  bool IsPaused() override { return false; }

  void Record(const char* what, int32_t speed) {
    commands.push_back(what);
    speeds.push_back(speed);
  }
  double position = 0;
  bool playing = false;
  bool varispeed = false;
  double cued = -1;
  std::vector<std::string> commands;
  std::vector<int32_t> speeds;
};

class Master : public VMachine {
 public:
  bool IsPlaying() override { return playing; }
  bool IsStopped() override { return !playing; }
  // A timecode source: never paused, never varispeeding.
  bool IsPaused() override { return false; }
  bool IsVarispeed() override { return false; }
  bool playing = true;
};

class VMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSampleRate(48000, 1);
    SetSystemFrameRate(FrameRate(25, 1, false));
    machine = Ptr<TapeMachine>(new TapeMachine());
    master = Ptr<Master>(new Master());
  }
  void Chase(double masterSamples) {
    machine->ChaseTo(SAMPLE64(masterSamples), Ptr<VMachine>(master.get()), 0, 0);
  }
  LogCapture log{"orvix-machine-chase"};
  Ptr<TapeMachine> machine;
  Ptr<Master> master;
};

TEST(VMachineMaths, LogScaleSpeedIsTenfoldPerThirtyTwoSteps) {
  const struct {
    double x;
    int32_t speed;
  } cases[] = {{64, 10000}, {96, 100000}, {32, 1000}, {0, 100}, {66.5, 11971}, {61.5, 8354},
               {-64, -10000}, {-32, -1000}, {120, 562341}};
  for (const auto& c : cases) EXPECT_EQ(VMachine::LogScaleSpeed(c.x), c.speed) << c.x;
}

TEST(VMachineMaths, SampleDifferencesWrapIntoTheDay) {
  SetSystemSampleRate(48000, 1);
  SetSystemFrameRate(FrameRate(25, 1, false));
  const double day = 86400.0 * 48000.0;
  const struct {
    double a;
    double b;
    double d;
  } cases[] = {{100, 40, 60}, {40, 100, -60}, {10, day - 10, 20}, {day - 10, 10, -20}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VMachine::SignedSampleDifference(SAMPLE64(c.a), SAMPLE64(c.b)), c.d) << c.a << " - " << c.b;
  }
}

struct ChaseCase {
  int32_t mode;
  double errorFrames;  // master ahead of the machine, frames
  bool playing;        // the machine plays at normal speed
  const char* command; // "" for none
  int32_t speed;
};

TEST_F(VMachineTest, ChaseStepCommandsByModeAndError) {
  const ChaseCase cases[] = {
      {VMachine::kVarispeedLinear, 0, true, "", 0},             // in step and playing: nothing
      {VMachine::kVarispeedLinear, 0, false, "play", 10000},    // in step, standing: play
      {VMachine::kVarispeedLinear, 1, true, "varispeed", 11971},
      {VMachine::kVarispeedLinear, -1, true, "varispeed", 8354},
      {VMachine::kVarispeedLinear, 300, true, "shuttle", 562341},  // ten seconds and more: shuttle
      {VMachine::kNonLinearDevice, 200, true, "cue", 0},           // beyond 150 frames: cue up
      {VMachine::kNonLinearDevice, 100, true, "varispeed", 562341},
      {VMachine::kVarispeedPlusMinusOne, 7, true, "varispeed", 11971},  // always 64 +/- gain
      {VMachine::kVarispeedPlusMinusOne, -7, true, "varispeed", 8354},
      {VMachine::kMachineChases, 7, true, "", 0},
  };
  for (const ChaseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " error " << c.errorFrames);
    machine = Ptr<TapeMachine>(new TapeMachine());
    machine->SetChaseMode(c.mode);
    machine->position = 1000 * kFrame;
    machine->playing = c.playing;
    Chase(machine->position + c.errorFrames * kFrame);
    if (std::string(c.command).empty()) {
      EXPECT_TRUE(machine->commands.empty());
    } else {
      ASSERT_EQ(machine->commands.size(), 1u);
      EXPECT_EQ(machine->commands[0], c.command);
      EXPECT_EQ(machine->speeds[0], c.speed);
    }
    EXPECT_EQ(machine->GetLastChaseError(), int64_t(c.errorFrames * kFrame));
  }
}

TEST_F(VMachineTest, HalfAFrameOffRoundsToTheSameFrameUnlessItOscillates) {
  machine->position = 1000 * kFrame;
  machine->playing = true;
  Chase(machine->position + 100);  // same frame: locked
  EXPECT_TRUE(machine->commands.empty());
  EXPECT_EQ(machine->GetLockCounter(), 1u);
  // Both round to frame 1000, yet stand 1,840 samples apart: counted a frame out.
  machine->position = 1000 * kFrame - 900;
  Chase(1000 * kFrame + 940);
  ASSERT_EQ(machine->commands.size(), 1u);
  EXPECT_EQ(machine->commands[0], "varispeed");
  EXPECT_EQ(machine->speeds[0], 11971);
  EXPECT_EQ(machine->GetLockCounter(), 0u);
  EXPECT_TRUE(log.Contains("Stop infinite oscillation"));
}

TEST_F(VMachineTest, StoppedMasterRelocatesAnOffPositionMachineAfterTwelveTicks) {
  master->playing = false;
  machine->SetMasterStop(VMachine::kStopAndLocate);
  machine->SetLockCounter(40);
  machine->position = 500 * kFrame;
  for (int tick = 1; tick <= 13; ++tick) Chase(600 * kFrame);
  EXPECT_TRUE(machine->commands.empty());
  EXPECT_EQ(machine->GetLockCounter(), 0u);
  Chase(600 * kFrame);
  ASSERT_EQ(machine->commands.size(), 1u);
  EXPECT_EQ(machine->commands[0], "cue");
  EXPECT_EQ(machine->cued, 600 * kFrame);
  // In position: never relocated.
  machine->commands.clear();
  machine->position = 600 * kFrame;
  for (int tick = 0; tick < 30; ++tick) Chase(600 * kFrame);
  EXPECT_TRUE(machine->commands.empty());
}

TEST_F(VMachineTest, StoppedMasterStopsAMovingMachineInStopMode) {
  master->playing = false;
  machine->SetMasterStop(VMachine::kStop);
  machine->playing = true;
  Chase(0);
  ASSERT_EQ(machine->commands.size(), 1u);
  EXPECT_EQ(machine->commands[0], "stop");
}

}  // namespace
