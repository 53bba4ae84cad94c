// Fade curves over clip regions.
#include "gui/views/FadeDrawing.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "gui/draw/VDrawer.h"

namespace {

/// a − b in samples, negative when a lies before b.
double SignedSamples(const SAMPLE64& a, const SAMPLE64& b) {
  return a >= b ? (a - b).GetSamples() : -(b - a).GetSamples();
}

/// Shades every column from the previous point to the next one up to the top, then
/// draws the segment.
void ShadedSegment(VDrawer& drawer, int xp, int yp, int xk, int yk, int top) {
  if (xk == xp) {
    drawer.Line(xp, yp, xp, top, kFadeShadeColour);
  } else {
    const float slope = float(yk - yp) / float(xk - xp);
    for (int x = xp; x < xk; ++x) drawer.Line(x, int(float(yp) + float(x - xp) * slope), x, top, kFadeShadeColour);
  }
  drawer.Line(xp, yp, xk, yk, kFadeCurveColour);
}

}  // namespace

int CrossfadeSteps(int width) {
  if (width < 10) return (width + 3) / 4;
  if (width > 100) return width / 10;
  return 10;
}

double CrossfadeGain(const FadeRecord& shape, double x, bool falling) {
  const double g = FadeGain(FadeCurveShape(shape), FadePower(shape), std::clamp(x, 0.0, 1.0), falling);
  return std::isfinite(g) ? g : 0.0;
}

void DrawFade(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
              const SAMPLE64& regionEnd, double pixelsPerSample, double rowHeight, bool showLayerInformation) {
  const int w = region.right - region.left;
  if (w < 0) {
    LogMessage("DrawFade(): ERROR width(%d) <0", w);
    return;
  }
  if (fade.kind == kCrossfadeKind) {
    DrawCrossfadeCurve(drawer, fade, region, regionStart, regionEnd, pixelsPerSample, rowHeight,
                       showLayerInformation);
  } else if (fade.kind == kDissolveFadeKind) {
    DrawDissolveSegments(drawer, fade, region, regionStart, regionEnd);
  }
}

int DrawCrossfadeCurve(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
                       const SAMPLE64& regionEnd, double p, double q, bool showLayerInformation) {
  const int w = region.right - region.left;
  if (w <= 0) return 0;
  const SAMPLE64 fadeEnd = fade.start + fade.duration;
  double f0 = 0.0, f1 = 1.0;
  if (regionStart != fade.start || regionEnd != fadeEnd) {
    const double duration = fade.duration.GetSamples();
    if (duration != 0.0) {
      f0 = SignedSamples(regionStart, fade.start) / duration;
      f1 = SignedSamples(regionEnd, fade.start) / duration;
    } else {
      LogMessage("WARNING- fade has 0 duration");
    }
  }
  const int n = CrossfadeSteps(w);
  if (n <= 0) return 0;
  const int top = region.top, bottom = region.bottom;
  int xp = region.left;
  int yp = fade.falling ? top : bottom;
  for (int k = 0; k <= n; ++k) {
    const double f = f0 + k * (f1 - f0) / n;
    const int xk = int(double(w) * k / n + region.left);
    const int yk = int(bottom - CrossfadeGain(fade.shape, f, fade.falling) * (bottom - top));
    ShadedSegment(drawer, xp, yp, xk, yk, top);
    xp = xk;
    yp = yk;
  }
  // The curve of the clip this one fades against, in that clip's row.
  const double o = fade.overlap.GetSamples();
  if (!showLayerInformation || !(o > 0.0)) return n;
  SAMPLE64 spanStart, spanEnd;
  if (fade.falling) {
    spanStart = fadeEnd - fade.overlap;
    spanEnd = fadeEnd;
  } else {
    spanStart = fade.start;
    spanEnd = fade.start + fade.overlap;
  }
  if (regionStart >= spanEnd || regionEnd <= spanStart) return n;
  int xs, xe;
  double gs, ge;
  if (regionStart < spanStart) {
    xs = int(region.left + SignedSamples(spanStart, regionStart) * p);
    gs = 0.0;
  } else {
    xs = region.left;
    gs = SignedSamples(regionStart, spanStart) / o;
  }
  if (regionEnd > spanEnd) {
    xe = int(region.right - SignedSamples(regionEnd, spanEnd) * p);
    ge = 1.0;
  } else {
    xe = region.right;
    ge = SignedSamples(regionEnd, spanStart) / o;
  }
  const int d = xe - xs;
  if (d <= 1) return n;
  int steps = n;
  if (d < 10) steps = (d + 3) / 4;
  else if (d > 100) steps = d / 10;
  if (!(fade.partnerLayer >= 0 && fade.partnerLayer < fade.layer) || steps <= 0) return n;
  const double shift = (fade.layer - fade.partnerLayer) * q;
  const int top2 = int(top + shift), bottom2 = int(bottom + shift);
  const bool opposite = !fade.falling;
  int px = xs, py = opposite ? top2 : bottom2;
  for (int k = 0; k <= steps; ++k) {
    const double f = std::clamp(gs + k * (ge - gs) / steps, 0.0, 1.0);
    const int x = int(xs + double(d) * k / steps);
    const int y = int(bottom2 - CrossfadeGain(fade.shape, f, opposite) * (bottom2 - top2));
    drawer.Line(px, py, x, y, kFadeCurveColour);
    px = x;
    py = y;
  }
  return n;
}

void DrawDissolveSegments(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
                          const SAMPLE64& regionEnd) {
  const double duration = fade.duration.GetSamples();
  const double span = SignedSamples(regionEnd, regionStart);
  if (fade.segments.empty() || !(duration > 0.0) || !(span > 0.0)) return;
  const double f0 = SignedSamples(regionStart, fade.start) / duration;
  const double u = (region.Width() / span) * duration;
  const double v = region.Height();
  const int left = region.left, right = region.right, top = region.top, bottom = region.bottom;
  std::size_t i = 0;
  while (i + 1 < fade.segments.size() && fade.segments[i + 1].startFraction <= f0) ++i;
  const DissolveSegment& first = fade.segments[i];
  int lastX = left, lastY = bottom;
  if (fade.leadingEdge) {
    const int x = int(u * (first.startFraction - f0) + left);
    drawer.Line(x, int(bottom - v * first.startLevel), x, top, kDissolveLineColour);
  }
  for (; i < fade.segments.size(); ++i) {
    const DissolveSegment& s = fade.segments[i];
    double x0 = u * (s.startFraction - f0) + left, y0 = bottom - v * s.startLevel;
    double x1 = u * (s.endFraction - f0) + left, y1 = bottom - v * s.endLevel;
    bool last = false;
    if (x0 < left && x1 > x0) {
      y0 = y0 + (left - x0) * (y1 - y0) / (x1 - x0) + 0.5;
      x0 = left;
    }
    if (x1 > right && x1 > x0) {
      y1 = y0 + (right - x0) * (y1 - y0) / (x1 - x0) + 0.5;
      x1 = right;
      last = true;
    }
    drawer.Line(int(x0), int(y0), int(x1), int(y1), kDissolveLineColour);
    lastX = int(x1);
    lastY = int(y1);
    if (last) break;
  }
  if (fade.trailingEdge) drawer.Line(lastX, lastY, lastX, top, kDissolveLineColour);
}
