/*
 * Draws the timeline in two stages: slow content such as clips, track backgrounds, the pegged
 * range and the clipboard is rendered into textures, and DrawTimeDependentObjects then composes
 * them into a frame by blits placed for the current time. CreateSurfaces comes first, and a fill
 * through UpdateScrollBuffers or RedrawView then sets m_ready, without which a frame draws
 * nothing. Lock B covers the renderings and lock A the times and windows a frame reads; where a
 * method holds both, B is taken first. The clip rectangles gathered during a fill become quads in
 * UpdatePeggedRangeDisplay, which the frame moves along with the view. Automation and dragged
 * clips are kept as recorded primitives and shifted in place instead of being drawn anew.
 */
#include "gui/views/CTrackViewDrawer.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/SDebug.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TimelineViews.h"
#include "gui/views/TrackGeometry.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"

namespace {

// The play-head textures are two pixels wide: their window puts the line in column 0,
// and the frame places the texture at the play head.
SAMPLE64 PlayHeadWindowStart() { return SAMPLE64(int64_t(0)); }
SAMPLE64 PlayHeadWindowEnd() { return SAMPLE64(int64_t(2)); }

DrawerTarget DrawerTargetOfTexture(const DTexture& texture) { return DrawerTarget{nullptr, texture.Surface()}; }

/// The surfaces and textures are rendered with a device of their own, so that a refill
/// on the display thread never holds the frame's device (and the frame never waits).
Ptr<CAccelDrawing> MakeRenderDevice(const DSurface& target, const Ptr<CAccelDrawing>& frameDevice) {
  // With no created target, or when no display device can be made from it, the surfaces share the
  // frame's device.
  if (!target.IsCreated()) return frameDevice;
  Ptr<CAccelDrawing_DirectX7> own = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
  return own ? Ptr<CAccelDrawing>(own) : frameDevice;
}

}  // namespace

// The initialisers run in the order the header declares the members, so m_renderDevice must be
// declared ahead of m_surfaceDrawer, which is built from it.
CTrackViewDrawer::CTrackViewDrawer(Ptr<CAccelDrawing> device, const DSurface& target)
    : CThreeBufferScroller(device, target),
      m_frameDrawer(new CDirectXDrawer(device, false)),
      m_renderDevice(MakeRenderDevice(target, device)),
      m_surfaceDrawer(new CDirectXDrawer(m_renderDevice, true)),
      m_automationDrawer(new CDirectXDrawer(device, true)) {
  // Each clip takes at most two quads, so 8 vertices and 12 indices. Reserving for kMaxPeggedClips
  // here means the resize calls in UpdatePeggedRangeDisplay do not allocate again.
  for (PeggedSurface& p : m_pegged) {
    p.rects.reserve(kPeggedListCapacity);
    p.vertices.reserve(std::size_t(8) * kMaxPeggedClips);
    p.indices.reserve(std::size_t(12) * kMaxPeggedClips);
  }
  // Room for what the clipboard, the drag and live automation record.
  m_records[0].lines.capacity = 30000;
  m_records[0].triangles.capacity = 6000;
  m_records[1].lines.capacity = 30000;
  m_records[1].triangles.capacity = 6000;
  // One more than the limit, so that a count can pass kAutomationVertices and the test in
  // UpdateLiveAutomation can notice a full recording.
  for (RecordedPrimitives& r : m_automation) r.lines.capacity = kAutomationVertices + 1;
  SetFixedPlayHead(true);
}

// Passing false also releases the pegged, razor and clipboard textures, which Cleanup keeps when
// the surfaces are merely rebuilt.
CTrackViewDrawer::~CTrackViewDrawer() { Cleanup(false); }

// The engine is read before SetTimeline takes its locks, so a slow read does not hold up a frame.
// Without an engine the last snapshot given stays in place.
void CTrackViewDrawer::RefreshTimeline() {
  if (!m_engine) return;
  SetTimeline(ReadTimeline(*m_engine));
}

void CTrackViewDrawer::SetTimeline(TimelineSnapshot timeline) {
  // The frame reads the walk under lock A, the renderings under lock B: both are held
  // while it changes (B first, as always).
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  // The old snapshot leaves in the parameter, which is destroyed after both guards, so freeing it
  // does not lengthen the time the locks are held.
  std::swap(m_timeline, timeline);
}

// The engine's answer wins over the stored mode. In this class mode 1 shows the range shading
// together with the pegged range, and mode 2 the shading alone.
int CTrackViewDrawer::RangeMode() const {
  return m_engine ? m_engine->GetRangeState() : m_rangeModeNoEngine;
}
// Depth 0 limits the pegged range to clips on the top layer, and depth 2 is one of the conditions
// for showing the razor.
int CTrackViewDrawer::EditDepth() const { return m_engine ? m_engine->GetEditDepth() : m_editDepthNoEngine; }
// Without an engine a clip counts as picked up once BeginDrag has run and the snapshot also has a
// drag clip.
bool CTrackViewDrawer::ClipPickedUp() const {
  return m_engine ? m_engine->IsClipPickedUp() : (m_dragging && m_timeline.dragClip);
}

// Rebuilds the textures for the size of viewRect and returns false at the first required one that
// cannot be made; the shade texture alone may fail. Even on success m_ready stays false, so
// nothing appears until a fill or RedrawTrackBackgrounds sets it.
bool CTrackViewDrawer::CreateSurfaces(const DRect& viewRect) {
  LogMessage("\n----- Creating Track view surfaces -----");
  {
    // Taking lock A waits for a running frame to end, and later frames then return early. It is
    // released before lock B is taken, because holding A while waiting for B would reverse the
    // lock order and could deadlock with a refill.
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    m_ready = false;
  }
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  m_view = viewRect;
  Cleanup(true);
  const int w = viewRect.Width(), h = viewRect.Height();
  if (!CreateScrollSurfaces(viewRect.left, 0, w, h)) return false;
  m_fullRect = DRect{0, 0, w, h};
  // The range shading's colour along one row (without it the shading is drawn as before).
  m_shadeTextureFilled = false;
  if (!m_shadeTexture.CreateTexture(w, 1, true, 4)) LogMessage("CTrackViewDrawer::CreateSurfaces - no shade texture\n");
  if (!m_backTexture.CreateTexture(w, h, true, 0)) {
    LogMessage("Failed to create back surf\n");
    return false;
  }
  m_backTexture.Fill(0, nullptr);
  if (!m_peggedTexture.CreateTexture(w, h, true, 4)) {
    LogMessage("Failed to create m_peggedRangeTexture\n");
    return false;
  }
  m_peggedTexture.Fill(0, nullptr);
  // The new texture holds no quads, so the number changes to stop DrawPeggedRange from reusing the
  // rendering it remembers.
  ++m_peggedGeneration;
  m_playHeadRect = DRect{0, 0, 2, h};
  if (!m_playHeadTexture.CreateTexture(2, h, true, 4)) {
    LogMessage("CTrackViewDrawer::CreateSurfaces - Failed to create playHeadTexture\n");
    return false;
  }
  m_playHeadTexture.Fill(0, nullptr);
  m_playHeadDrawn = false;
  // With playheadOverClips on, the line is drawn once here and the frames just place the texture.
  // With it off, m_playHeadDrawn stays false and each frame draws the texture again.
  if (ActiveDrawingSwitches().playheadOverClips && m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_playHeadTexture), nullptr)) {
    DrawPlayheads(m_engine, m_timeline, *m_surfaceDrawer, m_playHeadRect, true, false, PlayHeadWindowStart(),
                  PlayHeadWindowEnd(), PlayHeadWindowStart());
    m_surfaceDrawer->ReleaseSurface();
    m_playHeadDrawn = true;
    m_playHeadDrawnOver = true;
  }
  // The middle of the view serves until the first frame works out the play head's column.
  m_playHeadX = w / 2;
  if (!m_razorTexture.CreateTexture(2, h, true, 4)) {
    LogMessage("CTrackViewDrawer::CreateSurfaces - Failed to create razorLineTexture\n");
    return false;
  }
  m_razorTexture.Fill(0, nullptr);
  // The razor line is drawn by DrawPlayheads too, whatever the playheadOverClips switch says. The
  // frame places it at the play time plus RazorOffsetSamples.
  if (m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_razorTexture), nullptr)) {
    DrawPlayheads(m_engine, m_timeline, *m_surfaceDrawer, m_playHeadRect, true, false, PlayHeadWindowStart(),
                  PlayHeadWindowEnd(), PlayHeadWindowStart());
    m_surfaceDrawer->ReleaseSurface();
  }
  static const char* const kDetailsFailures[2] = {
      "CTrackViewDrawer::CreateSurfaces - Failed to create trackDetailsTexture\n",
      "CTrackViewDrawer::CreateSurfaces - Failed to create trackDetailsTexture2\n"};
  for (int i = 0; i < 2; ++i) {
    if (!m_detailsTextures[i].CreateTexture(kDetailsWidth, h, true, 4)) {
      LogMessage("%s", kDetailsFailures[i]);
      return false;
    }
    m_detailsTextures[i].Fill(0, nullptr);
  }
  for (int i = 0; i < 3; ++i) {
    if (!m_clipboardTextures[i].CreateTexture(w, h, true, 4)) {
      LogMessage("CTrackViewDrawer::CreateSurfaces - Failed to create clipboardTexture %d\n", i);
      return false;
    }
    m_clipboardTextures[i].Fill(0, nullptr);
  }
  InstallTimelineFonts();
  // The clipboard textures were just cleared. UpdateClipboard skips its work only while the
  // clipboard is shown, so clearing the flag makes it draw them again.
  m_clipboardShown = false;
  for (RecordedPrimitives& r : m_automation) r.lines.count = r.triangles.count = r.blits.count = 0;
  m_automationCurrent = 0;
  LogMessage("----- Finished creating Track view surfaces -----");
  return true;
}

// Moves the rectangle the frame draws into. The textures keep the size CreateSurfaces gave them,
// so a new width or height needs that call as well.
void CTrackViewDrawer::SetViewRect(const DRect& rect) {
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  m_view = rect;
}

// Publishes the zoom as whole PTU per pixel, and only when it differs from the last value written.
// The division drops the remainder: 1000500 PTU over 800 pixels gives 1250. Both callers hold lock
// A.
void CTrackViewDrawer::PublishPtuPerPixel() {
  const int w = GetViewWidth();
  if (w <= 0) return;
  const int64_t value = (m_viewEnd - m_viewStart).GetPtu() / w;
  if (value == m_lastPtuPerPixel) return;
  EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kPtuPerPixel, value);
  m_lastPtuPerPixel = value;
}

// Places the view so that position falls fixedPlayHeadTime after its left edge. For position
// 100000, a play head time of 40000 and a length of 80000 samples, the view runs from 60000 to
// 140000; over 800 pixels that is 100 samples per pixel.
void CTrackViewDrawer::SetFixedPlayHeadViewTimes(const SAMPLE64& position, const SAMPLE64& fixedPlayHeadTime,
                                                 const SAMPLE64& viewLength) {
  if (!m_fixedPlayHead) {
    LogMessage("CTrackViewDrawer::SetFixedPlayHeadViewTimes - This should only be called when in scroll mode");
    return;
  }
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  m_fixedPlayHeadTime = fixedPlayHeadTime;
  m_viewLength = viewLength;
  m_viewStart = position - fixedPlayHeadTime;
  m_viewEnd = m_viewStart + viewLength;
  const int w = GetViewWidth();
  // An empty view or length keeps the previous scale, because other methods divide by
  // m_samplesPerPixel.
  if (w > 0 && viewLength.GetSamples() > 0) m_samplesPerPixel = viewLength.GetSamples() / w;
  PublishPtuPerPixel();
}

// The counterpart for a play head that moves across a still view. It is refused in fixed mode,
// where each frame derives the view's start from the play time and would overwrite what was set
// here.
void CTrackViewDrawer::SetViewRange(const SAMPLE64& start, const SAMPLE64& end) {
  if (m_fixedPlayHead) {
    LogMessage("CTrackViewDrawer::SetViewRange - This should only be called when in not in fixed play head mode");
    return;
  }
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  m_viewStart = start;
  m_viewEnd = end;
  m_viewLength = end - start;
  const int w = GetViewWidth();
  if (w > 0 && m_viewLength.GetSamples() > 0) m_samplesPerPixel = m_viewLength.GetSamples() / w;
  PublishPtuPerPixel();
}

// Gives the column relative to the view's left edge, not to the frame. For a view of 60000 to
// 140000 samples over 800 pixels, 100000 gives 400. The result is not clamped, so times outside
// the view can give negative columns or columns past the width, and callers must clip.
int CTrackViewDrawer::TimeToX(const SAMPLE64& time) const {
  const double span = (m_viewEnd - m_viewStart).GetSamples();
  if (!(span > 0) || time.IsUndefined()) return 0;  // an empty view range places nothing
  const double s = GetViewWidth() / span;
  if (time >= m_viewStart) return static_cast<int>((time - m_viewStart).GetSamples() * s + 0.5);
  return static_cast<int>(0.5 - (m_viewStart - time).GetSamples() * s);
}

// Works out where each surface goes from the time window it holds. Entries for surfaces without a
// window are left as they were, as is the whole array in direct drawing or without scrolling, so
// the caller must fill in placed beforehand.
void CTrackViewDrawer::PlaceSurfaces(const SAMPLE64& time, bool scrolled, int placed[3]) {
  // The frame holds lock A, under which the surfaces' times change.
  if (!m_fixedPlayHead || !scrolled || m_directDrawing) return;
  const int w = GetViewWidth();
  if (w <= 0) return;
  const SAMPLE64 viewStart = time - m_fixedPlayHeadTime;
  for (int i = 0; i < 3; ++i) {
    if (m_surfaceFirst[i].IsUndefined() || m_surfaceLast[i].IsUndefined()) continue;
    const int64_t x = WindowOffset(viewStart, m_surfaceFirst[i], m_surfaceLast[i], w);
    // The offset is 64 bits wide and could overflow an int for a window far away. Four view widths
    // is still well out of sight for a surface one view wide, so the clamp changes nothing that is
    // shown.
    placed[i] = int(std::clamp<int64_t>(x, -4 * int64_t(w), 4 * int64_t(w)));
  }
}

// Starts the ring of surfaces again at scrollTime. With their windows undefined, the next
// UpdateScrollBuffers renders all three, and m_ready keeps frames from drawing until one of them
// is filled.
void CTrackViewDrawer::ResetScrollBuffers(const SAMPLE64& scrollTime) {
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  m_ready = false;
  {
    std::lock_guard<std::mutex> s(m_surfaceLock);
    ResetStripPositions();
    m_scrollTime = scrollTime;
    m_accumulatedScroll = 0;
  }
  for (int i = 0; i < 3; ++i) m_surfaceFirst[i] = m_surfaceLast[i] = SAMPLE64::Undefined();
  // Whatever refill was asked for is covered by the reset above, so the request is dropped.
  m_refillNeeded = false;
}

// Renders one surface for the window first to last. It returns false for a bad index or an
// uncreated texture, and also when a refill is pending: then it just marks all three windows stale
// and leaves the rendering to later calls. Lock B is held throughout but lock A only for short
// moments, so frames can go on meanwhile.
bool CTrackViewDrawer::UpdateScrollBuffer(int index, const SAMPLE64& first, const SAMPLE64& last) {
  if (index < 0 || index > 2) return false;
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  if (m_refillNeeded) {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    for (int i = 0; i < 3; ++i) m_surfaceFirst[i] = m_surfaceLast[i] = SAMPLE64::Undefined();
    m_refillNeeded = false;
    return false;
  }
  PeggedSurface& pegged = m_pegged[index];
  // DrawTracks collects the clip rectangles of the new window here, and UpdatePeggedRangeDisplay
  // later turns them into quads.
  pegged.rects.clear();
  {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    // While its pixels are replaced the surface has no window, so PlaceSurfaces passes over it and
    // does not place half-drawn content.
    m_surfaceFirst[index] = m_surfaceLast[index] = SAMPLE64::Undefined();
  }
  DTexture& surface = m_surfaces[index];
  if (!surface.Surface()) return false;
  const DRect area = SurfaceRectOf(index);
  surface.Fill(0, nullptr);
  if (m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(surface), nullptr)) {
    DrawTimeBand(m_engine, m_timeline, *m_surfaceDrawer, area, m_directDrawing, first, last);
    DrawTracks(m_engine, m_timeline, *m_surfaceDrawer, area, index, &pegged.rects, first, last, m_scrollTime);
    m_surfaceDrawer->ReleaseSurface();
  }
  // Of the three surfaces, filling surface 1 is what rebuilds the recorded automation, over that
  // surface's window.
  if (index == 1) UpdateLiveAutomation(first, last);
  m_surfaceRenderedAt[index] = m_scrollTime;
  {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    // The old quads belong to the previous window. Frames skip the surface's quads until
    // UpdatePeggedRangeDisplay has built new ones.
    pegged.built = false;
    m_surfaceFirst[index] = first;
    m_surfaceLast[index] = last;
  }
  m_ready = true;
  m_filled = true;
  // The fill wiped the highlights drawn on this surface. Forgetting the last time lets
  // UpdateHighlightClips draw them again at the next time other than zero.
  m_lastHighlightTime = SAMPLE64(int64_t(0));
  return true;
}

// Renders the surfaces whose window no longer matches their place in the ring and returns how many
// were done. Call it after the scroll positions have moved; it returns 0 while there is no width,
// scale or scroll time.
int CTrackViewDrawer::UpdateScrollBuffers() {
  const int w = GetViewWidth();
  if (w <= 0 || !(m_samplesPerPixel > 0)) return 0;
  // Handled here because UpdateScrollBuffer would otherwise use up the request on its first call
  // and return without rendering that surface.
  if (m_refillNeeded) {
    std::lock_guard<std::recursive_mutex> b(m_lockB);
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    for (int i = 0; i < 3; ++i) m_surfaceFirst[i] = m_surfaceLast[i] = SAMPLE64::Undefined();
    m_refillNeeded = false;
    std::lock_guard<std::mutex> s(m_surfaceLock);
    ResetStripPositions();
  }
  SAMPLE64 scroll;
  double positions[3];
  {
    // The values are copied so that m_surfaceLock is free again before UpdateScrollBuffer takes
    // lock B. UpdatePeggedRangeDisplay takes B first and then this lock, so holding it across the
    // calls could deadlock.
    std::lock_guard<std::mutex> s(m_surfaceLock);
    if (m_scrollTime.IsUndefined()) return 0;
    scroll = m_scrollTime;
    for (int i = 0; i < 3; ++i) positions[i] = m_positions[i];
  }
  // The view's left edge at the scroll time; surface i's first column lies `position` pixels right of it.
  const SAMPLE64 left = m_fixedPlayHead ? scroll - m_fixedPlayHeadTime : m_viewStart;
  const double length = w * m_samplesPerPixel;
  int rendered = 0;
  for (int i = 0; i < 3; ++i) {
    // Rounding the position down starts the window on a whole pixel column.
    const SAMPLE64 first = left + SAMPLE64(std::floor(positions[i]) * m_samplesPerPixel);
    if (m_surfaceFirst[i].IsDefined()) {
      const double off = (first - m_surfaceFirst[i]).GetSamples();
      const double back = (m_surfaceFirst[i] - first).GetSamples();
      // A surface is kept while its window is less than half a view from the wanted one. With 800
      // pixels at 100 samples each the limit is 40000 samples: a rounding step of 100 is ignored,
      // while a surface sent to the other end of the ring is far past it.
      if (std::min(std::fabs(off), std::fabs(back)) < length / 2) continue;
    }
    // The last sample belongs to the window, hence the 1 taken off: a window of 80000 samples from
    // 0 ends at 79999 and its neighbour starts at 80000.
    if (UpdateScrollBuffer(i, first, first + SAMPLE64(length - 1))) ++rendered;
  }
  return rendered;
}

// Draws the whole view into surface 1, with exactly the view's times as its window, instead of
// filling the ring. No clip rectangles are collected, so this path gives the pegged range nothing
// new. Without tracks it returns before touching anything.
void CTrackViewDrawer::RedrawView() {
  if (m_timeline.tracks.empty()) return;
  {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    m_ready = false;
  }
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  ClearScroller();
  RedrawTrackBackgroundsLocked();
  if (m_surfaces[1].Surface() && m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_surfaces[1]), nullptr)) {
    DrawTimeBand(m_engine, m_timeline, *m_surfaceDrawer, SurfaceRectOf(1), m_directDrawing, m_viewStart, m_viewEnd);
    DrawTracks(m_engine, m_timeline, *m_surfaceDrawer, SurfaceRectOf(1), 1, nullptr, m_viewStart, m_viewEnd,
               m_scrollTime);
    m_surfaceDrawer->ReleaseSurface();
  }
  UpdateLiveAutomation(m_viewStart, m_viewEnd);
  {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    m_surfaceFirst[1] = m_viewStart;
    m_surfaceLast[1] = m_viewEnd;
  }
  m_ready = true;
  m_filled = true;
  m_lastHighlightTime = SAMPLE64(int64_t(0));
}

// The caller must hold lock B. Renders the track backgrounds and the two detail panels, which the
// frame blits unchanged, so a change of track names, selection or layout shows only after another
// call.
void CTrackViewDrawer::RedrawTrackBackgroundsLocked() {
  if (m_backTexture.Surface()) {
    m_backTexture.Fill(0, nullptr);
    if (m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_backTexture), nullptr)) {
      DrawTrackBackgrounds(m_engine, m_timeline, *m_surfaceDrawer, m_fullRect, -1, nullptr, true);
      m_surfaceDrawer->ReleaseSurface();
    }
  }
  const int displayed = static_cast<int>(m_timeline.tracks.size());
  // More than 16 tracks select 4, and the second panel adds 2: 20 tracks give formats 4 and 6,
  // while 16 tracks give 0 and 2.
  const uint32_t format = displayed > 16 ? 4 : 0;
  for (int i = 0; i < 2; ++i) {
    DTexture& t = m_detailsTextures[i];
    if (!t.Surface()) continue;
    t.Fill(0, nullptr);
    if (!m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(t), nullptr)) continue;
    DrawTrackDetailsPass(m_engine, m_timeline, *m_surfaceDrawer, DRect{0, 0, t.Width(), t.Height()}, true,
                         m_timeline.currentTrack, format + (i == 1 ? 2 : 0));
    // The automation labels go under the names of the left panel.
    if (i == 0) DrawAutomationLabels(m_engine, m_timeline, *m_surfaceDrawer, DRect{0, 0, t.Width(), t.Height()});
    m_surfaceDrawer->ReleaseSurface();
  }
}

void CTrackViewDrawer::RedrawTrackBackgrounds() {
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  RedrawTrackBackgroundsLocked();
  // An undefined time differs from the next real one, so UpdateHighlightClips draws again even if
  // the play time has not moved.
  m_lastHighlightTime = SAMPLE64::Undefined();
  m_ready = true;
}

// Draws the highlights for time onto the surfaces over what they already hold, without clearing
// them. A repeated call with the same time does nothing.
void CTrackViewDrawer::UpdateHighlightClips(const SAMPLE64& time) {
  if (!m_ready || time == m_lastHighlightTime) return;
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  m_lastHighlightTime = time;
  for (int i = 0; i < 3; ++i) {
    if (m_surfaceFirst[i].IsUndefined() || !m_surfaces[i].Surface()) continue;
    // Caught separately for each surface, so a failure on one is logged and the others are still
    // drawn.
    try {
      if (!m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_surfaces[i]), nullptr)) continue;
      DrawHighlightClips(m_engine, m_timeline, *m_surfaceDrawer, SurfaceRectOf(i), i, m_surfaceFirst[i],
                         m_surfaceLast[i], time);
      m_surfaceDrawer->ReleaseSurface();
    } catch (...) {
      LogMessage("CTrackViewDrawer::UpdateHighlightClips - Caught an exception in editEngine->DrawHighlightClips for "
                 "surface %d",
                 i);
    }
  }
}

// Draws the record lines onto each surface that has a window. Unlike UpdateHighlightClips it does
// not compare the time with the last one, so each call draws.
void CTrackViewDrawer::UpdateHighlightLayer(bool direct, const SAMPLE64& time) {
  if (!m_ready) return;
  // A direct call takes the lock of the renderings, another call the lock the frame holds. Just
  // one of the two is held, so no lock order arises here.
  std::unique_lock<std::recursive_mutex> lock(direct ? m_lockB : m_lockA);
  // Both render with the surfaces' own device: the display thread never holds the frame's.
  CDirectXDrawer& drawer = *m_surfaceDrawer;
  for (int i = 0; i < 3; ++i) {
    if (m_surfaceFirst[i].IsUndefined() || !m_surfaces[i].Surface()) continue;
    try {
      if (!drawer.SetCurrentSurface(DrawerTargetOfTexture(m_surfaces[i]), nullptr)) continue;
      DrawRecordLines(m_engine, m_timeline, drawer, SurfaceRectOf(i), m_transportRunning, i, m_surfaceFirst[i],
                      m_surfaceLast[i], time);
      drawer.ReleaseSurface();
    } catch (...) {
      LogMessage("CTrackViewDrawer::UpdateHighlightClips - Caught an exception in editEngine->DrawHighlightClips for "
                 "surface %d",
                 i);
    }
  }
}

// Moves recorded lines and triangles in place, which saves recording them again while content just
// slides. Recorded blits are not moved. The shifts add up, so callers must pass the difference
// from the last position, not the whole distance.
void CTrackViewDrawer::ShiftRecording(RecordedPrimitives& r, float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  for (int i = 0; i < r.lines.count; ++i) r.lines.buffer[std::size_t(i)].x += dx, r.lines.buffer[std::size_t(i)].y += dy;
  for (int i = 0; i < r.triangles.count; ++i)
    r.triangles.buffer[std::size_t(i)].x += dx, r.triangles.buffer[std::size_t(i)].y += dy;
}

// Draws one frame and holds lock A to the end, so the view times and windows cannot change
// halfway. Steps that render into textures come first, because they set a render target of their
// own; after that the layers go onto the frame from back to front.
void CTrackViewDrawer::DrawTimeDependentObjects(double time) {
  std::lock_guard<std::recursive_mutex> a(m_lockA);
  if (!m_ready || !m_device) return;
  const SAMPLE64 t(time);
  const int w = GetViewWidth();
  if (m_playHeadTexture.Surface()) {
    if (m_fixedPlayHead) {
      const double spp = m_samplesPerPixel > 0 ? m_samplesPerPixel : 1.0;
      // Samples from the left edge become view columns and are then scaled to the width of the
      // frame's rectangle. For 40000 samples at 100 per pixel, with both widths 800, the play head
      // stands in column 400.
      m_playHeadX = static_cast<int>(m_fixedPlayHeadTime.GetSamples() / spp * (double(m_view.Width()) / std::max(w, 1)) + 0.5);
      // Derived again from the play time in each frame, so the view moves smoothly between calls
      // of SetFixedPlayHeadViewTimes.
      m_viewStart = t - m_fixedPlayHeadTime;
      m_viewEnd = m_viewStart + m_viewLength;
    } else {
      m_playHeadX = TimeToX(t);
    }
    const bool over = ActiveDrawingSwitches().playheadOverClips;
    // Skipped once the line has been drawn for playheadOverClips. Since m_playHeadDrawn stores the
    // switch, turning it on later causes one more drawing and turning it off goes back to drawing
    // each frame.
    if (!(over && m_playHeadDrawn)) {
      m_playHeadTexture.Fill(0, nullptr);
      if (m_frameDrawer->SetCurrentSurface(DrawerTargetOfTexture(m_playHeadTexture), nullptr)) {
        DrawPlayheads(m_engine, m_timeline, *m_frameDrawer, m_playHeadRect, over, false, PlayHeadWindowStart(), PlayHeadWindowEnd(),
                      PlayHeadWindowStart());
        m_frameDrawer->ReleaseSurface();
      }
      m_playHeadDrawn = over;
    }
  }
  // The range's ends, where the range shading puts them; the pegged range is rendered
  // into its texture first, over the columns it is blitted to only.
  const int range = RangeMode();
  bool rangeShown = false;
  int x1 = INT32_MIN, x2 = INT32_MIN;
  SAMPLE64 in, out;
  if (m_rangeOverlayOn && (range == 1 || range == 2)) {
    in = m_engine ? m_engine->GetRangeStart() : m_timeline.rangeStart;
    out = m_engine ? m_engine->GetRangeEnd() : m_timeline.rangeEnd;
    rangeShown = in.IsDefined() && out.IsDefined();
  }
  const bool rangeColumns = rangeShown && RangeShadingColumns(m_view, m_viewStart, m_viewEnd, in, out, x1, x2);
  if (rangeColumns && range == 1) {
    // Only the columns the blit shows: the rest of the texture is never seen.
    const DRect columns{std::max(x1 - m_view.left, 0), 0, std::min(m_peggedTexture.Width(), x2 - m_view.left),
                        m_peggedTexture.Height()};
    DrawPeggedRange(t, &columns);
  }
  // The pegged range's columns that nothing drawn after the frame's layers and before the
  // range touches (not the range's first column, where its edge line goes, nor the edge
  // shadows') are composed with those layers; the rest is blitted after the range shading.
  int composedFrom = 0, composedTo = 0;
  if (rangeColumns && m_composeRangeWithFrame) {
    // For a view from 0 to 800 and a range from 100 to 300, columns 101 to 299 are composed. A
    // range reaching beyond both sides of the view is cut to start at 10 and end before 790.
    composedFrom = std::max(x1 + 1, m_view.left + 10);
    composedTo = std::min(x2, m_view.right - 10);
  }
  // So are the range shading's columns clear of the range's edge lines and the edge
  // shadows, blended from a texture row of the shade colour.
  ShadedColumns shadeBefore, shadeAfter;
  if (rangeColumns && m_composeRangeWithFrame && m_shadeTexture.Surface() && m_shadeTexture.Height() == 1 &&
      m_shadeTexture.Width() >= m_view.Width() && m_view.top + 10 < m_view.bottom) {
    const uint32_t shade = ActiveDrawingColours().rangeShadeColour;
    // The row is filled again only after the texture was recreated or the shade colour changed.
    if (!m_shadeTextureFilled || m_shadeTextureColour != shade) {
      m_shadeTextureFilled = m_shadeTexture.Fill(shade, nullptr);
      m_shadeTextureColour = shade;
    }
    if (m_shadeTextureFilled) {
      // With the range at 100 to 300 in a view of 800 columns, the shading before it covers 10 up
      // to 100 and the shading after it 301 up to 790. A range that starts at or before the view's
      // start has nothing to shade on that side, and the empty value queues nothing.
      if (in > m_viewStart) shadeBefore = ShadedColumns{m_view.left + 10, std::min(x1, m_view.right - 10)};
      if (out < m_viewEnd) shadeAfter = ShadedColumns{std::max(x2 + 1, m_view.left + 10), m_view.right - 10};
    }
  }
  if (m_device->SetRenderTarget(m_target, &m_view) == 0) {
    LogMessage("CTrackViewDrawer::DrawTimeDependentObjects - Failed to SetRenderTarget stopping drawing");
    return;
  }
  if (m_backTexture.Surface()) m_device->QueueTextureBlt(m_backTexture, m_view, m_fullRect, 1, 0.f, 0xFFFFFFFF);
  if (m_detailsTextures[0].Surface() && m_detailsTextures[1].Surface()) {
    const DRect source{0, 0, kDetailsWidth, m_view.Height()};
    m_device->QueueTextureBlt(m_detailsTextures[0], m_view.left + 8, m_view.top, source, 2, 0.f, 0xFFFFFFFF);
    m_device->QueueTextureBlt(m_detailsTextures[1], m_view.right - kDetailsWidth - 10, m_view.top, source, 2, 0.f,
                              0xFFFFFFFF);
  }
  // The surface pieces stay queued with the back texture, and the clipboard and play
  // head are queued over them: the device draws them all in one flush, a band of rows at
  // a time. Dragged clips are drawn straight onto the frame over the surfaces and under
  // the clipboard, so the surfaces are drawn first then; live automation flushes them
  // itself before it draws.
  const bool picked = ClipPickedUp();
  RedrawSurfaces(t, m_view, m_fixedPlayHead && !m_directDrawing, picked);
  DrawLiveAutomation(t);
  if (m_clipboardShown) {
    DrawClipboard();
    if (EditDepth() == 2 && m_engine && m_engine->GetEditRazor() && m_razorTexture.Surface()) {
      m_device->QueueTextureBlt(m_razorTexture, m_view.left + TimeToX(t + SAMPLE64(RazorOffsetSamples())), m_view.top,
                                m_playHeadRect, 2, 0.f, 0xFFFFFFFF);
      m_device->DrawLines();
    }
  }
  if (picked) DrawDraggedClips();
  if (m_playHeadTexture.Surface() && m_playHeadX < m_view.right - m_view.left)
    m_device->QueueTextureBlt(m_playHeadTexture, m_view.left + m_playHeadX, m_view.top, m_playHeadRect, 2, 0.f,
                              0xFFFFFFFF);
  // A refusal means the range cannot be drawn in part. Clearing both bounds then sends the whole
  // of it through BlitPeggedRange after the shading.
  if (composedFrom < composedTo && !QueuePeggedRange(x1, x2, composedFrom, composedTo)) composedFrom = composedTo = 0;
  for (const ShadedColumns& c : {shadeBefore, shadeAfter})
    if (c.from < c.to)
      m_device->QueueTextureBlt(m_shadeTexture, DRect{c.from, m_view.top + 10, c.to, m_view.bottom},
                                DRect{c.from - m_view.left, 0, c.to - m_view.left, 1}, 2, 0.f, 0xFFFFFFFF);
  // Flushes the queued layers now, since the edge shadows have to darken the finished picture
  // beneath them.
  m_device->BltTexture();
  const int top = m_view.top, bottom = m_view.bottom - 1;
  // Shadow at the left edge, fading from alpha 0xC8 in the outermost column to clear ten columns
  // further in; the next quad mirrors it on the right.
  m_device->FilledQuad(DPoint{m_view.left, top}, DPoint{m_view.left + 10, top}, DPoint{m_view.left + 10, bottom},
                       DPoint{m_view.left, bottom}, 0xC8000000, 0, 0, 0xC8000000);
  m_device->FilledQuad(DPoint{m_view.right - 10, top}, DPoint{m_view.right, top}, DPoint{m_view.right, bottom},
                       DPoint{m_view.right - 10, bottom}, 0, 0xC8000000, 0xC8000000, 0);
  if (rangeShown) {
    // What the device still holds must reach the target before m_frameDrawer draws the shading
    // over it.
    m_device->DrawAll();
    if (m_frameDrawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, &m_view)) {
      DrawRangeShading(*m_frameDrawer, m_view, m_viewStart, m_viewEnd, in, out, nullptr, nullptr, shadeBefore,
                       shadeAfter);
      m_frameDrawer->ReleaseSurface();
    }
    if (rangeColumns) {
      // Draws just the columns left out of the composed part. With 101 to 299 composed from a
      // range of 100 to 300, the first call adds column 100 and the second finds nothing to do.
      if (composedFrom < composedTo) {
        QueuePeggedRange(x1, x2, INT32_MIN, composedFrom);
        QueuePeggedRange(x1, x2, composedTo, INT32_MAX);
        m_device->BltTexture();
      } else {
        BlitPeggedRange(x1, x2);
      }
    }
  }
  m_device->DrawAll();
  DrawRubberBand();
  m_device->RestoreRenderTarget();
}

// Empties the recordings and releases the textures. With keepDevice the pegged, razor and
// clipboard textures are left alone, for CreateSurfaces to create again. It returns true in all
// cases.
bool CTrackViewDrawer::Cleanup(bool keepDevice) {
  {
    std::lock_guard<std::recursive_mutex> a(m_lockA);
    m_ready = false;
  }
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  const bool grabbed = m_semaphore.Grab(10000, "CTrackViewDrawer::Cleanup");
  m_records[0].lines.count = m_records[0].triangles.count = m_records[0].blits.count = 0;
  if (grabbed) m_semaphore.Release();
  CThreeBufferScroller::Cleanup(keepDevice);
  m_backTexture.Release();
  m_shadeTexture.Release();
  m_shadeTextureFilled = false;
  m_playHeadTexture.Release();
  m_detailsTextures[0].Release();
  m_detailsTextures[1].Release();
  for (RecordedPrimitives& r : m_automation) r.lines.count = r.triangles.count = 0;
  for (PeggedSurface& p : m_pegged) {
    p.built = false;
    p.vertexCount = p.indexCount = 0;
  }
  // Quads and textures have changed, so a pegged rendering held from before must not be reused.
  ++m_peggedGeneration;
  if (!keepDevice) {
    m_peggedTexture.Release();
    m_razorTexture.Release();
    for (DTexture& c : m_clipboardTextures) c.Release();
  }
  return true;
}

// Pegged range ---------------------------------------------------------------------------

void CTrackViewDrawer::UpdatePeggedRangeDisplay() {
  // Builds the quads for the surfaces whose clip rectangles have changed, in mode 1. It has to run
  // after the fills that collect the rectangles, and a surface already built is passed over, which
  // makes repeated calls cheap.
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  const int range = RangeMode();
  // Leaving mode 1 discards the quads, so entering it again builds them from the rectangles held
  // at that time.
  if (m_peggedOn && range != 1) {
    m_peggedOn = false;
    for (PeggedSurface& p : m_pegged) p.built = false;
  }
  // The quads depend on whether clips below the top layer are included, so a change of edit depth
  // makes them stale.
  const bool topOnly = EditDepth() == 0;
  for (PeggedSurface& p : m_pegged)
    if (p.builtForTopLayers != topOnly) p.built = false;
  if (range != 1) return;
  for (int i = 0; i < 3; ++i) {
    PeggedSurface& p = m_pegged[i];
    if (p.built) continue;
    int n = static_cast<int>(p.rects.size());
    if (n > kMaxPeggedClips) {
      LogMessage("CTrackViewDrawer::UpdatePeggedRangeDisplay - To many clips to handle, only %d will be drawn",
                 kMaxPeggedClips);
      n = kMaxPeggedClips;
    }
    p.clipsUsed = n;
    // A surface without clips still counts as built. The new generation number drops a held
    // rendering that may show its former clips.
    if (n == 0) {
      p.vertexCount = p.indexCount = 0;
      p.built = true;
      ++m_peggedGeneration;
      m_peggedOn = true;
      continue;
    }
    // Sized for two quads on each clip, so 3 clips get 24 vertices and 36 indices. Clips that are
    // skipped or too narrow use fewer, and vertexCount and indexCount tell how much is valid.
    p.vertices.resize(std::size_t(8) * n);
    p.indices.resize(std::size_t(12) * n);
    const DrawingColourValues& colours = ActiveDrawingColours();
    // The colour sets carry no pegged-range colours of their own: the range edge and the
    // selected clip colours stand for them.
    const uint32_t outer = (colours.rangeEdgeColour & 0x00FFFFFF) | 0xA0000000;
    const uint32_t inner = (colours.selectedClipColour & 0x00FFFFFF) | 0xA0000000;
    p.builtForTopLayers = topOnly;
    double h;
    {
      std::lock_guard<std::mutex> s(m_surfaceLock);
      // Records the time for which the x values below are right; DrawPeggedRange moves the quads
      // on from there.
      p.vertexTime = m_scrollTime;
      const SAMPLE64 reference = m_scrollTime - SAMPLE64(m_viewLength.GetSamples() * 0.5);
      const double spp = m_samplesPerPixel > 0 ? m_samplesPerPixel : 1.0;
      // Pixels from half a view before the scroll time to the surface's first sample. With the
      // scroll time at 100000, a view of 80000 samples and 100 samples per pixel, the reference is
      // 60000; a surface starting at 140000 gets h = 800, so its column 50 lands at x 850.
      h = reference < m_surfaceFirst[i] ? (m_surfaceFirst[i] - reference).GetSamples() / spp
                                        : -(reference - m_surfaceFirst[i]).GetSamples() / spp;
      if (m_surfaceFirst[i].IsUndefined()) h = 0;
    }
    int v = 0, k = 0;
    // Corners go clockwise from the top left and form the triangles 0-1-2 and 0-2-3.
    // PeggedQuadsOnFinePixels checks for exactly this order, so a change here must be made there
    // too, or renderings are no longer reused.
    const auto quad = [&](float l, float t, float r, float b, uint32_t c) {
      const int base = v;
      p.vertices[std::size_t(v++)] = ColourVertex{l, t, 0.f, 1.f, c};
      p.vertices[std::size_t(v++)] = ColourVertex{r, t, 0.f, 1.f, c};
      p.vertices[std::size_t(v++)] = ColourVertex{r, b, 0.f, 1.f, c};
      p.vertices[std::size_t(v++)] = ColourVertex{l, b, 0.f, 1.f, c};
      const uint16_t q[6] = {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2),
                             uint16_t(base), uint16_t(base + 2), uint16_t(base + 3)};
      for (uint16_t x : q) p.indices[std::size_t(k++)] = x;
    };
    for (int r = 0; r < n; ++r) {
      const ClipRectRecord& c = p.rects[std::size_t(r)];
      if (topOnly && c.onTopLayer == 0) continue;
      const float l = float(c.left + h), rr = float(c.right + h);
      quad(l, float(c.top), rr, float(c.bottom), outer);
      // The inner quad is drawn over the outer one and leaves a border one pixel wide. A clip at
      // columns 10 to 50 and rows 20 to 40 gets an inner quad of 11 to 49 and 21 to 39; a side
      // without its inset flag gets no border. A clip at most one pixel wide keeps just the outer
      // colour.
      if (rr - l > 1)
        quad(c.insetLeftEdge ? l + 1 : l, float(c.top + 1), c.insetRightEdge ? rr - 1 : rr, float(c.bottom - 1), inner);
    }
    p.vertexCount = v;
    p.indexCount = k;
    p.built = true;
    ++m_peggedGeneration;
    m_peggedOn = true;
  }
}

namespace {

// A value on 1/256 of a pixel and small enough that adding such values stays exact in a
// float while the quads move (24 bits of mantissa hold 2^16 pixels at 1/256).
bool OnFinePixelWithin(float v, float limit) {
  // Scaling by a power of two is exact, so the result is whole only for multiples of 1/256: 3.5
  // gives 896 and passes, 0.1 gives about 25.6 and fails. A value that is not a number fails the
  // limit test.
  const float fine = v * 256.f;
  return std::fabs(v) < limit && fine == std::floor(fine);
}

// Values below 2^14 in steps of 1/256 need 22 bits, which leaves two bits of the mantissa for
// sums.
constexpr float kPeggedExactLimit = 16384.f;

}  // namespace

// True when every quad of the drawn surfaces is an upright rectangle (or has no area) on
// 1/256 of a pixel, and a surface's x values all share one fraction of a pixel: each quad
// is then filled as a rectangle over the columns from ceil(left) to ceil(right), so moving
// all of a surface's vertices by one amount moves what every quad draws by the same number
// of columns.
bool CTrackViewDrawer::PeggedQuadsOnFinePixels() const {
  for (const PeggedSurface& p : m_pegged) {
    // Such surfaces are not drawn by DrawPeggedRange either, so they cannot spoil the result.
    if (!p.built || p.vertexCount == 0) continue;
    if (p.vertexCount % 4 != 0 || p.indexCount != p.vertexCount / 4 * 6) return false;
    // One shared fraction makes the edges cross pixel borders together. Edges at 10.25 and 50.25
    // moved by 0.5 still round up to 11 and 51. With 10.25 and 50.75 the first would stay at 11
    // while the second went from 51 to 52, and the quad would change its width.
    const float fraction = p.vertices[0].x - std::floor(p.vertices[0].x);
    for (int q = 0; q < p.vertexCount; q += 4) {
      const ColourVertex* v = p.vertices.data() + q;
      const uint16_t* k = p.indices.data() + q / 4 * 6;
      const uint16_t b = uint16_t(q);
      if (k[0] != b || k[1] != b + 1 || k[2] != b + 2 || k[3] != b || k[4] != b + 2 || k[5] != b + 3) return false;
      for (int i = 0; i < 4; ++i)
        if (!OnFinePixelWithin(v[i].x, kPeggedExactLimit) || !OnFinePixelWithin(v[i].y, kPeggedExactLimit) ||
            v[i].x - std::floor(v[i].x) != fraction)
          return false;
      const bool upright = v[1].x == v[2].x && v[0].x == v[3].x && v[0].y == v[1].y && v[2].y == v[3].y;
      if (!upright || v[0].x > v[1].x || v[0].y > v[2].y) return false;
      if (v[0].colour != v[1].colour || v[0].colour != v[2].colour || v[0].colour != v[3].colour) return false;
    }
  }
  return true;
}

// Brings the quads to time and makes the texture show them, either by rendering or by finding that
// the last rendering still serves when read m_peggedShift columns away. QueuePeggedRange relies on
// that shift, so this must run before it in a frame. A null columns means the whole texture. It
// sets its own render target, so call it before the frame sets one.
void CTrackViewDrawer::DrawPeggedRange(const SAMPLE64& time, const DRect* columns) {
  m_peggedReused = false;
  if (RangeMode() != 1 || !m_peggedOn || !m_peggedTexture.Surface()) return;
  if (columns && columns->IsEmpty()) return;
  PeggedRendering& held = m_peggedRendering;
  const double spp = m_samplesPerPixel > 0 ? m_samplesPerPixel : 1.0;
  for (PeggedSurface& p : m_pegged) {
    if (!p.built || p.vertexCount == 0) continue;
    const double d = p.vertexTime < time ? (time - p.vertexTime).GetSamples() : -(p.vertexTime - time).GetSamples();
    if (d != 0) {
      // Later times move the quads left: 250 samples at 100 per pixel give -2.5 pixels. That is a
      // multiple of 1/256 and keeps the held rendering usable.
      const float dx = float(-d / spp);
      // A move off 1/256 of a pixel rounds each vertex its own way.
      if (!OnFinePixelWithin(dx, kPeggedExactLimit)) held.valid = false;
      for (int i = 0; i < p.vertexCount; ++i) p.vertices[std::size_t(i)].x += dx;
      // The vertices now stand for the new time, so the next call adds just the further distance.
      p.vertexTime += SAMPLE64(d);
    }
  }
  const DRect wanted = columns ? *columns : DRect{0, 0, m_peggedTexture.Width(), m_peggedTexture.Height()};
  // A device of another type gives null here, and each call then renders afresh.
  const auto* soft = dynamic_cast<const CAccelDrawing_DirectX7*>(m_device.get());
  // Read once before rendering. If the quads are rebuilt meanwhile, the number stored with the
  // rendering is already out of date and the next call does not reuse it.
  const uint32_t generation = m_peggedGeneration.load();
  if (held.valid && soft && !soft->GetUseZBuffer() && held.generation == generation) {
    // A surface's vertices share one fraction of a pixel and moved by the same exact
    // amount, so the columns of every quad moved by as many as its first vertex's did.
    bool same = true, first = true;
    int k = 0;
    for (int i = 0; i < 3 && same; ++i) {
      const PeggedSurface& p = m_pegged[i];
      const bool drawn = p.built && p.vertexCount > 0;
      if (drawn != held.drawn[i]) same = false;
      if (!drawn || !same) continue;
      const float x = p.vertices[0].x;
      if (!(std::fabs(x - held.firstX[i]) < float(m_peggedTexture.Width()))) {
        same = false;
        continue;
      }
      // Counts whole columns as the filling does, from rounded-up edges. A first vertex that went
      // from 10.25 to 7.75 moved from column 11 to 8, so by -3.
      const int moved = static_cast<int>(std::ceil(x)) - static_cast<int>(std::ceil(held.firstX[i]));
      if (first) k = moved, first = false;
      // One shift serves the whole texture, so surfaces that moved by different amounts rule out
      // reuse.
      same = moved == k;
    }
    // The wanted columns, taken back to where they were rendered, must lie within what was
    // rendered. If columns 36 to 364 are held and the range moved by -3 to 97 to 297, it is read
    // from 100 to 300 and fits.
    if (same && std::abs(k) < m_peggedTexture.Width() && wanted.left - k >= held.columns.left &&
        wanted.right - k <= held.columns.right && wanted.top >= held.columns.top &&
        wanted.bottom <= held.columns.bottom) {
      m_peggedShift = k;
      m_peggedReused = true;
      return;
    }
  }
  // Stays invalid until the rendering is complete, so a failure to set the render target below
  // leaves nothing to be reused.
  held.valid = false;
  m_peggedShift = 0;
  m_peggedReused = false;
  // A rendering that can be read again takes columns more each side: the range's ends are
  // placed by rounding, the quads' columns from their left edges, so the two may step a
  // frame apart; and while the view scrolls the range moves across the texture, which
  // then serves until it has moved that far (a few columns more to render each time,
  // against rendering it all again four times as often).
  const bool reusable = soft && !soft->GetUseZBuffer() && PeggedQuadsOnFinePixels();
  constexpr int kMargin = 64;
  // A wanted range of 100 to 300 is rendered as 36 to 364, cut to the texture's size.
  const DRect rendered = reusable ? DRect{std::max(wanted.left - kMargin, 0), std::max(wanted.top, 0),
                                          std::min(wanted.right + kMargin, m_peggedTexture.Width()),
                                          std::min(wanted.bottom, m_peggedTexture.Height())}
                                  : wanted;
  if (m_device->SetRenderTarget(m_peggedTexture, columns ? &rendered : nullptr) == 0) return;
  m_device->ClearViewport(0u, nullptr);
  for (PeggedSurface& p : m_pegged) {
    if (!p.built || p.vertexCount == 0) continue;
    m_device->DrawIndexedTriangleList(p.vertices.data(), p.vertexCount, p.indices.data(), p.indexCount);
  }
  m_device->RestoreRenderTarget();
  if (reusable) {
    held.valid = true;
    held.generation = generation;
    held.columns = rendered;
    for (int i = 0; i < 3; ++i) {
      const PeggedSurface& p = m_pegged[i];
      held.drawn[i] = p.built && p.vertexCount > 0;
      // The first x of each surface is the mark from which later calls measure how far its quads
      // have moved.
      held.firstX[i] = held.drawn[i] ? p.vertices[0].x : 0.f;
    }
  }
}

void CTrackViewDrawer::BlitPeggedRange(int x1, int x2) {
  if (QueuePeggedRange(x1, x2, INT32_MIN, INT32_MAX)) m_device->BltTexture();
}

// Queues the part of the range between the frame columns from and to, once for each selected
// track, and leaves the flush to the caller. True also covers the case of nothing to show. False
// means nothing was queued: the pegged range is off, has no texture, or was asked for in part
// while source and target widths differ.
bool CTrackViewDrawer::QueuePeggedRange(int x1, int x2, int from, int to) {
  if (!m_peggedTexture.Surface() || !m_peggedOn) return false;
  if (x1 >= m_view.right || x2 <= m_view.left) return true;
  const int dl = std::max(m_view.left, x1), dr = std::min(m_view.right, x2);
  // Source columns count from the view's left edge: with m_view.left at 20, frame column 120 is
  // texture column 100.
  const int sl = std::max(x1 - m_view.left, 0), sr = std::min(m_peggedTexture.Width(), x2 - m_view.left);
  // The texture's columns hold what the quads drew before they moved m_peggedShift columns.
  const int k = sl - m_peggedShift >= 0 && sr - m_peggedShift <= m_peggedTexture.Width() ? m_peggedShift : 0;
  // Some of the columns only: the texture's match the frame's one for one, or not at all.
  const int cl = std::max(dl, from), cr = std::min(dr, to);
  if (cl >= cr) return true;
  if ((cl != dl || cr != dr) && dr - dl != sr - sl) return false;
  const int n = static_cast<int>(m_timeline.tracks.size());
  for (int i = 0; i < n; ++i) {
    if (!m_timeline.tracks[std::size_t(i)].selected) continue;
    // Target rows come from the view's rectangle and source rows from the texture's, which starts
    // at 0, so the same track is matched even when the view lies further down in the frame.
    const DRect over = GetTrackRect(m_view, i, n), full = GetTrackRect(m_fullRect, i, n);
    // The source loses as many columns on each side as were cut from the target, which keeps the
    // two aligned. With a shift of -3 it is read three columns further right.
    m_device->QueueTextureBlt(m_peggedTexture, DRect{cl, over.top, cr, over.bottom},
                              DRect{sl - k + (cl - dl), full.top, sr - k - (dr - cr), full.bottom}, 2, 0.f, 0xFFFFFFFF);
  }
  return true;
}

// Live automation -------------------------------------------------------------------------

void CTrackViewDrawer::ClearLiveAutomation() {
  // Of the two recordings the frame draws the current one. The other is emptied first and then
  // made current, so the index never points at one that is half cleared.
  const int back = m_automationCurrent.load() ^ 1;
  m_automation[back].lines.count = m_automation[back].triangles.count = 0;
  m_automationOffset[back] = 0;
  m_automationCurrent = back;
}

// Records the automation of the given window into the recording not in use, then switches to it.
// Both callers in this class hold lock B, which keeps two rebuilds from writing to the same
// recording.
void CTrackViewDrawer::UpdateLiveAutomation(const SAMPLE64& first, const SAMPLE64& last) {
  const int back = m_automationCurrent.load() ^ 1;
  // Marks the scroll time of this recording, from which DrawLiveAutomation measures how far it has
  // to slide.
  m_automationTime = m_scrollTime;
  RecordedPrimitives& r = m_automation[back];
  r.lines.count = r.triangles.count = r.blits.count = 0;
  m_automationOffset[back] = 0;
  try {
    if (m_target.IsCreated() && m_automationDrawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, &m_view)) {
      m_automationDrawer->RecordInto(r);
      // The rebuild draws the whole of what is being written: the views take its window
      // and the scroll time from the times nobody gave.
      LiveAutomationArgs args = m_automationArgs;
      const SAMPLE64 times[3] = {first, last, m_scrollTime};
      for (int k = 0; k < 3; ++k) {
        if (args.times[k].IsUndefined()) args.times[k] = times[k];
      }
      ::DrawLiveAutomation(m_engine, m_timeline, *m_automationDrawer, m_view, first, last, args);
      m_automationDrawer->ReleaseSurface();
    }
  } catch (...) {
    LogMessage("CTrackViewDrawer::UpdateLiveAutomation - Caught an exception in editEngine->DrawLiveAutomation");
  }
  if (r.lines.count > kAutomationVertices) r.lines.count = kAutomationVertices - 1;
  // The switch happens after an exception as well, so the frame then shows what had been recorded
  // up to that point.
  m_automationCurrent = back;
}

// Draws automation in two passes: the recording made at the last rebuild, slid to the present
// view, and above it what is being written now, recorded afresh for each frame.
void CTrackViewDrawer::DrawLiveAutomation(const SAMPLE64& /*time*/) {
  if (!m_ready) return;
  const int current = m_automationCurrent.load();
  // The rebuilt lines follow the view: shifted by the pixels scrolled since they were made.
  const int previousX = m_automationTime.IsDefined() ? TimeToX(m_automationTime) : 0;
  const int x = TimeToX(m_scrollTime);
  // If the rebuild's time now falls in column 400 and the scroll time in column 410, the offset is
  // -10 and the lines move left. With a moving play head the view stands still, and so do they.
  const float offset = m_fixedPlayHead ? float(previousX - x) : 0.f;
  // The vertices already carry the previous offset, so going from -8 to -10 shifts them by just
  // -2.
  ShiftRecording(m_automation[current], offset - m_automationOffset[current], 0.f);
  m_automationOffset[current] = offset;
  // This frame's pass: the automation being written now, drawn over the rebuild.
  RecordedPrimitives& live = m_records[1];
  live.lines.count = live.triangles.count = live.blits.count = 0;
  try {
    if (m_automationDrawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, &m_view)) {
      m_automationDrawer->RecordInto(live);
      ::DrawLiveAutomation(m_engine, m_timeline, *m_automationDrawer, m_view, m_viewStart, m_viewEnd,
                           m_automationArgs);
      m_automationDrawer->ReleaseSurface();
    }
  } catch (...) {
    LogMessage("CTrackViewDrawer::DrawLiveAutomation - Caught an exception in editEngine->DrawLiveAutomation");
  }
  const int room = kAutomationVertices - m_automation[current].lines.count;
  if (live.lines.count > room) {
    // Each line takes two vertices, so with room for 5 left, 4 are drawn.
    live.lines.count = std::max(0, room - (room & 1));  // whole lines only
    if (!m_automationFullLogged) {
      LogMessage("CTrackViewDrawer::DrawLiveAutomation - Live automation reached %d vertices, later points are not drawn",
                 kAutomationVertices);
      m_automationFullLogged = true;
    }
  }
  const bool rebuilt = m_automation[current].lines.count > 0 || m_automation[current].triangles.count > 0;
  const bool written = live.lines.count > 0 || live.triangles.count > 0;
  if (rebuilt || written) m_device->BltTexture();  // what the frame queued goes under it
  if (rebuilt) m_device->DrawGivenBuffer(m_automation[current]);
  if (written) m_device->DrawGivenBuffer(live);
}

// Clipboard ------------------------------------------------------------------------------

void CTrackViewDrawer::SetClipboardWithoutEngine(std::vector<Ptr<EditList>> lists, int anchorTrack,
                                                 const SAMPLE64& start) {
  // These values are used while there is no engine; with one, UpdateClipboard replaces all three
  // from it.
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  m_clipboardLists = std::move(lists);
  m_clipboardAnchor = anchorTrack;
  m_clipboardStart = start;
}

// Renders the clipboard into three textures, for the span before the view, the view itself and the
// span after it, so DrawClipboard can slide it without rendering. Returns whether the clipboard is
// shown. It is not shown while a clip is picked up.
bool CTrackViewDrawer::UpdateClipboard(int pasteX, int pasteY) {
  if (ClipPickedUp()) {
    m_clipboardShown = false;
    return false;
  }
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  int identity = 0;
  if (m_engine) {
    m_clipboardLists.clear();
    for (int i = 0; i < m_engine->GetClipboardCount(); ++i) m_clipboardLists.push_back(m_engine->GetClipboardList(i));
    // A paste puts the clipboard onto the tracks from the destination track on.
    m_clipboardAnchor = std::max(m_engine->GetDestinationTrackIndex(), 0);
    m_clipboardStart = m_engine->GetClipboardStart();
    identity = m_engine->GetClipboardChangeCount();
  } else {
    identity = static_cast<int>(m_clipboardLists.size());
  }
  bool content = false;
  // Null and empty lists do not count as content.
  for (const Ptr<EditList>& l : m_clipboardLists) content = content || (l && !l->IsEmpty());
  if (!content) {
    // Once the content is gone, the paste position and track offset are forgotten, so the next
    // clipboard starts from fresh ones.
    if (m_clipboardShown) {
      m_records[0].lines.count = m_records[0].triangles.count = 0;
      m_clipboardShown = false;
      for (int& k : m_clipboardKeys) k = -1;
      m_pastePositionSet = false;
      m_trackOffsetFixed = false;
    }
    return false;
  }
  const int keys[4] = {m_clipboardAnchor, static_cast<int>(m_timeline.tracks.size()), 0, identity};
  // The view's times are not among the keys: scrolling alone does not cause a new rendering, since
  // the textures are moved instead.
  if (m_clipboardShown && std::equal(keys, keys + 4, m_clipboardKeys)) return true;
  const SAMPLE64 length = m_viewEnd - m_viewStart;
  // The spans do not overlap. For a view from 60000 to 140000 they are -20000 to 59999, 60000 to
  // 140000 and 140001 to 220000.
  const SAMPLE64 ranges[3][2] = {{m_viewStart - length, m_viewStart - SAMPLE64(int64_t(1))},
                                 {m_viewStart, m_viewEnd},
                                 {m_viewEnd + SAMPLE64(int64_t(1)), m_viewEnd + length}};
  const SAMPLE64 paste = m_pastePositionSet ? m_pasteTime : SAMPLE64(m_viewStart.GetSamples() +
                                                                      pasteX * m_samplesPerPixel);
  (void)pasteY;
  bool drawn = false;
  for (int v = 0; v < 3; ++v) {
    DTexture& texture = m_clipboardTextures[v];
    if (!texture.Surface()) continue;
    texture.Fill(0, nullptr);
    if (!m_surfaceDrawer->SetCurrentSurface(DrawerTargetOfTexture(texture), nullptr)) continue;
    DrawClipBoard(m_engine, m_timeline, m_clipboardLists, m_clipboardAnchor, m_clipboardStart, *m_surfaceDrawer,
                  DRect{0, 0, texture.Width(), texture.Height()}, ranges[v][0], ranges[v][1], paste);
    m_surfaceDrawer->ReleaseSurface();
    drawn = ViewStateOf(m_engine).clipboardHasContent;
  }
  if (drawn) {
    std::copy(keys, keys + 4, m_clipboardKeys);
    // Keeps the column the clipboard belonged to when it was rendered; DrawClipboard moves the
    // textures by the distance from it.
    m_clipboardBuildX = m_pastePositionSet ? m_pasteX : m_playHeadX;
    m_clipboardShown = true;
  }
  return drawn;
}

// Queues the visible parts of the three textures, set side by side and moved with the paste
// position. With a width of 800, built at column 400 and now at 450, the middle texture starts at
// 50 with 750 columns, the last 50 columns of the first fill the gap on the left, and the third is
// out of sight.
void CTrackViewDrawer::DrawClipboard() {
  const int w = GetViewWidth();
  // In razor mode the clipboard stands at the razor, not at the play head.
  const double span = (m_viewEnd - m_viewStart).GetSamples();
  const int shift = span > 0 ? static_cast<int>(w / span * double(RazorOffsetSamples()) + 0.5) : 0;
  const int anchor = (m_pastePositionSet ? m_pasteX : m_playHeadX) + shift;
  const int d = m_clipboardBuildX - anchor;
  for (int v = 0; v < 3; ++v) {
    const DTexture& texture = m_clipboardTextures[v];
    if (!texture.Surface()) continue;
    const int x = (v - 1) * w - d;
    if (x >= w || x + w <= 0) continue;
    const int from = std::max(-x, 0), width = w - std::abs(x);
    m_device->QueueTextureBlt(texture, m_view.left + std::max(x, 0), m_view.top,
                              DRect{from, 0, from + width, texture.Height()}, 2, 0.f, 0xFFFFFFFF);
  }
}

// From here on the clipboard follows this time instead of the play head, until UpdateClipboard
// finds the shown clipboard without content.
void CTrackViewDrawer::SetClipboardPosition(const SAMPLE64& time, int x, int y) {
  m_pasteTime = time;
  m_pasteX = TimeToX(time);
  m_pastePositionSet = true;
  MoveClipboard(true, time, x, y);
}

void CTrackViewDrawer::MoveClipboard(bool setTime, const SAMPLE64& time, int x, int y) {
  if (setTime) m_pasteTime = time;
  m_pasteY = y;
  (void)x;
  m_pasteX = TimeToX(m_pasteTime);
  // The first move fixes the distance between the current track and y, so the clipboard does not
  // jump when the movement starts. With current track 3 and y 1 the offset is 2, and a later y of
  // 4 leads to track 6.
  if (!m_trackOffsetFixed) {
    m_trackOffset = (m_engine ? m_engine->GetCurrentTrackIndex() : m_timeline.currentTrack) - y;
    m_trackOffsetFixed = true;
  }
  // The paste goes to the track under the pointer; the clipboard is drawn there next.
  const int last = std::max(static_cast<int>(m_timeline.tracks.size()) - 1, 0);
  // The upper bound is at least 0, since clamp needs its bounds in order even when there are no
  // tracks.
  if (m_engine) m_engine->SetDestinationTrackIndex(std::clamp(m_trackOffset + y, 0, last));
}

// Dragged clips --------------------------------------------------------------------------

int CTrackViewDrawer::TrackAtY(int y) const {
  const int n = static_cast<int>(m_timeline.tracks.size());
  for (int i = 0; i < n; ++i) {
    const DRect r = GetTrackRect(m_view, i, n);
    if (y >= r.top && y < r.bottom) return i;
  }
  // A y outside the tracks, above as well as below, falls to the last track; with no tracks the
  // answer is 0.
  return n > 0 ? n - 1 : 0;
}

// Records the dragged clip once at its starting place, after which DragTo merely shifts the
// recording. The view times must be up to date, as they set the clip's size. It also serves to
// record again after a zoom.
void CTrackViewDrawer::BeginDrag(int track, int layer, int x, int y, const SAMPLE64& time) {
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  m_dragTrack = track;
  m_dragLayer = layer;
  m_dragX = x;
  m_dragY = y;
  m_dragTime = time;
  m_dragging = true;
  // While this is set, DrawDraggedClips leaves out the recording, which is being emptied and
  // refilled.
  m_dragRebuilding = true;
  RecordedPrimitives& r = m_records[0];
  r.lines.count = r.triangles.count = r.blits.count = 0;
  if (m_target.IsCreated() && m_surfaceDrawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, nullptr)) {
    m_surfaceDrawer->RecordInto(r);
    ::DrawDraggedClips(m_engine, m_timeline, *m_surfaceDrawer, track, layer, time, m_viewStart, m_viewEnd, m_view);
    m_surfaceDrawer->ReleaseSurface();
  }
  // The clip's top in frame rows, from which DragTo works out vertical moves.
  m_clipTopY = (m_engine ? m_engine->GetClipTopPoint(track, layer) : 0) + m_view.top;
  // The dragged clip is recorded as for the scroll ring, whose x 0 lies one view width
  // left of the view; the frame draws it over the view, so it moves right by that width
  // (and down to the view's top) to stand where the clip is, under the pointer.
  ShiftRecording(r, float(m_view.right - m_view.left), float(m_view.top));
  m_dragRebuilding = false;
}

// Finds the track, layer and time under the point and moves the recording there. Horizontally it
// follows the pointer, vertically it moves only on a change of track or layer. With usePointX
// false the column stays as it was.
void CTrackViewDrawer::DragTo(bool usePointX, DPoint point) {
  if (!m_dragging) return;
  const int x = usePointX ? point.x : m_dragX;
  const int n = static_cast<int>(m_timeline.tracks.size());
  int track = m_dragTrack, layer = m_dragLayer;
  // With the view starting at 60000 and 100 samples per pixel, a point 50 columns in gives 65000.
  // A point left of the view counts as the view's start.
  SAMPLE64 time = m_viewStart + SAMPLE64(std::max(x - m_view.left, 0) * m_samplesPerPixel);
  if (m_engine) {
    // Where the last drawing put the tracks and layers under the point.
    const TimelineHit hit = EnginePointToPosition(*m_engine, x - m_view.left, point.y - m_view.top, m_viewStart, m_viewEnd);
    track = hit.track;
    layer = hit.layer;
    if (hit.time.IsDefined()) time = hit.time;
  } else {
    track = TrackAtY(point.y);
  }
  m_dragTime = time;
  const SAMPLE64 now = CurrentTransportTime();
  // Kept as a distance without sign, which RescaleDrag scales on a zoom.
  m_dragOffsetTime = now < time ? time - now : now - time;
  int dy = 0;
  if ((track != m_dragTrack || layer != m_dragLayer) && n > 0) {
    const int top = m_engine ? m_engine->GetClipTopPoint(track, layer) + m_view.top : GetTrackRect(m_view, track, n).top;
    // A top that goes from 120 to 180 gives dy = -60; the recording and m_dragY both move by -dy,
    // which is 60 rows down.
    dy = m_clipTopY - top;
    m_clipTopY = top;
    m_dragTrack = track;
    m_dragLayer = layer;
  }
  const int dx = x - m_dragX;
  if (dx == 0 && dy == 0) return;
  m_dragX += dx;
  m_dragY -= dy;
  ShiftRecording(m_records[0], float(dx), float(-dy));
}

// Keeps the dragged clip in proportion to the transport time on a zoom and records it again, as
// its width has changed. With a factor of 0.5, a clip 20000 samples after the transport time ends
// up 10000 after it. Set the new view times first, because BeginDrag draws with them.
void CTrackViewDrawer::RescaleDrag(double factor) {
  if (!ClipPickedUp() || !m_dragging) return;
  const SAMPLE64 now = CurrentTransportTime();
  const bool later = m_dragTime > now;
  m_dragOffsetTime = SAMPLE64(int64_t(std::llround(m_dragOffsetTime.GetSamples() * factor)));
  const SAMPLE64 time = later ? now + m_dragOffsetTime : now - m_dragOffsetTime;
  BeginDrag(m_dragTrack, m_dragLayer, m_dragX, m_dragY, time);
}

// Without an engine the scroll time is taken, or 0 before one has been set.
SAMPLE64 CTrackViewDrawer::CurrentTransportTime() const {
  if (m_engine) return m_engine->GetCurrentTime();
  return m_scrollTime.IsDefined() ? m_scrollTime : SAMPLE64(int64_t(0));
}

// Samples by which the razor stands off the play time, or 0 unless the edit depth is 2, the razor
// is on and its time is defined. The razor line and the clipboard both use it, so they move
// together.
int64_t CTrackViewDrawer::RazorOffsetSamples() const {
  if (!m_engine || EditDepth() != 2 || !m_engine->GetEditRazor()) return 0;
  const SAMPLE64 razor = m_engine->GetRazorTime();
  return razor.IsDefined() ? SamplesOf(razor) : 0;
}

// An empty recording makes DrawDraggedClips draw nothing, even if a frame comes before the pick-up
// state has changed.
void CTrackViewDrawer::EndDrag() {
  std::lock_guard<std::recursive_mutex> b(m_lockB);
  m_records[0].lines.count = m_records[0].triangles.count = m_records[0].blits.count = 0;
  m_dragging = false;
  m_dragRebuilding = false;
}

void CTrackViewDrawer::DrawDraggedClips() {
  if (m_dragRebuilding) return;
  const RecordedPrimitives& r = m_records[0];
  if (r.lines.count > 0 || r.triangles.count > 0) m_device->DrawGivenBuffer(r);
}

// Rubber band ----------------------------------------------------------------------------

void CTrackViewDrawer::StartRubberBand(int x, int y) {
  // Both corners start at the same point, so the rectangle is empty and nothing is drawn until
  // UpdateRubberBand moves one of them.
  m_bandAnchorX = m_bandX = x;
  m_bandAnchorY = m_bandY = y;
  m_rubberBandActive = true;
}

void CTrackViewDrawer::UpdateRubberBand(int x, int y) {
  m_bandX = x;
  m_bandY = y;
}

// The pointer may go in either direction from the anchor: from (300, 200) to (100, 250) the
// rectangle is 100, 200, 300, 250.
DRect CTrackViewDrawer::GetRubberBandRect() const {
  return DRect{std::min(m_bandAnchorX, m_bandX), std::min(m_bandAnchorY, m_bandY), std::max(m_bandAnchorX, m_bandX),
               std::max(m_bandAnchorY, m_bandY)};
}

void CTrackViewDrawer::DrawRubberBand() {
  if (!m_rubberBandActive) return;
  const DRect r = GetRubberBandRect();
  if (r.IsEmpty()) return;
  // The band is held relative to the view, so it is moved to the view's place in the frame and cut
  // at its borders.
  DRect d{std::max(r.left + m_view.left, m_view.left), std::max(r.top + m_view.top, m_view.top),
          std::min(r.right + m_view.left, m_view.right), std::min(r.bottom + m_view.top, m_view.bottom)};
  if (d.IsEmpty()) return;
  // A translucent fill over the clips with an opaque outline.
  m_device->FilledRectangle(d, 0x500064FF);
  m_device->AddRectangleOutline(d, 0xFF000096);
  // The frame's own DrawAll has already run, so the band needs a flush of its own to appear on
  // top.
  m_device->DrawAll();
}
