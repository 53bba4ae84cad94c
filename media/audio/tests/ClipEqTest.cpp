#include "media/audio/ClipEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "media/audio/EqMath.h"
#include "media/audio/tests/MediaTestSupport.h"

using media_test::LogCapture;

namespace {

constexpr double kRate = 48000.0;

EqSettings OneBand(int32_t type, int32_t frequency, int32_t gain, int32_t q = 1000) {
  EqSettings s;
  s.bandCount = 1;
  s.band[0] = {type, frequency, gain, q};
  return s;
}

/// The impulse response of the clip EQ, through ApplyClipEq in blocks.
std::vector<float> Impulse(const EqSettings& settings, int32_t gain = 0, int64_t n = 32768) {
  std::vector<float> x(size_t(n), 0.0f), y(static_cast<size_t>(n));
  x[0] = 1.0f;
  float state[kEqStateFloats] = {};
  for (int64_t at = 0; at < n; at += 1000) {
    const int64_t len = std::min<int64_t>(1000, n - at);
    ApplyClipEq(settings, gain, x.data() + at, y.data() + at, len, state, kRate);
  }
  return y;
}

/// Magnitude in dB of a response at a frequency (0 Hz and Nyquist included).
double ResponseDb(const std::vector<float>& h, double frequency) {
  std::complex<double> sum = 0.0;
  const double w = 2.0 * M_PI * frequency / kRate;
  for (size_t n = 0; n < h.size(); ++n) sum += double(h[n]) * std::polar(1.0, -w * double(n));
  return 20.0 * std::log10(std::abs(sum));
}

}  // namespace

TEST(ClipEq, ResponsesMatchTheDesignFigures) {
  struct Case {
    const char* what;
    EqSettings settings;
    double frequency;
    double expectedDb;
    double tolerance;
  } cases[] = {
      {"bell +6 at centre", OneBand(1, 1000, 60), 1000.0, 6.0, 0.01},
      {"bell +6 an octave below", OneBand(1, 1000, 60), 500.0, 1.88, 0.02},
      {"bell +6 an octave above", OneBand(1, 1000, 60), 2000.0, 1.87, 0.02},
      {"bell +6 at 20 Hz", OneBand(1, 1000, 60), 20.0, 0.0, 0.01},
      {"bell -12 at centre", OneBand(1, 1000, -120), 1000.0, -12.0, 0.01},
      {"bell -12 an octave below", OneBand(1, 1000, -120), 500.0, -3.96, 0.03},
      {"bell -12 an octave above", OneBand(1, 1000, -120), 2000.0, -3.9, 0.1},
      {"low shelf +6 at 0 Hz", OneBand(2, 200, 60), 0.0, 6.0, 0.01},
      {"low shelf +6 at corner", OneBand(2, 200, 60), 200.0, 1.249, 0.02},
      {"low shelf +6 at 20 kHz", OneBand(2, 200, 60), 20000.0, 0.0, 0.01},
      {"low shelf -6 at 0 Hz", OneBand(2, 200, -60), 0.0, -6.0, 0.01},
      {"low shelf -6 at corner", OneBand(2, 200, -60), 200.0, -1.249, 0.02},
      {"high shelf capped at Nyquist", OneBand(3, 20000, 120), 24000.0, 40.0 * std::log10(1.2), 0.01},
      {"high shelf +6 at 0 Hz", OneBand(3, 5000, 60), 0.0, 0.0, 0.01},
      {"high shelf +6 at Nyquist", OneBand(3, 5000, 60), 24000.0, 6.0, 0.01},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ResponseDb(Impulse(c.settings), c.frequency), c.expectedDb, c.tolerance) << c.what;
  }
}

TEST(ClipEq, DefaultRecordPassesSamplesApartFromTheGain) {
  const EqSettings defaults;
  ASSERT_EQ(defaults.enabled, 1);
  ASSERT_EQ(defaults.bandCount, 4);
  std::vector<float> x = {0.5f, -0.25f, 0.125f, 0.0f, 1.0f};
  std::vector<float> y(x.size());
  float state[kEqStateFloats] = {};
  ApplyClipEq(defaults, 0, x.data(), y.data(), int64_t(x.size()), state, kRate);
  EXPECT_EQ(y, x);
  ApplyClipEq(defaults, -60, x.data(), y.data(), int64_t(x.size()), state, kRate);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i] * std::pow(10.0, -0.3), 1e-6);
  // The trim adds to the gain while the EQ is on.
  EqSettings trimmed;
  trimmed.trim = 60;
  ApplyClipEq(trimmed, -60, x.data(), y.data(), int64_t(x.size()), state, kRate);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-6);
}

TEST(ClipEq, FlatBandsAndUnknownTypes) {
  LogCapture log;
  double out[5];
  DesignEqBand(EqBand{1, 1000, 0, 1000}, kRate, out);  // gain 0: flat whatever the type
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], 1.0);
  DesignEqBand(EqBand{4, 1000, 60, 1000}, kRate, out);
  EXPECT_TRUE(log.Contains("Unknown EqType 4"));
  EXPECT_EQ(out[4], 1.0);
  EXPECT_EQ(out[1], 0.0);
  // The other bands of a record still work beside the unknown one.
  EqSettings s = OneBand(4, 1000, 60);
  s.bandCount = 2;
  s.band[1] = {1, 1000, 60, 1000};
  EXPECT_NEAR(ResponseDb(Impulse(s), 1000.0), 6.0, 0.01);
}

TEST(ClipEq, ClampsBandCountAndQ) {
  EqSettings s;
  s.bandCount = 12;
  for (EqBand& b : s.band) b = {1, 1000, 10, 1000};
  ClampEqSettings(s);
  EXPECT_EQ(s.bandCount, 8);
  EqCoefficients c;
  DesignClipEq(s, c, kRate);
  EXPECT_EQ(c.sectionCount, 8);
  // Eight bells of +1 dB at one frequency give +8 dB there.
  EqSettings twelve = s;
  twelve.bandCount = 12;
  EXPECT_NEAR(ResponseDb(Impulse(twelve), 1000.0), 8.0, 0.02);

  EqSettings q0 = OneBand(1, 1000, 60, 0);
  q0.band[1].q = 0;  // beyond bandCount: left alone
  ClampEqSettings(q0);
  EXPECT_EQ(q0.band[0].q, 1);
  EXPECT_EQ(q0.band[1].q, 0);
  EqSettings qBig = OneBand(1, 1000, 60, 5000000);
  ClampEqSettings(qBig);
  EXPECT_EQ(qBig.band[0].q, 1000000);
}

TEST(ClipEq, DisabledAppliesGainAloneAndClearsTheState) {
  EqSettings s = OneBand(1, 1000, 60);
  s.enabled = 0;
  s.trim = 100;  // not used while disabled
  std::vector<float> x = {0.5f, -0.5f, 0.25f};
  float state[kEqStateFloats];
  for (float& v : state) v = 0.75f;
  ApplyClipEq(s, -60, x.data(), x.data(), 3, state, kRate);  // in place
  EXPECT_NEAR(x[0], 0.5 * std::pow(10.0, -0.3), 1e-6);
  EXPECT_NEAR(x[1], -0.5 * std::pow(10.0, -0.3), 1e-6);
  for (float v : state) EXPECT_EQ(v, 0.0f);
}

TEST(ClipEq, BlocksContinueSeamlesslyThroughTheState) {
  EqSettings s = OneBand(1, 3000, -90, 2000);
  std::vector<float> x(5000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.05 * double(i)) * 0.5);
  std::vector<float> whole(x.size()), pieces(x.size());
  float a[kEqStateFloats] = {}, b[kEqStateFloats] = {};
  ApplyClipEq(s, 0, x.data(), whole.data(), 5000, a, kRate);
  for (int64_t at = 0; at < 5000; at += 333) {
    ApplyClipEq(s, 0, x.data() + at, pieces.data() + at, std::min<int64_t>(333, 5000 - at), b, kRate);
  }
  EXPECT_EQ(whole, pieces);
}

TEST(ClipEq, PoisonedStateIsResetOnce) {
  LogCapture log;
  EqSettings s = OneBand(1, 1000, 60);
  float state[kEqStateFloats] = {};
  const uint32_t nan = 0xFFC00000u;
  std::memcpy(&state[5], &nan, 4);
  std::vector<float> x(64, 0.0f), y(64), fromRest(64);
  x[0] = 1.0f;
  ApplyClipEq(s, 0, x.data(), y.data(), 64, state, kRate);
  EXPECT_EQ(log.Count("Bad history"), 1);
  float rest[kEqStateFloats] = {};
  ApplyClipEq(s, 0, x.data(), fromRest.data(), 64, rest, kRate);
  EXPECT_EQ(y, fromRest);
}

TEST(ClipEq, TooManySectionsWritesNothing) {
  LogCapture log;
  EqCoefficients c;
  c.sectionCount = 9;
  float state[kEqStateFloats] = {};
  float x[2] = {1.0f, 2.0f}, y[2] = {7.0f, 7.0f};
  ApplyEqualiser(state, c, 0, x, y, 2);
  EXPECT_TRUE(log.Contains("ApplyEqualiser: ERROR - insufficient history"));
  EXPECT_EQ(y[0], 7.0f);
  c.sectionCount = 0;
  ApplyEqualiser(state, c, 60, x, y, 2);
  EXPECT_NEAR(y[1], 2.0 * std::pow(10.0, 0.3), 1e-5);
}

TEST(EqMath, TypeMappingAndWarps) {
  EXPECT_EQ(EqTypeToMdrType(0), 0);
  EXPECT_EQ(EqTypeToMdrType(1), 2);
  EXPECT_EQ(EqTypeToMdrType(2), 6);
  EXPECT_EQ(EqTypeToMdrType(3), 7);
  EXPECT_NEAR(PrewarpTan(12000.0, 48000.0), 1.0, 1e-12);
  const double k = PrewarpTan(1000.0, 48000.0);
  EXPECT_NEAR(BandwidthWarp(1.0, 1000.0, k, 48000.0), 0.5 * k / (k - std::tan(M_PI * 500.0 / 48000.0)), 1e-12);
}
