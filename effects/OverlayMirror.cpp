/*
 * Unpacks a mirror area into edges, then works out which part of the editor window is copied and
 * where it lands in the overlay. Both functions are plain arithmetic without shared state, so a
 * plan depends on its arguments alone.
 */
#include "effects/OverlayMirror.h"

#include <algorithm>
#include <cmath>

OverlayArea OverlayArea::FromPacked(int64_t packed) {
  const uint64_t v = uint64_t(packed);
  OverlayArea a;
  // For example, 0x000A001400648032 gives left 10, top 20, right 110, bottom 70 and noEnlarge
  // true.
  a.left = int32_t((v >> 48) & 0xFFFF);
  a.top = int32_t((v >> 32) & 0xFFFF);
  a.right = a.left + int32_t((v >> 16) & 0xFFFF);
  a.bottom = a.top + int32_t(v & 0x7FFF);
  a.noEnlarge = (v & 0x8000) != 0;
  return a;
}

OverlayMirrorPlan PlanOverlayMirror(int32_t windowWidth, int32_t windowHeight, int32_t border, int32_t caption,
                                    const OverlayArea& area, int32_t overlayWidth, int32_t overlayHeight) {
  OverlayMirrorPlan plan;
  MirrorRect& s = plan.source;
  // Each axis falls back by itself: equal edges take the window's whole client extent on that
  // axis.
  const bool wholeWidth = area.left == area.right, wholeHeight = area.top == area.bottom;
  s.width = wholeWidth ? windowWidth - 2 * border : area.right - area.left;
  s.height = wholeHeight ? windowHeight - 2 * border - caption : area.bottom - area.top;
  s.x = wholeWidth ? border : area.left;
  s.y = wholeHeight ? border + caption : area.top;
  const int32_t destinationWidth = overlayWidth - 4, destinationHeight = overlayHeight - 4;
  // No-enlarge keeps a source that fits at its own size.
  const int32_t usableWidth = area.noEnlarge ? std::min(s.width, destinationWidth - 4) : destinationWidth - 4;
  const int32_t usableHeight = area.noEnlarge ? std::min(s.height, destinationHeight - 4) : destinationHeight - 4;
  // The plan leaves with empty still true, and the divisions below never meet a zero size.
  if (s.width <= 0 || s.height <= 0 || usableWidth <= 0 || usableHeight <= 0) return plan;
  // The largest picture of the source's aspect that the usable size holds.
  const double scale = std::min(double(usableWidth) / s.width, double(usableHeight) / s.height);
  MirrorRect& d = plan.destination;
  d.width = std::max(1, int32_t(std::lround(s.width * scale)));
  d.height = std::max(1, int32_t(std::lround(s.height * scale)));
  // A 400 x 100 source in a 208 x 108 overlay scales by 0.5 to 200 x 50, placed at x 4, y 29.
  d.x = destinationWidth / 2 - d.width / 2 + 2;
  d.y = destinationHeight / 2 - d.height / 2 + 2;
  plan.empty = false;
  return plan;
}
