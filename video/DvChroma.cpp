#include "video/DvChroma.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

inline uint8_t Mix31(int near, int far) { return uint8_t((3 * near + far + 2) >> 2); }

/// One group of the 3:4 stretch: six pixels (Y0..Y5, U0..U2, V0..V2) as eight UYVY
/// pixels U0 Y0 V0 Y1, U1 Y2 V1 Y2, U1 Y3 V1 Y4, U2 Y5 V2 Y5.
inline void Stretch3To4Group(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d) {
  const uint8_t group[16] = {u[0], y[0], v[0], y[1], u[1], y[2], v[1], y[2],
                             u[1], y[3], v[1], y[4], u[2], y[5], v[2], y[5]};
  std::memcpy(d, group, sizeof group);
}

#if defined(__x86_64__)
bool HasShuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

/// Two groups a step: twelve luma bytes and six of each chroma plane (read sixteen and
/// eight) into 32 UYVY bytes; answers how many groups it did, leaving the last ones
/// whose reads would pass the line to the caller.
template <bool Stream>
__attribute__((target("ssse3"))) int Stretch3To4Line(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                      uint8_t* d, int groups) {
  // Chroma interleaved as U0 V0 U1 V1 ...: Ui at 2i, Vi at 2i + 1. -1 (0x80) gives 0.
  const __m128i yA = _mm_setr_epi8(-1, 0, -1, 1, -1, 2, -1, 2, -1, 3, -1, 4, -1, 5, -1, 5);
  const __m128i cA = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 2, -1, 3, -1, 4, -1, 5, -1);
  const __m128i yB = _mm_setr_epi8(-1, 6, -1, 7, -1, 8, -1, 8, -1, 9, -1, 10, -1, 11, -1, 11);
  const __m128i cB = _mm_setr_epi8(6, -1, 7, -1, 8, -1, 9, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  int g = 0;
  for (; g + 2 < groups; g += 2) {  // the reads end within group g + 2
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 6 * g));
    const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 3 * g)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 3 * g)));
    const __m128i a = _mm_or_si128(_mm_shuffle_epi8(luma, yA), _mm_shuffle_epi8(chroma, cA));
    const __m128i b = _mm_or_si128(_mm_shuffle_epi8(luma, yB), _mm_shuffle_epi8(chroma, cB));
    if constexpr (Stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * g), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * g + 16), b);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g + 16), b);
    }
  }
  return g;
}

__attribute__((target("ssse3"))) void StoreFence() { _mm_sfence(); }
#endif

}  // namespace

void DvPlanarToUYVYStretched3To4(const DvPlanes& p, int groups, int lines, uint8_t* destination, int pitch) {
  // A picture is several megabytes, read later by others: lines on 16-byte boundaries
  // are written past the caches, as the stretch of packed pictures writes them.
#if defined(__x86_64__)
  const bool aligned = ((reinterpret_cast<uintptr_t>(destination) | uintptr_t(pitch)) & 15) == 0;
#endif
  for (int line = 0; line < lines; ++line) {
    const uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
    const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
    int g = 0;
#if defined(__x86_64__)
    if (HasShuffles()) g = aligned ? Stretch3To4Line<true>(y, u, v, d, groups) : Stretch3To4Line<false>(y, u, v, d, groups);
#endif
    for (; g < groups; ++g) Stretch3To4Group(y + 6 * g, u + 3 * g, v + 3 * g, d + 16 * g);
  }
#if defined(__x86_64__)
  if (aligned && HasShuffles()) StoreFence();
#endif
}

void DvPlanarToUYVY(DvChroma layout, const DvPlanes& p, int width, int lines, uint8_t* destination, int pitch) {
  const int pairs = width / 2;
  const int chromaLines = layout == DvChroma::k420 ? lines / 2 : lines;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
    if (layout == DvChroma::k420) {
      const int r = line / 2;
      const int other = std::clamp(line % 2 == 0 ? r - 1 : r + 1, 0, chromaLines - 1);
      const uint8_t* u0 = p.u + std::ptrdiff_t(r) * p.cPitch;
      const uint8_t* v0 = p.v + std::ptrdiff_t(r) * p.cPitch;
      const uint8_t* u1 = p.u + std::ptrdiff_t(other) * p.cPitch;
      const uint8_t* v1 = p.v + std::ptrdiff_t(other) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        d[4 * x] = Mix31(u0[x], u1[x]);
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = Mix31(v0[x], v1[x]);
        d[4 * x + 3] = y[2 * x + 1];
      }
    } else if (layout == DvChroma::k411) {
      const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      const int samples = (width + 3) / 4;
      for (int x = 0; x < pairs; ++x) {
        const int j = x / 2;
        const int k = std::clamp(x % 2 == 0 ? j - 1 : j + 1, 0, samples - 1);
        d[4 * x] = Mix31(u[j], u[k]);
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = Mix31(v[j], v[k]);
        d[4 * x + 3] = y[2 * x + 1];
      }
    } else {
      const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        d[4 * x] = u[x];
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = v[x];
        d[4 * x + 3] = y[2 * x + 1];
      }
    }
  }
}

void UYVYToDvPlanar(DvChroma layout, const uint8_t* source, int pitch, int width, int lines, const DvPlanes& p) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * pitch;
    uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    for (int x = 0; x < pairs; ++x) {
      y[2 * x] = s[4 * x + 1];
      y[2 * x + 1] = s[4 * x + 3];
    }
    if (layout == DvChroma::k422) {
      uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        u[x] = s[4 * x];
        v[x] = s[4 * x + 2];
      }
    } else if (layout == DvChroma::k411) {
      uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int j = 0; j < (pairs + 1) / 2; ++j) {
        const int a = 2 * j, b = std::min(2 * j + 1, pairs - 1);
        u[j] = uint8_t((s[4 * a] + s[4 * b] + 1) >> 1);
        v[j] = uint8_t((s[4 * a + 2] + s[4 * b + 2] + 1) >> 1);
      }
    } else if (line % 2 == 1) {
      const uint8_t* above = s - pitch;
      uint8_t* u = p.u + std::ptrdiff_t(line / 2) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line / 2) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        u[x] = uint8_t((above[4 * x] + s[4 * x] + 1) >> 1);
        v[x] = uint8_t((above[4 * x + 2] + s[4 * x + 2] + 1) >> 1);
      }
    }
  }
}
