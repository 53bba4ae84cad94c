/*
 * Scrolls a strip held on two neighbouring surfaces by moving their positions and wrapping a
 * surface round once it has left the view. CreateScrollSurfaces makes the surfaces and
 * ResetStripPositions lays them side by side. Redraw compares the wanted time with m_scrollTime,
 * hands the difference to ScrollBy and blits the visible part of each surface. Positions keep
 * their fractions and are rounded only for drawing, so slow scrolling does not drift.
 */
#include "gui/views/CScroller.h"

#include <cmath>

#include "base/Log.h"
#include "base/SDebug.h"
#include "runtime/TimeDomain.h"

namespace {

// Adds the half away from zero because the cast cuts towards zero: -2.5 becomes -3 and 2.5 becomes
// 3.
int RoundScrollPositionHalfAway(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }
}  // namespace

// Bad arguments are logged but not refused; Redraw checks both members again before it draws.
CScroller::CScroller(Ptr<CAccelDrawing> device, const DSurface& target)
    : m_device(std::move(device)), m_target(target) {
  if (!m_device) LogMessage("CScroller - Invalid CAccelDrawing pointer passed to CScroller constructor\n");
  if (!m_target.IsCreated()) LogMessage("CScroller - Invalid surface passed to CScroller constructor\n");
}

CScroller::~CScroller() = default;

// At 48000 samples a second and 30000/1001 frames a second this gives 1601.6. Zero means no usable
// rate, and Redraw then skips frame snapping.
double CScroller::SamplesPerFrame() {
  if (!g_pTimeDomain) return 0;
  const FrameRate rate = g_pTimeDomain->GetFrameRate();
  const int32_t sn = g_pTimeDomain->GetSampleRateNumerator(), sd = g_pTimeDomain->GetSampleRateDenominator();
  if (sd == 0 || rate.GetDenominator() == 0 || rate.GetNumerator() == 0) return 0;
  return (double(sn) / sd) / (double(rate.GetNumerator()) / rate.GetDenominator());
}

int CScroller::GetCentreOffsetSamples() {
  return static_cast<int>((m_viewRect.right / 2 + m_surfaceRects[1].Width() / 2) * m_samplesPerPixel);
}

bool CScroller::CreateScrollSurfaces(int x, int y, int width, int height) {
  ScrollDrawingDebug().Debug("\nCreating Scroll surfaces\n");
  Cleanup(true);
  // Saved before ResetStripPositions overwrites them, so that a derived class can put the strip
  // back where it stood.
  m_previousPositions[0] = m_positions[0];
  m_previousPositions[1] = m_positions[1];
  m_previousHeight = m_height;
  m_height = height;
  m_viewRect = DRect{0, 0, width, height};
  if (!m_surfaces[0].CreateTexture(width, height, true, 4)) {
    LogMessage("Failed to create scrollSurf1\n");
    return false;
  }
  m_surfaces[0].Fill(0, nullptr);
  if (!m_surfaces[1].CreateTexture(width, height, true, 4)) {
    LogMessage("failed to create scrollSurf2\n\n");
    return false;
  }
  m_surfaces[1].Fill(0, nullptr);
  m_surfaces[0].GetRect(m_surfaceRects[0]);
  m_surfaces[1].GetRect(m_surfaceRects[1]);
  m_ringLength = 2 * width;
  m_originX = x;
  m_originY = y;
  ResetStripPositions();
  m_lastTargetWidth = width;
  return true;
}

// Needs the view and surface rectangles to be set. A view of 100 with two surfaces of 100 gives a
// lower bound of -100 and positions 0 and 100; surfaces that fit into the view are centred and do
// not scroll.
void CScroller::ResetStripPositions() {
  const int w = m_viewRect.right, w1 = m_surfaceRects[0].Width(), w2 = m_surfaceRects[1].Width();
  const int a = w - (w1 + w2);
  if (a < 0) {
    m_scrollingAllowed = true;
    m_lowerBound = a;
    m_positions[0] = 0;
  } else {
    m_scrollingAllowed = false;
    m_positions[0] = a / 2;
  }
  m_positions[1] = w1 + m_positions[0];
  m_lastTargetWidth = w;
}

void CScroller::ScrollBy(double samples) {
  if (!m_scrollingAllowed) return;
  const double d = PixelsOf(samples);
  if (d == 0) return;
  m_accumulatedScroll += d;
  if (m_ringLength > 0) {
    // fmod keeps the sign, so a negative rest is lifted back into the ring: with a length of 200,
    // 205 becomes 5 and -5 becomes 195.
    m_accumulatedScroll = std::fmod(m_accumulatedScroll, double(m_ringLength));
    if (m_accumulatedScroll < 0) m_accumulatedScroll += m_ringLength;
  }
  const double total = m_viewRect.right - m_lowerBound;
  if (!(total > 0)) return;
  // A surface that has left on one side comes back on the other. With a bound of -100 and a total
  // of 200, position -95 scrolled by 10 goes to -105 and then to 95. The loops also cover a jump
  // of more than one turn.
  for (double& p : m_positions) {
    p -= d;
    while (d > 0 && p <= m_lowerBound) p += total;
    while (d < 0 && p >= -m_lowerBound) p -= total;
  }
}

void CScroller::SetPlayheadOffset(int pixels) {
  m_previousPlayheadOffset = m_playheadOffset;
  m_playheadOffset = pixels;
  m_playheadTimeOffset = SAMPLE64(pixels * m_samplesPerPixel);
}

bool CScroller::Redraw(const SAMPLE64& time, const DRect& target, bool scroll) {
  SAMPLE64 t = time;
  bool scrolling = scroll;
  if (m_frameSnapping) {
    const double spf = SamplesPerFrame();
    if (spf > 0) {
      // Times within one frame do not move the strip, and a new frame scrolls even if scroll is
      // false. At 2000 samples a frame, time 5100 is frame 2 and snaps to 4000.
      const int64_t frame = static_cast<int64_t>(std::floor(t.GetSamples() / spf));
      if (frame == m_lastFrame) {
        scrolling = false;
      } else {
        t = SAMPLE64(frame * spf);
        m_lastFrame = frame;
        scrolling = true;
      }
    }
  }
  double distance = 0;
  if (scrolling && m_scrollTime.IsDefined()) {
    const SAMPLE64 r = m_scrollTime + m_playheadTimeOffset;
    // Compared as whole samples, so a difference lost in rounding causes no scroll.
    const int64_t rs = static_cast<int64_t>(r.GetSamples() + 0.5), ts = static_cast<int64_t>(t.GetSamples() + 0.5);
    if (rs != ts) distance = r < t ? (t - r).GetSamples() : -(r - t).GetSamples();
  }
  if (distance != 0) {
    ScrollBy(distance);
    m_scrollTime += SAMPLE64(distance);
    ++m_scrollCount;
  }
  if (target.Width() != m_lastTargetWidth) {
    // Half the change in width goes to each side, which keeps the same column in the middle: from
    // 100 to 140 both surfaces move right by 20.
    const double half = (target.Width() - m_lastTargetWidth) / 2.0;
    m_lastTargetWidth = target.Width();
    m_positions[0] += half;
    m_positions[1] += half;
    m_accumulatedScroll += half;
  }
  if (!m_device || !m_target.IsCreated()) return true;
  const int p[2] = {RoundScrollPositionHalfAway(m_positions[0]), RoundScrollPositionHalfAway(m_positions[1])};
  if (m_device->SetRenderTarget(m_target, nullptr) == 0) return true;
  const int y = m_originY + target.top;
  for (int i = 0; i < 2; ++i) {
    if (!m_surfaces[i].Surface()) continue;
    const DRect& s = m_surfaceRects[i];
    DRect source{s.left, 0, s.right, s.Height()};
    int x = m_originX + p[i];
    // Cuts off what lies left of the view. With a width of 100, position -30 shows source columns
    // 30 to 99 at the left edge, and the other surface at 70 fills the rest with its first 30.
    if (p[i] < 0) {
      source.left = s.left - p[i];
      source.right = std::min(s.right, source.left + target.Width());
      x = m_originX;
    } else if (p[i] < target.Width()) {
      source.right = std::min(s.right, s.left + target.Width() - p[i]);
    } else {
      continue;
    }
    if (source.IsEmpty()) continue;
    m_device->QueueTextureBlt(m_surfaces[i], x, y, source, m_blitMode, 0.f, 0xFFFFFFFF);
  }
  m_device->BltTexture();
  m_device->RestoreRenderTarget();
  return true;
}

bool CScroller::ClearScroller() {
  if (!m_device) return false;
  {
    // Released before m_surfaceLock is taken, so this thread never holds m_fillLock while waiting
    // for a fill to end.
    std::lock_guard<std::mutex> f(m_fillLock);
    m_filled = false;
  }
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  for (DTexture& surface : m_surfaces) {
    if (!surface.Surface()) continue;
    if (!surface.Fill(0, nullptr)) {
      LogMessage("CScroller::ClearScroller - clear failed\n");
      return false;
    }
  }
  return true;
}

// m_positions is left alone, because CreateScrollSurfaces saves it after this call.
bool CScroller::Cleanup(bool keepDevice) {
  m_filled = false;
  for (DTexture& surface : m_surfaces) surface.Release();
  for (DRect& r : m_surfaceRects) r = DRect{};
  if (!keepDevice) m_device = Ptr<CAccelDrawing>();
  return true;
}
