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

// Bands that make no sense for the rate (at or beyond Nyquist, at or below 0 Hz),
// gains, Qs and trims far outside the settings' ranges: every such band is limited or
// passes the signal through, and the output of a long run stays finite and bounded.
TEST(ClipEq, OutOfRangeBandsGiveFiniteAudio) {
  constexpr int32_t kMax = 2147483647, kMin = -2147483647 - 1;
  std::vector<float> noise(24000);
  uint32_t seed = 12345;
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);  // -0.5 .. 0.5
  }
  noise[0] = 1.0f;  // and an impulse
  std::vector<float> out(noise.size());
  int32_t cases = 0;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (int32_t type : {1, 2, 3}) {
      for (int32_t frequency : {kMin, -1000, 0, 1, 5, 23999, 24000, 30000, 47999, 48000, kMax}) {
        for (int32_t gain : {kMin, -5000, -990, -600, 600, 5000, kMax}) {
          for (int32_t q : {kMin, 0, 1, 100, 499, 1000, 1000000, kMax}) {
            EqSettings s = OneBand(type, frequency, gain, q);
            s.trim = (cases % 3 == 0) ? kMax : (cases % 3 == 1 ? kMin : 0);
            float state[kEqStateFloats] = {};
            for (size_t at = 0; at < noise.size(); at += 4000) {
              ApplyClipEq(s, 0, noise.data() + at, out.data() + at, 4000, state, rate);
            }
            ++cases;
            // The first sample that is not finite and small, if any (one assertion a case
            // rather than one a sample: 133 million of them).
            size_t i = 0;
            while (i < out.size() && std::isfinite(out[i]) && std::fabs(out[i]) < 1e5f) ++i;
            ASSERT_EQ(i, out.size()) << "type " << type << " frequency " << frequency << " gain " << gain << " q "
                                     << q << " rate " << rate << " trim " << s.trim << ": sample " << i << " = "
                                     << out[i];
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, 3 * 3 * 11 * 7 * 8);
}

TEST(ClipEq, OutOfRangeValuesAreLimitedOrPassedThrough) {
  // Limits of the record: gains and the trim to +-24 dB, Q x 1000 to 1 .. 1,000,000.
  EqSettings s = OneBand(1, 1000, 5000, -7);
  s.trim = -100000;
  ClampEqSettings(s);
  EXPECT_EQ(s.band[0].gain, 240);
  EXPECT_EQ(s.band[0].q, 1);
  EXPECT_EQ(s.trim, -240);
  // A clamped band is the band at the limit.
  EXPECT_NEAR(ResponseDb(Impulse(OneBand(1, 1000, 5000)), 1000.0), 24.0, 0.05);
  EXPECT_NEAR(ResponseDb(Impulse(OneBand(2, 200, -2000)), 0.0), -24.0, 0.05);
  // A band at or beyond Nyquist, or at or below 0 Hz, passes the signal unchanged.
  for (int32_t frequency : {0, -50, 24000, 40000}) {
    double out[5];
    DesignEqBand(EqBand{1, frequency, 60, 1000}, kRate, out);
    EXPECT_EQ(out[4], 1.0) << frequency;
    EXPECT_EQ(out[0], 0.0) << frequency;
    EXPECT_EQ(out[1], 0.0) << frequency;
  }
  // A bell whose Q leaves it no lower edge (Q 0.5 and below) is as wide as a bell gets
  // and still +6 dB at its frequency.
  EXPECT_NEAR(ResponseDb(Impulse(OneBand(1, 1000, 60, 100)), 1000.0), 6.0, 0.05);
}

}  // namespace
