// Fade drawing: the gain curve of a clip's fade-in or fade-out over the region of the
// clip it occupies. An audio crossfade (kind 4) is drawn as its curve with the part of
// the region above it shaded, and, with layer information shown, the curve of the clip
// it fades against in that clip's row; a video dissolve (kind 3) as its straight
// segments.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/draw/DSurface.h"
#include "media/audio/SampleProcessing.h"
#include "runtime/Sample64.h"

class VDrawer;

constexpr int32_t kDissolveFadeKind = 3;
constexpr int32_t kCrossfadeKind = 4;
constexpr uint32_t kFadeShadeColour = 0x64000000;
constexpr uint32_t kFadeCurveColour = 0xFF323232;
constexpr uint32_t kDissolveLineColour = 0xFF000000;

struct DissolveSegment {
  float startFraction = 0.0f;
  float endFraction = 1.0f;
  float startLevel = 0.0f;
  float endLevel = 1.0f;
};

/// What the drawing reads of a fade.
struct FadeShape {
  int32_t kind = kCrossfadeKind;
  SAMPLE64 start;
  SAMPLE64 duration;
  bool falling = false;  // the direction flag: a fade-out
  FadeRecord shape;      // level (s1) and curve (s2)
  int32_t layer = 0;
  SAMPLE64 overlap;            // crossfade: the overlap length (0: no partner curve)
  int32_t partnerLayer = -1;   // crossfade: the layer of the clip it fades against
  std::vector<DissolveSegment> segments;  // dissolve, sorted by start fraction
  bool leadingEdge = false;
  bool trailingEdge = false;
};

/// The steps of a crossfade curve over a region `width` pixels wide.
int CrossfadeSteps(int width);
/// The crossfade gain at fraction x (0..1).
double CrossfadeGain(const FadeRecord& shape, double x, bool falling);

void DrawFade(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
              const SAMPLE64& regionEnd, double pixelsPerSample, double rowHeight, bool showLayerInformation);
/// Answers the steps drawn (0 when nothing).
int DrawCrossfadeCurve(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
                       const SAMPLE64& regionEnd, double pixelsPerSample, double rowHeight,
                       bool showLayerInformation);
void DrawDissolveSegments(VDrawer& drawer, const FadeShape& fade, const DRect& region, const SAMPLE64& regionStart,
                          const SAMPLE64& regionEnd);
