// Track area geometry and the two hit-test conversions.
#include "gui/views/TrackGeometry.h"

#include <cmath>

#include "base/Log.h"
#include "runtime/TimeDomain.h"

int RulerBandHeight(int areaHeight) { return areaHeight >= kRulerBandMinimumArea ? kRulerBandHeight : 0; }

DRect GetTrackRect(const DRect& area, int index, int count) {
  DRect rect = area;
  if (count <= 0) return rect;
  const int h = RulerBandHeight(area.Height());
  const double t = double(area.Height() - h) / double(count);
  rect.top = int(h + t * index + area.top);
  rect.bottom = index == count - 1 ? area.bottom - 1 : int(h + t * (index + 1) - 1 + area.top);
  return rect;
}

double WindowSpan(const SAMPLE64& start, const SAMPLE64& end) {
  if (start.IsUndefined() || end.IsUndefined()) return 0.0;
  return (end - start).GetSamples();
}

DrawWindow WidenWindow(const DRect& area, const SAMPLE64& start, const SAMPLE64& end) {
  DrawWindow w;
  const int width = area.Width();
  w.samplesPerPixel = width > 0 ? int64_t(WindowSpan(start, end) / width + 0.5) : 0;
  w.start = start - w.samplesPerPixel;
  w.end = end + w.samplesPerPixel;
  w.area = area;
  w.area.left -= 1;
  w.area.right += 1;
  return w;
}

TimelineHit PointToPosition(int x, int y, SAMPLE64 start, SAMPLE64 end, const RecordedView& view, int32_t tracks,
                            bool showLayerInformation, const std::function<TrackHitInfo(int32_t)>& trackInfo) {
  if (start.IsUndefined()) start = view.start;
  if (end.IsUndefined()) end = view.end;
  TimelineHit hit;
  hit.time = start;
  const int band = RulerBandHeight(view.height);
  y -= band;
  const double t = tracks > 0 ? double(view.height - band) / double(tracks) : 0.0;
  if (tracks <= 0 || !(t > 0.0)) return hit;
  hit.track = y > 0 ? int32_t(y / t) : 0;
  if (hit.track >= tracks) {
    hit.track = tracks - 1;
    hit.layer = 0;
  } else if (y <= 0) {
    hit.layer = kBandLayer;
  } else {
    const TrackHitInfo info = trackInfo ? trackInfo(hit.track) : TrackHitInfo{};
    if (info.hasEditList) {
      if (!showLayerInformation || info.collapsed) {
        hit.layer = info.layers;
      } else {
        const int32_t rows = info.layers + 1;
        int32_t c = int32_t(t / rows + 0.5);
        if (c == 0) {
          LogMessage("EditEngine::PointToPosition - clipHeight equal 0, changed to 1");
          c = 1;
        }
        hit.layer = int32_t(rows - (y - hit.track * t) / c);
      }
    }
  }
  const double span = WindowSpan(start, end);
  if (view.width > 0 && span > 0.0) hit.time = start + SAMPLE64(int64_t(span / view.width * x));
  return hit;
}

bool PositionToPoint(DPoint& point, int32_t track, int32_t layer, const SAMPLE64& time, const SAMPLE64& start,
                     const SAMPLE64& end, const DRect& area, int32_t tracks, double rowHeight) {
  const double span = WindowSpan(start, end);
  if (track > tracks - 1 || track < 0) {
    LogMessage("EditEngine::PositionToPoint - requested a point for a track that is not displayed");
    return false;
  }
  if (!(span > 0.0)) return false;
  const double p = double(area.Width()) / span;
  const double d = std::floor(time.AbsDifference(start).GetSamples());
  point.x = time > start ? int(d * p + 0.5) : int(0.5 - d * p);
  const DRect local{0, 0, area.Width(), area.Height()};
  const DRect rect = GetTrackRect(local, track, tracks);
  point.y = rowHeight >= 0.0 ? int(rect.bottom - layer * rowHeight - rowHeight * 0.5) : rect.bottom;
  return true;
}

int64_t TimeColumn(const SAMPLE64& time, double pixelsPerSample) {
  if (time.IsUndefined()) return 0;
  return int64_t(std::floor(time.GetSamples() * pixelsPerSample + 0.5));
}

int64_t ColumnsFrom(const SAMPLE64& start, const SAMPLE64& time, double pixelsPerSample) {
  int64_t d = TimeColumn(time, pixelsPerSample) - TimeColumn(start, pixelsPerSample);
  // Times lie on a circular day: a distance of more than half a day is the other way round.
  const int64_t day = int64_t(std::floor(GetSamplesPerDay() * pixelsPerSample + 0.5));
  if (day > 0) {
    if (d > day / 2) d -= day;
    else if (d < -(day / 2)) d += day;
  }
  return d;
}

double WindowPixelsPerSample(const SAMPLE64& start, const SAMPLE64& end, int width) {
  const DrawWindow w = WidenWindow(DRect{0, 0, width, 1}, start, end);
  const double span = WindowSpan(w.start, w.end);
  return span > 0.0 ? w.area.Width() / span : 0.0;
}

int64_t WindowOffset(const SAMPLE64& viewStart, const SAMPLE64& start, const SAMPLE64& end, int width) {
  const DrawWindow w = WidenWindow(DRect{0, 0, width, 1}, start, end);
  const double span = WindowSpan(w.start, w.end);
  if (!(span > 0.0)) return 0;
  return ColumnsFrom(viewStart - w.samplesPerPixel, w.start, w.area.Width() / span);
}

int TimeToX(const SAMPLE64& time, const SAMPLE64& start, const SAMPLE64& end, int left, int width) {
  const double span = WindowSpan(start, end);
  if (!(span > 0.0)) return left;
  return left + int(ColumnsFrom(start, time, double(width) / span));
}
