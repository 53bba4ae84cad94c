// The machine-control facade: start with and without a card, the rack it opens and
// ticks, the status code of the main frame, the pause handshake and the folders.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"
#include "control/machines/tests/MachineTestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"

namespace {

int64_t ApiClockUs() { return CurrentClock().Counter() / 1000; }

class HalvanApiTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    HalvanApiInitialise();
    GetHeadlessUI().ClearAnswers();
    SetGlobalUI(&GetHeadlessUI());
  }
  void TearDown() override {
    HalvanApiShutdown();
    SetGlobalUI(nullptr);
  }
  /// Starts on a host card without channels, its fields stepped by the test.
  void StartWithCard(int version = plat::HostCommCard::kVersion) {
    auto card = std::make_unique<plat::HostCommCard>(&ApiClockUs, [](const char* t) { plat::DebugOutput(t); });
    card->SetReportedVersion(version);
    TheCommsCardDriver().InstallDevice(std::move(card));
    PciCommsCard().SetVsyncThreadRuns(false);
    m_started = HalvanApiStart(false);
  }
  int Warnings(const std::string& text) {
    int n = 0;
    for (const std::u16string& line : GetHeadlessUI().Transcript()) {
      n += plat::Utf16ToUtf8(line).find(text) != std::string::npos ? 1 : 0;
    }
    return n;
  }
  void Field(uint32_t count) {
    Advance(20);
    const uint64_t ms = uint64_t(Now());
    HalvanApiInjectVsync(1, (count & 1) ? 0x40000001u : 0, 25, 1, 0, 0, uint32_t(ms), uint32_t(ms >> 32), count);
  }
  bool m_started = false;
};

TEST_F(HalvanApiTest, WithoutACardMachineControlWarnsOnceAndAnswersNeutrally) {
  const int before = Warnings("Could not find PCI Comms card.  Sony 9 Pin will be unavailble");
  StartWithCard(100);  // a driver too old to run
  EXPECT_FALSE(m_started);
  EXPECT_EQ(Warnings("Could not find PCI Comms card.  Sony 9 Pin will be unavailble"), before + 1);
  EXPECT_FALSE(HalvanApiIsRunning());
  EXPECT_FALSE(HalvanApiIsRackLocked());
  EXPECT_FALSE(HalvanApiIsReferenceValid());
  EXPECT_FALSE(HalvanApiGetFirstMachine());
  EXPECT_EQ(HalvanApiGetRackModeCode(), 5);
  EXPECT_EQ(HalvanApiGetRecordInTime(), SAMPLE64(int64_t(0)));
  EXPECT_EQ(HalvanApiGetPrerollTime(), SAMPLE64(int64_t(0)));
  EXPECT_EQ(HalvanApiGetMasterMode(), 0);
  EXPECT_EQ(HalvanApiGetDriverVersion(), 0);
  EXPECT_FALSE(HalvanApiGetLtcOnPause());
  // The rack still opens, for virtual machines only.
  HalvanRackHandle rack = HalvanApiOpenRackWindow();
  ASSERT_NE(rack, nullptr);
  EXPECT_EQ(rack->AddVirtualController(), 0);
  EXPECT_EQ(rack->AddLtcGenerator(), -1);
}

TEST_F(HalvanApiTest, TheRackModeCodeFollowsTheMachinesOfTheOpenRack) {
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, int>> machines;  // key, 1 chase / 2 master
    int code;
  };
  const Row rows[] = {
      {"empty", {}, 5},
      {"MIDI slave and a chasing 9-pin machine", {{"MIDI Slave", 0}, {"9PinSlave", 1}}, 4},
      {"chasing machine and controller", {{"VirtualController", 0}, {"9PinSlave", 1}, {"9PinMaster", 1}}, 3},
      {"chasing machine", {{"VirtualController", 0}, {"9PinSlave", 1}}, 0},
      {"chasing controller", {{"VirtualController", 0}, {"9PinMaster", 1}}, 1},
      {"LTC master", {{"VirtualController", 0}, {"LTCMachine", 2}}, 2},
      {"idle machines", {{"VirtualController", 0}, {"9PinSlave", 0}}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HalvanRackHandle rack = HalvanApiOpenRackWindow();
    for (const auto& [key, flags] : row.machines) {
      const Ptr<VMachine> m = CreateMachineByClassKey(key);
      const int slot = rack->Rack()->AddMachine(m);
      ASSERT_GE(slot, 0);
      m->SetChaseEnabled(flags == 1);
      if (flags == 2) rack->Rack()->SetTimecodeMaster(slot);
    }
    EXPECT_EQ(HalvanApiGetRackModeCode(), row.code);
  }
  EXPECT_STREQ(HalvanApiRackModeText(3), "M/S");
  HalvanApiCloseRackWindow(HalvanApiGetRackWindow());
  EXPECT_EQ(HalvanApiGetRackModeCode(), 5);
}

TEST_F(HalvanApiTest, TheVsyncCallbackTicksTheOpenRackAndThePauseWaitsForIt) {
  StartWithCard();
  ASSERT_TRUE(m_started);
  EXPECT_TRUE(HalvanApiIsRunning());
  const Ptr<VirtualController> own(new VirtualController());
  HalvanApiSetOwnMachine(Ptr<VMachine>(own), nullptr);
  HalvanApiSetFrameRate(25, 1, false);
  HalvanRackHandle rack = HalvanApiOpenRackWindow();
  EXPECT_EQ(HalvanApiGetFirstMachine().get(), own.get());
  EXPECT_EQ(rack->Rack()->GetName(), u"Virtual Controller machine control");
  ASSERT_EQ(rack->AddVirtualController(), 1);
  const Ptr<VMachine> chaser = rack->Rack()->GetMachine(1);
  chaser->SetChaseEnabled(true);
  int chained = 0;
  HalvanApiSetVsyncChain([](void* data, int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t) { ++*static_cast<int*>(data); },
                         &chained);
  own->Locate(SAMPLE64(FRAME(250)));
  own->Play();
  for (uint32_t f = 1; f <= 400; ++f) Field(f);
  EXPECT_EQ(chained, 400);
  EXPECT_TRUE(HalvanApiIsRackLocked());
  EXPECT_TRUE(HalvanApiIsReferenceValid());
  EXPECT_EQ(HalvanApiGetRackModeCode(), 5);

  // The pause: one tick acknowledges it, and no rack tick runs meanwhile.
  HalvanApiBeginPauseWait();
  Field(401);
  EXPECT_TRUE(HalvanApiWaitForPause());
  EXPECT_EQ(chained, 400);
  HalvanApiEndPauseWait();
  Field(402);
  EXPECT_EQ(chained, 401);
  // Without ticks the wait gives up.
  HalvanApiBeginPauseWait();
  EXPECT_FALSE(HalvanApiWaitForPause());
  HalvanApiEndPauseWait();

  // Drop-in settings reach the rack.
  HalvanApiSetRecordInTime(SAMPLE64(FRAME(300)) + int32_t(7));
  EXPECT_EQ(HalvanApiGetRecordInTime(), SAMPLE64(FRAME(300)));
  HalvanApiArmDropIn(true);
  EXPECT_TRUE(rack->Rack()->IsDropInArmed());
  HalvanApiSetVsyncChain(nullptr, nullptr);
}

TEST_F(HalvanApiTest, TheFolderKeysOfTheCommandLineChooseTheFolders) {
  HalvanApiInitialise(u"orvixzet -NoWindow HalvanDir = \"D:\\mc\"");
  EXPECT_EQ(HalvanApiGetPicturesPath(u"rack.gix"), u"D:\\mc\\HalvanPics\\rack.gix");
  EXPECT_EQ(HalvanApiGetMachinesPath(), u"D:\\mc\\Machines");
  HalvanApiInitialise(u"orvixzet halvanpics = \"E:\\p\" halvanmachines = \"F:\\m\"");
  EXPECT_EQ(HalvanApiGetPicturesPath(), u"E:\\p");
  EXPECT_EQ(HalvanApiGetMachinesPath(u"a.mch"), u"F:\\m\\a.mch");
  // A key at the very start is not one.
  HalvanApiInitialise(u"halvandir = \"D:\\mc\"");
  const std::u16string previousBase = GetBaseFolder();
  SetBaseDirectory(u"D:\\Orvix");
  EXPECT_EQ(HalvanApiGetPicturesPath(), std::u16string(GetBaseFolder()) + u"\\HalvanPics");
  EXPECT_EQ(HalvanApiGetMachinesPath(), u"D:\\Orvix\\Machines");
  EXPECT_EQ(HalvanApiGetMachinesPath(u"a.mch"), u"D:\\Orvix\\Machines\\a.mch");
  // No base folder: the machines have no folder, never "\\Machines" in the working one.
  SetBaseDirectory(u"");
  EXPECT_EQ(HalvanApiGetMachinesPath(u"a.mch"), u"");
  SetBaseDirectory(previousBase.c_str());
}

}  // namespace

namespace {

TEST_F(HalvanApiTest, AnAdrPassReachesTheOpenRack) {
  // Without a rack the settings go nowhere and read back as nothing.
  HalvanApiSetPostroll(2.5f);
  HalvanApiSetAdrArmed(true);
  EXPECT_EQ(HalvanApiGetPostroll(), 0.0f);
  EXPECT_FALSE(HalvanApiIsAdrArmed());
  HalvanApiRecordFromInPoint();  // no rack: nothing happens, nothing is asked
  EXPECT_EQ(Warnings("No in point"), 0);

  HalvanRackHandle rack = HalvanApiOpenRackWindow();
  const Ptr<MachineControlGroup> group = rack->Rack();
  HalvanApiSetPostroll(2.5f);
  HalvanApiSetAdrArmed(true);
  EXPECT_EQ(HalvanApiGetPostroll(), 2.5f);
  EXPECT_TRUE(group->IsAdrArmed());
  for (const float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    HalvanApiSetPostroll(bad);
    EXPECT_EQ(HalvanApiGetPostroll(), 0.0f) << bad;
  }
  HalvanApiSetAdrArmed(false);
  EXPECT_FALSE(HalvanApiIsAdrArmed());

  // A pass needs a record-in point.
  HalvanApiSetRecordInTime(SAMPLE64::Undefined());
  HalvanApiRecordFromInPoint();
  EXPECT_EQ(Warnings("No in point to record from"), 1);
  EXPECT_EQ(group->GetState(), MachineControlGroup::kNormal);

  // Record and rehearse both pre-roll to the in point less the pre-roll.
  HalvanApiSetRecordInTime(SAMPLE64(FRAME(500)));
  HalvanApiSetPrerollTime(SAMPLE64(FRAME(125)));
  HalvanApiRecordFromInPoint();
  EXPECT_EQ(group->GetState(), MachineControlGroup::kPrerollRecord);
  EXPECT_EQ(group->GetPrerollPoint(), SAMPLE64(FRAME(375)));
  HalvanApiRehearseFromInPoint();
  EXPECT_EQ(group->GetState(), MachineControlGroup::kPrerollRoll);
  EXPECT_EQ(group->GetPrerollPoint(), SAMPLE64(FRAME(375)));
  HalvanApiCloseRackWindow(HalvanApiGetRackWindow());
}

}  // namespace
