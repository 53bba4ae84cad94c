/*
 * Keeps three view-wide surfaces end to end as a ring and slides them sideways as the displayed
 * time changes. Redraw does nothing until CreateScrollSurfaces has made the surfaces and laid out
 * the strip. Each redraw turns the change of time into samples, which ScrollBy turns into columns
 * while the surface lock is held. The blits then work from an integer copy of the positions, which
 * PlaceSurfaces may replace first.
 */
#include "gui/views/CThreeBufferScroller.h"

#include <cmath>

#include "base/Log.h"
#include "base/SDebug.h"

CThreeBufferScroller::CThreeBufferScroller(Ptr<CAccelDrawing> device, const DSurface& target)
    : m_device(std::move(device)), m_target(target) {
  if (!m_target.IsCreated())
    LogMessage("CThreeBufferScroller - Invalid surface passed to CThreeBufferScroller constructor\n");
  if (!m_device) LogMessage("CThreeBufferScroller - Invalid CAccelDrawing pointer passed to CThreeBufferScroller constructor\n");
}

CThreeBufferScroller::~CThreeBufferScroller() = default;

// One surface rests left of the view, so the centre lies a full surface plus half a view from the
// start of the strip: for a width of 800, 800 + 400 = 1200 columns, then scaled to samples.
int CThreeBufferScroller::GetCentreOffsetSamples() {
  return static_cast<int>((m_viewRect.right / 2 + m_surfaceRects[1].Width()) * m_samplesPerPixel);
}

bool CThreeBufferScroller::CreateScrollSurfaces(int x, int y, int width, int height) {
  ScrollDrawingDebug().Debug("\nCreating ThreeBufferScroller Scroll surfaces\n");
  Cleanup(true);
  // The old positions are saved here because ResetStripPositions overwrites them below.
  for (int i = 0; i < 3; ++i) m_previousPositions[i] = m_positions[i];
  m_previousHeight = m_height;
  m_height = height;
  m_viewRect = DRect{0, 0, width, height};
  static const char* const kFailures[3] = {"Failed to create scrollSurf1\n", "failed to create scrollSurf2\n\n",
                                           "failed to create scrollSurf3\n\n"};
  for (int i = 0; i < 3; ++i) {
    if (!m_surfaces[i].CreateTexture(width, height, true, 4)) {
      LogMessage("%s", kFailures[i]);
      return false;
    }
    m_surfaces[i].Fill(0, nullptr);
    m_surfaces[i].GetRect(m_surfaceRects[i]);
  }
  m_ringLength = 3 * width;
  m_originX = x;
  m_originY = y;
  ResetStripPositions();
  ScrollDrawingDebug().Debug("Finished creating ThreeBufferScroller Scroll surfaces\n");
  return true;
}

void CThreeBufferScroller::RestoreSurfaces() {
  for (DTexture& s : m_surfaces) s.RestoreIfLost();
}

// Needs m_viewRect and the surface rects to be set already. A width of 800 gives -800, 0 and 800,
// so the middle surface fills the view.
void CThreeBufferScroller::ResetStripPositions() {
  const int w = m_viewRect.right;
  m_lowerBound = -w;
  m_positions[0] = -w;
  m_positions[1] = 0;
  m_positions[2] = m_surfaceRects[0].Width();
  m_scrollingAllowed = true;
}

// Takes no lock itself: RedrawSurfaces calls it while holding m_surfaceLock, which is not
// recursive. Positive samples move the strip left.
void CThreeBufferScroller::ScrollBy(double samples) {
  if (!m_scrollingAllowed) return;
  const double d = PixelsOf(samples);
  if (d == 0) return;
  m_accumulatedScroll += d;
  if (m_ringLength > 0) {
    // fmod keeps the sign of its first argument, so a negative remainder is raised by one ring:
    // with a ring of 2400, -100 becomes 2300.
    m_accumulatedScroll = std::fmod(m_accumulatedScroll, double(m_ringLength));
    if (m_accumulatedScroll < 0) m_accumulatedScroll += m_ringLength;
  }
  // A jump longer than the ring wraps as often as it takes (a long backward jump is
  // scrolled, never left outside the ring).
  const double w = m_viewRect.right, ring = 3.0 * w;
  // With a zero ring the wrapping loops below would add nothing and never end.
  if (!(ring > 0)) return;
  for (double& p : m_positions) {
    // With w = 800 and d = 100, positions -800, 0, 800 become -900, -100, 700, and the first wraps
    // to 1500, ready to enter from the right.
    p -= d;
    while (d > 0 && p <= -w) p += ring;
    while (d < 0 && p >= 2 * w) p -= ring;
  }
}

bool CThreeBufferScroller::Redraw(const SAMPLE64& time, const DRect& target, bool scroll) {
  return RedrawSurfaces(time, target, scroll, true);
}

bool CThreeBufferScroller::RedrawSurfaces(const SAMPLE64& time, const DRect& target, bool scroll, bool flush) {
  if (!m_target.IsCreated() || !m_surfaces[0].Surface() || !m_device) return false;
  const int w = m_viewRect.right;
  int p[3];
  {
    // Covers the scroll time and the positions together; the copy in p lets the drawing go on
    // after the lock is released.
    std::lock_guard<std::mutex> lock(m_surfaceLock);
    double distance = 0;
    if (scroll && m_scrollTime.IsDefined() && time != m_scrollTime) {
      // The smaller time is taken from the larger and the sign put on afterwards, so a backward
      // move gives a negative distance.
      distance = m_scrollTime < time ? (time - m_scrollTime).GetSamples() : -(m_scrollTime - time).GetSamples();
    } else if (!m_inFixedHeadMode || m_scrollTime.IsUndefined()) {
      m_scrollTime = time;
    }
    if (distance != 0) {
      // The limit applies to forward jumps only. With 800 columns at 100 samples each it is 200000
      // samples; from there on the strip stays put and a refill is flagged. A negative distance
      // always passes and is wrapped by ScrollBy.
      if (distance < w * m_samplesPerPixel * kMaxScrollViews) ScrollBy(distance);
      else m_refillNeeded = true;
      // Advanced even when the jump was not scrolled, so the next frame does not measure the same
      // jump again.
      m_scrollTime += SAMPLE64(distance);
    }
    for (int i = 0; i < 3; ++i) p[i] = static_cast<int>(m_positions[i]);
  }
  PlaceSurfaces(time, scroll, p);
  if (m_device->SetRenderTarget(m_target, nullptr) == 0) return false;
  // Stretches surface columns to the target: a target 1600 wide over an 800 wide surface gives 2.
  const double s = m_surfaceRects[0].Width() > 0 ? double(target.Width()) / m_surfaceRects[0].Width() : 1.0;
  for (int i = 0; i < 3; ++i) {
    const int wi = m_surfaceRects[i].Width();
    DRect source{0, 0, 0, m_surfaceRects[i].Height()}, dest{0, target.top, 0, target.bottom};
    // The surface begins left of the view, so its hidden columns are cut off: at -100 of 800,
    // source columns 100 to 800 are drawn from the target's left edge. One wholly to the left
    // gives an empty source and is skipped below.
    if (p[i] < 0) {
      source.left = -p[i];
      source.right = wi;
      dest.left = target.left;
      dest.right = static_cast<int>(s * (wi + p[i]) + target.left + 0.5);
    } else if (p[i] < wi) {
      // The surface runs past the right edge: at 700 of 800, only columns 0 to 100 are drawn. Its
      // left edge is rounded like the right edge of its neighbour at -100, so the two pieces meet.
      source.left = 0;
      source.right = wi - p[i];
      dest.left = static_cast<int>(s * p[i] + 0.5 + target.left);
      dest.right = target.right;
    } else {
      continue;
    }
    if (source.IsEmpty() || dest.IsEmpty()) continue;
    m_device->QueueTextureBlt(m_surfaces[i], dest, source, 2, 0.f, 0xFFFFFFFF);
  }
  if (flush) m_device->BltTexture();
  m_device->RestoreRenderTarget();
  return true;
}

bool CThreeBufferScroller::ClearScroller() {
  if (!m_device) return false;
  // Lowered before the wait, so the strip counts as unfilled even when the semaphore is not
  // obtained.
  m_filled = false;
  if (!m_semaphore.Grab(10000, "CThreeBufferScroller::ClearScroller")) return false;
  bool ok = true;
  for (DTexture& surface : m_surfaces) {
    if (!surface.Surface()) continue;
    if (!surface.Fill(0, nullptr)) {
      LogMessage("CScroller::ClearScroller - clear failed\n");
      ok = false;
      // Leaves the loop instead of returning, so that the semaphore is still released.
      break;
    }
  }
  m_semaphore.Release();
  return ok;
}

// Takes neither the semaphore nor the surface lock. Without keepDevice the device is dropped too,
// and ClearScroller and Redraw then return false.
bool CThreeBufferScroller::Cleanup(bool keepDevice) {
  m_filled = false;
  for (DTexture& surface : m_surfaces) surface.Release();
  for (DRect& r : m_surfaceRects) r = DRect{};
  if (!keepDevice) m_device = Ptr<CAccelDrawing>();
  return true;
}
