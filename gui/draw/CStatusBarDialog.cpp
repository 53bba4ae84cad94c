/*
 * Moves text from the setting thread to the skin's controls in two stages: a setter stores the
 * string and a changed flag under the pane lock, and the timer tick later takes both and writes
 * the control. CreateSurfaces reads the same store in one go, so freshly made controls start with
 * the current texts. Progress takes another path: its setters write atomics and request a redraw,
 * and UpdateAtTime reads them and draws the bar after the base class's own update. Progress
 * displays hold a shared link to the panel, not the panel itself.
 */
#include "gui/draw/CStatusBarDialog.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/WindowTimers.h"
#include "runtime/Sample64.h"

/// The panel's timer window: timer 1799 ticks OnPaneTimer on the GUI thread.
class CStatusBarDialog::PaneTimer : public QObject {
 public:
  explicit PaneTimer(CStatusBarDialog& panel, bool clockDriven) : m_panel(panel), m_timers(this) {
    m_timers.SetClockDriven(clockDriven);
    m_timers.SetTimer(kTimerId, kTimerMs);
  }
  ~PaneTimer() override { m_timers.KillAll(); }
  int DeliverDue() { return m_timers.DeliverDue(); }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (m_timers.IdOf(event) == kTimerId) m_panel.OnPaneTimer();
  }

 private:
  CStatusBarDialog& m_panel;
  WindowTimers m_timers;
};

CStatusBarDialog::CStatusBarDialog()
    : SkinnedPanel(u"statusBar.gix", "statusBarDialog"), m_link(std::make_shared<CDXStatusBarProgress::Link>()) {
  // Panes 0, 3 and 7 start out as sample position zero. Their changed flags stay false, because
  // CreateSurfaces writes the stored texts whether flagged or not.
  const std::u16string zero = SAMPLE64(int64_t(0)).ToString();
  m_texts[0] = m_texts[3] = m_texts[7] = zero;
  m_link->bar = this;
}

CStatusBarDialog::~CStatusBarDialog() {
  {
    // Clearing the pointer under the link's own lock lets a progress display that holds this lock
    // finish with a live panel; later ones find null.
    std::lock_guard<std::mutex> hold(m_link->lock);
    m_link->bar = nullptr;
  }
  m_timer.reset();
}

Ptr<VProgressDisplay> CStatusBarDialog::CreateStatusBarProgress() const {
  return CDXStatusBarProgress::CreateStatusBarProgress(m_link);
}

bool CStatusBarDialog::SetPaneText(int pane, const std::u16string& text) {
  if (pane < 0 || pane >= kPanes) return false;
  // Without a line feed find returns npos and substr keeps the whole text; "ab\ncd" is stored as
  // "ab".
  std::u16string line = text.substr(0, text.find(u'\n'));
  std::lock_guard<std::mutex> hold(m_paneLock);
  const auto i = static_cast<std::size_t>(pane);
  // Setting the same text again is not a change, so repeating a message does not restart its five
  // seconds.
  if (m_texts[i] != line) {
    m_texts[i] = std::move(line);
    m_changed[i] = true;
  }
  return true;
}

std::u16string CStatusBarDialog::GetPaneText(int pane) const {
  if (pane < 0 || pane >= kPanes) return std::u16string();
  std::lock_guard<std::mutex> hold(m_paneLock);
  return m_texts[static_cast<std::size_t>(pane)];
}

bool CStatusBarDialog::Create(QWidget* parent, bool popup, bool doubleClicks) {
  if (!SkinnedPanel::Create(parent, popup, doubleClicks)) return false;
  // The timer is made only once the window exists. It reads m_clockDriven here, so a later change
  // of that flag has no effect until the next Create.
  m_timer = std::make_unique<PaneTimer>(*this, m_clockDriven);
  return true;
}

void CStatusBarDialog::DestroyWindow() {
  // The timer goes first, so that no tick reaches the panel while its window is being taken down.
  m_timer.reset();
  SkinnedPanel::DestroyWindow();
}

int CStatusBarDialog::DeliverDue() { return m_timer ? m_timer->DeliverDue() : 0; }

void CStatusBarDialog::RestoreWarningBackground(int pane) {
  // The background comes from what CreateSurfaces saved off pane 2, for whichever pane is passed
  // in.
  CDDText* text = FindText(kFirstPaneId + pane);
  if (text == nullptr) return;
  if (m_pane2Transparent) {
    text->SetTransparent();
  } else {
    text->SetBackgroundColour(m_pane2Background);
  }
  text->SetText(u"");
}

void CStatusBarDialog::OnPaneTimer() {
  const int64_t now = CurrentClock().TickCount();
  for (int pane = 0; pane < kPanes; ++pane) {
    std::u16string text;
    {
      // Text and flag are taken together and the lock is released before the control is touched. A
      // text set after this raises the flag again and is shown by the next tick.
      std::lock_guard<std::mutex> hold(m_paneLock);
      const auto i = static_cast<std::size_t>(pane);
      if (!m_changed[i]) continue;
      text = m_texts[i];
      m_changed[i] = false;
    }
    if (pane == 1 || pane == 2 || pane == 9) {
      // The message and both warnings share one time, so a change to one of them prolongs all
      // three. With a message shown at 0 and a warning at 4000, both stay until a tick later than
      // 9000.
      m_messageTime = now;
      m_messageShown = true;
    }
    CDDText* control = FindText(kFirstPaneId + pane);
    if (control == nullptr) continue;  // the text stays stored for the next skin
    if (pane == 2 || pane == 9) control->SetBackgroundColour(kWarningColour);
    control->SetText(text);
  }
  if (m_messageShown && now - m_messageTime > kMessageMs) {
    {
      std::lock_guard<std::mutex> hold(m_paneLock);
      for (const int pane : {1, 2, 9}) {
        // The stored copies are emptied too. Otherwise a reload of the skin would bring expired
        // messages back, and setting the same text again would not count as a change.
        m_texts[static_cast<std::size_t>(pane)].clear();
        m_changed[static_cast<std::size_t>(pane)] = false;
      }
    }
    RestoreWarningBackground(2);
    RestoreWarningBackground(9);
    if (CDDText* message = FindText(kFirstPaneId + 1)) message->SetText(u"");
    m_messageShown = false;
  }
}

bool CStatusBarDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating status bar dialog surfaces -----");
  // The base class goes first because the FindText calls below need the controls of the new skin.
  if (!SkinnedPanel::CreateSurfaces(device, backSurface)) return false;
  // The texts and their flags are taken together: a text a worker sets from here on is
  // marked changed again and shown by the next tick.
  std::array<std::u16string, kPanes> texts;
  {
    std::lock_guard<std::mutex> hold(m_paneLock);
    texts = m_texts;
    m_changed.fill(false);
  }
  m_dividerCount = 0;
  // A divider is a vertical line at the pane's right edge, moved left by the inset. A pane the
  // skin lacks adds none, so the used entries stay packed from index 0.
  const auto addDivider = [this](int pane, int inset) {
    const CDDText* text = FindText(kFirstPaneId + pane);
    if (text == nullptr) return;
    const DRect r = text->Rect();
    const int x = r.right - inset;
    m_dividers[static_cast<std::size_t>(m_dividerCount++)] = DRect{x, r.top, x, r.bottom};
  };
  for (int pane = 0; pane < kPanes; ++pane) {
    if (CDDText* text = FindText(kFirstPaneId + pane)) text->SetText(texts[static_cast<std::size_t>(pane)]);
  }
  // These calls can add three, one and four dividers, which is exactly the eight that m_dividers
  // holds. One more needs a larger array.
  for (const int pane : {0, 3, 1}) addDivider(pane, 0);
  addDivider(2, 1);
  for (const int pane : {5, 4, 8, 9}) addDivider(pane, 0);
  if (const CDDText* message = FindText(kFirstPaneId + 1)) {
    const DRect r = message->Rect(), panel = GetRect();
    std::lock_guard<std::mutex> hold(m_rectLock);
    // The pane's rectangle is relative to the panel, so the panel's origin is added, and a margin
    // of 3 is left on each side. A pane from 100 to 300 in a panel at left 10 gives a bar from 113
    // to 307.
    m_progressRect = DRect{r.left + panel.left + 3, r.top + panel.top + 3, r.right + panel.left - 3,
                           r.bottom + panel.top - 3};
  }
  // The normal background has to be read before the loop below colours the warnings, or red would
  // be saved as the colour to restore.
  if (CDDText* warning = FindText(kFirstPaneId + 2)) {
    m_pane2Transparent = warning->IsTransparent();
    m_pane2Background = warning->FillColour();
  }
  for (const int pane : {2, 9}) {
    CDDText* text = FindText(kFirstPaneId + pane);
    if (text != nullptr && !texts[static_cast<std::size_t>(pane)].empty()) text->SetBackgroundColour(kWarningColour);
  }
  debugflags::WindowSurfacesCreation.Debug("----- Finished creating status bar dialog surfaces -----");
  return true;
}

DRect CStatusBarDialog::ProgressRect() const {
  std::lock_guard<std::mutex> hold(m_rectLock);
  return m_progressRect;
}

int CStatusBarDialog::ProgressWidth(int width, int64_t position, int64_t total) {
  // With no total there is nothing to measure against: the bar stays empty.
  if (total <= 0 || width <= 0 || position <= 0) return 0;
  // Working in double keeps the product from overflowing 64 bits, and the cap holds the bar inside
  // its rectangle when the position passes the total. Width 194 at 50 of 200 gives 48.5, so 48.
  const double share = static_cast<double>(width) * static_cast<double>(position) / static_cast<double>(total);
  return static_cast<int>(std::min<double>(share, width));
}

void CStatusBarDialog::UpdateAtTime(double time) {
  if (m_progressShown.load()) SetRedrawNeeded();
  {
    // The frame loop does not wait for the state lock: if another thread holds it, this frame is
    // skipped, base update and bar included.
    std::unique_lock<std::recursive_mutex> state(StateLock(), std::try_to_lock);
    if (!state.owns_lock()) return;
    Ptr<CAccelDrawing> device = Device();
    if (IsRedrawNeeded() && AreSurfacesCreated() && !IsPaused() && HasWindow() && device) {
      // The lines are added after the controls are drawn into the texture, so they lie on top, and
      // before the base update below.
      DrawTextureArray();
      DTexture& controls = *GetControlsTexture();
      if (device->SetRenderTarget(controls, nullptr) != 0) {
        // A horizontal line splits the panel into two rows; a height of 45 gives 22.5, which
        // lround takes to 23.
        const int width = controls.Width(), middle = static_cast<int>(std::lround(controls.Height() / 2.0));
        device->AddLine(0, middle, width, middle, 0xFF000000);
        for (int i = 0; i < m_dividerCount; ++i) {
          const DRect& d = m_dividers[static_cast<std::size_t>(i)];
          device->AddLine(d.left, d.top, d.right, d.bottom, 0xFF000000);
        }
        device->DrawLines();
        device->RestoreRenderTarget();
      }
    }
  }
  SkinnedPanel::UpdateAtTime(time);
  if (!m_progressShown.load()) return;
  Ptr<CAccelDrawing> device = Device();
  const DRect r = ProgressRect();
  const int filled = ProgressWidth(r.Width(), m_progressPosition.load(), m_progressTotal.load());
  if (!device || filled <= 0) return;
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  if (device->SetRenderTarget(m_target, nullptr) == 0) return;
  const int right = r.left + filled;
  device->FilledQuad(DPoint{r.left, r.top}, DPoint{right, r.top}, DPoint{right, r.bottom}, DPoint{r.left, r.bottom},
                     kProgressColour);
  device->DrawTriangles();
  device->RestoreRenderTarget();
}

void CStatusBarDialog::StartProgress(const std::u16string& text, int64_t total) {
  SetPaneText(1, text);
  // Total and position are stored before the flag, so a frame that sees the flag newly set does
  // not draw the new bar with the old numbers.
  m_progressTotal.store(total);
  m_progressPosition.store(0);
  m_progressShown.store(true);
  SetRedrawNeeded();
}

void CStatusBarDialog::SetProgressPosition(int64_t position) {
  m_progressPosition.store(static_cast<int32_t>(position));
  SetRedrawNeeded();
}

void CStatusBarDialog::AdvanceProgress(int64_t step) {
  // The atomic add keeps steps from several threads from overwriting each other.
  m_progressPosition.fetch_add(static_cast<int32_t>(step));
  SetRedrawNeeded();
}

void CStatusBarDialog::FinishProgress() {
  // "Done." is an ordinary message in pane 1, so the pane timer clears it like the others.
  SetPaneText(1, u"Done.");
  m_progressPosition.store(static_cast<int32_t>(m_progressTotal.load()));
  m_progressShown.store(false);
  SetRedrawNeeded();
}

void CStatusBarDialog::HideProgress() {
  SetPaneText(1, u"");
  // Unlike FinishProgress, this leaves position and total as they were; StartProgress sets both
  // anew.
  m_progressShown.store(false);
  SetRedrawNeeded();
}
