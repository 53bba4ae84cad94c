#include "gui/draw/SoftRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVIX_RASTER_AVX2 1
#endif

namespace softraster {
namespace {

inline uint32_t Mul255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

// Source over destination, each channel (s * a + d * (255 - a) + 127) / 255. The sum is at
// most 255 * 255, so for t = sum + 128, (t + (t >> 8)) >> 8 is that quotient exactly, and two
// channels fit a 32-bit word sixteen bits apart.
inline uint32_t BlendPixel(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24, ia = 255 - a;
  if (a == 255) return src;
  if (a == 0) return dst;
  uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((src >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

#if defined(__SSE2__)
// BlendPixel on four pixels at once: each channel's t = s * a + d * (255 - a) + 128 fits a
// 16-bit lane, and (t + (t >> 8)) >> 8 is the upper half of t * 257 for every t up to 65280
// (t is at most 255 * 255 + 128), so one unsigned high multiply gives BlendPixel's result to
// the bit (a source alpha of 0 or 255 gives the destination or the source, as there).
inline __m128i BlendFour(__m128i src, __m128i dst) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  __m128i a = _mm_srli_epi32(src, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  const __m128i aLo = _mm_unpacklo_epi32(a, a), aHi = _mm_unpackhi_epi32(a, a);
  const auto channel = [&](__m128i s, __m128i d, __m128i alpha) {
    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, alpha), _mm_mullo_epi16(d, _mm_sub_epi16(full, alpha))),
                              half);
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
  };
  const __m128i lo = channel(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), aLo);
  const __m128i hi = channel(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), aHi);
  return _mm_packus_epi16(lo, hi);
}
#endif

#if defined(ORVIX_RASTER_AVX2)
// BlendFour on eight pixels: the unpacks and the pack work within each 128-bit half, so
// each half is BlendFour's to the bit.
__attribute__((target("avx2"))) inline __m256i BlendEight(__m256i src, __m256i dst) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
  // Each pixel's alpha byte in the four 16-bit lanes its channels take after the unpacks.
  const __m256i alphaLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1,
                                           3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i alphaHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11,
                                           -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m256i aLo = _mm256_shuffle_epi8(src, alphaLo), aHi = _mm256_shuffle_epi8(src, alphaHi);
  const __m256i sLo = _mm256_unpacklo_epi8(src, zero), dLo = _mm256_unpacklo_epi8(dst, zero);
  const __m256i sHi = _mm256_unpackhi_epi8(src, zero), dHi = _mm256_unpackhi_epi8(dst, zero);
  __m256i lo = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(sLo, aLo), _mm256_mullo_epi16(dLo, _mm256_sub_epi16(full, aLo))), half);
  lo = _mm256_mulhi_epu16(lo, _mm256_set1_epi16(257));
  __m256i hi = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(sHi, aHi), _mm256_mullo_epi16(dHi, _mm256_sub_epi16(full, aHi))), half);
  hi = _mm256_mulhi_epu16(hi, _mm256_set1_epi16(257));
  return _mm256_packus_epi16(lo, hi);
}

// The whole runs of eight of BlendPixels; answers how many pixels it did.
__attribute__((target("avx2"))) size_t BlendPixelsEight(const uint32_t* from, uint32_t* to, size_t count) {
  size_t i = 0;
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 8 <= count; i += 8) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    // Every alpha byte clear (no alpha bit set), or every one opaque (no alpha bit clear).
    if (_mm256_testz_si256(src, alphas)) continue;
    if (_mm256_testc_si256(src, alphas)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), src);
      continue;
    }
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), BlendEight(src, dst));
  }
  return i;
}

// The whole runs of eight of BlendRow; answers how many pixels it did.
__attribute__((target("avx2"))) size_t BlendRowEight(uint32_t src, uint32_t* row, size_t count) {
  size_t i = 0;
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(src));
  for (; i + 8 <= count; i += 8) {
    const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), BlendEight(eight, dst));
  }
  return i;
}

// BlendEight of one colour over eight pixels, with the colour's share of each channel
// (source times alpha, plus 128, per 16-bit lane) and 255 - alpha worked out before.
__attribute__((target("avx2"))) inline __m256i BlendEightShared(__m256i share, __m256i ia, __m256i dst) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi16(share, _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), ia));
  lo = _mm256_mulhi_epu16(lo, _mm256_set1_epi16(257));
  __m256i hi = _mm256_add_epi16(share, _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), ia));
  hi = _mm256_mulhi_epu16(hi, _mm256_set1_epi16(257));
  return _mm256_packus_epi16(lo, hi);
}

// The same on four pixels.
inline __m128i BlendFourShared(__m128i share, __m128i ia, __m128i dst) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_add_epi16(share, _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), ia));
  lo = _mm_mulhi_epu16(lo, _mm_set1_epi16(257));
  __m128i hi = _mm_add_epi16(share, _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), ia));
  hi = _mm_mulhi_epu16(hi, _mm_set1_epi16(257));
  return _mm_packus_epi16(lo, hi);
}

// One colour over `rows` rows of `count` pixels, `pitch` pixels apart: BlendRowEight with
// the colour's share worked out once for the rectangle. A row's last pixels that make no
// whole run of eight (or four) are done as one more run ending at the row's end, its
// destination read before the runs it overlaps are written: each pixel's result depends
// on its own destination alone, so the overlapped pixels get the same value twice.
__attribute__((target("avx2"))) void BlendRectangleEight(uint32_t src, uint32_t* row, std::ptrdiff_t pitch, int rows,
                                                         size_t count) {
  const uint32_t a = src >> 24;
  const __m256i ia = _mm256_set1_epi16(static_cast<short>(255 - a));
  const __m256i share = _mm256_add_epi16(
      _mm256_mullo_epi16(_mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(src)), _mm256_setzero_si256()),
                         _mm256_set1_epi16(static_cast<short>(a))),
      _mm256_set1_epi16(128));
  const __m128i shareFour = _mm256_castsi256_si128(share), iaFour = _mm256_castsi256_si128(ia);
  for (int y = 0; y < rows; ++y, row += pitch) {
    if (count >= 8) {
      __m256i* last = reinterpret_cast<__m256i*>(row + count - 8);
      const __m256i lastDst = _mm256_loadu_si256(last);
      for (size_t i = 0; i + 8 <= count; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(row + i);
        _mm256_storeu_si256(p, BlendEightShared(share, ia, _mm256_loadu_si256(p)));
      }
      if (count % 8 != 0) _mm256_storeu_si256(last, BlendEightShared(share, ia, lastDst));
    } else if (count >= 4) {
      __m128i* first = reinterpret_cast<__m128i*>(row);
      __m128i* last = reinterpret_cast<__m128i*>(row + count - 4);
      const __m128i firstDst = _mm_loadu_si128(first), lastDst = _mm_loadu_si128(last);
      _mm_storeu_si128(first, BlendFourShared(shareFour, iaFour, firstDst));
      _mm_storeu_si128(last, BlendFourShared(shareFour, iaFour, lastDst));
    } else {
      for (size_t i = 0; i < count; ++i) row[i] = BlendPixel(src, row[i]);
    }
  }
}

// BlendEight on sixteen pixels, where the processor has AVX-512: the unpacks and the pack
// work within each 128-bit quarter, so each quarter is BlendFour's to the bit. (The 32-bit
// lane operations take a mask of every lane: their unmasked forms trip GCC 12's
// uninitialised-value warning inside its own header.)
constexpr __mmask16 kAll = 0xFFFF;
__attribute__((target("avx512bw"))) inline __m512i BlendSixteen(__m512i src, __m512i dst) {
  const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255), half = _mm512_set1_epi16(128);
  __m512i a = _mm512_maskz_srli_epi32(kAll, src, 24);
  a = _mm512_or_si512(a, _mm512_maskz_slli_epi32(kAll, a, 16));
  const __m512i aLo = _mm512_maskz_unpacklo_epi32(kAll, a, a), aHi = _mm512_maskz_unpackhi_epi32(kAll, a, a);
  const __m512i sLo = _mm512_unpacklo_epi8(src, zero), dLo = _mm512_unpacklo_epi8(dst, zero);
  const __m512i sHi = _mm512_unpackhi_epi8(src, zero), dHi = _mm512_unpackhi_epi8(dst, zero);
  __m512i lo = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(sLo, aLo), _mm512_mullo_epi16(dLo, _mm512_sub_epi16(full, aLo))), half);
  lo = _mm512_mulhi_epu16(lo, _mm512_set1_epi16(257));
  __m512i hi = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(sHi, aHi), _mm512_mullo_epi16(dHi, _mm512_sub_epi16(full, aHi))), half);
  hi = _mm512_mulhi_epu16(hi, _mm512_set1_epi16(257));
  return _mm512_packus_epi16(lo, hi);
}

// The whole runs of sixteen of BlendPixels; answers how many pixels it did.
__attribute__((target("avx512bw"))) size_t BlendPixelsSixteen(const uint32_t* from, uint32_t* to, size_t count) {
  size_t i = 0;
  const __m512i none = _mm512_setzero_si512(), opaque = _mm512_set1_epi32(255);
  for (; i + 16 <= count; i += 16) {
    const __m512i src = _mm512_loadu_si512(from + i);
    const __m512i alpha = _mm512_maskz_srli_epi32(kAll, src, 24);
    if (_mm512_cmpeq_epi32_mask(alpha, none) == 0xFFFF) continue;
    if (_mm512_cmpeq_epi32_mask(alpha, opaque) == 0xFFFF) {
      _mm512_storeu_si512(to + i, src);
      continue;
    }
    _mm512_storeu_si512(to + i, BlendSixteen(src, _mm512_loadu_si512(to + i)));
  }
  return i;
}

// BlendRectangleEight sixteen pixels at a time; a row's last pixels short of sixteen are
// read and written under a mask of their lanes, the pixels past the row left alone.
__attribute__((target("avx512bw"))) void BlendRectangleSixteen(uint32_t src, uint32_t* row, std::ptrdiff_t pitch,
                                                               int rows, size_t count) {
  const __m512i colour = _mm512_set1_epi32(static_cast<int>(src));
  const size_t whole = count & ~size_t(15);
  const __mmask16 rest = static_cast<__mmask16>((1u << (count & 15)) - 1);
  for (int y = 0; y < rows; ++y, row += pitch) {
    for (size_t i = 0; i < whole; i += 16)
      _mm512_storeu_si512(row + i, BlendSixteen(colour, _mm512_loadu_si512(row + i)));
    if (rest != 0)
      _mm512_mask_storeu_epi32(row + whole, rest, BlendSixteen(colour, _mm512_maskz_loadu_epi32(rest, row + whole)));
  }
}

// The whole runs of sixteen of CopyWithAlpha; answers how many pixels it did.
__attribute__((target("avx512bw"))) size_t CopyWithAlphaSixteen(const uint32_t* from, uint32_t* to, size_t count,
                                                                uint32_t alpha) {
  const __m512i mask = _mm512_set1_epi32(0x00FFFFFF), top = _mm512_set1_epi32(static_cast<int>(alpha));
  size_t i = 0;
  for (; i + 16 <= count; i += 16)
    _mm512_storeu_si512(to + i, _mm512_or_si512(_mm512_and_si512(_mm512_loadu_si512(from + i), mask), top));
  return i;
}

// The whole runs of eight of CopyWithAlpha; answers how many pixels it did.
__attribute__((target("avx2"))) size_t CopyWithAlphaEight(const uint32_t* from, uint32_t* to, size_t count,
                                                          uint32_t alpha) {
  const __m256i mask = _mm256_set1_epi32(0x00FFFFFF), top = _mm256_set1_epi32(static_cast<int>(alpha));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_or_si256(_mm256_and_si256(src, mask), top));
  }
  return i;
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512bw") != 0;
  return has;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// ModulateRow's whole runs of eight; answers how many pixels it did. Each colour
// channel is Mul255 of the diffuse and the texel channel: for x = d * t + 128 (at most
// 255 * 255 + 128, a 16-bit lane), (x + (x >> 8)) >> 8, the upper half of x * 257, is
// (d * t + 127) / 255 exactly.
__attribute__((target("avx2"))) size_t ModulateRowEight(uint32_t diffuse, bool texelAlpha, bool blend,
                                                         const uint32_t* from, uint32_t* to, size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i d = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(diffuse & 0xFFFFFFu)), zero);
  const __m256i half = _mm256_set1_epi16(128), colours = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i fixedAlpha = _mm256_set1_epi32(static_cast<int>(diffuse & 0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), d), half);
    lo = _mm256_mulhi_epu16(lo, _mm256_set1_epi16(257));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), d), half);
    hi = _mm256_mulhi_epu16(hi, _mm256_set1_epi16(257));
    const __m256i alpha = texelAlpha ? _mm256_and_si256(t, alphas) : fixedAlpha;
    const __m256i colour = _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), colours), alpha);
    __m256i* out = reinterpret_cast<__m256i*>(to + i);
    _mm256_storeu_si256(out, blend ? BlendEight(colour, _mm256_loadu_si256(out)) : colour);
  }
  return i;
}
#endif

// Each source pixel over its destination pixel (BlendPixel along a row).
inline void BlendPixels(const uint32_t* from, uint32_t* to, size_t count) {
  size_t i = 0;
#if defined(ORVIX_RASTER_AVX2)
  if (HasAvx512()) i = BlendPixelsSixteen(from, to, count);
  if (HasAvx2()) i += BlendPixelsEight(from + i, to + i, count - i);
#endif
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // Runs that are clear or opaque throughout need no arithmetic.
    const __m128i alpha = _mm_srli_epi32(src, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), src);
      continue;
    }
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), BlendFour(src, dst));
  }
#endif
  for (; i < count; ++i) to[i] = BlendPixel(from[i], to[i]);
}

// The texels' colours with one alpha (a diffuse alpha that is opaque, or no blending).
inline void CopyWithAlpha(const uint32_t* from, uint32_t* to, size_t count, uint32_t alpha) {
  size_t i = 0;
#if defined(ORVIX_RASTER_AVX2)
  if (HasAvx512()) i = CopyWithAlphaSixteen(from, to, count, alpha);
  if (HasAvx2()) i += CopyWithAlphaEight(from + i, to + i, count - i, alpha);
#endif
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF), top = _mm_set1_epi32(static_cast<int>(alpha));
  for (; i + 4 <= count; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_and_si128(src, mask), top));
  }
#endif
  for (; i < count; ++i) to[i] = alpha | (from[i] & 0xFFFFFFu);
}

// The depth test: true when (x, y) at depth z is drawn (and z is stored).
inline bool DepthPasses(const RasterState& s, int x, int y, float z) {
  float& stored = s.depth[static_cast<std::ptrdiff_t>(y) * s.depthPitch + x];
  if (!(z <= stored)) return false;
  stored = z;
  return true;
}

inline void Put(const RasterState& s, int x, int y, uint32_t argb) {
  uint32_t* p = s.target->Line(y) + x;
  *p = s.alphaBlend ? BlendPixel(argb, *p) : argb;
}

inline uint32_t Channel(float v) {
  const float r = std::floor(v + 0.5f);
  return r <= 0.f ? 0u : r >= 255.f ? 255u : static_cast<uint32_t>(r);
}

inline uint32_t LerpColour(uint32_t c0, uint32_t c1, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((c0 >> shift) & 0xFF), b = static_cast<float>((c1 >> shift) & 0xFF);
    out |= Channel(static_cast<float>(a + (b - a) * t)) << shift;
  }
  return out;
}

uint32_t Sample(const RasterState& s, float u, float v) {
  const PixelImage& t = *s.texture;
  const int w = t.Width(), h = t.Height();
  const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
  if (s.filter != 2) {
    const int x = std::clamp(static_cast<int>(std::floor(fx + 0.5f)), 0, w - 1);
    const int y = std::clamp(static_cast<int>(std::floor(fy + 0.5f)), 0, h - 1);
    return t.Line(y)[x];
  }
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float ax = fx - x0f, ay = fy - y0f;
  const int x0 = std::clamp(static_cast<int>(x0f), 0, w - 1), x1 = std::clamp(static_cast<int>(x0f) + 1, 0, w - 1);
  const int y0 = std::clamp(static_cast<int>(y0f), 0, h - 1), y1 = std::clamp(static_cast<int>(y0f) + 1, 0, h - 1);
  // A texel centre hit exactly reads that texel alone.
  if (ax < 1e-4f && ay < 1e-4f) return t.Line(y0)[x0];
  const uint32_t p00 = t.Line(y0)[x0], p10 = t.Line(y0)[x1], p01 = t.Line(y1)[x0], p11 = t.Line(y1)[x1];
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float c00 = static_cast<float>((p00 >> shift) & 0xFF), c10 = static_cast<float>((p10 >> shift) & 0xFF);
    const float c01 = static_cast<float>((p01 >> shift) & 0xFF), c11 = static_cast<float>((p11 >> shift) & 0xFF);
    const float top = c00 + (c10 - c00) * ax, bottom = c01 + (c11 - c01) * ax;
    out |= Channel(top + (bottom - top) * ay) << shift;
  }
  return out;
}

// Diffuse times texture for the colour; alpha from the chosen source.
inline uint32_t Modulate(const RasterState& s, uint32_t diffuse, uint32_t texel) {
  if (s.textureColourOnly) return ((s.alphaSource == 2 ? texel : diffuse) & 0xFF000000u) | (texel & 0xFFFFFFu);
  const uint32_t r = Mul255((diffuse >> 16) & 0xFF, (texel >> 16) & 0xFF);
  const uint32_t g = Mul255((diffuse >> 8) & 0xFF, (texel >> 8) & 0xFF);
  const uint32_t b = Mul255(diffuse & 0xFF, texel & 0xFF);
  const uint32_t a = s.alphaSource == 2 ? texel >> 24 : diffuse >> 24;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The texels tinted by a diffuse colour that is not white (Modulate, the texture's colour
// times the diffuse one), each over its destination pixel or in its place.
void ModulateRow(const RasterState& s, uint32_t diffuse, const uint32_t* from, uint32_t* to, size_t count) {
  size_t i = 0;
  const bool texelAlpha = s.alphaSource == 2;
#if defined(ORVIX_RASTER_AVX2)
  if (!s.textureColourOnly && HasAvx2()) i = ModulateRowEight(diffuse, texelAlpha, s.alphaBlend, from, to, count);
#endif
  for (; i < count; ++i) {
    const uint32_t colour = Modulate(s, diffuse, from[i]);
    to[i] = s.alphaBlend ? BlendPixel(colour, to[i]) : colour;
  }
}

struct Attr {
  float v[6];  // a, r, g, b, u, v
  float z;
};

// A triangle made ready for Fill: the pixel box it may cover within the clip, its edge
// functions and the planes its attributes follow.
template <int kAttrs>
struct TriangleSetup {
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  double ea[3], eb[3], ec[3];
  bool inclusive[3];
  // Attribute planes: value = pa*x + pb*y + pc.
  double pa[kAttrs], pb[kAttrs], pc[kAttrs];
  double za = 0, zb = 0, zc = 0;
};

// False when the triangle draws nothing (no area, or no pixel centre of the clip in its box).
template <bool kTextured>
bool SetUpTriangle(const RasterState& s, const float* px, const float* py, const Attr* attr,
                   TriangleSetup<kTextured ? 6 : 4>& t) {
  if (!s.target || s.clip.IsEmpty()) return false;
  double area = (double(px[1]) - px[0]) * (double(py[2]) - py[0]) - (double(px[2]) - px[0]) * (double(py[1]) - py[0]);
  if (area == 0) return false;
  int i0 = 0, i1 = 1, i2 = 2;
  if (area < 0) {
    std::swap(i1, i2);
    area = -area;
  }
  const float X[3] = {px[i0], px[i1], px[i2]}, Y[3] = {py[i0], py[i1], py[i2]};
  const Attr* A[3] = {&attr[i0], &attr[i1], &attr[i2]};
  t.minX = std::max(s.clip.left, static_cast<int>(std::ceil(std::min({X[0], X[1], X[2]}))));
  t.maxX = std::min(s.clip.right - 1, static_cast<int>(std::floor(std::max({X[0], X[1], X[2]}))));
  t.minY = std::max(s.clip.top, static_cast<int>(std::ceil(std::min({Y[0], Y[1], Y[2]}))));
  t.maxY = std::min(s.clip.bottom - 1, static_cast<int>(std::floor(std::max({Y[0], Y[1], Y[2]}))));
  if (t.minX > t.maxX || t.minY > t.maxY) return false;
  // Edge k runs from vertex k+1 to vertex k+2; its function is positive inside (clockwise
  // on screen, y down). A pixel centre on an edge belongs to the triangle when the edge is
  // a top edge or a left edge.
  double* ea = t.ea;
  double* eb = t.eb;
  double* ec = t.ec;
  for (int k = 0; k < 3; ++k) {
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    ea[k] = double(Y[a]) - Y[b];
    eb[k] = double(X[b]) - X[a];
    ec[k] = double(X[a]) * Y[b] - double(X[b]) * Y[a];
  }
  // Orientation check: make edge functions positive inside.
  const double sign = (ea[0] * X[0] + eb[0] * Y[0] + ec[0]) > 0 ? 1.0 : -1.0;
  for (int k = 0; k < 3; ++k) {
    ea[k] *= sign;
    eb[k] *= sign;
    ec[k] *= sign;
    const bool top = ea[k] == 0 && eb[k] > 0;
    const bool left = ea[k] > 0;
    t.inclusive[k] = top || left;
  }
  const double inv = 1.0 / (ea[0] * X[0] + eb[0] * Y[0] + ec[0]);
  constexpr int kAttrs = kTextured ? 6 : 4;
  for (int n = 0; n < kAttrs; ++n) {
    t.pa[n] = (ea[0] * A[0]->v[n] + ea[1] * A[1]->v[n] + ea[2] * A[2]->v[n]) * inv;
    t.pb[n] = (eb[0] * A[0]->v[n] + eb[1] * A[1]->v[n] + eb[2] * A[2]->v[n]) * inv;
    t.pc[n] = (ec[0] * A[0]->v[n] + ec[1] * A[1]->v[n] + ec[2] * A[2]->v[n]) * inv;
  }
  if (s.depth) {
    t.za = (ea[0] * A[0]->z + ea[1] * A[1]->z + ea[2] * A[2]->z) * inv;
    t.zb = (eb[0] * A[0]->z + eb[1] * A[1]->z + eb[2] * A[2]->z) * inv;
    t.zc = (ec[0] * A[0]->z + ec[1] * A[1]->z + ec[2] * A[2]->z) * inv;
  }
  return true;
}

// The colour of column x on row y of a colour triangle's planes.
inline uint32_t PlaneColour(const TriangleSetup<4>& t, int x, double y) {
  float v[4];
  for (int n = 0; n < 4; ++n) v[n] = static_cast<float>(t.pa[n] * x + t.pb[n] * y + t.pc[n]);
  return (Channel(v[0]) << 24) | (Channel(v[1]) << 16) | (Channel(v[2]) << 8) | Channel(v[3]);
}

template <bool kTextured>
void Fill(const RasterState& s, const float* px, const float* py, const Attr* attr) {
  constexpr int kAttrs = kTextured ? 6 : 4;
  TriangleSetup<kAttrs> t;
  if (!SetUpTriangle<kTextured>(s, px, py, attr, t)) return;
  const int minX = t.minX, maxX = t.maxX, minY = t.minY, maxY = t.maxY;
  const double *ea = t.ea, *eb = t.eb, *ec = t.ec, *pa = t.pa, *pb = t.pb, *pc = t.pc;
  const bool* inclusive = t.inclusive;
  const double za = t.za, zb = t.zb, zc = t.zc;
  bool flat = !s.depth;
  for (int n = 0; n < 4; ++n) flat = flat && pa[n] == 0 && pb[n] == 0;
  // Colours that change across a row alone (the edge shadows' fades): pb is exactly zero,
  // so pa * x + pb * y + pc is the same sum on every row, and each column's colour is
  // worked out once and laid along the rows.
  constexpr int kRowColours = 512;
  uint32_t rowColours[kTextured ? 1 : kRowColours];
  bool acrossOnly = !kTextured && !flat && !s.depth && maxX - minX < kRowColours;
  for (int n = 0; n < 4 && acrossOnly; ++n) acrossOnly = pb[n] == 0;
  if constexpr (!kTextured) {
    if (acrossOnly) {
      for (int x = minX; x <= maxX; ++x) rowColours[x - minX] = PlaneColour(t, x, minY);  // any row: pb * y is zero
    }
  }
  for (int y = minY; y <= maxY; ++y) {
    // The span of this row: solve each edge for x.
    double lo = minX, hi = maxX;
    bool empty = false;
    for (int k = 0; k < 3 && !empty; ++k) {
      const double rowC = eb[k] * y + ec[k];
      if (ea[k] == 0) {
        if (rowC < 0 || (rowC == 0 && !inclusive[k])) empty = true;
        continue;
      }
      const double cross = -rowC / ea[k];
      if (ea[k] > 0) {  // inside for x > cross (or == when inclusive)
        double first = std::ceil(cross);
        if (first == cross && !inclusive[k]) first += 1;
        lo = std::max(lo, first);
      } else {
        double last = std::floor(cross);
        if (last == cross && !inclusive[k]) last -= 1;
        hi = std::min(hi, last);
      }
    }
    if (empty || lo > hi) continue;
    const int x0 = static_cast<int>(lo), x1 = static_cast<int>(hi);
    uint32_t* line = s.target->Line(y);
    if (!kTextured && flat) {
      const uint32_t c = (Channel(float(pc[0] + pb[0] * y)) << 24) | (Channel(float(pc[1] + pb[1] * y)) << 16) |
                         (Channel(float(pc[2] + pb[2] * y)) << 8) | Channel(float(pc[3] + pb[3] * y));
      if (!s.alphaBlend || (c >> 24) == 255) {
        FillPixels(line + x0, static_cast<size_t>(x1 - x0 + 1), c);
      } else {
        for (int x = x0; x <= x1; ++x) line[x] = BlendPixel(c, line[x]);
      }
      continue;
    }
    if (!kTextured && acrossOnly) {
      const uint32_t* from = rowColours + (x0 - minX);
      const size_t n = static_cast<size_t>(x1 - x0 + 1);
      if (s.alphaBlend)
        BlendPixels(from, line + x0, n);
      else
        std::memcpy(line + x0, from, n * sizeof(uint32_t));
      continue;
    }
    for (int x = x0; x <= x1; ++x) {
      if (s.depth && !DepthPasses(s, x, y, static_cast<float>(za * x + zb * y + zc))) continue;
      float v[kAttrs];
      for (int n = 0; n < kAttrs; ++n) v[n] = static_cast<float>(pa[n] * x + pb[n] * y + pc[n]);
      uint32_t c = (Channel(v[0]) << 24) | (Channel(v[1]) << 16) | (Channel(v[2]) << 8) | Channel(v[3]);
      if constexpr (kTextured) c = Modulate(s, c, Sample(s, v[4], v[5]));
      line[x] = s.alphaBlend ? BlendPixel(c, line[x]) : c;
    }
  }
}

Attr ColourAttr(uint32_t c, float z, float u = 0, float v = 0) {
  return Attr{{float(c >> 24), float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF), u, v}, z};
}

}  // namespace

void FillPixels(uint32_t* pixels, size_t count, uint32_t colour) {
  if constexpr (sizeof(wchar_t) == sizeof(uint32_t)) {
    if (count >= 16) {
      wchar_t value;
      std::memcpy(&value, &colour, sizeof value);
      std::wmemset(reinterpret_cast<wchar_t*>(pixels), value, count);
      return;
    }
  }
  std::fill(pixels, pixels + count, colour);
}

uint32_t Blend(uint32_t src, uint32_t dst) { return BlendPixel(src, dst); }

void Point(const RasterState& s, const ColourVertex& p) {
  if (!s.target) return;
  const int x = static_cast<int>(std::floor(p.x + 0.5f)), y = static_cast<int>(std::floor(p.y + 0.5f));
  if (x < s.clip.left || x >= s.clip.right || y < s.clip.top || y >= s.clip.bottom) return;
  if (s.depth && !DepthPasses(s, x, y, p.z)) return;
  Put(s, x, y, p.colour);
}

void Line(const RasterState& s, const ColourVertex& a, const ColourVertex& b) {
  if (!s.target || s.clip.IsEmpty()) return;
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const double length = xMajor ? std::fabs(dx) : std::fabs(dy);
  const int steps = static_cast<int>(std::floor(length + 0.5));
  if (steps <= 0) return;
  const bool sameColour = a.colour == b.colour;
  // Upright and level lines of one colour on whole pixels: a run of pixels.
  if (!s.depth && sameColour && (dx == 0 || dy == 0) && a.x == std::floor(a.x) && a.y == std::floor(a.y)) {
    const int x0 = static_cast<int>(a.x), y0 = static_cast<int>(a.y);
    const int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    // The pixels drawn are i = 0 .. steps-1 from the start; cut them to the clip.
    int first = 0, last = steps - 1;
    auto cut = [&](int start, int step, int lo, int hi) {
      if (step == 0) {
        if (start < lo || start >= hi) last = -1;
        return;
      }
      const int i0 = step > 0 ? lo - start : start - (hi - 1);
      const int i1 = step > 0 ? hi - 1 - start : start - lo;
      first = std::max(first, i0);
      last = std::min(last, i1);
    };
    cut(x0, sx, s.clip.left, s.clip.right);
    cut(y0, sy, s.clip.top, s.clip.bottom);
    const bool opaque = !s.alphaBlend || (a.colour >> 24) == 255;
    if (sy == 0) {
      if (first > last) return;
      uint32_t* line = s.target->Line(y0);
      const int from = sx > 0 ? x0 + first : x0 - last, to = sx > 0 ? x0 + last : x0 - first;
      if (opaque) {
        FillPixels(line + from, static_cast<size_t>(to - from + 1), a.colour);
        return;
      }
      for (int x = from; x <= to; ++x) line[x] = BlendPixel(a.colour, line[x]);
      return;
    }
    for (int i = first; i <= last; ++i) {
      uint32_t* p = s.target->Line(y0 + sy * i) + x0;
      *p = opaque ? a.colour : BlendPixel(a.colour, *p);
    }
    return;
  }
  for (int i = 0; i < steps; ++i) {  // the last pixel (i == steps) is left off
    const double t = double(i) / steps;
    const int x = static_cast<int>(std::floor(a.x + dx * t + 0.5));
    const int y = static_cast<int>(std::floor(a.y + dy * t + 0.5));
    if (x < s.clip.left || x >= s.clip.right || y < s.clip.top || y >= s.clip.bottom) continue;
    if (s.depth && !DepthPasses(s, x, y, static_cast<float>(a.z + (double(b.z) - a.z) * t))) continue;
    Put(s, x, y, sameColour ? a.colour : LerpColour(a.colour, b.colour, t));
  }
}

void Triangle(const RasterState& s, const ColourVertex& a, const ColourVertex& b, const ColourVertex& c) {
  const float px[3] = {a.x, b.x, c.x}, py[3] = {a.y, b.y, c.y};
  const Attr attr[3] = {ColourAttr(a.colour, a.z), ColourAttr(b.colour, b.z), ColourAttr(c.colour, c.z)};
  Fill<false>(s, px, py, attr);
}

void TexturedTriangle(const RasterState& s, const TexturedVertex& a, const TexturedVertex& b,
                      const TexturedVertex& c) {
  const float px[3] = {a.x, b.x, c.x}, py[3] = {a.y, b.y, c.y};
  const Attr attr[3] = {ColourAttr(a.diffuse, a.z, a.u, a.v), ColourAttr(b.diffuse, b.z, b.u, b.v),
                        ColourAttr(c.diffuse, c.z, c.u, c.v)};
  if (s.texture && !s.texture->IsNull())
    Fill<true>(s, px, py, attr);
  else
    Fill<false>(s, px, py, attr);
}

namespace {
// True when v is a whole or half pixel small enough that the edge arithmetic of Fill is exact.
bool OnHalfPixel(float v) {
  const float twice = v * 2.f;
  return std::fabs(v) < float(1 << 20) && twice == std::floor(twice);
}

// One colour over a row: BlendPixel with the source's share worked out once.
void BlendRow(uint32_t src, uint32_t* row, size_t count) {
#if defined(ORVIX_RASTER_AVX2)
  if (HasAvx2()) {
    const size_t done = BlendRowEight(src, row, count);
    row += done;
    count -= done;
  }
#endif
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(src));
  for (; count >= 4; count -= 4, row += 4) {
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), BlendFour(four, dst));
  }
#endif
  const uint32_t a = src >> 24, ia = 255 - a;
  const uint32_t rbSource = (src & 0x00FF00FFu) * a + 0x00800080u;
  const uint32_t agSource = ((src >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t dst = row[i];
    uint32_t rb = rbSource + (dst & 0x00FF00FFu) * ia;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = agSource + ((dst >> 8) & 0x00FF00FFu) * ia;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    row[i] = rb | ag;
  }
}

// A position on 1/256 of a pixel within 65536 pixels of the origin: the edge products of Fill
// are then exact in double precision, so its triangles cover exactly the pixel centres at or
// right of (below) the left (top) edge and left of (above) the right (bottom) one.
bool OnFinePixel(float v) {
  const float fine = v * 256.f;
  return std::fabs(v) < 65536.f && fine == std::floor(fine);
}

// Corners a and c opposite, b and d the other two: an upright rectangle that the triangles
// (a, b, c) and (a, c, d) split on a diagonal, each corner passing `exact`.
bool UprightRectangle(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                      bool (*exact)(float), float& left, float& right, float& top, float& bottom) {
  left = std::min(ax, cx), right = std::max(ax, cx), top = std::min(ay, cy), bottom = std::max(ay, cy);
  if (!(left < right && top < bottom)) return false;
  if (!exact(left) || !exact(right) || !exact(top) || !exact(bottom)) return false;
  const bool first = bx == ax && by == cy && dx == cx && dy == ay;
  const bool second = bx == cx && by == ay && dx == ax && dy == cy;
  return first || second;
}

// The first texel of a run of `count` pixels starting `first` pixels in from an edge at
// `edge` where the texture coordinate runs from c0 (at edge0) to c1 (at edge1), when each
// pixel centre falls on a texel centre one texel further on; -1 otherwise. The margin
// keeps the bilinear weights that Sample would see far enough from a texel centre that
// its result rounds to that texel alone.
int TexelRun(double edge0, double edge1, double c0, double c1, int first, int count, int side) {
  // Sample's texel position at a pixel centre; it runs straight, so its two ends on texel
  // centres one texel a pixel apart put every pixel between on one.
  const auto at = [&](int pixel) { return (c0 + (pixel - edge0) * (c1 - c0) / (edge1 - edge0)) * side - 0.5; };
  const double f0 = at(first), f1 = at(first + count - 1);
  const double k0 = std::floor(f0 + 0.5), k1 = std::floor(f1 + 0.5);
  constexpr double kMargin = 1e-4;
  if (std::fabs(f0 - k0) > kMargin || std::fabs(f1 - k1) > kMargin) return -1;
  if (k0 < 0 || k1 > side - 1 || k1 - k0 != count - 1) return -1;
  return static_cast<int>(k0);
}
}  // namespace

bool PlanTexturedBlit(const RasterState& s, const TexturedVertex c[4], BlitPlan& plan) {
  if (!s.target || s.clip.IsEmpty() || s.depth || !s.texture || s.texture->IsNull()) return false;
  const PixelImage& t = *s.texture;
  // Beyond this size float texture coordinates lose the precision the margin assumes.
  if (t.Width() > 4096 || t.Height() > 4096) return false;
  const uint32_t diffuse = c[0].diffuse;
  for (int i = 1; i < 4; ++i)
    if (c[i].diffuse != diffuse) return false;
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!UprightRectangle(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, OnHalfPixel, left, right,
                        top, bottom))
    return false;
  // The texture coordinates follow x and y alone.
  float uLeft = 0, uRight = 0, vTop = 0, vBottom = 0;
  bool seenL = false, seenR = false, seenT = false, seenB = false;
  for (int i = 0; i < 4; ++i) {
    float& u = c[i].x == left ? uLeft : uRight;
    bool& su = c[i].x == left ? seenL : seenR;
    if (su && u != c[i].u) return false;
    u = c[i].u, su = true;
    float& v = c[i].y == top ? vTop : vBottom;
    bool& sv = c[i].y == top ? seenT : seenB;
    if (sv && v != c[i].v) return false;
    v = c[i].v, sv = true;
  }
  plan = BlitPlan{};
  plan.diffuse = diffuse;
  // Pixel centres on the left and top edges are inside; on the right and bottom ones outside.
  plan.x0 = std::max(s.clip.left, static_cast<int>(std::ceil(left)));
  plan.x1 = std::min(s.clip.right, static_cast<int>(std::ceil(right)));
  plan.y0 = std::max(s.clip.top, static_cast<int>(std::ceil(top)));
  plan.y1 = std::min(s.clip.bottom, static_cast<int>(std::ceil(bottom)));
  if (plan.x0 >= plan.x1 || plan.y0 >= plan.y1) {  // a plain blit that falls outside the clip
    plan.y1 = plan.y0;
    return true;
  }
  plan.tx = TexelRun(left, right, uLeft, uRight, plan.x0, plan.x1 - plan.x0, t.Width());
  // One texel row: a sample at any height reads it alone, clamped, with no weight on
  // another row.
  plan.oneRow = t.Height() == 1;
  plan.ty = plan.oneRow ? 0 : TexelRun(top, bottom, vTop, vBottom, plan.y0, plan.y1 - plan.y0, t.Height());
  if (plan.tx < 0 || plan.ty < 0) return false;
  // A white diffuse colour (or the texture's colour alone) leaves the texel's colour as it is;
  // the alpha is the texel's or the diffuse colour's.
  const bool colourAsIs = s.textureColourOnly || (diffuse & 0xFFFFFFu) == 0xFFFFFFu;
  if (colourAsIs && s.alphaSource != 2 && s.alphaBlend && (diffuse & 0xFF000000u) == 0)
    plan.y1 = plan.y0;  // blends to nothing
  return true;
}

void DrawTexturedBlit(const RasterState& s, const BlitPlan& plan, int rowFrom, int rowTo) {
  const PixelImage& t = *s.texture;
  const uint32_t diffuse = plan.diffuse;
  const bool colourAsIs = s.textureColourOnly || (diffuse & 0xFFFFFFu) == 0xFFFFFFu;
  const bool textureAlpha = s.alphaSource == 2;
  const uint32_t diffuseAlpha = diffuse & 0xFF000000u;
  const size_t count = static_cast<size_t>(plan.x1 - plan.x0);
  const int first = std::max(plan.y0, rowFrom), last = std::min(plan.y1, rowTo);
  for (int y = first; y < last; ++y) {
    const uint32_t* from = t.Line(plan.oneRow ? plan.ty : plan.ty + (y - plan.y0)) + plan.tx;
    uint32_t* to = s.target->Line(y) + plan.x0;
    if (colourAsIs && textureAlpha) {
      if (!s.alphaBlend) {
        std::memmove(to, from, count * sizeof(uint32_t));
        continue;
      }
      BlendPixels(from, to, count);
    } else if (colourAsIs) {
      if (!s.alphaBlend || diffuseAlpha == 0xFF000000u) {
        CopyWithAlpha(from, to, count, diffuseAlpha);
      } else {
        for (size_t i = 0; i < count; ++i) to[i] = BlendPixel(diffuseAlpha | (from[i] & 0xFFFFFFu), to[i]);
      }
    } else {
      ModulateRow(s, diffuse, from, to, count);
    }
  }
}

namespace {
// What a plain blit does to each pixel it covers, for the blits drawn together.
enum class LayerKind : uint8_t {
  kCopy,           // the texel as it is
  kCopyWithAlpha,  // the texel's colour with one alpha
  kBlend,          // the texel over the pixel, by its own alpha
};

struct Layer {
  int x0, x1, y0, y1;  // the target columns and rows it covers
  const PixelImage* texture;
  int tx, ty;  // the texel at (x0, y0)
  bool oneRow;  // row ty for every row
  LayerKind kind;
  uint32_t alpha;  // kCopyWithAlpha's alpha
};

// The kind DrawTexturedBlit draws the blit as; false for the kinds drawn otherwise (the
// texels' colours changed by the diffuse colour, or blended by the diffuse alpha).
bool LayerOf(const RasterState& s, const BlitPlan& plan, Layer& layer) {
  const uint32_t diffuse = plan.diffuse;
  const bool colourAsIs = s.textureColourOnly || (diffuse & 0xFFFFFFu) == 0xFFFFFFu;
  const uint32_t diffuseAlpha = diffuse & 0xFF000000u;
  if (!colourAsIs) return false;
  if (s.alphaSource == 2) {
    layer.kind = s.alphaBlend ? LayerKind::kBlend : LayerKind::kCopy;
  } else if (!s.alphaBlend || diffuseAlpha == 0xFF000000u) {
    layer.kind = LayerKind::kCopyWithAlpha;
  } else {
    return false;
  }
  layer.alpha = diffuseAlpha;
  layer.x0 = plan.x0, layer.x1 = plan.x1, layer.y0 = plan.y0, layer.y1 = plan.y1;
  layer.texture = s.texture;
  layer.tx = plan.tx, layer.ty = plan.ty;
  layer.oneRow = plan.oneRow;
  return true;
}

constexpr int kMostLayers = 64;

#if defined(ORVIX_RASTER_AVX2)
// One row of the M layers `covering` (indices into `layers`, in drawing order), each of
// which covers the target columns a..b whole; `texels[k]` is layer k's texel for column
// 0 of this row. Eight pixels at a time, each worked out from the topmost layer that
// decides it whole (a copy, or a blend whose eight texels are opaque) up, in registers:
// the layers under it are not read, and the pixel is stored once.
// The layers of a segment: blends by the texels' alpha, the first of them (with
// BaseCopy) a copy that decides its pixels whole.
struct SegmentLayers {
  const uint32_t* from[kMostLayers];
  __m256i keep;   // the bits of the texel the copy keeps
  __m256i alpha;  // and the alpha it sets
  __m256i alphas;
  __m256i lanes;  // the pixels a masked run reads and writes
};

// Eight pixels at p, or those of the masked run's lanes (the others read as zero, a clear
// texel, and never past the row's end).
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i LoadEight(const SegmentLayers& s, const uint32_t* p) {
  if constexpr (Masked)
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), s.lanes);
  else
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight pixels of layers 0..K over the target's eight at `under`: layer K's texels, when
// they decide the pixels whole, without the layers under them; `changed` is set unless
// every layer left the target's pixels as they are. A masked run's other lanes read as
// clear texels: they may make a run that is opaque in its own lanes blend, and a blend
// by an opaque texel gives the texel, so its own lanes come out the same.
template <int K, bool BaseCopy, bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i ComposeEight(const SegmentLayers& s, const uint32_t* under,
                                                                          int x, bool& changed) {
  if constexpr (K < 0) {
    return LoadEight<Masked>(s, under);
  } else {
    const __m256i src = LoadEight<Masked>(s, s.from[K] + x);
    if constexpr (BaseCopy && K == 0) {
      changed = true;
      return _mm256_or_si256(_mm256_and_si256(src, s.keep), s.alpha);
    } else {
      if (_mm256_testc_si256(src, s.alphas)) {  // opaque throughout
        changed = true;
        return src;
      }
      const __m256i below = ComposeEight<K - 1, BaseCopy, Masked>(s, under, x, changed);
      if (_mm256_testz_si256(src, s.alphas)) return below;  // clear throughout
      changed = true;
      return BlendEight(src, below);
    }
  }
}

// One row of the M layers `covering` (indices into `layers`, in drawing order), each of
// which covers the target columns a..b whole and only the first of which may be a copy;
// `texels[k]` is layer k's texel for column 0 of this row. Eight pixels at a time by
// ComposeEight, each stored once.
template <int M, bool BaseCopy>
__attribute__((target("avx2"))) void ComposeSegment(const Layer* layers, const uint8_t* covering,
                                                    const uint32_t* const* texels, uint32_t* line, int a, int b) {
  SegmentLayers s;
  for (int k = 0; k < M; ++k) s.from[k] = texels[covering[k]];
  const bool withAlpha = layers[covering[0]].kind == LayerKind::kCopyWithAlpha;
  s.keep = _mm256_set1_epi32(withAlpha ? 0x00FFFFFF : -1);
  s.alpha = _mm256_set1_epi32(withAlpha ? static_cast<int>(layers[covering[0]].alpha) : 0);
  s.alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = a;
  for (; x + 8 <= b; x += 8) {
    bool changed = false;
    const __m256i v = ComposeEight<M - 1, BaseCopy, false>(s, line + x, x, changed);
    if (changed) _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), v);
  }
  if (x < b) {  // the last pixels, fewer than eight: one run on their lanes alone
    s.lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(b - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    bool changed = false;
    const __m256i v = ComposeEight<M - 1, BaseCopy, true>(s, line + x, x, changed);
    if (changed) _mm256_maskstore_epi32(reinterpret_cast<int*>(line + x), s.lanes, v);
  }
}

// ComposeSegment for m layers.
void ComposeSegmentOf(int m, const Layer* layers, const uint8_t* covering, const uint32_t* const* texels, uint32_t* line,
                      int a, int b) {
  // The layers under the topmost copy are never seen.
  int first = 0;
  for (int k = 0; k < m; ++k)
    if (layers[covering[k]].kind != LayerKind::kBlend) first = k;
  const bool copy = layers[covering[first]].kind != LayerKind::kBlend;
  covering += first;
  m -= first;
  switch (m * 2 + (copy ? 1 : 0)) {
    case 2: return ComposeSegment<1, false>(layers, covering, texels, line, a, b);
    case 3: return ComposeSegment<1, true>(layers, covering, texels, line, a, b);
    case 4: return ComposeSegment<2, false>(layers, covering, texels, line, a, b);
    case 5: return ComposeSegment<2, true>(layers, covering, texels, line, a, b);
    case 6: return ComposeSegment<3, false>(layers, covering, texels, line, a, b);
    case 7: return ComposeSegment<3, true>(layers, covering, texels, line, a, b);
    case 8: return ComposeSegment<4, false>(layers, covering, texels, line, a, b);
    case 9: return ComposeSegment<4, true>(layers, covering, texels, line, a, b);
    case 10: return ComposeSegment<5, false>(layers, covering, texels, line, a, b);
    case 11: return ComposeSegment<5, true>(layers, covering, texels, line, a, b);
    default: break;
  }
  // More: one layer after another.
  for (int k = 0; k < m; ++k) {
    const Layer& l = layers[covering[k]];
    const uint32_t* from = texels[covering[k]] + a;
    const size_t count = static_cast<size_t>(b - a);
    if (l.kind == LayerKind::kCopy) std::memmove(line + a, from, count * sizeof(uint32_t));
    else if (l.kind == LayerKind::kCopyWithAlpha) CopyWithAlpha(from, line + a, count, l.alpha);
    else BlendPixels(from, line + a, count);
  }
}
#endif
}  // namespace

bool DrawTexturedBlitsTogether(const RasterState* states, const BlitPlan* plans, int count) {
#if defined(ORVIX_RASTER_AVX2)
  if (!HasAvx2() || count < 2 || count > kMostLayers) return false;
  Layer layers[kMostLayers];
  int n = 0, top = INT32_MAX, bottom = INT32_MIN;
  PixelImage* target = states[0].target;
  for (int i = 0; i < count; ++i) {
    if (states[i].target != target) return false;
    if (plans[i].y0 >= plans[i].y1) continue;  // draws nothing
    if (!LayerOf(states[i], plans[i], layers[n])) return false;
    top = std::min(top, plans[i].y0), bottom = std::max(bottom, plans[i].y1);
    ++n;
  }
  if (n == 0) return true;
  // The row's segments between the active layers' edges, each with the layers that cover
  // it, worked out again only where the active layers change.
  uint64_t activeSeen = 0;
  int edges[2 * kMostLayers];
  int segments = 0;
  uint8_t covering[2 * kMostLayers][kMostLayers];
  int coveringCount[2 * kMostLayers];
  uint8_t activeList[kMostLayers];
  int activeCount = 0;
  const uint32_t* texels[kMostLayers] = {};
  // The rows where a layer starts or ends: the active layers change there only.
  int changes[2 * kMostLayers];
  for (int k = 0; k < n; ++k) changes[2 * k] = layers[k].y0, changes[2 * k + 1] = layers[k].y1;
  std::sort(changes, changes + 2 * n);
  const int changeCount = static_cast<int>(std::unique(changes, changes + 2 * n) - changes);
  int nextChange = 0;
  uint64_t active = 0;
  for (int y = top; y < bottom; ++y) {
    if (nextChange < changeCount && changes[nextChange] == y) {
      ++nextChange;
      active = 0;
      for (int k = 0; k < n; ++k)
        if (layers[k].y0 <= y && y < layers[k].y1) active |= uint64_t(1) << k;
    }
    if (active == 0) continue;
    if (active != activeSeen) {
      activeSeen = active;
      activeCount = 0;
      int e = 0;
      for (int k = 0; k < n; ++k)
        if (active & (uint64_t(1) << k)) {
          activeList[activeCount++] = static_cast<uint8_t>(k);
          edges[e++] = layers[k].x0, edges[e++] = layers[k].x1;
        }
      std::sort(edges, edges + e);
      e = static_cast<int>(std::unique(edges, edges + e) - edges);
      segments = e - 1;
      for (int g = 0; g < segments; ++g) {
        coveringCount[g] = 0;
        for (int i = 0; i < activeCount; ++i) {
          const int k = activeList[i];
          if (layers[k].x0 <= edges[g] && edges[g + 1] <= layers[k].x1)
            covering[g][coveringCount[g]++] = static_cast<uint8_t>(k);
        }
      }
    }
    for (int i = 0; i < activeCount; ++i) {
      const Layer& l = layers[activeList[i]];
      texels[activeList[i]] = l.texture->Line(l.oneRow ? l.ty : l.ty + (y - l.y0)) + l.tx - l.x0;
    }
    uint32_t* line = target->Line(y);
    for (int g = 0; g < segments; ++g)
      if (coveringCount[g] > 0) ComposeSegmentOf(coveringCount[g], layers, covering[g], texels, line, edges[g], edges[g + 1]);
  }
  return true;
#else
  (void)states, (void)plans, (void)count;
  return false;
#endif
}

bool TexturedBlit(const RasterState& s, const TexturedVertex c[4]) {
  BlitPlan plan;
  if (!PlanTexturedBlit(s, c, plan)) return false;
  DrawTexturedBlit(s, plan, plan.y0, plan.y1);
  return true;
}

namespace {

/// The pixels an upright colour rectangle covers inside the clip, as its two triangles
/// would fill them; false when the quad is not an upright rectangle.
bool UprightColourRectangle(const RasterState& s, const ColourVertex c[4], int& x0, int& x1, int& y0, int& y1) {
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!UprightRectangle(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, OnFinePixel, left, right,
                        top, bottom))
    return false;
  x0 = std::max(s.clip.left, static_cast<int>(std::ceil(left)));
  x1 = std::min(s.clip.right, static_cast<int>(std::ceil(right)));
  y0 = std::max(s.clip.top, static_cast<int>(std::ceil(top)));
  y1 = std::min(s.clip.bottom, static_cast<int>(std::ceil(bottom)));
  return true;
}

}  // namespace

bool FlatRectangle(const RasterState& s, const ColourVertex c[4]) {
  if (!s.target || s.clip.IsEmpty() || s.depth) return false;
  const uint32_t colour = c[0].colour;
  for (int i = 1; i < 4; ++i)
    if (c[i].colour != colour) return false;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!UprightColourRectangle(s, c, x0, x1, y0, y1)) return false;
  if (x0 >= x1 || y0 >= y1) return true;
  const size_t count = static_cast<size_t>(x1 - x0);
  const uint32_t alpha = colour >> 24;
  if (s.alphaBlend && alpha == 0) return true;
  const bool opaque = !s.alphaBlend || alpha == 255;
#if defined(ORVIX_RASTER_AVX2)
  if (!opaque && HasAvx2() && y1 - y0 > 1) {
    uint32_t* first = s.target->Line(y0) + x0;
    const std::ptrdiff_t pitch = s.target->Line(y0 + 1) - s.target->Line(y0);
    if (HasAvx512())
      BlendRectangleSixteen(colour, first, pitch, y1 - y0, count);
    else
      BlendRectangleEight(colour, first, pitch, y1 - y0, count);
    return true;
  }
#endif
  for (int y = y0; y < y1; ++y) {
    uint32_t* line = s.target->Line(y) + x0;
    if (opaque)
      FillPixels(line, count, colour);
    else
      BlendRow(colour, line, count);
  }
  return true;
}

bool FadedRectangle(const RasterState& s, const ColourVertex c[4]) {
  if (!s.target || s.clip.IsEmpty() || s.depth) return false;
  // The pixels of the two triangles together: the rectangle's, as for a flat one.
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!UprightColourRectangle(s, c, x0, x1, y0, y1)) return false;
  if (x0 >= x1 || y0 >= y1) return true;
  constexpr int kMostColumns = 512;
  if (x1 - x0 > kMostColumns) return false;
  // Each triangle's planes as Fill makes them. Where both draw, every column must come out
  // the same colour from either, so that which of them covers a pixel does not matter.
  const ColourVertex* corners[2][3] = {{&c[0], &c[1], &c[2]}, {&c[0], &c[2], &c[3]}};
  TriangleSetup<4> planes[2];
  bool drawn[2];
  for (int k = 0; k < 2; ++k) {
    const ColourVertex &p = *corners[k][0], &q = *corners[k][1], &r = *corners[k][2];
    const float px[3] = {p.x, q.x, r.x}, py[3] = {p.y, q.y, r.y};
    const Attr attr[3] = {ColourAttr(p.colour, p.z), ColourAttr(q.colour, q.z), ColourAttr(r.colour, r.z)};
    drawn[k] = SetUpTriangle<false>(s, px, py, attr, planes[k]);
    for (int n = 0; n < 4 && drawn[k]; ++n)
      if (planes[k].pb[n] != 0) return false;  // the colour changes down the rows
  }
  if (!drawn[0] && !drawn[1]) return true;
  const TriangleSetup<4>& first = drawn[0] ? planes[0] : planes[1];
  uint32_t colours[kMostColumns];
  for (int x = x0; x < x1; ++x) colours[x - x0] = PlaneColour(first, x, y0);
  if (drawn[0] && drawn[1])
    for (int x = x0; x < x1; ++x)
      if (PlaneColour(planes[1], x, y0) != colours[x - x0]) return false;
  const size_t count = static_cast<size_t>(x1 - x0);
  for (int y = y0; y < y1; ++y) {
    uint32_t* line = s.target->Line(y) + x0;
    if (s.alphaBlend)
      BlendPixels(colours, line, count);
    else
      std::memcpy(line, colours, count * sizeof(uint32_t));
  }
  return true;
}

void ColourQuad(const RasterState& s, const ColourVertex& a, const ColourVertex& b, const ColourVertex& c,
                const ColourVertex& d) {
  const ColourVertex corners[4] = {a, b, c, d};
  if (FlatRectangle(s, corners) || FadedRectangle(s, corners)) return;
  Triangle(s, a, b, c);
  Triangle(s, a, c, d);
}

void TexturedQuad(const RasterState& s, const TexturedVertex& a, const TexturedVertex& b, const TexturedVertex& c,
                  const TexturedVertex& d) {
  const TexturedVertex corners[4] = {a, b, c, d};
  if (TexturedBlit(s, corners)) return;
  TexturedTriangle(s, a, b, c);
  TexturedTriangle(s, a, c, d);
}
}  // namespace softraster
