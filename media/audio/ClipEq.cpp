/*
 * Turns a clip's EQ bands into a cascade of second-order sections and runs float samples through
 * it. ApplyClipEq clamps its own copy of the settings, has DesignClipEq compute coefficients for
 * the given rate through DesignEqBand, and hands them with the summed gain to ApplyEqualiser.
 * Coefficients are computed again on each call; the caller's state array is what links one block
 * to the next, so a clip's blocks must come in order with the same array.
 */
#include "media/audio/ClipEq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/Log.h"
#include "media/audio/EqMath.h"
#include "media/audio/SampleProcessing.h"

namespace {
// Single-precision sections stay stable for bands between these fractions of the rate.
constexpr double kLowestFrequency = 2.5e-4;
constexpr double kHighestFrequency = 0.49;
// The smallest Q x 1000 of a bell: at 0.5 the band's lower edge reaches 0 Hz.
constexpr int32_t kMinBellQ = 510;
}  // namespace

void ClampEqSettings(EqSettings& settings) {
  // Must come before the loop, which indexes the bands by this count. A negative count is left
  // alone: the loops over the bands then make no pass.
  if (settings.bandCount > EqSettings::kMaxBands) settings.bandCount = EqSettings::kMaxBands;
  settings.trim = std::clamp(settings.trim, -kEqGainLimit, kEqGainLimit);
  for (int i = 0; i < settings.bandCount; ++i) {
    EqBand& band = settings.band[i];
    band.q = std::clamp(band.q, kEqMinQ, kEqMaxQ);
    band.gain = std::clamp(band.gain, -kEqGainLimit, kEqGainLimit);
  }
}

void DesignEqBand(const EqBand& band, double sampleRate, double out[5]) {
  out[0] = out[1] = out[2] = out[3] = out[4] = 0.0;
  const int32_t m = EqTypeToMdrType(band.type);
  const double nyquist = sampleRate / 2.0;
  // The negated test also sends a sample rate of zero or NaN here, so the formulas below never see
  // one. Four zeros and a gain of 1 make a section that passes its input through.
  if (band.gain == 0 || m == kMdrFlat || !(band.frequency > 0 && double(band.frequency) < nyquist)) {
    out[4] = 1.0;
    return;
  }
  const double f = std::clamp(double(band.frequency), sampleRate * kLowestFrequency, sampleRate * kHighestFrequency);
  const double k = PrewarpTan(f, sampleRate);
  const double q = double(std::clamp(band.q, m == kMdrBell ? kMinBellQ : kEqMinQ, kEqMaxQ)) / 1000.0;
  const double l = TenthsDbToGain(std::clamp(band.gain, -kEqGainLimit, kEqGainLimit));
  const double a = std::sqrt(l);
  double& feedback2 = out[0];
  double& feedback1 = out[1];
  double& feedforward2 = out[2];
  double& feedforward1 = out[3];
  double& sectionGain = out[4];
  switch (m) {
    case kMdrBell: {
      const double w = BandwidthWarp(q, f, k, sampleRate);
      const double k2 = k * k;
      const double d1 = a * w * k2 + k + a * w;
      const double d2 = a * k + w * k2 + w;
      feedback2 = (k - a * w * k2 - a * w) / d1;
      feedback1 = 2.0 * a * w * (1.0 - k2) / d1;
      feedforward2 = (w + w * k2 - a * k) / d2;
      feedforward1 = 2.0 * w * (k2 - 1.0) / d2;
      // Equals a x d2 / d1, the factor that brings the bell's gain to exactly 1 at 0 Hz and at
      // Nyquist.
      sectionGain = (l * k + a * w * k2 + a * w) / d1;
      break;
    }
    case kMdrLowShelf: {
      // With k / a for a boost, its e equals the d of the cut by the same amount and the other way
      // round, so the two undo each other.
      const double kk = l > 1.0 ? k / a : k;  // boost and cut are mirror images
      const double kk2 = kk * kk;
      const double d = q * kk2 + kk + q;
      const double e = a * kk + l * q * kk2 + q;
      feedback2 = (kk - q * kk2 - q) / d;
      feedback1 = 2.0 * q * (1.0 - kk2) / d;
      feedforward2 = (q + l * q * kk2 - a * kk) / e;
      feedforward1 = 2.0 * q * (l * kk2 - 1.0) / e;
      sectionGain = e / d;
      break;
    }
    case kMdrHighShelf: {
      // The shelf never exceeds 40 x log10(rate / 2F) dB.
      const double h = sampleRate / (2.0 * f);
      double lc = l, ac = a;
      // At 20 kHz and a 48 kHz rate h is 1.2, so the gain stops at 1.44, about 3.2 dB. The
      // frequency clamp keeps h above 1, so a cut is never limited here.
      if (!(h * h > l)) {
        lc = h * h;
        ac = h;
      }
      const double kk = lc < 1.0 ? k / ac : k;
      const double kk2 = kk * kk;
      const double d = ac * kk + lc * q * kk2 + q;
      const double e = q * kk2 + kk + q;
      feedback2 = (ac * kk - lc * q * kk2 - q) / d;
      feedback1 = 2.0 * q * (1.0 - lc * kk2) / d;
      feedforward2 = (q * kk2 - kk + q) / e;
      feedforward1 = 2.0 * q * (kk2 - 1.0) / e;
      sectionGain = lc * e / d;
      break;
    }
    default:
      out[4] = 1.0;
      break;
  }
}

void DesignClipEq(const EqSettings& settings, EqCoefficients& coefficients, double sampleRate) {
  coefficients = EqCoefficients();
  double inputGain = 1.0;
  if (settings.enabled != 0) {
    for (int i = 0; i < settings.bandCount && i < EqSettings::kMaxBands; ++i) {
      double design[5];
      DesignEqBand(settings.band[i], sampleRate, design);
      // The section gains are gathered into one factor applied ahead of the cascade, which leaves
      // four coefficients per section for the sample loop.
      inputGain *= design[4];
      EqCoefficients::Section& s = coefficients.section[i];
      s.feedback2 = float(design[0]);
      s.feedback1 = float(design[1]);
      s.feedforward2 = float(design[2]);
      s.feedforward1 = float(design[3]);
    }
  }
  coefficients.inputGain = float(inputGain);
  coefficients.sectionCount = settings.bandCount;
}

void ApplyEqualiser(float state[kEqStateFloats], const EqCoefficients& coefficients, int32_t totalGain,
                    const float* src, float* dst, int64_t count) {
  if (coefficients.sectionCount > EqSettings::kMaxBands) {
    LogMessage("ApplyEqualiser: ERROR - insufficient history");
    return;
  }
  // The pattern is a NaN, which the feedback would carry into all later output. Bits are compared
  // because a NaN is unequal even to itself; one hit puts every section back to rest.
  for (int i = 0; i < kEqStateFloats; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &state[i], sizeof bits);
    if (bits == 0xFFC00000u) {
      LogMessage("Bad history");
      std::memset(state, 0, kEqStateFloats * sizeof(float));
      break;
    }
  }
  const double g = TenthsDbToGain(totalGain) * double(coefficients.inputGain);
  const int sections = coefficients.sectionCount < 0 ? 0 : coefficients.sectionCount;
  for (int64_t n = 0; n < count; ++n) {
    float d = float(g * double(src[n]));
    // Each partial sum is rounded to single precision; products are exact in double.
    for (int i = 0; i < sections; ++i) {
      const EqCoefficients::Section& s = coefficients.section[i];
      float& w1 = state[2 * i];
      float& w2 = state[2 * i + 1];
      // The order of the sums and the casts to float decide the last bits of the output;
      // regrouping them changes results.
      const float w = float(double(float(double(d) + double(s.feedback2) * w2)) + double(s.feedback1) * w1);
      const float y = float(double(float(double(w) + double(s.feedforward2) * w2)) + double(s.feedforward1) * w1);
      // The older value must be moved on before w1 is overwritten, and both only after y has used
      // them.
      w2 = w1;
      w1 = w;
      d = y;
    }
    dst[n] = d;
  }
}

void ApplyClipEq(EqSettings settings, int32_t gain, const float* src, float* dst, int64_t count,
                 float state[kEqStateFloats], double sampleRate) {
  ClampEqSettings(settings);
  if (settings.enabled == 0) {
    if (src != dst && count > 0) std::memmove(dst, src, size_t(count) * sizeof(float));
    // Here the trim has no effect, and at 0 dB the samples stay bit for bit as they were.
    if (gain != 0) ApplyGain(count, float(TenthsDbToGain(gain)), dst, 4);
    std::memset(state, 0, kEqStateFloats * sizeof(float));
    return;
  }
  EqCoefficients coefficients;
  DesignClipEq(settings, coefficients, sampleRate);
  // Summed in 64 bits because the clip gain, unlike the trim, has no limit here: 60 and -20 give
  // 40 tenths, while a gain near INT32_MAX would overflow 32 bits.
  const int64_t total = int64_t(gain) + int64_t(settings.trim);
  ApplyEqualiser(state, coefficients, int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)), src, dst, count);
}
