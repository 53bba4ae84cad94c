#include "video/PixelConversion.h"

#include <cstring>
#include <vector>

#include "base/DebugFlags.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "video/ConversionTiming.h"

namespace videopixels {

bool IsHighDefinition(int type, int width) {
  if (type == kTypeSD) return false;
  if (type == kTypeHD) return true;
  return width > kStandardDefinitionMaxWidth;
}

}  // namespace videopixels

using videopixels::ClipLuma8;

int CalculateYUV422Pitch(int width, int depth) {
  switch (depth) {
    case 8:
    case 16:
      return width * 2;
    case 10:
    case 20:
      return (width + 47) / 48 * 128;
    default:
      LogMessage("CalculateYUV422Pitch ERROR - unsupported bit depth %d", depth);
      return 0;
  }
}

// RGB to UYVY -----------------------------------------------------------------------

namespace {

struct RgbToYuv {
  int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr RgbToYuv kToBt601{66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr RgbToYuv kToBt709{47, 157, 16, -26, -87, 112, 112, -102, -10};
constexpr RgbToYuv kToBt709Alt{47, 157, 16, -25, -87, 112, 112, -102, -10};

// Shifts right are arithmetic; every result is cut to 8 bits.
template <const RgbToYuv& C>
inline uint8_t LumaOf(int r, int g, int b) {
  return uint8_t(((C.yr * r + C.yg * g + C.yb * b + 128) >> 8) + 16);
}

/// Pixels of `Size` bytes with red, green and blue at bytes R, G and B.
template <const RgbToYuv& C, int Size, int R, int G, int B>
void RgbLinesToUyvy(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                    int destinationPitch) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int p = 0; p < pairs; ++p, s += 2 * Size, d += 4) {
      const int r0 = s[R], g0 = s[G], b0 = s[B];
      const int r1 = s[Size + R], g1 = s[Size + G], b1 = s[Size + B];
      const int r = (r0 + r1) >> 1, g = (g0 + g1) >> 1, b = (b0 + b1) >> 1;
      d[0] = uint8_t(((C.ur * r + C.ug * g + C.ub * b + 128) >> 8) + 128);
      d[1] = LumaOf<C>(r0, g0, b0);
      d[2] = uint8_t(((C.vr * r + C.vg * g + C.vb * b + 128) >> 8) + 128);
      d[3] = LumaOf<C>(r1, g1, b1);
    }
    if (width & 1) {
      const int r = s[R], g = s[G], b = s[B];
      d[0] = uint8_t(((C.ur * r + C.ug * g + C.ub * b + 128) >> 8) + 128);
      d[1] = d[3] = LumaOf<C>(r, g, b);
      d[2] = uint8_t(((C.vr * r + C.vg * g + C.vb * b + 128) >> 8) + 128);
    }
  }
}

}  // namespace

bool ConvertBGR32ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch) {
  RgbLinesToUyvy<kToBt601, 4, 2, 1, 0>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertBGR32ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                          int destinationPitch) {
  RgbLinesToUyvy<kToBt709, 4, 2, 1, 0>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertRGBA32ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                         int destinationPitch) {
  RgbLinesToUyvy<kToBt601, 4, 0, 1, 2>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertRGBA32ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                           int destinationPitch) {
  RgbLinesToUyvy<kToBt709Alt, 4, 0, 1, 2>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertRGB24ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch) {
  RgbLinesToUyvy<kToBt601, 3, 0, 1, 2>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertBGR24ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch) {
  RgbLinesToUyvy<kToBt601, 3, 2, 1, 0>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertBGR24ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                          int destinationPitch) {
  RgbLinesToUyvy<kToBt709, 3, 2, 1, 0>(lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool ConvertRGBToYUV422ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                              uint8_t* destination, int destinationPitch) {
  return videopixels::IsHighDefinition(type, width)
             ? ConvertBGR24ToUYVYHD(lines, width, source, sourcePitch, destination, destinationPitch)
             : ConvertBGR24ToUYVY(lines, width, source, sourcePitch, destination, destinationPitch);
}

void ConvertRGBToGreyUYVY(int pixelSize, int lines, int width, const uint8_t* source, int sourcePitch,
                          uint8_t* destination, int destinationPitch) {
  if ((pixelSize != 3 && pixelSize != 4) || source == nullptr || destination == nullptr) return;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(lines - 1 - line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int x = 0; x < width; ++x, s += pixelSize, d += 2) {
      d[0] = 128;
      d[1] = uint8_t((s[0] + s[1] + s[2]) * 73 / 255 + 16);
    }
  }
}

void ConvertRGB24ToGreyUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                            int destinationPitch) {
  ConvertRGBToGreyUYVY(3, lines, width, source, sourcePitch, destination, destinationPitch);
}

void ConvertRGB32ToGreyUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                            int destinationPitch) {
  ConvertRGBToGreyUYVY(4, lines, width, source, sourcePitch, destination, destinationPitch);
}

// UYVY to RGB -----------------------------------------------------------------------

namespace {

// B = y + a·u, G = y − (b·v + c·u), R = y + d·v in single precision, with
// u = U − 128, v = V − 128 and y = (Y − 16) × 1.164383. The products of the 256 values
// of each sample are kept in tables: the sums are then the same single-precision sums.
struct YuvToRgbTables {
  float y[256], au[256], bv[256], cu[256], dv[256];
  YuvToRgbTables(float a, float b, float c, float d) {
    for (int i = 0; i < 256; ++i) {
      y[i] = float(i - 16) * 1.164383f;
      const float s = float(i - 128);
      au[i] = a * s;
      bv[i] = b * s;
      cu[i] = c * s;
      dv[i] = d * s;
    }
  }
};

const YuvToRgbTables& Bt601Tables() {
  static const YuvToRgbTables tables(2.017232f, 0.812968f, 0.391762f, 1.596027f);
  return tables;
}

const YuvToRgbTables& Bt709Tables() {
  static const YuvToRgbTables tables(2.11240234375f, 0.53291015625f, 0.21325f, 1.7927421875f);
  return tables;
}

inline uint8_t ClampToByte(float v) { return v < 0.0f ? 0 : v > 255.0f ? 255 : uint8_t(int(v)); }

template <int Size>
void UyvyLinesToBgr(const YuvToRgbTables& t, int lines, int width, const uint8_t* source, int sourcePitch,
                    uint8_t* destination, int destinationPitch) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int p = 0; p < pairs; ++p, s += 4, d += 2 * Size) {
      const float au = t.au[s[0]], dv = t.dv[s[2]], g = t.bv[s[2]] + t.cu[s[0]];
      const float y0 = t.y[s[1]], y1 = t.y[s[3]];
      d[0] = ClampToByte(y0 + au);
      d[1] = ClampToByte(y0 - g);
      d[2] = ClampToByte(y0 + dv);
      d[Size] = ClampToByte(y1 + au);
      d[Size + 1] = ClampToByte(y1 - g);
      d[Size + 2] = ClampToByte(y1 + dv);
      if constexpr (Size == 4) {
        d[3] = 0;
        d[7] = 0;
      }
    }
  }
}

}  // namespace

bool Convert_YUV422_To_BGR24(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch) {
  UyvyLinesToBgr<3>(Bt601Tables(), lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR24_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch) {
  UyvyLinesToBgr<3>(Bt709Tables(), lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR32(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch) {
  UyvyLinesToBgr<4>(Bt601Tables(), lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR32_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch) {
  UyvyLinesToBgr<4>(Bt709Tables(), lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR24_Auto(int lines, int width, const uint8_t* source, int sourcePitch,
                                  uint8_t* destination, int destinationPitch) {
  return Convert_YUV422_To_BGR24_ByType(0, lines, width, source, sourcePitch, destination, destinationPitch);
}

bool Convert_YUV422_To_BGR32_Auto(int lines, int width, const uint8_t* source, int sourcePitch,
                                  uint8_t* destination, int destinationPitch) {
  return Convert_YUV422_To_BGR32_ByType(0, lines, width, source, sourcePitch, destination, destinationPitch);
}

bool Convert_YUV422_To_BGR24_ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                                    uint8_t* destination, int destinationPitch) {
  return videopixels::IsHighDefinition(type, width)
             ? Convert_YUV422_To_BGR24_HD709(lines, width, source, sourcePitch, destination, destinationPitch)
             : Convert_YUV422_To_BGR24(lines, width, source, sourcePitch, destination, destinationPitch);
}

bool Convert_YUV422_To_BGR32_ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                                    uint8_t* destination, int destinationPitch) {
  return videopixels::IsHighDefinition(type, width)
             ? Convert_YUV422_To_BGR32_HD709(lines, width, source, sourcePitch, destination, destinationPitch)
             : Convert_YUV422_To_BGR32(lines, width, source, sourcePitch, destination, destinationPitch);
}

// 8 and 10 bits ------------------------------------------------------------------------

namespace {

ConversionTiming g_to10Timing;
ConversionTiming g_from10Timing;

inline void Store32(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

/// One group of six pixels (12 UYVY bytes) in four words.
inline void PackGroup(const uint8_t* s, uint8_t* d) {
  Store32(d, uint32_t(s[0]) << 2 | uint32_t(ClipLuma8(s[1])) << 12 | uint32_t(s[2]) << 22);
  Store32(d + 4, uint32_t(ClipLuma8(s[3])) << 2 | uint32_t(s[4]) << 12 | uint32_t(ClipLuma8(s[5])) << 22);
  Store32(d + 8, uint32_t(s[6]) << 2 | uint32_t(ClipLuma8(s[7])) << 12 | uint32_t(s[8]) << 22);
  Store32(d + 12, uint32_t(ClipLuma8(s[9])) << 2 | uint32_t(s[10]) << 12 | uint32_t(ClipLuma8(s[11])) << 22);
}

inline void UnpackGroup(const uint8_t* s, uint8_t* d) {
  const uint32_t w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8), w3 = Load32(s + 12);
  d[0] = uint8_t(w0 >> 2);
  d[1] = uint8_t(w0 >> 12);
  d[2] = uint8_t(w0 >> 22);
  d[3] = uint8_t(w1 >> 2);
  d[4] = uint8_t(w1 >> 12);
  d[5] = uint8_t(w1 >> 22);
  d[6] = uint8_t(w2 >> 2);
  d[7] = uint8_t(w2 >> 12);
  d[8] = uint8_t(w2 >> 22);
  d[9] = uint8_t(w3 >> 2);
  d[10] = uint8_t(w3 >> 12);
  d[11] = uint8_t(w3 >> 22);
}

}  // namespace

bool ConvertYUV422To10Bit(int sourcePitch, int width, int lines, const uint8_t* source, uint8_t* destination,
                          int destinationPitch, int flip) {
  PerformanceTimer timer;
  if (sourcePitch == -1) sourcePitch = CalculateYUV422Pitch(width, 8);
  if (destinationPitch == -1) destinationPitch = CalculateYUV422Pitch(width, 10);
  const bool bottomUp = (flip & 0xFF) != 0;
  const int groups = width / 6;
  const int rest = width - groups * 6;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(bottomUp ? lines - 1 - line : line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int g = 0; g < groups; ++g) PackGroup(s + g * 12, d + g * 16);
    if (rest > 0) {
      // The last pixels in one more group, in the order of a whole one; the samples
      // it does not hold are 0.
      uint8_t tail[16] = {};
      for (int c = 0; c < rest * 2; ++c) {
        const uint8_t v = s[groups * 12 + c];
        videopixels::SetSample10(tail, c, uint32_t(c & 1 ? ClipLuma8(v) : v) << 2);
      }
      std::memcpy(d + groups * 16, tail, 16);
    }
  }
  timer.Stop();
  if (g_to10Timing.Add(timer.ElapsedMicroseconds(), 400))
    debugflags::VideoBitTranslationTiming.Debug("8->10 Convert took %I64d avg %d", g_to10Timing.Last(),
                                                int(g_to10Timing.Average()));
  return true;
}

bool ConvertYUV422From10Bit(const uint8_t* source, int width, int lines, std::size_t sourceSize, int sourcePitch,
                            uint8_t* destination, std::size_t destinationSize, int destinationPitch) {
  PerformanceTimer timer;
  if (sourcePitch == -1) sourcePitch = CalculateYUV422Pitch(width, 10);
  if (destinationPitch == -1) destinationPitch = CalculateYUV422Pitch(width, 8);
  const int groups = width / 6;
  const int rest = width - groups * 6;
  for (int line = 0; line < lines; ++line) {
    if (uint64_t(line + 1) * uint64_t(sourcePitch) > sourceSize) {
      LogMessage("Out of source");
      break;
    }
    if (uint64_t(line + 1) * uint64_t(destinationPitch) > destinationSize) {
      LogMessage("Out of dest");
      break;
    }
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int g = 0; g < groups; ++g) UnpackGroup(s + g * 16, d + g * 12);
    for (int c = 0; c < rest * 2; ++c)
      d[groups * 12 + c] = uint8_t(videopixels::Sample10(s + groups * 16, c) >> 2);
  }
  timer.Stop();
  if (g_from10Timing.Add(timer.ElapsedMicroseconds(), 400))
    debugflags::VideoBitTranslationTiming.Debug("Convert took %I64d avg %d max %d", g_from10Timing.Last(),
                                                int(g_from10Timing.Average()), int(g_from10Timing.Maximum()));
  return true;
}

void ConvertTextStripTo10Bit(int width, const uint8_t* strip, uint8_t* destination) {
  constexpr int kStripLines = 30;
  if (strip == nullptr || destination == nullptr || width <= 0) return;
  // Strip lines are whole 4-byte multiples, as the bitmap that holds them.
  const int stripPitch = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> grey(std::size_t(width) * 2 * kStripLines);
  ConvertRGB24ToGreyUYVY(kStripLines, width, strip, stripPitch, grey.data(), width * 2);
  ConvertYUV422To10Bit(width * 2, width, kStripLines, grey.data(), destination, -1, 0);
}

void ClampLuma10Bit(uint8_t* groups) {
  for (int c = 1; c < 24; c += 2)
    if (videopixels::Sample10(groups, c) > 1016) videopixels::SetSample10(groups, c, 1016);
}

void DumpYUV10BitGroups(const uint8_t* groups) {
  static const char* const kNames[4] = {"Cb", "Y", "Cr", "Y"};
  for (int c = 0; c < 24; ++c) {
    const uint32_t v = videopixels::Sample10(groups, c);
    LogMessage("Offset %d, %s = %x %x ", c, kNames[c % 4], v >> 2, v);
  }
}

// Byte orders ---------------------------------------------------------------------------

void SwapRedBlue24(uint8_t* pixels, std::size_t byteCount) {
  for (std::size_t i = 0; i + 2 < byteCount; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

void PackYUV444ToUYVY(int width, int lines, const uint8_t* source, int sourcePitch, uint8_t* destination,
                      int destinationPitch, bool firstChroma) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int p = 0; p < pairs; ++p, s += 6, d += 4) {
      d[0] = firstChroma ? s[1] : uint8_t((s[1] + s[4]) >> 1);
      d[1] = s[0];
      d[2] = firstChroma ? s[2] : uint8_t((s[2] + s[5]) >> 1);
      d[3] = s[3];
    }
  }
}

void UnpackUYVYToYUV444(int width, uint8_t* destination, const uint8_t* source, int lines, int sourcePitch,
                        int destinationPitch) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int p = 0; p < pairs; ++p, s += 4, d += 6) {
      d[0] = s[1];
      d[1] = s[0];
      d[2] = s[2];
      d[3] = s[3];
      d[4] = s[0];
      d[5] = s[2];
    }
  }
}
