/*
 * Computes the response curves of equalizer bands for display. DesignEqBand turns a band
 * description into a second-order analog prototype, EqBandPowerPolynomial turns that into a ratio
 * of polynomials in h, the squared prewarped frequency, and EqBandResponse evaluates it at the
 * points of a shared table. BuildEqFrequencyTable has to run first, and again when the sample rate
 * changes, since h depends on it; with an empty table no response is written.
 */
#include "mixer/EqFilterDesign.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/EqMath.h"
#include "media/audio/SampleProcessing.h"

namespace {

/// The display's frequency table (one per process, see the header).
struct FrequencyTable {
  int32_t count = 0;
  std::vector<double> frequencies;
  std::vector<double> h;
};

FrequencyTable& Table() {
  static FrequencyTable table;
  return table;
}

void DesignShelfPair(EqPrototype& p, const EqBandDescription& band, double fs) {
  // First section (g1 + s/c) / (1 + s/c).
  if (band.g1 == 1.0) {
    p.N0 = 1.0;
  } else {
    double c = PrewarpTan(band.f1, fs);
    // For a boost the pole moves down by g1 and the zero stays at f1, so a boost of 2 and a cut to
    // 0.5 are exact mirror images.
    if (band.g1 > 1.0) c /= band.g1;
    p.N0 = band.g1;
    p.N1 = 1.0 / c;
    p.D1 = 1.0 / c;
  }
  if (band.g2 == 1.0) return;
  // Times (1 + s/d) / (1 + s/(f d)): gain f at high frequencies, limited to fs / (2 f2).
  const double b = fs / (2.0 * band.f2);
  // With fs = 48000 and f2 = 12000 the limit is 2. The sign of g2 is left out here and put back
  // below.
  double f = std::min(std::fabs(band.g2), b);
  double d = PrewarpTan(band.f2, fs);
  if (f < 1.0) d /= f;
  // Negating both leaves f * d, and so the pole, unchanged. Only the zero changes sign, which
  // alters the phase but not the magnitude.
  if (band.g2 < 0.0) {
    f = -f;
    d = -d;
  }
  // N2 and D2 need N1 and D1 of the first section, so they are computed before those are
  // overwritten.
  p.N2 = p.N1 / d;
  p.N1 = p.N1 + p.N0 / d;
  p.D2 = p.D1 / (f * d);
  p.D1 = p.D1 + 1.0 / (f * d);
}

}  // namespace

double EqPowerPolynomial::Evaluate(double h) const {
  // Both polynomials are in Horner form. P is |N|^2 |D|^2 and Q is |D|^2, so P / Q^2 is the power
  // gain: an amplitude gain of 2 comes out as 4.
  const double p = P0 + h * (P1 + h * (P2 + h * (P3 + h * P4)));
  const double q = Q0 + h * (Q1 + h * Q2);
  return p / (q * q);
}

void DesignEqBand(EqPrototype& p, const EqBandDescription& band, double fs) {
  // Clears what an earlier design left behind; the cases below set only the coefficients they
  // need, and D0 is not set at all.
  p = EqPrototype();
  const double t0 = PrewarpTan(band.f0, fs);
  switch (band.type) {
    case kEqShelfPair:
      DesignShelfPair(p, band, fs);
      return;
    case kEqPeaking:
    case kEqLowPass:
    case kEqBandPass:
    case kEqHighPass: {
      // Only these two types have a bandwidth to correct for the frequency warping; low pass and
      // high pass use Q as given.
      const bool warped = band.type == kEqPeaking || band.type == kEqBandPass;
      const double d = warped ? BandwidthWarp(band.Q, band.f0, t0, fs) : band.Q;
      p.D1 = 1.0 / (t0 * d);
      p.D2 = 1.0 / (t0 * t0);
      switch (band.type) {
        case kEqPeaking: {
          const double root = std::sqrt(band.gain);
          p.N0 = 1.0;
          // Replaces the D1 set above. At the center the N0 and N2 terms cancel, leaving N1 / D1 =
          // root^2: a gain of 4 has root 2 and gives 4.
          p.D1 = 1.0 / (t0 * d * root);
          p.N1 = root / (t0 * d);
          p.N2 = 1.0 / (t0 * t0);
          break;
        }
        case kEqLowPass:
          p.N0 = 1.0;
          break;
        case kEqBandPass:
          p.N1 = 1.0 / (t0 * d);
          break;
        default:
          p.N2 = 1.0 / (t0 * t0);
          break;
      }
      return;
    }
    case kEqLowShelf: {
      if (band.gain == 1.0) {
        p.N0 = 1.0;
        return;
      }
      const double a = std::fabs(band.gain);
      const double root = std::sqrt(a);
      double c = t0;
      // Moves the corner for a boost only, so that a boost and a cut of the same amount mirror
      // each other. The gain is a at low frequencies and 1 at high ones.
      if (a > 1.0) c /= root;
      p.N0 = a;
      p.N1 = root / (band.Q * c);
      p.N2 = 1.0 / (c * c);
      p.D1 = 1.0 / (band.Q * c);
      p.D2 = 1.0 / (c * c);
      return;
    }
    case kEqHighShelf: {
      p.N0 = 1.0;
      if (band.gain == 1.0) return;
      // The gain at high frequencies is limited to (fs / (2 f0))^2.
      const double b = fs / (2.0 * band.f0);
      double g, e;
      // With fs = 48000 and f0 = 6000, b is 4 and the gain stops at 16. In both branches e is the
      // square root of g.
      if (std::fabs(band.gain) < b * b) {
        g = std::fabs(band.gain);
        e = std::sqrt(g);
      } else {
        g = b * b;
        e = b;
      }
      double t = t0;
      if (g < 1.0) t /= e;
      p.N1 = 1.0 / (band.Q * t);
      p.N2 = 1.0 / (t * t);
      p.D1 = 1.0 / (band.Q * e * t);
      p.D2 = 1.0 / ((e * t) * (e * t));
      return;
    }
    default:  // flat
      p.N0 = 1.0;
      return;
  }
}

void EqBandPowerPolynomial(const EqPrototype& pr, EqPowerPolynomial& out) {
  const double e = pr.N0, a = pr.N1, c = pr.N2;
  const double f = pr.D0, b = pr.D1, d = pr.D2;
  // |N(s) D(-s)|^2 at s = j sqrt(h): real part g + r h + t h^2, imaginary sqrt(h) (p + l h).
  const double g = e * f;
  const double r = a * b - f * c - e * d;
  const double p = f * a - e * b;
  const double t = c * d;
  const double l = b * c - a * d;
  // Coefficients of (g + r h + t h^2)^2 + h (p + l h)^2, by power of h. With N0 = 2, D0 = 1 and
  // the rest 0, P0 is 4 and Q0 is 1, a power gain of 4 everywhere.
  out.P0 = g * g;
  out.P1 = 2.0 * g * r + p * p;
  out.P2 = 2.0 * g * t + r * r + 2.0 * p * l;
  out.P3 = 2.0 * r * t + l * l;
  out.P4 = t * t;
  out.Q0 = pr.D0 * pr.D0;
  out.Q1 = pr.D1 * pr.D1 - 2.0 * pr.D0 * pr.D2;
  out.Q2 = pr.D2 * pr.D2;
}

void EqBandResponse(float* out, int32_t n, const EqBandDescription* bands, uint32_t mask, double fs) {
  if (n < 1) return;
  const FrequencyTable& table = Table();
  for (int32_t i = 0; i < n; ++i) {
    // Entries of a band left out by the mask keep their old contents. Bits repeat after 32 bands,
    // so band 32 shares bit 0.
    if ((mask & (1u << (i % 32))) == 0) continue;
    if (bands[i].type == kEqFlat) {
      for (int32_t k = 0; k < table.count; ++k) out[std::size_t(k) * std::size_t(n) + std::size_t(i)] = 1.0f;
      continue;
    }
    EqPrototype prototype;
    EqPowerPolynomial polynomial;
    DesignEqBand(prototype, bands[i], fs);
    EqBandPowerPolynomial(prototype, polynomial);
    for (int32_t k = 0; k < table.count; ++k) {
      // Bands are interleaved within each point: with n = 3, band 1 at point 2 is entry 7. The
      // buffer needs count * n floats.
      out[std::size_t(k) * std::size_t(n) + std::size_t(i)] = float(polynomial.Evaluate(table.h[std::size_t(k)]));
    }
  }
}

bool BuildEqFrequencyTable(int32_t k, double fLow, double fHigh, double fs) {
  // One point or none has no ratio between points; a non-positive end has no logarithm.
  if (k < 2 || !(fLow > 0.0) || !(fHigh > 0.0)) return false;
  FrequencyTable& table = Table();
  if (k != table.count) {
    table.frequencies.assign(std::size_t(k), 0.0);
    table.h.assign(std::size_t(k), 0.0);
  }
  table.count = k;
  // Points are evenly spaced on a logarithmic scale: three from 100 to 10000 have ratio 10 and
  // fall at 100, 1000 and 10000.
  const double ratio = std::pow(fHigh / fLow, 1.0 / double(k - 1));
  double f = fLow;
  for (int32_t i = 0; i < k; ++i) {
    const double t = PrewarpTan(f, fs);
    table.frequencies[std::size_t(i)] = f;
    table.h[std::size_t(i)] = t * t;
    f *= ratio;
  }
  return true;
}

int32_t GetEqFrequencyCount() { return Table().count; }

double GetEqFrequency(int32_t k) {
  const FrequencyTable& table = Table();
  // An index outside the table gives 0.0, as does an empty table.
  return k >= 0 && k < table.count ? table.frequencies[std::size_t(k)] : 0.0;
}

double GetEqFrequencyH(int32_t k) {
  const FrequencyTable& table = Table();
  return k >= 0 && k < table.count ? table.h[std::size_t(k)] : 0.0;
}

double SnapToEqFrequency(int32_t frequency) {
  const FrequencyTable& table = Table();
  if (table.count < 2) return -1.0;
  const std::vector<double>& f = table.frequencies;
  const double x = frequency;
  const int32_t last = table.count - 1;
  // Snapping goes down to the point at or below x, but anything under the first point also gives
  // the first.
  if (x < f[1]) return f[0];
  if (x >= f[std::size_t(last)]) return f[std::size_t(last)];
  // Here f[1] <= x < f[last]: the point below x lies in 1 .. last - 1.
  int32_t c = table.count / 2;
  // With 8 points the search starts at 4 with step 2; an x between points 1 and 2 is found by way
  // of 4, 2 and 1. It relies on ascending frequencies.
  int32_t step = table.count / 4;
  for (;;) {
    if (x < f[std::size_t(c)]) {
      c -= step;
    } else if (x >= f[std::size_t(c) + 1]) {
      c += step;
    } else {
      return f[std::size_t(c)];
    }
    // The step stays at least 1, or the search would stop moving before it found its point.
    step = std::max(step / 2, 1);
  }
}

void MakeEqBandDescription(EqBandDescription& out, int32_t shape, int32_t frequency, int32_t gain, int32_t q) {
  out = EqBandDescription();
  // Zero gain or no frequency leaves the band at its defaults.
  if (gain == 0 || frequency < 1) return;
  out.f0 = frequency;
  switch (shape) {
    case 0:
      out.type = kEqFlat;
      // Q comes in thousandths, so 1400 means 1.4. The shelves ignore q and use a fixed 0.75.
      out.Q = q / 1000.0;
      out.gain = 0.0;
      break;
    case 2:
      out.type = kEqLowShelf;
      out.gain = TenthsDbToGain(gain);
      out.Q = 0.75;
      break;
    case 3:
      out.type = kEqHighShelf;
      out.gain = TenthsDbToGain(gain);
      out.Q = 0.75;
      break;
    default:
      out.type = kEqPeaking;
      out.Q = q / 1000.0;
      out.gain = TenthsDbToGain(gain);
      break;
  }
}
