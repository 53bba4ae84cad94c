// FitVideoRect: where a picture goes in a frame of another shape, by the display's
// aspect setting ("videoDisplayAspect" of the "Video" settings), with the two black
// bars that fill the rest. The video window and the video export both fit pictures
// this way, so an exported picture is framed as the editor saw it.
//
// Aspect settings: 1 and 4 or more fill the whole frame; 2 is 4:3 and 3 is 16:9 (the
// frame is pillarboxed or letterboxed to that ratio; 16:9 always letterboxes); 0 and
// below keep the picture's own ratio, frames of 720 x 576, 720 x 480 and 720 x 486
// counting as 4:3. Half widths and heights are truncated.
#pragma once

#include <cstdint>

/// A rectangle in pixels; right and bottom are exclusive.
struct VideoRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const VideoRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

/// Where the picture lies in `frame` and what is left of it.
struct VideoFit {
  VideoRect picture;
  VideoRect firstBar;   // left or top
  VideoRect secondBar;  // right or bottom
  bool barsNeeded = false;
};

/// Fits a picture of `source` (its width and height count; a scan kind of 2, one
/// field a buffer, doubles its height) into `frame` by `aspect`.
VideoFit FitVideoRect(const VideoRect& source, const VideoRect& frame, int32_t aspect, int32_t scanKind = 0);
