/*
 * Shows one rack of machines as a column of face plates and turns the operator's buttons, menu
 * commands and scrolling into calls on the RackController. Construct registers the window with the
 * controller, Create and OnInitDialog build the skin, menus and layout, and only then does the
 * timer start. From there Tick carries the live state: it runs the controller's tick, compares the
 * rack with the last values shown and redraws what differs. LayoutFacePlates turns m_scrollOffset
 * into plate positions and sets the scroll range that the scrolling methods clamp against. Whether
 * m_ownedController is set decides if closing ends the rack or merely hides the window.
 */
#include "gui/dialogs/CMachineRackDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Clock.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineControlGroup.h"
#include "engines/VMachine.h"
#include "gui/dialogs/CAddMachineDlg.h"
#include "gui/dialogs/CConfigureRackDlg.h"
#include "gui/dialogs/CDeleteMachineDlg.h"
#include "gui/dialogs/CHalvanAboutDlg.h"
#include "gui/dialogs/CLTCGeneratorDlg.h"
#include "gui/dialogs/CMidiMachineDlg.h"
#include "gui/dialogs/CMiniRack.h"
#include "gui/dialogs/CNinePinMachineDlg.h"
#include "gui/dialogs/CPatchMachineDlg.h"
#include "gui/dialogs/CRackNameDlg.h"
#include "gui/dialogs/CSelectPortDlg.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/dialogs/HalvanLocator.h"
#include "gui/dialogs/LTCMachineDlg.h"
#include "gui/dialogs/VirtualControllerDlg.h"
#include "gui/draw/CCoolButton.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// The function-local static is built on first use, so a watch can be set before any rack window
// exists. It stays empty until then, which PickPort tests before calling it.
std::function<void(CSelectPortDlg&)>& PortPickerWatch() {
  static std::function<void(CSelectPortDlg&)> watch;
  return watch;
}

// Folds only A to Z, so "VTR.GIX" equals "vtr.gix" while accented letters must match exactly. The
// length test comes first because the loop indexes b with the bounds of a.
bool RackSameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

bool RackClassIs(VMachine& m, const char* key) { return std::strcmp(m.GetClassName(), key) == 0; }

QString RackText(const std::u16string& t) { return QString::fromUtf16(t.data(), qsizetype(t.size())); }

// Labels and patterns alternate between single bars, and the double bar ends the list.
const char16_t* const kRackFilter = u"Halvan Rack Files(*.avr)|*.avr|All Files|*.*||";

/// A rack-file name the user typed without a folder is one of the base folder.
std::u16string RackAnchoredPath(const std::u16string& path) {
  // Returned unchanged are an empty path, one starting with a slash or backslash, and one with a
  // colon, such as "C:\racks\a.avr". Everything else is put under the base folder, including a
  // relative "sub\a.avr". Empty stays empty so that AskRackPath can report it as no choice.
  if (path.empty() || path[0] == u'\\' || path[0] == u'/' || path.find(u':') != std::u16string::npos) return path;
  std::u16string base = GetBaseFolder();
  // With base "D:\Halvan" and path "studio.avr" the result is "D:\Halvan\studio.avr". A base that
  // already ends in a backslash gets no second one, and an empty base leaves the path as typed.
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  return base + path;
}

}  // namespace

// One watch serves all rack windows. Setting another replaces it, and an empty function turns it
// off.
void CMachineRackDlg::SetPortPickerWatch(std::function<void(CSelectPortDlg&)> watch) {
  PortPickerWatch() = std::move(watch);
}

// m_ownedController stays null here, which is how Close and the destructor know that the rack
// outlives the window.
CMachineRackDlg::CMachineRackDlg(RackController* rack, QWidget* parent) : CMachineDialog(parent), m_controller(rack) {
  Construct();
}

// m_controller is declared before m_ownedController, so it is initialised first and reads
// rack.get() before the pointer is moved away. Swapping the two members in the class would leave
// m_controller null.
CMachineRackDlg::CMachineRackDlg(std::unique_ptr<RackController> rack, QWidget* parent)
    : CMachineDialog(parent), m_controller(rack.get()), m_ownedController(std::move(rack)) {
  Construct();
}

void CMachineRackDlg::Construct() {
  SetSkinFile(u"rack.gix");
  SetParentRelative(false);
  // The destructor takes this pointer back, since a controller that is not owned can live longer
  // than the window.
  m_controller->SetUi(this);
  m_scrollBar = new QScrollBar(Qt::Vertical, this);
  m_scrollBar->setRange(0, 100);
  m_scrollBar->setPageStep(99);
  // Qt emits actionTriggered before it adopts the slider position as the value. The setValue in
  // LayoutFacePlates therefore overrides Qt's own step, and the distances in ScrollBy are the ones
  // that count. setValue does not emit this signal, so a layout cannot start another scroll.
  connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: ScrollBy(Scroll::kLineDown); break;
      case QAbstractSlider::SliderSingleStepSub: ScrollBy(Scroll::kLineUp); break;
      case QAbstractSlider::SliderPageStepAdd: ScrollBy(Scroll::kPageDown); break;
      case QAbstractSlider::SliderPageStepSub: ScrollBy(Scroll::kPageUp); break;
      case QAbstractSlider::SliderToMinimum: ScrollBy(Scroll::kTop); break;
      case QAbstractSlider::SliderToMaximum: ScrollBy(Scroll::kBottom); break;
      case QAbstractSlider::SliderMove:
        // The thumb only marks a relayout; the timer does it 50 ms later.
        m_scrollOffset = std::clamp(m_scrollBar->sliderPosition(), 0, std::max(0, m_scrollRange - m_scrollPage));
        // Each further move stamps the time again, so the plates follow once the thumb has rested.
        // With moves at 0, 30 and 60 ms, the layout comes on the first tick later than 110 ms.
        m_scrollRelayoutPending = true;
        m_relayoutTime = CurrentClock().TickCount();
        break;
      default: break;
    }
  });
}

// Order matters throughout: the controller is closed while it can still reach this window, then
// detached from it, and the face plates are released before the base class destructor deletes the
// child widgets.
CMachineRackDlg::~CMachineRackDlg() {
  m_timer.stop();
  // A further rack is written (with save on close) as its window goes; the facade
  // writes its own rack when it closes it.
  if (!m_closing && m_ownedController) m_controller->Close();
  CloseMiniRack();
  // A QPointer yields null once its widget is gone, and deleting null does nothing, so a panel
  // that was destroyed earlier needs no test.
  delete m_jogPanel.data();
  m_controller->SetUi(nullptr);
  // The face plates are this window's children: the rack lets them go first.
  if (m_ownedController) {
    m_ownedController.reset();
  } else if (Rack()) {
    // A rack that is not owned lives on, so its slots are emptied one by one. Otherwise it would
    // keep handles to plates that Qt deletes with this window.
    for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
      if (Rack()->GetMachine(slot)) Rack()->ReplaceFacePlate(slot, nullptr);
    }
  }
}

bool CMachineRackDlg::Create(QWidget* owner) {
  // Qt::Window keeps this a top-level window even with an owner. Qt also hides a widget when its
  // parent is set, so the caller has to show it after success.
  setParent(owner, Qt::Window);
  return OnInitDialog();
}

bool CMachineRackDlg::OnInitDialog() {
  // On failure nothing below has run: there is no timer and m_menu is still null, which is why
  // other methods test it.
  if (!CMachineDialog::OnInitDialog()) return false;
  m_scrollBar->raise();
  BuildMenus();
  // UpdateTitle skips a title equal to the one last shown. Clearing the memory makes it write the
  // title to the window again.
  m_shownTitle.clear();
  UpdateTitle();
  const bool armed = Rack()->IsDropInArmed();
  if (QWidget* w = GetControl(kExecute)) w->setVisible(armed);
  if (QWidget* w = GetControl(kExecuteText)) w->setVisible(armed);
  UpdateFrameRateDisplay();
  UpdateMasterModeCheck();
  ShowMasterName();
  // Face plates made before the window had its skin take their place now.
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    if (CMachineDialog* plate = FacePlate(slot)) PlaceFacePlate(plate);
  }
  // Must follow the placing loop, because the layout stacks the plates by the heights of their
  // placement rectangles.
  LayoutFacePlates();
  m_timer.start(kTickMs, this);
  return true;
}

// Gives an empty rectangle when the skin has no such control. LayoutFacePlates and PlaceFacePlate
// test for that.
QRect CMachineRackDlg::MachineArea() const {
  if (QWidget* area = GetControl(kMachineArea)) return area->geometry();
  return QRect();
}

CMiniRack* CMachineRackDlg::MiniRack() const { return m_miniRack.data(); }

// Null for a slot without a plate, for a face plate that is not a FacePlateHandle, and for a
// handle whose plate is null, so callers must test the result.
CMachineDialog* CMachineRackDlg::FacePlate(int slot) const {
  auto* handle = dynamic_cast<FacePlateHandle*>(Rack()->GetFacePlate(slot));
  return handle != nullptr ? handle->Plate() : nullptr;
}

// The exact, case-sensitive class name chooses the dialog. Names not listed, "VirtualController"
// among them, get the nine-pin dialog. The plate has no parent yet; PlaceFacePlate puts it into
// this window.
CMachineDialog* CMachineRackDlg::NewFacePlate(VMachine& m) const {
  if (RackClassIs(m, "MIDI Master") || RackClassIs(m, "MIDI Slave")) return new CMidiMachineDlg();
  if (RackClassIs(m, "PatchMachine")) return new CPatchMachineDlg();
  if (RackClassIs(m, "LTCMachine")) return new LTCMachineDlg();
  if (RackClassIs(m, "LTC Generator")) return new CLTCGeneratorDlg();
  return new CNinePinMachineDlg();
}

// Serves new and existing plates alike, told apart by their parent. A new plate is created even
// when the machine area is still empty, and OnInitDialog calls this again once the area is known.
void CMachineRackDlg::PlaceFacePlate(CMachineDialog* plate) {
  const QRect area = MachineArea();
  // Room is left for the scroll bar on the right: an area 600 wide with a bar 16 wide gives plates
  // of 584.
  const QRect place(area.left(), area.top(), area.width() - m_scrollBar->width(), area.height());
  plate->SetKeepAspect(true);
  if (plate->parentWidget() != this) {
    if (!area.isEmpty()) plate->SetPlacementRect(place);
    plate->CreateDynamicDialog(this, true);
  } else if (!area.isEmpty() && plate->PlacementRect().width() != place.width()) {
    // Only a plate whose width changed builds its skin again.
    plate->LoadSkin(place);
  }
}

// Called by the controller for a machine that needs a plate. Machine, skin and host are set before
// PlaceFacePlate, since that call creates the dialog from them. An empty skin name leaves the
// plate's own choice in place, and a null machine gives no plate.
std::unique_ptr<MachineFacePlate> CMachineRackDlg::MakeFacePlate(const Ptr<VMachine>& machine,
                                                                 const std::u16string& skin) {
  if (!machine) return nullptr;
  CMachineDialog* plate = NewFacePlate(*machine);
  plate->SetMachine(machine);
  if (!skin.empty()) plate->SetSkinFile(skin);
  plate->SetHost(this, this);
  plate->SetCorrectedDisplay(Rack()->IsCorrectedDisplay());
  PlaceFacePlate(plate);
  // The extra panel appears only when the program was started with -jog. It is a child of this
  // window and not part of the scrolled column.
  if (RackClassIs(*machine, "VirtualController") && ConfigCommandLineHas(u"-jog")) {
    auto* panel = new VirtualControllerDlg(machine, this);
    panel->show();
    m_jogPanel = panel;
  }
  return std::make_unique<FacePlateHandle>(plate);
}

void CMachineRackDlg::RackChanged() {
  // The frame-rate menu is offered only while the rack holds no own machine.
  if (m_menu != nullptr && (m_rateMenu != nullptr) == bool(Rack()->GetOwnMachine())) {
    // The test above is true when menu and rack disagree: a rate menu exists although the rack has
    // an own machine, or none exists although it has none. New actions start unchecked, so the two
    // updates below must follow.
    BuildMenus();
    UpdateFrameRateDisplay();
    UpdateMasterModeCheck();
  }
  LayoutFacePlates();
  ShowMasterName();
  UpdateTitle();
}

// Runs the picker modally and returns the chosen port, or -1 when the operator cancels. The watch
// sees the picker after its card, kind mask and probe flag are set.
int CMachineRackDlg::PickPort(int kind, bool probe) {
  CSelectPortDlg picker(this);
  picker.SetCard(m_controller->Card());
  picker.SetPortKindMask(kind);
  picker.SetProbe(probe);
  if (PortPickerWatch()) PortPickerWatch()(picker);
  if (picker.RunDynamicDialog(this) != kIdOk) return -1;
  return picker.GetChosenPort();
}

bool CMachineRackDlg::MoveMachineToPort(const Ptr<VMachine>& machine, int port, bool second) {
  return m_controller->MoveMachineToPort(machine, port, second);
}

bool CMachineRackDlg::NeedsRebuild(const CMachineDialog& plate, VMachine& machine) {
  const MachineSettings settings = machine.GetSettings();
  return !RackSameText(plate.PictureSubFolder(), std::u16string(settings.picturesFolder)) ||
         !RackSameText(plate.SkinFile(), machine.GetFacePlateFile());
}

// Builds a complete new plate, possibly of another dialog class, before it replaces the old one in
// the slot. A plate pointer fetched earlier no longer stands for the slot afterwards. The new skin
// can have another height, so callers run LayoutFacePlates next.
void CMachineRackDlg::RebuildFacePlate(int slot) {
  const Ptr<VMachine> machine = Rack()->GetMachine(slot);
  if (!machine) return;
  CMachineDialog* plate = NewFacePlate(*machine);
  plate->SetMachine(machine);
  plate->SetSkinFile(machine->GetFacePlateFile());
  plate->SetHost(this, this);
  plate->SetRackIndex(slot);
  PlaceFacePlate(plate);
  plate->RefreshTexts();
  plate->SetCorrectedDisplay(Rack()->IsCorrectedDisplay());
  Rack()->ReplaceFacePlate(slot, std::make_unique<FacePlateHandle>(plate));
}

void CMachineRackDlg::IdentifyMachine(int slot) {
  // The controller goes first, because identifying the machine can change the folder and skin that
  // NeedsRebuild compares.
  m_controller->IdentifyMachine(slot);
  const Ptr<VMachine> machine = Rack()->GetMachine(slot);
  CMachineDialog* plate = FacePlate(slot);
  // Plates of these two classes keep their skin whatever the machine reports. Tick makes the same
  // exception, so a change here belongs there too.
  if (machine && plate != nullptr && !RackClassIs(*machine, "PatchMachine") && !RackClassIs(*machine, "LTCMachine") &&
      NeedsRebuild(*plate, *machine)) {
    RebuildFacePlate(slot);
  }
  LayoutFacePlates();
  ShowMasterName();
}

void CMachineRackDlg::ShowMasterName() { SetText(kMasterName, m_controller->ShowMasterName()); }

void CMachineRackDlg::UpdateTitle() {
  std::u16string title = m_controller->GetTitle();
  // The controller's title wins and the rack name is only the fallback. Code that renames the rack
  // therefore calls SetTitle before UpdateTitle.
  if (title.empty()) title = Rack()->GetName();
  // Tick comes here every 40 ms, and this keeps it from setting an unchanged window title each
  // time.
  if (title == m_shownTitle) return;
  m_shownTitle = title;
  setWindowTitle(RackText(title));
}

// Stacks the plates from top to bottom in slot order, hides those outside the machine area and
// derives the scroll range from their total height. Empty slots take no room. Without a machine
// area nothing changes, not even the range.
void CMachineRackDlg::LayoutFacePlates() {
  const QRect area = MachineArea();
  if (area.isEmpty()) return;
  int y = area.top() - m_scrollOffset;
  int total = 0;
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    CMachineDialog* plate = FacePlate(slot);
    if (plate == nullptr) continue;
    // A plate's own height is that of its skin (a plate cut at the bottom keeps it).
    const int height = plate->PlacementRect().height() > 0 ? plate->PlacementRect().height() : plate->height();
    const QRect full(area.left(), y, area.width() - m_scrollBar->width(), height);
    // Take an area from 100 to 299, offset 150 and three plates 120 high. They start at -50, 70
    // and 190: the first ends above the area and is hidden, the other two overlap it and are
    // shown. QRect::bottom is the last row inside, hence the + 1.
    if (area.top() < y + height && y < area.bottom() + 1) {
      // Hidden, moved and shown again; a plate cut at the bottom keeps its full-size
      // skin (the show delivers the size change while reloading is off).
      plate->hide();
      const bool reload = plate->IsReloadOnResize();
      plate->SetReloadOnResize(false);
      plate->setGeometry(full);
      // In that example the third plate's last row is 309, ten below the area, so its height
      // shrinks from 120 to 110. A plate cut at the top is not shortened.
      if (full.bottom() > area.bottom()) plate->setGeometry(full.adjusted(0, 0, 0, area.bottom() - full.bottom()));
      plate->show();
      plate->SetReloadOnResize(reload);
    } else {
      plate->hide();
    }
    y += height;
    total += height;
  }
  m_scrollBar->setGeometry(area.right() + 1 - m_scrollBar->sizeHint().width(), area.top(),
                           m_scrollBar->sizeHint().width(), area.height());
  m_scrollBar->raise();
  if (total == 0) {
    // Equal range and page give a maximum offset of 0, so an empty rack cannot scroll.
    m_scrollRange = 100;
    m_scrollPage = 100;
  } else {
    m_scrollRange = total;
    // Three plates of 120 in an area of 200 give range 360, page 200 and a largest offset of 160.
    // When all plates fit, the page is total - 1, which leaves offsets 0 and 1.
    m_scrollPage = area.height() >= total ? total - 1 : area.height();
  }
  m_scrollBar->blockSignals(true);
  m_scrollBar->setRange(0, std::max(0, m_scrollRange - m_scrollPage));
  m_scrollBar->setPageStep(m_scrollPage);
  m_scrollBar->setValue(m_scrollOffset);
  m_scrollBar->blockSignals(false);
}

void CMachineRackDlg::RedrawFacePlates() {
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    if (CMachineDialog* plate = FacePlate(slot)) {
      plate->RefreshTexts();
      // repaint draws at once, where update would wait for the event loop, so scrolling shows its
      // result before the next event.
      plate->repaint();
    }
  }
}

void CMachineRackDlg::SetScrollOffset(int offset) {
  // Clamps against the range of the last layout. With range 360 and page 200, a request for 99999
  // becomes 160 and a negative one becomes 0.
  m_scrollOffset = std::clamp(offset, 0, std::max(0, m_scrollRange - m_scrollPage));
  LayoutFacePlates();
  RedrawFacePlates();
}

void CMachineRackDlg::ScrollBy(Scroll how) {
  const int maximum = std::max(0, m_scrollRange - m_scrollPage);
  const bool up = how == Scroll::kLineUp || how == Scroll::kPageUp || how == Scroll::kTop;
  // At either end nothing can move, so the costly hiding, moving and repainting of the plates is
  // skipped.
  if ((up && m_scrollOffset == 0) || (!up && m_scrollOffset >= maximum)) return;
  int offset = m_scrollOffset;
  switch (how) {
    case Scroll::kLineUp: offset -= 20; break;
    case Scroll::kLineDown: offset += 20; break;
    case Scroll::kPageUp: offset -= 150; break;
    case Scroll::kPageDown: offset += 150; break;
    case Scroll::kTop: offset = 0; break;
    // Any value beyond the column would do, as SetScrollOffset cuts it to the largest offset.
    case Scroll::kBottom: offset = 99999; break;
  }
  SetScrollOffset(offset);
}

void CMachineRackDlg::WheelBy(int delta) {
  const int maximum = std::max(0, m_scrollRange - m_scrollPage);
  // A delta of 120 scrolls up by 60 pixels; from offset 40 that gives -20, clamped to 0. Integer
  // division turns a delta of 1 or -1 into 0, which is ignored.
  const int step = delta / 2;
  if (step == 0 || (step > 0 && m_scrollOffset == 0) || (step < 0 && m_scrollOffset >= maximum)) return;
  SetScrollOffset(m_scrollOffset - step);
}

void CMachineRackDlg::wheelEvent(QWheelEvent* event) {
  WheelBy(event->angleDelta().y());
  event->accept();
}

void CMachineRackDlg::resizeEvent(QResizeEvent* event) {
  // The skin is rebuilt once the size has settled (500 ms), not on every step.
  QDialog::resizeEvent(event);
  // A size change during loading comes from the skin work itself. Counting it would schedule
  // another rebuild.
  if (IsLoading()) return;
  m_relayoutPending = true;
  m_relayoutTime = CurrentClock().TickCount();
}

// Shows the rack's own frame rate in the menu and the text, and refreshes the video recording
// check mark as well. The measured reference rate is handled in Tick.
void CMachineRackDlg::UpdateFrameRateDisplay() {
  int32_t n = 25, d = 1;
  bool drop = false;
  Rack()->GetFrameRate(&n, &d, &drop);
  const double rate = d > 0 ? double(n) / d : 0.0;
  const int whole = int(rate);
  const int rounded = int(std::lround(rate));
  // PAL is the fallback for rates that match no other entry. 30000/1001 gives 29.97, so whole is
  // 29 and rounded is 30; 24000/1001 gives 23.976, which rounds to 24 and checks FILM. An exact 30
  // also checks an NTSC entry, but its text names neither drop nor non-drop.
  int check = kPal;
  if ((whole == 29 || rounded == 30) && drop) check = kNtscDrop;
  else if (whole == 29 || rounded == 30) check = kNtsc;
  else if (rounded == 24) check = kFilm;
  if (m_rateMenu != nullptr) {
    for (QAction* a : m_rateMenu->actions()) a->setChecked(a->data().toInt() == check);
  }
  if (m_menu != nullptr) {
    for (QAction* a : m_menu->actions()) {
      if (a->data().toInt() == kAllowVideoRecording) a->setChecked(IsVideoRecordingAllowed());
    }
  }
  SetText(kRateDisplay, QString::asprintf("%2.2f FPS %s", rate, whole == 29 ? (drop ? "drop" : "non-drop") : "")
                            .toStdU16String());
  // Makes the next visible tick write the reference rate again, because its colour depends on the
  // rack rate that may just have changed.
  m_rateShownOnce = false;
}

void CMachineRackDlg::UpdateMasterModeCheck() {
  const int mode = Rack()->GetMasterMode();
  // Stored even when there is no menu, or Tick would see a difference and call this on every pass.
  m_shownMasterMode = mode;
  if (m_masterMenu == nullptr) return;
  // Modes 0, 1 and 2 stand for the consecutive ids 23, 24 and 25. OnMenuCommand does the reverse
  // subtraction, so these ids must stay in sequence.
  for (QAction* a : m_masterMenu->actions()) a->setChecked(a->data().toInt() == kNoMasterSwitching + mode);
}

// Can run again at any time, since deleting a null menu does nothing. The sub-menus are children
// of m_menu and go with it, so both sub-menu pointers are stale until they are set again below.
void CMachineRackDlg::BuildMenus() {
  delete m_menu;
  m_menu = new QMenu(this);
  auto add = [this](QMenu* menu, int id, const char* text, bool checkable = false) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setCheckable(checkable);
    // triggered fires when the operator chooses an entry but not on setChecked, so refreshing the
    // check marks does not run commands.
    connect(a, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
    return a;
  };
  m_menu->addSeparator();
  add(m_menu, kRename, "Rename Rack");
  add(m_menu, kClearRack, "Clear Rack");
  add(m_menu, kLoadRack, "Load Rack");
  add(m_menu, kSaveRack, "Save Rack");
  add(m_menu, kSaveAs, "Save As...");
  m_menu->addSeparator();
  add(m_menu, kSetPreroll, "Set Preroll");
  m_masterMenu = m_menu->addMenu(QStringLiteral("AutoSwitch Master"));
  add(m_masterMenu, kNoMasterSwitching, "No TC Master switching", true);
  add(m_masterMenu, kAutoSwitchMaster, "AutoSwitch TC Master", true);
  add(m_masterMenu, kAutoSwitchVtr, "AutoSwitch TC Master (VTR mode)", true);
  add(m_menu, kAllowVideoRecording, "Allow Video Recording", true)->setChecked(IsVideoRecordingAllowed());
  // Must be null when no rate menu is made: it would otherwise point into the deleted menu, and
  // RackChanged reads it to learn whether the menu exists.
  m_rateMenu = nullptr;
  if (!Rack()->GetOwnMachine()) {
    m_rateMenu = m_menu->addMenu(QStringLiteral("Frame Rate"));
    add(m_rateMenu, kFilm, "FILM", true);
    add(m_rateMenu, kPal, "PAL", true);
    add(m_rateMenu, kNtsc, "NTSC", true);
    add(m_rateMenu, kNtscDrop, "NTSC Drop Frame", true);
  }
  m_menu->addSeparator();
  add(m_menu, kAbout, "About Halvan");
}

QStringList CMachineRackDlg::MenuItems() const {
  QStringList items;
  if (m_menu == nullptr) return items;
  // A std::function rather than auto, because the lambda calls itself for sub-menus. A checked
  // entry one level down reads "  23 No TC Master switching [checked]".
  std::function<void(const QMenu*, const QString&)> walk = [&](const QMenu* menu, const QString& indent) {
    for (const QAction* a : menu->actions()) {
      if (a->isSeparator()) {
        items << indent + QStringLiteral("-");
      } else if (a->menu() != nullptr) {
        items << indent + a->text();
        walk(a->menu(), indent + QStringLiteral("  "));
      } else {
        items << indent + QStringLiteral("%1 %2%3").arg(a->data().toInt()).arg(a->text(),
                                                                                 a->isChecked() ? " [checked]" : "");
      }
    }
  };
  walk(m_menu, QString());
  return items;
}

void CMachineRackDlg::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once; the chosen command arrives later through the triggered signal.
  if (m_menu != nullptr) m_menu->popup(event->globalPos());
}

// Asks for a file to load or save. The buffer carries the proposal into the dialog and the choice
// back out. On cancel the result is false and *path keeps its value.
bool CMachineRackDlg::AskRackPath(bool open, const std::u16string& proposed, std::u16string* path) {
  char16_t buffer[260] = {};
  plat::WideCopy(buffer, 260, proposed.c_str());
  if (!UserFileDialog(open ? u"Load Rack" : u"Save As...", buffer, u"avr", kRackFilter, open)) return false;
  *path = RackAnchoredPath(buffer);
  return !path->empty();
}

bool CMachineRackDlg::AskSavePath(const std::u16string& proposed, std::u16string* path) {
  return AskRackPath(false, proposed, path);
}

bool CMachineRackDlg::OnMenuCommand(int id) {
  const Ptr<MachineControlGroup>& rack = Rack();
  switch (id) {
    case kRename: {
      CRackNameDlg prompt(this);
      prompt.SetName(rack->GetName());
      if (prompt.RunDynamicDialog(this) == kIdOk) {
        // Names are cut to 63 characters here and in Save As.
        rack->SetName(prompt.GetName().substr(0, kRackNameLength));
        rack->SetChanged(true);
        m_controller->SetTitle(rack->GetName());
        UpdateTitle();
      }
      return true;
    }
    case kClearRack:
      m_controller->ClearRack();
      LayoutFacePlates();
      return true;
    case kLoadRack: {
      std::u16string path;
      if (AskRackPath(true, u"", &path)) {
        m_controller->ReadRackFile(path);
        // A loaded file can bring another name, rate and master mode, so the title, both check
        // marks and the rate text are refreshed along with the layout.
        m_controller->SetTitle(rack->GetName());
        LayoutFacePlates();
        UpdateFrameRateDisplay();
        UpdateMasterModeCheck();
        UpdateTitle();
      }
      return true;
    }
    case kSaveRack:
      // Once the rack has a file, Save writes to it without asking. A rack never saved falls
      // through to Save As.
      if (!m_controller->GetRackFile().empty()) {
        if (!m_controller->WriteRackFile(m_controller->GetRackFile())) UserWarning(u"Error occured saving file.");
        return true;
      }
      [[fallthrough]];
    case kSaveAs: {
      const std::u16string proposed =
          m_controller->GetRackFile().empty() ? rack->GetName() + u".avr" : m_controller->GetRackFile();
      std::u16string path;
      if (!AskRackPath(false, proposed, &path)) return true;
      const std::u16string oldName = rack->GetName();
      // The rack takes its name from the file: "D:\racks\studio.b.avr" becomes "studio.b". Only
      // the last extension is dropped, and a path without a separator is used from its start.
      std::u16string title = path.substr(path.find_last_of(u"\\/") == std::u16string::npos ? 0 : path.find_last_of(u"\\/") + 1);
      if (const std::size_t dot = title.rfind(u'.'); dot != std::u16string::npos) title.resize(dot);
      // The new name is in place while the file is written, and a failed write puts the old one
      // back.
      rack->SetName(title.substr(0, kRackNameLength));
      if (!m_controller->WriteRackFile(path)) {
        UserWarning(u"Error occured saving file.");
        rack->SetName(oldName);
      }
      m_controller->SetTitle(rack->GetName());
      UpdateTitle();
      return true;
    }
    case kSetPreroll: {
      HalvanLocator locator(this);
      locator.SetCaption(u"Enter the new preroll amount for this rack.");
      const TimeDomain& domain = CurrentTimeDomain();
      // Rate and drop flag come from the current time domain, so the time is entered in the
      // timecode the program is running with.
      locator.SetFrameRate(domain.GetFrameRate().GetRoundedRate(), domain.IsDropFrame());
      // Leaving the dialog with OK but without a defined time keeps the old preroll.
      if (locator.RunDynamicDialog(this) == kIdOk && locator.GetSelectedTime().IsDefined()) {
        rack->SetPrerollTime(locator.GetSelectedTime());
      }
      return true;
    }
    case kNoMasterSwitching:
    case kAutoSwitchMaster:
    case kAutoSwitchVtr:
      rack->SetMasterMode(id - kNoMasterSwitching);
      rack->SetChanged(true);
      // Qt has toggled only the clicked entry; this clears the mark of the previous mode.
      UpdateMasterModeCheck();
      return true;
    case kAllowVideoRecording:
      SetVideoRecordingAllowed(!IsVideoRecordingAllowed());
      UpdateFrameRateDisplay();
      return true;
    case kFilm:
    case kPal:
    case kNtsc:
    case kNtscDrop:
      if (rack->GetOwnMachine()) return false;  // the menu is not offered
      // NTSC is kept as the exact fraction 30000/1001. Both NTSC entries share it and differ only
      // in the drop flag.
      if (id == kFilm) rack->SetFrameRate(24, 1, false);
      else if (id == kPal) rack->SetFrameRate(25, 1, false);
      else rack->SetFrameRate(30000, 1001, id == kNtscDrop);
      UpdateFrameRateDisplay();
      return true;
    case kAbout: {
      CHalvanAboutDlg about(this);
      about.SetCard(m_controller->Card());
      about.RunDynamicDialog(this);
      return true;
    }
    default:
      return false;
  }
}

void CMachineRackDlg::RemoveMachines() {
  CDeleteMachineDlg dialog(this);
  dialog.SetRack(Rack());
  if (dialog.RunDynamicDialog(this) != kIdOk) return;
  for (const int slot : dialog.ChosenSlots()) {
    m_controller->RemoveMachine(slot);
    LayoutFacePlates();
  }
}

void CMachineRackDlg::ConfigureRack() {
  CConfigureRackDlg dialog(this);
  dialog.SetRack(Rack());
  // The same rule as for the rate menu: a rack with an own machine does not let the operator
  // choose the rate.
  dialog.SetRateLocked(bool(Rack()->GetOwnMachine()));
  dialog.RunDynamicDialog(this);
  UpdateFrameRateDisplay();
  UpdateMasterModeCheck();
  m_controller->SetTitle(Rack()->GetName());
  UpdateTitle();
}

void CMachineRackDlg::ToggleDropIn() {
  m_controller->ToggleDropIn();
  // The state is read back from the rack instead of being assumed, so lamp and button show what
  // the controller really did.
  const bool armed = Rack()->IsDropInArmed();
  SetLamp(kDropInLamp, armed);
  if (QWidget* w = GetControl(kExecute)) w->setVisible(armed);
  if (QWidget* w = GetControl(kExecuteText)) w->setVisible(armed);
}

void CMachineRackDlg::OpenMiniRack() {
  if (m_miniRack) return;
  // The rack window and the mini rack replace each other. While hidden, this window still ticks
  // the controller, but Tick leaves out the live display.
  hide();
  auto* mini = new CMiniRack(Rack(), this, this);
  if (m_miniRackPosition.x() < 0 || m_miniRackPosition.y() < 0) m_miniRackPosition = QPoint(10, 10);
  if (!mini->Create(m_miniRackPosition)) {
    delete mini;
    show();
    return;
  }
  m_miniRack = mini;
}

void CMachineRackDlg::CloseMiniRack() {
  if (!m_miniRack) return;
  const QPoint at = m_miniRack->pos();
  // A position with a negative coordinate is not remembered, so the next mini rack opens at the
  // last usable place.
  if (at.x() >= 0 && at.y() >= 0) m_miniRackPosition = at;
  CMiniRack* mini = m_miniRack.data();
  // Cleared before the deferred delete, so OpenMiniRack can make a new one at once. deleteLater is
  // needed because the request can come from the mini rack itself, whose code is then still
  // running.
  m_miniRack = nullptr;
  mini->deleteLater();
}

void CMachineRackDlg::FacePlateMessage(int message, int rackIndex) {
  switch (message) {
    case kMakeMaster:
      // The index has to be set first, since command 1018 makes the machine at that index the
      // master.
      m_controller->SetMasterIndex(rackIndex);
      OnCommand(1018);
      return;
    case kRebuild: IdentifyMachine(rackIndex); return;
    case kAlignToMaster: m_controller->AlignToMaster(rackIndex); return;
    case kRackChanged: Rack()->SetChanged(true); return;
    case kMiniRackClosed:
      CloseMiniRack();
      show();
      return;
    default: return;
  }
}

void CMachineRackDlg::OnCommand(int id) {
  switch (id) {
    case kIdOk: OnOK(); return;
    case kIdCancel: OnCancel(); return;
    case 1018:
      m_controller->MakeMasterIndexMaster();
      ShowMasterName();
      return;
    case 1055:
      if (m_controller->Card() == nullptr) {
        UserWarning(u"Comms Card not found.  Cannot add 9-pin machine");
      } else {
        HalvanApiEnableVsync(true);
      }
      return;
    case 1058: RemoveMachines(); return;
    case 1060: ConfigureRack(); return;
    case 1061: ToggleDropIn(); return;
    case 1082: {
      // A further rack shares the card but has its own controller, which its window owns. The
      // window has no parent, so Qt deletes it after an accepted close; if Create fails it never
      // gets that far and is deleted by hand.
      auto* further = new CMachineRackDlg(std::make_unique<RackController>(m_controller->Card()));
      further->setAttribute(Qt::WA_DeleteOnClose, true);
      if (further->Create(nullptr)) {
        further->show();
      } else {
        delete further;
      }
      return;
    }
    case 1120: OpenMiniRack(); return;
    case 1304: Rack()->StartRecordPreroll(true); return;
    case 5059: {
      CAddMachineDlg dialog(this);
      dialog.SetRack(m_controller);
      dialog.RunDynamicDialog(this);
      LayoutFacePlates();
      return;
    }
    default: return;
  }
}

void CMachineRackDlg::Close() {
  // Drop-in is cancelled before the question about saving, so it stays cancelled even if the
  // operator then decides to keep the window open.
  m_controller->CancelDropIn();
  if (QWidget* w = GetControl(kExecute)) w->hide();
  if (QWidget* w = GetControl(kExecuteText)) w->hide();
  if (!m_controller->AskToSaveRack()) return;
  if (m_ownedController) {
    // Must be set before close(), because closeEvent accepts only with this flag. It also tells
    // the destructor that the controller has already been closed.
    m_closing = true;
    m_controller->Close();
    close();  // a further rack window goes with its rack
    return;
  }
  // The window of a rack that is not owned is only hidden, and its timer keeps ticking the
  // controller.
  hide();
}

void CMachineRackDlg::OnOK() { Close(); }

void CMachineRackDlg::OnCancel() { Close(); }

void CMachineRackDlg::closeEvent(QCloseEvent* event) {
  if (m_closing) {
    event->accept();
    return;
  }
  // A close request from the window frame is refused first and then handled like the OK and Cancel
  // commands, so the question about saving is not bypassed.
  event->ignore();
  Close();
}

void CMachineRackDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) {
    Tick();
    return;
  }
  CMachineDialog::timerEvent(event);
}

// Runs in three stages: the controller's work, which happens even when the window is hidden; then
// pending layouts and the plates; then the indicators, for a visible window only.
void CMachineRackDlg::Tick() {
  const Ptr<MachineControlGroup>& rack = Rack();
  // The controller's tick: the title, the end of a drop-in, device types that changed.
  int64_t known[MachineControlGroup::kSlots];
  // Taken before the controller's tick, since that tick may identify devices. The plate loop
  // compares these values with the new ones to find the slots that changed.
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) known[slot] = m_controller->GetKnownDeviceType(slot);
  const bool wasArmed = rack->IsDropInArmed();
  m_controller->Tick();
  UpdateTitle();
  // Blinking can have left the lamp lit when the drop-in ended, so it is switched off here, ahead
  // of the pause test.
  if (wasArmed && !rack->IsDropInArmed()) SetLamp(kDropInLamp, false);
  if (m_controller->IsPaused()) return;
  const bool visible = isVisible();
  const int64_t now = CurrentClock().TickCount();
  // A resize of a hidden window stays pending until the window is shown again.
  if (visible && m_relayoutPending && now - m_relayoutTime > 500) {
    if (size() != PlacementRect().size() && HasBackground() && IsReloadOnResize()) LoadSkin(geometry());
    if (!IsLoading()) {
      FunctionTimer timer("****** REDRAW RACK ******");
      // The plates can get other heights at the new width, so the old offset would point elsewhere
      // in the column.
      m_scrollOffset = 0;
      for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
        if (CMachineDialog* plate = FacePlate(slot)) PlaceFacePlate(plate);
      }
      LayoutFacePlates();
      RedrawFacePlates();
      LayoutFacePlates();
      RedrawFacePlates();
      BuildMenus();
      UpdateFrameRateDisplay();
      UpdateMasterModeCheck();
      ShowMasterName();
    }
    m_relayoutPending = false;
  }
  if (visible && m_scrollRelayoutPending && now - m_relayoutTime > 50) {
    LayoutFacePlates();
    m_scrollRelayoutPending = false;
  }
  const bool armed = rack->IsDropInArmed();
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> machine = rack->GetMachine(slot);
    auto* handle = dynamic_cast<FacePlateHandle*>(rack->GetFacePlate(slot));
    if (!machine || handle == nullptr) continue;
    // Applied for hidden windows too, and before the plate is fetched; only the status display
    // depends on visibility.
    handle->ApplyPending();
    CMachineDialog* plate = handle->Plate();
    if (plate == nullptr) continue;
    if (visible) plate->RefreshStatus(armed);
    // The controller identified a new device: its face plate may want another skin.
    if (known[slot] != m_controller->GetKnownDeviceType(slot) && !RackClassIs(*machine, "PatchMachine") &&
        !RackClassIs(*machine, "LTCMachine") && NeedsRebuild(*plate, *machine)) {
      RebuildFacePlate(slot);
      // The new plate may differ in height, so the plates below it have to move.
      LayoutFacePlates();
    }
  }
  if (!visible) return;
  // The video reference.
  int32_t n = 0, d = 1;
  bool drop = false;
  uint8_t flag = 0;
  rack->GetReferenceRate(&n, &d, &drop, &flag);
  const bool valid = rack->IsReferenceValid();
  const bool progressive = flag != 0;
  // The text is rewritten only when one of these values differs or UpdateFrameRateDisplay has
  // cleared m_rateShownOnce.
  if (!m_rateShownOnce || valid != m_shownReferenceValid || n != m_shownRateNumerator ||
      d != m_shownRateDenominator || progressive != m_shownProgressive) {
    m_rateShownOnce = true;
    m_shownReferenceValid = valid;
    m_shownRateNumerator = n;
    m_shownRateDenominator = d;
    m_shownProgressive = progressive;
    if (valid) {
      const double rate = d > 0 ? double(n) / d : 0.0;
      int32_t rn = 25, rd = 1;
      bool rdrop = false;
      rack->GetFrameRate(&rn, &rd, &rdrop);
      // The fractions are compared exactly: 30000/1001 matches itself but not 30/1. A progressive
      // reference does not match at all and is shown in red.
      const bool matches = !progressive && n == rn && d == rd;
      SetText(kRateText, QString::asprintf("%2.2f %s", rate, progressive ? "progressive" : "interlaced").toStdU16String());
      SetTextColour(kRateText, matches ? kNormal : kRed);
      if (!matches) LogMessage("rate is %f ", rate);
    } else {
      SetText(kRateText, u"     **UNLOCKED**");
      SetTextColour(kRateText, kRed);
    }
  }
  const bool locked = rack->IsLocked();
  if (locked != m_shownGroupLock || !m_rateShownOnce) {
    // The remembered state starts as locked, so the first tick that finds the rack unlocked turns
    // the master name red.
    m_shownGroupLock = locked;
    SetTextColour(kMasterName, locked ? kNormal : kRed);
  }
  const bool blink = BlinkPhase();
  if (armed) {
    SetLamp(kDropInLamp, blink);
    if (CCoolButton* execute = Button(kExecute)) {
      execute->setVisible(true);
      // Lamp and button blink in step. The button is redrawn only when the phase turns, not on
      // every 40 ms tick.
      if (execute->latched != blink) {
        execute->latched = blink;
        execute->update();
      }
    }
  } else if (QWidget* execute = GetControl(kExecute); execute != nullptr && execute->isVisible()) {
    // Reached once after a drop-in ends, as the hidden button then fails the visibility test.
    LogMessage("Hiding the execute button");
    execute->hide();
    if (QWidget* w = GetControl(kExecuteText)) w->hide();
  }
  // Catches a master mode that was changed by something other than this window's menu.
  if (rack->GetMasterMode() != m_shownMasterMode) UpdateMasterModeCheck();
}
