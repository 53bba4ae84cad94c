// Draws a whole timeline picture on the software device: the track backgrounds and
// borders, the time band and the tracks' clips, through a buffered surface drawer.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/PixelImage.h"
#include "runtime/Sample64.h"

class EditEngine;
class VDrawer;
struct DRect;
struct TimelineSnapshot;

/// The fonts the track view gives the timeline drawing (clip and track names, small
/// track rows, the ruler), in the substituted faces.
void InstallTimelineFonts();

/// Draws `timeline` into a picture `width` x `height` showing (start, end), then, when
/// given, `overlay` with the same drawer over the whole area (the passes drawn on top of
/// the tracks). False when the device or the surface cannot be made.
bool RenderTimeline(EditEngine* engine, const TimelineSnapshot& timeline, int width, int height,
                    const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime, PixelImage& out,
                    const std::function<void(VDrawer& drawer, const DRect& area)>& overlay = {});
