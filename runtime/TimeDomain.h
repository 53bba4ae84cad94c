// The time unit and the time domain.
//
// Every position and duration of the program is counted in PTU: one
// 14,112,000,000,000th of a second. The unit is chosen so that one frame at every
// supported frame rate, one eightieth of such a frame (a subframe) and one sample
// at every supported sample rate are whole numbers of PTU, so conversions between
// frames, subframes and samples are exact.
//
// Positions live on a circular day: one 24-hour timecode day at the current frame
// rate (which is not always 86,400 seconds: the x/1.001 rates stretch it, drop
// frame shortens it), after which they wrap to zero.
//
// A TimeDomain holds a frame rate and a sample rate and every scaling constant
// derived from them. One global domain, the current time domain, serves the whole
// program; it is a plain object without a lock, rewritten in place when the frame
// rate or sample rate changes (values already stored keep their raw numbers and are
// reinterpreted).
#pragma once

#include <cstdint>

#include "runtime/FrameRate.h"

class SAMPLE64;

constexpr int64_t kPtuPerSecond = 14112000000000LL;
constexpr int64_t kPtuPerMillisecond = 14112000000LL;
/// One second of PTU stretched by 1.001, the basis of the x/1.001 rates.
constexpr int64_t kPtuPerSecond1001 = 14126112000000LL;
/// The fixed-point unit of Velocity factors.
constexpr int32_t VScale = 10000;
constexpr int32_t kSubframesPerFrame = 80;

class TimeDomain {
 public:
  /// The program's start-up domain: 25 fps, 48000 Hz.
  constexpr TimeDomain() = default;
  /// A domain at a code and sample rate; an invalid code falls back to 25 fps and an
  /// unsupported rate to 48000 Hz (both logged to the permanent log).
  TimeDomain(FRC code, int32_t sampleRate);
  TimeDomain(const FrameRate& rate, int32_t sampleRate);

  /// Fills every frame-rate field; the sample-rate fields stay.
  void Init(FRC code, int32_t fps, bool rate1001, int32_t droppedPerDay);
  /// Applies one row of the frame-rate table; false (logged, unchanged) otherwise.
  bool SetFRC(FRC code);
  /// Applies one row of the sample-rate table; false (logged, unchanged) otherwise.
  bool SetSampleRate(int32_t rate);

  /// Reduces a raw PTU count into [0, PTU per day).
  int64_t WrapPtu(int64_t ptu) const {
    int64_t r = ptu % m_ptuPerDay;
    return r < 0 ? r + m_ptuPerDay : r;
  }
  /// Reduces a frame count into [0, frames per day).
  int32_t WrapFrame(int32_t frame) const {
    int32_t r = frame % m_framesPerDay;
    return r < 0 ? r + m_framesPerDay : r;
  }

  /// Circular comparison: +1 when a is ahead of b by less than half a day, -1 when
  /// behind, 0 when equal. Exactly half a day apart, the larger raw value is ahead.
  int Compare(const SAMPLE64& a, const SAMPLE64& b) const;
  int CompareRaw(int64_t a, int64_t b) const {
    if (a == b) return 0;
    int64_t d = (a - b) % m_ptuPerDay;
    if (d < 0) d += m_ptuPerDay;
    if (d < m_halfDay) return 1;
    if (d > m_halfDay) return -1;
    return a > b ? 1 : -1;
  }

  /// A position as a (fractional) sample count.
  double PtuToSamples(const SAMPLE64& t) const;
  double PtuToSamples(int64_t ptu) const;
  /// A sample count as a raw (unwrapped) PTU count, a multiple of 1000 PTU.
  int64_t SamplesToPtu(double samples) const;
  /// Floor of ptu / PTU per frame; the truncated remainder goes to `remainder`.
  int64_t PtuToFrames(int64_t ptu, int64_t* remainder = nullptr) const;
  /// Floor of ptu / PTU per sample; the truncated remainder goes to `remainder`.
  int64_t PtuToWholeSamples(int64_t ptu, int64_t* remainder = nullptr) const;

  FRC GetFRC() const { return m_frc; }
  int32_t GetFramesPerDay() const { return m_framesPerDay; }
  int32_t GetFramesPerSecond() const { return m_fps; }
  bool IsDropFrame() const { return m_dropFrame; }
  FrameRate GetFrameRate() const { return FrameRate(m_rateNumerator, m_rateDenominator, m_dropFrame); }
  int32_t GetRateNumerator() const { return m_rateNumerator; }
  int32_t GetRateDenominator() const { return m_rateDenominator; }
  int32_t GetSampleRateNumerator() const { return m_sampleRateNumerator; }
  int32_t GetSampleRateDenominator() const { return m_sampleRateDenominator; }
  int64_t GetPtuPerFrame() const { return m_ptuPerFrame; }
  int64_t GetPtuPerSubframe() const { return m_ptuPerSubframe; }
  int64_t GetPtuPerSample() const { return m_ptuPerSample; }
  int64_t GetPtuPerDay() const { return m_ptuPerDay; }
  int64_t GetHalfDay() const { return m_halfDay; }

 private:
  void LogSampleLine() const;

  FRC m_frc = kFrc25;
  int32_t m_framesPerDay = 25 * 86400;
  int32_t m_fps = 25;
  int32_t m_rateNumerator = 25;
  int32_t m_rateDenominator = 1;
  bool m_dropFrame = false;
  int32_t m_sampleRateNumerator = 48000;
  int32_t m_sampleRateDenominator = 1;
  int64_t m_ptuPerDay = int64_t(25 * 86400) * (kPtuPerSecond / 25);
  int64_t m_halfDay = int64_t(25 * 86400) * (kPtuPerSecond / 25) / 2;
  int64_t m_ptuPerFrame = kPtuPerSecond / 25;
  int64_t m_ptuPerSubframe = kPtuPerSecond / 25 / kSubframesPerFrame;
  int64_t m_ptuPerSample = kPtuPerSecond / 48000;
};

/// The current time domain. The object is never replaced, only rewritten, so a
/// reference taken once stays valid for the life of the program.
TimeDomain& CurrentTimeDomain();
extern TimeDomain* const g_pTimeDomain;

/// Sets the current domain's frame rate from a FrameRate (through its code).
bool SetSystemFrameRate(const FrameRate& rate);
/// Sets the current domain's sample rate from a fraction, rounded to the nearest Hz.
bool SetSystemSampleRate(int32_t numerator, int32_t denominator);
uint32_t GetFramesPerDay();
uint32_t GetHalfFramesPerDay();
double GetSamplesPerDay();
double GetHalfSamplesPerDay();

/// True for 44100, 48000, 96000 and 192000; anything else is logged and refused.
bool IsValidSampleRate(int32_t rate);
/// 0 = 44100, 1 = 48000, 2 = 96000, 3 = 192000; -1 (logged) for any other rate.
int32_t SRateToEnum(int32_t rate);
/// The inverse of SRateToEnum; 0 (logged) for any other code.
int32_t EnumToSRate(int32_t code);
/// Rounds numerator/denominator as SetSystemSampleRate does, then SRateToEnum.
int32_t SampleRateToEnum(int32_t numerator, int32_t denominator);

/// A play-rate factor in units of VScale (10000 = normal speed).
class Velocity {
 public:
  constexpr Velocity() = default;
  constexpr explicit Velocity(int32_t factor) : m_factor(factor) {}
  int32_t GetFactor() const { return m_factor; }
  void SetFactor(int32_t factor) { m_factor = factor; }
  /// value × factor / 10000, rounded half up in the last step, exact for every value
  /// whose result fits 64 bits; a result beyond that is logged and gives 0.
  int64_t Scale(int64_t value) const;

 private:
  int32_t m_factor = VScale;
};
