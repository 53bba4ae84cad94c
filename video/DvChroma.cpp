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
/// eight) into 32 UYVY bytes; answers how many groups it did: all of a line of three
/// or more, whose reads never pass the line's end.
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * g + 16), b);
  }
  if (g < groups && groups >= 3) {
    // The line's last two groups from reads that end where the line does (the luma four
    // bytes and the chroma two samples earlier than above); a group done twice is the
    // same bytes again.
    const int t = groups - 2;
    const __m128i shiftY = _mm_setr_epi8(0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4);
    const __m128i shiftC = _mm_setr_epi8(4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 6 * t - 4));
    const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 3 * t - 2)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 3 * t - 2)));
    const __m128i a = _mm_or_si128(_mm_shuffle_epi8(luma, _mm_add_epi8(yA, shiftY)),
                                   _mm_shuffle_epi8(chroma, _mm_add_epi8(cA, shiftC)));
    const __m128i b = _mm_or_si128(_mm_shuffle_epi8(luma, _mm_add_epi8(yB, shiftY)),
                                   _mm_shuffle_epi8(chroma, _mm_add_epi8(cB, shiftC)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * t), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * t + 16), b);
    g = groups;
  }
  return g;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

/// Stretch3To4Line four groups a step: 24 luma bytes and twelve of each chroma plane
/// (read 28 and fourteen) into 64 UYVY bytes, two groups to each 128-bit lane. Each lane
/// stretches its twelve luma bytes to sixteen and its six chroma pairs to eight, and the
/// two are interleaved; answers how many groups it did.
__attribute__((target("avx2"))) int Stretch3To4LineWide(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                         uint8_t* d, int groups) {
  // Luma 0 1 2 2 3 4 5 5 of each six; chroma pairs (U V interleaved) 0 1 1 2 of each three.
  const __m256i yStretch = _mm256_setr_epi8(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11,  //
                                            0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
  const __m256i cStretch = _mm256_setr_epi8(0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11,  //
                                            0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11);
  const auto load8 = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  const auto load16 = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int g = 0;
  for (; g + 5 <= groups; g += 4) {  // the reads end within group g + 5
    const uint8_t* yy = y + 6 * g;
    const uint8_t* uu = u + 3 * g;
    const uint8_t* vv = v + 3 * g;
    const __m256i luma = _mm256_shuffle_epi8(_mm256_set_m128i(load16(yy + 12), load16(yy)), yStretch);
    const __m256i chroma = _mm256_shuffle_epi8(
        _mm256_set_m128i(_mm_unpacklo_epi8(load8(uu + 6), load8(vv + 6)), _mm_unpacklo_epi8(load8(uu), load8(vv))),
        cStretch);
    const __m256i low = _mm256_unpacklo_epi8(chroma, luma);   // the first 16 bytes of each lane's two groups
    const __m256i high = _mm256_unpackhi_epi8(chroma, luma);  // the next 16
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16 * g), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16 * g + 32), _mm256_permute2x128_si256(low, high, 0x31));
  }
  return g;
}

#endif

}  // namespace

void DvPlanarToUYVYStretched3To4(const DvPlanes& p, int groups, int lines, uint8_t* destination, int pitch) {
  // Plain stores: the picture is read soon after it is written (shown, or copied into
  // the cache's own buffer), and a picture a frame stays within the last-level cache,
  // which stores past the caches would leave for memory.
#if defined(__x86_64__)
  const bool wide = HasAvx2(), shuffles = HasShuffles();
#endif
  for (int line = 0; line < lines; ++line) {
    const uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
    const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
    int g = 0;
#if defined(__x86_64__)
    if (wide) g = Stretch3To4LineWide(y, u, v, d, groups);
    if (shuffles) g += Stretch3To4Line(y + 6 * g, u + 3 * g, v + 3 * g, d + 16 * g, groups - g);
#endif
    for (; g < groups; ++g) Stretch3To4Group(y + 6 * g, u + 3 * g, v + 3 * g, d + 16 * g);
  }
}

namespace {

#if defined(__SSE2__)
/// Eight pixel pairs of UYVY from sixteen luma bytes and eight interleaved chroma pairs
/// (U0 V0 U1 V1 ...).
inline void StorePairs(const uint8_t* y, __m128i uv, uint8_t* d) {
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(uv, luma));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(uv, luma));
}

/// Mix31 on sixteen bytes, in bytes: (3 near + far + 2) >> 2 is the rounded-up mean of
/// near and the rounded-down mean (near + far) >> 1, which is the rounded-up mean less
/// the bit the two disagree in.
inline __m128i Mix31Sixteen(__m128i near, __m128i far) {
  const __m128i down =
      _mm_sub_epi8(_mm_avg_epu8(near, far), _mm_and_si128(_mm_xor_si128(near, far), _mm_set1_epi8(1)));
  return _mm_avg_epu8(near, down);
}

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
#endif

void Row422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int pairs) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 8 <= pairs; x += 8) StorePairs(y + 2 * x, _mm_unpacklo_epi8(Load8(u + x), Load8(v + x)), d + 4 * x);
#endif
  for (; x < pairs; ++x) {
    d[4 * x] = u[x];
    d[4 * x + 1] = y[2 * x];
    d[4 * x + 2] = v[x];
    d[4 * x + 3] = y[2 * x + 1];
  }
}

/// A 4:2:0 line's pairs: chroma mixed from its own chroma line (u0, v0) and the other
/// one nearest (u1, v1).
void Row420(const uint8_t* y, const uint8_t* u0, const uint8_t* v0, const uint8_t* u1, const uint8_t* v1, uint8_t* d,
            int pairs) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 8 <= pairs; x += 8) {
    const __m128i near = _mm_unpacklo_epi8(Load8(u0 + x), Load8(v0 + x));
    const __m128i far = _mm_unpacklo_epi8(Load8(u1 + x), Load8(v1 + x));
    StorePairs(y + 2 * x, Mix31Sixteen(near, far), d + 4 * x);
  }
#endif
  for (; x < pairs; ++x) {
    d[4 * x] = Mix31(u0[x], u1[x]);
    d[4 * x + 1] = y[2 * x];
    d[4 * x + 2] = Mix31(v0[x], v1[x]);
    d[4 * x + 3] = y[2 * x + 1];
  }
}

/// The eight pairs from pair 2 j0 of a 4:1:1 line whose chroma samples are `u` and `v`,
/// with samples j0 - 1 .. j0 + 8 readable.
inline void EightPairs411(const uint8_t* y, const uint8_t* u, const uint8_t* v, int j0, uint8_t* d) {
#if defined(__SSE2__)
  const __m128i nearU = Load8(u + j0), nearV = Load8(v + j0);
  const __m128i farU = _mm_unpacklo_epi8(Load8(u + j0 - 1), Load8(u + j0 + 1));
  const __m128i farV = _mm_unpacklo_epi8(Load8(v + j0 - 1), Load8(v + j0 + 1));
  const __m128i near = _mm_unpacklo_epi8(_mm_unpacklo_epi8(nearU, nearU), _mm_unpacklo_epi8(nearV, nearV));
  const __m128i far = _mm_unpacklo_epi8(farU, farV);
  StorePairs(y + 4 * j0, Mix31Sixteen(near, far), d + 8 * j0);
#else
  (void)y, (void)u, (void)v, (void)j0, (void)d;
#endif
}

/// A 4:1:1 line's pairs: pair 2j mixes sample j with sample j - 1, pair 2j + 1 with
/// sample j + 1, the samples at the line's ends repeated.
void Row411(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int pairs, int samples) {
  const auto scalar = [&](int x) {
    const int j = x / 2;
    const int k = std::clamp(x % 2 == 0 ? j - 1 : j + 1, 0, samples - 1);
    d[4 * x] = Mix31(u[j], u[k]);
    d[4 * x + 1] = y[2 * x];
    d[4 * x + 2] = Mix31(v[j], v[k]);
    d[4 * x + 3] = y[2 * x + 1];
  };
  int x = 0;
#if defined(__SSE2__)
  constexpr int kMostSamples = 512;
  if (samples <= kMostSamples) {
    // The line's samples with the end ones repeated beyond them (one before, nine
    // after), so that every run of eight pairs reads its neighbours alike.
    uint8_t wideU[kMostSamples + 10], wideV[kMostSamples + 10];
    wideU[0] = u[0];
    wideV[0] = v[0];
    std::memcpy(wideU + 1, u, std::size_t(samples));
    std::memcpy(wideV + 1, v, std::size_t(samples));
    std::memset(wideU + 1 + samples, u[samples - 1], 9);
    std::memset(wideV + 1 + samples, v[samples - 1], 9);
    for (; x + 8 <= pairs; x += 8) EightPairs411(y, wideU + 1, wideV + 1, x / 2, d);
  } else {
    // From pair 2 (sample 1) on, eight pairs a step take samples j0 - 1 .. j0 + 4 and
    // read j0 - 1 .. j0 + 8, all within the line while j0 + 9 <= samples.
    for (; x < std::min(2, pairs); ++x) scalar(x);
    for (; x + 8 <= pairs && x / 2 + 9 <= samples; x += 8) EightPairs411(y, u, v, x / 2, d);
  }
#endif
  for (; x < pairs; ++x) scalar(x);
}

}  // namespace

void DvPlanarToUYVY(DvChroma layout, const DvPlanes& p, int width, int lines, uint8_t* destination, int pitch) {
  const int pairs = width / 2;
  const int chromaLines = layout == DvChroma::k420 ? lines / 2 : lines;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
    if (layout == DvChroma::k420) {
      const int r = line / 2;
      const int other = std::clamp(line % 2 == 0 ? r - 1 : r + 1, 0, chromaLines - 1);
      Row420(y, p.u + std::ptrdiff_t(r) * p.cPitch, p.v + std::ptrdiff_t(r) * p.cPitch,
             p.u + std::ptrdiff_t(other) * p.cPitch, p.v + std::ptrdiff_t(other) * p.cPitch, d, pairs);
    } else if (layout == DvChroma::k411) {
      Row411(y, p.u + std::ptrdiff_t(line) * p.cPitch, p.v + std::ptrdiff_t(line) * p.cPitch, d, pairs,
             (width + 3) / 4);
    } else {
      Row422(y, p.u + std::ptrdiff_t(line) * p.cPitch, p.v + std::ptrdiff_t(line) * p.cPitch, d, pairs);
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
