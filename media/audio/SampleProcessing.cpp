/*
 * Level conversion, fade shaping and sample arithmetic for audio buffers. The level functions go
 * between tenths of a decibel, decibels and linear gain. A fade record is limited first, then
 * turned into a power and a curve shape, and FadeGain evaluates a fade at one position from such
 * numbers. The buffer functions work over caller-owned memory through the Load and Store helpers,
 * and the two generators share WriteGenerated for their output formats. FramesToSamplePosition
 * alone depends on shared state, the global time domain, which must exist before it is called.
 */
#include "media/audio/SampleProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/Log.h"
#include "media/audio/SampleAccess.h"

namespace {

using sampleaccess::Load;
using sampleaccess::Load24;
using sampleaccess::Store;
using sampleaccess::Store24;

/// One generated value in a generator format; false for a format it cannot write.
bool WriteGenerated(uint8_t* p, int bits, double v) {
  switch (bits) {
    case 8: {
      // Unsigned 8-bit output: -1 maps to 0, +1 to 255, and 0 to 127.5, which the cast cuts to
      // 127.
      const double u = std::clamp((v + 1.0) * 255.0 * 0.5, 0.0, 255.0);
      *p = uint8_t(u);
      return true;
    }
    case 16: {
      int32_t s;
      if (v >= 0.99999) {
        s = 32767;
      } else if (v < -1.0) {
        s = -32768;
      } else {
        // 1/65536 is half a 16-bit step, so the truncating cast rounds half away from zero. For v
        // = 0.999985 the product is about 32768.008, hence the limit that follows.
        s = v >= 0.0 ? int32_t(32768.0 * (v + 1.0 / 65536.0)) : int32_t(32768.0 * (v - 1.0 / 65536.0));
        s = std::min(s, 32767);  // just below full scale must not wrap to -32768
      }
      Store<int16_t>(p, int16_t(s));
      return true;
    }
    case 32:
      Store<float>(p, float(v));
      return true;
    default:
      return false;
  }
}

}  // namespace

// The factor is ln(10)/200, so level 200 gives 10 and -200 gives 0.1. Only levels below
// kSilenceTenthsDb give exactly 0; that level itself still goes through the exponential.
double TenthsDbToGain(int32_t level) {
  if (level == 0) return 1.0;
  if (level < kSilenceTenthsDb) return 0.0;
  return std::exp(double(level) * 0.011512925464970227);
}

// Rounds down to a whole tenth: gain 0.5 is -60.2 tenths and gives -61. The 1e-8 keeps a logarithm
// that lands a hair under a whole number from losing a tenth. Both limits are tested before the
// cast, so an infinite gain gives the largest int32_t.
int32_t GainToTenthsDb(double gain) {
  if (gain == 1.0) return 0;
  if (!(gain > 0.0)) return kSilenceTenthsDb;  // also NaN
  const double tenths = std::floor(200.0 * std::log10(gain) + 1e-8);
  if (tenths < double(kSilenceTenthsDb)) return kSilenceTenthsDb;
  if (tenths > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(tenths);
}

double TenthsToDb(int32_t level) { return double(level) / 10.0; }

// Halves go upward for either sign: 1.25 gives 13 and -0.25 gives -2.
int32_t RoundToTenths(double x) { return int32_t(std::floor(x * 10.0 + 0.5)); }

// Truncates toward zero, unlike RoundToTenths.
int32_t ToThousandths(double x) { return int32_t(x * 1000.0); }

double FromThousandths(int32_t n) { return double(n) / 1000.0; }

double DbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

// Level -30 gives 0.5 and -60 gives 1.0, the two powers FadeGain handles without pow. The range
// kept by ClampFadeRecord gives 1/6 to 2.
double FadePower(const FadeRecord& fade) { return double(fade.level) / -60.0; }

// Curve 50 gives 0, which as a bend leaves the position unshaped. Curves 0 and 100 would sit on
// the poles of the tangent, so the record should be clamped to 1..99 beforehand.
double FadeCurveShape(const FadeRecord& fade) {
  return std::tan((double(fade.curve) / 100.0 - 0.5) * M_PI) * 2.418;
}

// The position t must lie in 0..1, or the base can turn negative and the root become NaN. Whatever
// the bend, s runs from 0 to 1; bend 2 at t = 0.5 gives about 0.27. A zero bend needs its own case
// because the quotient would be 0/0.
double FadeGain(double bend, double power, double t, bool fadeOut) {
  const double s = bend == 0.0 ? t : (std::exp(bend * t) - 1.0) / (std::exp(bend) - 1.0);
  const double base = fadeOut ? 1.0 - s : s;
  // The default (equal-power) and straight fades skip the general power: fades are
  // shaped sample by sample.
  if (power == 0.5) return std::sqrt(base);
  if (power == 1.0) return base;
  return std::pow(base, power);
}

void ClampFadeRecord(FadeRecord& fade) {
  if (fade.level >= -9) {
    fade.level = -10;
  } else if (fade.level < -120) {
    fade.level = -120;
  }
  if (fade.curve <= 0) {
    fade.curve = 1;
  } else if (fade.curve >= 100) {
    fade.curve = 99;
  }
  // Lengths live on the circular day: a length behind zero is negative.
  if (fade.length.IsUndefined() || fade.length < SAMPLE64(PTU(0))) {
    fade.length = SAMPLE64(PTU(0));
  } else if (fade.length.GetPtu() > kMaxClampedFadePtu) {
    fade.length = SAMPLE64(PTU(kMaxClampedFadePtu));
  }
}

void ApplyGain(int64_t count, float gain, void* buffer, int bytesPerSample) {
  auto* b = static_cast<uint8_t*>(buffer);
  switch (bytesPerSample) {
    case 3:
      LogMessage("24-bit gains not yet implemented");
      return;
    case 4:
      for (int64_t i = 0; i < count; ++i) Store<float>(b + 4 * i, Load<float>(b + 4 * i) * gain);
      return;
    case 2:
      for (int64_t i = 0; i < count; ++i) {
        // In the default rounding mode halves go to the even neighbour: sample 5 at gain 0.5 gives
        // 2. The clamp must precede the cast, since converting an out-of-range float to an integer
        // is undefined.
        const float v = std::nearbyint(float(Load<int16_t>(b + 2 * i)) * gain);
        Store<int16_t>(b + 2 * i, int16_t(std::clamp(v, -32768.0f, 32767.0f)));
      }
      return;
    case 1:
      for (int64_t i = 0; i < count; ++i) {
        const float v = std::nearbyint(float(int8_t(b[i])) * gain);
        b[i] = uint8_t(int8_t(std::clamp(v, -128.0f, 127.0f)));
      }
      return;
    default:
      return;
  }
}

// An empty buffer gives 1, but one of zeros gives 0, so a caller dividing by the peak must still
// check for it. NaN samples fail the comparison and are passed over.
float MaxAbsValue(int64_t count, const float* values) {
  if (count <= 0) return 1.0f;
  float maximum = 0.0f;
  for (int64_t i = 0; i < count; ++i) {
    const float a = std::fabs(values[i]);
    if (a > maximum) maximum = a;
  }
  return maximum;
}

// Adds the source, divided by the divisor, into the destination. The result reports clipping, not
// success: a refused call also returns false. The division truncates toward zero, so -5 / 2 adds
// -2.
bool MixSamples(int32_t divisor, void* dst, int dstFormat, const void* src, int srcFormat, int64_t count) {
  if (divisor == 0 || dstFormat != srcFormat) return false;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  bool outOfRange = false;
  if (dstFormat == 2) {
    for (int64_t i = 0; i < count; ++i) {
      int32_t sum = int32_t(Load<int16_t>(d + 2 * i)) + int32_t(Load<int16_t>(s + 2 * i)) / divisor;
      if (sum > 32767 || sum < -32768) {
        outOfRange = true;
        sum = std::clamp(sum, -32768, 32767);
      }
      Store<int16_t>(d + 2 * i, int16_t(sum));
    }
  } else if (dstFormat == 3) {
    for (int64_t i = 0; i < count; ++i) {
      int32_t sum = Load24(d + 3 * i) + Load24(s + 3 * i) / divisor;
      if (sum > 8388607 || sum < -8388608) {
        outOfRange = true;
        sum = std::clamp(sum, -8388608, 8388607);
      }
      Store24(d + 3 * i, sum);
    }
  }
  return outOfRange;
}

bool MixSamples(int64_t count, int srcFormat, void* dst, int dstFormat, const void* src) {
  return MixSamples(1, dst, dstFormat, src, srcFormat, count);
}

// Fills n destination samples from m source samples by repeating or skipping, without
// interpolation.
void StretchSamples16(bool reverse, int bytesPerSample, const void* src, void* dst, int64_t n, int64_t m) {
  if (n <= 0 || m <= 0 || bytesPerSample <= 0) return;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  if (!reverse && n == m) {
    std::memmove(d, s, size_t(n) * size_t(bytesPerSample));
    return;
  }
  if (bytesPerSample != 2 && bytesPerSample != 3 && bytesPerSample != 4) return;
  const double e = double(m) / double(n);
  // The limit guards the last source sample against rounding error accumulated in r.
  const auto sourceIndex = [m](double r) { return std::min(int64_t(r), m - 1); };
  // Plain nearest-lower copy: n = 4, m = 2 reads source samples 0, 0, 1, 1, and reverse stores
  // them from the end backwards.
  if (bytesPerSample != 2 || reverse || !(e > 0.99 && e < 1.01)) {
    double r = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t to = reverse ? n - 1 - i : i;
      std::memcpy(d + to * bytesPerSample, s + sourceIndex(r) * bytesPerSample, size_t(bytesPerSample));
      r += e;
    }
    return;
  }

  // Drift-correcting copy: the one repeated or skipped sample goes where the waveform
  // is flat, or at the latest after `interval` postponements.
  enum class Direction { none, rising, falling };
  // Source samples per sample of drift, less one: m = 48000 and n = 47900 give 479. Equal lengths
  // have already returned, so the divisor is not zero.
  const int64_t interval = m / (m > n ? m - n : n - m) - 1;
  int64_t countdown = interval;
  Direction direction = Direction::none;
  // The ideal source position, advanced by e each step. r is the position really read; it may move
  // in whole steps during a slope, and a resync sets it back to this one so that the drift does
  // not build up.
  double exact = 0.0;
  double r = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t l = sourceIndex(r);
    const int16_t o = Load<int16_t>(s + 2 * l);
    Store<int16_t>(d + 2 * i, o);
    const double next = r + 1.0;
    exact += e;
    // True when the ideal step would pass the next whole step, or would read the same source
    // sample again.
    const bool due = r + e > next || int64_t(r + e) == l;
    if (!due) {
      r = direction != Direction::none ? next : r + e;
      continue;
    }
    // The slope test looks one sample ahead; past the block's end it sees flat ground.
    const int16_t q = l + 1 < m ? Load<int16_t>(s + 2 * (l + 1)) : o;
    bool resync = false;
    // A difference above 100 counts as a slope and postpones the correction. A slope opposite to
    // the remembered one means a turning point has been passed, which serves as well as flat
    // ground.
    if (q > o + 100) {
      if (direction == Direction::falling) {
        resync = true;
      } else {
        direction = Direction::rising;
        --countdown;
      }
    } else if (q < o - 100) {
      if (direction == Direction::rising) {
        resync = true;
      } else {
        direction = Direction::falling;
        --countdown;
      }
    } else {
      resync = true;
    }
    if (countdown <= 0) resync = true;
    if (resync) {
      r = exact;
      countdown = interval;
      direction = Direction::none;
    } else {
      r = next;
    }
  }
}

void GeneralisedInvertPhase(void* values, int64_t count, int bytesPerSample) {
  if (bytesPerSample != 4) {
    LogMessage("GeneralisedInvertPhase: Unimplemented bps");
    return;
  }
  auto* b = static_cast<uint8_t*>(values);
  for (int64_t i = 0; i < count; ++i) Store<float>(b + 4 * i, Load<float>(b + 4 * i) * -1.0f);
}

// At 48000/1 samples and 25/1 frames per second a frame is 1920 samples, also the fallback when
// either part of the frame rate is zero.
SAMPLE64 FramesToSamplePosition(double frames) {
  const TimeDomain& domain = *g_pTimeDomain;
  const int32_t srN = domain.GetSampleRateNumerator();
  const int32_t srD = domain.GetSampleRateDenominator();
  const int32_t frN = domain.GetRateNumerator();
  const int32_t frD = domain.GetRateDenominator();
  double samplesPerFrame = 1920.0;
  if (frD != 0 && frN != 0) {
    const double sampleRate = srD == 0 ? 0.0 : double(srN) / double(srD);
    samplesPerFrame = sampleRate / (double(frN) / double(frD));
  }
  return SAMPLE64(samplesPerFrame * frames);
}

// The phase comes from start + i, so a tone made in blocks continues smoothly when start advances
// by the previous count. The period is in frames, and every channel gets the same value.
void GenerateTone(void* buffer, uint32_t period, int bits, uint32_t count, int channels, uint32_t fadeIn,
                  uint32_t fadeOut, float amplitude, uint32_t start) {
  if (period == 0 || channels <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  const int bytes = bits / 8;
  for (uint32_t i = 0; i < count; ++i) {
    double v = double(amplitude) * std::sin(double((start + i) % period) * 3.1415926535 * 2.0 / double(period));
    if (fadeIn > 0 && i < fadeIn) v = v * double(i) / double(fadeIn);
    // With count 100 and fadeOut 10 the factor falls from 1 at frame 90 to 0.1 at frame 99. A
    // fade-out longer than the block is left out, as the unsigned difference would wrap.
    if (fadeOut > 0 && count >= fadeOut && i >= count - fadeOut) v = v * double(count - i) / double(fadeOut);
    if (bits != 8 && bits != 16 && bits != 32) {
      LogMessage("Unsupported Generate Tone bit depth");
      continue;
    }
    for (int c = 0; c < channels; ++c) {
      WriteGenerated(p, bits, v);
      p += bytes;
    }
  }
}

// A mono sawtooth repeating every 2000 samples, from 0 up to 1999/2000 of the amplitude.
void GenerateRamp(void* buffer, int bits, uint32_t count, float amplitude, uint32_t start) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    const double v = double((start + i) % 2000) / 2000.0 * double(amplitude);
    if (!WriteGenerated(p, bits, v)) {
      LogMessage("Unsupported Generate Tone bit depth");
      continue;
    }
    p += bits / 8;
  }
}
