// Draws a decoded video frame into a 32-bit picture (the display window's back
// surface), stretched into a rectangle by nearest pixel, both fields or one field with
// its lines doubled, as the video window shows it. 8-bit 4:2:2 frames are converted
// with the video pipeline's coefficients (BT.601 up to 800 pixels wide, BT.709 wider);
// 32-bit frames (B, G, R, unused) are copied. Each frame line is converted once however
// many picture lines it fills. No Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/draw/DSurface.h"
#include "runtime/PixelImage.h"

/// A frame's pixels as the painter reads them.
struct FramePixels {
  const uint8_t* data = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 16;  // 16 (UYVY) or 32
};

class VideoFramePainter {
 public:
  /// Draws `frame` into `dest` of `target` (clipped to the picture): `field` 0 draws the
  /// frame's lines, 1 or 2 that field only (line 2i + field - 1 fills picture row i of
  /// the field). False, drawing nothing, for a frame it cannot read.
  bool Paint(const FramePixels& frame, PixelImage& target, const DRect& dest, int field);

 private:
  std::vector<uint32_t> m_line;
  std::vector<int> m_columns;
};
