// The geometry every timeline drawing pass and every hit test shares: the ruler band,
// the track rectangles, the layer rows and the mapping of time to x.
//
// The track area is a rectangle of surface pixels. When it is at least 150 pixels tall
// its top 17 pixels are the ruler band; the tracks share the rest, the rounding slack
// going to the last track. A track of an edit list with L layers is drawn in L + 1 rows,
// row k from the bottom holding layer k, the top row empty.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DSurface.h"
#include "runtime/Sample64.h"

constexpr int kRulerBandHeight = 17;
constexpr int kRulerBandMinimumArea = 150;
/// The layer a point in the ruler band (or above the tracks) hits.
constexpr int32_t kBandLayer = 100000;

/// The ruler band's height for an area H pixels tall: 17 from 150 pixels up, else 0.
int RulerBandHeight(int areaHeight);
/// The rectangle of displayed track `index` of `count` in `area`.
DRect GetTrackRect(const DRect& area, int index, int count);

/// A time window widened for drawing: one pixel and its samples on each side.
struct DrawWindow {
  SAMPLE64 start;
  SAMPLE64 end;
  DRect area;
  int64_t samplesPerPixel = 0;
};
/// Samples per pixel rounded to the nearest integer (0 for an area without width), the
/// window widened by them and the area by one pixel on each side.
DrawWindow WidenWindow(const DRect& area, const SAMPLE64& start, const SAMPLE64& end);
/// The span of a window in samples (0 for an undefined end).
double WindowSpan(const SAMPLE64& start, const SAMPLE64& end);

/// What the passes that draw track contents record for the hit tests: the widened
/// window, the widened width and the area's height.
struct RecordedView {
  SAMPLE64 start;
  SAMPLE64 end;
  int width = 0;
  int height = 0;
};

/// What a hit test needs of each displayed track: whether it has an edit list, its
/// layer count and whether its last drawing was collapsed to one row.
struct TrackHitInfo {
  bool hasEditList = false;
  int32_t layers = 0;
  bool collapsed = false;
};

struct TimelineHit {
  int32_t track = 0;
  int32_t layer = 0;
  SAMPLE64 time;
};

/// The track, layer and time under (x, y) of the track area (x and y from its left and
/// top). `start` and `end` are the window shown, each replaced by the recorded one when
/// undefined. An empty window gives the start for every x.
TimelineHit PointToPosition(int x, int y, SAMPLE64 start, SAMPLE64 end, const RecordedView& view, int32_t tracks,
                            bool showLayerInformation, const std::function<TrackHitInfo(int32_t)>& trackInfo);

/// The point (from the area's left and top) of a layer's row centre at `time`: false,
/// `point` unchanged, for a track that is not displayed or an empty window. `rowHeight`
/// is the one recorded by the track's last drawing, or negative when it has no edit list.
bool PositionToPoint(DPoint& point, int32_t track, int32_t layer, const SAMPLE64& time, const SAMPLE64& start,
                     const SAMPLE64& end, const DRect& area, int32_t tracks, double rowHeight);

/// The column of `time` at `pixelsPerSample`, counted from the day's start: its samples
/// times the pixels per sample, rounded to the nearest. A drawing places a time at its
/// column less the column of the window's start, so that windows that begin at different
/// times (the scroll surfaces, a full redraw) put a time at the same pixel once they are
/// laid side by side: nothing is rounded relative to a window.
int64_t TimeColumn(const SAMPLE64& time, double pixelsPerSample);
/// The columns from `start` to `time` (negative before it; across the day's end the
/// short way round).
int64_t ColumnsFrom(const SAMPLE64& start, const SAMPLE64& time, double pixelsPerSample);
/// The pixels per sample a drawing of (start, end) over `width` pixels uses: those of the
/// widened window (WidenWindow); 0 for an empty window.
double WindowPixelsPerSample(const SAMPLE64& start, const SAMPLE64& end, int width);
/// How many columns right of a drawing of the same span and width starting at
/// `viewStart` the drawing of (start, end) begins: where the one is laid over the other.
int64_t WindowOffset(const SAMPLE64& viewStart, const SAMPLE64& start, const SAMPLE64& end, int width);

/// x of `time` in a rectangle showing (start, end): left + the columns from the start to
/// the time at the rectangle's pixels per sample; `left` for an empty window.
int TimeToX(const SAMPLE64& time, const SAMPLE64& start, const SAMPLE64& end, int left, int width);
