// The view that draws a track's automation over its clips: its curves for a window,
// the live automation while it is written, and its label. A track holds its view (none
// until one is given); the timeline drawing asks it to draw at the places the track's
// own drawing does.
#pragma once

#include <cstdint>

#include "base/VObject.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/TextRecord.h"
#include "runtime/Sample64.h"

class VDrawer;

/// What the live automation pass hands through to each track's view unchanged.
struct LiveAutomationArgs {
  SAMPLE64 times[3] = {SAMPLE64::Undefined(), SAMPLE64::Undefined(), SAMPLE64::Undefined()};
  int32_t values[4] = {0, 0, 0, 0};
};

class TrackAutomationView : public VObject {
 public:
  const char* GetClassName() const override { return "TrackAutomationView"; }
  /// The automation over the track's rectangle for (start, end) at `currentTime`.
  virtual bool Draw(VDrawer& drawer, const DRect& rect, const SAMPLE64& start, const SAMPLE64& end,
                    const SAMPLE64& currentTime) = 0;
  /// The automation being written now.
  virtual bool DrawLive(VDrawer& drawer, const DRect& rect, const LiveAutomationArgs& args,
                        const FontHandle& font) = 0;
  virtual bool DrawLabel(VDrawer& drawer, const DRect& rect, const FontHandle& font) = 0;
};
