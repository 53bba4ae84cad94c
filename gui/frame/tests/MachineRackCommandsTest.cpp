// The Machine Control menu's rack presets on the machine-control layer over a host comm
// card: the rack file each preset loads (the slave's by the frame rate), the start of
// machine control by the first load, the user's rack file name after a preset, the timecode master of
// the VTR presets, the card version MIDI needs, and the stop without a card.
#include "gui/frame/MachineRackCommands.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/RackController.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/AudioTrack.h"

namespace {

// The clock is looked up on each call, so the card follows whichever clock is current. The
// division is integral: a counter of 1999 gives 1.
int64_t RackTestClockUs() { return CurrentClock().Counter() / 1000; }

// Each test gets a fresh project with two audio tracks. The UI, studio and engine are installed as
// raw pointers to objects the fixture owns, so they must be uninstalled before those objects die.
class MachineRackCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first so that paths built from the base folder, such as the user's rack file checked
    // below, fall in the temporary folder.
    SetBaseDirectory(NativeToProgramPath(m_base.Path().string()).c_str());
    SetGlobalUI(&m_ui);
    HalvanApiInitialise();
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Rack";
    ASSERT_TRUE(m_edit->NewProject(Ptr<VProjectInfo>(info)));
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, so TearDown has
    // to cope with an m_racks that was never made.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(m_edit->AddTrack(Ptr<VTrack>(new AudioTrack())));
    m_racks = std::make_unique<MachineRackCommands>(*m_edit);
  }
  void TearDown() override {
    // Machine control stops while the objects it may work with still exist. Then m_racks goes
    // before the engine it was built on, and each installed pointer is cleared before its object
    // is destroyed.
    HalvanApiShutdown();
    m_racks.reset();
    EditEngine::Install(nullptr);
    m_edit.reset();
    EditEngineStudio::Install(nullptr);
    SetGlobalUI(nullptr);
  }
  /// A host card that reports the driver version `version`.
  static void InstallCard(int version) {
    auto card = std::make_unique<plat::HostCommCard>(&RackTestClockUs, [](const char* t) { plat::DebugOutput(t); });
    // The version has to be set before the move on the next line, which hands the card over to the
    // driver.
    card->SetReportedVersion(version);
    TheCommsCardDriver().InstallDevice(std::move(card));
    PciCommsCard().SetVsyncThreadRuns(false);
  }
  // Counts transcript lines that contain the text, not occurrences: a line holding it twice adds
  // 1.
  int Told(const std::u16string& text) const {
    int n = 0;
    for (const std::u16string& line : m_ui.Transcript()) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }

  ScopedConfigFolder m_config;
  ScopedTempFolder m_base{"orvix-racks"};
  HeadlessUI m_ui;
  std::unique_ptr<EditEngineStudio> m_studio;
  std::unique_ptr<EditEngine> m_edit;
  std::unique_ptr<MachineRackCommands> m_racks;
};

TEST(MachineRackPresets, EachPresetHasItsRackAndMode) {
  using R = MachineRackCommands;
  // The slave's file follows the ratio, not the numerator: 50/2 is 25 and picks the PAL rack,
  // while 24000/1001 is about 23.976 and gets the NTSC rack, not the 24 one. A zero denominator
  // also ends at NTSC. The last row's command is no preset, so it yields an empty name and mode 0.
  const struct {
    int command;
    int32_t numerator, denominator;
    const char16_t* file;
    int mode;
  } cases[] = {
      {R::kSlave, 25, 1, u"HalvanRacks\\OrvixSlavePALRack.avr", 3},
      {R::kSlave, 50, 2, u"HalvanRacks\\OrvixSlavePALRack.avr", 3},
      {R::kSlave, 24, 1, u"HalvanRacks\\OrvixSlave24FPSRack.avr", 3},
      {R::kSlave, 30000, 1001, u"HalvanRacks\\OrvixSlaveNTSCRack.avr", 3},
      {R::kSlave, 24000, 1001, u"HalvanRacks\\OrvixSlaveNTSCRack.avr", 3},
      {R::kSlave, 25, 0, u"HalvanRacks\\OrvixSlaveNTSCRack.avr", 3},
      {R::kMasterVtr, 25, 1, u"HalvanRacks\\OrvixMasterRack.avr", 1},
      {R::kMaster, 25, 1, u"HalvanRacks\\OrvixMasterRack.avr", 2},
      {R::kLtcChase, 25, 1, u"HalvanRacks\\OrvixLTCSlaveRack.avr", 4},
      {R::kMidiSlave, 25, 1, u"HalvanRacks\\OrvixMidiSlaveRack.avr", 5},
      {34240, 25, 1, u"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::PresetRackFile(c.command, c.numerator, c.denominator), c.file) << c.command << " " << c.numerator;
    EXPECT_EQ(R::PresetModeOf(c.command), c.mode) << c.command;
  }
}

TEST_F(MachineRackCommandsTest, APresetStartsMachineControlAndTakesTheUsersRackName) {
  InstallCard(plat::HostCommCard::kVersion);
  EXPECT_FALSE(MachineRackCommands::HasOwnMachine());
  // SetUp has already called HalvanApiInitialise, which does not by itself count as running.
  EXPECT_FALSE(HalvanApiIsRunning());
  EXPECT_TRUE(m_racks->LoadRackPreset(MachineRackCommands::kMaster));
  EXPECT_TRUE(HalvanApiIsRunning());
  EXPECT_TRUE(MachineRackCommands::HasOwnMachine());
  EXPECT_EQ(MachineRackCommands::PresetMode(), 2);
  ASSERT_NE(HalvanApiGetRackWindow(), nullptr);
  // The window carries the user's file in the base folder, not the OrvixMasterRack.avr that the
  // preset loaded.
  EXPECT_EQ(HalvanApiGetRackWindow()->GetTitle(), GetBaseFolder(u"QuillonRack.avr"));

  // The VTR preset switches the timecode master to VTR mode.
  EXPECT_TRUE(m_racks->LoadRackPreset(MachineRackCommands::kMasterVtr));
  // Master mode and preset mode are numbered separately: the VTR preset gives 2 here and 1 below.
  EXPECT_EQ(HalvanApiGetMasterMode(), 2);
  EXPECT_EQ(MachineRackCommands::PresetMode(), 1);
  EXPECT_EQ(Told(u"Midi requires"), 0);
}

TEST_F(MachineRackCommandsTest, TheTriLevelTestSwitchIsLoggedOnceAndNeverShown) {
  InstallCard(plat::HostCommCard::kVersion);
  const LogCapture log;
  SetConfigCommandLine(u"-HDC");
  for (const int preset : {MachineRackCommands::kMaster, MachineRackCommands::kLtcChase}) {
    EXPECT_TRUE(m_racks->LoadRackPreset(preset));
  }
  // The command line outlives the test, so the switch is taken off again for later ones.
  SetConfigCommandLine(u"");
  // Two loads ran with the switch on, so a line per load would give 2 and fail.
  EXPECT_LE(log.Count("Testing Tri-level vsync"), 1);
  EXPECT_EQ(Told(u"Testing Tri-level vsync"), 0);
  EXPECT_EQ(MachineRackCommands::PresetMode(), 4);
}

TEST_F(MachineRackCommandsTest, MidiNeedsCardVersion183) {
  // One below the required 183, the nearest version that still draws the message.
  InstallCard(182);
  EXPECT_TRUE(m_racks->LoadRackPreset(MachineRackCommands::kMidiSlave));
  EXPECT_EQ(Told(u"Midi requires comms card version 183 or later"), 1);
  // The load succeeds despite the message: the master mode is 2, as after the VTR preset, while
  // the preset mode still reports MIDI.
  EXPECT_EQ(HalvanApiGetMasterMode(), 2);
  EXPECT_EQ(MachineRackCommands::PresetMode(), 5);
}

TEST_F(MachineRackCommandsTest, WithoutACardNoRackIsMade) {
  InstallCard(100);  // a driver too old to run
  EXPECT_FALSE(m_racks->LoadRackPreset(MachineRackCommands::kSlave));
  // The search is character by character, so this text, double space included, must match the
  // program's message.
  EXPECT_EQ(Told(u"Could not find PCI Comms card.  Sony 9 Pin will be unavailble"), 1);
  EXPECT_EQ(HalvanApiGetRackWindow(), nullptr);
  EXPECT_FALSE(MachineRackCommands::HasOwnMachine());
}

}  // namespace
