// The chase step of a machine toward its master: the oscillation guard, varispeed and
// shuttle, the glitch allowance, the +/-1 law, the stopped master and the servo kick.
#include <gtest/gtest.h>

#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"

namespace {

class ChaseTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    master = Ptr<VirtualController>(new VirtualController());
    master->Play();
    chaser = Ptr<VirtualTestMachine>(new VirtualTestMachine());
    chaser->SetChaseEnabled(true);
    SetMode(VMachine::kVarispeedLinear);
  }
  void SetMode(int32_t mode) {
    MachineSettings s = chaser->GetSettings();
    s.chaseMode = mode;
    chaser->SetSettings(s);
  }
  /// One step with the chaser standing at `position` and the master at `masterTime`.
  void Step(const SAMPLE64& position, const SAMPLE64& masterTime) {
    chaser->SetReportedPosition(position, Now(), 0);
    chaser->ChaseTo(masterTime, Ptr<VMachine>(master), Now(), 2);
  }
  Ptr<VirtualController> master;
  Ptr<VirtualTestMachine> chaser;
};

TEST_F(ChaseTest, OscillationGuardCountsASubFrameErrorAsOneFrame) {
  // Master and machine stay within one frame's rounding window, so the frame error is 0.
  const struct {
    double masterAfterFrame;
    double behind;
    int oscillation;
    int64_t error;
  } cases[] = {{950, 1920 - 99, 1, 1920}, {950, 1920 - 101, 0, 0}, {-950, -(1920 - 99), 1, -1920}};
  for (const auto& c : cases) {
    m_log.Clear();
    chaser->Stop();
    const SAMPLE64 masterTime = SAMPLE64(FRAME(100)) + c.masterAfterFrame;
    Step(masterTime - c.behind, masterTime);
    EXPECT_EQ(m_log.Count("Stop infinite oscillation"), c.oscillation) << c.behind;
    EXPECT_EQ(chaser->GetLastChaseError(), c.error) << c.behind;
  }
}

TEST_F(ChaseTest, LargeErrorsShuttleAndSmallOnesVarispeedOnTheLogLaw) {
  const struct {
    int32_t frames;
    int32_t mode;
    int32_t transportMode;
    int32_t speed;
  } cases[] = {
      {300, VMachine::kVarispeedLinear, VMachine::kModeShuttle, VMachine::LogScaleSpeed(120)},
      {249, VMachine::kVarispeedLinear, VMachine::kModeVarispeed, VMachine::LogScaleSpeed(120)},
      {1, VMachine::kVarispeedLinear, VMachine::kModeVarispeed, VMachine::LogScaleSpeed(66.5)},
      {-1, VMachine::kVarispeedLinear, VMachine::kModeVarispeed, VMachine::LogScaleSpeed(61.5)},
      {40, VMachine::kVarispeedPlusMinusOne, VMachine::kModeVarispeed, VMachine::LogScaleSpeed(66.5)},
      {-40, VMachine::kVarispeedPlusMinusOne, VMachine::kModeVarispeed, VMachine::LogScaleSpeed(61.5)},
      {40, VMachine::kMachineChases, VMachine::kModeStop, 0},
  };
  for (const auto& c : cases) {
    SetMode(c.mode);
    chaser->Stop();
    const SAMPLE64 masterTime = SAMPLE64(FRAME(5000));
    Step(masterTime - SAMPLE64(FRAME(c.frames)), masterTime);
    EXPECT_EQ(chaser->GetMode(), c.transportMode) << c.frames << " mode " << c.mode;
    EXPECT_NEAR(chaser->GetSpeed(), c.speed, 1) << c.frames << " mode " << c.mode;
  }
}

TEST_F(ChaseTest, NonLinearDeviceRecuesWhileTheMasterWinds) {
  SetMode(VMachine::kNonLinearDevice);
  master->FastForward();
  const SAMPLE64 masterTime = SAMPLE64(FRAME(9000));
  Step(SAMPLE64(FRAME(8998)), masterTime);
  EXPECT_EQ(chaser->GetCurrentTime(), masterTime);
  EXPECT_NE(chaser->GetMode(), VMachine::kModeVarispeed);
}

TEST_F(ChaseTest, TwelveGlitchesPassOnceLockedAndTheThirteenthIsCorrected) {
  const SAMPLE64 at = SAMPLE64(FRAME(2000));
  for (int i = 0; i < 21; ++i) Step(at, at);
  ASSERT_EQ(chaser->GetLockCounter(), 21u);
  EXPECT_TRUE(chaser->IsPlaying());
  for (int i = 1; i <= 12; ++i) {
    Step(at, at + SAMPLE64(FRAME(1)));
    EXPECT_EQ(chaser->GetOutOfSyncCounter(), uint32_t(i));
    EXPECT_EQ(chaser->GetLastChaseError(), 0);
    EXPECT_TRUE(chaser->IsPlaying());
  }
  EXPECT_EQ(m_log.Count("but keep going"), 12);
  Step(at, at + SAMPLE64(FRAME(1)));
  EXPECT_EQ(chaser->GetLockCounter(), 0u);
  EXPECT_EQ(chaser->GetSpeed(), VMachine::LogScaleSpeed(66.5));
  EXPECT_NEAR(chaser->GetSpeed(), 11970, 5);
}

TEST_F(ChaseTest, StopAndLocateRecuesOnlyAfterMoreThanTwelveStepsOffPosition) {
  master->Stop();
  MachineSettings s = chaser->GetSettings();
  s.stopMode = VMachine::kStopAndLocate;
  chaser->SetSettings(s);
  const SAMPLE64 masterTime = SAMPLE64(FRAME(3000));
  const SAMPLE64 off = SAMPLE64(FRAME(2990));
  for (int i = 0; i < 13; ++i) {
    chaser->SetReportedPosition(off, Now(), 0);
    chaser->ChaseTo(masterTime, Ptr<VMachine>(master), Now(), 2);
    EXPECT_EQ(chaser->GetCurrentTime(), off) << i;
  }
  chaser->ChaseTo(masterTime, Ptr<VMachine>(master), Now(), 2);
  EXPECT_EQ(chaser->GetCurrentTime(), masterTime);
}

TEST_F(ChaseTest, AMachineWithoutServoLockIsKickedOnlyWithAKickCount) {
  chaser->SetServoLocked(false);
  for (int kick : {0, 3}) {
    MachineSettings s = chaser->GetSettings();
    s.kickCount = kick;
    chaser->SetSettings(s);
    m_log.Clear();
    const SAMPLE64 at = SAMPLE64(FRAME(4000));
    chaser->Play();
    for (int i = 0; i < 6; ++i) Step(at, at + SAMPLE64(FRAME(2)));
    EXPECT_EQ(m_log.Count("KICKING"), kick == 0 ? 0 : 2) << kick;
    EXPECT_TRUE(chaser->IsPlaying()) << "within eight frames the machine is left alone";
  }
}

}  // namespace
