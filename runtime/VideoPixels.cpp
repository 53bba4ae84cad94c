/*
 * Converts packed RGB rows to 4:2:2 with integer arithmetic, and edits byte buffers in place or
 * extracts alpha from them. Both public converters only choose coefficients, pixel size and
 * channel positions; one shared loop walks the rows and encodes two pixels at a time. The caller
 * supplies all buffers, and no sizes are checked.
 */
#include "runtime/VideoPixels.h"

namespace {

// Weights are scaled by 256. Each luma row sums to 220, so white gives (220 * 255 + 128) >> 8 =
// 219, and adding 16 makes 235.
struct Coefficients {
  int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr Coefficients kBt601{66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr Coefficients kBt709{47, 157, 16, -26, -87, 112, 112, -102, -10};

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

uint8_t Luma(const Coefficients& c, int r, int g, int b) { return Clamp(((c.yr * r + c.yg * g + c.yb * b + 128) >> 8) + 16); }

/// One pair of pixels (the second may repeat the first at an odd width's end).
void Pair(const Coefficients& c, int r0, int g0, int b0, int r1, int g1, int b1, uint8_t* out) {
  // Chroma is shared by the pair, so it comes from the truncated average: 10 and 13 give 11.
  const int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
  // The sum can be negative and the shift must round down: pure red in BT.601 gives -9562 >> 8 =
  // -38, stored as 90.
  out[0] = Clamp(((c.ur * r + c.ug * g + c.ub * b + 128) >> 8) + 128);
  out[1] = Luma(c, r0, g0, b0);
  out[2] = Clamp(((c.vr * r + c.vg * g + c.vb * b + 128) >> 8) + 128);
  out[3] = Luma(c, r1, g1, b1);
}

/// Rows of `bytesPerPixel` pixels with red, green and blue at the given byte places.
void Convert(const Coefficients& c, int rows, int width, const uint8_t* src, int srcLine, int bpp, int ri, int gi,
             int bi, uint8_t* dst, int dstLine) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcLine;
    uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstLine;
    for (int x = 0; x < width; x += 2) {
      const uint8_t* p0 = s + x * bpp;
      // An odd last pixel is paired with itself, so width 5 writes three groups, 12 bytes per row.
      const uint8_t* p1 = x + 1 < width ? p0 + bpp : p0;
      Pair(c, p0[ri], p0[gi], p0[bi], p1[ri], p1[gi], p1[bi], d + (x / 2) * 4);
    }
  }
}

}  // namespace

void ConvertRGBToYUV422(int height, int width, uint8_t* destination, int sourceLineSize, const uint8_t* source,
                        int destinationLineSize) {
  Convert(width <= 800 ? kBt601 : kBt709, height, width, source, sourceLineSize, 3, 2, 1, 0, destination,
          destinationLineSize);
}

void SwapRedBlue32(uint8_t* pixels, std::size_t byteCount) {
  // Adding to `i` avoids the unsigned wrap of `byteCount - 3` on tiny buffers; with 10 bytes, the
  // last two stay unchanged.
  for (std::size_t i = 0; i + 3 < byteCount; i += 4) {
    const uint8_t t = pixels[i];
    pixels[i] = pixels[i + 2];
    pixels[i + 2] = t;
  }
}

void ConvertRGBA32ToYUV422(int rows, int width, const uint8_t* source, int sourceLineSize, uint8_t* destination,
                           int destinationLineSize) {
  Convert(kBt601, rows, width, source, sourceLineSize, 4, 0, 1, 2, destination, destinationLineSize);
}

void ExtractAlpha32(uint8_t* key, int height, int width, const uint8_t* pixels) {
  const std::size_t n = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  for (std::size_t i = 0; i < n; ++i) key[i] = pixels[i * 4 + 3];
}

void InvertBuffer8(uint8_t* buffer, std::size_t byteCount) {
  for (std::size_t i = 0; i < byteCount; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
}

void ScaleBuffer8(uint8_t* buffer, std::size_t byteCount, double factor) {
  if (factor < 0) factor = 0;
  if (factor > 1) factor = 1;
  // The fraction is dropped: 255 at 0.5 becomes 127.
  for (std::size_t i = 0; i < byteCount; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] * factor);
}
