#include "video/PixelConversion.h"

#include <immintrin.h>

#include <algorithm>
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

bool HasShuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

/// Pairs [first, pairs) of one line, plain, and the odd last pixel.
template <const RgbToYuv& C, int Size, int R, int G, int B>
void RgbPairsToUyvy(const uint8_t* s, uint8_t* d, int first, int width) {
  const int pairs = width / 2;
  s += first * 2 * Size;
  d += first * 4;
  for (int p = first; p < pairs; ++p, s += 2 * Size, d += 4) {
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

/// Four pixels as 32-bit lanes holding their bytes 0, 1, 2 (and 3 for 4-byte pixels).
template <int Size>
__attribute__((target("ssse3"))) inline __m128i LoadFourPixels(const uint8_t* s) {
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  if constexpr (Size == 4) return in;
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm_shuffle_epi8(in, spread);
}

/// Four pairs at a time with the integer operations of the plain form (the same
/// bytes); returns the pairs done.
template <const RgbToYuv& C, int Size, int R, int G, int B>
__attribute__((target("ssse3"))) int RgbPairsToUyvyVector(const uint8_t* s, uint8_t* d, int width) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i yr = _mm_set1_epi16(int16_t(C.yr)), yg = _mm_set1_epi16(int16_t(C.yg)),
                yb = _mm_set1_epi16(int16_t(C.yb));
  const __m128i c128w = _mm_set1_epi16(128), c16w = _mm_set1_epi16(16), c128 = _mm_set1_epi32(128);
  // (red, green) and (blue, 1) pairs against (weight of red, weight of green) and
  // (weight of blue, 128): the sums of the plain form, rounding term included.
  auto weights = [](int low, int high) { return _mm_set1_epi32(int32_t(uint32_t(uint16_t(low)) | uint32_t(high) << 16)); };
  const __m128i uRG = weights(C.ur, C.ug), uB1 = weights(C.ub, 128);
  const __m128i vRG = weights(C.vr, C.vg), vB1 = weights(C.vb, 128);
  const __m128i one16 = _mm_set1_epi32(1 << 16);
  int p = 0;
  // The last loads of 3-byte pixels read 4 bytes past their pixels: those come from
  // the pixels after the group, so a group is done this way only when 2 more follow.
  const int limit = Size == 3 ? (width - 2) / 2 : width / 2;
  for (; p + 4 <= limit; p += 4, s += 8 * Size, d += 16) {
    const __m128i a = LoadFourPixels<Size>(s), b = LoadFourPixels<Size>(s + 4 * Size);
    auto channel = [&](__m128i x, int at) { return _mm_and_si128(_mm_srli_epi32(x, 8 * at), byteMask); };
    const __m128i r = _mm_packs_epi32(channel(a, R), channel(b, R));
    const __m128i g = _mm_packs_epi32(channel(a, G), channel(b, G));
    const __m128i bl = _mm_packs_epi32(channel(a, B), channel(b, B));
    // Luma of every pixel: below 65536, so 16-bit lanes and a logical shift hold it.
    __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, yr), _mm_mullo_epi16(g, yg)),
                              _mm_add_epi16(_mm_mullo_epi16(bl, yb), c128w));
    y = _mm_add_epi16(_mm_srli_epi16(y, 8), c16w);
    // The pair averages.
    const __m128i rm = _mm_srai_epi32(_mm_madd_epi16(r, ones), 1);
    const __m128i gm = _mm_srai_epi32(_mm_madd_epi16(g, ones), 1);
    const __m128i bm = _mm_srai_epi32(_mm_madd_epi16(bl, ones), 1);
    const __m128i rg = _mm_or_si128(rm, _mm_slli_epi32(gm, 16));
    const __m128i b1 = _mm_or_si128(bm, one16);
    const __m128i u = _mm_and_si128(
        _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rg, uRG), _mm_madd_epi16(b1, uB1)), 8), c128),
        byteMask);
    const __m128i v = _mm_and_si128(
        _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rg, vRG), _mm_madd_epi16(b1, vB1)), 8), c128),
        byteMask);
    // Words U|Y0<<8, V|Y1<<8, … : the bytes U0 Y0 V0 Y1 of each pair.
    const __m128i chroma = _mm_or_si128(u, _mm_slli_epi32(v, 16));
    const __m128i out = _mm_or_si128(chroma, _mm_slli_epi16(_mm_and_si128(y, _mm_set1_epi16(0xFF)), 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  return p;
}

/// Pixels of `Size` bytes with red, green and blue at bytes R, G and B.
template <const RgbToYuv& C, int Size, int R, int G, int B>
void RgbLinesToUyvy(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                    int destinationPitch) {
  const bool vector = HasShuffles();
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    const int done = vector ? RgbPairsToUyvyVector<C, Size, R, G, B>(s, d, width) : 0;
    RgbPairsToUyvy<C, Size, R, G, B>(s, d, done, width);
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

struct YuvToRgbCoefficients {
  float a, b, c, d;
};
constexpr YuvToRgbCoefficients kFromBt601{2.017232f, 0.812968f, 0.391762f, 1.596027f};
constexpr YuvToRgbCoefficients kFromBt709{2.11240234375f, 0.53291015625f, 0.21325f, 1.7927421875f};


/// Pairs [first, pairs) of one line, plain.
template <int Size>
void UyvyPairsToBgr(const YuvToRgbTables& t, const uint8_t* s, uint8_t* d, int first, int pairs) {
  s += first * 4;
  d += first * 2 * Size;
  for (int p = first; p < pairs; ++p, s += 4, d += 2 * Size) {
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

/// Four pairs at a time with the same single-precision operations as the plain form
/// (so the same bytes); returns the pairs done.
template <int Size>
__attribute__((target("ssse3"))) int UyvyPairsToBgrVector(const YuvToRgbCoefficients& k, const uint8_t* s,
                                                            uint8_t* d, int pairs) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128 c128 = _mm_set1_ps(128.0f), c16 = _mm_set1_ps(16.0f), scale = _mm_set1_ps(1.164383f);
  const __m128 a = _mm_set1_ps(k.a), b = _mm_set1_ps(k.b), c = _mm_set1_ps(k.c), dd = _mm_set1_ps(k.d);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  // B G R 0 words to B G R bytes: 16 bytes to the first 12.
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int p = 0;
  // A 3-byte form stores 16 bytes for 12: the last four pairs go the plain way.
  const int vectorPairs = Size == 3 ? pairs - 4 : pairs;
  for (; p + 4 <= vectorPairs; p += 4, s += 16, d += 8 * Size) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // The integer differences are exact in single precision, as in the tables.
    const __m128 u = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(in, byteMask)), c128);
    const __m128 v = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(in, 16), byteMask)), c128);
    const __m128 y0 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(in, 8), byteMask)), c16), scale);
    const __m128 y1 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_srli_epi32(in, 24)), c16), scale);
    const __m128 au = _mm_mul_ps(a, u), dv = _mm_mul_ps(dd, v);
    const __m128 g = _mm_add_ps(_mm_mul_ps(b, v), _mm_mul_ps(c, u));
    auto clamp = [&](__m128 x) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), top)); };
    auto pixel = [&](__m128 y) {
      return _mm_or_si128(_mm_or_si128(clamp(_mm_add_ps(y, au)), _mm_slli_epi32(clamp(_mm_sub_ps(y, g)), 8)),
                          _mm_slli_epi32(clamp(_mm_add_ps(y, dv)), 16));
    };
    const __m128i even = pixel(y0), odd = pixel(y1);
    const __m128i first = _mm_unpacklo_epi32(even, odd), second = _mm_unpackhi_epi32(even, odd);
    if constexpr (Size == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), second);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(first, squeeze));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm_shuffle_epi8(second, squeeze));
    }
  }
  return p;
}

template <int Size>
void UyvyLinesToBgr(const YuvToRgbTables& t, const YuvToRgbCoefficients& k, int lines, int width,
                    const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch) {
  const int pairs = width / 2;
  const bool vector = HasShuffles();
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    const int done = vector ? UyvyPairsToBgrVector<Size>(k, s, d, pairs) : 0;
    UyvyPairsToBgr<Size>(t, s, d, done, pairs);
  }
}

}  // namespace

bool Convert_YUV422_To_BGR24(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch) {
  UyvyLinesToBgr<3>(Bt601Tables(), kFromBt601, lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR24_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch) {
  UyvyLinesToBgr<3>(Bt709Tables(), kFromBt709, lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR32(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch) {
  UyvyLinesToBgr<4>(Bt601Tables(), kFromBt601, lines, width, source, sourcePitch, destination, destinationPitch);
  return true;
}

bool Convert_YUV422_To_BGR32_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch) {
  UyvyLinesToBgr<4>(Bt709Tables(), kFromBt709, lines, width, source, sourcePitch, destination, destinationPitch);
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
  // Never past a destination line: a pitch narrower than the width's groups (an older
  // pitch without room for the last pixels) takes the groups it has room for.
  const int groups = std::min(width / 6, destinationPitch / 16);
  const int rest = groups * 16 + 16 <= destinationPitch ? std::min(width - groups * 6, 5) : 0;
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
