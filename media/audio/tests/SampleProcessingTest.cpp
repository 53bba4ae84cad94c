#include "media/audio/SampleProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "media/audio/tests/MediaTestSupport.h"

using media_test::LogCapture;

TEST(LevelArithmetic, TenthsAndGainConvertAtTheFloorAndAroundUnity) {
  EXPECT_EQ(TenthsDbToGain(0), 1.0);
  EXPECT_NEAR(TenthsDbToGain(-990), std::pow(10.0, -4.95), 1e-12);
  EXPECT_EQ(TenthsDbToGain(-991), 0.0);
  EXPECT_NEAR(TenthsDbToGain(60), 1.9953, 1e-4);
  EXPECT_EQ(GainToTenthsDb(1.0), 0);
  EXPECT_EQ(GainToTenthsDb(0.5), -61);
  EXPECT_EQ(GainToTenthsDb(0.0), -990);
  EXPECT_EQ(GainToTenthsDb(-2.0), -990);
  EXPECT_EQ(GainToTenthsDb(1e-9), -990);
  EXPECT_EQ(GainToTenthsDb(std::nan("")), -990);
  // A level survives the round trip through its gain.
  for (int32_t level : {-990, -600, -61, -1, 1, 60, 120}) EXPECT_EQ(GainToTenthsDb(TenthsDbToGain(level)), level);
  EXPECT_EQ(TenthsToDb(-35), -3.5);
  EXPECT_EQ(RoundToTenths(-3.45), -34);
  EXPECT_EQ(ToThousandths(-1.2345), -1234);
  EXPECT_EQ(FromThousandths(707), 0.707);
  EXPECT_NEAR(DbToGain(-6.0), 0.501187, 1e-6);
}

TEST(FadeShape, PowerCurveGainAndClamp) {
  FadeRecord fade;
  fade.level = -60;
  EXPECT_EQ(FadePower(fade), 1.0);
  fade.curve = 50;
  EXPECT_NEAR(FadeCurveShape(fade), 0.0, 1e-12);
  EXPECT_NEAR(FadeGain(0.0, 0.5, 0.5, false), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(FadeGain(0.0, 0.5, 0.5, true), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(FadeGain(2.0, 1.0, 1.0, false), 1.0, 1e-12);
  EXPECT_NEAR(FadeGain(2.0, 1.0, 0.0, true), 1.0, 1e-12);

  FadeRecord c;
  c.level = 0;
  c.curve = 100;
  c.length = SAMPLE64(int32_t(-1));
  ClampFadeRecord(c);
  EXPECT_EQ(c.level, -10);
  EXPECT_EQ(c.curve, 99);
  EXPECT_EQ(c.length.GetPtu(), 0);

  c.level = -500;
  c.curve = -3;
  c.length = SAMPLE64(int32_t(48000));  // one second
  ClampFadeRecord(c);
  EXPECT_EQ(c.level, -120);
  EXPECT_EQ(c.curve, 1);
  EXPECT_EQ(c.length.GetPtu(), kMaxClampedFadePtu);
}

TEST(MixSamples, SaturatesAtFullScaleAndReportsIt) {
  struct Case {
    int16_t dst, src;
    int32_t divisor;
    int16_t expected;
    bool outOfRange;
  } cases[] = {
      {30000, 10000, 1, 32767, true},   // 40000 would wrap to -25536
      {30000, 10000, 2, 32767, true},   // 35000 would wrap to -30536
      {1000, 2000, 1, 3000, false},
      {-30000, -10000, 1, -32768, true},
      {100, -7, 2, 97, false},          // -3.5 truncates toward zero
  };
  for (const Case& c : cases) {
    int16_t d = c.dst;
    EXPECT_EQ(MixSamples(c.divisor, &d, 2, &c.src, 2, 1), c.outOfRange);
    EXPECT_EQ(d, c.expected);
  }
  // 24-bit, divisor-1 form.
  uint8_t d24[6] = {0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00};   // 4194303, 0
  const uint8_t s24[6] = {0x00, 0x00, 0x60, 0x05, 0x00, 0x00};  // 6291456, 5
  EXPECT_TRUE(MixSamples(int64_t(2), 3, d24, 3, s24));
  const uint8_t expected[6] = {0xFF, 0xFF, 0x7F, 0x05, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(d24, expected, 6));
  // Divisor 0, other formats and mismatched formats do nothing.
  int16_t d = 5, s = 6;
  EXPECT_FALSE(MixSamples(0, &d, 2, &s, 2, 1));
  EXPECT_FALSE(MixSamples(1, &d, 2, &s, 3, 1));
  EXPECT_EQ(d, 5);
}

TEST(ApplyGain, ScalesEachFormatAndRefuses24Bit) {
  float f[2] = {0.5f, -0.25f};
  ApplyGain(2, 2.0f, f, 4);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -0.5f);
  int16_t s[3] = {1000, -20000, 3};
  ApplyGain(3, 2.0f, s, 2);
  EXPECT_EQ(s[0], 2000);
  EXPECT_EQ(s[1], -32768);  // limited, not wrapped
  EXPECT_EQ(s[2], 6);
  int8_t b[2] = {100, -3};
  ApplyGain(2, 0.5f, b, 1);
  EXPECT_EQ(b[0], 50);
  EXPECT_EQ(b[1], -2);  // -1.5 to the even neighbour
  LogCapture log;
  uint8_t t[3] = {1, 2, 3};
  ApplyGain(1, 2.0f, t, 3);
  EXPECT_TRUE(log.Contains("24-bit gains not yet implemented"));
  EXPECT_EQ(t[0], 1);
}

TEST(SampleBuffers, MaxAbsAndInvertPhase) {
  const float v[4] = {0.1f, -0.7f, std::nanf(""), 0.3f};
  EXPECT_EQ(MaxAbsValue(4, v), 0.7f);
  EXPECT_EQ(MaxAbsValue(0, v), 1.0f);
  const float zeros[2] = {0.0f, -0.0f};
  EXPECT_EQ(MaxAbsValue(2, zeros), 0.0f);

  float f[2] = {0.5f, -1.0f};
  GeneralisedInvertPhase(f, 2, 4);
  EXPECT_EQ(f[0], -0.5f);
  EXPECT_EQ(f[1], 1.0f);
  LogCapture log;
  int16_t s[1] = {5};
  GeneralisedInvertPhase(s, 1, 2);
  EXPECT_TRUE(log.Contains("GeneralisedInvertPhase: Unimplemented bps"));
  EXPECT_EQ(s[0], 5);
}

TEST(StretchSamples16, CopiesReversesAndMapsNearestLower) {
  std::vector<int16_t> src(8);
  for (int i = 0; i < 8; ++i) src[i] = int16_t(i * 10);
  std::vector<int16_t> dst(8);
  StretchSamples16(false, 2, src.data(), dst.data(), 8, 8);
  EXPECT_EQ(dst, src);
  StretchSamples16(true, 2, src.data(), dst.data(), 8, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], src[7 - i]);

  // Floats, 8 onto 4: every second sample.
  std::vector<float> fs(8), fd(4);
  for (int i = 0; i < 8; ++i) fs[i] = float(i);
  StretchSamples16(false, 4, fs.data(), fd.data(), 4, 8);
  EXPECT_EQ(fd, (std::vector<float>{0, 2, 4, 6}));
  // 24-bit, 2 onto 4: each sample twice.
  const uint8_t s24[6] = {1, 2, 3, 4, 5, 6};
  uint8_t d24[12];
  StretchSamples16(false, 3, s24, d24, 4, 2);
  const uint8_t e24[12] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(d24, e24, 12));
}

TEST(StretchSamples16, DriftCorrectionStaysInsideTheSourceBlock) {
  // 1000 samples onto 995 and 1005: each mapped sample comes from the block (the
  // heap block is exactly m samples, so a read past it shows under the sanitizer),
  // the output is monotonic for a rising ramp, and ends near the block's end.
  for (int64_t n : {995, 1005}) {
    const int64_t m = 1000;
    std::unique_ptr<int16_t[]> src(new int16_t[m]);
    for (int64_t i = 0; i < m; ++i) src[i] = int16_t(i * 30 - 15000);  // steep everywhere
    std::vector<int16_t> dst(n);
    StretchSamples16(false, 2, src.get(), dst.data(), n, m);
    for (int64_t i = 1; i < n; ++i) EXPECT_GE(dst[i], dst[i - 1]) << "n " << n << " i " << i;
    EXPECT_GE(dst[n - 1], src[m - 12]);
  }
  // A flat signal takes the correction at once: the result equals the plain mapping.
  std::vector<int16_t> flat(1000, 7), out(990);
  StretchSamples16(false, 2, flat.data(), out.data(), 990, 1000);
  for (int16_t v : out) EXPECT_EQ(v, 7);
}

TEST(GenerateTone, WritesSineInEachFormat) {
  int16_t s[48];
  GenerateTone(s, 48, 16, 48, 1, 0, 0, 0.5f, 0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[12], 16384);
  EXPECT_EQ(s[36], -16384);

  // Full scale: the sample just below the clip point stays positive.
  int16_t full[4];
  GenerateTone(full, 4, 16, 4, 1, 0, 0, 0.99998f, 0);
  EXPECT_EQ(full[1], 32767);

  float stereo[8];
  GenerateTone(stereo, 4, 32, 4, 2, 0, 0, 1.0f, 1);
  EXPECT_NEAR(stereo[0], 1.0f, 1e-6);
  EXPECT_EQ(stereo[0], stereo[1]);

  uint8_t u8[4];
  GenerateTone(u8, 4, 8, 4, 1, 0, 0, 1.0f, 0);
  EXPECT_EQ(u8[0], 127);
  EXPECT_EQ(u8[1], 255);

  // Fades: frame 0 of a fade-in is silent, the last frame of a fade-out is scaled by 1/fadeOut.
  float faded[4];
  GenerateTone(faded, 4, 32, 4, 1, 2, 2, 1.0f, 1);
  EXPECT_EQ(faded[0], 0.0f);
  EXPECT_NEAR(faded[3], float(std::sin(0.0 * 3.1415926535 / 2.0) * 0.5), 1e-6);

  LogCapture log;
  uint8_t none[9] = {};
  GenerateTone(none, 48, 24, 3, 1, 0, 0, 0.5f, 0);
  EXPECT_EQ(log.Count("Unsupported Generate Tone bit depth"), 3);
  for (uint8_t b : none) EXPECT_EQ(b, 0);
}

TEST(GenerateRamp, SawtoothOfPeriod2000) {
  float r[4];
  GenerateRamp(r, 32, 4, 1.0f, 1999);
  EXPECT_NEAR(r[0], 1999.0f / 2000.0f, 1e-7);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_NEAR(r[2], 1.0f / 2000.0f, 1e-9);
}

TEST(FramesToSamplePosition, UsesTheCurrentDomainRates) {
  // The start-up domain: 48000 Hz at 25 fps, 1920 samples per frame.
  EXPECT_EQ(FramesToSamplePosition(2.0), SAMPLE64(int32_t(3840)));
  EXPECT_EQ(FramesToSamplePosition(0.5), SAMPLE64(int32_t(960)));
}
