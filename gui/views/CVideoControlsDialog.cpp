/*
 * Posts actions for the two nudge buttons and hosts the edit-menu panel. A click reaches
 * OnControlCommand, which posts a head move or, with Shift, a clip nudge. Holding a button takes
 * another path: a helper QObject filters the buttons' mouse presses and runs the repeat timer, and
 * OnRepeatTick posts further head moves while a button stays down. Create makes the helper, and
 * CreateSurfaces attaches it to the buttons and starts the timer, so Create has to come first.
 */
#include "gui/views/CVideoControlsDialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWidget>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "gui/draw/CDDButton.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"

namespace {

constexpr int32_t kMoveHead = 125;
constexpr int32_t kNudge = 79;

/// The nudge buttons' presses and the repeat timer.
class ControlsInput : public QObject {
 public:
  explicit ControlsInput(CVideoControlsDialog& panel) : m_panel(panel) {}
  void Restart(int periodMs) {
    // The old timer goes first so that at most one runs; 0 means none.
    if (m_timer != 0) killTimer(m_timer);
    // A period below 10 ms is raised to 10, so a setting of 0 cannot flood the event loop.
    m_timer = startTimer(std::max(periodMs, 10));
  }
  void Stop() {
    if (m_timer != 0) killTimer(m_timer);
    m_timer = 0;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      m_panel.OnNudgePress(CurrentClock().TickCount());
    return QObject::eventFilter(watched, event);
  }
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() == m_timer) m_panel.OnRepeatTick(CurrentClock().TickCount());
  }

 private:
  CVideoControlsDialog& m_panel;
  int m_timer = 0;
};

}  // namespace

CVideoControlsDialog::CVideoControlsDialog() : SkinnedPanel(u"controlsDialog.gix", "VideoControlsDialog") {
  m_shift = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; };
}

CVideoControlsDialog::~CVideoControlsDialog() { m_input.reset(); }

bool CVideoControlsDialog::Create(QWidget* parent, bool popup, bool doubleClicks) {
  if (!SkinnedPanel::Create(parent, popup, doubleClicks)) return false;
  m_input = std::make_unique<ControlsInput>(*this);
  return true;
}

void CVideoControlsDialog::DestroyWindow() {
  if (m_input) static_cast<ControlsInput*>(m_input.get())->Stop();
  m_input.reset();
  // The edit menu was created on this widget's parent, beside this panel and not inside it, so it
  // is closed separately.
  if (m_editMenu) m_editMenu->DestroyWindow();
  m_editMenu.reset();
  SkinnedPanel::DestroyWindow();
}

void CVideoControlsDialog::RestartRepeatTimer() {
  if (m_input) static_cast<ControlsInput*>(m_input.get())->Restart(g_globalSetupSettings.nudgeFrequency);
}

bool CVideoControlsDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating video control dialog surfaces -----");
  // No repeat tick runs during the rebuild; if the base class fails, the timer stays stopped.
  if (m_input) static_cast<ControlsInput*>(m_input.get())->Stop();
  if (!SkinnedPanel::CreateSurfaces(device, backSurface)) return false;
  for (int id : {kLeftId, kRightId})
    if (CDDButton* b = FindButton(id); b != nullptr && b->Widget() != nullptr && m_input)
      b->Widget()->installEventFilter(m_input.get());
  // Cleared first, so a skin without the placeholder leaves UpdateAtTime no menu to draw.
  m_hasEditMenu = false;
  if (CDDButton* place = FindButton(kEditMenuPlaceId); place != nullptr && Widget() != nullptr) {
    place->ShowWindow(false);
    // The menu panel survives a rebuild, and with it the skin chosen from the user mode when it
    // was made.
    if (!m_editMenu) {
      m_editMenu = std::make_unique<SkinnedPanel>(g_globalSetupSettings.userMode == 3 ? u"RavelEditMenu.gix" : u"editMenu.gix",
                                                  "EditMenuDialog");
      m_editMenu->Create(Widget()->parentWidget(), false, false);
    }
    // The placeholder's rectangle is relative to this panel, the menu's to their common parent: a
    // panel at left 100 and a placeholder at 20 put the menu at 120.
    const DRect panel = GetRect();
    const DRect r = place->Rect();
    m_editMenu->MoveWindow(DRect{panel.left + r.left, panel.top + r.top, panel.left + r.right, panel.top + r.bottom});
    m_hasEditMenu = m_editMenu->CreateSurfaces(device, backSurface);
  }
  debugflags::WindowSurfacesCreation.Debug("----- Finsihed creating video control dialog surfaces -----");
  RestartRepeatTimer();
  return true;
}

void CVideoControlsDialog::UpdateAtTime(double time) {
  SkinnedPanel::UpdateAtTime(time);
  if (m_editMenu && m_hasEditMenu) m_editMenu->UpdateAtTime(time);
}

void CVideoControlsDialog::PostMoveHead(int direction) {
  Ptr<Action> a = CreateAction(kMoveHead);
  if (!a || a->GetArguments() == nullptr) return;
  a->GetArguments()->SetParam1(SAMPLE64(int64_t(0)));
  a->GetArguments()->SetParam2(direction);
  a->GetArguments()->SetParam3(1);  // by the nudge size, in the direction given
  Actions::GetInstance().Dispatch(a);
}

void CVideoControlsDialog::PostNudge(int direction) {
  Ptr<Action> a = CreateAction(kNudge);
  if (!a || a->GetArguments() == nullptr || m_engine == nullptr) return;
  const SAMPLE64 amount = m_engine->GetNudgeSize();
  a->GetArguments()->SetParam1(direction < 0 ? -amount : amount);
  Actions::GetInstance().Dispatch(a);
}

void CVideoControlsDialog::OnControlCommand(int id) {
  if (id != kLeftId && id != kRightId) return;
  const int direction = id == kLeftId ? -1 : +1;
  if (m_shift && m_shift()) {
    PostNudge(direction);
  } else {
    PostMoveHead(direction);
  }
}

void CVideoControlsDialog::OnNudgePress(int64_t tick) { m_pressTick = tick; }

void CVideoControlsDialog::OnRepeatTick(int64_t now) {
  // m_pressTick is -1 while no press is being followed. With a press at 1000 and the delay of 500,
  // ticks up to 1499 do nothing and one at 1500 repeats.
  if (m_pressTick < 0 || now - m_pressTick < kRepeatDelayMs) return;
  bool any = false;
  for (int id : {kLeftId, kRightId}) {
    CDDButton* b = FindButton(id);
    if (b != nullptr && b->IsPressed()) {
      PostMoveHead(id == kLeftId ? -1 : +1);
      any = true;
    }
  }
  // No release event is watched: the first tick after the delay that finds neither button pressed
  // ends the repeat.
  if (!any) m_pressTick = -1;
}

CRavelLogoDialog::CRavelLogoDialog() : SkinnedPanel(u"RavelLogoDialog.gix", "RavelLogoDialog") {}

bool CRavelLogoDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating Ravel logo dialog surfaces -----");
  // SkinnedPanel's own version is bypassed and the skin is loaded here, so a skin that fails to
  // load is logged and the panel still counts as created.
  if (!DDDialog::CreateSurfaces(device, backSurface)) return false;
  const std::u16string path = GetGuixFolder(u"RavelLogoDialog.gix");
  if (!LoadGuixFile(path)) LogMessageW(u"RavelLogoDialog - the skin %s was not loaded", path.c_str());
  SetSurfacesCreated(true);
  debugflags::WindowSurfacesCreation.Debug("\n----- Finsihed creating Ravel logo dialog surfaces -----");
  return true;
}
