// The geometry of the video window and its panels, apart from any window: the picture
// fitted into an area by the display-aspect setting (with the black bars beside or
// above it), the field shown, the burn-in box dragged inside the window, the picture
// area inside the border pictures, the ADR guide marks, the layout of the locator
// strip's thumbnails and the span the timecode panel's zoom control asks for. No Qt.
//
// Every division here is guarded: an empty area, a frame without height, a strip too
// narrow for one thumbnail or a press on the zoom control at its limit give a usable
// answer rather than a division by zero.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DSurface.h"

/// The picture rectangle and the bars left beside it (0, 1 or 2).
struct FrameFit {
  DRect picture;
  int barCount = 0;
  DRect bars[2];
  /// The width of a side bar or the height of a top bar (0 without bars).
  int BarSize() const;
};

/// Fits a frame of `frameWidth` x `frameHeight` (its height counts double for scan kind
/// 2, one field a buffer) into `destination` by the setting "videoDisplayAspect": 1 and
/// 4 or more fill the area; 2 keeps 4:3, 3 keeps 16:9; 0 and below keep the frame's own
/// aspect (720 x 576, 480 and 486 frames count as 4:3).
FrameFit FitFrameToRect(const DRect& destination, int frameWidth, int frameHeight, int scanKind, int aspectSetting);

/// 2 when `offsetSamples` into the frame is at least half of `samplesPerFrame`, else 1.
int FieldByPosition(double offsetSamples, double samplesPerFrame);
/// The field shown for a field setting (1 first, 2 second, 3 by position): 3 is the
/// first field while playing and the field by position while stopped.
int ResolveField(int setting, bool playing, int byPosition);

/// The picture area inside the border pictures: the left and right pictures' widths,
/// and above and below the same share of the height as the left picture takes of the
/// width. Without border pictures the window itself.
DRect PictureAreaInBorders(const DRect& window, int leftWidth, int rightWidth);

/// The burn-in box's top-left corner for a pointer at (x, y) grabbed at (grabX, grabY):
/// held to 0 .. width - box - 1 across and 0 .. height - box down.
DPoint ClampBurnInBox(int x, int y, int grabX, int grabY, int windowWidth, int windowHeight, int boxWidth,
                      int boxHeight);
/// The box size in window pixels for a box of `box` frame pixels (0 for a frame of no
/// width or height).
int ScaleBurnInBox(int box, int windowSize, int frameSize);

/// One ADR guide line (or a cross arm) and the shadow drawn under it.
struct GuideLine {
  int x0, y0, x1, y1;
};
/// The guide marks for distance `d` (-1: none; 0: a cross at the centre) in
/// `destination`, shadows first then the lines, and their width.
std::vector<GuideLine> AdrGuideLines(const DRect& destination, int distance, bool longLines, int* lineWidth);

/// The layout of the locator strip's slots.
struct LocatorLayout {
  int usableWidth = 0;
  int width = 0, height = 0;  // one thumbnail
  int across = 0, rows = 0, count = 0;
  int columnGap = 0, rowGap = 0, top = 0, left = 0;
  int fontHeight = 0;
  bool showTimes = false;
  /// The slot `index` (0 = first visible) in strip coordinates.
  DRect SlotRect(int index) const;
};

/// The most slots the strip has buttons for.
constexpr int kMaxLocatorSlots = 150;

/// The layout for a usable width and a strip height: thumbnails of `sizePermille` of the
/// width (held to 1 .. 1000) with a 4-pixel gap, 3:4 high, in rows inside 91 % of the
/// height, at most 150 slots. A thumbnail as wide as the strip still makes one column.
/// `margin` is the left margin in pixels; `displayFormat` the time display format
/// (the subframe formats 4 and 5 take a smaller caption font).
LocatorLayout LayOutLocators(int usableWidth, int height, int sizePermille, int margin, int displayFormat);
/// The same for the whole strip of `width` x `height`: the usable width leaves the
/// margin (10 % in user mode 5, else 2 %) and the button column.
LocatorLayout LayOutLocatorStrip(int width, int height, int sizePermille, double buttonColumnFraction, int userMode,
                                 int displayFormat);
/// The first visible slot that makes slot `last` show on the last visible row (the end
/// button); `first` unchanged when every locator is on the first page.
int EndScrollFirst(int last, int first, const LocatorLayout& layout);

/// The span the zoom control asks for while dragged from screen y `pressY` to `y` with
/// the span `span` at the press: dragging up reaches the larger of a tenth of the span
/// and `viewWidth` at screen y 25 (and goes no further); dragging down reaches ten times
/// the span, at most `maxSpan`, at the bottom of the desktop.
double ZoomDragSpan(double span, double viewWidth, double maxSpan, int pressY, int y, int desktopTop, int desktopBottom);
