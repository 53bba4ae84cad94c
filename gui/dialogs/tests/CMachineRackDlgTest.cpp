#include "gui/dialogs/CMachineRackDlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "control/machines/MachineClasses.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/VirtualController.h"
#include "gui/dialogs/CRackNameDlg.h"
#include "gui/dialogs/MachineRackWindows.h"
#include "gui/dialogs/tests/MachineWindowsTestSupport.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/draw/testing/GuiTest.h"

namespace {

/// A rack without a comm card and its window, shown.
struct RackWindow {
  explicit RackWindow(int machines = 0, bool own = false) {
    if (own) controller.SetSingleMachine(Ptr<VMachine>(new VirtualController()));
    window = std::make_unique<CMachineRackDlg>(&controller);
    created = window->Create(nullptr);
    for (int i = 0; i < machines; ++i) Add(u"VC " + QString::number(i).toStdU16String());
    window->show();
  }
  int Add(const std::u16string& name) {
    Ptr<VMachine> m(new VirtualController());
    m->Reset();
    const int slot = controller.AddMachineToRack(m);
    m->SetName(name);
    return slot;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      GuiTestClock().AdvanceMilliseconds(CMachineRackDlg::kTickMs);
      window->Tick();
    }
  }
  bool MenuHas(const QString& text) const {
    for (const QString& item : window->MenuItems()) {
      if (item.trimmed() == text || item.contains(" " + text)) return true;
    }
    return false;
  }

  MachineWindowsEnvironment environment;
  RackController controller{nullptr};
  std::unique_ptr<CMachineRackDlg> window;
  bool created = false;
};

}  // namespace

// One face plate per machine down the machine area, in slot order; a plate straddling
// the bottom is cut there without its skin being rebuilt; those below are hidden.
TEST(MachineRackWindow, StacksFacePlatesAndCutsTheLastOne) {
  RackWindow r(6);
  ASSERT_TRUE(r.created);
  const QRect area = r.window->GetControl(CMachineRackDlg::kMachineArea)->geometry();
  int y = area.top();
  int cut = -1;
  for (int slot = 0; slot < 6; ++slot) {
    CMachineDialog* plate = r.window->FacePlate(slot);
    ASSERT_NE(plate, nullptr) << slot;
    EXPECT_EQ(plate->GetRackIndex(), slot);
    EXPECT_EQ(plate->x(), area.left());
    const int full = plate->PlacementRect().height();
    if (y > area.bottom()) {
      EXPECT_FALSE(plate->isVisible()) << slot;
    } else if (y + full - 1 > area.bottom()) {
      cut = slot;
      EXPECT_EQ(plate->geometry().bottom(), area.bottom()) << slot;
      EXPECT_EQ(plate->LoadCount(), 1) << slot;  // cut, not rebuilt
      EXPECT_TRUE(plate->isVisible());
    } else {
      EXPECT_EQ(plate->y(), y) << slot;
      EXPECT_EQ(plate->height(), full) << slot;
    }
    y += full;
  }
  EXPECT_GE(cut, 0);
}

// Scrolling: nothing above the top; the wheel moves half its delta; the bottom stops.
TEST(MachineRackWindow, ScrollsTheColumn) {
  RackWindow r(8);
  ASSERT_TRUE(r.created);
  r.window->ScrollBy(CMachineRackDlg::Scroll::kLineUp);
  EXPECT_EQ(r.window->ScrollOffset(), 0);
  r.window->ScrollBy(CMachineRackDlg::Scroll::kLineDown);
  EXPECT_EQ(r.window->ScrollOffset(), 20);
  r.window->WheelBy(-120);  // one notch down
  EXPECT_EQ(r.window->ScrollOffset(), 80);
  r.window->WheelBy(120);
  EXPECT_EQ(r.window->ScrollOffset(), 20);
  const int y = r.window->FacePlate(1)->y();
  r.window->ScrollBy(CMachineRackDlg::Scroll::kPageDown);
  EXPECT_EQ(r.window->FacePlate(1)->y(), y - 150);
  r.window->ScrollBy(CMachineRackDlg::Scroll::kBottom);
  const int bottom = r.window->ScrollOffset();
  EXPECT_GT(bottom, 170);
  r.window->WheelBy(-120);
  EXPECT_EQ(r.window->ScrollOffset(), bottom);
  r.window->ScrollBy(CMachineRackDlg::Scroll::kTop);
  EXPECT_EQ(r.window->ScrollOffset(), 0);
}

// A rack holding the program's own machine offers no frame rate.
TEST(MachineRackWindow, OwnMachineHidesTheFrameRateMenu) {
  {
    RackWindow r(1);
    EXPECT_TRUE(r.MenuHas("Frame Rate"));
    EXPECT_TRUE(r.window->OnMenuCommand(CMachineRackDlg::kFilm));
    int32_t n = 0, d = 0;
    bool drop = false;
    r.controller.Rack()->GetFrameRate(&n, &d, &drop);
    EXPECT_EQ(n, 24);
    EXPECT_TRUE(r.MenuHas("32 FILM [checked]"));
  }
  RackWindow own(0, true);
  ASSERT_TRUE(own.created);
  EXPECT_FALSE(own.MenuHas("Frame Rate"));
  EXPECT_FALSE(own.window->OnMenuCommand(CMachineRackDlg::kFilm));
  EXPECT_EQ(own.window->windowTitle(), "Virtual Controller machine control");
}

// Renaming keeps 63 characters and titles the window.
TEST(MachineRackWindow, RenameKeepsSixtyThreeCharacters) {
  RackWindow r;
  const QString seventy = QString("x").repeated(70);
  WhenModalShows([&seventy](QWidget* w) {
    static_cast<QLineEdit*>(FindControl(w, CRackNameDlg::kName))->setText(seventy);
    static_cast<CMFCGuixDialog*>(w)->OnOK();
  });
  EXPECT_TRUE(r.window->OnMenuCommand(CMachineRackDlg::kRename));
  EXPECT_EQ(r.controller.Rack()->GetName(), std::u16string(63, u'x'));
  EXPECT_EQ(r.window->windowTitle(), seventy.left(63));
}

// Closing a changed rack asks; Cancel keeps the window, No lets it go.
TEST(MachineRackWindow, CloseAsksAboutAChangedRack) {
  RackWindow r(1);
  r.controller.Rack()->SetChanged(true);
  r.environment.Seen().UI().PushAnswer(u"2");
  r.window->close();
  EXPECT_TRUE(r.window->isVisible());
  r.environment.Seen().UI().PushAnswer(u"1");
  r.window->close();
  EXPECT_FALSE(r.window->isVisible());
}

// Arming a drop-in titles the window within one tick; disarming gives the name back.
TEST(MachineRackWindow, DropInTitle) {
  RackWindow r(1);
  r.window->ToggleDropIn();
  EXPECT_TRUE(r.window->GetControl(CMachineRackDlg::kExecute)->isVisible());
  r.Ticks(1);
  EXPECT_TRUE(r.window->windowTitle().startsWith("Halvan : Drop in Record in: 00:00:00:00 out: "));
  r.window->ToggleDropIn();
  r.Ticks(1);
  EXPECT_EQ(r.window->windowTitle(), "New Rack");
  EXPECT_FALSE(r.window->GetControl(CMachineRackDlg::kExecute)->isVisible());
}

// A machine whose new device type brings another face-plate skin gets a new face
// plate in the same slot.
TEST(MachineRackWindow, NewDeviceTypeRebuildsTheFacePlate) {
  RackWindow r;
  {
    Ptr<VMachine> profile = CreateMachineByClassKey("9PinSlave");
    profile->SetDeviceType(0x2025);
    profile->SetName(u"Deck");
    MachineSettings s = profile->GetSettings();
    s.trackLayout = 1;
    profile->SetSettings(s);
    ASSERT_TRUE(SaveMachineToDatabase(profile));
  }
  Ptr<VMachine> deck = CreateMachineByClassKey("9PinSlave");
  deck->Reset();
  ASSERT_EQ(r.controller.AddMachineToRack(deck), 0);
  r.Ticks(2);
  CMachineDialog* before = r.window->FacePlate(0);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->SkinFile(), u"NinePinMachine.gix");
  deck->SetDeviceType(0x2025);
  r.Ticks(1);
  CMachineDialog* after = r.window->FacePlate(0);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->SkinFile(), u"NinePinMachine24tracks.gix");
  EXPECT_EQ(after->GetRackIndex(), 0);
  EXPECT_EQ(deck->GetName(), u"Deck");
}

// A face plate's rebuild message (the mini face plate) swaps its skin.
TEST(MachineRackWindow, MiniFacePlateMessageRebuildsThePlate) {
  RackWindow r;
  Ptr<VMachine> deck = CreateMachineByClassKey("9PinSlave");
  deck->Reset();
  ASSERT_EQ(r.controller.AddMachineToRack(deck), 0);
  CMachineDialog* plate = r.window->FacePlate(0);
  const int full = plate->height();
  QWidget* toggle = plate->GetControl(1302);
  ASSERT_NE(toggle, nullptr);
  QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, toggle->rect().center());
  DeliverPosted();
  ASSERT_NE(r.window->FacePlate(0), nullptr);
  EXPECT_EQ(r.window->FacePlate(0)->SkinFile(), u"NinePinMiniMachine.gix");
  EXPECT_LT(r.window->FacePlate(0)->height(), full);
}

// "Save Rack" without a rack file saves as: the rack takes the file's title.
TEST(MachineRackWindow, SaveRackWithoutAFileSavesAs) {
  RackWindow r(1);
  ScopedTempFolder folder{"orvix-rackfile"};
  const std::u16string path = NativeToProgramPath((folder / "Studio B.avr").string());
  r.environment.Seen().UI().PushAnswer(path);
  EXPECT_TRUE(r.window->OnMenuCommand(CMachineRackDlg::kSaveRack));
  EXPECT_TRUE(std::filesystem::exists(folder / "Studio B.avr"));
  EXPECT_EQ(r.controller.Rack()->GetName(), u"Studio B");
  EXPECT_EQ(r.window->windowTitle(), "Studio B");
}

// The facade's rack gets its window from the GUI's window host: made hidden as the rack
// opens (the own machine's face plate in it), shown by "view rack", gone with the rack.
TEST(MachineRackWindow, TheFacadeRackGetsItsWindow) {
  MachineWindowsEnvironment environment;
  MachineRackWindows windows;
  windows.Install();
  HalvanApiSetOwnMachine(Ptr<VMachine>(new VirtualController()), nullptr);
  HalvanRackHandle rack = HalvanApiOpenRackWindow();
  ASSERT_NE(rack, nullptr);
  QPointer<CMachineRackDlg> window = windows.Window();
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->isVisible());
  EXPECT_NE(window->FacePlate(0), nullptr);
  EXPECT_TRUE(HalvanApiShowRackWindow(true));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(HalvanApiCloseRackWindow(rack));
  EXPECT_TRUE(window.isNull());
  EXPECT_FALSE(HalvanApiShowRackWindow(true));
  windows.Uninstall();
  HalvanApiSetOwnMachine(Ptr<VMachine>(), nullptr);
}
