#include "media/audio/SampleFormats.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/FastMemory.h"
#include "base/Log.h"
#include "media/audio/SampleAccess.h"
#include "base/SystemInformation.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVIX_SAMPLE_SSE 1
#else
#define ORVIX_SAMPLE_SSE 0
#endif

namespace {

using sampleaccess::Load;
using sampleaccess::Load24;
using sampleaccess::Store;
using sampleaccess::Store24;

/// The smallest float that is not below `limit`: a float x satisfies x >= limit
/// (taken in double) exactly when x >= this value.
float SmallestFloatNotBelow(double limit) {
  float f = float(limit);
  if (double(f) < limit) f = std::nextafter(f, 2.0f);
  return f;
}

// Clip thresholds, as floats equivalent to the double comparisons of the rules.
const float kUpper16 = SmallestFloatNotBelow(0.99999);    // 16-bit: x >= 0.99999 clips
const float kUpper24 = SmallestFloatNotBelow(0.9999999);  // 24-bit: x >= 0.9999999 clips
const float kLimit24 = 0.99999988079071044921875f;        // 1 - 2^-23, the largest unclipped value

std::atomic<bool> g_vectorEnabled{true};
std::atomic<bool> g_wideEnabled{true};

/// The processor record's SSE3 flag; false until the record is filled at start-up.
bool CpuHasSse3() {
#if ORVIX_SAMPLE_SSE
  const CPUDetailsRecord& cpu = GetCPUDetails();
  return cpu.initialised && cpu.sse3 != 0;
#else
  return false;
#endif
}

inline int16_t FloatTo16(float x, bool& clip) {
  if (!(x < kUpper16)) {  // also NaN
    clip = true;
    return 32767;
  }
  if (x < -1.0f) {
    clip = true;
    return -32768;
  }
  const double v = 32768.0 * double(x);
  int32_t r = v >= 0.0 ? int32_t(v + 0.5) : int32_t(v - 0.5);
  // 32767.5 <= v < 32767.67 would round to 32768, whose low 16 bits are -32768.
  if (r > 32767) r = 32767;
  return int16_t(r);
}

inline int32_t FloatTo24(float x, bool& clip) {
  if (!(x < kUpper24)) {  // also NaN
    clip = true;
    return 8388607;
  }
  if (x < -1.0f) {
    clip = true;
    return -8388608;
  }
  // Round half to even: truncate, then step by the fraction; a tie steps only from an
  // odd value. Scaling by 2^23, the truncation and the fraction are all exact.
  const float b = x * 8388608.0f;
  int32_t r = int32_t(b);
  const float f = b - float(r);
  const int32_t odd = r & 1;
  r += int32_t(f > 0.5f) - int32_t(f < -0.5f) + (int32_t(f == 0.5f) & odd) - (int32_t(f == -0.5f) & odd);
  return r;
}

void Scalar16(int16_t* dst, const float* src, int64_t count, bool& clip) {
  for (int64_t i = 0; i < count; ++i) Store<int16_t>(dst + i, FloatTo16(Load<float>(src + i), clip));
}

void Scalar24(const float* src, uint8_t* dst, int64_t count, bool& clip) {
  for (int64_t i = 0; i < count; ++i) Store24(dst + 3 * i, FloatTo24(Load<float>(src + i), clip));
}

/// How many samples the scalar form converts before the source is 16-byte aligned.
inline int64_t HeadBeforeAlignment(const void* src) {
  return 4 - int64_t((reinterpret_cast<uintptr_t>(src) / 4) % 4);
}

inline bool UseVector(const void* src, int64_t count) {
  return reinterpret_cast<uintptr_t>(src) % 4 == 0 && count > 64 && g_vectorEnabled.load(std::memory_order_relaxed) &&
         CpuHasSse3();
}

/// WidthCopy for sample widths known when compiling: each sample's bytes move as one
/// fixed-size copy rather than through a call of the library's copy.
template <int D, int S>
void WidthCopyFixed(uint8_t* dst, const uint8_t* src, int64_t count, int64_t dstStride, int64_t srcStride) {
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* d = dst + i * dstStride;
    const uint8_t* s = src + i * srcStride;
    if constexpr (D == S) {
      std::memcpy(d, s, S);
    } else if constexpr (D < S) {
      std::memcpy(d, s + (S - D), D);
    } else {
      std::memset(d, 0, D - S);
      std::memcpy(d + (D - S), s, S);
    }
  }
}

template <int D>
bool WidthCopyTo(int srcBytes, uint8_t* dst, const uint8_t* src, int64_t count, int64_t dstStride, int64_t srcStride) {
  switch (srcBytes) {
    case 1: WidthCopyFixed<D, 1>(dst, src, count, dstStride, srcStride); return true;
    case 2: WidthCopyFixed<D, 2>(dst, src, count, dstStride, srcStride); return true;
    case 3: WidthCopyFixed<D, 3>(dst, src, count, dstStride, srcStride); return true;
    case 4: WidthCopyFixed<D, 4>(dst, src, count, dstStride, srcStride); return true;
    default: return false;
  }
}

void WidthCopy(int dstBytes, uint8_t* dst, int srcBytes, const uint8_t* src, int64_t count, int64_t dstStride,
               int64_t srcStride) {
  // Strided copies of the usual widths (one channel out of several, a width changed).
  if (!(srcBytes == dstBytes && srcStride == srcBytes && dstStride == dstBytes)) {
    bool done = false;
    switch (dstBytes) {
      case 1: done = WidthCopyTo<1>(srcBytes, dst, src, count, dstStride, srcStride); break;
      case 2: done = WidthCopyTo<2>(srcBytes, dst, src, count, dstStride, srcStride); break;
      case 3: done = WidthCopyTo<3>(srcBytes, dst, src, count, dstStride, srcStride); break;
      case 4: done = WidthCopyTo<4>(srcBytes, dst, src, count, dstStride, srcStride); break;
      default: break;
    }
    if (done) return;
  }
  if (srcBytes == dstBytes) {
    // One channel of one: a plain copy; 16-bit and float samples move as whole words.
    if (srcStride == srcBytes && dstStride == dstBytes) {
      std::memcpy(dst, src, size_t(count) * size_t(srcBytes));
    } else if (srcBytes == 2) {
      for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, 2);
    } else if (srcBytes == 4) {
      for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, 4);
    } else {
      for (int64_t i = 0; i < count; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, size_t(srcBytes));
    }
  } else if (dstBytes < srcBytes) {
    for (int64_t i = 0; i < count; ++i)
      std::memcpy(dst + i * dstStride, src + i * srcStride + (srcBytes - dstBytes), size_t(dstBytes));
  } else {
    for (int64_t i = 0; i < count; ++i) {
      std::memset(dst + i * dstStride, 0, size_t(dstBytes - srcBytes));
      std::memcpy(dst + i * dstStride + (dstBytes - srcBytes), src + i * srcStride, size_t(srcBytes));
    }
  }
}

bool CheckChannelArgs(int bytesA, int bytesB, int channel, int numChannels) {
  if (bytesA <= 0 || bytesB <= 0) {
    LogMessage("E:bps");
    return false;
  }
  if (numChannels <= 0) {
    LogMessage("E:NC");
    return false;
  }
  if (channel < 0 || channel >= numChannels) {
    LogMessage("E:Nc");
    return false;
  }
  return true;
}

}  // namespace

namespace samplefmt {
bool VectorKernelsAvailable() { return CpuHasSse3(); }
void SetVectorKernelsEnabled(bool enabled) { g_vectorEnabled.store(enabled); }
void SetWideKernelsEnabled(bool enabled) { g_wideEnabled.store(enabled); }
}  // namespace samplefmt

float IntPower(int exponent, float base) {
  const bool negative = exponent < 0;
  // Work on the magnitude as unsigned so that INT_MIN does not overflow.
  uint32_t n = negative ? 0u - uint32_t(exponent) : uint32_t(exponent);
  float result = 1.0f;
  float square = base;
  while (n != 0) {
    if (n & 1u) result *= square;
    square *= square;
    n >>= 1;
  }
  return negative ? 1.0f / result : result;
}

// ---------------------------------------------------------------------------
// Vector kernels

#if ORVIX_SAMPLE_SSE
namespace {

/// AVX2 together with FMA, which every AVX2 processor we meet has as well.
bool CpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return has;
}

// Eight-wide forms of the kernels' group arithmetic, for processors with AVX2: the
// same operations on twice the lanes, so the same results. Each converts groups of
// eight while they fit in the first n samples and returns how many it converted.

// Float to 16-bit rounds half away from zero: x x 32768 plus 0.5 - 2^-25 with the sign
// of the value, truncated. Below 32768 in magnitude the sum rounds (to nearest) onto
// the next integer exactly when the value's fraction is at least one half, so the
// truncation gives the rounded value; the kernels set round-to-nearest while they run.
// Values above 1.0 are limited to 1.0 first (NaN too: min answers its second operand);
// those below -1.0 need no limit, as the saturating pack and the conversion's
// out-of-range answer (the most negative integer) both give -32768. Clipping is
// gathered as a mask of the upper test and the smallest value seen.
const float kJustBelowHalf = 0.49999997019767761230469f;  // 0.5 - 2^-25

// The eight-wide form fuses the scaling and the addition: x x 32768 is exact, so one
// rounding of the fused sum is the same as the separate steps.
__attribute__((target("avx2,fma"))) inline __m256i Avx2Round16(__m256 x) {
  const __m256 half = _mm256_or_ps(_mm256_and_ps(x, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(kJustBelowHalf));
  return _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_min_ps(x, _mm256_set1_ps(1.0f)), _mm256_set1_ps(32768.0f), half));
}

__attribute__((target("avx2,fma"))) inline __m256 Avx2Over16(__m256 x) {
  return _mm256_cmp_ps(x, _mm256_set1_ps(kUpper16), _CMP_NLT_UQ);
}

/// Two results of eight in order: packs works per 128-bit lane (a0-3 b0-3 | a4-7 b4-7).
__attribute__((target("avx2,fma"))) inline void Avx2Store16(int16_t* dst, __m256i a, __m256i b) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
}

__attribute__((target("avx2,fma"))) int64_t Avx2FloatTo16(const float* src, int16_t* dst, int64_t n, bool& clip) {
  __m256 over = _mm256_setzero_ps();
  __m256 low = _mm256_setzero_ps();
  int64_t i = 0;
  // Thirty-two samples a step, the clip tests folded as a tree so that the running
  // mask and minimum wait on one operation per step.
  for (; i + 32 <= n; i += 32) {
    const __m256 x0 = _mm256_loadu_ps(src + i), x1 = _mm256_loadu_ps(src + i + 8);
    const __m256 x2 = _mm256_loadu_ps(src + i + 16), x3 = _mm256_loadu_ps(src + i + 24);
    over = _mm256_or_ps(over, _mm256_or_ps(_mm256_or_ps(Avx2Over16(x0), Avx2Over16(x1)),
                                           _mm256_or_ps(Avx2Over16(x2), Avx2Over16(x3))));
    low = _mm256_min_ps(low, _mm256_min_ps(_mm256_min_ps(x0, x1), _mm256_min_ps(x2, x3)));
    Avx2Store16(dst + i, Avx2Round16(x0), Avx2Round16(x1));
    Avx2Store16(dst + i + 16, Avx2Round16(x2), Avx2Round16(x3));
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(src + i);
    over = _mm256_or_ps(over, Avx2Over16(x));
    low = _mm256_min_ps(low, x);
    const __m256i a = Avx2Round16(x);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, a), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(packed));
  }
  if (_mm256_movemask_ps(_mm256_or_ps(over, _mm256_cmp_ps(low, _mm256_set1_ps(-1.0f), _CMP_LT_OQ))) != 0) clip = true;
  return i;
}

__attribute__((target("avx2"))) int64_t Avx2FloatTo24(const float* src, uint8_t* dst, int64_t n, bool& clip) {
  const __m256 upper = _mm256_set1_ps(kUpper24);
  const __m256 limit = _mm256_set1_ps(kLimit24);
  const __m256 minusOne = _mm256_set1_ps(-1.0f);
  const __m256 scale = _mm256_set1_ps(8388608.0f);
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m256 mask = _mm256_setzero_ps();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(src + i);
    mask = _mm256_or_ps(mask, _mm256_or_ps(_mm256_cmp_ps(x, upper, _CMP_NLT_UQ), _mm256_cmp_ps(x, minusOne, _CMP_LT_OQ)));
    const __m256 v = _mm256_mul_ps(_mm256_max_ps(_mm256_min_ps(x, limit), minusOne), scale);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_cvtps_epi32(v), pick);
    // Two 12-byte results; the second store's last 4 bytes land past the group, where
    // the caller still has samples to write.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 12), _mm256_extracti128_si256(bytes, 1));
  }
  if (_mm256_movemask_ps(mask) != 0) clip = true;
  return i;
}

}  // namespace

int64_t ConvertFloatBufferTo16BitAndNormalise_SSE3(int64_t count, const float* src, int16_t* dst, bool* clipped) {
  static const char* const kName = "ConvertFloatBufferTo16BitAndNormalise_SSE3";
  if (reinterpret_cast<uintptr_t>(src) % 16 != 0) {
    LogMessage("%s: Illegal alignment", kName);
    return 0;
  }
  if (count < 8) {
    LogMessage("%s: Insufficient samples", kName);
    return 0;
  }
  const int64_t n = 4 * ((count - 4) / 4);
  const unsigned int savedMode = _MM_GET_ROUNDING_MODE();
  _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
  const __m128 upper = _mm_set1_ps(kUpper16);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 half = _mm_set1_ps(kJustBelowHalf);
  __m128 over = _mm_setzero_ps();
  __m128 low = _mm_setzero_ps();
  // The rounding of Avx2Round16, four lanes wide.
  const auto convert = [&](const float* p) {
    const __m128 x = _mm_load_ps(p);
    over = _mm_or_ps(over, _mm_cmpnlt_ps(x, upper));
    low = _mm_min_ps(low, x);
    const __m128 v = _mm_mul_ps(_mm_min_ps(x, one), scale);
    return _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(_mm_and_ps(v, sign), half)));
  };
  bool clip = false;
  int64_t i = CpuHasAvx2() && g_wideEnabled.load(std::memory_order_relaxed) ? Avx2FloatTo16(src, dst, n, clip) : 0;
  // Two groups per step; a saturating pack turns 32768 (the clipped top) into 32767.
  for (; i + 8 <= n; i += 8) {
    const __m128i a = convert(src + i);
    const __m128i b = convert(src + i + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
  }
  if (i < n) {
    // The last group's store reaches four samples beyond it, which the count leaves.
    const __m128i a = convert(src + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, a));
  }
  _MM_SET_ROUNDING_MODE(savedMode);
  const __m128 clipMask = _mm_or_ps(over, _mm_cmplt_ps(low, _mm_set1_ps(-1.0f)));
  if (clipped != nullptr && (clip || _mm_movemask_ps(clipMask) != 0)) *clipped = true;
  return n;
}

int64_t ConvertFloatBufferTo24BitAndNormalise_SSE3(int64_t count, const float* src, uint8_t* dst, bool* clipped) {
  if (reinterpret_cast<uintptr_t>(src) % 16 != 0) {
    LogMessage("%s: Illegal alignment", "ConvertFloatBufferTo24BitAndNormalise_SSE3");
    return 0;
  }
  if (count < 8) {
    LogMessage("ConvertFloatBufferTo24BitAndNormalise_SSE3: Illegal number samples");
    return 0;
  }
  const int64_t n = 4 * ((count - 2) / 4);
  const unsigned int savedMode = _MM_GET_ROUNDING_MODE();
  _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
  const __m128 upper = _mm_set1_ps(kUpper24);
  const __m128 limit = _mm_set1_ps(kLimit24);
  const __m128 minusOne = _mm_set1_ps(-1.0f);
  const __m128 scale = _mm_set1_ps(8388608.0f);
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i lanes02 = _mm_set_epi32(0, -1, 0, -1);
  const __m128i lanes13 = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i low64 = _mm_set_epi32(0, 0, -1, -1);
  const __m128i high64 = _mm_set_epi32(-1, -1, 0, 0);
  __m128 mask = _mm_setzero_ps();
  bool clip = false;
  const int64_t wide = CpuHasAvx2() && g_wideEnabled.load(std::memory_order_relaxed) ? Avx2FloatTo24(src, dst, n, clip) : 0;
  if (clip) mask = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int64_t i = wide; i < n; i += 4) {
    const __m128 x = _mm_load_ps(src + i);
    mask = _mm_or_ps(mask, _mm_or_ps(_mm_cmpnlt_ps(x, upper), _mm_cmplt_ps(x, minusOne)));
    const __m128 v = _mm_mul_ps(_mm_max_ps(_mm_min_ps(x, limit), minusOne), scale);
    const __m128i r = _mm_and_si128(_mm_cvtps_epi32(v), low24);  // a, b, c, d in 3 bytes each
    // a | b << 24 in the low quadword, c | d << 24 in the high one.
    const __m128i p = _mm_or_si128(_mm_and_si128(r, lanes02), _mm_srli_epi64(_mm_and_si128(r, lanes13), 8));
    // Close the two-byte gap between the quadwords: 12 result bytes at the bottom.
    const __m128i packed = _mm_or_si128(_mm_and_si128(p, low64), _mm_srli_si128(_mm_and_si128(p, high64), 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), packed);
  }
  _MM_SET_ROUNDING_MODE(savedMode);
  if (clipped != nullptr && _mm_movemask_ps(mask) != 0) *clipped = true;
  return n;
}
#else
int64_t ConvertFloatBufferTo16BitAndNormalise_SSE3(int64_t, const float*, int16_t*, bool*) { return 0; }
int64_t ConvertFloatBufferTo24BitAndNormalise_SSE3(int64_t, const float*, uint8_t*, bool*) { return 0; }
#endif

namespace samplefmt {
bool WideKernelsAvailable() {
#if ORVIX_SAMPLE_SSE
  return CpuHasSse3() && CpuHasAvx2();
#else
  return false;
#endif
}
}  // namespace samplefmt

// ---------------------------------------------------------------------------
// Float to integer dispatchers

void ConvertFloatBufferTo16Bit(int16_t* dst, const float* src, int64_t count, bool* clipped) {
  bool clip = false;
  if (count > 0) {
    if (!UseVector(src, count)) {
      Scalar16(dst, src, count, clip);
    } else {
      const int64_t head = HeadBeforeAlignment(src);
      Scalar16(dst, src, head, clip);
      const int64_t done = head + ConvertFloatBufferTo16BitAndNormalise_SSE3(count - head, src + head, dst + head, &clip);
      Scalar16(dst + done, src + done, count - done, clip);
    }
  }
  if (clipped != nullptr) *clipped = clip;
}

void ConvertFloatBufferTo24Bit(const float* src, uint8_t* dst, int64_t count, bool* clipped) {
  bool clip = false;
  if (count > 0) {
    if (!UseVector(src, count)) {
      Scalar24(src, dst, count, clip);
    } else {
      const int64_t head = HeadBeforeAlignment(src);
      Scalar24(src, dst, head, clip);
      const int64_t done =
          head + ConvertFloatBufferTo24BitAndNormalise_SSE3(count - head, src + head, dst + 3 * head, &clip);
      Scalar24(src + done, dst + 3 * done, count - done, clip);
    }
  }
  if (clipped != nullptr) *clipped = clip;
}

// ---------------------------------------------------------------------------
// 24-bit and floating-point helpers

namespace {

#if ORVIX_SAMPLE_SSE
// SSSE3 and AVX2 are not in the processor record; the compiler's own probe tells.
bool CpuHasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

/// Four 3-byte samples per step, each widened exactly and scaled by a power of two,
/// so the results equal the scalar loop's. Returns the samples converted; each
/// 16-byte load stays inside the source.
__attribute__((target("ssse3"))) int64_t Vector24ToFloat(const uint8_t* src, float* dst, int64_t count, float scale) {
  // Each sample's three bytes go to the top of its 32-bit lane; the arithmetic shift
  // then sign-extends them.
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m128 factor = _mm_set1_ps(scale);
  int64_t i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    const __m128i lanes = _mm_srai_epi32(_mm_shuffle_epi8(bytes, spread), 8);
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lanes), factor));
  }
  return i;
}

/// Eight 3-byte samples from `from` into `to`: each half of the register widens four,
/// from its own 16-byte load. The three bytes go to the top of the lane and are
/// converted as they lie there, 256 times the sample, which a float holds exactly;
/// `factor`, the scale over 256, then makes the results the scalar loop makes.
__attribute__((target("avx2"), always_inline)) inline void EightFrom24(const uint8_t* from, float* to,
                                                                      __m256i spread, __m256 factor) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 12));
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  _mm256_storeu_ps(to, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, spread)), factor));
}

/// Vector24ToFloat sixteen, then eight samples a step (every load stays inside the
/// source); the same results.
__attribute__((target("avx2"))) int64_t Vector24ToFloatAvx2(const uint8_t* src, float* dst, int64_t count,
                                                            float scale) {
  const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                          5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m256 factor = _mm256_set1_ps(scale / 256.0f);
  int64_t i = 0;
  for (; i + 18 <= count; i += 16) {
    EightFrom24(src + 3 * i, dst + i, spread, factor);
    EightFrom24(src + 3 * i + 24, dst + i + 8, spread, factor);
  }
  for (; i + 10 <= count; i += 8) EightFrom24(src + 3 * i, dst + i, spread, factor);
  return i;
}

/// ConvertFloatTo24BitClamped eight samples a step: NaN made zero, the value limited
/// to the 24-bit range (and written back, as the scalar loop writes back what it
/// changes: the others are stored unchanged), then truncated. Returns the samples
/// converted; each group's second 16-byte store ends inside the next group's bytes.
__attribute__((target("avx2"))) int64_t Avx2FloatTo24Clamped(float* src, uint8_t* dst, int64_t count) {
  const __m256 highest = _mm256_set1_ps(8388607.0f);
  const __m256 lowest = _mm256_set1_ps(-8388608.0f);
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int64_t i = 0;
  for (; i + 10 <= count; i += 8) {
    __m256 v = _mm256_loadu_ps(src + i);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, lowest), highest);
    _mm256_storeu_ps(src + i, v);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_cvttps_epi32(v), pick);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 12), _mm256_extracti128_si256(bytes, 1));
  }
  return i;
}
#endif

void Convert24(const uint8_t* src, float* dst, int64_t count, float scale) {
  int64_t i = 0;
#if ORVIX_SAMPLE_SSE
  const CPUDetailsRecord& cpu = GetCPUDetails();
  if (count > 100 && cpu.initialised && cpu.mmx != 0 && cpu.sse != 0 && CpuHasSsse3() &&
      g_vectorEnabled.load(std::memory_order_relaxed)) {
    if (CpuHasAvx2() && g_wideEnabled.load(std::memory_order_relaxed)) i = Vector24ToFloatAvx2(src, dst, count, scale);
    i += Vector24ToFloat(src + 3 * i, dst + i, count - i, scale);
  }
#endif
  for (; i < count; ++i) Store<float>(dst + i, float(Load24(src + 3 * i)) * scale);
}

}  // namespace

void Convert24BitToFloat(const uint8_t* src, float* dst, int64_t count) { Convert24(src, dst, count, 1.0f / 8388608.0f); }

const uint8_t* Convert24BitToFloatUnscaled(const uint8_t* src, float* dst, int64_t count) {
  if (count <= 0) return src;
  Convert24(src, dst, count, 1.0f);
  return src + 3 * count;
}

void ConvertFloatTo24BitClamped(int64_t count, uint8_t* dst, float* src) {
  int64_t i = 0;
#if ORVIX_SAMPLE_SSE
  if (count > 100 && CpuHasAvx2() && g_vectorEnabled.load(std::memory_order_relaxed) &&
      g_wideEnabled.load(std::memory_order_relaxed)) {
    i = Avx2FloatTo24Clamped(src, dst, count);
  }
#endif
  for (; i < count; ++i) {
    float v = Load<float>(src + i);
    if (v > 8388607.0f) {
      v = 8388607.0f;
      Store<float>(src + i, v);
    } else if (v < -8388608.0f) {
      v = -8388608.0f;
      Store<float>(src + i, v);
    } else if (v != v) {
      v = 0.0f;  // a NaN has no integer value
      Store<float>(src + i, v);
    }
    Store24(dst + 3 * i, int32_t(v));
  }
}

void ConvertFloatToDouble(const float* src, double* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i) Store<double>(dst + i, double(Load<float>(src + i)));
}

void ConvertDoubleToFloat(const double* src, float* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i) Store<float>(dst + i, float(Load<double>(src + i)));
}

// ---------------------------------------------------------------------------
// Integer helpers

void ConvertSampleWidth(int dstBytes, void* dst, int srcBytes, const void* src, int64_t count) {
  if (count <= 0 || dstBytes <= 0 || srcBytes <= 0) return;
  if (dstBytes == srcBytes) {
    if (dst != src) FastMemCopy(dst, src, size_t(count) * size_t(srcBytes));
    return;
  }
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  if (srcBytes == 3 && dstBytes == 2) {
    for (int64_t i = 0; i < count; ++i) {
      d[2 * i] = s[3 * i + 1];
      d[2 * i + 1] = s[3 * i + 2];
    }
    return;
  }
  if (srcBytes == 2 && dstBytes == 3) {
    for (int64_t i = 0; i < count; ++i) {
      d[3 * i] = 0;
      d[3 * i + 1] = s[2 * i];
      d[3 * i + 2] = s[2 * i + 1];
    }
    return;
  }
  WidthCopy(dstBytes, d, srcBytes, s, count, dstBytes, srcBytes);
}

void SwapSampleBytes(int bytesPerSample, int64_t byteCount, void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  if (bytesPerSample != 2 && bytesPerSample != 3 && bytesPerSample != 4) {
    LogMessage("Invalid bytes per sample");
    return;
  }
  const int64_t n = byteCount / bytesPerSample;
  for (int64_t i = 0; i < n; ++i) {
    uint8_t* p = b + i * bytesPerSample;
    switch (bytesPerSample) {
      case 2:
        std::swap(p[0], p[1]);
        break;
      case 3:
        std::swap(p[0], p[2]);
        break;
      default:
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
        break;
    }
  }
}

void FlipSign8BitSamples(void* buffer, int64_t byteCount) {
  auto* b = static_cast<uint8_t*>(buffer);
  for (int64_t i = 0; i < byteCount; ++i) b[i] = uint8_t(b[i] - 128);
}

void ZeroSamples(int64_t count, void* buffer, int bytesPerSample) {
  if (count <= 0 || bytesPerSample <= 0) return;
  FastMemSet(buffer, 0, size_t(count) * size_t(bytesPerSample));
}

void DeinterleaveChannel(int srcBytesPerSample, int dstBytesPerSample, const void* src, void* dst, int64_t count,
                         int channel, int numChannels) {
  if (!CheckChannelArgs(srcBytesPerSample, dstBytesPerSample, channel, numChannels)) return;
  if (count <= 0) return;
  const auto* s = static_cast<const uint8_t*>(src) + int64_t(channel) * srcBytesPerSample;
  WidthCopy(dstBytesPerSample, static_cast<uint8_t*>(dst), srcBytesPerSample, s, count, dstBytesPerSample,
                     int64_t(numChannels) * srcBytesPerSample);
}

void DeinterleaveChannelSameWidth(int bytesPerSample, const void* src, void* dst, int64_t count, int channel,
                                  int numChannels) {
  DeinterleaveChannel(bytesPerSample, bytesPerSample, src, dst, count, channel, numChannels);
}

void InterleaveChannel(int bytesPerSample, int channel, int64_t count, const void* src, void* dst, int numChannels) {
  if (!CheckChannelArgs(bytesPerSample, bytesPerSample, channel, numChannels)) return;
  if (count <= 0) return;
  auto* d = static_cast<uint8_t*>(dst) + int64_t(channel) * bytesPerSample;
  WidthCopy(bytesPerSample, d, bytesPerSample, static_cast<const uint8_t*>(src), count,
                     int64_t(numChannels) * bytesPerSample, bytesPerSample);
}

// ---------------------------------------------------------------------------
// The general converter

namespace {

void IntToFloat(const uint8_t* src, int srcBytes, int srcBits, float* dst, int64_t count) {
  const float scale = 1.0f / IntPower(srcBits - 1, 2.0f);
  int64_t i = 0;
#if ORVIX_SAMPLE_SSE
  if (srcBytes == 2 && g_vectorEnabled.load(std::memory_order_relaxed)) {
    // Eight samples per step, widened exactly and scaled: the scalar loop's results.
    const __m128 factor = _mm_set1_ps(scale);
    for (; i + 8 <= count; i += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
      _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), factor));
      _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), factor));
    }
  }
#endif
  for (; i < count; ++i) {
    const uint8_t* p = src + i * srcBytes;
    int32_t v = 0;
    switch (srcBytes) {
      case 1:
        v = int8_t(p[0]);
        break;
      case 2:
        v = Load<int16_t>(p);
        break;
      default:
        v = Load<int32_t>(p);
        break;
    }
    Store<float>(dst + i, float(v) * scale);
  }
}

/// Stores `r` as a little-endian integer sample of `dstBytes` bytes.
void StoreIntSample(uint8_t* p, int dstBytes, int32_t r) {
  switch (dstBytes) {
    case 1:
      p[0] = uint8_t(int8_t(r));
      break;
    case 2:
      Store<int16_t>(p, int16_t(r));
      break;
    case 3:
      p[0] = uint8_t(r);
      p[1] = uint8_t(r >> 8);
      p[2] = uint8_t(r >> 16);
      break;
    default:
      Store<int32_t>(p, r);
      break;
  }
}

/// Single-precision samples to integers of `dstBytes` bytes (scaled by 2^(bits-1),
/// rounded to nearest, clipped to the word); the source is left as it was. True when
/// a sample was clipped.
bool FloatToInt(const float* src, uint8_t* dst, int dstBytes, int dstBits, int64_t count) {
  if (dstBits > dstBytes * 8 || dstBits < 2) dstBits = dstBytes * 8;
  const double scale = double(IntPower(dstBits - 1, 2.0f));
  const double top = scale - 1.0;
  const double bottom = -scale;
  bool clip = false;
  for (int64_t i = 0; i < count; ++i) {
    double v = std::nearbyint(double(Load<float>(src + i)) * scale);
    if (!(v <= top)) {  // also NaN
      v = top;
      clip = true;
    } else if (v < bottom) {
      v = bottom;
      clip = true;
    }
    StoreIntSample(dst + i * dstBytes, dstBytes, int32_t(v));
  }
  return clip;
}

/// Integer samples of `srcBytes` bytes (`srcBits` significant) to double precision,
/// scaled by 1 / 2^(bits-1).
void IntToDouble(const uint8_t* src, int srcBytes, int srcBits, double* dst, int64_t count) {
  const double scale = 1.0 / double(IntPower(srcBits - 1, 2.0f));
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = src + i * srcBytes;
    int32_t v = 0;
    switch (srcBytes) {
      case 1:
        v = int8_t(p[0]);
        break;
      case 2:
        v = Load<int16_t>(p);
        break;
      case 3:
        v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        break;
      default:
        v = Load<int32_t>(p);
        break;
    }
    Store<double>(dst + i, double(v) * scale);
  }
}

bool DoubleToInt(double* src, uint8_t* dst, int dstBytes, int dstBits, int64_t count) {
  if (dstBits > dstBytes * 8 || dstBits < 2) dstBits = dstBytes * 8;
  const double scale = double(IntPower(dstBits - 1, 2.0f));
  const double top = scale - 1.0;
  const double bottom = -scale;
  bool clip = false;
  for (int64_t i = 0; i < count; ++i) {
    double v = Load<double>(src + i) * scale;
    Store<double>(src + i, v);  // the source holds the scaled values afterwards
    v = std::nearbyint(v);
    if (!(v <= top)) {  // also NaN
      v = top;
      clip = true;
    } else if (v < bottom) {
      v = bottom;
      clip = true;
    }
    StoreIntSample(dst + i * dstBytes, dstBytes, int32_t(v));
  }
  return clip;
}

}  // namespace

bool ConvertDataType(void* src, int srcKind, bool srcLittleEndian, int srcBits, int srcContainerBits, void* dst,
                     int dstKind, bool dstLittleEndian, int dstBits, int dstContainerBits, int64_t numSamples,
                     bool* clipped) {
  if (clipped != nullptr) *clipped = false;
  if (numSamples == 0) {
    LogMessage("ConvertDataType: numSamples = 0");
    return true;
  }
  if (numSamples < 0) {
    LogMessage("ConvertDataType: numSamples = %I64d", numSamples);
    return false;
  }
  if ((srcKind != 0 && srcKind != 1) || (dstKind != 0 && dstKind != 1)) {
    LogMessage("Strange type conversion requested %d to %d", srcKind, dstKind);
    return false;
  }
  const int srcBytes = srcContainerBits / 8;
  const int dstBytes = dstContainerBits / 8;
  if (!srcLittleEndian) SwapSampleBytes(srcBytes, int64_t(srcBytes) * numSamples, src);

  auto* s = static_cast<uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  bool ok = true;
  if (srcKind == 1 && dstKind == 0) {
    if (srcBytes == 4 && dstBytes == 3) {
      ConvertFloatBufferTo24Bit(reinterpret_cast<const float*>(s), d, numSamples, clipped);
    } else if (srcBytes == 4 && dstBytes == 2) {
      ConvertFloatBufferTo16Bit(reinterpret_cast<int16_t*>(d), reinterpret_cast<const float*>(s), numSamples, clipped);
    } else if (srcBytes == 4 && (dstBytes == 1 || dstBytes == 4)) {
      const bool clip = FloatToInt(reinterpret_cast<const float*>(s), d, dstBytes, dstBits, numSamples);
      if (clipped != nullptr) *clipped = clip;
    } else if (srcBytes == 8 && dstBytes >= 1 && dstBytes <= 4) {
      const bool clip = DoubleToInt(reinterpret_cast<double*>(s), d, dstBytes, dstBits, numSamples);
      if (clipped != nullptr) *clipped = clip;
    } else {
      LogMessage("The conversion from %dbit float to %dbit int is not supported by ConvertDataType", srcContainerBits,
                 dstContainerBits);
      ok = false;
    }
  } else if (srcKind == 1 && dstKind == 1) {
    if (srcBytes == dstBytes && (srcBytes == 4 || srcBytes == 8)) {
      if (d != s) FastMemCopy(d, s, size_t(numSamples) * size_t(srcBytes));
    } else if (srcBytes == 8 && dstBytes == 4) {
      ConvertDoubleToFloat(reinterpret_cast<const double*>(s), reinterpret_cast<float*>(d), numSamples);
    } else if (srcBytes == 4 && dstBytes == 8) {
      ConvertFloatToDouble(reinterpret_cast<const float*>(s), reinterpret_cast<double*>(d), numSamples);
    } else {
      LogMessage("The conversion from %dbit float to %dbit float is not supported by ConvertDataType",
                 srcContainerBits, dstContainerBits);
      ok = false;
    }
  } else if (srcKind == 0 && dstKind == 1) {
    if (srcBytes == 3 && dstBytes == 4) {
      Convert24BitToFloat(s, reinterpret_cast<float*>(d), numSamples);
    } else if ((srcBytes == 1 || srcBytes == 2 || srcBytes == 4) && dstBytes == 4) {
      IntToFloat(s, srcBytes, srcBits >= 2 && srcBits <= srcBytes * 8 ? srcBits : srcBytes * 8,
                 reinterpret_cast<float*>(d), numSamples);
    } else if (srcBytes >= 1 && srcBytes <= 4 && dstBytes == 8) {
      IntToDouble(s, srcBytes, srcBits >= 2 && srcBits <= srcBytes * 8 ? srcBits : srcBytes * 8,
                  reinterpret_cast<double*>(d), numSamples);
    } else {
      LogMessage("The conversion from %dbit int to %dbit float is not supported by ConvertDataType", srcContainerBits,
                 dstContainerBits);
      ok = false;
    }
  } else {
    if (srcBytes >= 1 && srcBytes <= 4 && dstBytes >= 1 && dstBytes <= 4) {
      ConvertSampleWidth(dstBytes, d, srcBytes, s, numSamples);
    } else {
      LogMessage("The conversion from %dbit int to %dbit int is not supported by ConvertDataType", srcContainerBits,
                 dstContainerBits);
      ok = false;
    }
  }
  if (ok && !dstLittleEndian) SwapSampleBytes(dstBytes, int64_t(dstBytes) * numSamples, dst);
  return ok;
}
