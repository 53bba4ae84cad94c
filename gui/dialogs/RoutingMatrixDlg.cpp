/*
 * Draws two columns of boxes with connecting lines and lets the user change connections by
 * dragging. The base class does the geometry, painting and mouse handling; the derived dialogs
 * supply the lines and decide what a drag does. A press on a left box calls StartDrag, which takes
 * the present connection off the picture, and the release calls EndDrag with the right box hit, if
 * any. No copy of the connections is kept: each paint asks Lines, which reads the tracks or the
 * mixer, so a change needs just a repaint to show.
 */
#include "gui/dialogs/RoutingMatrixDlg.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "base/Log.h"
#include "base/VException.h"
// Qt's "slots" keyword would clash with a member of the mixer.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VTrack.h"

namespace {

// The hidden group box is never seen; the constructor reads its rectangle as the drawing area.
// Control 1 is the OK button the base class connects, so both tables must have it.
constexpr ControlTemplate kMixerRoutingControls[] = {
    {ControlKind::Label, -1, "Virtual Tracks", 7, 7, 100, 10},
    {ControlKind::Label, -1, "Physical Outputs", 335, 7, 100, 10},
    {ControlKind::GroupBox, RoutingMatrixDlg::kRoutingSpaceId, "Routing Space", 7, 24, 428, 304, kControlHidden},
    {ControlKind::PushButton, CMixerRoutingDlg::kAutoRouteId, "Auto-route", 7, 338, 50, 14},
    {ControlKind::PushButton, CMixerRoutingDlg::kPanningId, "Panning", 61, 338, 50, 14},
    {ControlKind::DefPushButton, 1, "OK", 385, 338, 50, 14},
};

constexpr ControlTemplate kTrackArmingControls[] = {
    {ControlKind::Label, -1, "Physical Inputs", 7, 7, 100, 10},
    {ControlKind::Label, -1, "Virtual Tracks", 335, 7, 100, 10},
    {ControlKind::GroupBox, RoutingMatrixDlg::kRoutingSpaceId, "Routing Space", 7, 24, 428, 304, kControlHidden},
    {ControlKind::DefPushButton, 1, "OK", 385, 338, 50, 14},
};

// A null track counts as not video.
bool IsVideoTrack(const Ptr<VTrack>& track) { return track && track->GetMediaType() == 1; }

// SetTrackNumber sets number and output together, so the present number is passed back to change
// the output alone.
void SetTrackOutput(const Ptr<VTrack>& track, int32_t output) { track->SetTrackNumber(track->GetTrackNumber(), output); }

// Null without an edit engine or when its mixer is not a Mixer. The pointer is raw and keeps
// nothing alive.
Mixer* EngineMixer() {
  EditEngine* edit = EditEngine::Get();
  return edit != nullptr ? dynamic_cast<Mixer*>(edit->GetMixer().get()) : nullptr;
}

std::vector<Ptr<VTrack>> EngineTracks() {
  std::vector<Ptr<VTrack>> tracks;
  EditEngine* edit = EditEngine::Get();
  const int32_t count = edit != nullptr ? edit->GetTrackCount() : 0;
  // Empty slots are skipped, so the list holds no null track, and a position in it can differ from
  // the engine's track index.
  for (int32_t i = 0; i < count; ++i)
    if (const Ptr<VTrack> t = edit->GetTrack(i)) tracks.push_back(t);
  return tracks;
}

}  // namespace

const DialogTemplate kMixerRoutingTemplate{"IDD_MIXER_ROUTING", "Mixer Routing", 442, 359, "Tahoma", 8,
                                           kMixerRoutingControls};
const DialogTemplate kTrackArmingTemplate{"IDD_TRACK_ARMING", "Track Arming", 442, 359, "Tahoma", 8,
                                          kTrackArmingControls};

namespace {
/// The engine's mixer and tracks, or (without a project) a sample mixer of four inputs
/// and eight outputs with three tracks routed to outputs 1, 2 and through the panner,
/// the first recording from input 1.
template <class Dialog>
std::unique_ptr<QDialog> MakeMatrixSample() {
  if (Mixer* mixer = EngineMixer()) return std::unique_ptr<QDialog>(new Dialog(mixer, EngineTracks()));
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(4, 8);
  std::vector<Ptr<VTrack>> tracks;
  const char16_t* names[] = {u"Dialogue", u"Effects", u"Music"};
  for (int i = 0; i < 3; ++i) {
    Ptr<VTrack> track(new AudioTrack());
    track->SetName(names[i]);
    // Outputs count from 0 here and from 1 on the labels: the tracks get 0, 1 and -2, where -2
    // means every output through the panner.
    track->SetTrackNumber(i, i < 2 ? i : -2);
    mixer->AddTrack(track);
    tracks.push_back(track);
  }
  // The armed flag follows the mixer's answer, as in CTrackArmingDlg::EndDrag.
  if (mixer->ArmTrack(0, tracks[0])) tracks[0]->SetArmed(true);
  auto dialog = std::make_unique<Dialog>(mixer.get(), tracks);
  // The dialog stores the mixer as a raw pointer. Without this reference the sample mixer would
  // lose its local owner on return and leave the dialog pointing at freed memory.
  dialog->KeepAlive(Ptr<VObject>(mixer.get()));
  return dialog;
}

// Defined below the templates because objects of one source file are initialised in order of
// definition.
const DialogRegistration kMixerRoutingRegistration(kMixerRoutingTemplate, &MakeMatrixSample<CMixerRoutingDlg>);
const DialogRegistration kTrackArmingRegistration(kTrackArmingTemplate, &MakeMatrixSample<CTrackArmingDlg>);
}  // namespace

RoutingMatrixDlg::RoutingMatrixDlg(const DialogTemplate& t, Mixer* mixer, std::vector<Ptr<VTrack>> tracks,
                                   QWidget* parent)
    : CCoolDialog(t, parent), m_mixer(mixer), m_tracks(std::move(tracks)) {
  m_dragByClientArea = false;
  setMouseTracking(true);
  if (QWidget* space = Control(kRoutingSpaceId)) {
    // The client rectangle of the group box, in the window's coordinates.
    m_space = space->geometry().adjusted(2, 12, -2, -2);
  }
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

bool RoutingMatrixDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  return true;
}

int RoutingMatrixDlg::LeftCount() const { return TracksOnLeft() ? int(m_tracks.size()) : m_channels; }
int RoutingMatrixDlg::RightCount() const { return TracksOnLeft() ? m_channels : int(m_tracks.size()); }

QRect RoutingMatrixDlg::LeftBox(int k) const {
  // The bottom is computed as top plus height since QRect::bottom() is one pixel less. BoxTop
  // divides in whole pixels: three boxes in a height of 286 are 95 apart, at offsets 0, 95 and
  // 190.
  const int top = BoxTop(k, LeftCount(), m_space.top(), m_space.top() + m_space.height());
  return QRect(m_space.left() + LeftBoxX(), top, BoxWidth(), BoxHeight());
}

QRect RoutingMatrixDlg::RightBox(int k) const {
  const int top = BoxTop(k, RightCount(), m_space.top(), m_space.top() + m_space.height());
  // RightBoxX is negative, counted from the right edge: in an area with left 12 and width 396, an
  // offset of -100 puts the box at x = 308.
  return QRect(m_space.left() + m_space.width() + RightBoxX(), top, BoxWidth(), BoxHeight());
}

QString RoutingMatrixDlg::LeftLabel(int k) const {
  // Channels are numbered from 1 for the user, though the indices start at 0.
  if (!TracksOnLeft()) return QString::number(k + 1);
  return QString::fromUtf16(m_tracks[size_t(k)]->GetName());
}

QString RoutingMatrixDlg::RightLabel(int k) const {
  if (TracksOnLeft()) return QString::number(k + 1);
  return QString::fromUtf16(m_tracks[size_t(k)]->GetName());
}

void RoutingMatrixDlg::paintEvent(QPaintEvent* event) {
  CCoolDialog::paintEvent(event);
  QPainter painter(this);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(palette().color(QPalette::WindowText));
  const int labelHeight = TracksOnLeft() ? 25 : 15;
  for (int k = 0; k < LeftCount(); ++k) {
    const QRect box = LeftBox(k);
    painter.drawRect(box);
    // The label's rectangle runs from the area's left edge to 5 pixels before the box, and right
    // alignment puts the text against the box.
    painter.drawText(QRect(m_space.left(), box.top(), box.left() - 5 - m_space.left(), labelHeight),
                     Qt::AlignRight | Qt::AlignTop, LeftLabel(k));
  }
  for (int k = 0; k < RightCount(); ++k) {
    const QRect box = RightBox(k);
    painter.drawRect(box);
    // QRect::right() is the last pixel inside, so 1 is added before the gap of 5. Text drawn at a
    // point sits on its baseline, so the ascent is added to line its top up with the box.
    painter.drawText(QPoint(box.right() + 1 + 5, box.top() + painter.fontMetrics().ascent()), RightLabel(k));
  }
  for (const auto& [from, to] : Lines()) painter.drawLine(from, to);
  // The band end is empty until the mouse moves, so a press alone draws no band.
  if (m_dragFrom >= 0 && m_bandEnd) {
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DashLine));
    painter.drawLine(m_dragStart, *m_bandEnd);
  }
}

void RoutingMatrixDlg::PressAt(const QPoint& p) {
  for (int k = 0; k < LeftCount(); ++k) {
    if (!LeftBox(k).contains(p)) continue;
    // The drag begins only if StartDrag agrees. By then it may already have changed the
    // connection, so each accepted press needs its ReleaseAt to reach EndDrag.
    if (StartDrag(k)) {
      m_dragFrom = k;
      m_dragStart = p;
      m_bandEnd.reset();
    }
    update();
    return;
  }
}

void RoutingMatrixDlg::ReleaseAt(const QPoint& p) {
  // A release without an accepted press, such as after a refused video track, does nothing.
  if (m_dragFrom < 0) return;
  std::optional<int> to;
  for (int k = 0; k < RightCount(); ++k) {
    if (RightBox(k).contains(p)) {
      to = k;
      break;
    }
  }
  // The drag state is cleared before EndDrag, so a repaint during it, for example behind an error
  // message, shows no leftover band.
  const int from = m_dragFrom;
  m_dragFrom = -1;
  m_bandEnd.reset();
  EndDrag(from, to);
  update();
}

void RoutingMatrixDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PressAt(event->position().toPoint());
  CCoolDialog::mousePressEvent(event);
}

void RoutingMatrixDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragFrom >= 0) {
    // The rubber band follows the mouse.
    m_bandEnd = event->position().toPoint();
    update();
  }
  CCoolDialog::mouseMoveEvent(event);
}

void RoutingMatrixDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ReleaseAt(event->position().toPoint());
  CCoolDialog::mouseReleaseEvent(event);
}

// The mixer routing ----------------------------------------------------------------

CMixerRoutingDlg::CMixerRoutingDlg(Mixer* mixer, std::vector<Ptr<VTrack>> tracks, QWidget* parent)
    : RoutingMatrixDlg(kMixerRoutingTemplate, mixer, std::move(tracks), parent) {
  // Without a mixer there are no channels, hence no right boxes and no lines.
  m_channels = m_mixer != nullptr ? m_mixer->GetNumPhysicalOutputs() : 0;
  connect(static_cast<QPushButton*>(Control(kAutoRouteId)), &QAbstractButton::clicked, this, [this] { RouteAll(-1); });
  connect(static_cast<QPushButton*>(Control(kPanningId)), &QAbstractButton::clicked, this, [this] { RouteAll(-2); });
}

std::vector<std::pair<QPoint, QPoint>> CMixerRoutingDlg::Lines() const {
  std::vector<std::pair<QPoint, QPoint>> lines;
  const QRect space = RoutingSpace();
  for (int t = 0; t < int(m_tracks.size()); ++t) {
    const Ptr<VTrack>& track = m_tracks[size_t(t)];
    if (IsVideoTrack(track)) continue;
    const int32_t output = track->GetChannel();
    // The line starts at the middle of the 20-pixel box: offset 150 plus 10 across and 10 down.
    // The other end, at -90, is likewise the middle of a box at -100. These numbers must change
    // together with LeftBoxX, RightBoxX and the box size.
    const QPoint from(space.left() + 160, LeftBox(t).top() + 10);
    for (int o = 0; o < m_channels; ++o) {
      // With eight outputs, a track on output 3 gets one line, one at -2 gets eight, and one at -1
      // gets none because no index matches.
      if (output != -2 && output != o) continue;
      lines.emplace_back(from, QPoint(space.left() + space.width() - 90, RightBox(o).top() + 10));
    }
  }
  return lines;
}

bool CMixerRoutingDlg::StartDrag(int k) {
  const Ptr<VTrack>& track = m_tracks[size_t(k)];
  if (IsVideoTrack(track)) {
    UserWarning(u"Cannot route the video track");
    return false;
  }
  // Only the track's own output number changes during the drag; the mixer is not told. The value
  // -1 makes the line vanish at once, and m_outputBefore lets EndDrag restore it.
  m_outputBefore = track->GetChannel();
  SetTrackOutput(track, -1);
  repaint();
  return true;
}

void CMixerRoutingDlg::EndDrag(int from, std::optional<int> to) {
  const Ptr<VTrack>& track = m_tracks[size_t(from)];
  // The old output goes back first, so the mixer removes the track under the routing it was added
  // with, and a drop outside the boxes changes nothing. For a track on output 2 dropped on box
  // index 5, the value goes -1, 2, then 5 once the removal succeeded.
  SetTrackOutput(track, m_outputBefore);
  if (!to || m_mixer == nullptr) return;
  bool removed = false;
  try {
    removed = m_mixer->RemoveTrack(track);
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }
  // A refused removal or a reported exception leaves the track on its old output.
  if (!removed) return;
  SetTrackOutput(track, *to);
  m_mixer->AddTrack(track);
  m_outputBefore = -1;
}

void CMixerRoutingDlg::RouteAll(int32_t output) {
  if (m_mixer == nullptr) return;
  // Clearing the routing also disarms every armed track.
  m_mixer->RemoveAllTracks();
  // As in EndDrag, each output is changed while the track is out of the mixer, and adding it again
  // makes the mixer take the new value.
  for (const Ptr<VTrack>& track : m_tracks) {
    SetTrackOutput(track, output);
    m_mixer->AddTrack(track);
  }
  update();
}

// The track arming -----------------------------------------------------------------

CTrackArmingDlg::CTrackArmingDlg(Mixer* mixer, std::vector<Ptr<VTrack>> tracks, QWidget* parent)
    : RoutingMatrixDlg(kTrackArmingTemplate, mixer, std::move(tracks), parent) {
  m_channels = m_mixer != nullptr ? m_mixer->GetNumPhysicalInputs() : 0;
}

std::vector<std::pair<QPoint, QPoint>> CTrackArmingDlg::Lines() const {
  std::vector<std::pair<QPoint, QPoint>> lines;
  if (m_mixer == nullptr) return lines;
  const QRect space = RoutingSpace();
  for (int i = 0; i < m_channels; ++i) {
    const Ptr<VTrack> recorded = m_mixer->GetInputTrack(i);
    if (!recorded) continue;
    for (int t = 0; t < int(m_tracks.size()); ++t) {
      // Tracks are matched by identity, not by name or number. An input that records nothing, or
      // records a track outside this list, gets no line.
      if (m_tracks[size_t(t)].get() != recorded.get()) continue;
      // Middles of the 10-pixel boxes: 100 plus 5 on the left, -200 plus 5 on the right, and 5
      // down.
      lines.emplace_back(QPoint(space.left() + 105, LeftBox(i).top() + 5),
                         QPoint(space.left() + space.width() - 195, RightBox(t).top() + 5));
    }
  }
  return lines;
}

bool CTrackArmingDlg::StartDrag(int k) {
  if (m_mixer == nullptr) return false;
  // The input's track is fetched before DisarmInput, while the mixer still links the two, so that
  // its armed flag can be cleared. Unlike the routing dialog, this takes effect at the press and
  // is not undone later.
  if (const Ptr<VTrack> recorded = m_mixer->GetInputTrack(k)) recorded->SetArmed(false);
  m_mixer->DisarmInput(k);
  repaint();
  return true;
}

void CTrackArmingDlg::EndDrag(int from, std::optional<int> to) {
  // A drop outside the boxes leaves the input disarmed, which is how a connection is removed here.
  if (!to || m_mixer == nullptr) return;
  const Ptr<VTrack>& track = m_tracks[size_t(*to)];
  // `from` is the input and `to` the track's place in the list. The track is flagged as armed only
  // if the mixer accepted it.
  if (m_mixer->ArmTrack(from, track)) track->SetArmed(true);
}
