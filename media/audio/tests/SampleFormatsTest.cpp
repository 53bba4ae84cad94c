/*
 * Checks the conversions between integer and float samples, and the helpers that interleave
 * channels, swap bytes and zero samples, against literal values and against each other. Fast and
 * plain forms are compared by two switches: SetVectorKernelsEnabled turns the vector forms off to
 * get reference output, and SetWideKernelsEnabled chooses between four and eight samples a step.
 * These switches outlive a call, so a test that turns one off turns it on again before it goes on.
 * Tests that rely on vector forms call InitCPUDetails first. Refused input is checked twice over,
 * by the text caught in a LogCapture and by a destination that stays as it was.
 */
#include "media/audio/SampleFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/tests/MediaTestSupport.h"

using media_test::LogCapture;

namespace {

// Joins three little-endian bytes and extends the sign without a branch. The xor flips bit 23 and
// the subtraction takes it away again: FF FF 7F gives 0xFFFFFF - 0x800000 = 8388607, and 00 00 80
// gives 0 - 0x800000 = -8388608.
int32_t Read24(const uint8_t* p) {
  const int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
  return (v ^ 0x800000) - 0x800000;
}

/// Converts one value at index 70 of a 16-byte aligned 100-sample buffer (the vector
/// kernel's share) and alone (the scalar form); both must agree.
struct Both16 {
  int16_t vec, scalar;
  bool vecClip, scalarClip;
};
// The other 99 samples are 0.0, so a raised vecClip can come only from x. The second call passes a
// single sample, too few for a vector kernel, which refuses fewer than eight.
Both16 Convert16Both(float x) {
  alignas(16) float src[100] = {};
  src[70] = x;
  int16_t dst[100];
  Both16 r{};
  ConvertFloatBufferTo16Bit(dst, src, 100, &r.vecClip);
  r.vec = dst[70];
  ConvertFloatBufferTo16Bit(&r.scalar, &x, 1, &r.scalarClip);
  return r;
}

struct Both24 {
  int32_t vec, scalar;
  bool vecClip, scalarClip;
};
// The 24-bit counterpart of Convert16Both. Mind the argument order: this conversion takes the
// source first, the 16-bit one takes the destination first.
Both24 Convert24Both(float x) {
  alignas(16) float src[100] = {};
  src[70] = x;
  uint8_t dst[300];
  uint8_t one[3];
  Both24 r{};
  ConvertFloatBufferTo24Bit(src, dst, 100, &r.vecClip);
  // Packed 24-bit samples take three bytes each, so sample 70 starts at byte 210.
  r.vec = Read24(dst + 210);
  ConvertFloatBufferTo24Bit(&x, one, 1, &r.scalarClip);
  r.scalar = Read24(one);
  return r;
}

}  // namespace

// The 16-bit rule: scale by 32768, round to nearest with ties away from zero, and hold the result
// within -32768..32767. The clip flag follows the input, not the rounded value: 0.99999f scales to
// about 32767.67 and is held at 32767 without being reported, while 0.999991f gives the same code
// and is reported. Exactly -1.0 is in range, and NaN counts as a positive overload.
TEST(ConvertFloatBufferTo16Bit, RoundsAndClipsByOneRuleInBothForms) {
  InitCPUDetails();  // the vector forms follow the processor record
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    int16_t expected;
    bool clipped;
  } cases[] = {
      {0.0f, 0, false},
      {1.0f, 32767, true},
      {-1.0f, -32768, false},
      {-1.0001f, -32768, true},
      {2.0f, 32767, true},
      {0.999991f, 32767, true},
      {0.99999f, 32767, false},  // as a float just below 0.99999
      // Just below the clip point: 32768x rounds to 32768, which must not wrap to -32768.
      {0.99998f, 32767, false},
      {32767.6f / 32768.0f, 32767, false},
      {2.5f / 32768.0f, 3, false},  // ties go away from zero
      {-2.5f / 32768.0f, -3, false},
      {0.5f / 32768.0f, 1, false},
      {0.49f / 32768.0f, 0, false},
      {-0.5f / 32768.0f, -1, false},
      {1000.25f / 32768.0f, 1000, false},
      {nan, 32767, true},
  };
  for (const Case& c : cases) {
    const Both16 r = Convert16Both(c.x);
    // Both forms are compared with the literal rather than with each other, so an error they share
    // still fails.
    EXPECT_EQ(r.scalar, c.expected) << "x=" << c.x;
    EXPECT_EQ(r.vec, c.expected) << "x=" << c.x;
    EXPECT_EQ(r.scalarClip, c.clipped) << "x=" << c.x;
    EXPECT_EQ(r.vecClip, c.clipped) << "x=" << c.x;
  }
}

TEST(ConvertFloatBufferTo24Bit, RoundsHalfToEvenAndClipsInBothForms) {
  InitCPUDetails();  // the vector forms follow the processor record
  // A power of two, so multiples such as 2.5f * lsb are exact floats and the ties in the table are
  // true ties.
  const float lsb = 1.0f / 8388608.0f;
  struct Case {
    float x;
    int32_t expected;
    bool clipped;
  } cases[] = {
      {0.0f, 0, false},
      {1.0f, 8388607, true},
      {-1.0f, -8388608, false},
      {-1.0001f, -8388608, true},
      {0.99999988079071044921875f, 8388607, false},  // 1 - 2^-23
      {0.999999940395355224609375f, 8388607, true},  // 1 - 2^-24
      {2.5f * lsb, 2, false},
      {3.5f * lsb, 4, false},
      {-2.5f * lsb, -2, false},
      {-3.5f * lsb, -4, false},
      {0.5f * lsb, 0, false},
      {1.5f * lsb, 2, false},
      {0.75f * lsb, 1, false},
      {std::numeric_limits<float>::quiet_NaN(), 8388607, true},
  };
  for (const Case& c : cases) {
    const Both24 r = Convert24Both(c.x);
    EXPECT_EQ(r.scalar, c.expected) << "x=" << c.x;
    EXPECT_EQ(r.vec, c.expected) << "x=" << c.x;
    EXPECT_EQ(r.scalarClip, c.clipped) << "x=" << c.x;
    EXPECT_EQ(r.vecClip, c.clipped) << "x=" << c.x;
  }
}

TEST(ConvertFloatBufferTo16Bit, ResultDoesNotDependOnBufferAlignmentOrLength) {
  InitCPUDetails();  // the vector forms follow the processor record
  // Random values, many of them on rounding ties and around the clip points.
  std::mt19937 rng(7);
  // The range goes past 1.0 on both sides so that some of the values clip.
  std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
  std::uniform_int_distribution<int> code(-40000, 40000);
  std::vector<float> values(300);
  for (size_t i = 0; i < values.size(); ++i) {
    switch (i % 3) {
      case 0:
        values[i] = wide(rng);
        break;
      case 1:
        // Halfway between two 16-bit codes. Codes run to 40000, past the largest 16-bit value, so
        // some of these clip as well.
        values[i] = (float(code(rng)) + 0.5f) / 32768.0f;
        break;
      default:
        // Works out as (code + 0.5) / 8192, which reaches about 4.9 in size, so roughly four in
        // five of these lie beyond full scale.
        values[i] = (float(code(rng) * 32) + 16.0f) / 8388608.0f * 32.0f;
        break;
    }
  }
  alignas(16) uint8_t srcBytes[300 * 4 + 64];
  for (int offset = 0; offset < 16; ++offset) {
    auto* src = reinterpret_cast<float*>(srcBytes + offset);
    std::memcpy(src, values.data(), values.size() * 4);
    // 1 and 7 are below the smallest count a kernel accepts. The others include exact multiples of
    // four and eight and counts just past them, so that the handover from vector steps to the
    // remaining samples is tested with different remainders.
    for (int64_t count : {1, 7, 8, 63, 64, 65, 66, 67, 100, 257, 299}) {
      std::vector<int16_t> expect16(count), got16(count);
      std::vector<uint8_t> expect24(3 * count), got24(3 * count);
      bool expectClip16 = false, gotClip16 = false, expectClip24 = false, gotClip24 = false;
      // The plain form runs first and its output is the reference for both vector widths.
      samplefmt::SetVectorKernelsEnabled(false);
      ConvertFloatBufferTo16Bit(expect16.data(), src, count, &expectClip16);
      ConvertFloatBufferTo24Bit(src, expect24.data(), count, &expectClip24);
      samplefmt::SetVectorKernelsEnabled(true);
      for (bool wide : {false, true}) {  // four samples a step (SSE), then eight (AVX2) where it runs
        samplefmt::SetWideKernelsEnabled(wide);
        ConvertFloatBufferTo16Bit(got16.data(), src, count, &gotClip16);
        ConvertFloatBufferTo24Bit(src, got24.data(), count, &gotClip24);
        // Switched back before the asserts, because a failing ASSERT_EQ leaves the test at once
        // and would otherwise leave the wide form off for the tests that follow.
        samplefmt::SetWideKernelsEnabled(true);
        ASSERT_EQ(got16, expect16) << "offset " << offset << " count " << count << " wide " << wide;
        ASSERT_EQ(got24, expect24) << "offset " << offset << " count " << count << " wide " << wide;
        ASSERT_EQ(gotClip16, expectClip16);
        ASSERT_EQ(gotClip24, expectClip24);
      }
    }
  }
}

// Every 16-bit code's rounding ties and their neighbouring floats, the clip points and
// the values no audio should hold, through each vector form against the scalar rules.
TEST(ConvertFloatBufferTo16Bit, VectorFormsRoundEveryTieAndLimitLikeTheScalarForm) {
  InitCPUDetails();  // the vector forms follow the processor record
  if (!samplefmt::VectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels on this processor";
  const float inf = std::numeric_limits<float>::infinity();
  // Most entries sit on a limit or have no sensible integer value. The pair at 0.49999997 steps
  // must not be rounded by adding 0.5 and truncating: that sum is not a float and rounds up to
  // 1.0, which would give 1 instead of 0.
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.99999f, 0.99998f, 0.999969f, 0.9999695f,
                               std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 2.0f), 1.5f, -1.5f, 1e30f, -1e30f,
                               inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               0.49999997f / 32768.0f, -0.49999997f / 32768.0f};
  for (int code = -32768; code < 32768; ++code) {
    // Exact, since code + 0.5 needs few bits and the divisor is a power of two. Code 2 gives 2.5 /
    // 32768, and the floats on either side of it must round to 2 and 3.
    const float tie = (float(code) + 0.5f) / 32768.0f;
    values.insert(values.end(), {tie, std::nextafter(tie, 2.0f), std::nextafter(tie, -2.0f), float(code) / 32768.0f});
  }
  // Aligned, long enough for every form; a blend of in-range and clipping values so
  // that each block of the kernels sees some of each.
  std::vector<float> padded(values.size() + 8);
  // Steps forward to the next 16-byte boundary, counted in floats. An address 4 bytes past a
  // boundary gives (4 - 1) % 4 = 3 floats, or 12 bytes; an aligned one gives 0. The step is at
  // most 3, which the 8 spare elements cover. Without it a kernel that needs alignment could
  // refuse the buffer.
  float* src = padded.data() + (4 - (reinterpret_cast<uintptr_t>(padded.data()) / 4) % 4) % 4;
  std::copy(values.begin(), values.end(), src);
  const int64_t count = int64_t(values.size());
  std::vector<int16_t> expect(values.size());
  bool expectClip = false;
  samplefmt::SetVectorKernelsEnabled(false);
  ConvertFloatBufferTo16Bit(expect.data(), src, count, &expectClip);
  samplefmt::SetVectorKernelsEnabled(true);
  EXPECT_TRUE(expectClip);
  for (bool wide : {false, true}) {
    // Without this the second pass would claim to test the wide form on a processor that cannot
    // run it.
    if (wide && !samplefmt::WideKernelsAvailable()) continue;
    samplefmt::SetWideKernelsEnabled(wide);
    std::vector<int16_t> got(values.size());
    bool gotClip = false;
    ConvertFloatBufferTo16Bit(got.data(), src, count, &gotClip);
    samplefmt::SetWideKernelsEnabled(true);
    EXPECT_TRUE(gotClip);
    // Compared one at a time so that a failure names the input value.
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(got[i], expect[i]) << "x=" << values[i] << " wide " << wide;
    // Clipping is reported for one bad value alone, in the middle of a block.
    for (float bad : {1.0f, -1.0001f, std::numeric_limits<float>::quiet_NaN(), -inf}) {
      std::vector<float> quiet(values.size() + 8, 0.25f);
      float* q = quiet.data() + (4 - (reinterpret_cast<uintptr_t>(quiet.data()) / 4) % 4) % 4;
      // 1001 is one past a multiple of eight, so counting from the first sample the bad value is
      // neither first nor last in a group of four or eight.
      q[1001] = bad;
      samplefmt::SetWideKernelsEnabled(wide);
      bool clip = false;
      ConvertFloatBufferTo16Bit(got.data(), q, 2000, &clip);
      samplefmt::SetWideKernelsEnabled(true);
      EXPECT_TRUE(clip) << "x=" << bad << " wide " << wide;
      // bad != bad is true only for NaN, which goes to the positive limit.
      EXPECT_EQ(got[1001], bad > 0.0f || bad != bad ? 32767 : -32768);
      // The neighbour is untouched by the clipping: 0.25 * 32768 = 8192.
      EXPECT_EQ(got[1000], 8192);
    }
  }
  // A run without a bad value reports none (the smallest value is exactly -1.0).
  std::vector<float> fine(1000, -1.0f);
  // Starts true, so the check below shows that the conversion writes false itself and does not
  // merely leave the flag alone.
  bool clip = true;
  std::vector<int16_t> out(1000);
  ConvertFloatBufferTo16Bit(out.data(), fine.data(), 1000, &clip);
  EXPECT_FALSE(clip);
  EXPECT_EQ(out[500], -32768);
}

// Calls the kernels directly. They return how many samples they converted, in whole groups of
// four, and the caller must convert the rest. The count can fall short of the groups available: 16
// samples give 12 in the 16-bit kernel, while the 24-bit one takes its second group at 10 samples
// but not at 9.
TEST(SampleVectorKernels, ConvertWholeGroupsAndRefuseBadInput) {
  InitCPUDetails();  // the vector forms follow the processor record
  if (!samplefmt::VectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels on this processor";
  alignas(16) float src[16] = {};
  int16_t d16[16];
  uint8_t d24[48];
  EXPECT_EQ(ConvertFloatBufferTo16BitAndNormalise_SSE3(9, src, d16, nullptr), 4);
  EXPECT_EQ(ConvertFloatBufferTo16BitAndNormalise_SSE3(8, src, d16, nullptr), 4);
  EXPECT_EQ(ConvertFloatBufferTo16BitAndNormalise_SSE3(16, src, d16, nullptr), 12);
  EXPECT_EQ(ConvertFloatBufferTo24BitAndNormalise_SSE3(9, src, d24, nullptr), 4);
  EXPECT_EQ(ConvertFloatBufferTo24BitAndNormalise_SSE3(10, src, d24, nullptr), 8);

  LogCapture log;
  // Twelve samples are enough, so the address, 8 bytes past a boundary, is the only reason to
  // refuse. The calls with 7 samples use the aligned address for the same reason. A refusal
  // returns 0, which leaves the whole buffer to the caller.
  EXPECT_EQ(ConvertFloatBufferTo16BitAndNormalise_SSE3(12, src + 2, d16, nullptr), 0);
  EXPECT_TRUE(log.Contains("ConvertFloatBufferTo16BitAndNormalise_SSE3: Illegal alignment"));
  EXPECT_EQ(ConvertFloatBufferTo16BitAndNormalise_SSE3(7, src, d16, nullptr), 0);
  EXPECT_TRUE(log.Contains("ConvertFloatBufferTo16BitAndNormalise_SSE3: Insufficient samples"));
  EXPECT_EQ(ConvertFloatBufferTo24BitAndNormalise_SSE3(12, src + 1, d24, nullptr), 0);
  EXPECT_TRUE(log.Contains("ConvertFloatBufferTo24BitAndNormalise_SSE3: Illegal alignment"));
  EXPECT_EQ(ConvertFloatBufferTo24BitAndNormalise_SSE3(7, src, d24, nullptr), 0);
  EXPECT_TRUE(log.Contains("ConvertFloatBufferTo24BitAndNormalise_SSE3: Illegal number samples"));
}

TEST(ConvertDataType, ZeroSamplesLogsAndTouchesNothing) {
  LogCapture log;
  float src[2] = {0.5f, 0.25f};
  int16_t dst[2] = {11, 22};
  bool clipped = true;
  // Each side is described by a type code (0 integer, 1 float), a flag that is true for
  // little-endian, and two widths in bits. A count of zero is a success: the result is true and
  // the clip flag is cleared.
  EXPECT_TRUE(ConvertDataType(src, 1, true, 32, 32, dst, 0, true, 16, 16, 0, &clipped));
  EXPECT_FALSE(clipped);
  EXPECT_EQ(dst[0], 11);
  EXPECT_EQ(src[0], 0.5f);
  EXPECT_TRUE(log.Contains("ConvertDataType: numSamples = 0"));
}

// Integers are divided by 2^(bits - 1), so the most negative value gives exactly -1.0 and the most
// positive stays just under 1.0: 32767 / 32768 for 16 bits. Eight-bit samples are signed here.
TEST(ConvertDataType, IntegerToFloatScalesByTheWordSize) {
  int16_t s16[3] = {-32768, 32767, 16384};
  float f[3];
  ASSERT_TRUE(ConvertDataType(s16, 0, true, 16, 16, f, 1, true, 32, 32, 3, nullptr));
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_EQ(f[1], 32767.0f / 32768.0f);
  EXPECT_EQ(f[2], 0.5f);

  int8_t s8[2] = {-128, 64};
  ASSERT_TRUE(ConvertDataType(s8, 0, true, 8, 8, f, 1, true, 32, 32, 2, nullptr));
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_EQ(f[1], 0.5f);

  const uint8_t s24[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  uint8_t copy[6];
  // ConvertDataType takes a writable source, so the constant bytes are copied first.
  std::memcpy(copy, s24, 6);
  ASSERT_TRUE(ConvertDataType(copy, 0, true, 24, 24, f, 1, true, 32, 32, 2, nullptr));
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_EQ(f[1], 8388607.0f / 8388608.0f);
}

TEST(ConvertDataType, BigEndianSourceIsSwappedInPlaceAndDestinationSwappedAfter) {
  uint8_t be[4] = {0x12, 0x34, 0x80, 0x00};  // 0x1234, -32768 big-endian
  uint8_t out[6] = {};
  // The source is swapped where it lies before the conversion. A caller that reuses the buffer
  // must then describe it as little-endian, or a second call would swap it back.
  ASSERT_TRUE(ConvertDataType(be, 0, false, 16, 16, out, 0, false, 24, 24, 2, nullptr));
  // The caller's source now reads little-endian.
  EXPECT_EQ(be[0], 0x34);
  EXPECT_EQ(be[1], 0x12);
  EXPECT_EQ(be[2], 0x00);
  EXPECT_EQ(be[3], 0x80);
  // Widened to 24 bits over a zero low byte, then written big-endian.
  const uint8_t expected[6] = {0x12, 0x34, 0x00, 0x80, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(out, expected, 6));
}

// Widening puts zeros below the sample and narrowing drops the low bytes without rounding:
// 0x1234AB becomes 0x1234, although the dropped 0xAB is more than half a step.
TEST(ConvertDataType, WidthChangesKeepTheMostSignificantBytes) {
  const int16_t s16[2] = {0x1234, -2};
  uint8_t w24[6];
  ASSERT_TRUE(ConvertDataType(const_cast<int16_t*>(s16), 0, true, 16, 16, w24, 0, true, 24, 24, 2, nullptr));
  const uint8_t wide[6] = {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF};
  EXPECT_EQ(0, std::memcmp(w24, wide, 6));

  uint8_t s24[3] = {0xAB, 0x34, 0x12};
  int16_t n16 = 0;
  ASSERT_TRUE(ConvertDataType(s24, 0, true, 24, 24, &n16, 0, true, 16, 16, 1, nullptr));
  EXPECT_EQ(n16, 0x1234);

  int32_t s32 = 0x7F123456;
  int8_t n8 = 0;
  ASSERT_TRUE(ConvertDataType(&s32, 0, true, 32, 32, &n8, 0, true, 8, 8, 1, nullptr));
  EXPECT_EQ(n8, 0x7F);
}

TEST(ConvertDataType, DoubleToIntegerRoundsAndClipsToTheWordSize) {
  double src[4] = {0.5, -1.0, 1.0, 3.0 / 65536.0};
  int16_t dst[4];
  bool clipped = false;
  // The source is scaled in place: 0.5 becomes 16384.0, and 1.0 becomes 32768, which is held at
  // 32767 and sets the flag. A caller that needs the original values must keep a copy.
  ASSERT_TRUE(ConvertDataType(src, 1, true, 64, 64, dst, 0, true, 16, 16, 4, &clipped));
  EXPECT_EQ(dst[0], 16384);
  EXPECT_EQ(dst[1], -32768);
  EXPECT_EQ(dst[2], 32767);
  EXPECT_EQ(dst[3], 2);  // 1.5 rounds to the even neighbour
  EXPECT_TRUE(clipped);
  EXPECT_EQ(src[0], 16384.0);  // the source holds the scaled values afterwards

  double d[2] = {0.25, -0.5};
  float f[2];
  // Between float widths nothing is scaled.
  ASSERT_TRUE(ConvertDataType(d, 1, true, 64, 64, f, 1, true, 32, 32, 2, nullptr));
  EXPECT_EQ(f[0], 0.25f);
  EXPECT_EQ(f[1], -0.5f);
}

// Every integer width to and from both float widths: 0.5, -0.25 and -1.0 are exact in
// every format, and a value beyond full scale is clipped.
TEST(ConvertDataType, EveryIntegerWidthToAndFromBothFloatWidths) {
  const double values[3] = {0.5, -0.25, -1.0};
  for (int floatBytes : {4, 8}) {
    for (int intBytes = 1; intBytes <= 4; ++intBytes) {
      SCOPED_TRACE("float " + std::to_string(floatBytes) + " int " + std::to_string(intBytes));
      // Full scale is 2^(bits - 1): 128 for one byte, 2147483648 for four.
      const double full = std::ldexp(1.0, intBytes * 8 - 1);
      std::vector<uint8_t> floats(4 * size_t(floatBytes));
      for (int i = 0; i < 4; ++i) {
        const double v = i < 3 ? values[i] : 2.0;
        if (floatBytes == 4) {
          const float f = float(v);
          std::memcpy(&floats[size_t(i) * 4], &f, 4);
        } else {
          std::memcpy(&floats[size_t(i) * 8], &v, 8);
        }
      }
      // Filled with a pattern so that bytes the conversion fails to write do not pass for zeros.
      std::vector<uint8_t> ints(4 * size_t(intBytes), 0xAA);
      bool clipped = false;
      ASSERT_TRUE(ConvertDataType(floats.data(), 1, true, floatBytes * 8, floatBytes * 8, ints.data(), 0, true,
                                  intBytes * 8, intBytes * 8, 4, &clipped));
      EXPECT_TRUE(clipped);  // 2.0
      // Reads a sample of one to four bytes into the low end of an int32_t, which relies on a
      // little-endian host, then shifts it up and back down to extend its sign. For one byte,
      // -0.25 is stored as E0: shifted by 24 it is 0xE0000000, and back down it is -32.
      auto intAt = [&](int i) {
        int32_t v = 0;
        std::memcpy(&v, &ints[size_t(i) * intBytes], size_t(intBytes));
        const int shift = 32 - 8 * intBytes;
        return int32_t(uint32_t(v) << shift) >> shift;
      };
      for (int i = 0; i < 3; ++i) EXPECT_EQ(intAt(i), int64_t(values[i] * full)) << i;
      // 2.0 stops at the largest code, 127 for one byte.
      EXPECT_EQ(intAt(3), int64_t(full) - 1);
      // And back.
      std::vector<uint8_t> back(3 * size_t(floatBytes), 0);
      // Only three samples go back, since the clipped fourth cannot return as 2.0.
      ASSERT_TRUE(ConvertDataType(ints.data(), 0, true, intBytes * 8, intBytes * 8, back.data(), 1, true,
                                  floatBytes * 8, floatBytes * 8, 3, nullptr));
      for (int i = 0; i < 3; ++i) {
        double v = 0;
        if (floatBytes == 4) {
          float f = 0;
          std::memcpy(&f, &back[size_t(i) * 4], 4);
          v = f;
        } else {
          std::memcpy(&v, &back[size_t(i) * 8], 8);
        }
        EXPECT_EQ(v, values[i]) << i;
      }
    }
  }
}

// A refused conversion returns false, writes nothing to the destination and logs the pair asked
// for. Unsupported widths are reported in bits, an unknown type by its raw codes.
TEST(ConvertDataType, UnsupportedCombinationsFailAndLeaveTheDestination) {
  LogCapture log;
  uint16_t half[2] = {0x3800, 0xB800};  // a 16-bit float is no format of ours
  int8_t dst[2] = {7, 7};
  EXPECT_FALSE(ConvertDataType(half, 1, true, 16, 16, dst, 0, true, 8, 8, 2, nullptr));
  EXPECT_EQ(dst[0], 7);
  EXPECT_TRUE(log.Contains("The conversion from 16bit float to 8bit int is not supported by ConvertDataType"));

  int16_t i16[2] = {1, 2};
  double out[2] = {9.0, 9.0};
  EXPECT_FALSE(ConvertDataType(i16, 0, true, 16, 16, out, 1, true, 16, 16, 2, nullptr));
  EXPECT_EQ(out[0], 9.0);
  EXPECT_TRUE(log.Contains("The conversion from 16bit int to 16bit float is not supported by ConvertDataType"));

  EXPECT_FALSE(ConvertDataType(i16, 2, true, 16, 16, out, 1, true, 64, 64, 2, nullptr));
  EXPECT_TRUE(log.Contains("Strange type conversion requested 2 to 1"));
}

TEST(Convert24Bit, UnscaledRoundTripClampsAndTruncates) {
  const uint8_t s24[9] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x05, 0x00, 0x00};
  float f[3];
  // The return value points just past the last byte read, so a caller can go on from there.
  EXPECT_EQ(Convert24BitToFloatUnscaled(s24, f, 3), s24 + 9);
  EXPECT_EQ(f[0], -8388608.0f);
  EXPECT_EQ(f[1], 8388607.0f);
  EXPECT_EQ(f[2], 5.0f);

  float back[5] = {9000000.0f, -9000000.0f, 5.9f, -5.9f, std::numeric_limits<float>::quiet_NaN()};
  uint8_t out[15];
  // This form neither scales nor rounds: 5.9 becomes 5 and -5.9 becomes -5, cut towards zero. NaN
  // becomes 0 here, whereas ConvertFloatBufferTo24Bit turns it into the positive limit.
  ConvertFloatTo24BitClamped(5, out, back);
  EXPECT_EQ(Read24(out), 8388607);
  EXPECT_EQ(Read24(out + 3), -8388608);
  EXPECT_EQ(Read24(out + 6), 5);
  EXPECT_EQ(Read24(out + 9), -5);
  EXPECT_EQ(Read24(out + 12), 0);
  EXPECT_EQ(back[0], 8388607.0f);  // clamped in the source itself

  // The eight-wide form gives the scalar loop's bytes and leaves the source as it does,
  // for the limits, their neighbours, NaN, infinities, signed zeros and fractions, at
  // every offset and a tail of every length.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> special = {8388607.0f, 8388608.0f, std::nextafter(8388607.0f, 0.0f), 8388607.5f,
                                      -8388608.0f, std::nextafter(-8388608.0f, -1e9f), -8388607.5f, 1e30f, -1e30f,
                                      inf, -inf, nan, -nan, 0.0f, -0.0f, 0.5f, -0.5f, 0.99f, -0.99f, 1.5f,
                                      -1.5f, 123456.75f, -123456.75f, std::numeric_limits<float>::denorm_min()};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-9e6f, 9e6f);
  std::vector<float> values;
  // Every third value is a special one. The list of 24 comes round again after 72 values, a
  // multiple of eight, so a given special value keeps the same place within a group of eight on
  // each round.
  for (int i = 0; i < 400; ++i) values.push_back(i % 3 == 0 ? special[size_t(i / 3) % special.size()] : wide(rng));
  // Moving the start by 0 to 7 therefore brings each special value to each place in a group of
  // eight. The furthest read ends at 7 + 390 = 397, within the 400 values.
  for (int offset = 0; offset < 8; ++offset) {
    for (int64_t count : {101, 102, 109, 110, 111, 117, 390}) {
      std::vector<float> expectSrc(values.begin() + offset, values.begin() + offset + count);
      // Each form gets its own copy, because the call clamps its source and a second run over the
      // same buffer would see values already limited.
      std::vector<float> gotSrc = expectSrc;
      std::vector<uint8_t> expect(size_t(3 * count)), got(size_t(3 * count));
      samplefmt::SetVectorKernelsEnabled(false);
      ConvertFloatTo24BitClamped(count, expect.data(), expectSrc.data());
      samplefmt::SetVectorKernelsEnabled(true);
      ConvertFloatTo24BitClamped(count, got.data(), gotSrc.data());
      ASSERT_EQ(got, expect) << "offset " << offset << " count " << count;
      // Compared as bytes because == would fail on NaN and would take -0.0 for 0.0.
      ASSERT_EQ(std::memcmp(gotSrc.data(), expectSrc.data(), size_t(count) * 4), 0)
          << "offset " << offset << " count " << count;
    }
  }

  float scaled[2];
  Convert24BitToFloat(s24, scaled, 2);
  EXPECT_EQ(scaled[0], -1.0f);
  EXPECT_EQ(scaled[1], 8388607.0f / 8388608.0f);
}

TEST(SampleChannels, InterleaveAndDeinterleaveWithWidthChange) {
  // Three channels of 16-bit frames: value = frame * 16 + channel.
  int16_t interleaved[12];
  // Sample 4 is frame 1, channel 1, and holds 17, so a wrong channel or frame shows in the value.
  for (int i = 0; i < 12; ++i) interleaved[i] = int16_t((i / 3) * 16 + i % 3);
  int16_t mono[4];
  DeinterleaveChannelSameWidth(2, interleaved, mono, 4, 1, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mono[i], i * 16 + 1);

  uint8_t wide[12];
  DeinterleaveChannel(2, 3, interleaved, wide, 4, 2, 3);
  // Widening from 16 to 24 bits multiplies by 256: frame 3 of channel 2 holds 50 and reads back as
  // 12800.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Read24(wide + 3 * i), (i * 16 + 2) << 8);

  int16_t target[12];
  // The -1 fill shows that only the slots of channel 2 are written and the other two channels are
  // kept.
  std::fill(std::begin(target), std::end(target), int16_t(-1));
  InterleaveChannel(2, 2, 4, mono, target, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(target[i], i % 3 == 2 ? (i / 3) * 16 + 1 : -1) << i;
}

TEST(SampleChannels, BadArgumentsLogAndWriteNothing) {
  LogCapture log;
  int16_t src[6] = {1, 2, 3, 4, 5, 6};
  int16_t dst[3] = {0, 0, 0};
  // Channel numbers start at 0, so channel 2 of 2 is out of range, as is -1 further down.
  DeinterleaveChannel(2, 2, src, dst, 3, 2, 2);
  EXPECT_TRUE(log.Contains("E:Nc"));
  DeinterleaveChannel(0, 2, src, dst, 3, 0, 2);
  EXPECT_TRUE(log.Contains("E:bps"));
  InterleaveChannel(2, 0, 3, src, dst, 0);
  EXPECT_TRUE(log.Contains("E:NC"));
  DeinterleaveChannel(2, 2, src, dst, 3, -1, 2);
  // Two, from the two bad channel numbers. The message for zero channels differs only in the case
  // of its last letter and is not counted.
  EXPECT_EQ(log.Count("E:Nc"), 2);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[2], 0);
}

TEST(SampleBytes, SwapFlipAndZero) {
  uint8_t b[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The second argument counts bytes, not samples: 12 bytes are four samples of three.
  SwapSampleBytes(3, 12, b);
  const uint8_t swapped3[12] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  EXPECT_EQ(0, std::memcmp(b, swapped3, 12));
  // Works on the result of the first swap and covers only the first 8 bytes; the last four stay as
  // they were.
  SwapSampleBytes(4, 8, b);
  const uint8_t swapped4[8] = {6, 1, 2, 3, 8, 9, 4, 5};
  EXPECT_EQ(0, std::memcmp(b, swapped4, 8));
  {
    LogCapture log;
    uint8_t before[12];
    std::memcpy(before, b, 12);
    // Ten bytes are a whole number of five-byte samples, so the sample size alone is at fault, and
    // the buffer must stay as it was.
    SwapSampleBytes(5, 10, b);
    EXPECT_TRUE(log.Contains("Invalid bytes per sample"));
    EXPECT_EQ(0, std::memcmp(b, before, 12));
  }
  uint8_t u8[3] = {0, 128, 255};
  // Turns unsigned 8-bit samples, whose midpoint is 128, into signed ones around 0.
  FlipSign8BitSamples(u8, 3);
  EXPECT_EQ(int8_t(u8[0]), -128);
  EXPECT_EQ(int8_t(u8[1]), 0);
  EXPECT_EQ(int8_t(u8[2]), 127);
  // Here the count is in samples: three of two bytes clear six bytes, and the seventh keeps the 4
  // left by the swaps.
  ZeroSamples(2, b, 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(b[6], 4);
}

// Exponent 0 gives 1, a negative exponent gives the reciprocal, and an odd one keeps the sign of a
// negative base. These results are exact floats, so plain equality holds.
TEST(IntPower, RaisesByRepeatedSquaring) {
  EXPECT_EQ(IntPower(0, 2.0f), 1.0f);
  EXPECT_EQ(IntPower(15, 2.0f), 32768.0f);
  EXPECT_EQ(IntPower(23, 2.0f), 8388608.0f);
  EXPECT_EQ(IntPower(-15, 2.0f), 1.0f / 32768.0f);
  EXPECT_EQ(IntPower(3, -3.0f), -27.0f);
}

TEST(IntegerToFloat, VectorAndScalarFormsAgree) {
  InitCPUDetails();  // the vector forms follow the processor record
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(3 * 400 + 16);
  // As integers, random bytes are valid samples whatever they are, and none of them converts to
  // NaN, so the float vectors below can be compared with ==.
  for (auto& b : bytes) b = uint8_t(rng());
  bytes[0] = 0x00, bytes[1] = 0x00, bytes[2] = 0x80;  // the most negative value
  bytes[3] = 0xFF, bytes[4] = 0xFF, bytes[5] = 0x7F;  // the most positive
  // The offset is in bytes, so offsets 1 and 2 start inside a 24-bit sample and give the kernels
  // different values as well as different addresses. The furthest read ends at 3 + 3 * 399 = 1200
  // of the 1216 bytes.
  for (int offset : {0, 1, 2, 3}) {
    for (int64_t count : {1, 6, 7, 100, 101, 102, 105, 109, 110, 111, 256, 399}) {
      const uint8_t* src = bytes.data() + offset;
      std::vector<float> expect(count), got(count), expectRaw(count), gotRaw(count);
      std::vector<float> expect16(count), got16(count);
      samplefmt::SetVectorKernelsEnabled(false);
      Convert24BitToFloat(src, expect.data(), count);
      Convert24BitToFloatUnscaled(src, expectRaw.data(), count);
      ASSERT_TRUE(ConvertDataType(const_cast<uint8_t*>(src), 0, true, 16, 16, expect16.data(), 1, true, 32, 32, count,
                                  nullptr));
      samplefmt::SetVectorKernelsEnabled(true);
      Convert24BitToFloat(src, got.data(), count);
      Convert24BitToFloatUnscaled(src, gotRaw.data(), count);
      ASSERT_TRUE(ConvertDataType(const_cast<uint8_t*>(src), 0, true, 16, 16, got16.data(), 1, true, 32, 32, count,
                                  nullptr));
      ASSERT_EQ(got, expect) << "offset " << offset << " count " << count;
      ASSERT_EQ(gotRaw, expectRaw) << "offset " << offset << " count " << count;
      ASSERT_EQ(got16, expect16) << "offset " << offset << " count " << count;
      // Only offset 0 starts on the two limit values set above.
      if (offset == 0) {
        EXPECT_EQ(got[0], -1.0f);
        // With a single sample 1 % count is 0 and the most negative value is checked; otherwise
        // the index is 1, the most positive.
        EXPECT_EQ(gotRaw[1 % count], count > 1 ? 8388607.0f : -8388608.0f);
      }
    }
  }
}
