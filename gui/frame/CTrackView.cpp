/*
 * Keeps the visible stretch of the timeline as a range in samples and turns pixels into times and
 * back. A display step takes a time, moves the play head or the view, fills the track strips and
 * then brings up to date the three surfaces the drawer scrolls. The range, the play position and
 * the play head's offset are shared between threads under m_viewLock. The mouse handlers work as
 * press, move, release: the press picks the gesture and stores its anchors, the moves measure from
 * them, and the release commits and clears them. Dropped files are sorted by extension and placed
 * as clips or handed to actions.
 */
#include "gui/frame/CTrackView.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/GenericActionHandler.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfFileReaderCache.h"
#include "formats/foreign/MxfToWave.h"
#include "base/DFile.h"
#include "platform/WinFormat.h"
#include "media/store/DataSourceManager.h"
#include "gui/frame/CScrollerWindow.h"
#include "gui/views/AutomationCurveView.h"
#include "media/audio/ZabFile.h"
// Qt's "slots" keyword would clash with a member of the mixer.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "mixer/StudioIds.h"
#include "mixer/TestAutomation.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/ProjectInfo.h"
#include "jobs/ImportVideo.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kUndoDrop = 10024;
constexpr int32_t kUndoStretch = 10015;
constexpr uint32_t kAllFlags = 0xFFFFFFFFu;

// An undefined time reads as 0 here, so a caller that must tell no time from time zero has to ask
// IsDefined first.
double TvSamples(const SAMPLE64& t) { return t.IsDefined() ? t.GetSamples() : 0.0; }
SAMPLE64 TvTime(double samples) { return SAMPLE64(int64_t(std::llround(samples))); }

// The result keeps its dot and is lowered for A to Z only, so "X.MXF" gives ".mxf". A dot in a
// folder name does not count: "C:\a.b\clip" has no extension and gives an empty string, which
// matches none of the kinds tested later.
std::u16string TvLowerExtension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
  std::u16string e = path.substr(dot);
  for (char16_t& c : e) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return e;
}

// The folder goes first, so a dot in its name cannot be taken for the extension. Only the last dot
// cuts: "take.01.wav" gives "take.01".
std::u16string TvFileStem(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return name;
}

/// The time of a timecode text "HH:MM:SS:FF" (";" before the frames of a dropping one);
/// undefined when it does not read.
SAMPLE64 TvTimecodeTime(const std::string& text) {
  // Both separators are made alike before the parse, so "01:00:00;02" is read as "01:00:00:02".
  // The mark for dropped frames is lost on the way.
  std::u16string wide = plat::Utf8ToUtf16(text);
  for (char16_t& c : wide) {
    if (c == u';') c = u':';
  }
  SAMPLE64 t;
  return t.FromString(wide.c_str()) ? t : SAMPLE64::Undefined();
}

// ForEachClip takes a plain function with two integers, so the list to fill travels through this
// pointer. Being per thread, it lets two threads gather at once, but a second gathering started
// inside the first on the same thread would take the pointer away from it.
thread_local std::vector<Ptr<VClip>>* t_tvClips = nullptr;
bool TvGatherClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_tvClips != nullptr) t_tvClips->push_back(clip);
  return true;
}
/// The clips of `track` (none without one).
std::vector<Ptr<VClip>> TvClipsOf(const Ptr<VTrack>& track) {
  std::vector<Ptr<VClip>> clips;
  if (!track) return clips;
  // The pointer is set only around the walk. Outside it the callback finds null and adds nothing.
  // The list holds references of its own to the clips, so it can be kept and compared after the
  // track has changed.
  t_tvClips = &clips;
  track->ForEachClip(&TvGatherClip, 0, 0);
  t_tvClips = nullptr;
  return clips;
}

bool TvOneOf(const std::u16string& e, std::initializer_list<const char16_t*> list) {
  for (const char16_t* x : list) {
    if (e == x) return true;
  }
  return false;
}

}  // namespace

CTrackView::CTrackView() {
  // One minute centred on the day's zero: the left half is the end of the previous day.
  const double rate = g_pTimeDomain != nullptr ? g_pTimeDomain->GetSampleRateNumerator() /
                                                      double(std::max(1, g_pTimeDomain->GetSampleRateDenominator()))
                                                : 48000.0;
  // At 48000 samples a second the width is 2880000, the start -1440000 and the fixed offset
  // 1440000, which is play minus start. The offset has to agree with the other two, or the first
  // step under the fixed play head would shift the view.
  m_play = SAMPLE64(int64_t(0));
  m_viewWidth = TvTime(60.0 * rate);
  m_viewStart = SAMPLE64(int64_t(0)) - TvTime(30.0 * rate);
  // The end is the last sample inside the view, hence the minus one: a start of 0 and a width of
  // 1000 end at 999. The other places here that set the range keep the same form.
  m_viewEnd = m_viewStart + m_viewWidth - int64_t(1);
  m_fixedOffset = TvTime(30.0 * rate);
  m_fixedPlayHead = true;  // on at every start-up
  g_editorSettings.inFixedHeadMode = true;
  // Live automation does not carry over into a new view, which begins in the edit style instead.
  // Other styles stay as they were set.
  if (g_editorSettings.editType == kLiveAutomationStyle) g_editorSettings.editType = kEditStyle;
}

// The thread is stopped before the members are destroyed, because the display steps use the view
// range, the locks and the edit engine pointer.
CTrackView::~CTrackView() { StopDisplayThread(); }

void CTrackView::SetEngine(EditEngine* engine) {
  m_edit = engine;
  SetEditEngine(engine);
}

// Without a window only the base class is called, so a second destroy does not save the rates
// again. With one, and when m_storeRates is set, the frame and sample rates of the open project
// become the defaults for new set-ups and are written to the configuration.
void CTrackView::DestroyWindow() {
  if (!HasWindow()) return TrackViewDrawerChild::DestroyWindow();
  LogMessage("CTrackView::OnDestroy\n");
  TrackViewDrawerChild::DestroyWindow();
  if (m_storeRates && m_edit != nullptr) {
    if (const Ptr<VProjectInfo> info = m_edit->GetProjectInfo()) {
      GlobalSetupSettings& g = g_globalSetupSettings;
      g.defFrameRateNumerator = info->frameRateNumerator;
      g.defFrameRateDenominator = info->frameRateDenominator;
      g.defFrameRateDropFrame = info->dropFrame;
      g.defSampleRateNumerator = info->sampleRateNumerator;
      g.defSampleRateDenominator = info->sampleRateDenominator;
      SaveGlobalSetupConfig();
    }
  }
  LogMessage("CTrackView::OnDestroy() - Completed");
}

bool CTrackView::CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) {
  if (!TrackViewDrawerChild::CreateSurfaces(device, backSurface)) return false;
  // The drawer is told the mode here because a switch made while there was no drawer reached only
  // the member and the setting.
  if (const Ptr<CTrackViewDrawer> drawer = Drawer()) drawer->SetFixedPlayHead(IsFixedPlayHead());
  RequestDisplayUpdate(7);
  return true;
}

void CTrackView::Invalidate() {
  // The surfaces are rendered anew on the next step; a video first track refills its strip.
  RequestTimelineRead();
  if (m_edit == nullptr) return;
  if (const Ptr<VTrack> first = m_edit->GetTrack(0)) {
    if (first->GetMediaType() == 1) first->ResetCache(0, 0, 0, 0);
  }
}

// The view range ---------------------------------------------------------------------------

CTrackView::ViewState CTrackView::GetViewState() const {
  // All six values are copied under one lock so that start, end and width belong together. A
  // calculation should take one copy and work on it, since a display step may move the view
  // between two separate reads.
  std::lock_guard<std::mutex> hold(m_viewLock);
  return ViewState{m_viewStart, m_viewEnd, m_viewWidth, m_play, m_fixedOffset, m_fixedPlayHead};
}

// At least 1, because the scale is found by dividing by this width and a window without a size
// would otherwise divide by zero.
int CTrackView::ClientWidth() const { return std::max(1, GetRect().Width()); }

void CTrackView::SetFixedPlayHeadMode(bool fixed) {
  {
    std::lock_guard<std::mutex> hold(m_viewLock);
    m_fixedPlayHead = fixed;
  }
  // The setting has to be written before the call below, which takes its mode from the setting and
  // writes it back into the member.
  g_editorSettings.inFixedHeadMode = fixed;
  SetFixedPlayHeadHere();
}

void CTrackView::SetFixedPlayHeadHere() {
  // The mode is the setting in force (action 156 switches it, then calls this).
  const bool fixed = g_editorSettings.inFixedHeadMode;
  {
    std::lock_guard<std::mutex> hold(m_viewLock);
    // The offset is taken from where the play head stands now, so switching the mode does not make
    // the picture jump. With play at 500 and the view starting at 200 it is 300, and the next step
    // finds the start again as play - 300.
    m_fixedOffset = m_play - m_viewStart;
    m_fixedPlayHead = fixed;
  }
  if (const Ptr<CTrackViewDrawer> drawer = Drawer()) drawer->SetFixedPlayHead(fixed);
  RequestDisplayUpdate(1);
}

// Stores the time, then either lets the view follow or centres it anew. A play head that jumps to
// 5000 in a moving view 1000 wide gives a view of 4500 to 5499. Under the fixed play head the view
// follows however far the jump goes.
void CTrackView::SetPlayPosition(const SAMPLE64& t) {
  bool follow;
  {
    std::lock_guard<std::mutex> hold(m_viewLock);
    m_play = t;
    follow = m_fixedPlayHead || t.IsInside(m_viewStart, m_viewEnd);
    if (!follow) {
      // The play head left the view: the view is centred on it again.
      m_viewStart = t - TvTime(TvSamples(m_viewWidth) / 2);
      m_viewEnd = m_viewStart + m_viewWidth - int64_t(1);
    }
  }
  // This runs after the lock is released, since FollowPlayPosition takes m_viewLock itself and a
  // std::mutex must not be locked twice by one thread.
  if (follow) FollowPlayPosition(true);
  else RequestDisplayUpdate(kAllFlags);
}

// Publishes the range to the drawer. Under the fixed play head the start is worked out anew from
// play and offset. Otherwise the stored range is passed on, and only with `follow` may the view
// page when the play head nears an edge.
void CTrackView::FollowPlayPosition(bool follow) {
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (!drawer) return;
  ViewState v;
  {
    std::lock_guard<std::mutex> hold(m_viewLock);
    if (m_fixedPlayHead) {
      m_viewStart = m_play - m_fixedOffset;
      m_viewEnd = m_viewStart + m_viewWidth - int64_t(1);
    }
    // Built by hand because GetViewState would lock m_viewLock a second time. The drawer is then
    // called on the copy, with the lock released.
    v = ViewState{m_viewStart, m_viewEnd, m_viewWidth, m_play, m_fixedOffset, m_fixedPlayHead};
  }
  drawer->SetFixedPlayHead(v.fixedPlayHead);
  if (v.fixedPlayHead) {
    drawer->SetFixedPlayHeadViewTimes(v.play, v.fixedOffset, v.width);
    return;
  }
  drawer->SetViewRange(v.start, v.end);
  if (!follow) return;
  const double width = TvSamples(v.width);
  // The margin is a tenth of the view. For a view of 0 to 999 it is 100, so a play head at 900
  // lies past 899 and the view moves on by 750 samples. During a scrub it moves by 100 only, so
  // that the time under the pointer does not run away.
  const SAMPLE64 margin = TvTime(width / 10);
  const double step = m_rightScrub ? 0.1 : 0.75;
  if (v.play > v.end - margin) ScrollView(step);
  else if (v.play < v.start + margin) ScrollView(-step);
}

// The order matters. A restored zoom comes first, so that the play head is judged at the new
// scale. SetPlayPosition may page the view after the drawer got its range, so
// FollowPlayPosition(false) publishes the final range without paging again. The surfaces come
// last, when the range, strips and automation views are settled.
void CTrackView::DisplayStep(double time) {
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (!drawer || drawer->GetViewWidth() <= 0) return;
  if (m_edit != nullptr) {
    if (const int64_t zoom = m_edit->TakeRestoredZoom(); zoom > 0) ZoomToPtuPerPixel(zoom);
  }
  SetPlayPosition(TvTime(time));
  FollowPlayPosition(false);
  FillTrackStrips();
  UpdateAutomationViews();
  StepSurfaces(drawer, GetPlayPosition());
}

void CTrackView::UpdateAutomationViews() {
  if (m_edit == nullptr) return;
  // The views are looked at while the switch is on and once more after it goes off, which
  // m_automationShown remembers, so that they can be put away.
  const bool on =
      EditEngineStudio::ReadInt(studio::MT_AUTOMATION, 0, studio::DISPLAY_AUTOMATION) != 0;
  // While the switch is on every step looks: tracks made since the last one get theirs.
  bool reread = (on || m_automationShown) && ShowAutomationViews(*m_edit, m_automation, on);
  m_automationShown = on;
  const uint32_t changes = m_automation != nullptr ? m_automation->GetChangeCount() : 0;
  // A count other than the last step's means that the automation changed and the timeline has to
  // be drawn anew. While the switch is off the count is still noted, so old changes do not cause a
  // redraw later on.
  if (on && changes != m_automationChanges) reread = true;
  m_automationChanges = changes;
  if (reread) RequestTimelineRead();
}

void CTrackView::RefreshScrollBuffers() {
  // Any thread may ask (the engine's updates come with its lock held): nothing here
  // takes the engine's lock.
  if (!Drawer()) return;
  std::function<void()> repaint;
  {
    // The callback is copied under the lock and called outside it, so it may itself use
    // SetOverviewRepaint or HasOverview without locking up.
    std::lock_guard<std::mutex> hold(m_overviewLock);
    repaint = m_overviewRepaint;
  }
  if (repaint) repaint();
  RequestTimelineRead();
}

void CTrackView::FillScrollSurfaces(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& play) {
  // Slow fills are measured: a running count, total and maximum over the process.
  static std::atomic<int64_t> fills{0}, totalMs{0}, maximumMs{0};
  const auto began = std::chrono::steady_clock::now();
  UpdateScrollBuffers(drawer, play);
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  // The counters are atomic because fills may come from more than one thread and view. The average
  // logged below is over all the fills so far, not just the slow ones.
  const int64_t count = ++fills, total = totalMs += ms;
  int64_t maximum = maximumMs.load();
  // A failed exchange loads the current value into `maximum`, and the loop then asks again whether
  // this fill is still the longest. With 700 ms against a stored 600, another thread's 800 ends
  // the loop without overwriting it.
  while (ms > maximum && !maximumMs.compare_exchange_weak(maximum, ms)) {
  }
  if (ms > 500)
    LogMessage("UpdateScrollBuffers took %d ms avg %d %d ", int(ms), int(total / count), int(std::max(maximum, ms)));
}

// Three surfaces form a ring, each one view wide, and the view slides over their joins. The work
// is to find the surfaces that hold the view's two ends and to fill the one that is missing, or
// else the one that will be needed next. Indices wrap by % 3: (i + 1) % 3 follows i, and (i + 2) %
// 3 comes before it, so the one before 0 is 2.
void CTrackView::UpdateScrollBuffers(const Ptr<CTrackViewDrawer>& drawer, const SAMPLE64& play) {
  const ViewState v = GetViewState();
  const double width = TvSamples(v.width);
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // A stopped engine keeps the speed it last played at: stopped is speed 0 here.
  const int32_t speed = engine && engine->IsPlaying() ? engine->GetPlaySpeed() : 0;
  // Direct drawing needs both a close zoom and at least normal speed in either direction. At
  // slower speeds or wider views the surfaces can be prepared ahead of the play head.
  if (width / ClientWidth() < kDirectSamplesPerPixel && (speed >= kNormalSpeed || speed <= -kNormalSpeed)) {
    // The buffers would be overtaken: the view is drawn as it stands, every step.
    drawer->SetDirectDrawing(true);
    // The surfaces are emptied each time, so that none from an earlier position is taken for a
    // neighbour of the range drawn into buffer 1.
    drawer->ResetScrollBuffers(play);
    drawer->UpdateScrollBuffer(1, v.start, v.end);
    drawer->UpdateHighlightLayer(true, play);
    return;
  }
  drawer->SetDirectDrawing(false);
  if (!v.fixedPlayHead) {
    // The moving play head pages the view: the surfaces follow its range.
    drawer->UpdateScrollBuffers();
    return;
  }
  // Gives the index of the surface that holds a time, or -1. A surface with an undefined end is
  // empty. Both ends count as inside, because a surface's last time is its last sample, as with
  // the view.
  const auto holding = [&](const SAMPLE64& t) {
    for (int i = 0; i < 3; ++i) {
      const SAMPLE64 s = drawer->GetSurfaceFirst(i), e = drawer->GetSurfaceLast(i);
      if (s.IsDefined() && e.IsDefined() && t.IsInsideInclusive(s, e)) return i;
    }
    return -1;
  };
  const int e = holding(v.start), d = holding(v.end);
  const SAMPLE64 w = v.width;
  // Neither end is held after a jump or a zoom, and a wanted refill makes the old contents
  // useless. Both start over with the view itself in buffer 1, which has a free neighbour on
  // either side.
  if ((e < 0 && d < 0) || drawer->IsRefillNeeded()) {
    drawer->ResetScrollBuffers(play);
    FillBuffer(drawer, 1, v.start, v.end, play, v.start, v.end);
    return;
  }
  if (e < 0) {
    // The view has run off to the left. With a width of 1000 and the end held by surface 1 at 2000
    // to 2999, surface 0 gets 1000 to 1999, so the two join without a gap or an overlap.
    const SAMPLE64 sd = drawer->GetSurfaceFirst(d);
    FillBuffer(drawer, (d + 2) % 3, sd - w, sd - int64_t(1), play, v.start, v.end);
    return;
  }
  const SAMPLE64 se = drawer->GetSurfaceFirst(e);
  if (d < 0) {
    // The mirror case on the right: with the start held by surface 1 at 2000 to 2999, surface 2
    // gets 3000 to 3999.
    const SAMPLE64 ee = drawer->GetSurfaceLast(e);
    FillBuffer(drawer, (e + 1) % 3, ee + int64_t(1), ee + w, play, v.start, v.end);
    return;
  }
  const int before = (e + 2) % 3;
  const auto endsAt = [&](int i, const SAMPLE64& t) {
    return drawer->GetSurfaceFirst(i).IsDefined() && drawer->GetSurfaceLast(i) == t;
  };
  if (speed < 0) {
    // In reverse the surface before is prepared once the view's start enters the first third of
    // its own surface. For a surface from 2000 and a width of 1000 that is below 2333. One that
    // already ends at 1999 is left as it is.
    if (!(v.start < se + TvTime(width / 3))) return;
    if (endsAt(before, se - int64_t(1))) return;
    FillBuffer(drawer, before, se - w, se - int64_t(1), play, v.start, v.end);
    return;
  }
  const SAMPLE64 sd = drawer->GetSurfaceFirst(d), ed = drawer->GetSurfaceLast(d);
  // Forward or stopped, the next surface is prepared once the view's end passes two thirds of its
  // own. With surface 1 from 2000 and a width of 1000 the limit is 2667, so a view ending at 2699
  // has surface 2 filled with 3000 to 3999.
  if (!(v.end > sd + TvTime(width * 2 / 3))) return;
  // When the view's ends lie on two surfaces, the third is both the next and the one before: with
  // 0 and 1 in use both are 2. It can serve one side only, so the stopped case below needs
  // `before` and `next` to differ, or the two ranges would push each other out at every step.
  const int next = (d + 1) % 3;
  if (drawer->GetSurfaceFirst(next).IsUndefined() || !(drawer->GetSurfaceFirst(next) == ed + int64_t(1))) {
    FillBuffer(drawer, next, ed + int64_t(1), ed + w, play, v.start, v.end);
    return;
  }
  // Stopped: both neighbours are prepared.
  if (speed == 0 && before != next && !endsAt(before, se - int64_t(1)))
    FillBuffer(drawer, before, se - w, se - int64_t(1), play, v.start, v.end);
}

// Returns whether a surface could be filled in the end. After a failure the ring is emptied,
// because its surfaces may no longer join, and the visible range is tried once. It does not try a
// third time, which would hold up the display step.
bool CTrackView::FillBuffer(const Ptr<CTrackViewDrawer>& drawer, int index, const SAMPLE64& first, const SAMPLE64& last,
                            const SAMPLE64& play, const SAMPLE64& start, const SAMPLE64& end) {
  if (drawer->UpdateScrollBuffer(index, first, last)) return true;
  LogMessage("CTrackView::UpdateScrollBuffers() - Failed to update buffer, causing initial fill update again");
  // Once, from empty buffers: the view's own range into buffer 1.
  drawer->ResetScrollBuffers(play);
  return drawer->UpdateScrollBuffer(1, start, end);
}

void CTrackView::SetOverviewRepaint(std::function<void()> repaint) {
  std::lock_guard<std::mutex> hold(m_overviewLock);
  m_overviewRepaint = std::move(repaint);
}

bool CTrackView::HasOverview() const {
  std::lock_guard<std::mutex> hold(m_overviewLock);
  return bool(m_overviewRepaint);
}

void CTrackView::FillTrackStrips() {
  if (m_edit == nullptr) return;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine || !engine->GetMixer()) return;
  // The strips are filled at the engine's time, not the view's play head, which a grab may have
  // moved ahead of the engine.
  const SAMPLE64 now = engine->GetCurrentTimeValue();
  if (now.IsUndefined()) return;
  // A speed of 0 counts as forward, so a stopped engine fills the strips in the forward direction.
  const int32_t direction = engine->GetPlaySpeed() < 0 ? -1 : 1;
  // Read once, so that all the tracks of one pass are treated alike even if the mouse is released
  // meanwhile.
  const bool dragging = m_dragFlag;
  std::lock_guard<std::mutex> hold(m_stripFillLock);
  const int32_t n = m_edit->GetTrackCount();
  for (int32_t i = 0; i < n; ++i) {
    const Ptr<VTrack> track = m_edit->GetTrack(i);
    if (!track || !track->HasScroller()) continue;
    // A drag or scrub jumps the waveform strips to the time: only the thumbnails follow it.
    if (dragging && !track->IsOfMediaType(1)) continue;
    // Each track has its own try block: one that fails is logged, and the tracks after it are
    // still filled. An exception that left this method would cut the rest of the display step
    // short.
    try {
      track->ScrollerBufFill(now, 2, direction, true);
      ++m_stripFills;
    } catch (...) {
      LogMessage("CTrackView::FillTrackStrips - a fill failed on track %d", int(i));
    }
  }
}

// The flags matter only to the m_displayUpdate callback. Without one the whole timeline is read
// again, whichever flags were given.
void CTrackView::RequestDisplayUpdate(uint32_t flags) {
  if (m_displayUpdate) m_displayUpdate(flags);
  else RequestTimelineRead();
}

// Navigation and zoom ----------------------------------------------------------------------

void CTrackView::ApplyView(const SAMPLE64& start, const SAMPLE64& width, const SAMPLE64& offset) {
  // The four values change under one lock, so a display step cannot meet a new width with an old
  // start. The play position is not touched, so the caller has to pass an offset that fits it.
  std::lock_guard<std::mutex> hold(m_viewLock);
  m_viewWidth = width;
  m_viewStart = start;
  m_viewEnd = start + width - int64_t(1);
  m_fixedOffset = offset;
}

void CTrackView::Zoom(double f) { ZoomAbout(f, false, 0); }

void CTrackView::ZoomAt(double f, int x) { ZoomAbout(f, true, x); }

void CTrackView::WheelZoom(int steps, bool control, int x) {
  if (steps == 0) return;
  // A factor below 1 narrows the view, which zooms in. Three steps up give the cube of 1 /
  // kWheelZoomStep and three steps down the cube of kWheelZoomStep, so they cancel out unless a
  // limit in ZoomAbout cuts in.
  const double f = std::pow(steps > 0 ? 1 / kWheelZoomStep : kWheelZoomStep, std::abs(steps));
  if (control) ZoomAt(f, x);
  else Zoom(f);
}

// Turns a zoom in PTU per pixel into a factor for the present view. At 2000 PTU per pixel, 1000
// pixels and 10 PTU per sample the view should be 200000 samples wide, so a view of 100000 is
// zoomed by 2.
void CTrackView::ZoomToPtuPerPixel(int64_t ptuPerPixel) {
  const double ptuPerSample = g_pTimeDomain != nullptr ? double(g_pTimeDomain->GetPtuPerSample()) : 0.0;
  const double w = TvSamples(GetViewWidth());
  if (!(ptuPerSample > 0) || !(w > 0)) return;
  // The published value is the view's length in PTU over its width, rounded down: the
  // same zoom comes back within a sample, and is left as it is.
  const double width = double(ptuPerPixel) * ClientWidth() / ptuPerSample;
  // Rounding down loses less than one PTU per pixel. Over 1000 pixels at 10 PTU per sample that is
  // up to 100 samples, so a difference below 101 counts as the same zoom. Otherwise a restored
  // zoom would shift the view a little each time.
  if (std::fabs(width - w) < 1.0 + double(ClientWidth()) / ptuPerSample) return;
  Zoom(width / w);
}

// Scales the width by f and keeps the anchor at the same fraction r of the view. For a view from 0
// with a width of 1000 and an anchor at 250, r is 0.25; with f = 2 the width is 2000 and the start
// 250 - 500 = -250, so the anchor is still a quarter of the way in.
void CTrackView::ZoomAbout(double f, bool atPoint, int x) {
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // factors.
  if (!(f > 0) || !std::isfinite(f)) return;
  const ViewState v = GetViewState();
  const double w = TvSamples(v.width);
  if (!(w > 0)) return;
  // The time that keeps its place: the play head, or the time under x.
  const SAMPLE64 anchor = atPoint ? PointToTrackTime(x, 0).time : v.play;
  const double r = atPoint ? std::clamp((anchor - v.start).GetSamples() / w, 0.0, 1.0)
                           : (v.play - v.start).GetSamples() / w;
  double newWidth = std::round(w * f);
  const double client = ClientWidth();
  // The width stays between one sample per pixel and a third of a day. Each limit is tested only
  // in the direction of the zoom, so a view already beyond one can still be brought back.
  const double third = GetSamplesPerDay() / 3;
  if (newWidth < client && f < 1) {
    newWidth = client;
    // The factor is worked out again from the limited width, since the fixed offset and a dragged
    // clip are scaled by it below. A width of 1200 with f = 0.5 and 1000 pixels gives 1000, and f
    // becomes 0.833.
    f = newWidth / w;
  } else if (newWidth > third && f > 1) {
    newWidth = std::floor(third);
    f = newWidth / w;
  }
  const SAMPLE64 start = anchor - SAMPLE64(int64_t(newWidth * r));
  // When the fixed play head is the anchor its offset grows with the view: 300 of 1000 becomes 600
  // of 2000. A zoom about a point moves the play head within the view, so the offset is then
  // measured from the new start.
  const SAMPLE64 offset =
      v.fixedPlayHead && !atPoint ? TvTime(f * TvSamples(v.fixedOffset)) : v.play - start;
  ApplyView(start, TvTime(newWidth), offset);
  LogMessage("CTrackView::Zoom - view span %.0f samples", newWidth);
  FollowPlayPosition(false);
  if (const Ptr<CTrackViewDrawer> drawer = Drawer()) {
    // A clip in hand is drawn at the view's scale, so the drawer needs the factor really applied,
    // after the limits.
    if (m_edit != nullptr && m_edit->IsClipPickedUp()) drawer->RescaleDrag(f);
  }
  RequestDisplayUpdate(1);
}

// Shows the whole project. With `movePlayHead` the transport goes to the middle of it; without,
// the play head stays where it is and the range is widened to take it in. A project without clips
// leaves the view alone.
void CTrackView::ZoomProject(bool movePlayHead) {
  if (m_edit == nullptr) return;
  SAMPLE64 s, e;
  m_edit->GetProjectExtent(s, e, true);
  if (s.IsUndefined() || e.IsUndefined()) return;  // no clips
  const ViewState v = GetViewState();
  // With the play head outside, the range is laid evenly around it, reaching to the farther end of
  // the project. A project of 1000 to 3000 and a play head at 5000 give a distance of 4000 and a
  // range of 1000 to 9000. The distance is held to a quarter of a day.
  if (!movePlayHead && !v.play.IsInside(s, e)) {
    const double quarter = GetSamplesPerDay() / 4;
    const double d = std::min(quarter, std::max(TvSamples(v.play.AbsDifference(s)), TvSamples(v.play.AbsDifference(e))));
    s = v.play - TvTime(d);
    e = v.play + TvTime(d);
  }
  const double third = GetSamplesPerDay() / 3;
  // The extent includes its last sample, so the width is the difference plus one, held to the same
  // third of a day as in ZoomAbout.
  const double width = std::min(third, (e - s).GetSamples() + 1);
  const SAMPLE64 centre = s + TvTime((e - s).GetSamples() / 2);
  SAMPLE64 play = v.play;
  if (movePlayHead && !(centre == v.play)) {
    play = centre;
    {
      std::lock_guard<std::mutex> hold(m_viewLock);
      m_play = centre;
    }
    PostLocate(centre);
  }
  const SAMPLE64 start = s;
  const SAMPLE64 offset = v.fixedPlayHead
                              ? SAMPLE64(int64_t(TvSamples(v.fixedOffset) * width / std::max(1.0, TvSamples(v.width))))
                              : play - start;
  ApplyView(start, TvTime(width), v.fixedPlayHead ? play - start : offset);
  FollowPlayPosition(false);
  // A margin around the project: one default zoom-out step.
  if (!Post(84, 0)) Zoom(1.2);
}

// Moves the view by the fraction |x| of its width, to later times when x is above 0: 0.75 of a
// width of 1000 is 750 samples. The play position and offset stay, so under the fixed play head
// the move does not last: the next FollowPlayPosition works the start out again from them.
void CTrackView::ScrollView(double x) {
  const ViewState v = GetViewState();
  const int64_t n = int64_t(TvSamples(v.width) * std::fabs(x));
  {
    std::lock_guard<std::mutex> hold(m_viewLock);
    if (x > 0) {
      m_viewStart = m_viewStart + n;
      m_viewEnd = m_viewEnd + n;
    } else {
      m_viewStart = m_viewStart - n;
      m_viewEnd = m_viewEnd - n;
    }
  }
  RequestDisplayUpdate(kAllFlags);
}

// Changes the stored position only. Nothing is drawn and the engine is not sent anywhere, and the
// next display step writes its own time over it.
void CTrackView::SetCursor(const SAMPLE64& time) {
  std::lock_guard<std::mutex> hold(m_viewLock);
  m_play = time;
}

// Both ends belong to the window, so 0 to 999 is 1000 samples wide. A window whose end lies before
// its start by a sample or more is ignored. The offset is measured anew, so the play head keeps
// its time, not its place on the screen.
void CTrackView::SetVisibleWindow(const SAMPLE64& start, const SAMPLE64& end) {
  const double w = (end - start).GetSamples() + 1;
  if (!(w > 0)) return;
  const ViewState v = GetViewState();
  const SAMPLE64 width = TvTime(w), offset = v.play - start;
  ApplyView(start, width, offset);
  FollowPlayPosition(false);
  // Under the fixed play head a window of the same width with the play head at the same
  // place is the view moved along the time: the frames scroll the surfaces there and the
  // display steps prepare the next ones. Drawn anew, the picture would move twice.
  if (v.fixedPlayHead && width == v.width && offset == v.fixedOffset) return;
  RequestDisplayUpdate(1);
}

// Only notes the wish. The engine is asked at the next mouse move, where the pointer's place is
// known for the drag picture, so the returned true does not say that a clip was picked up.
bool CTrackView::PickUpClip(const SAMPLE64& time, int32_t track, int32_t layer, bool topping, bool copy) {
  if (copy) RequestCopyPickUp(track, layer, time, topping);
  else RequestPickUp(track, layer, time, topping);
  return true;
}

// Coordinates ------------------------------------------------------------------------------

TimelineHit CTrackView::PointToTrackTime(int x, int y) const {
  const ViewState v = GetViewState();
  // The time is the view's own at x, as the drawer lays the view over the client width;
  // the track and layer come from the rows the last drawing recorded.
  const SAMPLE64 own = v.start + TvTime(TvSamples(v.width) * std::clamp(x, 0, ClientWidth()) / ClientWidth());
  if (m_edit == nullptr) return TimelineHit{0, 0, own};
  TimelineHit hit = EnginePointToPosition(*m_edit, x, y, v.start, v.end);
  hit.time = own;
  return hit;
}

// The rectangle passed on begins at 0, 0, so the point comes back in the view's own coordinates
// and not the parent's.
bool CTrackView::TrackTimeToPoint(int32_t track, int32_t layer, const SAMPLE64& time, DPoint& point) const {
  if (m_edit == nullptr) return false;
  const ViewState v = GetViewState();
  const DRect r = GetRect();
  return EnginePositionToPoint(*m_edit, point, track, layer, time, v.start, v.end,
                               DRect{0, 0, r.Width(), r.Height()});
}

// There are three kinds of result. With snapping off or no edit engine it is t itself, a snap
// gives the target's time, and with nothing near it is undefined. Callers have to test for the
// last: PointToSnappedTime then keeps its own time, and DraggedTime goes on to try the clip's end.
SAMPLE64 CTrackView::SnapTime(const SAMPLE64& t, const SAMPLE64& reference) const {
  if (!(m_snapEditing || g_globalSetupSettings.snapEditing) || m_edit == nullptr) return t;
  const uint32_t mask = uint32_t(g_globalSetupSettings.snapToFlags);
  // A mask of 0 is passed as null rather than as a pointer to an empty mask.
  const uint32_t* targets = mask != 0 ? &mask : nullptr;
  const ViewState v = GetViewState();
  const double perPixel = TvSamples(v.width) / ClientWidth();
  // Nearness is measured on the screen, so the reach in samples shrinks as the view is zoomed in.
  // At 2 samples per pixel it is twice kSnapPixels.
  const auto near = [&](const SAMPLE64& a) {
    return a.IsDefined() && TvSamples(a.AbsDifference(t)) <= kSnapPixels * perPixel;
  };
  // The reference comes before other targets, so a dragged clip easily falls back to where it
  // started.
  if (reference.IsDefined() && near(reference)) return reference;
  SAMPLE64 next = m_edit->FindNextEventTime(t, targets);
  // The play head is one more target on the later side when it comes before the next event. That
  // side is tried first, so a later target within reach wins even if an earlier one is closer.
  if (v.play > t && (next.IsUndefined() || v.play < next)) next = v.play;
  if (near(next)) return next;
  const SAMPLE64 prev = m_edit->FindPrevEventTime(t, targets);
  if (prev == t || !near(prev)) return SAMPLE64::Undefined();
  return prev;
}

SAMPLE64 CTrackView::PointToSnappedTime(int x, int y) const {
  const SAMPLE64 t = PointToTrackTime(x, y).time;
  const SAMPLE64 s = SnapTime(t);
  return s.IsDefined() ? s : t;
}

// Works on the clip's start but returns the mouse time that would put it there, because the grab
// offset is taken off again later. For a clip of 100 grabbed 30 in, with the mouse at 530, the
// start is 500. If that finds no target but the end at 600 snaps to 605, the start becomes 505 and
// the result 535.
SAMPLE64 CTrackView::DraggedTime(const SAMPLE64& mouseTime, const SAMPLE64& grabOffset, const SAMPLE64& clipStart,
                                 const SAMPLE64& clipLength) const {
  const SAMPLE64 p = mouseTime - grabOffset;
  SAMPLE64 s = SnapTime(p, clipStart);
  if (s.IsUndefined()) {
    const SAMPLE64 end = SnapTime(p + clipLength);
    s = end.IsDefined() ? end - clipLength : p;
  }
  return s + grabOffset;
}

// Actions ------------------------------------------------------------------------------------

bool CTrackView::Post(int32_t id, int first, int second) {
  // An Actions object given to the view goes before the shared one, here and in the two methods
  // below.
  Actions& a = m_actions != nullptr ? *m_actions : Actions::GetInstance();
  return a.DoActionWithInts(id, first, second);
}

bool CTrackView::PostLocate(const SAMPLE64& time) {
  Actions& a = m_actions != nullptr ? *m_actions : Actions::GetInstance();
  Ptr<Action> action = CreateAction(133);
  GetActionArguments<133>(*action).SetParam1(time);
  return a.Dispatch(action);
}

bool CTrackView::PostText(int32_t id, const std::u16string& text) {
  Actions& a = m_actions != nullptr ? *m_actions : Actions::GetInstance();
  Ptr<Action> action = CreateAction(id);
  // False when the action takes no arguments or refuses the text, and nothing is dispatched then.
  if (action->GetArguments() == nullptr || !action->GetArguments()->SetParam1(text.c_str())) return false;
  return a.Dispatch(action);
}

// Mouse editing -----------------------------------------------------------------------------

int CTrackView::EditStyleInForce() const {
  const int s = g_editorSettings.editType;
  // A setting outside the range of styles reads as the edit style. The test relies on kGroupStyle
  // being the lowest value and kLiveAutomationStyle the highest.
  return s >= kGroupStyle && s <= kLiveAutomationStyle ? s : kEditStyle;
}

// A pick-up and a copy exclude each other, so each request clears the other's flag and the latest
// one counts. Both share the same stored place, and OnMouseMove carries them out.
void CTrackView::RequestPickUp(int32_t track, int32_t layer, const SAMPLE64& time, bool top) {
  m_pendingPickUp = true;
  m_pendingCopy = false;
  m_pendingTrack = track, m_pendingLayer = layer, m_pendingTime = time, m_pendingTop = top;
}

void CTrackView::RequestCopyPickUp(int32_t track, int32_t layer, const SAMPLE64& time, bool top) {
  m_pendingCopy = true;
  m_pendingPickUp = false;
  m_pendingTrack = track, m_pendingLayer = layer, m_pendingTime = time, m_pendingTop = top;
}

// Looks for a clip edge within kSnapPixels of the pointer, on the inside of the clip only. `head`
// tells which edge it was and is meaningful only when a clip is returned.
Ptr<VClip> CTrackView::GetClipEdgeUnderCursor(int x, int y, bool& head) {
  head = false;
  if (m_edit == nullptr) return Ptr<VClip>();
  const TimelineHit hit = PointToTrackTime(x, y);
  const Ptr<VTrack> track = m_edit->GetDisplayedTrack(hit.track);
  if (!track) return Ptr<VClip>();
  Ptr<VClip> clip = track->GetClipAtTime(hit.time, hit.layer);
  // When the layer under the pointer is empty at that time, the top clip of the track is taken.
  if (!clip) clip = m_edit->GetTopClipOnDisplayedTrack(hit.track, hit.time);
  if (!clip) return Ptr<VClip>();
  const ViewState v = GetViewState();
  const double perPixel = TvSamples(v.width) / ClientWidth();
  if (!(perPixel > 0)) return Ptr<VClip>();
  // The x positions of the clip's head and tail in pixels. The head is tested first, so on a clip
  // too narrow for both zones the head wins.
  struct { double x; } a{(clip->GetStart() - v.start).GetSamples() / perPixel},
      b{(clip->GetStart() + clip->GetDuration() - v.start).GetSamples() / perPixel};
  if (x - a.x <= kSnapPixels && x >= a.x) {
    head = true;
    return clip;
  }
  if (b.x - x < kSnapPixels && b.x >= x) return clip;
  return Ptr<VClip>();
}

bool CTrackView::WantsSizingCursor(unsigned flags, int x, int y) {
  // The cursor stays for the whole stretch, even when the pointer has left the edge. Before it,
  // the keys and the edge test are those with which OnLButtonDown starts one.
  if (m_stretchClip) return true;
  if ((flags & kMouseControl) && (flags & kMouseShift)) {
    bool head = false;
    return bool(GetClipEdgeUnderCursor(x, y, head));
  }
  return false;
}

void CTrackView::SelectTrackUnder(int32_t displayedTrack, bool press) {
  if (!g_editorSettings.changeTrackSelectionOnRightMouseMove || m_edit == nullptr) return;
  // Presses and moves each remember their own last track, and the action is posted only when it
  // changes, since a drag would otherwise post one at every move.
  int32_t& last = press ? m_lastSelectedPress : m_lastSelectedMove;
  if (displayedTrack == last) {
    FollowPlayPosition(false);
    return;
  }
  last = displayedTrack;
  Post(36, m_edit->DisplayedTrackToTrackIndex(displayedTrack), 1);
}

// The first gesture that fits takes the press: picking up a clip, the grab of kDravoStyle,
// stretching an edge, toggling a clip's selection, and last the rubber band. A pick-up that finds
// nothing falls through, so in the edit style a press on an empty place starts a band.
void CTrackView::OnLButtonDown(unsigned flags, int x, int y) {
  m_leftDown = PointToTrackTime(x, y);
  if (flags & kMouseRight) return;
  const int style = EditStyleInForce();
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if (style == kEditStyle && !(flags & kMouseControl) && m_edit != nullptr) {
    m_clipboardHeld = false;
    // The engine works on a copy of the layer, and the stored hit takes it over only when a clip
    // was picked up.
    int32_t layer = m_leftDown.layer;
    bool asClipboard = false;
    bool picked = false;
    try {
      picked = m_edit->PickUpClip(m_leftDown.track, layer, false, asClipboard, nullptr, nullptr, nullptr,
                                  m_leftDown.time);
    } catch (const NonFatalException& e) {
      // A non-fatal error is reported and then treated as if there were no clip to take.
      ReportNonFatalException(e);
      picked = false;
    }
    if (picked) {
      LogMessageW(u"loc.stime = %s, displayed track = %d", m_leftDown.time.ToString(), int(m_leftDown.track));
      m_leftDown.layer = layer;
      RequestDisplayUpdate(0x1D);
      if (asClipboard) {
        m_clipboardHeld = true;
        m_engineDragging = true;
        SAMPLE64 cs, ce;
        m_edit->GetClipboardExtent(cs, ce);
        // The distance from the clipboard's start to the mouse. With the start at 400 and the
        // mouse at 700 it is 300, and the later moves and the paste take it off the mouse time
        // again.
        m_clipboardOffset = cs.IsDefined() ? m_leftDown.time - cs : SAMPLE64(int64_t(0));
        // A range around the transport time goes with the clipboard: it keeps its
        // distance from the mouse.
        SAMPLE64 rs, re;
        m_rangeFollows = m_edit->GetRangeTimes(SAMPLE64::Undefined(), rs, re) &&
                         TransportTime().IsInsideInclusive(rs, re);
        if (m_rangeFollows) {
          // Either offset may be negative. A range of 600 to 900 grabbed at 700 gives 100 and
          // -200, and dragging to 800 then puts the range at 700 to 1000.
          m_rangeStartOffset = m_leftDown.time - rs;
          m_rangeEndOffset = m_leftDown.time - re;
        }
        if (drawer) drawer->SetClipboardPosition(m_leftDown.time, x, y);
      } else if (drawer) {
        drawer->BeginDrag(m_leftDown.track, layer, x, y, m_leftDown.time);
      }
      return;
    }
  }
  if (style == kDravoStyle) {
    // In this style the left button does what the right one does under the fixed play head, so it
    // sets the same anchors for OnMouseMove.
    m_rightDown = m_leftDown;
    m_grabX = x;
    m_grabPlay = GetPlayPosition();
    return;
  }
  if ((flags & kMouseControl) && (flags & kMouseShift)) {
    // Tested before the selection branch below, which asks for the control key alone and would
    // otherwise take this press too. With no edge near, the press does go on to that branch.
    m_stretchClip = GetClipEdgeUnderCursor(x, y, m_stretchHead);
    m_stretchTrack = m_stretchClip && m_edit != nullptr ? m_edit->GetDisplayedTrack(m_leftDown.track) : Ptr<VTrack>();
    if (m_stretchClip) return;
  }
  if ((style == kEditStyle || style == kLiveAutomationStyle) && (flags & kMouseControl) && m_edit != nullptr) {
    if (m_edit->GetEditDepth() == kRazorDepth) {
      UserWarning(u"Clip selection is disabled in razor mode.");
      return;
    }
    const int32_t result = m_edit->ToggleClipSelection(m_leftDown.track, m_leftDown.layer, false, m_leftDown.time);
    if (result == 1) {
      // On a result of 1 the clip's track joins the selection as well, if it was not in it
      // already. A result of 2 only redraws.
      const int32_t index = m_edit->DisplayedTrackToTrackIndex(m_leftDown.track);
      if (!m_edit->IsTrackSelected(index)) {
        m_edit->SelectTrackRange(index, index + 1, index);
        RequestDisplayUpdate(10);
      }
      RequestDisplayUpdate(1);
    } else if (result == 2) {
      RequestDisplayUpdate(1);
    }
    return;
  }
  if (drawer) {
    // Whether this is a band or a plain click is decided on release, by the width it has reached.
    m_rubberBand = true;
    drawer->StartRubberBand(x, y);
  }
}

// Carries out a waiting pick-up, then gives the move to the first gesture that fits: the middle
// button's zoom, the rubber band, the jog with right button and control, the grab or scrub of the
// play head, and last the drag of a clip or the clipboard.
void CTrackView::OnMouseMove(unsigned flags, int x, int y) {
  m_lastMouse = PointToTrackTime(x, y);
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  if ((m_pendingPickUp || m_pendingCopy) && m_edit != nullptr) {
    const bool copy = m_pendingCopy;
    // The flags are cleared before the engine is asked, so a request that fails or throws is not
    // repeated at the next move.
    m_pendingPickUp = m_pendingCopy = false;
    int32_t layer = m_pendingLayer;
    bool picked = false, asClipboard = false;
    try {
      picked = copy ? m_edit->PickUpClipCopy(m_pendingTrack, layer, false, nullptr, m_pendingTime)
                    : m_edit->PickUpClip(m_pendingTrack, layer, false, asClipboard, nullptr, nullptr, nullptr,
                                         m_pendingTime);
    } catch (const NonFatalException& e) {
      ReportNonFatalException(e);
      picked = false;
    }
    if (picked && asClipboard) {
      UserWarning(u"Can not yet handle picking up a group like this");
      return;
    }
    if (picked) {
      RequestDisplayUpdate(0x1D);
      if (drawer) drawer->BeginDrag(m_pendingTrack, layer, x, y, m_pendingTime);
    }
  }
  if (flags & kMouseMiddle) {
    // The first move with the middle button only notes the height, as there is nothing yet to
    // compare it with. After that a move up posts 83, a move down posts 84, and a sideways one
    // posts nothing.
    if (!m_middleTracking) {
      m_middleTracking = true;
    } else if (y < m_middleY) {
      Post(83, kMiddleZoomAmount);
    } else if (y > m_middleY) {
      Post(84, kMiddleZoomAmount);
    }
    m_middleX = x, m_middleY = y;
    return;
  }
  if (m_rubberBand) {
    if (drawer) drawer->UpdateRubberBand(x, y);
    return;
  }
  const ViewState v = GetViewState();
  if ((flags & kMouseRight) && (flags & kMouseControl)) {
    int64_t n = 0;
    // Pixels since the last move, turned into samples: 10 pixels at 2 samples each are 20. Under
    // the fixed play head the sign is turned, because there the picture is pulled along and a pull
    // to the right uncovers earlier times.
    if (m_scrubStarted) n = int64_t((x - m_scrubX) * TvSamples(v.width) / ClientWidth());
    else m_scrubStarted = true;
    if (v.fixedPlayHead) n = -n;
    m_scrubX = x, m_scrubY = y;
    const Ptr<VAVEngine> engine = TheAudioEngine();
    // With jogging on and an engine present the engine moves by the amount. Otherwise the
    // transport is sent to its own time plus that amount.
    if (g_audioEngineSettings.audioJogging != 0 && engine) {
      if (n != 0) engine->JogBy(n);
    } else {
      PostLocate(TransportTime() + n);
    }
    return;
  }
  const int style = EditStyleInForce();
  const bool grab = (flags & kMouseRight) || ((flags & kMouseLeft) && style == kDravoStyle);
  if (v.fixedPlayHead && grab) {
    if (flags & kMouseShift) {
      // With shift the grab moves across the tracks only. The anchor follows each change, so one
      // crossing posts its difference once.
      if (m_lastMouse.track != m_rightDown.track) {
        Post(116, m_lastMouse.track - m_rightDown.track, 1);
        m_rightDown = m_lastMouse;
      }
      return;
    }
    // The pointer's move in pixels, at the view's scale, from where the grab sent the
    // transport last: the view and its play head follow a locate a frame later (from the
    // engine's time, on the display thread), so neither the time under the pointer nor
    // the view's play head may anchor the next step.
    if (x != m_grabX) {
      // At 2 samples per pixel a pull of 5 pixels to the right moves the play head from 500 to
      // 490. The distance is taken as positive and the direction chosen below.
      const SAMPLE64 moved = TvTime(std::abs(x - m_grabX) * TvSamples(v.width) / ClientWidth());
      const SAMPLE64 target = x > m_grabX ? m_grabPlay - moved : m_grabPlay + moved;
      m_grabX = x;
      // The target becomes the next anchor, so the steps add up to the whole way the pointer went.
      m_grabPlay = target;
      {
        std::lock_guard<std::mutex> hold(m_viewLock);
        m_play = target;
      }
      // While this flag is set FillTrackStrips leaves the waveform strips alone.
      m_dragFlag = true;
      PostLocate(target);
      SelectTrackUnder(m_lastMouse.track, false);
      m_rightDown = m_lastMouse;
    }
    return;
  }
  if (!v.fixedPlayHead && grab) {
    {
      std::lock_guard<std::mutex> hold(m_viewLock);
      m_play = m_lastMouse.time;
    }
    // Makes FollowPlayPosition page in steps of a tenth of the view instead of three quarters.
    m_rightScrub = true;
    m_dragFlag = true;
    PostLocate(m_lastMouse.time);
    SelectTrackUnder(m_lastMouse.track, false);
    return;
  }
  if (style == kEditStyle && (flags & kMouseLeft) && m_edit != nullptr) {
    const bool picked = m_edit->IsClipPickedUp();
    if ((picked || m_clipboardHeld) && m_lastMouse.track != m_leftDown.track) {
      // The selection moves by the tracks crossed since the last move, not since the press,
      // because the anchor is renewed just below. Going from track 2 to 3 and then to 4 shifts it
      // by 1 twice.
      m_edit->ShiftTrackSelection(m_lastMouse.track - m_leftDown.track, false);
    }
    m_leftDown = m_lastMouse;
    if (picked) {
      const Ptr<VClip> clip = m_edit->GetPickedUpClip();
      // The scroller window tests points of the parent's client area, so the view's own corner is
      // added. Once the pointer is over it, this view's drag picture ends and the scroller window
      // shows the clip from then on.
      if (m_scrollerWindow != nullptr && clip && m_edit->IsPickedUpClipVideo() && m_scrollerWindow->ContainsPoint(GetRect().left + x, GetRect().top + y)) {
        if (drawer) drawer->EndDrag();
        m_scrollerWindow->SetupDragFrame(clip, m_edit->GetPickUpGrabOffset());
        return;
      }
      if (drawer && clip) {
        const SAMPLE64 t = DraggedTime(m_lastMouse.time, m_edit->GetPickUpGrabOffset(), clip->GetStart(),
                                       clip->GetDuration());
        m_edit->MovePickedUpClip(t);
        drawer->DragTo(!(flags & kMouseShift), DPoint{x, y});
      }
    } else if (m_clipboardHeld) {
      // The clipboard has no start of its own to fall back to and is given no length, so only its
      // start snaps.
      const SAMPLE64 t = DraggedTime(m_lastMouse.time, m_clipboardOffset, SAMPLE64::Undefined(), SAMPLE64(int64_t(0)));
      if (!(flags & kMouseShift)) MoveRangeWithClipboard(t);
      if (drawer) drawer->MoveClipboard(!(flags & kMouseShift), t - m_clipboardOffset, x, y);
    }
    return;
  }
  // Reached when no gesture took the move, so the next middle-button drag begins from its own
  // height.
  m_middleTracking = false;
}

// Ends the gesture in hand, in this order: stretch, ruler click, rubber band, drop or paste, and
// the locate of the grab styles. No branch returns early, so the flags at the bottom are cleared
// whichever one ran.
void CTrackView::OnLButtonUp(unsigned flags, int x, int y) {
  m_rightScrub = false;
  const Ptr<CTrackViewDrawer> drawer = Drawer();
  const int style = EditStyleInForce();
  if (m_stretchClip) {
    const Ptr<VClip> clip = m_stretchClip;
    // The member is let go first, which ends the sizing cursor, while the local reference keeps
    // the clip for the stretch.
    m_stretchClip.Release();
    const SAMPLE64 t = PointToSnappedTime(x, y);
    // The edge across from the dragged one stays in place, so the new length is measured from
    // there.
    const SAMPLE64 anchor = m_stretchHead ? clip->GetStart() + clip->GetDuration() : clip->GetStart();
    const double newLength = TvSamples(t.AbsDifference(anchor));
    // Released on its anchor (within the anchor's pixel) the clip would have no length
    // the mouse can show: nothing changes.
    const double pixel = std::max(1.0, TvSamples(GetViewWidth()) / ClientWidth());
    if (newLength >= pixel) {
      // Half the length means twice the rate: a clip of 1000 at rate 1 dragged to 500 gets 2, and
      // one already at 2 gets 4. A negative ratio tells StretchClipByEdge that the edge was
      // dragged past the anchor.
      double ratio = TvSamples(clip->GetDuration()) / newLength * clip->GetRateRatio();
      const bool crossed = m_stretchHead ? t > anchor : t < anchor;
      if (crossed) ratio = -ratio;
      StretchClipByEdge(clip, ratio, m_stretchHead);
    } else {
      m_stretchTrack.Release();
      LogMessage("CTrackView::OnLButtonUp - the edge was released on its anchor: the clip is unchanged");
    }
  } else if (m_rulerClick && m_rulerX == x && m_rulerY == y) {
    PostLocate(PointToTrackTime(x, y).time);
    m_rubberBand = false;
    if (drawer) drawer->EndRubberBand();
  } else if (m_rubberBand) {
    m_rubberBand = false;
    DRect band{};
    if (drawer) {
      drawer->UpdateRubberBand(x, y);
      drawer->EndRubberBand();
      band = drawer->GetRubberBandRect();
    }
    // Only the width counts: a tall but narrow band is still a click.
    if (band.Width() >= kBandClickWidth && m_edit != nullptr) {
      const TimelineHit a = PointToTrackTime(band.left, band.top);
      TimelineHit b = PointToTrackTime(band.right, band.bottom);
      // A band that reaches the bottom edge means all the tracks below too. The large number is
      // cut to the last displayed row further down, so with 8 rows it becomes 7.
      if (band.bottom >= GetRect().Height()) b.track = 100000;
      ClipRegion region;
      region.start = a.time;
      region.end = b.time;
      region.firstRow = a.track;
      region.firstRowLayer = -1;
      region.lastRow = std::min<int32_t>(b.track, std::max(0, m_edit->GetDisplayedTrackCount() - 1));
      region.lastRowLayer = -1;
      region.displayedOnly = true;
      m_edit->SelectRegion(region);
      LogMessage("CTrackView: rubber band %d,%d-%d,%d selects %d clips", band.left, band.top, band.right, band.bottom,
                 int(m_edit->GetSelectedClipCount()));
    } else {
      Post(213, 0);
      if (m_edit != nullptr) m_edit->DeselectAllClips();
      LogMessage("CTrackView: click at %d,%d (range off, clips deselected)", x, y);
    }
    RequestDisplayUpdate(1);
  } else if (style == kEditStyle && m_edit != nullptr) {
    const TimelineHit hit = PointToTrackTime(x, y);
    if (m_clipboardHeld && m_engineDragging) {
      // Worked out again from the release point with the same rules as in the move, so the clips
      // land where they were last shown even if the pointer moved since.
      const SAMPLE64 t = DraggedTime(hit.time, m_clipboardOffset, SAMPLE64::Undefined(), SAMPLE64(int64_t(0)));
      if (!(flags & kMouseShift)) MoveRangeWithClipboard(t);
      if (!m_edit->PasteClipboardToTracks(t - m_clipboardOffset, false, false)) Post(96);
      RequestDisplayUpdate(0x11);
    } else if (m_edit->IsClipPickedUp()) {
      const Ptr<VClip> clip = m_edit->GetPickedUpClip();
      SAMPLE64 t = hit.time;
      if (drawer) {
        // With shift held the clip goes to the time the drawer holds and not to the pointer's. It
        // is read before EndDrag closes the drag.
        if (flags & kMouseShift) t = drawer->GetDragTime();
        drawer->EndDrag();
      }
      if (clip && !(flags & kMouseShift))
        t = DraggedTime(hit.time, m_edit->GetPickUpGrabOffset(), clip->GetStart(), clip->GetDuration());
      if (!m_edit->DropPickedUpClip(hit.track, hit.layer, t)) Post(96);
      RequestDisplayUpdate(0x11);
    }
  } else if (style == kGroupStyle || style == kDravoStyle) {
    m_dragFlag = false;
    PostLocate(GetPlayPosition());
  }
  m_engineDragging = false;
  m_clipboardHeld = false;
  m_rangeFollows = false;
  m_dragFlag = false;
}

// The engine's own time when there is one, then the edit engine's, and the view's play head last.
// While a grab is running the view's play head can be ahead of the engine.
SAMPLE64 CTrackView::TransportTime() const {
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) return engine->GetCurrentTimeValue();
  return m_edit != nullptr ? m_edit->GetCurrentTime() : GetPlayPosition();
}

void CTrackView::MoveRangeWithClipboard(const SAMPLE64& dragged) {
  if (!m_rangeFollows || !m_engineDragging || m_edit == nullptr) return;
  // Once it goes with the clipboard it goes all the way (a range left behind half way
  // would be neither where it was nor with the clips).
  SAMPLE64 rs, re;
  if (!m_edit->GetRangeTimes(SAMPLE64::Undefined(), rs, re)) return;
  const SAMPLE64 from = dragged - m_rangeStartOffset, to = dragged - m_rangeEndOffset;
  // Mouse moves come far more often than the range changes, so an unchanged one is not set again.
  if (from == rs && to == re) return;
  m_edit->SetRange(false, from, to);
}

void CTrackView::OnRButtonDown(unsigned flags, int x, int y) {
  m_scrubStarted = false;
  m_grabbing = false;
  const TimelineHit hit = PointToTrackTime(x, y);
  // A press on the ruler band is only noted. It counts as a click if the button comes up on the
  // very same pixel.
  m_rulerClick = hit.layer == kBandLayer;
  m_rulerX = x, m_rulerY = y;
  SelectTrackUnder(hit.track, true);
  if (flags & kMouseControl) {
    // The scrub's start is known from the press, so already the first move measures a distance.
    // Returning here keeps the grab from starting as well.
    m_scrubStarted = true;
    m_scrubX = x, m_scrubY = y;
    return;
  }
  if (IsFixedPlayHead()) {
    m_rightDown = hit;
    m_grabX = x;
    // The grab counts from its own anchor pair of pixel and time, which OnMouseMove renews
    // together at each step.
    m_grabPlay = GetPlayPosition();
    m_grabbing = true;
  }
}

void CTrackView::OnRButtonUp(unsigned, int x, int y) {
  m_rightScrub = false;
  m_scrubStarted = false;
  m_dragFlag = false;
  // A click on the ruler sends the transport to the time under it, and returning here keeps the
  // locate at the end from sending it elsewhere.
  if (m_rulerClick && m_rulerX == x && m_rulerY == y) {
    PostLocate(PointToTrackTime(x, y).time);
    m_rulerClick = false;
    return;
  }
  m_rulerClick = false;
  // A grab ends where its last step sent the transport (the view's play head may still
  // show the engine's time of a frame before).
  const bool grabbed = m_grabbing;
  m_grabbing = false;
  if (EditStyleInForce() != kDravoStyle) PostLocate(grabbed ? m_grabPlay : GetPlayPosition());
}

void CTrackView::OnLButtonDblClk(unsigned, int x, int y) {
  const TimelineHit hit = PointToTrackTime(x, y);
  // Left of kHeaderWidth the double click belongs to the track's header and folds it. Further
  // right it goes on as an action with the displayed track's number.
  if (x < kHeaderWidth) {
    if (m_edit != nullptr) {
      const Ptr<VTrack> track = m_edit->GetDisplayedTrack(hit.track);
      if (track) track->ToggleFolded();  // a group track opens or closes
    }
    RequestDisplayUpdate(kAllFlags);
    return;
  }
  Post(123, hit.track);
}

void CTrackView::OnKeyUp(int virtualKey) {
  // Letting go of the key ends the drag state, so the waveform strips are filled again from the
  // next step on.
  if (virtualKey == 'T') m_dragFlag = false;
}

// Gives the clip a new rate and the length that goes with it. The sign of `ratio` only tells
// whether the edge crossed its anchor; the sizes use its absolute value. Ratios of zero, infinity
// or NaN are refused before anything changes.
bool CTrackView::StretchClipByEdge(const Ptr<VClip>& clip, double ratio, bool head) {
  if (ratio == 0 || !std::isfinite(ratio) || !clip || m_edit == nullptr) return false;
  m_edit->CreateUndo(kUndoStretch);
  Ptr<VTrack> track = m_stretchTrack ? m_stretchTrack : m_edit->GetTrack(clip->GetTrackIndex());
  m_stretchTrack.Release();
  if (!track) return false;
  const double rate = clip->GetRateRatio();
  // The factor for lengths on the timeline. From rate 1 to 2 it is 0.5, so a duration of 1000
  // becomes 500 and a source offset of 200 becomes 100.
  const double f = std::fabs(rate / ratio);
  // Both ends are read before the clip changes, since the new start is set from one of them.
  const SAMPLE64 oldEnd = clip->GetStart() + clip->GetDuration();
  const SAMPLE64 oldStart = clip->GetStart();
  const int32_t layer = clip->GetLayer();
  // The clip is off its track while its start and length change, and goes back onto the same layer
  // afterwards.
  track->RemoveClip(clip, false);
  const double length = TvSamples(clip->GetDuration()) * f;
  clip->SetDuration(TvTime(length));
  clip->SetSourceOffset(TvTime(TvSamples(clip->GetSourceOffset()) * f));
  // The fixed edge stays put. For a clip of 1000 to 2000 with a new length of 500 the head gives a
  // start of 1500, the head past the end 2000, and the tail before the start 500. A tail dragged
  // the ordinary way leaves the start as it is.
  if (head && ratio > 0) clip->SetStart(oldEnd - TvTime(length));
  else if (head && ratio < 0) clip->SetStart(oldEnd);                           // the head went past the end
  else if (!head && ratio < 0) clip->SetStart(oldStart - TvTime(length));  // the tail went before the start
  track->InsertClip(clip, layer, false, true);
  clip->SetRateRatio(ratio);
  track->ResetCache(0, 0, 0, 0);
  RequestDisplayUpdate(1);
  return true;
}

// Media drops --------------------------------------------------------------------------------

int CTrackView::OnDropFiles(const std::vector<std::u16string>& paths, int x, int y) {
  // Places the files one after another from the drop point on. It returns how many were handled,
  // and that includes files that were skipped with a message.
  const DRect r = GetRect();
  if (x < 0 || y < 0 || x >= r.Width() || y >= r.Height()) return 0;  // outside the client area
  LogMessage("CTrackView::OnDropFiles - Number of files dropped = %d", int(paths.size()));
  if (paths.empty() || m_edit == nullptr) return 0;
  const TimelineHit hit = PointToTrackTime(x, y);
  AddMediaArgs args;
  args.track = m_edit->DisplayedTrackToTrackIndex(hit.track);
  args.time = hit.time;
  bool projectFlag = false;
  args.projectFlag = &projectFlag;
  // One undo step covers the whole drop, which is why PlaceAudioFile asks the import to make none
  // of its own.
  m_edit->CreateUndo(kUndoDrop);
  int placed = 0;
  // A long drop shows its progress (and a cancel) once it has run for a while.
  const auto began = std::chrono::steady_clock::now();
  Ptr<VProgressDisplay> progress;
  const int64_t count = int64_t(paths.size());
  for (const std::u16string& raw : paths) {
    if (!progress && std::chrono::steady_clock::now() - began >= m_dropProgressDelay) {
      CreateProgressDisplay(progress, false);
      if (progress) {
        progress->Start(count, u"Adding clips");
        progress->SetProgressPosition(placed);
        progress->Show(true);
      }
    }
    const std::u16string path = raw.substr(0, 260);
    // Fresh for each file, so one that places nothing reports a length of 0 and leaves the time
    // for the next one where it was.
    SAMPLE64 duration = SAMPLE64(int64_t(0)), at = SAMPLE64::Undefined();
    args.duration = &duration;
    args.placed = &at;
    if (!AddMediaToTrack(path, args)) break;
    ++placed;
    // The next file starts where this one ended: placed at 1000 with a length of 500, it sends the
    // next to 1500. The reported place goes before the wanted one, since a file may have gone to
    // its own timecode.
    if (duration.IsDefined() && TvSamples(duration) > 0) args.time = (at.IsDefined() ? at : args.time) + duration;
    if (progress) {
      progress->SetProgressPosition(placed);
      if (progress->IsCancelRequested()) {
        LogMessage("CTrackView::OnDropFiles - the drop was cancelled after %d files", placed);
        break;
      }
    }
  }
  if (progress) progress->Show(false);
  if (projectFlag) Post(85, 0);
  RequestDisplayUpdate(1);
  return placed;
}

// Sorts a file by its extension and places it or hands it on. The result steers a drop of several
// files: false stops it, while true lets it go on, even when this file was skipped or only passed
// to an action.
bool CTrackView::AddMediaToTrack(const std::u16string& path, const AddMediaArgs& args) {
  if (m_edit == nullptr) return false;
  if (m_edit->IsProjectReadOnly()) {
    UserWarning(u"Project is readonly");
    return false;
  }
  if (args.duration != nullptr) *args.duration = SAMPLE64(int64_t(0));
  const std::u16string name = args.name.empty() ? TvFileStem(path) : args.name;
  const std::u16string e = TvLowerExtension(path);
  if (e == u".omf") {
    if (ZabFile::IsAZabFile(path.c_str(), false, nullptr, nullptr)) {
      LogMessage("CTrackView::AddMediaToTrack: zab file ignored");
      return true;
    }
    PostText(219, path);
    return true;
  }
  // The comma drops the result of PostText, so the drop goes on whether or not the action took the
  // file. The next two lines do the same.
  if (TvOneOf(e, {u".qn", u".qn3", u".qn4"})) return PostText(220, path), true;
  if (e == u".adl") return PostText(221, path), true;
  if (e == u".aaf") return PostText(224, path), true;
  // Compressed audio goes the engine's import way too, which takes ".mp3" as it is.
  if (TvOneOf(e, {u".wav", u".aiff", u".aif", u".bwf", u".mp3", u".mp2", u".aac"})) return PlaceAudioFile(path, name, args);
  if (e == u".bmp") return PlaceStillPicture(path, name, args);
  // A video file's own start timecode is used when no time was given, or when its
  // kind's drop setting asks for it and the caller did not fix the time.
  const bool ownTimecode = args.time.IsUndefined() || !args.exactTime;
  const GlobalSetupSettings& drops = g_globalSetupSettings;
  SAMPLE64 at = args.time;
  int mxfAnswer = kMxfNoAudio;
  int32_t mxfSounds = 0;
  if (e == u".mxf") {
    // An opened reader stays in the cache under its path, where the native playing of the sound
    // looks for it again after the picture has been imported.
    MxfFileReaderCache& cache = MxfFileReaderCache::Instance();
    Ptr<MxfFileReader> reader = cache.Find(path);
    if (!reader) {
      reader = MxfFileReader::Create();
      if (reader && reader->Open(path.c_str())) cache.Add(path, reader);
    }
    if (!reader || !reader->IsOpen()) {
      // A file that cannot be read is skipped; the drop goes on with the next one.
      UserWarning(u"%s could not be opened", path.c_str());
      return true;
    }
    if (reader->HasTimecode() && (args.time.IsUndefined() || (drops.dropMxfFilesToTimecode && ownTimecode))) {
      // A timecode that does not read leaves the wanted time as it was.
      if (const SAMPLE64 tc = TvTimecodeTime(reader->GetStartTimecode().ToText()); tc.IsDefined()) {
        at = tc;
        UserNotice(u"MXF clip placed at %s", at.ToString(true));
      }
    }
    const int32_t pictures = reader->GetTrackCount(MxfFileReaderBase::kPicture);
    mxfSounds = reader->GetTrackCount(MxfFileReaderBase::kSound);
    // The longest track of the file, for the log line only.
    int64_t units = 0;
    for (const MxfEssenceRecord& essence : reader->GetEssences())
      for (const MxfTrackRecord& track : essence.tracks) units = std::max(units, track.duration);
    LogMessage("File Opened. Has audio. Essences = %d. audio = %d, video = %d Duration - %lld",
               int(reader->GetEssences().size()), int(mxfSounds), int(pictures), static_cast<long long>(units));
    if (pictures == 0) {
      // Sound alone: played from the file itself.
      if (mxfSounds == 0) {
        UserWarning(u"%s holds neither picture nor sound", path.c_str());
        return true;
      }
      return PlayMxfNatively(path, name, *reader, at.IsDefined() ? at : GetPlayPosition(), args);
    }
    if (mxfSounds > 0) {
      mxfAnswer = AskMxfAudio(path, mxfSounds);
      if (mxfAnswer == kMxfCancel) {
        // Cancelling takes the reader out of the cache, and the false returned ends the whole
        // drop.
        cache.RemoveByName(path);
        return false;
      }
    }
    // The time is fixed now, so that the picture and the sound, which are placed one after the
    // other, get the same one.
    if (mxfAnswer == kMxfPlayNatively && at.IsUndefined()) at = GetPlayPosition();
  }
  if (TvOneOf(e, {u".avi", u".mpg", u".mvf", u".mxf", u".m2v", u".wmv", u".dvr-ms", u".mov", u".dif", u".mp4",
                u".vmj", u".vmh", u".vmu", u".dv"})) {
    MainFrameCommands* frame = GetGlobalMainFrame();
    FrameCommandArgs command;
    command.text = path;
    // The clips go to the drop time; without one, to the play head.
    command.time = at;
    command.flag1 = at.IsDefined();
    // The sound of an MXF file was settled by its question above; other files ask.
    uint32_t rules = e == u".mxf" ? ImportVideo::kDropNoSound : ImportVideo::kDropAskSound;
    // MXF is left out because its timecode was dealt with above. The other kinds go to their own
    // timecode when no time was given, or when the setting for their kind asks for it.
    if (e != u".mxf" && ((TvOneOf(e, {u".mov", u".mp4"}) && (args.time.IsUndefined() ||
                                                                (drops.dropQuicktimesToTimecode && ownTimecode))) ||
                         (TvOneOf(e, {u".mpg", u".mvf"}) &&
                          (args.time.IsUndefined() || (drops.dropMpegsToTimecode && ownTimecode)))))
      rules |= ImportVideo::kDropToOwnTimecode;
    command.value = int32_t(rules);
    const Ptr<VTrack> videoTrack = m_edit->GetNthTrackOfType(1, 0);
    // The frame command does not hand back what it made, so the clips of the first video track are
    // listed before and after, and those found only afterwards are the new ones.
    const std::vector<Ptr<VClip>> before = TvClipsOf(videoTrack);
    const bool done = frame != nullptr && frame->RunFrameCommand(FrameCommand::ImportVideoFile, command);
    if (!done) LogMessageW(u"CTrackView::AddMediaToTrack - Failed to import file %s", path.c_str());
    // What the import placed tells where the next dropped file goes.
    for (const Ptr<VClip>& clip : TvClipsOf(videoTrack)) {
      if (!done || std::find(before.begin(), before.end(), clip) != before.end()) continue;
      // With more than one new clip the last one met sets the length and place, while the time for
      // the sound is taken from the first if none was known.
      if (args.duration != nullptr) *args.duration = clip->GetDuration();
      if (args.placed != nullptr) *args.placed = clip->GetStart();
      if (at.IsUndefined()) at = clip->GetStart();
    }
    // The sound goes under the picture, at the picture's time.
    AddMediaArgs under = args;
    // The sound must not use a time of its own or overwrite the length and place reported for the
    // picture, so its time is marked as exact and the two result pointers are cleared.
    under.time = at;
    under.exactTime = true;
    under.duration = nullptr;
    under.placed = nullptr;
    if (done && mxfAnswer == kMxfExtract) PlaceMxfAudio(path, name, mxfSounds, under);
    if (done && mxfAnswer == kMxfPlayNatively) {
      if (Ptr<MxfFileReader> reader = MxfFileReaderCache::Instance().Find(path))
        PlayMxfNatively(path, name, *reader, at, under);
    }
    return done;
  }
  if (e == u".quillon") {
    Actions& a = m_actions != nullptr ? *m_actions : Actions::GetInstance();
    Ptr<Action> action = CreateAction(11);
    GenericActionArguments* p = action->GetArguments();
    if (p == nullptr) return false;
    p->SetParam1(true);
    p->SetParam2(false);
    p->SetParam3(path.c_str());
    a.Dispatch(action);
    return true;
  }
  UserMessage(u"%s does not currently support file of this type", u"Orvix ZET");
  return true;
}

int CTrackView::AskMxfAudio(const std::u16string& path, int32_t channels) {
  Ptr<VMultichoiceMessageBox> box;
  if (VUI* ui = GetGlobalUI()) ui->CreateMultiChoiceBox(box);
  // Without a box to ask with, the picture is imported without its sound.
  if (!box) return kMxfNoAudio;
  box->SetTitle(path.substr(0, 255).c_str());
  box->SetMessage(plat::FormatWString(u"This file has %d channels of embedded audio", int(channels)).c_str());
  box->SetButtonText(kMxfExtract, u"Extract Audio");
  box->SetButtonText(kMxfPlayNatively, u"Play natively");
  box->SetButtonText(kMxfNoAudio, u"No Audio");
  box->SetButtonText(kMxfCancel, u"Cancel");
  const int last = s_lastMxfAnswer.load();
  // The last answer is offered again as the default. A negative one means that nothing was
  // answered yet, and Cancel is offered.
  box->SetDefaultButton(last >= 0 ? last : kMxfCancel);
  box->DoModal();
  const int answer = box->GetResult();
  // A result that is none of the three import choices, such as from a box closed without one,
  // counts as Cancel.
  const int chosen = answer == kMxfExtract || answer == kMxfPlayNatively || answer == kMxfNoAudio ? answer : kMxfCancel;
  s_lastMxfAnswer = chosen;
  return chosen;
}

// Places the extracted sound of an MXF file on audio tracks, using WAV files from the media folder
// when they are all there and extracting them otherwise.
void CTrackView::PlaceMxfAudio(const std::u16string& path, const std::u16string& clipName, int32_t sounds,
                               const AddMediaArgs& args) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (!store || m_edit == nullptr) return;
  const std::u16string folder = store->GetMediaDir(u"videoImportedAudioMedia");
  if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolderTree(folder.c_str());
  const std::u16string base = folder + u"\\" + clipName;
  std::vector<std::u16string> files;
  // Looks for the numbered files and stops at the first gap. For two sounds of a clip named "A"
  // they are A_00.wav and A_01.wav. With only the first there, the user is asked and the sound is
  // extracted again.
  for (int32_t i = 0; i < sounds; ++i) {
    const std::u16string wav = base + plat::FormatWString(u"_%02d.wav", int(i));
    if (!DFile::Exists(wav.c_str())) break;
    files.push_back(wav);
  }
  if (int32_t(files.size()) < sounds) {
    if (!UserYesNo(u"The mxf file: %s has embedded audio.\nWould you like to import this audio?", path.c_str())) return;
    Ptr<VProgressDisplay> progress;
    CreateProgressDisplay(progress, false);
    if (progress) progress->Start(1, u"Extracting audio from Mxf file");
    const MxfToWaveResult made = MxfToWave(path.c_str(), base);
    if (progress) progress->Show(false);
    // Gives up only when no file at all was made; a partial result is still placed.
    if (!made.ok && made.files == 0) {
      UserWarning(u"Could not read audio from %s", path.c_str());
      return;
    }
    files = made.paths;
  }
  // One audio track a channel, from the chosen track's audio number on, under the picture.
  int32_t audio = 0;
  if (args.track >= 0) {
    int32_t type = -1;
    // Turns the track's index into its number among the tracks of its kind. For a track that is
    // not audio (type 0) the sound begins at the first audio track.
    const int32_t n = m_edit->TrackIndexToTypeIndex(args.track, type);
    audio = type == 0 && n >= 0 ? n : 0;
  }
  AddMediaArgs each = args;
  each.projectFlag = nullptr;
  each.duration = nullptr;
  each.placed = nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The first channel that cannot be placed ends the loop, so a missing or safe track brings one
    // warning and not one for each channel left.
    if (!PlaceAudioFile(files[i], TvFileStem(files[i]), each, audio + int32_t(i))) break;
  }
}

bool CTrackView::PlaceStillPicture(const std::u16string& path, const std::u16string& clipName,
                                   const AddMediaArgs& args) {
  const Ptr<VTrack> track = m_edit->GetNthTrackOfType(1, 0);
  if (!track) {
    UserWarning(u"No video track available");
    return false;
  }
  if (track->IsSafe()) {
    UserWarning(u"Video track %d is safe", 1);
    return false;
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  MediaFileIdentity identity;
  const Ptr<VVideoSource> still =
      AsVideoSource(store ? store->GetMediaForFile(path.c_str(), identity, nullptr, 1, true) : Ptr<VMedia>());
  if (!still) {
    UserWarning(u"Could not import %s", path.c_str());
    return false;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  // Ten seconds offered as the length, which is 480000 samples at 48000 a second.
  SAMPLE64 length(10.0 * domain.GetSampleRateNumerator() / std::max(1, domain.GetSampleRateDenominator()));
  if (!GetUserTime(u"Enter the duration of the Video Clip", &length, nullptr, 0, 0, nullptr)) {
    LogMessageW(u"CTrackView::AddMediaToTrack: no duration given for %s, nothing placed", path.c_str());
    // True, so that declining one picture does not stop the rest of the drop. The same holds for a
    // length that is too short.
    return true;
  }
  if (length.IsUndefined() || FRAME(length).GetValue() < 1) {
    UserWarning(u"A still picture needs a duration of at least one frame");
    return true;
  }
  const SAMPLE64 at = args.time.IsDefined() ? args.time : GetPlayPosition();
  // The picture lasts beyond the clip, so the clip can be lengthened later.
  still->SetFrameRate(domain.GetFrameRate());
  const int32_t frames = FRAME(length + SAMPLE64(int64_t(2880000))).GetValue();
  // The count is only ever raised, so a source that is already long enough keeps its own.
  if (still->GetNumFrames().GetValue() < frames) still->SetNumFrames(frames);
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(clipName.substr(0, 63).c_str());
  clip->SetStart(at);
  clip->SetDuration(length);
  clip->SetVideoSource(still);
  clip->SetDuration(length);
  if (!m_edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, args.flag1, true, false, false)) {
    UserWarning(u"Cannot import onto track %d", 1);
    return false;
  }
  // The length and place are read back from the clip after the insert, so the next file of a drop
  // follows the clip as it really stands.
  if (args.duration != nullptr) *args.duration = clip->GetDuration();
  if (args.placed != nullptr) *args.placed = clip->GetStart();
  return true;
}

// Plays the sound from the MXF file itself, with one clip for each channel on audio tracks that
// follow one another. It returns whether at least one channel was placed.
bool CTrackView::PlayMxfNatively(const std::u16string& path, const std::u16string& clipName,
                                 const MxfFileReader& reader, const SAMPLE64& at, const AddMediaArgs& args) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (!store || m_edit == nullptr) return false;
  // Each sound track of the file is media of its own, known by its essence and track.
  std::vector<Ptr<VSound>> sounds;
  const std::vector<MxfEssenceRecord>& essences = reader.GetEssences();
  for (std::size_t e = 0; e < essences.size() && e < 16; ++e) {
    for (std::size_t t = 0; t < essences[e].tracks.size() && t < 16; ++t) {
      if (reader.GetTrackKind(int32_t(e), int32_t(t)) != 0) continue;
      MediaFileIdentity identity;
      // The identity tells the sound tracks of one path apart. The third track of the second
      // essence gets the words 1 and 2.
      identity.kind = MediaFileIdentity::kStreamChannel;
      identity.words[0] = uint32_t(e);
      identity.words[1] = uint32_t(t);
      const Ptr<VSound> sound = AsSound(store->GetMediaForFile(path.c_str(), identity, nullptr, 1, true));
      if (sound) sounds.push_back(sound);
      else LogMessageW(u"CTrackView::AddMediaToTrack: sound track %d of %s cannot be played", int(t), path.c_str());
    }
  }
  int32_t total = 0;
  // A sound that reports no channels still counts as one, here and in the loop below. The two have
  // to agree, because `total` is written into the linked clips.
  for (const Ptr<VSound>& sound : sounds) total += std::max(1, sound->GetNumChannels());
  if (total == 0) {
    UserWarning(u"Could not read audio from %s", path.c_str());
    return false;
  }
  int32_t audio = 0;
  if (args.track >= 0) {
    int32_t type = -1;
    const int32_t n = m_edit->TrackIndexToTypeIndex(args.track, type);
    audio = type == 0 && n >= 0 ? n : 0;
  }
  // A link group ties the channels together, and a single channel needs none, so 0 stands for no
  // link.
  const int32_t link = total > 1 ? m_edit->NewLinkGroupId() : 0;
  int32_t n = 0, placed = 0;
  SAMPLE64 longest(int64_t(0));
  for (const Ptr<VSound>& sound : sounds) {
    const SAMPLE64 length = sound->GetLengthInSampleTime();
    // c starts again with each sound and picks the channel inside it, while n runs on and picks
    // the track. Two stereo sounds give c as 0, 1, 0, 1 and n as 0 to 3.
    for (int32_t c = 0, channels = std::max(1, sound->GetNumChannels()); c < channels; ++c, ++n) {
      const Ptr<VTrack> track = m_edit->GetNthTrackOfType(0, audio + n);
      if (!track) {
        UserWarning(u"Cannot import onto audio track %d", int(audio + n + 1));
        return placed > 0;
      }
      if (track->IsSafe()) {
        UserWarning(u"Track %d is safe", int(audio + n + 1));
        return placed > 0;
      }
      try {
        Ptr<SimpleClip> clip(new SimpleClip(sound));
        clip->SetName(plat::FormatWString(u"%s_audio_%d", clipName.substr(0, 50).c_str(), int(n + 1)).c_str());
        clip->SetMediaChannel(int16_t(c));
        clip->SetStart(at);
        clip->SetOriginTime(at);
        clip->SetSourceOffset(SAMPLE64(int64_t(0)));
        clip->SetDuration(length);
        if (link != 0) {
          clip->SetLinkGroup(link);
          clip->SetChannel(int16_t(n), int16_t(total));
        }
        if (!m_edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, args.flag1, true, false, false)) {
          LogMessageW(u"Failed to add channel %d for file %s", int(n), path.c_str());
          UserMessage(u"Could not insert channel of clip");
          // n still moves on, so a channel that fails leaves its track empty and the later ones
          // keep theirs.
          continue;
        }
        ++placed;
        if (longest < length) longest = length;
      } catch (const VException&) {
        LogMessageW(u"Failed to add channel %d for file %s", int(n), path.c_str());
        UserMessage(u"Could not insert channel of clip");
      }
    }
  }
  // The sounds may differ in length, so the longest placed one is reported, and a file dropped
  // after this one starts clear of all of them.
  if (args.duration != nullptr) *args.duration = longest;
  if (args.placed != nullptr) *args.placed = at;
  return placed > 0;
}

bool CTrackView::PlaceAudioFile(const std::u16string& path, const std::u16string& clipName, const AddMediaArgs& args,
                                int32_t audioNumber) {
  int32_t index = args.track;
  int32_t audio = 0;
  // An audio number given by the caller goes before the track in the arguments, and a negative one
  // means that none was given. This is how the channels of an MXF file reach one track after
  // another.
  if (audioNumber >= 0) {
    audio = audioNumber;
  } else if (index >= 0) {
    int32_t type = -1;
    const int32_t n = m_edit->TrackIndexToTypeIndex(index, type);
    audio = type == 0 && n >= 0 ? n : 0;
  }
  const Ptr<VTrack> track = m_edit->GetNthTrackOfType(0, audio);
  if (!track) {
    UserWarning(u"Cannot import onto audio track %d", int(audio + 1));
    return false;
  }
  if (track->IsSafe()) {
    UserWarning(u"Track %d is safe", int(audio + 1));
    return false;
  }
  ImportClipsRequest request;
  request.audioTrack = audio;
  request.readMetadata = false;
  request.path = path;
  request.clipName = clipName;
  request.duration = args.duration;
  request.position = args.placed;
  request.createUndo = false;
  // The file's own time reference is used when no time was given, or when the setting asks for it
  // and the caller did not fix the time. The placement is then left undefined, so the two cannot
  // contradict each other.
  const bool ownTimecode = args.time.IsUndefined() || (g_globalSetupSettings.dropBroadcastWavesToTimecode && !args.exactTime);
  request.useTimeReference = ownTimecode;
  request.placement = ownTimecode ? SAMPLE64::Undefined() : args.time;
  if (!m_edit->ImportExternalAudioFileAndMakeClipsUsingContext(request)) {
    LogMessageW(u"CTrackView::AddMediaToTrack - Failed to import file %s", path.c_str());
    return false;
  }
  // Raised when the clip landed outside the visible range, and not lowered here, so one such file
  // among many is enough for OnDropFiles to post its action at the end.
  if (args.projectFlag != nullptr && args.placed != nullptr && args.placed->IsDefined() &&
      !args.placed->IsInsideInclusive(GetViewStart(), GetViewEnd()))
    *args.projectFlag = true;
  return true;
}
