#include <gtest/gtest.h>

#include <QTest>

#include "base/Clock.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/MachineClasses.h"
#include "control/machines/VirtualController.h"
#include "gui/dialogs/CLTCGeneratorDlg.h"
#include "gui/dialogs/CMachineDialog.h"
#include "gui/dialogs/CMidiMachineDlg.h"
#include "gui/dialogs/CNinePinMachineDlg.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/tests/MachineWindowsTestSupport.h"
#include "gui/draw/CCoolButton.h"
#include "gui/draw/testing/GuiTest.h"

namespace {

/// The clock to `ms` milliseconds into a second.
void ClockAt(int ms) {
  const int64_t now = GuiTestClock().TickCount();
  GuiTestClock().AdvanceMilliseconds((ms - now % 1000 + 1000) % 1000);
}

/// What a face plate sends its rack.
class RecordingHost : public QObject, public FacePlateHost {
 public:
  void FacePlateMessage(int message, int index) override { messages.emplace_back(message, index); }
  std::vector<std::pair<int, int>> messages;
};

/// A face plate of the built skins inside a host of the rack's machine area.
template <class Plate>
struct PlateInRack {
  explicit PlateInRack(const Ptr<VMachine>& m, const std::u16string& skin = u"") : machine(m) {
    area.resize(600, 756);
    plate = new Plate();
    plate->SetMachine(machine);
    if (!skin.empty()) plate->SetSkinFile(skin);
    plate->SetHost(&host, &host);
    plate->SetRackIndex(3);
    plate->SetKeepAspect(true);
    plate->SetPlacementRect(QRect(0, 0, 600, 756));
    created = plate->CreateDynamicDialog(&area, true);
    requests.Watch(*machine);
  }
  bool Lamp(int id) const {
    auto* b = plate->template GetControlAs<CCoolButton>(id);
    return b != nullptr && b->IsOn();
  }
  QString Text(int id) const {
    QWidget* w = plate->GetControl(id);
    if (auto* t = qobject_cast<GuixTextControl*>(w)) return t->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return QStringLiteral("<none>");
  }
  uint32_t Colour(int id) const { return plate->template GetControlAs<GuixTextControl>(id)->GetTextColour(); }
  void Click(int id) {
    QWidget* w = plate->GetControl(id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  }

  MachineWindowsEnvironment environment;
  Ptr<VMachine> machine;
  QWidget area;
  Plate* plate = nullptr;  // the area's child
  RecordingHost host;
  PostedRequests requests;
  bool created = false;
};

Ptr<VMachine> Controller(bool armed) {
  Ptr<VMachine> m(new VirtualController());
  m->Reset();
  if (armed) m->ArmPresetTracks(true);
  return m;
}

}  // namespace

// The blinking lamps (arm, tracks) show in the first half of every second only, or all
// the time while recording; the status text is red while recording, or armed for a
// drop-in in the blink phase.
TEST(MachineFacePlate, BlinkingLampsAndStatusColour) {
  struct Case {
    bool recording;
    bool dropIn;
    int ms;
    bool lit;
    uint32_t status;
  } const cases[] = {
      {false, true, 250, true, 0xFF0000},  {false, true, 750, false, 0x4415A0}, {true, true, 250, true, 0xFF0000},
      {true, true, 750, true, 0xFF0000},   {false, false, 250, true, 0x4415A0},
  };
  for (const Case& c : cases) {
    PlateInRack<CNinePinMachineDlg> p(Controller(true));
    ASSERT_TRUE(p.created);
    if (c.recording) p.machine->Record(SAMPLE64(int64_t(0)));
    ClockAt(c.ms);
    p.plate->RefreshStatus(c.dropIn);
    EXPECT_EQ(p.Lamp(1028), c.lit) << c.ms << c.recording;
    EXPECT_EQ(p.Lamp(9001), c.lit) << c.ms << c.recording;
    EXPECT_EQ(p.Colour(1008), c.status) << c.ms << c.recording << c.dropIn;
    EXPECT_EQ(p.Colour(1010), c.status);
  }
}

// The face plate's buttons: transport requests from source 0, the offset in whole
// frames, chase and master through the rack window's messages with the rack index.
TEST(MachineFacePlate, ButtonsPostRequestsAndMessages) {
  PlateInRack<CNinePinMachineDlg> p(Controller(false));
  ASSERT_TRUE(p.created);
  for (const int id : {1014, 1016, 1013, 1015, 1018, 1306}) p.Click(id);
  ASSERT_EQ(p.requests.requests.size(), 6u);
  const int expected[] = {7, 6, 12, 11, 8, 16};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.requests.requests[size_t(i)].command, expected[i]);
    EXPECT_EQ(p.requests.requests[size_t(i)].source, 0);
  }
  EXPECT_EQ(p.requests.requests[5].GetValue64(), 10000);
  for (int i = 0; i < 3; ++i) p.Click(1021);
  EXPECT_EQ(p.machine->GetOffset(), SAMPLE64(FRAME(3)));
  EXPECT_EQ(p.Text(1012), "00:00:00:03");
  p.Click(1023);
  EXPECT_EQ(p.machine->GetOffset(), SAMPLE64(FRAME(2)));
  const bool chase = p.machine->IsChaseEnabled();
  p.Click(1002);
  EXPECT_NE(p.machine->IsChaseEnabled(), chase);
  EXPECT_EQ(p.Lamp(1002), !chase);
  p.Click(1003);
  EXPECT_TRUE(p.host.messages.empty());  // queued, never inside the plate's handler
  DeliverPosted();
  EXPECT_EQ(p.host.messages, (std::vector<std::pair<int, int>>{{1101, 3}, {1096, 3}}));
  // Track presets toggle only while the tracks are armed.
  p.Click(9002);
  EXPECT_FALSE(p.machine->IsRecordPresetTrack(1));
  p.machine->ArmPresetTracks(true);
  p.Click(9002);
  EXPECT_TRUE(p.machine->IsRecordPresetTrack(1));
}

// A machine running at another rate than the project shows it in its name, blinking amber.
TEST(MachineFacePlate, RateMismatchNameAndColour) {
  EXPECT_EQ(CMachineDialog::MismatchName(u"Deck", 30, 1), u"Deck 30:DF");
  EXPECT_EQ(CMachineDialog::MismatchName(u"Deck", 24, 0), u"Deck 24:ND");
  class Thirty : public VirtualController {
   public:
    int GetDetectedFrameRate() override { return 30; }
    int GetDetectedDropFrame() override { return 0; }
  };
  Ptr<VMachine> m(new Thirty());
  m->Reset();
  PlateInRack<CNinePinMachineDlg> p(m);
  ASSERT_TRUE(p.created);
  ClockAt(100);
  p.plate->RefreshStatus(false);
  EXPECT_EQ(p.Colour(1022), 0xB48C28u);
  ClockAt(600);
  p.plate->RefreshStatus(false);
  EXPECT_EQ(p.Colour(1022), 0x4415A0u);
  p.plate->RefreshTexts();
  EXPECT_EQ(p.Text(1022), "Virtual Controller 30:ND");
}

// Texts refresh on every 11th status refresh; times on every one.
TEST(MachineFacePlate, TextsRefreshOnEveryEleventhTick) {
  PlateInRack<CNinePinMachineDlg> p(Controller(false));
  ASSERT_TRUE(p.created);
  p.machine->SetName(u"Renamed");
  for (int i = 0; i < 10; ++i) p.plate->RefreshStatus(false);
  EXPECT_EQ(p.Text(1022), "Virtual Controller");
  p.plate->RefreshStatus(false);
  EXPECT_EQ(p.Text(1022), "Renamed");
  p.plate->SetCorrectedDisplay(false);
  EXPECT_EQ(p.Text(1193), "Original");
}

// The LTC phase and the MIDI delay: minus one frame above half a frame.
TEST(MachineFacePlate, PhaseAndDelayTexts) {
  struct Case {
    int64_t ms;
    int rate;
    int delay;
  } const cases[] = {{50, 25, 10}, {20, 25, 20}, {21, 25, -19}, {0, 25, 0}, {16, 30, 16}, {17, 30, -16}};
  for (const Case& c : cases) {
    EXPECT_EQ(CMachineDialog::DelayDisplay(c.ms, c.rate), c.delay) << c.ms;
    EXPECT_EQ(CMachineDialog::LtcPhaseDisplay(c.ms, c.rate), c.delay + 8) << c.ms;
  }
}

// The LTC generator's pause lamp works on an LTC generator only.
TEST(MachineFacePlate, LtcGeneratorPauseLamp) {
  {
    Ptr<VMachine> other = Controller(false);
    PlateInRack<CLTCGeneratorDlg> p(other, u"LTCOut.gix");
    ASSERT_TRUE(p.created);
    p.Click(1205);
    p.plate->RefreshTexts();
    EXPECT_FALSE(p.Lamp(1205));
  }
  Ptr<VMachine> generator(new LTCGeneratorMachine());
  PlateInRack<CLTCGeneratorDlg> p(generator, u"LTCOut.gix");
  ASSERT_TRUE(p.created);
  auto* g = static_cast<LTCGeneratorMachine*>(generator.get());
  const bool before = g->GetLtcOnPause();
  p.Click(1205);
  EXPECT_NE(g->GetLtcOnPause(), before);
  p.plate->RefreshTexts();
  EXPECT_EQ(p.Lamp(1205), !before);
  p.Click(1205);
  EXPECT_EQ(g->GetLtcOnPause(), before);
}

// The MIDI face plate's track lamps: off in "Preview", blinking with armed tracks.
TEST(MachineFacePlate, MidiTrackLamps) {
  Ptr<VMachine> m = CreateMachineByClassKey("MIDI Master");
  ASSERT_TRUE(m);
  m->Reset();
  PlateInRack<CMidiMachineDlg> p(m);
  ASSERT_TRUE(p.created);
  EXPECT_EQ(p.plate->GetPortKind(), 2);
  ClockAt(200);
  p.plate->RefreshStatus(false);
  const bool armed = m->IsTrackArmed(0);
  EXPECT_EQ(p.Lamp(9001), armed);
  m->SetUserValue(1);
  p.plate->RefreshStatus(false);
  EXPECT_FALSE(p.Lamp(9001));
  m->SetUserValue(0);
  ClockAt(700);
  p.plate->RefreshStatus(false);
  EXPECT_FALSE(p.Lamp(9001));
}
