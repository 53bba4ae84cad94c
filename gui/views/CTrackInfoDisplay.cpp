/*
 * Keeps a record of what each displayed row last showed and redraws just the rows that differ from
 * it. An update request sets a flag and posts a message; the input filter answers it by running
 * UpdateDisplay, which compares, draws into the panel's surfaces and places the buttons, while
 * DrawScene copies those surfaces to the render target. Both use the state lock: UpdateDisplay
 * waits for it, DrawScene skips the frame if it is taken. The same filter turns mouse events on
 * the panel and on the row buttons into actions, and the pressed track, action and state are
 * remembered so that a drag can repeat them on other tracks. Create has to come before the first
 * update, because new buttons are watched through the filter it installs.
 */
#include "gui/views/CTrackInfoDisplay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TrackGeometry.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

// The picture names of each button: on up, on down, off up, off down.
struct ButtonPictures {
  const char16_t* onUp;
  const char16_t* onDown;
  const char16_t* offUp;
  const char16_t* offDown;
};
constexpr ButtonPictures kArmPictures{u"trackInfoArmOn.bmp", u"trackInfoArmOnDn.bmp", u"trackInfoArmOff.bmp",
                                      u"trackInfoArmOffDn.bmp"};
// All four names are the same picture, so a record-safe track's button looks alike whether it is
// on, off or held down.
constexpr ButtonPictures kSafePictures{u"trackInfoSafeOn.bmp", u"trackInfoSafeOn.bmp", u"trackInfoSafeOn.bmp",
                                       u"trackInfoSafeOn.bmp"};
constexpr ButtonPictures kSoloPictures{u"trackInfoSoloOn.bmp", u"trackInfoSoloOnDn.bmp", u"trackInfoSoloOff.bmp",
                                       u"trackInfoSoloOffDn.bmp"};
constexpr ButtonPictures kMutePictures{u"trackInfoMuteOn.bmp", u"trackInfoMuteOnDn.bmp", u"trackInfoMuteOff.bmp",
                                       u"trackInfoMuteOffDn.bmp"};
constexpr ButtonPictures kSelectedPictures{u"trackInfoSelectedOn.bmp", u"trackInfoSelectedOnDn.bmp",
                                           u"trackInfoSelectedOff.bmp", u"trackInfoSelectedOffDn.bmp"};

/// A skin picture of the display skin in force, as a path of this machine.
std::string TrackInfoPicture(const char16_t* name) {
  return plat::ToNativePath(std::u16string(GetGuixFileForScreen(name, g_skinsSettings.displaySkin)));
}

/// A down picture that does not exist is left out: the button shows its up picture.
std::string DownPicture(const char16_t* name) {
  std::string path = TrackInfoPicture(name);
  std::error_code error;
  // The overload with an error code does not throw: a missing or unreadable path just counts as no
  // file.
  return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

// The letter keys held, as the panel's presses read them (M, A and S).
std::atomic<bool> g_trackInfoKeys[3];

/// Watches the M, A and S keys for the whole application.
class TrackInfoKeyWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool down = event->type() == QEvent::KeyPress;
      // A held key repeats as press and release events; skipping the repeats keeps the flag steady
      // until the key is really let go.
      if (!key->isAutoRepeat()) {
        if (key->key() == Qt::Key_M) g_trackInfoKeys[0] = down;
        if (key->key() == Qt::Key_A) g_trackInfoKeys[1] = down;
        if (key->key() == Qt::Key_S) g_trackInfoKeys[2] = down;
      }
    }
    // The base filter returns false, so the keys still reach the widget they were meant for.
    return QObject::eventFilter(watched, event);
  }
};

// Installs the key watch once for the process, however many panels are created. Without an
// application object nothing is installed, and a later call tries again. The application is the
// parent, so it deletes the watch.
void WatchTrackInfoKeys() {
  static TrackInfoKeyWatch* watch = nullptr;
  if (watch == nullptr && QCoreApplication::instance() != nullptr) {
    watch = new TrackInfoKeyWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
  }
}

// The point is relative to the widget that received the event: the panel for its own events, the
// button for a button's.
DPoint PointOf(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return DPoint{p.x(), p.y()};
}

/// The panel's window messages: its mouse, the update message, and the presses on its
/// rows' buttons, which the panel sees before the buttons do.
class TrackInfoInput : public QObject {
 public:
  explicit TrackInfoInput(CTrackInfoDisplay& panel) : m_panel(panel) {}

  // The button must already have its window, since the map is keyed by the widget that Qt passes
  // to the filter. The pointer is not owned, so ForgetButton has to run before the button is
  // deleted.
  void WatchButton(CDDButton& button) {
    if (QWidget* widget = button.Widget()) {
      widget->installEventFilter(this);
      m_buttons[widget] = &button;
    }
  }
  // Searches by button rather than by widget, so it works whatever state the button's window is
  // in. The filter stays installed on the widget; its later mouse events are no longer found in
  // the map and pass through.
  void ForgetButton(CDDButton& button) {
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
      if (it->second == &button) {
        m_buttons.erase(it);
        return;
      }
    }
  }

  // Handles the posted update first, then button events, then the panel's own mouse. Events of
  // other kinds, and those of widgets it does not know, go to the base filter.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (AppMessageOf(event) == CTrackInfoDisplay::kUpdateMessage) {
      m_panel.OnUpdateMessage();
      return true;
    }
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!mouse) return QObject::eventFilter(watched, event);
    const auto* m = static_cast<QMouseEvent*>(event);
    // Taken from the buttons held during the event, because a move event names no button of its
    // own.
    const bool left = (m->buttons() & Qt::LeftButton) != 0;
    // Qt sends a double click in place of the second press, so both kinds have to start a press
    // here.
    if (auto it = m_buttons.find(watched); it != m_buttons.end()) {
      if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && m->button() == Qt::LeftButton)
        m_panel.OnButtonPress(it->second, type == QEvent::MouseButtonDblClick);
      else if (type == QEvent::MouseMove)
        m_panel.OnPressedButtonMove(PointOf(m), left);
      else if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
        // The button is forgotten before the drag ends, so a later move cannot be translated with
        // its rectangle.
        m_panel.ForgetPressedButton();
        m_panel.OnLButtonUp();
      }
      return false;  // the button shows its press too
    }
    if (watched != m_panel.Widget()) return QObject::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
      m_panel.OnLButtonDown(PointOf(m), g_trackInfoKeys[0], g_trackInfoKeys[1], g_trackInfoKeys[2]);
    } else if (type == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) {
      m_panel.OnLButtonDblClk(PointOf(m));
    } else if (type == QEvent::MouseMove) {
      m_panel.OnMouseMove(PointOf(m), left);
    } else if (type == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
      m_panel.OnLButtonUp();
    }
    // The panel's mouse events stop here, including those of the other mouse buttons, which do
    // nothing.
    return true;
  }

 private:
  CTrackInfoDisplay& m_panel;
  // Keyed by the button's widget; the buttons themselves belong to the row records.
  std::map<QObject*, CDDButton*> m_buttons;
};

/// A row's header behind its selected button: the track's selected colour while it is
/// selected, framed in the current track's colour while it is the current track.
void DrawTrackInfoHeader(VDrawer& drawer, const TrackSnapshot& track, const DRect& place, bool current) {
  if (place.Width() <= 0 || place.Height() <= 0) return;
  const DrawingColourValues& c = ActiveDrawingColours();
  // The fill comes before the frame, so a track that is both selected and current keeps its frame
  // visible.
  if (track.selected) drawer.FillRect(place, track.video ? c.selectedVideoTrackColour : c.selectedTrackColour);
  if (current) drawer.Rectangle(place, c.currentTrackColour);
}

// Divides by 100 rounding halves up, for numerators of zero or more: 1980 gives 2030 / 100 = 20,
// and 270 gives 320 / 100 = 3.
int HalfUp100(int64_t numerator) { return static_cast<int>((numerator + 50) / 100); }

}  // namespace

// What a row showed at its last update. RowChanged compares the live track with it, so a new
// property that affects the drawing needs a field here, a line in RowChanged and an assignment in
// UpdateDisplay.
struct CTrackInfoDisplay::RowRecord {
  // Indexed by Button. An entry is null until the row first needs that button, and is then kept
  // and hidden when it is not wanted.
  std::array<std::unique_ptr<CDDButton>, kButtons> buttons;
  std::array<bool, kButtons> shown{};
  bool recordSafe = false;
  bool current = false;
  bool inGroup = false;
  int32_t display = 0;
  // Empty once the row has dropped out of the displayed layout.
  Ptr<VTrack> track;
};

// Works on twice the value to stay in integers. A row at 10, 25 high, with a button of 20 gives 20
// + 25 - 20 = 25, so the top is 26 / 2 = 13.
int TrackInfoButtonLayout::TopIn(const DRect& row) const {
  // round(top + (height - S) / 2), halves up
  const int twice = 2 * row.top + row.Height() - size;
  // Integer division cuts towards zero, so negative values need their own branch to round halves
  // up as well: -5 stands for -2.5 and gives -2.
  return twice >= 0 ? (twice + 1) / 2 : -((-twice) / 2);
}

// Widens the selected button's square by the same margin on both sides, taken from the space to
// its right: half of it, or a quarter when the buttons were shrunk. With selectedX 97, size 17 and
// a panel of 120, the space is 6, the margin 6 / 4 = 1 and the area runs from 96 to 115.
DRect TrackInfoButtonLayout::HeaderArea(int panelWidth) const {
  const int c = selectedX + size;
  const int spare = panelWidth - c;
  int a = small ? spare / 4 : spare / 2;
  // On a very narrow panel the button can reach past the right edge; the margin is then zero
  // instead of shrinking the area below the button.
  if (a < 0) a = 0;
  return DRect{selectedX - a, 0, c + a, size};
}

// Derives the button places from the panel's width and the first row alone, so the rows share one
// set of columns. A panel of 120 with the number column and a row 25 high gives a number width of
// 30, a width of 90, size 17, and x positions of 33, 53, 75 and 97 for arm, solo, mute and
// selected.
TrackInfoButtonLayout CTrackInfoDisplay::ComputeLayout(int panelWidth, const DRect& firstRow, bool numberColumn) {
  TrackInfoButtonLayout l;
  l.numberWidth = numberColumn ? panelWidth / 4 : 0;
  const int n = l.numberWidth;
  const int w = firstRow.right - n;
  l.width = w;
  // The fractions of the width in whole hundredths, rounded halves up, so a width gives
  // the same pixels on every machine.
  l.size = std::min(HalfUp100(int64_t(22) * w), 20);
  const int h = firstRow.Height();
  // A button may take at most 0.7 of the row's height. Size 20 fits a row of 29 (200 against 203)
  // but not one of 28 (200 against 196), which gives 7 * 28 / 10 = 19 and sets the small flag.
  if (int64_t(10) * l.size > int64_t(7) * h) {
    l.size = 7 * h / 10;
    l.small = true;
  }
  l.selectedX = HalfUp100(int64_t(74) * w) + n;
  l.armX = n + HalfUp100(int64_t(3) * w);
  l.soloX = n + HalfUp100(int64_t(26) * w);
  l.muteX = n + HalfUp100(int64_t(50) * w);
  return l;
}

CTrackInfoDisplay::CTrackInfoDisplay() { SetDrawBackground(false); }

// The rows go first because DeleteRows still needs the input filter to drop its button pointers.
CTrackInfoDisplay::~CTrackInfoDisplay() {
  DeleteRows();
  m_input.reset();
  m_drawer = nullptr;
  m_numbers.Release();
  m_rowBackground.Release();
}

// The base dialog has to exist first, since the filter is installed on its widget. When that
// fails, nothing else is set up.
bool CTrackInfoDisplay::Create(QWidget* parent, bool popup, bool doubleClicks) {
  if (!DDDialog::Create(parent, popup, doubleClicks)) return false;
  WatchTrackInfoKeys();
  auto input = std::make_unique<TrackInfoInput>(*this);
  Widget()->installEventFilter(input.get());
  // Without tracking, Qt sends moves just while a mouse button is held, which is all a drag needs.
  Widget()->setMouseTracking(false);
  m_input = std::move(input);
  return true;
}

// Buttons and filter go while the panel's window still exists. With the filter gone, RequestUpdate
// sets its flag but posts nothing.
void CTrackInfoDisplay::DestroyWindow() {
  DeleteRows();
  m_input.reset();
  DDDialog::DestroyWindow();
}

void CTrackInfoDisplay::DeleteRows() {
  auto* input = static_cast<TrackInfoInput*>(m_input.get());
  for (auto& row : m_rows) {
    for (auto& button : row->buttons) {
      if (!button) continue;
      // The filter's map must lose the button before it is destroyed, or it would keep a dangling
      // pointer.
      if (input != nullptr) input->ForgetButton(*button);
      button->DestroyWindow();
    }
  }
  m_rows.clear();
  // It may point to one of the buttons just deleted.
  m_pressed = nullptr;
}

bool CTrackInfoDisplay::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  debugflags::WindowSurfacesCreation.Debug("\n----- Creating track info window surfaces -----");
  // The lock is recursive, so the UpdateDisplay call below can take it again on this thread.
  std::lock_guard<std::recursive_mutex> state(StateLock());
  if (!DDDialog::CreateSurfaces(device, backSurface)) return false;
  // Keeps the surfaces marked as not ready while they are rebuilt. The early returns below leave
  // the mark off, and DrawScene then draws nothing.
  SetSurfacesCreated(false);
  if (!m_drawer) m_drawer = Ptr<CDirectXDrawer>(new CDirectXDrawer(Device(), false));
  const DRect rect = GetRect();
  if (m_numberColumn) {
    // The number column is a quarter of the panel, the same share ComputeLayout uses; the minimum
    // of 1 avoids a texture of zero width on a tiny panel.
    if (!m_numbers.CreateTexture(std::max(1, rect.Width() / 4), rect.Height(), true, 4)) {
      LogMessage("CTrackInfoDisplay::CreateSurfaces Failed to create m_trackNumberTexture\n");
      return false;
    }
    m_numbers.Fill(0, nullptr);
  }
  if (!m_rowBackground.CreateSurface(TrackInfoPicture(u"track info Bg.tga"), true, 4)) {
    LogMessage("CTrackInfoDisplay::CreateSurfaces - Failed to create m_backGroundTexture");
    return false;
  }
  // The old buttons are dropped and the full update is flagged before UpdateDisplay, which then
  // makes the buttons anew and draws all rows into the fresh surfaces.
  DeleteRows();
  EmptyTextureArray();
  m_fullUpdate = true;
  UpdateDisplay();
  SetSurfacesCreated(true);
  debugflags::WindowSurfacesCreation.Debug("----- Finished creating track info window surfaces -----");
  return true;
}

void CTrackInfoDisplay::SetRowBand(int top, int bottom) {
  // An unchanged band must not cause a full redraw, as a new one clears the panel and places all
  // rows again.
  if (top == m_bandTop && bottom == m_bandBottom) return;
  m_bandTop = top;
  m_bandBottom = bottom;
  m_fullUpdate = true;
  RequestUpdate();
}

// Cuts the band to the panel and falls back to the whole panel when fewer than 4 pixels remain.
// For a height of 200, a band of 40 to 300 becomes 40 to 200, while 250 to 300 collapses to
// nothing and gives 0 to 200. Drawing and RowAtY both use it, so clicks match the rows shown.
DRect CTrackInfoDisplay::RowArea(int width, int height) const {
  const int top = std::clamp(m_bandTop, 0, height), bottom = std::clamp(m_bandBottom, 0, height);
  if (bottom - top < 4) return DRect{0, 0, width, height};
  return DRect{0, top, width, bottom};
}

void CTrackInfoDisplay::RequestUpdate() {
  // Set before the message is posted, because OnUpdateMessage ignores a message that finds no
  // flag.
  m_updatePending = true;
  if (m_input) PostAppMessage(Widget(), kUpdateMessage, 0, 0);
}

// Several requests may be queued; the first message clears the flag and does the work, and the
// rest return at once.
void CTrackInfoDisplay::OnUpdateMessage() {
  if (!m_updatePending) return;
  // Cleared before the update, so a request made while it runs is kept for another one.
  m_updatePending = false;
  UpdateDisplay();
}

int CTrackInfoDisplay::TrackOfRow(int row) const {
  return m_engine != nullptr ? m_engine->DisplayedTrackToTrackIndex(row) : -1;
}

// Translates the track index into a channel within its own type and reads the value from the video
// or audio component. Without an engine, a started studio model or a valid channel it gives 0,
// which callers treat as off.
int CTrackInfoDisplay::StudioValue(int32_t trackIndex, int32_t parameter) const {
  StudioModel& model = StudioModel::Instance();
  if (m_engine == nullptr || !model.IsStarted()) return 0;
  int32_t type = 0;
  const int32_t channel = m_engine->TrackIndexToTypeIndex(trackIndex, type);
  if (channel < 0) return 0;
  const int32_t component = type == 1 ? studio::MT_VIDEO_TRACK : studio::MT_TRACK;
  return model.GetIntParameter(component, channel, parameter);
}

// Compares the live track with the record and with the states the buttons hold. A row without a
// track counts as unchanged. The caller holds the state lock and the project lock.
bool CTrackInfoDisplay::RowChanged(int row, RowRecord& record) {
  const Ptr<VTrack> track = m_engine->GetDisplayedTrack(row);
  if (!track) return false;
  const int32_t index = TrackOfRow(row);
  bool changed = track.get() != record.track.get() || track->IsInGroup() != record.inGroup;
  // A button that was never made counts as off.
  const auto stateOf = [&](Button b) { return record.buttons[b] && record.buttons[b]->GetState(); };
  if (stateOf(kArm) != (StudioValue(index, kArmParameter) != 0)) changed = true;
  // Solo and mute are compared just for tracks that offer them, since the other tracks show no
  // such button.
  if (track->CanSolo() && stateOf(kSolo) != (StudioValue(index, kSoloParameter) != 0)) changed = true;
  if (track->CanMute() && stateOf(kMute) != (StudioValue(index, kMuteParameter) != 0)) changed = true;
  if (stateOf(kSelected) != track->IsSelected()) changed = true;
  if (track->IsSafe() != record.recordSafe) changed = true;
  if ((m_engine->GetCurrentTrackIndex() == index) != record.current) changed = true;
  if (track->GetDisplayValue() != record.display) changed = true;
  return changed;
}

// Shows, makes, moves or hides the four buttons of one row. The record's track and record-safe
// flag must already be up to date, as they decide which buttons appear and with which pictures.
void CTrackInfoDisplay::PlaceButtons(int row, RowRecord& record, const DRect& rowRect, int inputChannels) {
  const Ptr<VTrack>& track = record.track;
  const int32_t index = TrackOfRow(row);
  const bool safe = record.recordSafe;
  const int firstVideo = m_engine->HasVideoTrack() ? 1 : 0;
  std::array<bool, kButtons> show{};
  // A video track takes index 0 and shifts the audio tracks by one. With 8 input channels and a
  // video track the limit is 9, so indexes 0 to 8 get an arm button; a record-safe track shows its
  // button at any index.
  show[kArm] = safe || index < inputChannels + firstVideo;
  show[kSolo] = track->CanSolo();
  show[kMute] = track->CanMute();
  show[kSelected] = true;
  const std::array<const ButtonPictures*, kButtons> pictures{safe ? &kSafePictures : &kArmPictures, &kSoloPictures,
                                                            &kMutePictures, &kSelectedPictures};
  // Same order as the Button enumeration, like the picture and name arrays beside it; a new button
  // has to be added to each of them.
  const std::array<int, kButtons> xs{m_layout.armX, m_layout.soloX, m_layout.muteX, m_layout.selectedX};
  static const char* const kNames[kButtons] = {"arm", "solo", "mute", "selected"};
  const int top = m_layout.TopIn(rowRect);
  auto* input = static_cast<TrackInfoInput*>(m_input.get());
  for (int b = 0; b < kButtons; ++b) {
    std::unique_ptr<CDDButton>& button = record.buttons[static_cast<std::size_t>(b)];
    if (!show[static_cast<std::size_t>(b)]) {
      // Hidden, not destroyed, so the button can come back without a new window.
      if (button && button->HasWindow()) button->ShowWindow(false);
      record.shown[static_cast<std::size_t>(b)] = false;
      continue;
    }
    const ButtonPictures& p = *pictures[static_cast<std::size_t>(b)];
    const DRect rect{xs[static_cast<std::size_t>(b)], top, xs[static_cast<std::size_t>(b)] + m_layout.size,
                     top + m_layout.size};
    const std::string onUp = TrackInfoPicture(p.onUp), onDown = DownPicture(p.onDown);
    const std::string offUp = TrackInfoPicture(p.offUp), offDown = DownPicture(p.offDown);
    if (!button) {
      button = std::make_unique<CDDButton>();
      // If the window cannot be made, the button object stays in the record, and later updates
      // take the branch below that logs and skips it.
      if (!button->Create(u"", win::WS_CHILD | win::WS_VISIBLE, onUp, false, nullptr, this, 0, rect, false)) {
        LogMessage("CTrackInfoDisplay::UpdateDisplay() - %s button for displayed track %d did not have a HWND",
                   kNames[b], row);
        continue;
      }
      if (input != nullptr) input->WatchButton(*button);
    } else if (!button->HasWindow()) {
      LogMessage("CTrackInfoDisplay::UpdateDisplay() - %s button for displayed track %d did not have a HWND",
                 kNames[b], row);
      continue;
    } else {
      button->MoveButton(rect);
    }
    // Set on each call, also for an existing button, because the first button changes between the
    // arm and the safe pictures with the track's state.
    button->SetSurfaces(nullptr, onUp, onDown, std::string(), false, false);
    button->SetOffStateBitmaps(offUp, offDown, false);
    button->SetCaption(u"");
    button->ShowWindow(true);
    record.shown[static_cast<std::size_t>(b)] = true;
  }
}

// Finds the changed rows, draws their backgrounds and headers, places their buttons, redraws the
// number column and last sets the button states. Without a surface or an engine it does nothing
// and still returns true.
bool CTrackInfoDisplay::UpdateDisplay() {
  if (!m_controls.Surface() || m_engine == nullptr) return true;
  std::lock_guard<std::recursive_mutex> state(StateLock());
  // Taken after the state lock; code that needs both has to keep this order to avoid a deadlock.
  AutoLockCS project(m_engine->GetLock());
  const int count = m_engine->GetDisplayedTrackCount();
  std::vector<VTrack*> layout;
  layout.reserve(static_cast<std::size_t>(std::max(count, 0)));
  // The plain pointers serve just to compare this layout with the last one.
  for (int row = 0; row < count; ++row) layout.push_back(m_engine->GetDisplayedTrack(row).get());
  if (!m_layoutCached || layout != m_cachedLayout) {
    // Rows past the new count keep their records and buttons for a later, longer layout; they are
    // hidden and let go of their tracks.
    for (std::size_t row = layout.size(); row < m_rows.size(); ++row) {
      for (auto& button : m_rows[row]->buttons)
        if (button && button->HasWindow()) button->ShowWindow(false);
      m_rows[row]->track = Ptr<VTrack>();
    }
    m_cachedLayout = layout;
    m_layoutCached = true;
    m_fullUpdate = true;
  }
  ++m_updates;
  // Leaves the full-update flag as it is, so the first tracks to appear are drawn completely.
  if (count <= 0) return true;

  // Which rows changed: all after a new layout, else those that differ, in order, up to
  // the first row without a record or track.
  if (m_rows.size() < static_cast<std::size_t>(count)) m_rows.resize(static_cast<std::size_t>(count));
  std::vector<bool> changed(static_cast<std::size_t>(count), m_fullUpdate);
  if (!m_fullUpdate) {
    for (int row = 0; row < count; ++row) {
      RowRecord* record = m_rows[static_cast<std::size_t>(row)].get();
      // Rows after this one stay marked as unchanged in this update.
      if (record == nullptr || !m_engine->GetDisplayedTrack(row)) break;
      changed[static_cast<std::size_t>(row)] = RowChanged(row, *record);
    }
  }

  const DRect panel{0, 0, m_controls.Width(), m_controls.Height()};
  // The rows stand beside the track view's rows; a full update starts from a clear panel
  // (the band may have moved).
  const DRect rows = RowArea(panel.Width(), panel.Height());
  if (m_fullUpdate) m_controls.Fill(0, nullptr);
  const DRect first = GetTrackRect(rows, 0, count);
  m_layout = ComputeLayout(panel.Width(), first, m_numberColumn);
  const int n = m_layout.numberWidth;
  // The source set by the owner wins; otherwise the running audio engine is asked, and without one
  // the count is 0.
  const int inputChannels = m_inputChannels != nullptr ? m_inputChannels()
                            : TheAudioEngine()          ? TheAudioEngine()->GetNumInputChannels()
                                                        : 0;
  if (!m_drawer->SetCurrentSurface(DrawerTarget{nullptr, m_controls.Surface()}, nullptr)) {
    LogMessage(
        "CTrackInfoDisplay::UpdateDisplay - failed in call to SetCurrentSurface for backTexture.  Not going to draw");
    // The full-update flag is not cleared on this path, so a pending full redraw is carried over
    // to the next update.
    return true;
  }
  TimelineSnapshot timeline = ReadTimeline(*m_engine);
  // The numbers count the audio tracks from 1, after the video track when the first
  // track is one.
  timeline.projectHasVideoTrack = m_engine->HasVideoTrack();
  const DRect header = m_layout.HeaderArea(panel.Width());
  for (int row = 0; row < count; ++row) {
    if (!changed[static_cast<std::size_t>(row)]) continue;
    std::unique_ptr<RowRecord>& record = m_rows[static_cast<std::size_t>(row)];
    if (!record) record = std::make_unique<RowRecord>();
    const Ptr<VTrack> track = m_engine->GetDisplayedTrack(row);
    if (!track) continue;
    const int32_t index = TrackOfRow(row);
    // The record takes the new values before the drawing, since DrawTrackInfoHeader gets its
    // current mark and PlaceButtons reads its track and safe flag.
    record->track = track;
    record->inGroup = track->IsInGroup();
    record->recordSafe = track->IsSafe();
    record->current = m_engine->GetCurrentTrackIndex() == index;
    record->display = track->GetDisplayValue();
    const DRect r = GetTrackRect(rows, row, count);
    // A row under 4 pixels has no room for a picture or buttons. Its record is already updated, so
    // it is not reported as changed again for those values.
    if (r.Height() < 4) {
      for (auto& button : record->buttons)
        if (button && button->HasWindow()) button->ShowWindow(false);
      continue;
    }
    // The row's background picture, as high as the row or, for a narrow panel, as high
    // as 0.4 of its width, centred.
    DRect area{n, r.top, r.right, r.bottom};
    // With a layout width of 100 the picture is at most 40 high; in a row 50 high it starts 5
    // pixels below the row's top and ends 5 above its bottom.
    const int limit = static_cast<int>(m_layout.width * 0.4);
    if (limit < r.Height()) {
      area.top = r.top + (r.Height() - limit) / 2;
      area.bottom = area.top + limit;
    }
    // Clears just this row's picture area, as unchanged rows keep what is already on the surface.
    m_controls.Fill(0, &area);
    if (m_rowBackground.Surface())
      m_controls.BltTexture(m_rowBackground, area, DRect{0, 0, m_rowBackground.Width(), m_rowBackground.Height()}, 2,
                            0.f, 0xFFFFFFFF);
    // The row's header, drawn by the timeline's track drawing.
    if (static_cast<std::size_t>(row) < timeline.tracks.size()) {
      const TrackSnapshot& snapshot = timeline.tracks[static_cast<std::size_t>(row)];
      const DRect place{r.left + header.left, r.top + header.top, r.left + header.right, r.top + header.bottom};
      // Held for the header alone, to keep the time under the timeline's drawing lock short.
      std::lock_guard<std::recursive_timed_mutex> drawing(ViewStateOf(m_engine).drawingLock);
      DrawTrackInfoHeader(*m_drawer, snapshot, place, record->current);
    }
    PlaceButtons(row, *record, r, inputChannels);
  }
  m_drawer->Line(n, first.top, n, panel.bottom, kLineColour);
  m_drawer->Line(panel.right - 1, 0, panel.right - 1, panel.bottom, kLineColour);
  m_drawer->DrawLines();
  // The panel's surface is released before the number texture becomes the drawer's target.
  m_drawer->ReleaseSurface();
  if (m_numbers.Surface() && m_drawer->SetCurrentSurface(DrawerTarget{nullptr, m_numbers.Surface()}, nullptr)) {
    // The number column is cleared and drawn whole in each update that gets this far, even when a
    // single row changed.
    m_numbers.Fill(0, nullptr);
    DrawTrackDetailsPass(m_engine, timeline, *m_drawer, DRect{0, rows.top, m_numbers.Width(), rows.bottom}, false,
                         -1, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    m_drawer->ReleaseSurface();
  }
  // The buttons' states, drawn into the panel's pictures at once.
  for (int row = 0; row < count; ++row) {
    if (!changed[static_cast<std::size_t>(row)] || !m_rows[static_cast<std::size_t>(row)]) continue;
    RowRecord& record = *m_rows[static_cast<std::size_t>(row)];
    if (!record.track) continue;
    const int32_t index = TrackOfRow(row);
    // In Button order, the same order the record's buttons are indexed in.
    const std::array<bool, kButtons> on{StudioValue(index, kArmParameter) != 0,
                                        StudioValue(index, kSoloParameter) != 0,
                                        StudioValue(index, kMuteParameter) != 0, record.track->IsSelected()};
    for (int b = 0; b < kButtons; ++b) {
      CDDButton* button = record.buttons[static_cast<std::size_t>(b)].get();
      if (button == nullptr || !button->HasWindow()) continue;
      button->SetState(on[static_cast<std::size_t>(b)], false);
      button->Redraw();
    }
  }
  // Reached just when the drawing pass went through; the early returns above keep the flag.
  m_fullUpdate = false;
  SetRedrawNeeded();
  return true;
}

// Runs in the frame loop and does not wait for an update. It draws the child textures, then the
// panel and the number column over it into the target.
void CTrackInfoDisplay::DrawScene(double, double, int) {
  std::unique_lock<std::recursive_mutex> state(StateLock(), std::try_to_lock);
  if (!state.owns_lock()) return;  // an update is running: this frame shows the last one
  if (!AreSurfacesCreated() || !HasWindow() || !m_controls.Surface()) return;
  Ptr<CAccelDrawing> device = Device();
  if (!device) return;
  DrawTextureArray();
  std::lock_guard<std::recursive_mutex> hold(m_childLock);
  // A return of 0 means the target could not be set, so there is nothing to restore on this path.
  if (device->SetRenderTarget(m_target, nullptr) == 0) {
    LogMessage("CTrackInfoDisplay::DrawScene - Failed to in SetRenderTarget");
    return;
  }
  const DRect rect = GetRect();
  device->QueueTextureBlt(m_controls, rect, DRect{0, 0, m_controls.Width(), m_controls.Height()}, 1, 0.f,
                          0xFFFFFFFF);
  if (m_numbers.Surface())
    device->QueueTextureBlt(m_numbers, DRect{rect.left, rect.top, rect.left + m_numbers.Width(), rect.bottom},
                            DRect{0, 0, m_numbers.Width(), m_numbers.Height()}, 2, 0.f, 0xFFFFFFFF);
  device->BltTexture();
  device->RestoreRenderTarget();
}

// An index out of range or a row without a record gives an empty view.
CTrackInfoDisplay::RowView CTrackInfoDisplay::Row(int row) const {
  RowView view;
  if (row < 0 || row >= RowCount() || !m_rows[static_cast<std::size_t>(row)]) return view;
  const RowRecord& r = *m_rows[static_cast<std::size_t>(row)];
  view.track = r.track;
  view.recordSafe = r.recordSafe;
  view.current = r.current;
  for (int b = 0; b < kButtons; ++b) {
    const CDDButton* button = r.buttons[static_cast<std::size_t>(b)].get();
    // A hidden button is reported as null, so the view lists what can be seen and not what exists.
    view.buttons[static_cast<std::size_t>(b)] = button != nullptr && button->IsWindowVisible() ? button : nullptr;
  }
  return view;
}

// Takes the first row whose bottom lies below y, so points above the rows give row 0 and points
// under them give the last one. With three rows of 50 in a band from 40 to 190, y 10 gives 0, y 95
// gives 1 and y 500 gives 2.
int CTrackInfoDisplay::RowAtY(int y) const {
  if (m_engine == nullptr) return -1;
  const int count = m_engine->GetDisplayedTrackCount();
  if (count <= 0) return -1;
  const DRect panel = RowArea(GetRect().Width(), GetRect().Height());
  for (int row = 0; row < count; ++row) {
    const DRect r = GetTrackRect(panel, row, count);
    if (y < r.bottom || row == count - 1) return y < r.top && row == 0 ? 0 : row;
  }
  return count - 1;
}

void CTrackInfoDisplay::OnLButtonDown(const DPoint& point, bool mHeld, bool aHeld, bool sHeld) {
  // Presses count in the number column alone, the left quarter of the panel.
  if (m_engine == nullptr || !m_numberColumn || point.x > GetRect().Width() / 4) return;
  // When several keys are held, M wins over A and A over S; with none held the press changes the
  // selection.
  const int32_t action = mHeld ? kMuteTrack : aHeld ? kArmTrack : sHeld ? kScrollerToggle : kSetTrackSelection;
  const int row = RowAtY(point.y);
  const int32_t track = row >= 0 ? TrackOfRow(row) : -1;
  if (track < 0) return;
  if (Ptr<Action> a = CreateAction(action); a && a->GetArguments() != nullptr) {
    a->GetArguments()->SetParam1(int(track));
    Actions::GetInstance().Dispatch(a);
  }
  m_dragAction = kSetTrackSelection;
  m_dragTrack = track;
  const Ptr<VTrack> t = m_engine->GetTrack(track);
  // Read after the dispatch. A drag gives the tracks it passes this state rather than switching
  // each one.
  m_dragState = t && t->IsSelected() ? 1 : 0;
  // The grab keeps moves and the release coming when the pointer leaves the panel during a drag;
  // OnLButtonUp ends it.
  if (Widget() != nullptr && Widget()->isVisible()) Widget()->grabMouse();
}

// Comes after a normal press and release of the same click, so OnLButtonDown has already run once.
// It starts no drag of its own.
void CTrackInfoDisplay::OnLButtonDblClk(const DPoint& point) {
  if (m_engine == nullptr || !m_numberColumn || point.x > GetRect().Width() / 4) return;
  const int row = RowAtY(point.y);
  const int32_t track = row >= 0 ? TrackOfRow(row) : -1;
  if (track < 0) return;
  Ptr<Action> a = CreateAction(kSelectTrack);
  if (!a || a->GetArguments() == nullptr) return;
  a->GetArguments()->SetParam1(int(track));
  a->GetArguments()->SetParam2(1);
  a->GetArguments()->SetParam3(-1);
  Actions::GetInstance().Dispatch(a);
}

// Finds the row and kind by comparing the pointer with the buttons in the records, runs the
// matching action and remembers it for a drag.
bool CTrackInfoDisplay::OnButtonPress(const CDDButton* button, bool doubleClick) {
  if (m_engine == nullptr || button == nullptr) return false;
  int row = -1, kind = -1;
  for (int b = 0; b < kButtons && row < 0; ++b) {
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
      if (m_rows[r] && m_rows[r]->buttons[static_cast<std::size_t>(b)].get() == button) {
        row = static_cast<int>(r);
        kind = b;
        break;
      }
    }
  }
  if (row < 0) return false;
  const int32_t track = TrackOfRow(row);
  if (track < 0) return false;
  // Both arrays are indexed by Button. The last parameter is a placeholder, as the selection is
  // read from the track itself and not from the studio.
  static constexpr int32_t kActions[kButtons] = {kArmTrack, kSoloTrack, kMuteTrack, kSetTrackSelection};
  static constexpr int32_t kParameters[kButtons] = {kArmParameter, kSoloParameter, kMuteParameter, 0};
  int32_t action = kActions[kind];
  Actions& actions = Actions::GetInstance();
  if (!doubleClick) {
    actions.DoActionWithInts(action, track, 2);
  } else if (kind == kSelected) {
    action = kSelectTrack;
    actions.DoActionWithInts(kSelectTrack, track, 1);
  } else if (Ptr<Action> a = CreateAction(action); a && a->GetArguments() != nullptr) {
    GenericActionArguments& args = *a->GetArguments();
    args.SetParam1(int(track));
    // Actions take different numbers of parameters, so the second and third are set just when the
    // action has them.
    if (args.GetParamCount() >= 2) args.SetParam2(1);
    if (args.GetParamCount() >= 3) args.SetParam3(1);
    actions.Dispatch(a);
  }
  // A drag from the selected button spreads the plain selection, even after a double click that
  // ran kSelectTrack.
  m_dragAction = kind == kSelected ? kSetTrackSelection : action;
  m_dragTrack = track;
  if (kind == kSelected) {
    const Ptr<VTrack> t = m_engine->GetTrack(track);
    m_dragState = t && t->IsSelected() ? 1 : 0;
  } else {
    // The studio's value after the action, which the drag then applies to the other tracks.
    m_dragState = StudioValue(track, kParameters[kind]);
  }
  m_pressed = button;
  return true;
}

// Qt keeps sending moves to the pressed button, in its coordinates, even outside it. Adding the
// button's corner gives panel coordinates: (5, 60) in a button at (33, 13) becomes (38, 73).
void CTrackInfoDisplay::OnPressedButtonMove(const DPoint& pointInButton, bool leftDown) {
  if (m_pressed == nullptr) return;
  const DRect r = m_pressed->Rect();
  OnMouseMove(DPoint{pointInButton.x + r.left, pointInButton.y + r.top}, leftDown);
}

// A fast drag can jump over tracks between two moves, so the action runs on each index from the
// last track to the new one. Going from 2 to 5 covers 3, 4 and 5; the start is left out because it
// already has the state. The steps are track indexes, not displayed rows.
void CTrackInfoDisplay::RunDrag(int toTrack) {
  if (toTrack == m_dragTrack || m_dragTrack < 0) return;
  m_dragging = true;
  const int step = toTrack > m_dragTrack ? 1 : -1;
  int covered = 0;
  for (int track = m_dragTrack + step;; track += step) {
    Actions::GetInstance().DoActionWithInts(m_dragAction, track, m_dragState);
    ++covered;
    if (track == toTrack) break;
  }
  // When several tracks changed at once, the panel is drawn immediately instead of waiting for a
  // requested update.
  if (covered >= 2) UpdateDisplay();
  m_dragTrack = toTrack;
}

void CTrackInfoDisplay::OnMouseMove(const DPoint& point, bool leftDown) {
  // An action of 0 means that no press started a drag here.
  if (m_dragAction == 0 || !leftDown || m_engine == nullptr) return;
  const int row = RowAtY(point.y);
  const int32_t track = row >= 0 ? TrackOfRow(row) : -1;
  if (track >= 0) RunDrag(track);
}

// Setting the action to 0 is what ends the drag; the remembered track and state may stay, as the
// next press replaces them.
void CTrackInfoDisplay::OnLButtonUp() {
  m_dragging = false;
  m_dragAction = 0;
  // Releases the grab just when this panel holds it, because a press on a row button starts a drag
  // without one.
  if (Widget() != nullptr && QWidget::mouseGrabber() == Widget()) Widget()->releaseMouse();
}
