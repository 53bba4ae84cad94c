/*
 * Edits the curve of a dissolve in a window that can also show the waveforms, the track and the
 * play cursor. EditDissolveAt finds the dissolve under the current time, runs the editor and hands
 * an edited fade back to its clip. Menu and toolbar both go through RunCommand, and the check
 * marks are then recomputed from the members. Points are edited by the dialog's own mouse
 * handlers, Bezier curves by a child window whose result is written into the dissolve when a drag
 * ends. Layout() derives all geometry afresh from the window size, the pane count and the
 * dissolve.
 */
#include "gui/dialogs/DissolveEditor.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/CBezierEditWnd.h"
#include "gui/dialogs/CPointEditWnd.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/draw/CMFCDrawer.h"
#include "gui/draw/WidgetTree.h"
#include "gui/draw/WindowTimers.h"
#include "gui/views/ClipDrawing.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/DissolveCurve.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/VTrack.h"

namespace {

const DialogTemplate kDissolveEditorTemplate{"IDD_DISSOLVE_EDITOR", "Dissolve Editor", 350, 206, "Tahoma", 8, {}};

/// The developer tool's sample: a dissolve of one second with a curve of three segments.
const DialogRegistration kDissolveEditorRegistration(kDissolveEditorTemplate, [] {
  // Runs without a track, transport or edit engine, so the editor has to work with all three null:
  // no track pane, no cursor, no preview and no display updates.
  Ptr<LinearDissolve> dissolve(new LinearDissolve());
  dissolve->SetStart(SAMPLE64(int64_t(96000)));
  dissolve->SetDuration(SAMPLE64(int64_t(48000)));
  Ptr<DissolveSegments> curve(new DissolveSegments());
  dissolve_curve::SetLevel(*curve, 0.5, 0.0);
  dissolve_curve::SetLevel(*curve, 0.3, 0.2);
  dissolve_curve::SetLevel(*curve, 0.7, 0.9);
  dissolve->SetSegments(curve);
  return std::unique_ptr<QDialog>(new DissolveEditor(dissolve, Ptr<VTrack>(), Ptr<VAVEngine>(), nullptr));
});

// COLORREF keeps red in the low byte and QRgb keeps blue there; red and blue are equal in this
// colour, so both orders read the same.
constexpr uint32_t kNameBackground = 0xFFB4C8B4;  // COLORREF 0xB4C8B4
constexpr int kPeakBlock = 88000;

std::u16string DissolvePresetPath(const std::u16string& file) { return GetDissolvesFolder(file.c_str()); }

bool PresetFileExists(const std::u16string& path) {
  // The overload with an error code does not throw on a file system error; an unreadable path
  // simply counts as no file.
  std::error_code error;
  return std::filesystem::is_regular_file(plat::ToNativePath(path), error);
}

/// A preset name stays a file of the dissolves folder.
bool IsPlainPresetName(const std::u16string& name) {
  // Separators and the colon are refused because the name is joined to the folder as it stands:
  // "my.fade" passes, "sub/fade" and ".." do not.
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(u"/\\:") == std::u16string::npos;
}

// Returns a reference, not a copy. The caller has to keep its Ptr alive while using it, which is
// why callers hold the curve in a local first; the static empty curve covers a null one.
const DissolveSegments& CurveOrEmpty(const Ptr<DissolveSegments>& curve) {
  static const DissolveSegments empty;
  return curve ? *curve : empty;
}

QColor FromArgb(uint32_t argb) { return QColor::fromRgb(QRgb(argb | 0xFF000000u)); }

bool PostPlayForPreview() {
  const Ptr<Action> play = CreateAction(0);
  if (!play) return false;
  if (play->HasArguments()) play->GetArguments()->SetParam1(10000);
  return Actions::GetInstance().Dispatch(play);
}

}  // namespace

// --- Panes and geometry. ---

bool DissolvePanes::IsShown(Pane pane) const {
  switch (pane) {
    case kTrack: return track;
    case kSource: return source;
    case kDestination: return destination;
    case kDissolve: return dissolve;
    case kCombined: return combined;
  }
  return false;
}

// Keeps the band count in step with the flags: each shown pane adds one band to the two that
// belong to the curve. Starting from 2 with nothing shown, turning on dissolve, source and track
// gives 5.
void DissolvePanes::Toggle(Pane pane) {
  bool* flag = nullptr;
  switch (pane) {
    case kTrack: flag = &track; break;
    case kSource: flag = &source; break;
    case kDestination: flag = &destination; break;
    case kDissolve: flag = &dissolve; break;
    case kCombined: flag = &combined; break;
  }
  // Turning on the combined pane replaces the separate source and destination panes, so their
  // bands are given back before the combined one is added. With both shown, 4 bands become 2 and
  // then 3.
  if (pane == kCombined && !combined) {
    if (source) --bands;
    if (destination) --bands;
    source = destination = false;
  }
  *flag = !*flag;
  bands += *flag ? 1 : -1;
  bands = std::max(bands, 2);
}

// Panes stack below the curve's bands 0 and 1 in a fixed order, each moved up by the hidden ones
// above it, and the track takes the last band. With dissolve, source and track shown in 5 bands
// they get 2, 3 and 4. A hidden pane gives -1, which must not be passed to Band.
int DissolvePanes::BandOf(Pane pane) const {
  if (!IsShown(pane)) return -1;
  switch (pane) {
    case kTrack: return bands - 1;
    case kDissolve: return 2;
    case kSource: return dissolve ? 3 : 2;
    case kDestination: return 2 + int(dissolve) + int(source);
    case kCombined: return 2 + int(dissolve) + int(source) + int(destination);
  }
  return -1;
}

// Adds one second on both sides of the dissolve. At 48000 samples per second, a dissolve from
// 96000 to 144000 is shown in a span from 48000 to 192000. The band count is held at 1 or more
// because Band and Curve divide by it.
DissolveLayout DissolveLayout::Make(const QRect& client, int toolbarBottom, int bands, const SAMPLE64& start,
                                    const SAMPLE64& end, double samplesPerSecond) {
  const SAMPLE64 second(int64_t(std::llround(samplesPerSecond)));
  return DissolveLayout{client, toolbarBottom, std::max(bands, 1), start - second, end + second, start, end};
}

// Both edges come from the same formula, so neighbouring bands meet without gap or overlap and the
// rounding is spread: a height of 100 in 3 bands gives 33, 33 and 34.
QRect DissolveLayout::Band(int index) const {
  const int h = client.height();
  const int top = client.top() + h * index / bands, bottom = client.top() + h * (index + 1) / bands;
  return QRect(client.left(), top, client.width(), bottom - top);
}

// Times outside the span are not clamped and land outside the client area. In a client 300 wide,
// the span 48000 to 192000 puts 96000 at x 100 and 144000 at x 200.
int DissolveLayout::XOfTime(const SAMPLE64& t) const {
  const double span = (spanEnd - spanStart).GetSamples();
  if (span <= 0) return client.left();
  return client.left() + int(std::floor((t - spanStart).GetSamples() / span * client.width()));
}

// Covers the dissolve itself, not the second on either side, and reaches from the toolbar to the
// end of band 1. The right and bottom of a QRect are inclusive, hence the -1 here and the +1 in
// the conversions below.
QRect DissolveLayout::Curve() const {
  const int left = XOfTime(start), right = XOfTime(end);
  const int bottom = client.top() + client.height() * 2 / bands;
  return QRect(QPoint(left, toolbarBottom), QPoint(right - 1, bottom - 1));
}

int DissolveLayout::XOfPosition(double u) const {
  const QRect c = Curve();
  return c.left() + int(std::lround(u * (c.right() + 1 - c.left())));
}

// Level 1 is the top edge and level 0 the line just below the rectangle. For a curve from y 50 to
// 149, level 0.25 gives 150 - 25 = 125.
int DissolveLayout::YOfLevel(double level) const {
  const QRect c = Curve();
  return c.bottom() + 1 - int(std::lround(level * (c.bottom() + 1 - c.top())));
}

// Inverse of XOfPosition, not limited to 0..1: an x left of the curve gives a negative position. A
// curve without width gives 0 instead of dividing by zero.
double DissolveLayout::PositionOfX(int x) const {
  const QRect c = Curve();
  const int w = c.right() + 1 - c.left();
  return w > 0 ? double(x - c.left()) / w : 0.0;
}

// Unlike the position, the level is limited, so a drag above or below the curve sticks to 1 or 0.
double DissolveLayout::LevelOfY(int y) const {
  const QRect c = Curve();
  const int top = c.top(), bottom = c.bottom() + 1;
  if (y < top) return 1.0;
  if (y > bottom) return 0.0;
  return bottom > top ? double(bottom - y) / (bottom - top) : 0.0;
}

// --- The editor. ---

DissolveEditor::DissolveEditor(const Ptr<LinearDissolve>& dissolve, const Ptr<VTrack>& track,
                               const Ptr<VAVEngine>& transport, EditEngine* edit, QWidget* parent)
    : CCoolDialog(kDissolveEditorTemplate, parent),
      m_dissolve(dissolve),
      m_track(track),
      m_transport(transport),
      m_edit(edit),
      m_timers(std::make_unique<WindowTimers>(this)) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  m_skinOnBackground = false;
  setMouseTracking(false);
  BuildMenu();
  m_toolBar = new QToolBar(this);
  for (const auto& [id, text] : {std::pair<int, const char*>{kPreview, "Preview"}, {kLoopPreview, "Loop"},
                                 {kPointMode, "Points"}, {kBezierMode, "Bezier"}}) {
    QAction* button = m_toolBar->addAction(QString::fromUtf8(text));
    button->setCheckable(id != kPreview);
    // A plain copy, because a lambda cannot capture a structured binding before C++20.
    const int command = id;
    connect(button, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  m_bezier = new CBezierEditWnd(this);
  m_bezier->hide();
  connect(m_bezier, &CBezierEditWnd::Changed, this, [this] { update(); });
  connect(m_bezier, &CBezierEditWnd::DragEnded, this, [this] { OnBezierDragEnded(); });
  m_pointList = new CPointEditWnd(this);
  m_pointList->setObjectName(QStringLiteral("PointEditor"));
  m_pointList->setProperty(kControlIdProperty, kPointEditorId);
  m_pointList->hide();
  // Has to come after m_bezier is created, since IsChecked asks it for its edit mode.
  UpdateMenuChecks();
}

DissolveEditor::~DissolveEditor() {
  if (m_timers) m_timers->KillAll();
}

void DissolveEditor::BuildMenu() {
  m_menuBar = new QMenuBar(this);
  const auto add = [this](QMenu* menu, const char* text, int id, bool checkable = false) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setCheckable(checkable);
    action->setData(id);
    m_actions[id] = action;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
  };
  QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
  QMenu* standard = file->addMenu(QStringLiteral("&Standard"));
  add(standard, "&Linear", kLinear);
  add(standard, "&Slow change", kSlow);
  add(standard, "&Power Fade", kPower);
  add(standard, "&Zig-zag", kZigZag);
  add(file, "&Load", kLoad);
  add(file, "&Save", kSave);
  add(file, "Save &As", kSaveAs);
  file->addSeparator();
  add(file, "&Temp Store", kTempStore);
  add(file, "Temp &Recall", kTempRecall);
  file->addSeparator();
  add(file, "E&xit", kExit);
  QMenu* mode = m_menuBar->addMenu(QStringLiteral("&Mode"));
  add(mode, "&Bezier Curves", kBezierMode, true);
  add(mode, "Point &editor", kPointMode, true);
  mode->addSeparator();
  add(mode, "Insert Point", kInsertPoint, true);
  add(mode, "Remove Point", kRemovePoint, true);
  add(mode, "Adjust Point", kAdjustPoint, true);
  QMenu* view = m_menuBar->addMenu(QStringLiteral("&View"));
  add(view, "&Track", kTrackPane, true);
  add(view, "&Source WaveForm", kSourcePane, true);
  add(view, "&Destination WaveForm", kDestinationPane, true);
  add(view, "Dissolve &WaveForm", kDissolvePane, true);
  add(view, "Source + Dest Waves", kCombinedPane, true);
  QMenu* play = m_menuBar->addMenu(QStringLiteral("&Play"));
  add(play, "&Preview", kPreview);
  add(play, "&Loop Preview", kLoopPreview, true);
  for (QMenu* menu : {file, standard, mode, view, play}) connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuChecks(); });
}

bool DissolveEditor::IsChecked(int id) const {
  switch (id) {
    case kBezierMode: return m_bezierMode;
    case kPointMode: return !m_bezierMode;
    case kInsertPoint: return m_bezier->EditMode() == BezierChain::kInsert;
    case kRemovePoint: return m_bezier->EditMode() == BezierChain::kRemove;
    case kAdjustPoint: return m_bezier->EditMode() == BezierChain::kAdjust;
    case kTrackPane: return m_panes.track;
    case kSourcePane: return m_panes.source;
    case kDestinationPane: return m_panes.destination;
    case kDissolvePane: return m_panes.dissolve;
    case kCombinedPane: return m_panes.combined;
    case kLoopPreview: return m_loopPreview;
    default: return false;
  }
}

// Sets the marks from the editor's state, undoing the toggle Qt applies to a checkable action when
// it is clicked. setChecked does not emit triggered, so no command runs again from here.
void DissolveEditor::UpdateMenuChecks() {
  for (const auto& [id, action] : m_actions) {
    if (action->isCheckable()) action->setChecked(IsChecked(id));
  }
  if (m_toolBar != nullptr) {
    for (QAction* button : m_toolBar->actions()) {
      if (!button->isCheckable()) continue;
      const QString text = button->text();
      // Toolbar buttons are not in m_actions and are told apart by their caption. Changing a
      // caption in the constructor needs the same change here, or the button falls into the
      // "Points" case.
      button->setChecked(text == QLatin1String("Loop") ? m_loopPreview
                         : text == QLatin1String("Bezier") ? m_bezierMode
                                                          : !m_bezierMode);
    }
  }
}

bool DissolveEditor::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  PlaceEditors();
  m_timers->SetTimer(kCursorTimer, kCursorMs);
  return true;
}

int DissolveEditor::RunModal() {
  // A scripted answer stands in for the user: the editor is not shown and the dissolve stays
  // unedited.
  if (const std::optional<bool> answer = TakeScriptedDialogAnswer(kDissolveEditorTemplate.name)) {
    return *answer ? QDialog::Accepted : QDialog::Rejected;
  }
  return DoModal();
}

void DissolveEditor::SetClockDriven(bool on) { m_timers->SetClockDriven(on); }

int DissolveEditor::DeliverDue() { return m_timers->DeliverDue(); }

DissolveLayout DissolveEditor::Layout() const {
  const int menuBottom = m_menuBar != nullptr ? m_menuBar->sizeHint().height() : 0;
  const int toolbarHeight = m_toolBar != nullptr ? m_toolBar->sizeHint().height() : 0;
  // The client starts below the menu but includes the toolbar, which therefore covers part of band
  // 0. Without a dissolve, start and end are both 0, which gives a curve without width.
  const QRect client(0, menuBottom, width(), std::max(1, height() - menuBottom));
  const SAMPLE64 start = m_dissolve ? m_dissolve->GetStart() : SAMPLE64(int64_t(0));
  const SAMPLE64 end = m_dissolve ? m_dissolve->GetStart() + m_dissolve->GetDuration() : start;
  return DissolveLayout::Make(client, menuBottom + toolbarHeight, m_panes.bands, start, end, m_rate);
}

void DissolveEditor::PlaceEditors() {
  const int menuBottom = m_menuBar->sizeHint().height();
  m_menuBar->setGeometry(0, 0, width(), menuBottom);
  m_toolBar->setGeometry(0, menuBottom, width(), m_toolBar->sizeHint().height());
  const QRect curve = Layout().Curve();
  m_bezier->setGeometry(curve);
  m_pointList->setGeometry(curve);
}

void DissolveEditor::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  PlaceEditors();
}

// Returns false only for an id it does not know; a cancelled or failed command still counts as
// handled, and the marks are refreshed.
bool DissolveEditor::RunCommand(int id) {
  const auto standard = [this](const char16_t* file) { LoadPreset(DissolvePresetPath(file)); };
  switch (id) {
    case kLinear: standard(u"StandardLinear.dsv"); break;
    case kSlow: standard(u"StandardSlow.dsv"); break;
    case kPower: standard(u"StandardPower.dsv"); break;
    case kZigZag: standard(u"StandardZigZag.dsv"); break;
    case kLoad: {
      char16_t chosen[260] = {};
      VUI* ui = GetGlobalUI();
      if (ui == nullptr ||
          !ui->PickFileFromList(u"Select Dissolve Preset", chosen, 260, u".dsv", GetDissolvesFolder()))
        break;
      std::u16string name(chosen);
      // The extension is removed so that the name is kept bare and can be added back: "fade.dsv"
      // becomes "fade". The length test keeps a name that is nothing but ".dsv" from becoming
      // empty.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, u".dsv") == 0) name.resize(name.size() - 4);
      if (!IsPlainPresetName(name)) break;
      LoadPreset(DissolvePresetPath(name + u".dsv"));
      m_presetName = name;
      break;
    }
    case kSave: Save(); break;
    case kSaveAs: SaveAs(); break;
    case kTempStore:
      if (m_dissolve) {
        const Ptr<DissolveSegments> curve = m_dissolve->GetSegments();
        dissolve_curve::SavePreset(CurveOrEmpty(curve), DissolvePresetPath(u"temp.dsl"));
      }
      break;
    case kTempRecall: LoadPreset(DissolvePresetPath(u"temp.dsl")); break;
    case kBezierMode: SwitchToBezier(); break;
    case kPointMode: SwitchToPoints(); break;
    case kInsertPoint: m_bezier->SetEditMode(BezierChain::kInsert); break;
    case kRemovePoint: m_bezier->SetEditMode(BezierChain::kRemove); break;
    case kAdjustPoint: m_bezier->SetEditMode(BezierChain::kAdjust); break;
    case kTrackPane: TogglePane(DissolvePanes::kTrack); break;
    case kSourcePane: TogglePane(DissolvePanes::kSource); break;
    case kDestinationPane: TogglePane(DissolvePanes::kDestination); break;
    case kDissolvePane: TogglePane(DissolvePanes::kDissolve); break;
    case kCombinedPane: TogglePane(DissolvePanes::kCombined); break;
    case kPreview: StartPreview(); break;
    case kLoopPreview:
      m_loopPreview = !m_loopPreview;
      if (m_loopPreview) StartPreview();
      else StopTransport();
      break;
    case kExit: OnOK(); break;
    default: return false;
  }
  UpdateMenuChecks();
  return true;
}

void DissolveEditor::LoadPreset(const std::u16string& path) {
  if (m_dissolve && dissolve_curve::LoadPreset(*m_dissolve, path)) {
    if (m_bezierMode) {
      // The chain follows the curve loaded.
      m_bezierMode = false;
      // SwitchToBezier returns at once while the mode is on, so the flag is cleared first to force
      // a new fit.
      SwitchToBezier();
    }
    if (m_edit != nullptr) RequestDisplayUpdate(0xFFFFFFFFu, false);
  }
  update();
}

bool DissolveEditor::SaveAs() {
  if (!m_dissolve) return false;
  // Asks again until the name is usable and new, or the user cancels. An existing preset is not
  // overwritten from here; only Save does that, for the name already in use. The buffer has one
  // place more than the 256 characters allowed, for the terminating zero.
  for (;;) {
    char16_t text[257] = {};
    if (!GetUserString(u"Enter the name to save as", text, 256, true, 0)) return false;
    const std::u16string name(text);
    if (!IsPlainPresetName(name)) {
      UserWarning(u"A dissolve name cannot be empty or hold / \\ or :.");
      continue;
    }
    const std::u16string path = DissolvePresetPath(name + u".dsv");
    if (PresetFileExists(path)) {
      UserWarning(u"Dissolve %s already exists.", name.c_str());
      continue;
    }
    const Ptr<DissolveSegments> curve = m_dissolve->GetSegments();
    if (!dissolve_curve::SavePreset(CurveOrEmpty(curve), path)) return false;
    // Remembered only after the file was written, so a failed write leaves Save on its earlier
    // target.
    m_presetName = name;
    return true;
  }
}

void DissolveEditor::Save() {
  if (!m_dissolve) return;
  if (m_presetName.empty()) {
    SaveAs();
    return;
  }
  const std::u16string path = DissolvePresetPath(m_presetName + u".dsv");
  if (PresetFileExists(path)) {
    const Ptr<DissolveSegments> curve = m_dissolve->GetSegments();
    dissolve_curve::SavePreset(CurveOrEmpty(curve), path);
    return;
  }
  LogMessage("Minor error:- the dissolve name does not exist for save");
  SaveAs();
}

void DissolveEditor::SwitchToBezier() {
  if (m_bezierMode) return;
  m_bezierMode = true;
  if (m_dissolve) {
    const Ptr<DissolveSegments> curve = m_dissolve->GetSegments();
    const std::vector<CurvePoint> points = curve ? dissolve_curve::ToPoints(*curve) : std::vector<CurvePoint>();
    // A fit needs at least two points; with fewer the chain keeps what it held before.
    if (points.size() >= 2) m_bezier->Chain().SetPoints(BezierChain::Fit(points));
  }
  PlaceEditors();
  m_bezier->show();
  m_pointList->hide();
  update();
}

// Needs no conversion: the Bezier result is already in the dissolve, written when its last drag
// ended.
void DissolveEditor::SwitchToPoints() {
  m_bezierMode = false;
  m_bezier->hide();
  update();
}

// Turns the chain into segments: it is sampled, thinned out by Simplify and stored in the
// dissolve. Until then a drag changes only the child window's chain. A result of fewer than two
// points is dropped and the dissolve keeps its curve.
void DissolveEditor::OnBezierDragEnded() {
  if (!m_bezierMode || !m_dissolve) return;
  std::vector<CurvePoint> points = BezierChain::Simplify(m_bezier->Chain().Sample(25), 0.1);
  if (points.size() >= 2) {
    m_dissolve->SetSegments(dissolve_curve::FromPoints(points));
    if (m_edit != nullptr) RequestDisplayUpdate(0xFFFFFFFFu, false);
  }
  update();
}

void DissolveEditor::TogglePane(DissolvePanes::Pane pane) {
  m_panes.Toggle(pane);
  // The band count sets the height of the curve, so the child editors have to move with it: going
  // from 2 bands to 3 shrinks the curve's end from the full client height to two thirds.
  PlaceEditors();
  update();
}

void DissolveEditor::StartPreview() {
  if (!m_transport || !m_dissolve) return;
  // Located a second before the dissolve, then played at the normal rate.
  const Ptr<Action> locate = CreateAction(133);
  // The locate is dispatched before play, so that playback starts at the beginning of the span and
  // not at the current position.
  if (locate && locate->HasArguments()) {
    locate->GetArguments()->SetParam1(Layout().spanStart);
    Actions::GetInstance().Dispatch(locate);
  }
  PostPlayForPreview();
  m_previewing = true;
}

void DissolveEditor::StopTransport() {
  Actions::GetInstance().DoAction(1);
  m_previewing = false;
}

// Follows the transport on each timer tick, even when playback was started elsewhere. Past the end
// of the span a loop starts over, while a single preview is stopped; m_previewing keeps the editor
// from stopping playback it did not start, and StopTransport clears it so the stop is sent once.
void DissolveEditor::OnCursorTick() {
  if (!m_transport) return;
  const DissolveLayout layout = Layout();
  const SAMPLE64 now = m_transport->GetCurrentTimeValue();
  const int x = layout.XOfTime(now);
  if (x != m_cursorX) {
    const int old = m_cursorX;
    m_cursorX = x;
    // Repaints only the strip holding the old and new cursor, with a pixel to spare on each side.
    // Moving from x 100 to 103 gives a strip from 99, 6 wide.
    update(QRect(std::min(old, x) - 1, layout.toolbarBottom, std::abs(x - old) + 3, height()));
  }
  UpdateMenuChecks();
  if (now > layout.spanEnd) {
    if (m_loopPreview) StartPreview();
    else if (m_previewing) StopTransport();
  }
}

void DissolveEditor::timerEvent(QTimerEvent* event) {
  if (m_timers->IdOf(event) == kCursorTimer) {
    OnCursorTick();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void DissolveEditor::PointAt(const QPoint& at, bool remove) {
  if (!m_dissolve) return;
  const DissolveLayout layout = Layout();
  const double u = layout.PositionOfX(at.x()), level = layout.LevelOfY(at.y());
  const bool changed = dissolve_curve::EditCurve(*m_dissolve, [&](DissolveSegments& curve) {
    return remove ? dissolve_curve::RemovePoint(curve, u, level) : dissolve_curve::SetLevel(curve, u, level);
  });
  // The margin takes in the handles, whose squares reach 5 pixels beyond a point on the edge of
  // the curve.
  if (changed) update(layout.Curve().adjusted(-8, -8, 8, 8));
}

// In Bezier mode the child window does the editing, so the dialog leaves the press alone. The left
// button sets a point and starts a drag, but only inside the curve; the drag may then leave it, as
// mouseMoveEvent does not test the area.
void DissolveEditor::mousePressEvent(QMouseEvent* event) {
  if (m_bezierMode) return;
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    PointAt(at, true);
    return;
  }
  if (event->button() == Qt::LeftButton && Layout().Curve().contains(at)) {
    m_pointDrag = true;
    PointAt(at, false);
  }
}

void DissolveEditor::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bezierMode && m_pointDrag && (event->buttons() & Qt::LeftButton)) PointAt(event->position().toPoint(), false);
}

void DissolveEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pointDrag) return;
  m_pointDrag = false;
  // The dissolve's waveform depends on its curve, but PointAt marks only the curve area for
  // repainting, so this band is refreshed when the drag ends.
  if (m_panes.dissolve) update(Layout().Band(m_panes.BandOf(DissolvePanes::kDissolve)));
  if (m_edit != nullptr) RequestDisplayUpdate(0xFFFFFFFFu, false);
}

// Finds the loudest sample under each pixel column. A span of 144000 samples over 300 columns
// gives 480 samples a column. Long columns are read in blocks of at most kPeakBlock, which bounds
// the buffer whatever the length of the dissolve.
std::vector<int> DissolveEditor::ColumnPeaks(const Ptr<VClip>& clip, const SAMPLE64& start, const SAMPLE64& end,
                                             int columns) {
  std::vector<int> peaks(size_t(std::max(columns, 0)), 0);
  if (!clip || columns <= 0) return peaks;
  const double first = start.GetSamples(), span = (end - start).GetSamples();
  if (span <= 0) return peaks;
  const double clipStart = clip->GetStart().GetSamples(), clipEnd = clip->GetEnd().GetSamples();
  std::vector<int16_t> block;
  for (int c = 0; c < columns; ++c) {
    double from = first + span * c / columns, to = first + span * (c + 1) / columns;
    // Limits the column to the clip. A column wholly outside it ends up with from at or beyond to,
    // the loop does not run, and its peak stays 0.
    from = std::max(from, clipStart);
    to = std::min(to, clipEnd);
    int peak = 0;
    for (double at = std::floor(from); at < to;) {
      const int n = int(std::min<double>(kPeakBlock, std::ceil(to - at)));
      if (n <= 0) break;
      // Cleared for every block, so samples left unwritten by the call count as silence and not as
      // the previous block's data.
      block.assign(size_t(n), 0);
      if (clip->FillBufferWithSamples(block.data(), SAMPLE64(int64_t(at)), n, 2, true, false, 0)) {
        for (const int16_t s : block) peak = std::max(peak, std::abs(int(s)));
      }
      at += n;
    }
    // The absolute value of -32768 is 32768, one more than the full scale DrawWaveform divides by;
    // without the limit the line could leave its band.
    peaks[size_t(c)] = std::min(peak, 32767);
  }
  return peaks;
}

void DissolveEditor::DrawWaveform(QPainter& painter, const QRect& band, const Ptr<VClip>& clip, uint32_t colour,
                                  bool rightName) {
  if (!clip) return;
  const DissolveLayout layout = Layout();
  const std::vector<int> peaks = ColumnPeaks(clip, layout.spanStart, layout.spanEnd, band.width());
  QPolygon line;
  // Peak 0 lies on the bottom row and 32767 on the top row of the band. In a band 41 high, a peak
  // of 16384 is drawn 40 * 16384 / 32767 = 20 pixels up.
  for (int c = 0; c < int(peaks.size()); ++c)
    line << QPoint(band.left() + c, band.bottom() - (band.height() - 1) * peaks[size_t(c)] / 32767);
  painter.setPen(FromArgb(colour));
  painter.drawPolyline(line);
  const char16_t* name = clip->GetName();
  if (name != nullptr && *name != 0) {
    const QString text = QString::fromUtf16(name);
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-2, 0, 2, 0);
    QRect at(QPoint(0, 0), box.size());
    at.moveTop(band.top() + 2);
    // The destination's name goes to the right, so that in the combined pane, where both clips
    // share a band, it does not start on top of the source's.
    if (rightName) at.moveRight(band.right() - 2);
    else at.moveLeft(band.left() + 2);
    painter.fillRect(at, FromArgb(kNameBackground));
    painter.drawText(at, Qt::AlignCenter, text);
  }
}

// Paints back to front: frame and curve, waveforms, track, and the cursor last. Each band is
// looked up only when its pane is shown, as BandOf gives -1 otherwise.
void DissolveEditor::paintEvent(QPaintEvent* event) {
  CCoolDialog::paintEvent(event);
  QPainter painter(this);
  const DissolveLayout layout = Layout();
  const QRect curve = layout.Curve();
  painter.setPen(Qt::black);
  painter.drawRect(curve);
  if (!m_bezierMode && m_dissolve) {
    // The segments as one line from the first start through every start to the last end.
    const Ptr<DissolveSegments> segments = m_dissolve->GetSegments();
    const std::vector<CurvePoint> points = segments ? dissolve_curve::ToPoints(*segments) : std::vector<CurvePoint>();
    QPolygon line;
    // The y of a curve point runs opposite to the layout's level, hence 1 - y: a point with y 0 is
    // drawn at the top and one with y 1 at the bottom.
    for (const CurvePoint& p : points) line << QPoint(layout.XOfPosition(p.x), layout.YOfLevel(1.0 - p.y));
    painter.drawPolyline(line);
    for (const QPoint& p : line) painter.drawRect(QRect(p.x() - 5, p.y() - 5, 10, 10));
  }
  const Ptr<VClip> from = m_dissolve ? m_dissolve->GetFromClip() : Ptr<VClip>();
  const Ptr<VClip> to = m_dissolve ? m_dissolve->GetToClip() : Ptr<VClip>();
  const auto band = [&](DissolvePanes::Pane pane) { return layout.Band(m_panes.BandOf(pane)); };
  if (m_panes.dissolve && m_dissolve) DrawWaveform(painter, band(DissolvePanes::kDissolve), Ptr<VClip>(m_dissolve), 0xFF004080, false);
  if (m_panes.source && from) DrawWaveform(painter, band(DissolvePanes::kSource), from, from->GetColour(), false);
  if (m_panes.destination && to) DrawWaveform(painter, band(DissolvePanes::kDestination), to, to->GetColour(), true);
  if (m_panes.combined) {
    const QRect b = band(DissolvePanes::kCombined);
    if (from) DrawWaveform(painter, b, from, from->GetColour(), false);
    if (to) DrawWaveform(painter, b, to, to->GetColour(), true);
  }
  if (m_panes.track && m_track) {
    const Ptr<EditList> list = m_track->GetEditList();
    if (list) {
      const QRect b = band(DissolvePanes::kTrack);
      CMFCDrawer drawer;
      // The drawer borrows the painter already open on this window, and the surface is released
      // only if it was set.
      if (drawer.SetCurrentSurface(DrawerTarget{&painter, nullptr}, nullptr)) {
        ClipDrawContext context;
        context.drawer = &drawer;
        context.rect = DRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
        context.start = layout.spanStart;
        context.end = layout.spanEnd;
        DrawEditList(list, context);
        drawer.ReleaseSurface();
      }
    }
  }
  // The play cursor.
  if (m_transport) {
    // XOR with white inverts whatever lies below, which keeps the cursor visible on any colour.
    // The mode stays set on the painter, so ordinary drawing has to come before this.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawLine(m_cursorX, layout.toolbarBottom, m_cursorX, height());
  }
}

// --- Edit Dissolve. ---

DissolveEditor::Found DissolveEditor::FindDissolve(EditEngine& edit, const SAMPLE64& time) {
  Found found;
  ClipWalkOptions options;
  options.time = time;
  options.forceTime = true;
  ClipWalk walk(edit, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    if (std::string_view(clip->GetClassName()) == "LinearDissolve") {
      found.dissolve = PtrCast<LinearDissolve>(clip);
      found.track = walk.GetTrack();
      return found;
    }
    const SAMPLE64 start = clip->GetStart(), end = clip->GetEnd();
    const SAMPLE64 inLength = clip->GetFadeInLength(), outLength = clip->GetFadeOutLength();
    // Both ends are inclusive: a clip ending at 96000 with a fade out of 24000 matches from 72000
    // to 96000. The length test excludes clips without a fade, which would otherwise match at
    // exactly their start or end. Where both fades cover the time, the fade in is taken.
    const bool inFadeIn = inLength.GetPtu() > 0 && time >= start && time <= start + inLength;
    const bool inFadeOut = outLength.GetPtu() > 0 && time >= end - outLength && time <= end;
    if (!inFadeIn && !inFadeOut) continue;
    // Only picture fades carry a curve; a sound fade is not a dissolve.
    Ptr<LinearDissolve> fade = PtrCast<LinearDissolve>(inFadeIn ? clip->GetFadeInClip(false) : clip->GetFadeOutClip(false));
    // No picture fade of this type here, so the walk goes on to the next clip.
    if (!fade) continue;
    found.dissolve = fade;
    found.clip = clip;
    found.track = walk.GetTrack();
    found.fadeIn = inFadeIn;
    return found;
  }
  return found;
}

// True means that a dissolve was found and the editor was run, not that the user confirmed a
// change. Without a transport, the time comes from the edit engine.
bool DissolveEditor::EditDissolveAt(EditEngine& edit, const Ptr<VAVEngine>& transport, QWidget* parent) {
  const SAMPLE64 now = transport ? transport->GetCurrentTimeValue() : edit.GetCurrentTime();
  const Found found = FindDissolve(edit, now);
  if (!found.dissolve) {
    UserMessage(u"No dissolve found");
    return false;
  }
  DissolveEditor editor(found.dissolve, found.track, transport, &edit, parent);
  // Stands in when the project gives no usable rate; both parts have to be positive, which also
  // rules out a division by zero. The rate has to be set before the editor runs, because Layout()
  // uses it for the second shown on either side.
  double rate = 48000.0;
  if (const Ptr<VProjectInfo> info = edit.GetProjectInfo()) {
    int32_t numerator = 0, denominator = 0;
    info->GetSampleRate(numerator, denominator);
    if (numerator > 0 && denominator > 0) rate = double(numerator) / double(denominator);
  }
  editor.SetSamplesPerSecond(rate);
  // The result is not looked at: edits go into the dissolve while the window is open, and the fade
  // is handed back to its clip however the window was closed.
  editor.RunModal();
  // The clip keeps the curve edited.
  if (found.clip) {
    if (found.fadeIn) found.clip->SetFadeInClip(Ptr<VClip>(found.dissolve));
    else found.clip->SetFadeOutClip(Ptr<VClip>(found.dissolve));
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}
