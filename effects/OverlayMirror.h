// The overlay mirror of a plug-in editor: every 100 ms the effects' UI thread copies the
// picture of the editor window (or a part of it) into an overlay window, stretched to
// fit with its aspect kept and centred.
//
// The area a caller names is packed into 64 bits: x in bits 48-63, y in 32-47, width in
// 16-31, height in 0-14, and bit 15 asks never to enlarge the picture. An area of all
// zeros mirrors the editor's whole client area (its window less frame and caption).
#pragma once

#include <cstdint>

struct OverlayArea {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool noEnlarge = false;

  static OverlayArea FromPacked(int64_t packed);
  bool operator==(const OverlayArea&) const = default;
};

struct MirrorRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MirrorRect&) const = default;
};

struct OverlayMirrorPlan {
  MirrorRect source;       // in the editor's window, frame and caption included
  MirrorRect destination;  // in the overlay's window
  bool empty = true;       // nothing to copy
};

/// What the mirror copies from an editor window of `windowWidth` x `windowHeight`
/// (frame `border` on every side, caption `caption` high) into an overlay window of
/// `overlayWidth` x `overlayHeight`: the overlay less 2 pixels each side, less 4 more,
/// the source's aspect kept, centred; with no-enlarge a source that fits keeps its size.
OverlayMirrorPlan PlanOverlayMirror(int32_t windowWidth, int32_t windowHeight, int32_t border, int32_t caption,
                                    const OverlayArea& area, int32_t overlayWidth, int32_t overlayHeight);
