// The machine model's base behaviour, driven through the virtual controller: names,
// the emulated position, extrapolation, the position at a tick, the locate controller,
// preroll, the status text and the stored form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/machines/MachineClasses.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "control/machines/VirtualController.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"

namespace {

using MachineModelTest = MachineTest;

TEST_F(MachineModelTest, GenericNameShowsTheTypeText) {
  VirtualController vc;
  EXPECT_EQ(vc.GetName(), u"Virtual Controller");
  vc.SetName(u"VTR 1");
  EXPECT_EQ(vc.GetName(), u"VTR 1");
  vc.SetName(std::u16string(100, u'x'));
  EXPECT_EQ(vc.GetName().size(), 64u);
  VMachine plain;
  EXPECT_EQ(plain.GetName(), u"Generic");
}

TEST_F(MachineModelTest, ClassTableMapsKeysTypeTextsAndFactoriesBothWays) {
  int count = 0;
  const MachineClass* classes = GetMachineClasses(&count);
  ASSERT_EQ(count, 10);
  for (int i = 0; i < count; ++i) {
    const MachineClass& c = classes[i];
    EXPECT_EQ(FindMachineClassByKey(c.classKey), &c);
    EXPECT_EQ(FindMachineClassByTypeText(c.typeText), &c);
    const Ptr<VMachine> m = CreateMachineByClassKey(c.classKey);
    if (std::strcmp(c.classKey, "QuillonMachine") == 0) {
      EXPECT_FALSE(m) << "the program's own machine is made by the engines only";
      continue;
    }
    ASSERT_TRUE(m) << c.classKey;
    EXPECT_STREQ(m->GetClassName(), c.classKey);
    EXPECT_STREQ(m->GetTypeName(), c.typeText);
  }
  EXPECT_STREQ(FindMachineClassByKey("9PinSlave")->className, "NinePinMasterMachine");
  EXPECT_STREQ(FindMachineClassByTypeText("Sony 9-Pin Master")->classKey, "9PinMaster");
  EXPECT_EQ(FindMachineClassByKey("9PinSlaveX"), nullptr);
}

TEST_F(MachineModelTest, EmulatedPositionAdvancesOneFramePerCallAtPlayAndByTimeOtherwise) {
  VirtualController vc;
  vc.Play();
  vc.IncrementPlayhead(1000, 2);  // the first call only takes the time
  const int64_t gaps[] = {40, 7, 130, 40};
  for (int i = 0; i < 4; ++i) vc.IncrementPlayhead(1000 + gaps[i] * (i + 1), 4 + 2 * i);
  EXPECT_EQ(vc.GetReportedTime(), SAMPLE64(FRAME(4)));

  VirtualController slow;
  slow.Varispeed(9999);
  slow.IncrementPlayhead(1000, 2);
  slow.IncrementPlayhead(1100, 4);
  EXPECT_NEAR(VMachine::SignedSampleDifference(slow.GetReportedTime(), SAMPLE64(int64_t(0))), 4800 * 0.9999, 0.5);
}

TEST_F(MachineModelTest, ReportedTimeExtrapolatesForLessThan500Ms) {
  VMachine m;
  m.Play();
  m.SetReportedPosition(SAMPLE64(int64_t(48000)), Now(), 10);
  const struct {
    int64_t after;
    double expected;
  } cases[] = {{0, 48000}, {100, 48000 + 4800}, {499, 48000 + 23952}, {500, 48000}, {1000, 48000}};
  int64_t passed = 0;
  for (const auto& c : cases) {
    Advance(c.after - passed);
    passed = c.after;
    EXPECT_NEAR(m.GetReportedTime().GetSamples(), c.expected, 0.5) << c.after;
  }
  m.Stop();
  EXPECT_NEAR(m.GetReportedTime().GetSamples(), 48000, 0.5);
}

TEST_F(MachineModelTest, PlayHeadAtATickExtrapolatesFieldsUpTo49) {
  VMachine m;
  m.Play();
  m.SetReportedPosition(SAMPLE64(FRAME(100)), Now(), 10);
  EXPECT_EQ(m.GetPlayHeadAt(10, Now()), SAMPLE64(FRAME(100)));
  EXPECT_EQ(m.GetPlayHeadAt(12, Now()), SAMPLE64(FRAME(101)));
  EXPECT_EQ(m.GetPlayHeadAt(59, Now()), SAMPLE64(FRAME(125)));  // 124.5 frames, to the nearest
  m_log.Clear();
  Advance(1000);  // no extrapolation by time either
  EXPECT_EQ(m.GetPlayHeadAt(60, Now()), SAMPLE64(FRAME(100)));
  EXPECT_EQ(m_log.Count("GetPlayHeadAt 60 too hard"), 1);
  EXPECT_EQ(m.GetPlayHeadAt(9, Now()), SAMPLE64(FRAME(100)));
}

TEST_F(MachineModelTest, LocateControllerWindsVarispeedsOrLocatesByMode) {
  const SAMPLE64 target = SAMPLE64(FRAME(25 * 600));
  const int32_t oneFrame = VMachine::LogScaleSpeed(2.5);  // default gain 2.5 on a one-frame error
  struct Case {
    int32_t mode;
    int32_t framesBefore;
    int32_t speed;
    bool locating;
  } cases[] = {
      {VMachine::kWindCue, 25 * 180, 200000, true},
      {VMachine::kCueOnly, 25 * 180, 0, false},
      {VMachine::kWindCue, -25 * 180, -200000, true},
      {VMachine::kWindCue, 25 * 100, 0, false},  // within two minutes: a plain locate
      {VMachine::kWindVari, 1, oneFrame, true},
      {VMachine::kWindVari, -1, -oneFrame, true},
  };
  EXPECT_GE(oneFrame, 100);
  for (const Case& c : cases) {
    VirtualTestMachine vc;
    MachineSettings s = vc.GetSettings();
    s.locateMode = c.mode;
    vc.SetSettings(s);
    vc.Locate(target - SAMPLE64(FRAME(c.framesBefore)));
    // The varispeed of a wind-and-vari locate goes out on every 11th step (one counter
    // for all machines); a plain locate arrives on the first and stops on the second.
    for (int i = 0; i < 11 && vc.GetSpeed() == 0; ++i) vc.CueUp(target, false);
    EXPECT_EQ(vc.GetSpeed(), c.speed) << c.mode << " " << c.framesBefore;
    EXPECT_EQ(vc.IsLocating(), c.locating) << c.mode << " " << c.framesBefore;
    if (!c.locating) {
      EXPECT_EQ(vc.GetCurrentTime(), target);
      EXPECT_EQ(vc.GetStatusText(), "Stop");
    }
  }
}

TEST_F(MachineModelTest, PrerollStopsWithinAQuarterSecondAndDoesNothingAtTheTarget) {
  VirtualController vc;
  vc.Locate(SAMPLE64(FRAME(1000)));
  vc.Preroll(SAMPLE64(FRAME(1000)));
  EXPECT_FALSE(vc.GetPrerollTarget().IsDefined());
  EXPECT_FALSE(vc.IsPrerolling());

  MachineSettings s = vc.GetSettings();
  s.prerollSpeed = 80;  // forward, faster than play
  vc.SetSettings(s);
  vc.Preroll(SAMPLE64(FRAME(1020)));
  EXPECT_GT(vc.GetSpeed(), 10000);
  EXPECT_TRUE(vc.IsPrerolling());
  vc.Locate(SAMPLE64(FRAME(1013)));  // seven frames short: more than a quarter second
  vc.Varispeed(20000);
  EXPECT_TRUE(vc.IsPrerolling());
  vc.Locate(SAMPLE64(FRAME(1014)));  // six: a quarter second
  vc.Varispeed(20000);
  EXPECT_FALSE(vc.IsPrerolling());
  EXPECT_EQ(vc.GetSpeed(), 0);
  EXPECT_EQ(m_log.Count("Got to Preroll point"), 1);
}

TEST_F(MachineModelTest, StatusTextTakesTheFirstThatApplies) {
  VirtualController vc;
  EXPECT_TRUE(vc.IsVarispeed());  // a stopped machine counts as varispeed
  EXPECT_EQ(vc.GetStatusText(), "Stop");
  vc.Play();
  EXPECT_EQ(vc.GetStatusText(), "Play");
  vc.Record(SAMPLE64(int64_t(0)));
  EXPECT_EQ(vc.GetStatusText(), "Record Play");
  vc.Varispeed(12500);
  EXPECT_EQ(vc.GetStatusText(), "Varispeed 1.25");
  vc.Shuttle(50000);
  EXPECT_EQ(vc.GetStatusText(), "Shuttle");
  vc.Rewind();
  EXPECT_EQ(vc.GetStatusText(), "Fast Rewind");
}

// The stored form: a machine file written and read back, and the two older forms.
class MachineFileTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_dir = std::filesystem::temp_directory_path() /
            ("machine-model-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string Write(const Ptr<VMachine>& m) {
    const std::string path = (m_dir / "m.mch").string();
    FileArchive archive;
    const std::u16string wide = plat::Utf8ToUtf16(path);
    archive.Create(true, wide.c_str());
    archive.AddObject(Ptr<VObject>(m));
    archive.StoreAll();
    return path;
  }
  Ptr<VMachine> Read(const std::string& path) {
    FileArchive archive;
    const std::u16string wide = plat::Utf8ToUtf16(path);
    archive.Create(false, wide.c_str());
    Ptr<VObject> o = archive.GetNextObject();
    return Ptr<VMachine>(dynamic_cast<VMachine*>(o.get()));
  }
  std::filesystem::path m_dir;
};

TEST_F(MachineFileTest, SettingsRoundTripThroughAMachineFile) {
  const Ptr<VMachine> m = CreateMachineByClassKey("9PinSlave");
  m->SetName(u"VTR 1");
  m->SetDeviceType(8449);
  MachineSettings s = m->GetSettings();
  s.chaseMode = 1;
  s.chaseGain = 3.5f;
  s.kickCount = 7;
  s.recordDelayFrames = 6;
  s.midiDeviceKind = 1;
  s.autoMaster = 1;
  s.lockToleranceAfter15s = 2;
  s.maximumVarispeed = 2.0f;
  s.editPresetTracks = int64_t(1) << 40;
  m->SetSettings(s);
  const Ptr<VMachine> back = Read(Write(m));
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->GetClassName(), "9PinSlave");
  EXPECT_EQ(back->GetName(), u"VTR 1");
  EXPECT_EQ(back->GetDeviceType(), 8449);
  const MachineSettings r = back->GetSettings();
  EXPECT_EQ(r.chaseMode, 1);
  EXPECT_FLOAT_EQ(r.chaseGain, 3.5f);
  EXPECT_EQ(r.kickCount, 7);
  EXPECT_EQ(r.recordDelayFrames, 6);
  EXPECT_EQ(r.midiDeviceKind, 1);
  EXPECT_EQ(r.autoMaster, 1);
  EXPECT_EQ(r.lockToleranceAfter15s, 2);
  EXPECT_FLOAT_EQ(r.maximumVarispeed, 2.0f);
  EXPECT_EQ(r.editPresetTracks, int64_t(1) << 40);
  EXPECT_TRUE(back->IsEditPresetTrack(40));
}

}  // namespace
