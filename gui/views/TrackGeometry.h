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

/// x of `time` in a rectangle showing (start, end): left + the integer part of the
/// distance in samples times the pixels per sample; `left` for an empty window.
int TimeToX(const SAMPLE64& time, const SAMPLE64& start, const SAMPLE64& end, int left, int width);
