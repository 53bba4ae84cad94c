// Start-up of the timeline drawing for the program's edit engine: the colour set of the
// "trackViewColourPreset" setting, the "Editor" drawing switches, the fonts, and the
// layer geometry the engine asks the view for; and the engine-level hit tests over
// what the last drawing recorded.
#pragma once

#include "gui/views/TrackGeometry.h"

class EditEngine;

void InstallTimelineViews(EditEngine& engine);
void RemoveTimelineViews(EditEngine& engine);

/// The track, layer and time under (x, y) of the track area of the engine's last
/// drawing (start and end undefined: the recorded window).
TimelineHit EnginePointToPosition(EditEngine& engine, int x, int y, const SAMPLE64& start, const SAMPLE64& end);
/// The centre of a layer's row at `time` in `area`: false when the track is not
/// displayed or the window is empty.
bool EnginePositionToPoint(EditEngine& engine, DPoint& point, int32_t track, int32_t layer, const SAMPLE64& time,
                           const SAMPLE64& start, const SAMPLE64& end, const DRect& area);
