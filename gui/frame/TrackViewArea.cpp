/*
 * Hosts one display window with two children, the track view on top and the strips of waveforms
 * and thumbnails below it, and fits them to the widget. Start builds the windows, and until it has
 * succeeded LayOut does nothing. A choice of strips runs through ShowTrackStrips, which lets go of
 * old strips and makes new ones, then LayOut, which places them and remakes the surfaces, then
 * AttachStrips, which ties each strip to its track. Resizing reaches the same LayOut through a
 * short timer. Drawing is suspended while the windows move, and a counted hold keeps the strip
 * caches still during the exchange.
 */
#include "gui/frame/TrackViewArea.h"

#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>
#include <string>

#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/frame/ScrollerSelection.h"
#include "gui/frame/TrackViewInput.h"
#include "gui/views/AudioStripFeed.h"
#include "gui/views/CAudioScroller.h"
#include "gui/views/CVideoScroller.h"
#include "gui/views/VideoStripFeed.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/VTrack.h"

namespace {

/// The play position of the audio/video engine in force, in samples (0 without one).
double EnginePositionSamples() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return 0.0;
  const SAMPLE64 now = engine->GetCurrentTimeValue();
  return now.IsDefined() ? now.GetSamples() : 0.0;
}

/// Hands every change of the current track to the area's own thread.
class CurrentTrackWatch : public StudioModelSubscriber {
 public:
  explicit CurrentTrackWatch(TrackViewArea* area) : m_area(area) {}
  const char* GetClassName() const override { return "CScrollerWindowsStudioSubscriber"; }
  void IntSubscriber(int32_t, int32_t, int32_t, int32_t, int32_t) override {
    QPointer<TrackViewArea> area = m_area;
    if (!area) return;
    // Queued, so the area's work runs in its own thread's event loop whatever thread reports the
    // change. The area can be destroyed between posting and running, hence the second check of the
    // guarded pointer. The reported values are not passed on, since FollowCurrentTrack asks the
    // engine for the current track.
    QMetaObject::invokeMethod(area.data(), [area] { if (area) area->FollowCurrentTrack(); }, Qt::QueuedConnection);
  }

 private:
  QPointer<TrackViewArea> m_area;
};

}  // namespace

TrackViewArea::TrackViewArea(QWidget* parent, FrameLoopServices& services)
    : QWidget(parent), m_display(std::make_unique<CDXWin>(services)) {
  setObjectName(QStringLiteral("trackView"));
  setAttribute(Qt::WA_NoSystemBackground);
}

TrackViewArea::~TrackViewArea() {
  m_layoutTimer.stop();
  // Unsubscribed before anything is taken down, so a track change no longer reaches an area that
  // is half gone.
  if (m_currentTrackWatch && StudioModel::Instance().IsStarted())
    StudioModel::Instance().UnsubscribeIntParameter(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kCurrentTrack,
                                                    m_currentTrackWatch);
  if (!m_display) return;
  // No frame may draw the child once it starts to go; the loop stops with its widget.
  m_display->SetDrawingSuspended(true);
  m_display->RemoveChildWindow(&m_child);
  m_display->RemoveChildWindow(&m_scrollers);
  // The input handler works on m_child and its widget, so it goes before that window is destroyed.
  delete m_input;
  m_child.DestroyWindow();
  m_scrollers.DestroyWindow();
  delete m_display->Widget();
  m_display.reset();
}

bool TrackViewArea::Start(EditEngine* engine, std::function<double()> position) {
  if (m_started) return true;
  m_child.SetEngine(engine);
  m_child.SetScrollerWindow(&m_scrollers);
  m_scrollers.SetEditEngine(engine);
  // Without a position function of the caller's, the play head follows the audio engine.
  m_display->SetTimeSource(position ? std::move(position) : std::function<double()>(&EnginePositionSamples));
  m_display->AddChildWindow(&m_child);
  m_display->SetDrawingSuspended(true);  // until the child has its window and surfaces
  // The back surface is the screen's size: the track view may grow to it without the
  // display surfaces being made again.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1920, 1200);
  if (!m_display->Create("Track view", this, DRect{0, 0, desktop.width(), desktop.height()})) {
    LogMessage("TrackViewArea::Start - the display window was refused");
    // Takes back the AddChildWindow above. As m_started stays false, Start can be called again and
    // will not add the child a second time.
    m_display->RemoveChildWindow(&m_child);
    return false;
  }
  auto* widget = static_cast<DDWinWidget*>(m_display->Widget());
  // The display widget's request to set up the children again arrives in event() because of this.
  widget->SetMessageTarget(this);
  widget->setGeometry(rect());
  widget->show();
  m_child.Create(widget, false, true);
  if (m_child.Widget() != nullptr) m_input = new TrackViewInput(m_child, m_child.Widget());
  m_display->AddChildWindow(&m_scrollers);
  m_scrollers.Create(widget, false, false);
  if (m_scrollers.Widget() != nullptr) new ScrollerWindowInput(m_scrollers, m_scrollers.Widget());
  // Has to be set before LayOut, which returns at once while it is false.
  m_started = true;
  LayOut();
  StudioModel& model = StudioModel::Instance();
  // If the studio model is not running yet, no watch is made, and this area does not follow the
  // current track by itself.
  if (model.IsStarted() && !m_currentTrackWatch) {
    m_currentTrackWatch = Ptr<StudioModelSubscriber>(new CurrentTrackWatch(this));
    model.SubscribeIntParameter(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kCurrentTrack,
                                m_currentTrackWatch);
  }
  return true;
}

void TrackViewArea::FollowCurrentTrack() {
  EditEngine* engine = m_child.Engine();
  if (g_globalSetupSettings.changeScrollersWithTrack == 0 || g_globalSetupSettings.usingScrollers == 0 ||
      engine == nullptr)
    return;
  const int32_t current = engine->GetCurrentTrackIndex();
  std::vector<uint8_t> selection;
  for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
    const Ptr<VTrack> track = engine->GetTrack(i);
    // Keeps the audio tracks that already have a strip and adds the current track. With four
    // tracks, track 2 current and audio track 1 showing a strip, the selection is 0 1 1 0. A video
    // track keeps its strip only while it is the current one.
    const bool on = i == current || (track && track->IsOfMediaType(0) && track->HasScroller());
    selection.push_back(on ? 1 : 0);
  }
  // The 0 leaves each track's samples per value unchanged.
  ShowTrackStrips(selection, 0);
}

void TrackViewArea::RequestDisplayUpdate(uint32_t flags) {
  // The timeline redrawn (moving play head: also a scroll or a zoom) refreshes the
  // surfaces and the overview; any other update reads the timeline again.
  const uint32_t redraw = m_child.IsFixedPlayHead() ? 1u : 7u;
  if (flags & redraw) m_child.RefreshScrollBuffers();
  else m_child.RequestTimelineRead();
}

bool TrackViewArea::ShowTrackStrips(const std::vector<uint8_t>& selection, int samplesPerPixel) {
  EditEngine* engine = m_child.Engine();
  if (engine == nullptr) return false;
  const int32_t n = engine->GetTrackCount();
  // The slots in track order; the thumbnail strip is the first slot's, so the (one)
  // video track goes first.
  std::vector<int> tracks;
  int video = -1;
  for (const int t : scrollers::AssignSlots(selection, n)) {
    const Ptr<VTrack> track = engine->GetTrack(t);
    if (!track) continue;
    if (track->IsOfMediaType(1)) {
      if (video < 0) video = t;
    } else if (track->IsOfMediaType(0)) {
      tracks.push_back(t);
    }
  }
  // Slots 1, 3, 4 with track 3 the video become 3, 1, 4. Further video tracks and tracks of other
  // media types were left out above.
  if (video >= 0) tracks.insert(tracks.begin(), video);
  // Cut after the video went to the front, so it is the last audio tracks that fall away and not
  // the thumbnails.
  if (tracks.size() > std::size_t(CScrollerWindow::kMaxScrollers)) tracks.resize(CScrollerWindow::kMaxScrollers);
  HoldStrips(true);
  {
    // The lock ends with this block. AttachStrips, reached through LayOut below, takes it again,
    // and a std::mutex held by the same thread would not let it through.
    const std::unique_lock<std::mutex> fills = m_child.HoldStripFills();
    for (int32_t i = 0; i < n; ++i) {
      const Ptr<VTrack> track = engine->GetTrack(i);
      if (!track || !track->HasScroller()) continue;
      if (std::find(tracks.begin(), tracks.end(), i) != tracks.end()) continue;
      // The feed lets go of the track before the track releases the feed, so a feed still
      // referenced elsewhere no longer points to it.
      if (const Ptr<VideoStripFeed> feed = CheckedPtrCast<VideoStripFeed>(track->GetScroller())) feed->SetTrack(nullptr);
      track->ReleaseScroller();
    }
    if (samplesPerPixel > 0) {
      for (const int t : tracks) {
        if (const Ptr<VTrack> track = engine->GetTrack(t)) track->SetSamplesPerValue(samplesPerPixel);
      }
    }
    // The position in this list is the slot number: AttachStrips gives strip 0 to the first track
    // here.
    m_stripTracks = tracks;
  }
  const bool made = m_scrollers.CreateScrollers(int(tracks.size()), video >= 0, true);
  std::string list;
  // The log counts tracks from 1, the code from 0.
  for (const int t : tracks) list += ' ' + std::to_string(t + 1);
  LogMessage("Strips on tracks:%s", list.empty() ? " none" : list.c_str());
  LayOut();
  // Before Start, LayOut returns without attaching anything, so it is done here; afterwards LayOut
  // has already done it.
  if (!m_started) AttachStrips();
  HoldStrips(false);
  return made;
}

void TrackViewArea::HoldStrips(bool on) {
  if (on) {
    // Holds nest. ShowTrackStrips takes one and LayOut another, so the depth goes 1, 2, 1, 0, and
    // the callback hears true once and false once. A release without a hold is ignored.
    if (m_holdDepth++ == 0 && m_stripHold) m_stripHold(true);
  } else if (m_holdDepth > 0 && --m_holdDepth == 0 && m_stripHold) {
    m_stripHold(false);
  }
}

void TrackViewArea::AttachStrips() {
  EditEngine* engine = m_child.Engine();
  if (engine == nullptr) return;
  const std::unique_lock<std::mutex> fills = m_child.HoldStripFills();
  for (std::size_t slot = 0; slot < m_stripTracks.size(); ++slot) {
    const Ptr<VTrack> track = engine->GetTrack(m_stripTracks[slot]);
    const Ptr<CScroller> strip = m_scrollers.Scroller(int(slot));
    if (!track || !strip) continue;
    const Ptr<VTrackScroller> held = track->HasScroller() ? track->GetScroller() : Ptr<VTrackScroller>();
    if (const Ptr<CVideoScroller> thumbnails = CheckedPtrCast<CVideoScroller>(strip)) {
      const Ptr<VideoStripFeed> old = CheckedPtrCast<VideoStripFeed>(held);
      // A feed already on this very strip stays, so a layout that kept the strips does not replace
      // their feeds.
      if (old && old->Strip() == thumbnails) continue;
      if (old) old->SetTrack(nullptr);
      track->SetScroller(Ptr<VTrackScroller>(new VideoStripFeed(thumbnails)));
    } else if (const Ptr<CAudioScroller> waveform = CheckedPtrCast<CAudioScroller>(strip)) {
      const Ptr<AudioStripFeed> old = CheckedPtrCast<AudioStripFeed>(held);
      if (old && old->Strip() == waveform) continue;
      Ptr<AudioStripFeed> feed(new AudioStripFeed(waveform));
      // A new feed takes over the track's zoom, so the waveform keeps its scale when the strips
      // are remade. A track with none set leaves the feed's own value.
      if (track->GetSamplesPerValue() > 0) feed->SetSamplesPerValue(track->GetSamplesPerValue());
      track->SetScroller(Ptr<VTrackScroller>(feed));
    }
  }
}

bool TrackViewArea::ShowScrollers(int count, bool withVideo) {
  const bool made = m_scrollers.CreateScrollers(count, withVideo, true);
  LayOut();
  return made;
}

void TrackViewArea::LayOut() {
  if (!m_started) return;
  // The strips are made anew with the surfaces: the cache threads stand still while
  // the tracks take the new ones.
  const bool held = !m_stripTracks.empty();
  if (held) HoldStrips(true);
  const DSurface& back = m_display->BackSurface();
  // The back surface has the size of the screen at Start; an area larger than that is laid out
  // only as far as the surface reaches.
  const int w = std::min(width(), back.Width()), h = std::min(height(), back.Height());
  m_display->Widget()->setGeometry(rect());
  m_display->SetDrawingSuspended(true);
  // The strips take the bottom of the area when shown; the track view the rest.
  const int strips = m_scrollers.IsShown() ? std::min(h / 2, CScrollerWindow::kTotalHeight) : 0;
  m_scrollers.SetStripWidth(std::max(w, 1));
  m_scrollers.MoveWindow(DRect{0, h - strips, std::max(w, 1), std::max(h, 1)});
  m_child.MoveWindow(DRect{0, 0, std::max(w, 1), std::max(h - strips, 1)});
  // An area of no width or height keeps its old surfaces. The counter moves only when the surfaces
  // were really made.
  if (w > 0 && h > 0 && m_display->CreateCustomSurfaces()) ++m_layouts;
  m_display->SetDrawingSuspended(false);
  // Where the track view stands in the main window (the debug log, and the tests that
  // look at it in screenshots).
  const QPoint at = mapTo(window(), QPoint(0, 0));
  LogMessage("TrackViewArea: track view at %d %d %d %d", at.x(), at.y(), at.x() + std::max(w, 1),
             at.y() + std::max(h - strips, 1));
  if (m_rowsObserver) {
    if (const Ptr<CTrackViewDrawer> drawer = m_child.Drawer()) {
      const DRect rows = drawer->ViewRect();
      // The rows are reported in the main window's vertical coordinates; with the area at y 100
      // and rows from 20 to 220 the observer gets 120 and 320. Rows without height are not
      // reported.
      if (rows.Height() > 0) m_rowsObserver(at.y() + rows.top, at.y() + rows.bottom);
    }
  }
  if (held) {
    AttachStrips();
    HoldStrips(false);
  }
}

bool TrackViewArea::event(QEvent* e) {
  // After lost surfaces the display window asks for its children to be set up again.
  if (AppMessageOf(e) == kMsgSetUpChildWindows) {
    LayOut();
    return true;
  }
  return QWidget::event(e);
}

void TrackViewArea::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!m_started) return;
  m_display->Widget()->setGeometry(rect());
  // Each resize starts the wait afresh, so dragging a window edge remakes the surfaces once after
  // the last step and not at every one. The display widget has already followed the new size
  // above.
  m_layoutTimer.start(kLayoutDelayMs, this);
}

void TrackViewArea::timerEvent(QTimerEvent* e) {
  if (e->timerId() != m_layoutTimer.timerId()) {
    QWidget::timerEvent(e);
    return;
  }
  // The timer would go on firing until stopped, so it is ended here to give one layout for each
  // wait.
  m_layoutTimer.stop();
  LayOut();
}
