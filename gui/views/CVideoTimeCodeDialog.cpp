/*
 * Runs the panel with the time code, the audio level meters, the mode buttons and the zoom
 * control. UpdateAtTime forms the time text and DrawScene paints the meters, both for the drawing
 * callback, while UpdateMeters fetches the levels from the mixer and hands them over through
 * m_levels. The meter lock guards the drawer and the meter layout, the text lock the time shown.
 * Button clicks become numbered actions, and presses on the zoom control arrive through an event
 * filter that CreateSurfaces installs, so Create has to come first.
 */
#include "gui/views/CVideoTimeCodeDialog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "engines/VAVEngine.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/views/VideoGeometry.h"
// The mixer names a member "slots", which the GUI toolkit defines as a keyword.
#ifdef slots
#undef slots
#define ORVIX_VIDEO_TC_SLOTS
#endif
#include "mixer/Mixer.h"
#ifdef ORVIX_VIDEO_TC_SLOTS
// Puts the toolkit's keyword back for the headers that follow.
#define slots Q_SLOTS
#undef ORVIX_VIDEO_TC_SLOTS
#endif
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kLocateUser = 26;
constexpr int32_t kChangePlayHeadMode = 156;
constexpr int32_t kChangeLayeringViewMode = 157;
constexpr int32_t kSwitchEditMode = 162;
constexpr int32_t kZoomProject = 85;
constexpr double kMeterCentre = 85.0;

void Post(int32_t id, int first = 0) { Actions::GetInstance().DoActionWithInts(id, first, 0); }

// Read once, when the panel is constructed; a later change of user mode doesn't alter the skin
// name of an existing panel.
std::u16string SkinFor() {
  return g_globalSetupSettings.userMode == 3 ? u"RavelTimeCodeDialog.gix" : u"timeCodeDialog.gix";
}

/// The zoom control's presses and drags, in screen coordinates.
class ZoomInput : public QObject {
 public:
  explicit ZoomInput(CVideoTimeCodeDialog& panel) : m_panel(panel) {}

 protected:
  // Watches the zoom button without taking its events: it returns false, so the button still
  // handles them itself. A left press grabs the mouse, so the drag goes on when the pointer leaves
  // the button, and the release gives it back. Positions are in screen coordinates to match the
  // desktop limits used in OnZoomMove.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
      return QObject::eventFilter(watched, event);
    const auto* m = static_cast<QMouseEvent*>(event);
    const int y = int(m->globalPosition().y());
    if (type == QEvent::MouseButtonDblClick) m_panel.OnZoomDoubleClick();
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
      if (auto* w = qobject_cast<QWidget*>(watched)) w->grabMouse();
      m_panel.OnZoomPress(y);
    }
    if (type == QEvent::MouseMove && m_panel.IsZoomPressed()) m_panel.OnZoomMove(y);
    if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
      if (auto* w = qobject_cast<QWidget*>(watched)) w->releaseMouse();
      m_panel.OnZoomRelease();
    }
    return false;
  }

 private:
  CVideoTimeCodeDialog& m_panel;
};

}  // namespace

CVideoTimeCodeDialog::CVideoTimeCodeDialog() : SkinnedPanel(SkinFor(), "VideoTimeCodeDialog") {
  // The same floor that UpdateMeters stores for silence, so the meters start empty.
  for (auto& level : m_levels) level = -100.0;
}

CVideoTimeCodeDialog::~CVideoTimeCodeDialog() {
  // The filter refers to this panel, so it goes first; Qt takes a destroyed filter off the widget
  // it watched. The drawer is dropped under the meter lock because DrawScene uses it under that
  // lock.
  m_input.reset();
  std::lock_guard<std::mutex> hold(m_meterLock);
  m_drawer = nullptr;
}

bool CVideoTimeCodeDialog::Create(QWidget* parent, bool popup, bool doubleClicks) {
  if (!SkinnedPanel::Create(parent, popup, doubleClicks)) return false;
  m_input = std::make_unique<ZoomInput>(*this);
  return true;
}

void CVideoTimeCodeDialog::DestroyWindow() {
  // CreateSurfaces skips the zoom hookup while there is no filter; the next Create makes a new
  // one.
  m_input.reset();
  SkinnedPanel::DestroyWindow();
}

std::u16string CVideoTimeCodeDialog::TimeText(double samples, int32_t rate) {
  const SAMPLE64 t(samples);
  // At normal play (10000) the nearest frame is shown, at other rates the result of ToFrame. Going
  // back from the frame to samples makes the text that of a whole frame, not of the raw position.
  const FRAME f = rate == 10000 ? t.ToNearestFrame() : t.ToFrame();
  return SAMPLE64(f).ToString();
}

std::u16string CVideoTimeCodeDialog::ShownTime() const {
  // Hands out a copy made under the lock, since the drawing callback may replace the text
  // meanwhile.
  std::lock_guard<std::mutex> hold(m_textLock);
  return m_shownTime;
}

int CVideoTimeCodeDialog::AudioTrackCount() const {
  // Four meters are laid out while there is no edit engine. With one, the count is capped at
  // kMaxMeters, so 40 tracks never ask for more meters than that.
  if (m_engine == nullptr) return 4;
  return std::min(m_engine->GetTrackCountByType(0), kMaxMeters);
}

// Lays the meters out for the present track count and has the next DrawScene paint them whole. It
// takes the meter lock, which isn't recursive, so callers must not hold it.
void CVideoTimeCodeDialog::SetupMeters() {
  std::lock_guard<std::mutex> hold(m_meterLock);
  m_meterCount = AudioTrackCount();
  if (m_meterRect.Width() > 0 && m_meterRect.Height() > 0) m_meters.Setup(m_meterCount, &m_meterRect, kMeterCentre);
  m_meters.ClearLevels();
  m_meterWhole = true;
}

bool CVideoTimeCodeDialog::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating video time code dialog surfaces -----");
  if (!SkinnedPanel::CreateSurfaces(device, backSurface)) return false;
  {
    std::lock_guard<std::mutex> hold(m_meterLock);
    // Made on the first call and kept by later ones.
    if (!m_drawer) m_drawer = Ptr<CDirectXDrawer>(new CDirectXDrawer(device, false));
  }
  {
    std::lock_guard<std::mutex> hold(m_textLock);
    m_shownTime = SAMPLE64(int64_t(0)).ToString();
  }
  if (CDDText* text = FindText(kTimeTextId)) text->SetText(ShownTime());
  // Calling this again for the same widget doesn't double the events, as Qt keeps a filter object
  // only once per widget.
  if (CDDButton* zoom = FindButton(kZoomId); zoom != nullptr && zoom->Widget() != nullptr && m_input)
    zoom->Widget()->installEventFilter(m_input.get());
  RefreshButtons();
  CDDText* meters = FindText(kMetersId);
  if (meters == nullptr) {
    LogMessage("CVideoTimeCodeDialog::CreateSurfaces - Could not find ID_METERS_TXT. So meters have not been created");
    // The empty rectangle makes DrawScene return early, so the rest of the panel works without
    // meters.
    m_meterRect = DRect{};
  } else {
    const DRect panel = GetRect();
    const DRect area = meters->Rect();
    // Moves the control's rectangle by the panel's own position, since DrawScene paints on the
    // target and not relative to the panel: a panel at left 200 with the control at 10 gives 210.
    m_meterRect = DRect{panel.left + area.left, panel.top + area.top, panel.left + area.right, panel.top + area.bottom};
    SetupMeters();
  }
  debugflags::WindowSurfacesCreation.Debug("----- Finished creating video time code dialog surfaces -----");
  return true;
}

// The states are read from the editor settings, not flipped here, so calling this again does no
// harm.
void CVideoTimeCodeDialog::RefreshButtons() {
  if (CDDButton* b = FindButton(kPlayHeadModeId)) b->SetState(g_editorSettings.inFixedHeadMode, true);
  if (CDDButton* b = FindButton(kLayeringId)) b->SetState(g_editorSettings.tracksShowLayerInformation != 0, true);
}

void CVideoTimeCodeDialog::OnControlCommand(int id) {
  // Without a callback the mode counts as 1.
  const int mode = m_editingMode ? m_editingMode() : 1;
  switch (id) {
    case kTimeTextId: Post(kLocateUser); break;
    case kPlayHeadModeId:
      Post(kChangePlayHeadMode);
      RefreshButtons();
      break;
    case kLayeringId:
      Post(kChangeLayeringViewMode);
      RefreshButtons();
      break;
    case kEditClipsId:
      // The one action switches between both modes, so it is posted only when the wanted mode
      // isn't in force. In mode 2 this button does nothing and the sync button posts; in mode 1 it
      // is the other way round.
      if (mode != 2) Post(kSwitchEditMode);
      break;
    case kEditSyncId:
      if (mode != 1) Post(kSwitchEditMode);
      break;
    default: break;
  }
}

void CVideoTimeCodeDialog::UpdateAtTime(double time) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine) {
    const std::u16string text = TimeText(time, engine->GetPlaySpeed());
    bool changed = false;
    {
      std::lock_guard<std::mutex> hold(m_textLock);
      // Many calls fall within one frame and give the same text; only a different one touches the
      // field. SetText runs after the text lock is released.
      if (text != m_shownTime) {
        m_shownTime = text;
        changed = true;
      }
    }
    // The text changes in the same pass of the drawing callback that picks the picture
    // for this time, so that the picture and the time under it are always of one frame
    // (the GUI thread's panel timer, every 250 ms, left the time behind the picture).
    if (changed) {
      if (CDDText* field = FindText(kTimeTextId)) {
        field->SetText(text);
      } else {
        // With no field to write to, the change is noted for UpdateMeters, which takes the text
        // from m_shownTime.
        m_timeChanged = true;
      }
    }
  }
  // A panel about to be redrawn needs whole meters again, not just their updates.
  if (IsRedrawNeeded()) m_meterWhole = true;
  SkinnedPanel::UpdateAtTime(time);
}

void CVideoTimeCodeDialog::DrawScene(double, double, int) {
  // Only tries the lock, so drawing never waits for a meter layout in progress. A skipped pass
  // loses nothing: m_meterWhole is cleared further down, so a pending full draw waits for the next
  // pass.
  std::unique_lock<std::mutex> hold(m_meterLock, std::try_to_lock);
  if (!hold.owns_lock() || !m_drawer || !HasWindow() || m_meterRect.IsEmpty()) return;
  DSurface target;
  {
    std::lock_guard<std::recursive_mutex> child(m_childLock);
    // Copied under the child lock, which is then free while the meters are drawn.
    target = m_target;
  }
  if (!target.IsCreated()) return;
  for (int i = 0; i < m_meters.Count() && i < kMaxMeters; ++i) m_meters.SetLevel(i, m_levels[std::size_t(i)].load());
  if (!m_drawer->SetCurrentSurface(DrawerTarget{nullptr, target.Surface()}, nullptr)) return;
  // Reading and clearing in one step means a request that comes in during the drawing is kept for
  // the next pass.
  if (m_meterWhole.exchange(false)) m_meters.Draw(*m_drawer);
  m_meters.Update(*m_drawer);
  m_drawer->ReleaseSurface();
}

void CVideoTimeCodeDialog::UpdateMeters(const SAMPLE64& time) {
  // The time text not set by the drawing callback (no field then) is set here.
  if (m_timeChanged.exchange(false)) {
    if (CDDText* text = FindText(kTimeTextId)) text->SetText(ShownTime());
  }
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  if (!mixer || m_engine == nullptr || !m_drawer) return;
  // Tracks may have been added or removed since the layout, so the count is checked before any
  // level is stored.
  if (AudioTrackCount() != m_meterCount) SetupMeters();
  int meter = 0;
  const int32_t count = m_engine->GetTrackCount();
  for (int32_t i = 0; i < count && meter < m_meterCount; ++i) {
    const Ptr<VTrack> track = m_engine->GetTrack(i);
    // Skipped tracks use up no meter: audio, video, audio fill meters 0 and 1.
    if (!track || track->IsOfMediaType(EditEngine::kVideo)) continue;
    const float level = mixer->GetTrackVUData(track, time);
    // Level to decibels: 1.0 gives 0, 0.5 about -6 and 0.1 gives -20. Zero and below go straight
    // to -100, as their logarithm isn't a finite number.
    m_levels[std::size_t(meter++)] = level > 0.0f ? 20.0 * std::log10(double(level)) : -100.0;
  }
}

void CVideoTimeCodeDialog::OnZoomPress(int screenY) {
  if (CDDButton* zoom = FindButton(kZoomId)) zoom->SetForcedPressed(true), zoom->Redraw();
  m_pressY = screenY;
  TrackViewControl* view = m_view != nullptr ? m_view : GetGlobalTrackView();
  // The span at the press is the base for the whole drag. With no track view it is 0, and
  // OnZoomMove then ignores the moves.
  m_pressSpan = view != nullptr ? view->GetVisibleLength().GetSamples() : 0.0;
  m_zoomPressed = true;
}

void CVideoTimeCodeDialog::OnZoomMove(int screenY) {
  TrackViewControl* view = m_view != nullptr ? m_view : GetGlobalTrackView();
  if (!m_zoomPressed || view == nullptr || m_pressSpan <= 0) return;
  const double viewWidth = double(std::max(GetRect().Width(), 1));
  // A third of a day, so a drag can ask for at most eight hours.
  const double maxSpan = GetSamplesPerDay() / 3.0;
  // Computed from the press values and the present position, not from the last move, so steps
  // don't add up and returning to the same height asks for the same span.
  const double span = ZoomDragSpan(m_pressSpan, viewWidth, maxSpan, m_pressY, screenY, m_desktopTop, m_desktopBottom);
  const double current = view->GetVisibleLength().GetSamples();
  // Zoom gets a factor relative to what is visible now: a wanted span of 240000 samples with
  // 480000 visible gives 0.5.
  if (current > 0 && span > 0) view->Zoom(span / current);
}

// Also follows a double click, where no drag was started; clearing the pressed state again changes
// nothing.
void CVideoTimeCodeDialog::OnZoomRelease() {
  m_zoomPressed = false;
  if (CDDButton* zoom = FindButton(kZoomId)) zoom->SetForcedPressed(false), zoom->Redraw();
}

// Qt sends the double click in place of the second press, so OnZoomPress isn't called for it and
// no second drag begins.
void CVideoTimeCodeDialog::OnZoomDoubleClick() { Post(kZoomProject, 0); }
