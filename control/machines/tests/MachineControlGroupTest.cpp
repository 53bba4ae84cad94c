// The machine rack: slots and master election, the per-field routine, the drop-in
// record pass and its bad-sync abort, and request routing between the machines.
#include <gtest/gtest.h>

#include "control/machines/MachineClasses.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"

namespace {

class RackTest : public MachineTest {
 protected:
  Ptr<VirtualTestMachine> AddVc(bool chase = true) {
    Ptr<VirtualTestMachine> m(new VirtualTestMachine());
    EXPECT_GE(group.AddMachine(Ptr<VMachine>(m)), 0);
    m->SetChaseEnabled(chase);
    return m;
  }
  Ptr<VMachine> AddKey(const char* key, bool chase = true) {
    const Ptr<VMachine> m = CreateMachineByClassKey(key);
    EXPECT_GE(group.AddMachine(m), 0);
    m->SetChaseEnabled(chase);
    return m;
  }
  /// Runs `fields` fields (every other one processed) on the manual clock.
  void Run(int fields) {
    for (int i = 0; i < fields; ++i) {
      Advance(20);
      ++tick;
      group.ProcessTick(true, (tick & 1) != 0, 25, 1, false, 0, Now(), tick);
    }
  }
  MachineControlGroup group;
  int32_t tick = 0;
};

TEST_F(RackTest, ARackOfOneElectsAndLosesItsMaster) {
  const Ptr<VirtualTestMachine> m = AddVc(false);
  EXPECT_TRUE(m->IsTimecodeMaster());
  group.SetTimecodeMaster(0);
  EXPECT_EQ(group.GetMasterIndex(), 0);
  group.RemoveMachine(0);
  EXPECT_EQ(group.GetMasterIndex(), -1);
  EXPECT_EQ(m_log.Count("No machines in RACK can master... what do we do??"), 1);
  EXPECT_EQ(group.GetMachineCount(), 0);
}

TEST_F(RackTest, RemovingBelowTheMasterMovesItDownAndRemovingTheMasterReElects) {
  Ptr<VirtualTestMachine> m[5];
  for (auto& x : m) x = AddVc();
  ASSERT_TRUE(group.SetTimecodeMaster(4));
  group.RemoveMachine(2);
  EXPECT_EQ(group.GetMasterIndex(), 3);
  EXPECT_EQ(group.GetMachine(3).get(), m[4].get());
  EXPECT_EQ(group.GetMachine(2).get(), m[3].get());
  EXPECT_EQ(group.CountMasters(), 1);
  group.RemoveMachine(3);  // the master: the first that can master takes over
  EXPECT_EQ(group.GetMasterIndex(), 0);
  EXPECT_TRUE(m[0]->IsTimecodeMaster());
  group.RemoveMachine(40);
  EXPECT_EQ(m_log.Count("ERROR - illegal machine index"), 1);
  EXPECT_FALSE(group.GetMachine(40));
}

TEST_F(RackTest, TheOwnMachineCannotBeRemovedAndTheRackHoldsThirtyTwo) {
  const Ptr<VirtualTestMachine> own = AddVc();
  group.SetOwnMachine(Ptr<VMachine>(own));
  group.RemoveMachine(0);
  EXPECT_EQ(group.GetMachineCount(), 1);
  for (int i = 1; i < 32; ++i) AddVc();
  EXPECT_EQ(group.AddMachine(Ptr<VMachine>(new VirtualController())), -1);
  EXPECT_EQ(group.GetMachineCount(), 32);
}

TEST_F(RackTest, AMasterThatIsNotChaseEnabledDoesNotCount) {
  const Ptr<VirtualTestMachine> master = AddVc(false);
  const Ptr<VirtualTestMachine> chaser = AddVc();
  master->Play();
  EXPECT_EQ(group.GetMasterIndex(), -1);
  Run(40);
  EXPECT_EQ(chaser->GetCommandCount(), 0);
  EXPECT_EQ(chaser->GetSpeed(), 0);
}

TEST_F(RackTest, WithoutAReferenceTheRackAlternatesItsDuties) {
  const Ptr<VirtualTestMachine> master = AddVc();
  group.SetTimecodeMaster(0);
  master->Play();
  for (int i = 0; i < 10; ++i) {
    Advance(20);
    group.ProcessTick(false, false, 25, 1, false, 0, Now(), ++tick);
  }
  // Five processed fields: the first takes the time, the others one frame each.
  EXPECT_EQ(FRAME(master->GetCurrentTime()), FRAME(4));
}

TEST_F(RackTest, AChasingMachineLocksOnAnOffsetMaster) {
  const Ptr<VirtualTestMachine> master = AddVc();
  const Ptr<VirtualTestMachine> chaser = AddVc();
  group.SetTimecodeMaster(0);
  chaser->SetOffset(SAMPLE64(FRAME(37)));
  chaser->SetChaseMode(VMachine::kVarispeedLinear);
  master->Play();
  int lockedAt = -1;
  for (int i = 0; i < 3000 && lockedAt < 0; i += 2) {
    Run(2);
    if (group.IsLocked()) lockedAt = i;
  }
  EXPECT_GE(lockedAt, 0);
  EXPECT_LT(lockedAt, 1000);
  Run(200);
  EXPECT_EQ(chaser->GetLastChaseError(), 0);
  EXPECT_TRUE(chaser->IsPlaying());
  EXPECT_EQ(chaser->GetCurrentTime(), master->GetCurrentTime());
}

TEST_F(RackTest, RecordPrerollNeedsAnInPoint) {
  AddVc();
  group.SetRecordIn(SAMPLE64::Undefined());
  group.StartRecordPreroll(true);
  EXPECT_EQ(group.GetState(), MachineControlGroup::kNormal);
  EXPECT_EQ(m_log.Count("Preroll to"), 0);
  EXPECT_FALSE(group.GetMachine(0)->GetPrerollTarget().IsDefined());
}

struct DropIn {
  bool deaf;
  int recordings;
  int badSync;
  int stopAfter;
};

class DropInTest : public RackTest, public ::testing::WithParamInterface<DropIn> {};

TEST_P(DropInTest, DropsInOnTheRightFrameOrStopsForBadSync) {
  const Ptr<VirtualTestMachine> master = AddVc();
  const Ptr<VirtualTestMachine> chaser = AddVc();
  group.SetTimecodeMaster(0);
  chaser->SetDeaf(GetParam().deaf);
  chaser->ArmPresetTracks(true);
  chaser->SetRecordDelayFrames(4);
  SAMPLE64 in, out;
  FRAME f;
  f.SetHMSF(10, 0, 0, 0);
  in = SAMPLE64(f);
  f.SetHMSF(10, 0, 5, 0);
  out = SAMPLE64(f);
  group.SetRecordIn(in);
  group.SetRecordOut(out);
  group.ArmDropIn(true);
  group.StartRecordPreroll(true);
  EXPECT_EQ(group.GetState(), MachineControlGroup::kPrerollRecord);
  SAMPLE64 recordedAt = SAMPLE64::Undefined();
  for (int i = 0; i < 2000 && group.GetRecordState(1) == 0; ++i) {
    Run(1);
    if (chaser->IsRecording() && recordedAt.IsUndefined()) recordedAt = chaser->GetCurrentTime();
  }
  Run(1000);
  EXPECT_EQ(m_log.Count("Recording at"), GetParam().recordings);
  EXPECT_EQ(m_log.Count("Issuing stop due to bad sync"), GetParam().badSync);
  EXPECT_EQ(m_log.Count("Issuing stop after record"), GetParam().stopAfter);
  EXPECT_EQ(group.GetState(), MachineControlGroup::kNormal);
  EXPECT_TRUE(master->IsStopped()) << "the rack's stop request reaches the master";
  if (GetParam().recordings != 0) {
    ASSERT_TRUE(recordedAt.IsDefined());
    EXPECT_GE(recordedAt, in - SAMPLE64(FRAME(4)));
    EXPECT_LE(recordedAt, in - SAMPLE64(FRAME(4)) + SAMPLE64(FRAME(5)));
    EXPECT_EQ(group.GetRecordState(1), 2);
    EXPECT_FALSE(chaser->IsRecording());
    EXPECT_EQ(chaser->GetDropInOut(), out) << "the drop-in knows its record-out in advance";
  } else {
    EXPECT_TRUE(group.IsSyncAborted());
    EXPECT_FALSE(group.IsDropInArmed());
  }
}

INSTANTIATE_TEST_SUITE_P(Rack, DropInTest, ::testing::Values(DropIn{false, 1, 0, 1}, DropIn{true, 0, 1, 0}));

// --- Request routing. ---

class RoutingTest : public RackTest {
 protected:
  void SetUp() override {
    RackTest::SetUp();
    master = AddVc();
    group.SetTimecodeMaster(0);
    chaser = AddVc();
    loner = AddVc(false);
  }
  Ptr<VirtualTestMachine> master, chaser, loner;
};

TEST_F(RoutingTest, OnlyTheMasterMovesTheRackAndWindsAloneModeZero) {
  EXPECT_TRUE(PostMachineRequest(Ptr<VMachine>(chaser), 7, 0));
  EXPECT_FALSE(chaser->IsPlaying());
  EXPECT_FALSE(master->IsPlaying());
  PostMachineRequest(Ptr<VMachine>(master), 7, 0);
  EXPECT_TRUE(master->IsPlaying());
  EXPECT_TRUE(chaser->IsPlaying());
  EXPECT_FALSE(loner->IsPlaying());
  PostMachineRequest(Ptr<VMachine>(master), 11, 0);
  EXPECT_TRUE(master->IsFastForwarding());
  EXPECT_TRUE(chaser->IsPlaying());
  EXPECT_EQ(m_log.Count("Ignoring ff or rew"), 1);
  PostMachineRequest64(Ptr<VMachine>(master), 17, 0, 40000);
  EXPECT_TRUE(master->IsShuttling());
  EXPECT_TRUE(chaser->IsPlaying());
  PostMachineRequest(Ptr<VMachine>(loner), 7, 0);
  EXPECT_TRUE(loner->IsPlaying());
  // A report of the master's own device moves the followers, not the master.
  master->Stop();
  PostMachineReport(Ptr<VMachine>(master), 6, 4);
  EXPECT_TRUE(chaser->IsStopped());
  PostMachineReport(Ptr<VMachine>(master), 7, 4);
  EXPECT_TRUE(chaser->IsPlaying());
  EXPECT_TRUE(master->IsStopped());
}

TEST_F(RoutingTest, AnyOtherCommandCancelsAPendingLocateAndAFaceplateCancelsTheSequence) {
  MachineSettings s = chaser->GetSettings();
  s.locateMode = VMachine::kWindCue;
  chaser->SetSettings(s);
  SAMPLE64 far = SAMPLE64(FRAME(25 * 600));
  PostLocateRequest(Ptr<VMachine>(master), 0, far);
  EXPECT_TRUE(chaser->IsLocating());
  PostMachineRequest(Ptr<VMachine>(master), 6, 0);
  EXPECT_FALSE(chaser->IsLocating());
  group.SetState(MachineControlGroup::kWaitRecord);
  PostMachineRequest(Ptr<VMachine>(loner), 6, 0);
  EXPECT_EQ(group.GetState(), MachineControlGroup::kNormal);
  EXPECT_EQ(m_log.Count("Pending autoexecute cancelled"), 1);
}

TEST_F(RoutingTest, AutoSwitchMakesAQuietMastersFollowerMasterAfterItsDelay) {
  group.SetMasterMode(1);
  const Ptr<VMachine> midi = AddKey("MIDI Slave");
  MachineSettings s = midi->GetSettings();
  s.autoMaster = 1;
  midi->SetSettings(s);
  const struct {
    int64_t quietMs;
    bool switched;
  } cases[] = {{900, false}, {1100, true}};
  for (const auto& c : cases) {
    group.SetTimecodeMaster(0);
    PostMachineRequest(Ptr<VMachine>(master), 6, 0);  // the master speaks
    Advance(c.quietMs);
    PostMachineRequest(midi, 7, 4);
    EXPECT_EQ(midi->IsTimecodeMaster(), c.switched) << c.quietMs;
    EXPECT_EQ(chaser->IsPlaying(), c.switched) << c.quietMs;
  }
}

TEST_F(RoutingTest, VtrModeHandsPlayToTheFirstChasingVtr) {
  group.SetMasterMode(2);
  const Ptr<VMachine> vtr = AddKey("9PinSlave");
  PostMachineRequest(Ptr<VMachine>(chaser), 7, 0);
  EXPECT_TRUE(vtr->IsTimecodeMaster());
  EXPECT_EQ(group.GetMasterIndex(), 3);
  EXPECT_EQ(m_log.Count(">>>>>>> SWITCH to 3"), 1);
  EXPECT_EQ(vtr->GetMode(), VMachine::kModePlay) << "play commanded (the deck reports playing itself)";
  EXPECT_TRUE(chaser->IsPlaying());
  EXPECT_TRUE(master->IsPlaying()) << "the old master chases now";
}

TEST_F(RoutingTest, TrackArmingTakesEveryBitOfTheSixtyFourBitMask) {
  PostMachineRequest64(Ptr<VMachine>(loner), 21, 0, int64_t(1) << 40 | 1);
  for (int track : {0, 40}) EXPECT_TRUE(loner->IsRecordPresetTrack(track)) << track;
  for (int track : {8, 32, 63}) EXPECT_FALSE(loner->IsRecordPresetTrack(track)) << track;
  EXPECT_TRUE(loner->IsEditPresetTrack(40));
  EXPECT_FALSE(loner->IsEditPresetTrack(41));
}

}  // namespace
