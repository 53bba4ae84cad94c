// The equaliser band designs: prototypes, their power polynomials, the display's
// frequency table and the console band mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "base/tests/LogCapture.h"
#include "media/audio/EqMath.h"
#include "mixer/EqFilterDesign.h"

namespace {

constexpr double kPi = 3.141592653589793;

EqBandDescription Band(int32_t type, double f0, double q, double gain) {
  EqBandDescription b;
  b.type = type;
  b.f0 = f0;
  b.Q = q;
  b.gain = gain;
  return b;
}

// A pair is described by f1/g1 and f2/g2; f0, Q and gain keep whatever EqBandDescription starts
// with.
EqBandDescription Shelves(double f1, double g1, double f2, double g2) {
  EqBandDescription b;
  b.type = kEqShelfPair;
  b.f1 = f1;
  b.g1 = g1;
  b.f2 = f2;
  b.g2 = g2;
  return b;
}

/// |H(j w)|^2 of a prototype straight from its rational form.
double Direct(const EqPrototype& p, double h) {
  const std::complex<double> s(0.0, std::sqrt(h));
  const std::complex<double> n = p.N0 + p.N1 * s + p.N2 * s * s;
  const std::complex<double> d = p.D0 + p.D1 * s + p.D2 * s * s;
  return std::norm(n / d);
}

// Runs the whole design chain: band to prototype, prototype to power polynomial, polynomial
// evaluated at h. h has to be warped with the same fs as the design, otherwise the two frequency
// scales disagree.
double Response(const EqBandDescription& band, double h, double fs = 48000.0) {
  EqPrototype p;
  EqPowerPolynomial poly;
  DesignEqBand(p, band, fs);
  EqBandPowerPolynomial(p, poly);
  return poly.Evaluate(h);
}

// Maps a frequency in Hz to the squared warped variable that the polynomials take. At 12000 Hz and
// 48000 Hz the tangent is 1, so h is 1. f must stay below fs/2, where the tangent diverges.
double H(double f, double fs = 48000.0) {
  const double t = std::tan(kPi * f / fs);
  return t * t;
}

}  // namespace

TEST(EqFilterDesign, SharedWarpsGiveTheDesignFrequencies) {
  EXPECT_DOUBLE_EQ(PrewarpTan(12000, 48000), 1.0);
  const double t0 = PrewarpTan(1000, 48000);
  // The expected value is built from the warped centre and the warped point at 500 Hz, half the
  // centre. With t0 about 0.06554 and the other tangent about 0.03274, it comes to roughly 0.9989.
  EXPECT_NEAR(BandwidthWarp(1.0, 1000, t0, 48000), t0 / (2.0 * (t0 - std::tan(kPi * 500 / 48000))), 1e-15);
  // The capture has to exist before the unknown type is passed in, so that the one message is
  // counted.
  LogCapture log;
  EXPECT_EQ(EqTypeToMdrType(4), 0);
  EXPECT_EQ(log.Count("Unknown EqType 4"), 1);
  EXPECT_EQ(EqTypeToMdrType(3), kEqHighShelf);
}

TEST(EqFilterDesign, PrototypesAtTheirDefiningPoints) {
  const double t0 = PrewarpTan(1000, 48000);
  struct Case {
    const char* what;
    EqBandDescription band;
    // Squared warped frequency: t0 * t0 is exactly f0, 0 is DC, and 1e12 or 1e14 stands for far
    // above the band.
    double h;
    // Expected power, which is the linear gain squared: gain 4 gives 16 and gain 0.5 gives 0.25.
    double expected;
  };
  // The limited shelves use f0 or f2 = 12000 Hz, where fs/(2 f) = 48000/24000 = 2. The requested
  // gain of 10 would give a power of 100; the limits give 2^4 = 16 for the single shelf and 2^2 =
  // 4 for the second shelf of a pair.
  const Case cases[] = {
      {"peaking +12 dB at f0", Band(kEqPeaking, 1000, 1.0, 4.0), t0 * t0, 16.0},
      {"peaking cut at f0", Band(kEqPeaking, 1000, 2.0, 0.25), t0 * t0, 1.0 / 16},
      {"peaking far below", Band(kEqPeaking, 1000, 1.0, 4.0), 0.0, 1.0},
      {"low shelf gain 4 at DC", Band(kEqLowShelf, 1000, 0.75, 4.0), 0.0, 16.0},
      {"low shelf gain -4 uses its magnitude", Band(kEqLowShelf, 1000, 0.75, -4.0), 0.0, 16.0},
      {"low shelf cut at DC", Band(kEqLowShelf, 1000, 0.75, 0.5), 0.0, 0.25},
      {"low shelf far above", Band(kEqLowShelf, 100, 0.75, 4.0), 1e12, 1.0},
      {"high shelf at DC", Band(kEqHighShelf, 1000, 0.75, 4.0), 0.0, 1.0},
      {"high shelf far above", Band(kEqHighShelf, 1000, 0.75, 4.0), 1e12, 16.0},
      {"high shelf limited to (fs/2f0)^2", Band(kEqHighShelf, 12000, 0.75, 10.0), 1e12, 16.0},
      {"high shelf cut far above", Band(kEqHighShelf, 1000, 0.75, 0.5), 1e12, 0.25},
      {"low-pass at DC", Band(kEqLowPass, 1000, 0.7071, 1.0), 0.0, 1.0},
      {"low-pass at f0 is Q^2", Band(kEqLowPass, 1000, 2.0, 1.0), t0 * t0, 4.0},
      {"high-pass at f0 is Q^2", Band(kEqHighPass, 1000, 3.0, 1.0), t0 * t0, 9.0},
      {"band-pass at f0", Band(kEqBandPass, 1000, 1.0, 1.0), t0 * t0, 1.0},
      {"flat", Band(kEqFlat, 1000, 1.0, 4.0), t0 * t0, 1.0},
      {"type 9 is flat", Band(9, 1000, 1.0, 4.0), t0 * t0, 1.0},
      {"negative type is flat", Band(-3, 1000, 1.0, 4.0), t0 * t0, 1.0},
      {"shelf pair: first at DC", Shelves(200, 2.0, 5000, 1.0), 0.0, 4.0},
      {"shelf pair: both far above", Shelves(200, 2.0, 5000, 3.0), 1e14, 9.0},
      {"shelf pair: second limited to fs/2f2", Shelves(200, 1.0, 12000, 10.0), 1e14, 4.0},
  };
  for (const Case& c : cases) {
    const double r = Response(c.band, c.h);
    EXPECT_NEAR(r, c.expected, 1e-9 * c.expected) << c.what;
  }
  // A peaking band without gain is flat: numerator and denominator are one polynomial.
  EqPrototype p;
  DesignEqBand(p, Band(kEqPeaking, 3000, 0.8, 1.0), 48000);
  EXPECT_EQ(p.N0, p.D0);
  EXPECT_EQ(p.N1, p.D1);
  EXPECT_EQ(p.N2, p.D2);
  // Shelves of exactly 1.0 are flat whatever else the band holds.
  for (int32_t type : {kEqLowShelf, kEqHighShelf}) {
    // p still holds the coefficients of the previous design, so the exact zeros also show that the
    // flat case overwrites them.
    DesignEqBand(p, Band(type, 3000, 0.8, 1.0), 48000);
    EXPECT_EQ(p.N0, 1.0);
    EXPECT_EQ(p.N1, 0.0);
    EXPECT_EQ(p.N2, 0.0);
    EXPECT_EQ(p.D1, 0.0);
    EXPECT_EQ(p.D2, 0.0);
  }
}

TEST(EqFilterDesign, PowerPolynomialIsTheSquaredMagnitudeOfThePrototype) {
  const EqBandDescription bands[] = {
      Band(kEqPeaking, 120, 0.6, 5.0),   Band(kEqPeaking, 9000, 4.0, 0.1),  Band(kEqLowPass, 800, 0.5, 1.0),
      Band(kEqLowPass, 15000, 8.0, 1.0), Band(kEqBandPass, 2500, 2.0, 1.0), Band(kEqHighPass, 60, 0.7071, 1.0),
      Band(kEqLowShelf, 300, 0.75, 0.2), Band(kEqHighShelf, 6000, 0.75, 3.0), Shelves(150, 3.0, 7000, 0.3),
      Shelves(150, 0.5, 7000, -2.0),
  };
  for (const EqBandDescription& band : bands) {
    EqPrototype p;
    EqPowerPolynomial poly;
    DesignEqBand(p, band, 44100);
    EqBandPowerPolynomial(p, poly);
    // Geometric steps give 25 points from 10 Hz to about 19.1 kHz, all below the 22050 Hz limit at
    // which H diverges.
    for (double f = 10; f < 22000; f *= 1.37) {
      const double h = H(f, 44100);
      const double direct = Direct(p, h);
      // The tolerance scales with the value, since responses range from deep attenuation to
      // resonant peaks.
      EXPECT_NEAR(poly.Evaluate(h), direct, 1e-10 * direct) << band.type << " at " << f;
    }
  }
}

TEST(EqFilterDesign, FrequencyTable) {
  // Three points make two equal ratios of sqrt(1000), about 31.62, so the middle one is 20 * 31.62
  // = 632.46 Hz. The table is shared state that the getters read, hence the ASSERT before using
  // it.
  ASSERT_TRUE(BuildEqFrequencyTable(3, 20, 20000, 48000));
  ASSERT_EQ(GetEqFrequencyCount(), 3);
  EXPECT_EQ(GetEqFrequency(0), 20.0);
  EXPECT_NEAR(GetEqFrequency(1), 632.4555320336759, 1e-9);
  EXPECT_NEAR(GetEqFrequency(2), 20000.0, 1e-9);
  EXPECT_NEAR(GetEqFrequencyH(1), H(GetEqFrequency(1)), 1e-15);
  // An index one past the last point reads as 0.0.
  EXPECT_EQ(GetEqFrequency(3), 0.0);

  // A table of one point or none, or with an end at or below 0 Hz, is refused and the
  // table in use stays.
  for (int32_t k : {1, 0, -5}) EXPECT_FALSE(BuildEqFrequencyTable(k, 20, 20000, 48000)) << k;
  EXPECT_FALSE(BuildEqFrequencyTable(10, 0, 20000, 48000));
  EXPECT_FALSE(BuildEqFrequencyTable(10, 20, -1, 48000));
  // NaN compares false with everything, so a plain "at or below 0" test would not catch it.
  EXPECT_FALSE(BuildEqFrequencyTable(10, std::nan(""), 20000, 48000));
  EXPECT_EQ(GetEqFrequencyCount(), 3);
  EXPECT_NEAR(GetEqFrequency(2), 20000.0, 1e-9);

  // The running product follows the ratio's powers closely over 1,000 points.
  ASSERT_TRUE(BuildEqFrequencyTable(1000, 20, 20000, 48000));
  // 999 is 9 * 111, so the stride checks both the first and the last point.
  for (int32_t k = 0; k < 1000; k += 111) {
    EXPECT_NEAR(GetEqFrequency(k), 20.0 * std::pow(1000.0, k / 999.0), 1e-10 * GetEqFrequency(k)) << k;
  }
}

TEST(EqFilterDesign, SnapFindsThePointAtOrBelow) {
  // Covers the smallest accepted table, powers of two and their neighbours, and odd sizes, where a
  // search is most likely to miss by one.
  for (int32_t k : {2, 3, 4, 5, 7, 8, 9, 16, 31, 64, 100, 257}) {
    ASSERT_TRUE(BuildEqFrequencyTable(k, 20, 20000, 48000));
    std::vector<double> f(static_cast<std::size_t>(k));
    for (int32_t i = 0; i < k; ++i) f[std::size_t(i)] = GetEqFrequency(i);
    // Starts below the first point and runs past the last; single steps are kept for the low end,
    // where points lie closest together.
    for (int32_t x = -10; x <= 21000; x += (x < 2000 ? 1 : 7)) {
      // Anything below the first point snaps up to it, so -10 gives 20 Hz.
      double expected = f[0];
      for (int32_t i = 1; i < k; ++i) {
        // Points rise, so the last match wins. With three points, 632 gives 20 Hz and 633 gives
        // 632.4555 Hz. Comparing against the table's own values keeps rounding at 20000 Hz out of
        // the result.
        if (double(x) >= f[std::size_t(i)]) expected = f[std::size_t(i)];
      }
      ASSERT_EQ(SnapToEqFrequency(x), expected) << "points " << k << " at " << x;
    }
  }
}

TEST(EqFilterDesign, ResponseIsInterleavedAndWritesOnlyMaskedBands) {
  ASSERT_TRUE(BuildEqFrequencyTable(50, 20, 20000, 48000));
  const EqBandDescription bands[3] = {Band(kEqPeaking, 1000, 1.0, 4.0), Band(kEqFlat, 0, 0, 0),
                                      Band(kEqHighPass, 200, 0.7, 1.0)};
  // 50 points times 3 bands, with band b of point k at k * 3 + b. A squared magnitude is never
  // negative, so -7 marks an untouched slot.
  std::vector<float> out(150, -7.0f);
  EqBandResponse(out.data(), 3, bands, 0b101, 48000);
  for (int32_t k = 0; k < 50; ++k) {
    const double h = GetEqFrequencyH(k);
    EXPECT_EQ(out[std::size_t(k) * 3 + 0], float(Response(bands[0], h))) << k;
    EXPECT_EQ(out[std::size_t(k) * 3 + 1], -7.0f) << k;
    EXPECT_EQ(out[std::size_t(k) * 3 + 2], float(Response(bands[2], h))) << k;
  }
  // The flat band has f0 and Q of zero and must still yield exactly 1.
  EqBandResponse(out.data(), 3, bands, 0b010, 48000);
  for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(out[std::size_t(k) * 3 + 1], 1.0f);
  // Band 33 is selected by bit 1.
  std::vector<EqBandDescription> many(34, Band(kEqFlat, 0, 0, 0));
  std::vector<float> wide(50 * 34, -7.0f);
  // The mask has 32 bits, so the band index wraps: 33 mod 32 = 1. Band 32 falls on the clear bit 0
  // and keeps its marker.
  EqBandResponse(wide.data(), 34, many.data(), 0b10, 48000);
  EXPECT_EQ(wide[33], 1.0f);
  EXPECT_EQ(wide[32], -7.0f);
  std::vector<float> untouched(4, -7.0f);
  // With no bands nothing is written, even with every mask bit set.
  EqBandResponse(untouched.data(), 0, bands, ~0u, 48000);
  EXPECT_EQ(untouched[0], -7.0f);
}

TEST(EqFilterDesign, ConsoleBandParameters) {
  struct Case {
    // Gain is in tenths of a dB and q in thousandths: 60 is 6 dB, and 1500 becomes 1.5.
    int32_t shape, frequency, gain, q;
    int32_t type;
    double f0, Q, g;
  };
  const double plus6 = std::pow(10.0, 60 / 200.0);
  // Shelves ignore q and get 0.75, as the inputs 9999 and 1 show. Shape 0 is flat but keeps its
  // frequency and Q, while zero gain or a frequency at or below 0 clears them too.
  const Case cases[] = {
      {1, 1000, 60, 1500, kEqPeaking, 1000, 1.5, plus6}, {4, 250, 60, 700, kEqPeaking, 250, 0.7, plus6},
      {2, 100, 60, 9999, kEqLowShelf, 100, 0.75, plus6}, {3, 8000, 60, 1, kEqHighShelf, 8000, 0.75, plus6},
      {0, 500, 60, 2000, kEqFlat, 500, 2.0, 0.0},        {1, 1000, 0, 1500, kEqFlat, 0, 0, 0},
      {1, 0, 60, 1500, kEqFlat, 0, 0, 0},                {2, -5, 60, 1500, kEqFlat, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EqBandDescription d;
    d.g2 = 5;  // cleared
    MakeEqBandDescription(d, c.shape, c.frequency, c.gain, c.q);
    EXPECT_EQ(d.type, c.type) << c.shape << " " << c.frequency;
    EXPECT_EQ(d.f0, c.f0);
    EXPECT_DOUBLE_EQ(d.Q, c.Q);
    EXPECT_NEAR(d.gain, c.g, 1e-12);
    EXPECT_EQ(d.g2, 0.0);
  }
}
