#include "media/audio/SampleRateConvertor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <type_traits>
#include <utility>

#include "base/Log.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVIX_SRC_VECTOR 1
#else
#define ORVIX_SRC_VECTOR 0
#endif

namespace {

/// Zero samples kept after the valid end of the float history: the inner products run
/// over whole rows of eight, whose last coefficients (zero) reach up to seven samples
/// past the newest sample that counts.
constexpr int64_t kHistoryPad = 8;

std::atomic<int> g_vectorLimit{int(SampleRateConvertor::VectorLevel::avx512)};

/// Input samples whose outputs one tile computes phase by phase: their span stays in
/// the processor's nearest cache while each phase's row is used for every output of
/// that phase in the tile.
constexpr int64_t kTileSamples = 4096;
/// The blocked kernel's tile, in samples of each alignment: a whole call of the largest
/// block. Its rows come from the second-level cache whichever the tile, and each is used
/// for more outputs the longer the tile; the call's input stays in that cache too.
constexpr int64_t kBlockTileSamples = 32768;

/// The float kernel's walk over its outputs: the first sample of the current output's
/// span, its phase, and the tables that give the next phase and how far the span moves.
/// Every L outputs the phases repeat and the span has moved M samples, so output j of a
/// call lies at start + (j / L) x M + offset[j % L] with phase[j % L]; `cycleOffset` and
/// `cyclePhase` have room for L + 1 entries.
struct FloatWalk {
  const float* history;
  const float* rows;
  int64_t rowLength;
  const int32_t* nextPhase;
  const int32_t* centreStep;
  int64_t start;
  int64_t phase;
  int64_t m;
  int64_t l;
  int32_t* cycleOffset;
  int32_t* cyclePhase;
};

/// Fills the first min(count, L) + 1 entries of the walk's cycle and returns how many
/// outputs a cycle holds within the call.
int64_t PrepareCycle(FloatWalk& w, int64_t count) {
  const int64_t entries = std::min(count, w.l);
  int64_t offset = 0;
  int64_t phase = w.phase;
  for (int64_t i = 0; i <= entries; ++i) {
    w.cycleOffset[i] = int32_t(offset);
    w.cyclePhase[i] = int32_t(phase);
    offset += w.centreStep[phase];
    phase = w.nextPhase[phase];
  }
  return entries;
}

/// Moves the walk past `count` outputs.
void FinishCycle(FloatWalk& w, int64_t count) {
  if (count < w.l) {
    w.start += w.cycleOffset[count];
    w.phase = w.cyclePhase[count];
    return;
  }
  const int64_t rest = count % w.l;
  w.start += count / w.l * w.m + w.cycleOffset[rest];
  w.phase = w.cyclePhase[rest];
}

// The outputs of a call, tile by tile and within a tile phase by phase; each output is
// one inner product `DOT` over its row, so the order changes nothing in the results.
#define ORVIX_TILED_OUTPUTS(DOT)                                                                   \
  const int64_t cycle = PrepareCycle(w, count);                                                    \
  const int64_t n = w.rowLength;                                                                   \
  const int64_t cycles = (count + cycle - 1) / cycle;                                              \
  const int64_t tile = std::max<int64_t>(1, kTileSamples / w.m);                                   \
  for (int64_t c0 = 0; c0 < cycles; c0 += tile) {                                                  \
    const int64_t c1 = std::min(cycles, c0 + tile);                                                \
    for (int64_t i = 0; i < cycle; ++i) {                                                          \
      const float* h = w.rows + int64_t(w.cyclePhase[i]) * n;                                      \
      const float* x = w.history + w.start + w.cycleOffset[i] + c0 * w.m;                          \
      for (int64_t c = c0, j = c0 * cycle + i; c < c1 && j < count; ++c, j += cycle, x += w.m) {   \
        out[j] = DOT(x, h, n);                                                                     \
      }                                                                                            \
    }                                                                                              \
  }                                                                                                \
  FinishCycle(w, count);

/// The plain form sums in double, in the order of the samples.
inline float PlainDot(const float* x, const float* h, int64_t n) {
  double acc = 0.0;
  for (int64_t k = 0; k < n; ++k) acc += double(x[k]) * double(h[k]);
  return float(acc);
}

void PlainOutputs(FloatWalk& w, float* out, int64_t count) { ORVIX_TILED_OUTPUTS(PlainDot) }

#if ORVIX_SRC_VECTOR
/// Four-lane sums in four registers; SSE2 is part of every x86-64 processor.
inline float Sse2Dot(const float* x, const float* h, int64_t n) {
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x + k), _mm_load_ps(h + k)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x + k + 4), _mm_load_ps(h + k + 4)));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(x + k + 8), _mm_load_ps(h + k + 8)));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(x + k + 12), _mm_load_ps(h + k + 12)));
  }
  if (k < n) {  // rows are whole multiples of eight
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x + k), _mm_load_ps(h + k)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x + k + 4), _mm_load_ps(h + k + 4)));
  }
  __m128 s = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

void Sse2Outputs(FloatWalk& w, float* out, int64_t count) { ORVIX_TILED_OUTPUTS(Sse2Dot) }

/// Four outputs of one phase at once, eight-lane fused multiply-adds in two registers
/// each (samples 0-7 and 8-15 of every sixteen); the row is loaded once for all four,
/// and their eight partial sums are added pairwise across the lanes for all four
/// together. An output's sum depends only on its own samples and row, never on the
/// outputs beside it: the ones a call has fewer than four of go through the same code
/// with a neighbour repeated.
__attribute__((target("avx2,fma"))) inline void Avx2Dot4(const float* const x[4], const float* h, int64_t n,
                                                         float out[4]) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
  __m256 c0 = _mm256_setzero_ps(), c1 = _mm256_setzero_ps(), d0 = _mm256_setzero_ps(), d1 = _mm256_setzero_ps();
  const float* xa = x[0];
  const float* xb = x[1];
  const float* xc = x[2];
  const float* xd = x[3];
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m256 h0 = _mm256_load_ps(h + k);
    const __m256 h1 = _mm256_load_ps(h + k + 8);
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(xa + k), h0, a0);
    b0 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + k), h0, b0);
    c0 = _mm256_fmadd_ps(_mm256_loadu_ps(xc + k), h0, c0);
    d0 = _mm256_fmadd_ps(_mm256_loadu_ps(xd + k), h0, d0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(xa + k + 8), h1, a1);
    b1 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + k + 8), h1, b1);
    c1 = _mm256_fmadd_ps(_mm256_loadu_ps(xc + k + 8), h1, c1);
    d1 = _mm256_fmadd_ps(_mm256_loadu_ps(xd + k + 8), h1, d1);
  }
  if (k < n) {  // rows are whole multiples of eight
    const __m256 h0 = _mm256_load_ps(h + k);
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(xa + k), h0, a0);
    b0 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + k), h0, b0);
    c0 = _mm256_fmadd_ps(_mm256_loadu_ps(xc + k), h0, c0);
    d0 = _mm256_fmadd_ps(_mm256_loadu_ps(xd + k), h0, d0);
  }
  // [A0+A1, A2+A3, B0+B1, B2+B3 | A4+A5, ...], then [A0..3, B0..3, C0..3, D0..3 | A4..7, ...].
  const __m256 ab = _mm256_hadd_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(b0, b1));
  const __m256 cd = _mm256_hadd_ps(_mm256_add_ps(c0, c1), _mm256_add_ps(d0, d1));
  const __m256 abcd = _mm256_hadd_ps(ab, cd);
  _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1)));
}

/// The last `left` (1 to 3) outputs of a phase, the samples of output q starting at
/// x + q x m, stored `stride` apart from `out`: they go through Avx2Dot4 with the last
/// repeated in the places of the missing ones.
__attribute__((target("avx2,fma"))) inline void Avx2PhaseTail(const float* x, int64_t m, const float* h, int64_t n,
                                                              int64_t left, float* out, int64_t stride) {
  if (left <= 0) return;
  const float* xs[4];
  for (int64_t q = 0; q < 4; ++q) xs[q] = x + std::min(q, left - 1) * m;
  float sums[4];
  Avx2Dot4(xs, h, n, sums);
  for (int64_t q = 0; q < left; ++q) out[q * stride] = sums[q];
}

/// As ORVIX_TILED_OUTPUTS, with the outputs of a phase taken four by four.
__attribute__((target("avx2,fma"))) void Avx2Outputs(FloatWalk& w, float* out, int64_t count) {
  const int64_t cycle = PrepareCycle(w, count);
  const int64_t n = w.rowLength;
  const int64_t m = w.m;
  const int64_t cycles = (count + cycle - 1) / cycle;
  const int64_t tile = std::max<int64_t>(1, kTileSamples / m);
  float sums[4];
  for (int64_t c0 = 0; c0 < cycles; c0 += tile) {
    const int64_t c1 = std::min(cycles, c0 + tile);
    for (int64_t i = 0; i < cycle; ++i) {
      const float* h = w.rows + int64_t(w.cyclePhase[i]) * n;
      const float* x = w.history + w.start + w.cycleOffset[i] + c0 * m;
      int64_t c = c0, j = c0 * cycle + i;
      for (; c + 3 < c1 && j + 3 * cycle < count; c += 4, j += 4 * cycle, x += 4 * m) {
        const float* const xs[4] = {x, x + m, x + 2 * m, x + 3 * m};
        Avx2Dot4(xs, h, n, sums);
        out[j] = sums[0];
        out[j + cycle] = sums[1];
        out[j + 2 * cycle] = sums[2];
        out[j + 3 * cycle] = sums[3];
      }
      // The last few of the phase.
      int64_t left = 0;
      for (int64_t cc = c, jj = j; cc < c1 && jj < count; ++cc, jj += cycle) ++left;
      Avx2PhaseTail(x, m, h, n, left, out + j, cycle);
    }
  }
  FinishCycle(w, count);
}

/// Eight outputs of one phase at once, the samples of output q starting at x + q x m:
/// sixteen-lane fused multiply-adds in one register per output, the row loaded once
/// for all eight. Lane i of an output's register sums the products of taps i, i + 16,
/// ..., as lanes 0-7 and 8-15 of Avx2Dot4's two registers do (the last eight of a row
/// go through lanes 0-7 alone, the others kept as they are); the two halves are then
/// added and reduced across the lanes as Avx2Dot4 does. The sums are Avx2Dot4's to
/// the bit.
__attribute__((target("avx512f,avx2,fma"))) inline void Avx512Dot8(const float* x, int64_t m, const float* h,
                                                                    int64_t n, float out[8]) {
  __m512 a[8];
#pragma GCC unroll 8
  for (int q = 0; q < 8; ++q) a[q] = _mm512_setzero_ps();
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m512 row = _mm512_loadu_ps(h + k);
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) a[q] = _mm512_fmadd_ps(_mm512_loadu_ps(x + q * m + k), row, a[q]);
  }
  if (k < n) {  // rows are whole multiples of eight
    const __mmask16 low = 0x00FF;
    const __m512 row = _mm512_maskz_loadu_ps(low, h + k);
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) a[q] = _mm512_mask3_fmadd_ps(_mm512_maskz_loadu_ps(low, x + q * m + k), row, a[q], low);
  }
  __m256 s[8];
#pragma GCC unroll 8
  for (int q = 0; q < 8; ++q) {
    // (The masked forms of the extraction: the plain ones and the cast leave their
    // unused source undefined.)
    const __m512d both = _mm512_castps_pd(a[q]);
    const __m256d low = _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xFF, both, 0);
    const __m256d high = _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xFF, both, 1);
    s[q] = _mm256_add_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high));
  }
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
    const __m256 ab = _mm256_hadd_ps(s[4 * g], s[4 * g + 1]);
    const __m256 cd = _mm256_hadd_ps(s[4 * g + 2], s[4 * g + 3]);
    const __m256 abcd = _mm256_hadd_ps(ab, cd);
    _mm_storeu_ps(out + 4 * g, _mm_add_ps(_mm256_castps256_ps128(abcd), _mm256_extractf128_ps(abcd, 1)));
  }
}

/// As Avx2Outputs, with the outputs of a phase taken eight by eight (the last few
/// four by four, as there); tiles hold whole eights of cycles.
__attribute__((target("avx512f,avx2,fma"))) void Avx512Outputs(FloatWalk& w, float* out, int64_t count) {
  const int64_t cycle = PrepareCycle(w, count);
  const int64_t n = w.rowLength;
  const int64_t m = w.m;
  const int64_t cycles = (count + cycle - 1) / cycle;
  const int64_t tile = std::max<int64_t>(1, (kTileSamples / m + 7) / 8) * 8;
  float sums[8];
  for (int64_t c0 = 0; c0 < cycles; c0 += tile) {
    const int64_t c1 = std::min(cycles, c0 + tile);
    for (int64_t i = 0; i < cycle; ++i) {
      const float* h = w.rows + int64_t(w.cyclePhase[i]) * n;
      const float* x = w.history + w.start + w.cycleOffset[i] + c0 * m;
      int64_t c = c0, j = c0 * cycle + i;
      for (; c + 7 < c1 && j + 7 * cycle < count; c += 8, j += 8 * cycle, x += 8 * m) {
        Avx512Dot8(x, m, h, n, sums);
        for (int q = 0; q < 8; ++q) out[j + q * cycle] = sums[q];
      }
      for (; c + 3 < c1 && j + 3 * cycle < count; c += 4, j += 4 * cycle, x += 4 * m) {
        const float* const xs[4] = {x, x + m, x + 2 * m, x + 3 * m};
        Avx2Dot4(xs, h, n, sums);
        for (int q = 0; q < 4; ++q) out[j + q * cycle] = sums[q];
      }
      // The last few of the phase.
      int64_t left = 0;
      for (int64_t cc = c, jj = j; cc < c1 && jj < count; ++cc, jj += cycle) ++left;
      Avx2PhaseTail(x, m, h, n, left, out + j, cycle);
    }
  }
  FinishCycle(w, count);
}

/// The blocked kernel's walk: the float walk, the rows by phase and alignment, the
/// vectors of a row, and the cycles between outputs of one phase whose spans share an
/// alignment (8 / gcd(M, 8)).
struct BlockWalk {
  FloatWalk& walk;
  const float* history;
  const float* shiftRows;
  int64_t vectors;
  int64_t g8;
  int64_t start = 0;
  int64_t m = 0;
  const int32_t* cycleOffset = nullptr;
  const int32_t* cyclePhase = nullptr;
  // Aligned copies of the rows, one a phase, and the place each copy is for (where the
  // design keeps each phase at one place; null otherwise).
  float* alignedRows = nullptr;
  int8_t* alignedShift = nullptr;
};

#define ORVIX_BLOCK_NS avx2_block
#define ORVIX_BLOCK_TARGET "avx2,fma"
#define ORVIX_BLOCK_MAX_R 3
#define ORVIX_BLOCK_FOLDED_ROWS 1
#include "media/audio/SampleRateBlockKernel.inc"
#undef ORVIX_BLOCK_NS
#undef ORVIX_BLOCK_TARGET
#undef ORVIX_BLOCK_MAX_R
#undef ORVIX_BLOCK_FOLDED_ROWS

#define ORVIX_BLOCK_NS avx512_block
#define ORVIX_BLOCK_TARGET "avx512f,avx512vl,avx2,fma"
#define ORVIX_BLOCK_MAX_R 4
#define ORVIX_BLOCK_FOLDED_ROWS 0
#include "media/audio/SampleRateBlockKernel.inc"
#undef ORVIX_BLOCK_NS
#undef ORVIX_BLOCK_TARGET
#undef ORVIX_BLOCK_MAX_R
#undef ORVIX_BLOCK_FOLDED_ROWS
#endif

#undef ORVIX_TILED_OUTPUTS

SampleRateConvertor::VectorLevel ProbeVectorLevel() {
#if ORVIX_SRC_VECTOR
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    if (__builtin_cpu_supports("avx512f")) return SampleRateConvertor::VectorLevel::avx512;
    return SampleRateConvertor::VectorLevel::avx2;
  }
  return SampleRateConvertor::VectorLevel::sse2;
#else
  return SampleRateConvertor::VectorLevel::plain;
#endif
}

/// pi as the table design takes it (4 atan 1), computed once: converters are made on
/// several threads at once (transfers, exports, sinks), so constructions never write it.
const double g_pi = 4.0 * std::atan(1.0);

/// The modified Bessel function of the first kind of order zero, by its series.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double half = x / 2.0;
  for (int k = 1; k < 1000; ++k) {
    term *= half / double(k);
    const double t2 = term * term;
    sum += t2;
    if (t2 < 1e-21 * sum) break;
  }
  return sum;
}

/// The stop-band attenuation (dB) of a Kaiser window of the given beta, by inverting
/// Kaiser's design rule (beta = 0.1102 (A - 8.7) above 50 dB, his power law from 21 dB
/// to 50 dB).
double KaiserAttenuationDb(double beta) {
  if (beta >= 4.5335) return beta / 0.1102 + 8.7;
  double low = 21.0, high = 50.0;
  for (int i = 0; i < 60; ++i) {
    const double a = (low + high) / 2.0;
    const double b = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    (b < beta ? low : high) = a;
  }
  return (low + high) / 2.0;
}

template <typename Sample, typename Sum>
Sample ToSample(Sum sum);

#if ORVIX_SRC_VECTOR
/// The 16-bit kernel's outputs sixteen products at a time: each of the eight lanes
/// adds its pairs of products in 32 bits, and the lanes are added in 64. The rows are
/// built so that no lane's coefficients add up in magnitude to 2^16 (see
/// BuildInt16Rows): with samples of at most 2^15, no lane's sum reaches 2^31 at any
/// step, and integer sums that never overflow do not depend on their order, so the
/// results equal the scalar loop's. Reads up to m_rowLength16 - 1 samples past an
/// output's first (their coefficients are zero).
__attribute__((target("avx2"))) void Int16OutputsAvx2(const int16_t* history, const int16_t* rows,
                                                       int64_t rowLength, int64_t taps, int64_t l, int64_t m,
                                                       int32_t centre16, int64_t& centre, int64_t& phase,
                                                       int16_t* output, int64_t count) {
  const int64_t vectors = rowLength / 16;
  int64_t c = centre;
  int64_t p = phase;
  for (int64_t j = 0; j < count; ++j) {
    const int16_t* x = history + c - taps;
    const int16_t* row = rows + p * rowLength;
    __m256i lanes = _mm256_setzero_si256();
    for (int64_t v = 0; v < vectors; ++v) {
      lanes = _mm256_add_epi32(lanes,
                               _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 16 * v)),
                                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(row + 16 * v))));
    }
    const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(lanes));
    const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(lanes, 1));
    const __m256i both = _mm256_add_epi64(low, high);
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
    int64_t sum = _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
    if (p == 0) sum += int64_t(x[taps]) * int64_t(centre16);
    output[j] = int16_t(std::clamp<int64_t>(sum >> 15, -32768, 32767));
    p -= m;
    if (p < 0) {
      const int64_t advance = (-p + l - 1) / l;
      c += advance;
      p += advance * l;
    }
  }
  centre = c;
  phase = p;
}
#endif

template <>
int8_t ToSample<int8_t, int32_t>(int32_t sum) {
  return int8_t(std::clamp<int32_t>(sum >> 15, -128, 127));
}
template <>
int16_t ToSample<int16_t, int64_t>(int64_t sum) {
  return int16_t(std::clamp<int64_t>(sum >> 15, -32768, 32767));
}

}  // namespace

SampleRateConvertor::SampleRateConvertor() = default;

uint32_t SampleRateConvertor::AutomaticCutoffRate(uint32_t inputRate, uint32_t outputRate, uint32_t taps,
                                                  double beta) {
  const uint32_t lower = std::min(inputRate, outputRate);
  if (inputRate == outputRate || taps == 0 || lower == 0) return lower;
  // The window spans 2 x taps input samples; Kaiser's rule gives the width of the
  // band between where the response leaves 1 and where it reaches the window's
  // attenuation: (A - 8) / (14.36 x 2 x taps) of the input rate. The cutoff sits that
  // width below the lower rate, so that the stop band begins at the lower Nyquist
  // frequency: nothing above it reaches the output.
  const double transition = (KaiserAttenuationDb(beta) - 8.0) / (14.36 * 2.0 * double(taps)) * double(inputRate);
  const double cutoff = std::max(double(lower) - transition, double(lower) / 2.0);
  return uint32_t(std::floor(cutoff));
}

SampleRateConvertor::VectorLevel SampleRateConvertor::BestVectorLevel() {
  static const VectorLevel best = ProbeVectorLevel();
  return best;
}

void SampleRateConvertor::LimitVectorLevel(VectorLevel level) { g_vectorLimit.store(int(level)); }

SampleRateConvertor::VectorLevel SampleRateConvertor::ActiveVectorLevel() {
  return VectorLevel(std::min(g_vectorLimit.load(std::memory_order_relaxed), int(BestVectorLevel())));
}

SampleRateConvertor::~SampleRateConvertor() = default;

int SampleRateConvertor::SampleBytes() const {
  switch (m_kernel) {
    case Kernel::int8:
      return 1;
    case Kernel::int16:
      return 2;
    default:
      return 4;
  }
}

bool SampleRateConvertor::SetFormat(int sampleCode, uint32_t inputRate, uint32_t outputRate) {
  if (sampleCode != m_sampleCode || inputRate != m_inputRate || outputRate != m_outputRate) m_dirty = true;
  m_sampleCode = sampleCode;
  m_inputRate = inputRate;
  m_outputRate = outputRate;
  m_kernel = sampleCode == 1 ? Kernel::int8 : (sampleCode == 2 ? Kernel::int16 : Kernel::float32);
  m_centre = 0;
  m_end = 0;
  m_phase = 0;
  m_streamAlignment = 0;
  m_draining = false;
  m_drainPadded = false;
  m_started = true;
  m_active = true;
  return true;
}

void SampleRateConvertor::SetStreamStart(int64_t firstSample) {
  m_streamAlignment = ((firstSample % 8) + 8) % 8;
}

bool SampleRateConvertor::SetFilter(uint32_t passbandEdgeHz, double beta) {
  if (!(beta >= 1.0 && beta <= 50.0)) return false;
  const uint32_t cutoff = 2 * passbandEdgeHz;
  if (cutoff != m_cutoffRate || beta != m_beta) m_dirty = true;
  m_cutoffRate = cutoff;
  m_beta = beta;
  return true;
}

bool SampleRateConvertor::SetTapsPerSide(uint32_t taps) {
  if (taps > kMaxTaps) return false;
  if (taps != m_taps) m_dirty = true;
  m_taps = taps;
  return true;
}

int SampleRateConvertor::TakeLastError() {
  const int e = m_lastError;
  m_lastError = kNoError;
  return e;
}

bool SampleRateConvertor::FreeBuffers() {
  std::vector<uint8_t>().swap(m_history);
  std::vector<int16_t>().swap(m_table16);
  std::vector<int16_t>().swap(m_rows16);
  m_rowLength16 = 0;
  std::vector<float>().swap(m_tableFloat);
  std::vector<float>().swap(m_rows);
  std::vector<float>().swap(m_shiftRows);
  m_shiftRowVectors = 0;
  std::vector<float>().swap(m_alignedRows);
  std::vector<int8_t>().swap(m_alignedShift);
  std::vector<int32_t>().swap(m_nextPhase);
  std::vector<int32_t>().swap(m_centreStep);
  std::vector<int32_t>().swap(m_cycleOffset);
  std::vector<int32_t>().swap(m_cyclePhase);
  m_rowLength = 0;
  m_tableSize = 0;
  m_dirty = true;
  m_active = false;
  return true;
}

double SampleRateConvertor::GetCoefficient(int64_t i) const {
  if (i < 0 || i >= m_tableSize) return 0.0;
  if (m_tableKernel == Kernel::float32) return m_tableFloat[size_t(i)];
  return (i == 0 ? double(m_centre16) : double(m_table16[size_t(i)])) / 32768.0;
}

bool SampleRateConvertor::BuildFilter() {
  if (m_inputRate == 0 || m_outputRate == 0) {
    LogMessage("SampleRateConvertor::BuildFilter - a sample rate of 0 Hz (%u to %u)", m_inputRate, m_outputRate);
    m_lastError = kNotSetUp;
    return false;
  }
  const uint32_t lower = std::min(m_inputRate, m_outputRate);
  const uint32_t cutoff = m_cutoffRate == 0 ? AutomaticCutoffRate(m_inputRate, m_outputRate, m_taps, m_beta)
                                            : m_cutoffRate;
  if (cutoff > lower) {
    m_lastError = kCutoffTooHigh;
    return false;
  }
  const bool integer = m_kernel != Kernel::float32;
  const uint32_t g = std::gcd(m_inputRate, m_outputRate);
  const uint32_t m = m_inputRate / g;
  const uint32_t l = m_outputRate / g;
  const int64_t n = int64_t(l) * int64_t(m_taps) + 1;
  const int64_t coefficientBytes = integer ? 2 : 4;
  if (n * coefficientBytes > kMaxTableBytes) {
    m_lastError = kTableTooLarge;
    return false;
  }
  // The blocked kernel (see SampleRateBlockKernel.inc) needs the four spans of a block
  // within eight samples of each other, and its rows within their bound (counted as
  // eight rows a phase, as the rows were once kept: the designs it runs, and so their
  // sums, stay the same).
  const int64_t rowSlots = 2 * int64_t(m_taps) + 1;
  const int64_t shiftVectors = (7 + rowSlots + 7) / 8;
  const bool blocked = !integer && 3 * int64_t(m) <= 8 * int64_t(l) &&
                       int64_t(l) * 8 * shiftVectors * 8 * int64_t(sizeof(float)) <= kMaxShiftRowBytes;
  // It reads up to a group of eight past its rows' last vector; the 16-bit vector form
  // up to fifteen samples past a span.
  m_historyPad = blocked ? std::max<int64_t>(kHistoryPad, (8 * shiftVectors + 8 - rowSlots + 1 + 7) / 8 * 8)
                         : (integer ? 2 * kHistoryPad : kHistoryPad);
  try {
    // 32 bytes of room to start the samples on a 32-byte boundary.
    m_history.resize(size_t((kHistorySamples + m_historyPad) * SampleBytes() + 32));
    if (integer) {
      std::vector<float>().swap(m_tableFloat);
      std::vector<float>().swap(m_rows);
      std::vector<float>().swap(m_shiftRows);
      m_shiftRowVectors = 0;
      std::vector<float>().swap(m_alignedRows);
      std::vector<int8_t>().swap(m_alignedShift);
      m_table16.resize(size_t(n));
    } else {
      std::vector<int16_t>().swap(m_table16);
      std::vector<int16_t>().swap(m_rows16);
      m_rowLength16 = 0;
      m_tableFloat.resize(size_t(n));
      m_shiftRowVectors = blocked ? shiftVectors : 0;
      if (blocked) {
        m_shiftRows.assign(size_t(int64_t(l) * (shiftVectors + 1) * 8 + 8), 0.0f);
      } else {
        std::vector<float>().swap(m_shiftRows);
      }
      if (blocked && m % 8 == 0) {
        m_alignedRows.assign(size_t(int64_t(l) * shiftVectors * 8 + 8), 0.0f);
        m_alignedShift.assign(size_t(l), int8_t(-1));
      } else {
        std::vector<float>().swap(m_alignedRows);
        std::vector<int8_t>().swap(m_alignedShift);
      }
      // Rows of whole multiples of eight; one spare row's room lets the start of the
      // rows be moved to a 32-byte boundary.
      m_rowLength = (2 * int64_t(m_taps) + 1 + 7) / 8 * 8;
      m_rows.assign(size_t(int64_t(l) * m_rowLength + 8), 0.0f);
      m_nextPhase.resize(l);
      m_centreStep.resize(l);
      m_cycleOffset.resize(size_t(l) + 1);
      m_cyclePhase.resize(size_t(l) + 1);
    }
  } catch (const std::bad_alloc&) {
    m_lastError = kAllocationFailed;
    return false;
  }
  m_m = m;
  m_l = l;
  m_tableSize = n;
  m_tableKernel = m_kernel;

  const double r = double(cutoff) / double(m_inputRate);
  const double i0Beta = BesselI0(m_beta);
  const double span = double(l) * double(m_taps);
  for (int64_t i = 0; i < n; ++i) {
    double h = r;
    if (i > 0) {
      const double x = g_pi * r * double(i) / double(l);
      const double u = double(i) / span;
      h = r * (std::sin(x) / x) * BesselI0(m_beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0Beta;
    }
    if (integer) {
      const int32_t q = int32_t(h * 32768.0);  // truncation
      if (i == 0) m_centre16 = q;
      m_table16[size_t(i)] = int16_t(std::clamp<int32_t>(q, -32768, 32767));
    } else {
      m_tableFloat[size_t(i)] = float(h);
    }
  }
  if (!integer) {
    BuildPhaseRows();
    BuildShiftRows();
  } else {
    BuildInt16Rows();
  }
  m_dirty = false;
  return true;
}

void SampleRateConvertor::BuildPhaseRows() {
  const int64_t taps = m_taps;
  const int64_t l = m_l;
  const int64_t m = m_m;
  float* rows = m_rows.data();
  rows += (32 - reinterpret_cast<uintptr_t>(rows) % 32) % 32 / sizeof(float);
  for (int64_t p = 0; p < l; ++p) {
    float* row = rows + p * m_rowLength;
    // Sample centre + k takes coefficient |k x L + p|; the table ends at L x taps, so
    // sample centre + taps counts only in phase 0.
    for (int64_t k = -taps; k <= taps; ++k) {
      const int64_t i = k < 0 ? -k * l - p : k * l + p;
      row[k + taps] = i < m_tableSize ? m_tableFloat[size_t(i)] : 0.0f;
    }
    int64_t next = p - m;
    int64_t step = 0;
    if (next < 0) {
      step = (-next + l - 1) / l;
      next += step * l;
    }
    m_nextPhase[size_t(p)] = int32_t(next);
    m_centreStep[size_t(p)] = int32_t(step);
  }
}

void SampleRateConvertor::BuildShiftRows() {
  if (m_shiftRowVectors == 0) return;
  const float* rows = m_rows.data();
  rows += (32 - reinterpret_cast<uintptr_t>(rows) % 32) % 32 / sizeof(float);
  float* shifted = m_shiftRows.data();
  shifted += (32 - reinterpret_cast<uintptr_t>(shifted) % 32) % 32 / sizeof(float);
  const int64_t slots = 2 * int64_t(m_taps) + 1;
  const int64_t length = (m_shiftRowVectors + 1) * 8;
  for (int64_t p = 0; p < int64_t(m_l); ++p) {
    std::copy(rows + p * m_rowLength, rows + p * m_rowLength + slots, shifted + p * length + 8);
  }
}

void SampleRateConvertor::BuildInt16Rows() {
  std::vector<int16_t>().swap(m_rows16);
  m_rowLength16 = 0;
#if ORVIX_SRC_VECTOR
  if (m_kernel != Kernel::int16) return;
  const int64_t taps = m_taps;
  const int64_t l = m_l;
  const int64_t length = (2 * taps + 1 + 15) / 16 * 16;
  try {
    // One spare row's room lets the rows start on a 32-byte boundary.
    m_rows16.assign(size_t(l * length + 16), 0);
  } catch (const std::bad_alloc&) {
    return;  // the scalar loop needs no rows
  }
  int16_t* rows = m_rows16.data();
  rows += (32 - reinterpret_cast<uintptr_t>(rows) % 32) % 32 / sizeof(int16_t);
  for (int64_t p = 0; p < l; ++p) {
    int16_t* row = rows + p * length;
    // As the scalar loop: sample centre - taps + k takes coefficient (taps - k) x L - p,
    // sample centre + k coefficient k x L + p (up to k = taps in phase 0 only).
    for (int64_t k = 0; k < taps; ++k) row[k] = m_table16[size_t((taps - k) * l - p)];
    for (int64_t k = p == 0 ? 1 : 0; k <= (p == 0 ? taps : taps - 1); ++k) row[taps + k] = m_table16[size_t(k * l + p)];
    // Lane i of the vector form's sums takes slots 16 v + 2 i and 16 v + 2 i + 1 of
    // every vector v. A design whose lane could reach 2^31 keeps the scalar loop (a
    // windowed sinc's rows stay far below: their whole sum of magnitudes is about 2^16).
    for (int64_t lane = 0; lane < 8; ++lane) {
      int64_t magnitude = 0;
      for (int64_t k = 2 * lane; k < length; k += 16) magnitude += std::abs(int32_t(row[k])) + std::abs(int32_t(row[k + 1]));
      if (magnitude >= (int64_t(1) << 16)) {
        std::vector<int16_t>().swap(m_rows16);
        return;
      }
    }
  }
  m_rowLength16 = length;
#endif
}

int64_t SampleRateConvertor::ProduceInt16Outputs(int16_t* history, int16_t* output, int64_t maxOutput) {
  const int64_t taps = m_taps;
  const int64_t b = (m_end - m_centre - taps - 1) * int64_t(m_l) + m_phase;
  int64_t count = b < 0 ? 0 : b / int64_t(m_m) + 1;
  if (maxOutput > 0) count = std::min(count, maxOutput);
#if ORVIX_SRC_VECTOR
  if (count > 0) {
    const int16_t* rows = m_rows16.data();
    rows += (32 - reinterpret_cast<uintptr_t>(rows) % 32) % 32 / sizeof(int16_t);
    Int16OutputsAvx2(history, rows, m_rowLength16, taps, m_l, m_m, m_centre16, m_centre, m_phase, output, count);
  }
#endif
  // Keep what later outputs need: from centre - taps on (nothing when the next span
  // starts past the newest sample, as in ProduceFloatOutputs).
  const int64_t shift = std::min(m_centre - taps, m_end);
  if (shift > 0) {
    std::memmove(history, history + shift, size_t(m_end - shift) * sizeof(int16_t));
    m_centre -= shift;
    m_end -= shift;
  }
  return count;
}

float* SampleRateConvertor::HistoryBase() {
  uint8_t* base = m_history.data();
  return reinterpret_cast<float*>(base + (32 - reinterpret_cast<uintptr_t>(base) % 32) % 32);
}

void SampleRateConvertor::PrimeHistory() {
  if (!m_started) return;
  // The float history keeps each sample's place in its group of eight as in a stream
  // from sample 0 (see SetStreamStart); the first output's span starts after `lead`.
  // A zero sample of every kernel's type is all zero bytes.
  const int64_t lead = m_kernel == Kernel::float32 ? m_streamAlignment : 0;
  std::memset(HistoryBase(), 0, size_t((lead + int64_t(m_taps)) * SampleBytes()));
  m_centre = m_end = lead + int64_t(m_taps);
  m_started = false;
}

void* SampleRateConvertor::InputPlace(int64_t inputCount) {
  if (!m_active || m_draining || inputCount <= 0) return nullptr;
  if (m_dirty && !BuildFilter()) return nullptr;  // Process reports the error
  PrimeHistory();
  if (inputCount > kHistorySamples - m_end) return nullptr;
  return reinterpret_cast<uint8_t*>(HistoryBase()) + m_end * SampleBytes();
}

int64_t SampleRateConvertor::ProduceFloatOutputs(float* history, float* output, int64_t maxOutput) {
  const int64_t taps = m_taps;
  const int64_t b = (m_end - m_centre - taps - 1) * int64_t(m_l) + m_phase;
  int64_t count = b < 0 ? 0 : b / int64_t(m_m) + 1;
  if (maxOutput > 0) count = std::min(count, maxOutput);
  if (count > 0) {
    std::fill(history + m_end, history + m_end + m_historyPad, 0.0f);
    const float* rows = m_rows.data();
    rows += (32 - reinterpret_cast<uintptr_t>(rows) % 32) % 32 / sizeof(float);
    FloatWalk walk{history,         rows, m_rowLength, m_nextPhase.data(), m_centreStep.data(), m_centre - taps,
                   m_phase,         m_m,  m_l,         m_cycleOffset.data(), m_cyclePhase.data()};
    const float* shiftRows = m_shiftRows.data();
    shiftRows += (32 - reinterpret_cast<uintptr_t>(shiftRows) % 32) % 32 / sizeof(float);
    float* alignedRows = m_alignedRows.empty() ? nullptr : m_alignedRows.data();
    if (alignedRows != nullptr) {
      alignedRows += (32 - reinterpret_cast<uintptr_t>(alignedRows) % 32) % 32 / sizeof(float);
    }
    switch (ActiveVectorLevel()) {
#if ORVIX_SRC_VECTOR
      case VectorLevel::avx512:
        if (m_shiftRowVectors > 0) {
          BlockWalk block{walk, history, shiftRows, m_shiftRowVectors, 8 / std::gcd<int64_t>(m_m, 8)};
          block.alignedRows = alignedRows;
          block.alignedShift = m_alignedShift.data();
          avx512_block::Outputs(block, output, count);
        } else {
          Avx512Outputs(walk, output, count);
        }
        break;
      case VectorLevel::avx2:
        if (m_shiftRowVectors > 0) {
          BlockWalk block{walk, history, shiftRows, m_shiftRowVectors, 8 / std::gcd<int64_t>(m_m, 8)};
          block.alignedRows = alignedRows;
          block.alignedShift = m_alignedShift.data();
          avx2_block::Outputs(block, output, count);
        } else {
          Avx2Outputs(walk, output, count);
        }
        break;
      case VectorLevel::sse2:
        Sse2Outputs(walk, output, count);
        break;
#endif
      default:
        PlainOutputs(walk, output, count);
        break;
    }
    m_centre = walk.start + taps;
    m_phase = walk.phase;
  }
  // Keep what later outputs need: from centre - taps on, moved by whole eights so
  // that each sample keeps its place within its group of eight (the blocked kernel's
  // sums depend on it). A step of more input samples than a span holds (few taps, a
  // large ratio) can put the next span past the newest sample: then nothing is kept,
  // and the next span starts inside the input still to come.
  const int64_t shift = std::min(m_centre - taps, m_end) & ~int64_t(7);
  if (shift > 0) {
    std::memmove(history, history + shift, size_t(m_end - shift) * sizeof(float));
    m_centre -= shift;
    m_end -= shift;
  }
  return count;
}

template <typename Sample, typename Coefficient, typename Sum>
int64_t SampleRateConvertor::ProduceOutputs(Sample* history, Sample* output, int64_t maxOutput) {
  const int64_t taps = m_taps;
  const int64_t l = m_l;
  const int64_t m = m_m;
  const int64_t b = (m_end - m_centre - taps - 1) * l + m_phase;
  int64_t count = b < 0 ? 0 : b / m + 1;
  if (maxOutput > 0) count = std::min(count, maxOutput);
  // The integer kernels; the float kernel has its own (ProduceFloatOutputs).
  static_assert(std::is_same_v<Coefficient, int16_t>);
  const Coefficient* table = m_table16.data();
  const Sum centreCoefficient = Sum(m_centre16);
  for (int64_t j = 0; j < count; ++j) {
    const int64_t phase = m_phase;
    Sum acc = 0;
    const Sample* x = history + m_centre - taps;
    const Coefficient* c = table + taps * l - phase;  // left wing, oldest sample first
    for (int64_t k = 0; k < taps; ++k, c -= l) acc += Sum(x[k]) * Sum(*c);
    const Sample* y = history + m_centre;
    int64_t k = 0;
    if (phase == 0) {
      acc += Sum(y[0]) * centreCoefficient;
      k = 1;
    }
    const int64_t last = phase == 0 ? taps : taps - 1;
    for (c = table + phase + k * l; k <= last; ++k, c += l) acc += Sum(y[k]) * Sum(*c);
    output[j] = ToSample<Sample, Sum>(acc);
    m_phase -= m;
    if (m_phase < 0) {
      const int64_t advance = (-m_phase + l - 1) / l;
      m_centre += advance;
      m_phase += advance * l;
    }
  }
  // Keep what later outputs need: from centre - taps on (nothing when the next span
  // starts past the newest sample, as in ProduceFloatOutputs).
  const int64_t shift = std::min(m_centre - taps, m_end);
  if (shift > 0) {
    std::memmove(history, history + shift, size_t(m_end - shift) * sizeof(Sample));
    m_centre -= shift;
    m_end -= shift;
  }
  return count;
}

template <typename Sample, typename Coefficient, typename Sum>
int64_t SampleRateConvertor::RunKernel(int64_t inputCount, const Sample* input, Sample* output, int64_t maxOutput) {
  auto* history = reinterpret_cast<Sample*>(HistoryBase());
  const int64_t taps = m_taps;
  const bool vector16 = std::is_same_v<Sample, int16_t> && m_rowLength16 > 0 &&
                        int(ActiveVectorLevel()) >= int(VectorLevel::avx2);
  const auto produce = [&](Sample* h, Sample* out, int64_t limit) {
    if constexpr (std::is_same_v<Sample, float>) {
      return ProduceFloatOutputs(h, out, limit);
    } else if constexpr (std::is_same_v<Sample, int16_t>) {
      return vector16 ? ProduceInt16Outputs(h, out, limit) : ProduceOutputs<Sample, Coefficient, Sum>(h, out, limit);
    } else {
      return ProduceOutputs<Sample, Coefficient, Sum>(h, out, limit);
    }
  };
  PrimeHistory();
  if (m_draining) {
    if (!m_drainPadded) {
      if (m_end + taps > kHistorySamples) {
        LogMessage("Input buffer too small 1");
        return 0;
      }
      std::fill(history + m_end, history + m_end + taps, Sample(0));
      m_end += taps;
      m_drainPadded = true;
    }
    return produce(history, output, maxOutput);
  }
  int64_t produced = 0;
  int64_t remaining = std::max<int64_t>(inputCount, 0);
  for (;;) {
    const int64_t take = std::min(remaining, kHistorySamples - m_end);
    // Samples the caller wrote at InputPlace are where they belong.
    if (take > 0 && input != history + m_end) std::memcpy(history + m_end, input, size_t(take) * sizeof(Sample));
    m_end += take;
    input += take;
    remaining -= take;
    if (maxOutput <= 0 || produced < maxOutput) {
      produced += produce(history, output + produced, maxOutput > 0 ? maxOutput - produced : 0);
    }
    if (remaining == 0) break;
    if (m_end >= kHistorySamples) {
      // The output limit stopped the converter from using what it holds.
      LogMessage("Input buffer too small 2");
      break;
    }
  }
  return produced;
}

int64_t SampleRateConvertor::Process(int64_t inputCount, const void* input, void* output, int64_t maxOutput) {
  m_lastError = kNoError;
  if (!m_active) {
    m_lastError = kNotSetUp;
    return 0;
  }
  if (m_dirty && !BuildFilter()) return 0;
  if (inputCount > 0 && input == nullptr) return 0;
  switch (m_kernel) {
    case Kernel::int8:
      return RunKernel<int8_t, int16_t, int32_t>(inputCount, static_cast<const int8_t*>(input),
                                                 static_cast<int8_t*>(output), maxOutput);
    case Kernel::int16:
      return RunKernel<int16_t, int16_t, int64_t>(inputCount, static_cast<const int16_t*>(input),
                                                  static_cast<int16_t*>(output), maxOutput);
    default:
      return RunKernel<float, float, double>(inputCount, static_cast<const float*>(input),
                                             static_cast<float*>(output), maxOutput);
  }
}

int64_t SampleRateConvertor::Drain(int64_t maxOutput, void* output) {
  if (maxOutput <= 0) return 0;
  m_lastError = kNoError;
  if (!m_active) {
    m_lastError = kNotSetUp;
    return 0;
  }
  m_draining = true;
  return Process(0, nullptr, output, maxOutput);
}
