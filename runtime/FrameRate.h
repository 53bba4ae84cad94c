// Frame rates and frame-rate codes.
//
// A frame-rate code (FRC) names one of the twelve rates the program can run at; it
// fixes the nominal rate that timecode counts at, the true rate (x/1.001 for the
// NTSC family) and whether the timecode numbering drops frame numbers:
//
//   0 "23.98"     1 "24"        2 "25"        3 "29.97 DF"   4 "29.97 ND"   5 "30 DF"
//   6 "30 ND"     7 "50"        8 "59.94 DF"  9 "59.94 ND"  10 "60 DF"     11 "60 ND"
//  -1 "Undefined"
//
// FrameRate is the plain record behind a code: numerator, denominator and the
// drop-frame flag, copied by value.
#pragma once

#include <cstdint>

using FRC = int32_t;

constexpr FRC kFrcUndefined = -1;
constexpr FRC kFrc2398 = 0;
constexpr FRC kFrc24 = 1;
constexpr FRC kFrc25 = 2;
constexpr FRC kFrc2997DF = 3;
constexpr FRC kFrc2997ND = 4;
constexpr FRC kFrc30DF = 5;
constexpr FRC kFrc30ND = 6;
constexpr FRC kFrc50 = 7;
constexpr FRC kFrc5994DF = 8;
constexpr FRC kFrc5994ND = 9;
constexpr FRC kFrc60DF = 10;
constexpr FRC kFrc60ND = 11;
constexpr int kFrcCount = 12;

class FrameRate {
 public:
  /// 25/1 without drop frame.
  FrameRate() = default;
  /// Starts from 0/1 without drop frame, then applies SetFRC.
  explicit FrameRate(FRC code);
  FrameRate(int32_t numerator, int32_t denominator, bool dropFrame = false)
      : m_numerator(numerator), m_denominator(denominator), m_dropFrame(dropFrame) {}

  /// The code of this rate, or -1 (logged to the permanent log) when it has none.
  FRC GetFRC() const;
  /// Sets the true rate and the drop flag of a code; any other code is logged and
  /// leaves the record unchanged.
  bool SetFRC(FRC code);
  /// The rate as the nearest simple fraction (denominator at most 40000).
  void FromDouble(double rate);

  /// numerator/denominator rounded to the nearest integer (halves away from zero);
  /// 0 when the denominator is 0. 23.98 gives 24, 59.94 gives 60.
  int32_t GetRoundedRate() const;
  /// The rate timecode counts at: the nominal rate, halved above 30 (50 gives 25).
  int32_t GetTimecodeRate() const;
  /// PTU per frame at this rate; 0 when the numerator is 0.
  int64_t GetPtuPerFrame() const;

  void SetDropFrame(bool dropFrame) { m_dropFrame = dropFrame; }
  bool IsDropFrame() const { return m_dropFrame; }
  int32_t GetNumerator() const { return m_numerator; }
  int32_t GetDenominator() const { return m_denominator; }
  double AsDouble() const { return m_denominator == 0 ? 0.0 : double(m_numerator) / double(m_denominator); }

  /// True when the drop flags differ or the two quotients differ as real numbers
  /// (60/2 equals 30/1; 30000/1001 differs from 2997/100).
  bool operator!=(const FrameRate& other) const;
  bool operator==(const FrameRate& other) const { return !(*this != other); }

 private:
  int32_t m_numerator = 25;
  int32_t m_denominator = 1;
  bool m_dropFrame = false;
};

/// The display name of a code ("29.97 DF", ...); "?" for any other value.
const char16_t* GetFRCName(FRC code);
/// True for 0..11; false for -1; any other value is logged and refused.
bool IsValidFRC(FRC code);

/// Divides numerator and denominator by their greatest common divisor.
void ReduceFraction(int32_t& numerator, int32_t& denominator);
