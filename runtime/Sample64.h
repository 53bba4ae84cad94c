// Time values: SAMPLE64 (a position or length in PTU) and FRAME (a frame number).
//
// Both are plain values on the circular day of the current time domain: every
// constructor and every arithmetic result wraps into the day, and comparisons are
// circular (a position is ahead of another when it is ahead by less than half a day).
// Because of that, the circular < is not an ordering for sorted containers: code
// that sorts positions orders by GetPtu(), the raw value.
//
// The value with all 64 bits set is the undefined SAMPLE64 ("-----------" as text);
// 0x1000000 is the undefined FRAME. No arithmetic tests for them: callers test
// IsUndefined first.
#pragma once

#include <cstdint>

#include "runtime/TimeDomain.h"

class FRAME;

/// A raw PTU count, to tell it apart from a sample count when constructing.
struct PTU {
  constexpr explicit PTU(int64_t v) : value(v) {}
  int64_t value;
};

class SAMPLE64 {
 public:
  /// The undefined value's sample count in both directions of conversion.
  static constexpr int64_t kUndefinedSamples = 0x0000FFFFFFFFFFFFLL;
  static constexpr int64_t kUndefinedPtu = -1;

  constexpr SAMPLE64() = default;
  /// Sample counts, multiplied by PTU per sample and wrapped into the current day.
  SAMPLE64(uint32_t samples);
  SAMPLE64(int32_t samples);
  SAMPLE64(int64_t samples);  // 0x0000FFFFFFFFFFFF gives the undefined value
  SAMPLE64(double samples);
  /// A raw PTU count wrapped into the current day.
  SAMPLE64(PTU ptu) : m_t(g_pTimeDomain->WrapPtu(ptu.value)) {}

  static SAMPLE64 Undefined() {
    SAMPLE64 t;
    t.m_t = kUndefinedPtu;
    return t;
  }
  /// A raw PTU count wrapped into the day of `domain`.
  void FromPtu(int64_t ptu, const TimeDomain& domain) { m_t = domain.WrapPtu(ptu); }
  /// The raw PTU count.
  int64_t GetPtu() const { return m_t; }
  void AddPtu(int64_t ptu) { m_t = g_pTimeDomain->WrapPtu(m_t + ptu); }
  void SubtractPtu(int64_t ptu) { m_t = g_pTimeDomain->WrapPtu(m_t - ptu); }

  bool IsUndefined() const { return m_t == kUndefinedPtu; }
  bool IsDefined() const { return m_t != kUndefinedPtu; }
  void SetUndefined() { m_t = kUndefinedPtu; }

  SAMPLE64 operator+(const SAMPLE64& o) const { return Raw(g_pTimeDomain->WrapPtu(m_t + o.m_t)); }
  SAMPLE64 operator-(const SAMPLE64& o) const { return Raw(g_pTimeDomain->WrapPtu(m_t - o.m_t)); }
  SAMPLE64 operator+(int32_t samples) const { return *this + SAMPLE64(samples); }
  SAMPLE64 operator-(int32_t samples) const { return *this - SAMPLE64(samples); }
  SAMPLE64 operator+(uint32_t samples) const { return *this + SAMPLE64(samples); }
  SAMPLE64 operator-(uint32_t samples) const { return *this - SAMPLE64(samples); }
  SAMPLE64 operator+(int64_t samples) const { return *this + SAMPLE64(samples); }
  SAMPLE64 operator-(int64_t samples) const { return *this - SAMPLE64(samples); }
  SAMPLE64 operator+(double samples) const { return *this + SAMPLE64(samples); }
  SAMPLE64 operator-(double samples) const { return *this - SAMPLE64(samples); }
  SAMPLE64 operator+(const FRAME& f) const;
  SAMPLE64 operator-(const FRAME& f) const;
  template <typename T>
  SAMPLE64& operator+=(const T& o) {
    return *this = *this + o;
  }
  template <typename T>
  SAMPLE64& operator-=(const T& o) {
    return *this = *this - o;
  }
  /// The raw value negated and wrapped: a backward amount (0 stays 0).
  SAMPLE64 operator-() const { return Raw(g_pTimeDomain->WrapPtu(-m_t)); }
  SAMPLE64& operator++() {
    AddPtu(1);
    return *this;
  }
  SAMPLE64 operator++(int) {
    SAMPLE64 old = *this;
    AddPtu(1);
    return old;
  }
  SAMPLE64& operator--() {
    SubtractPtu(1);
    return *this;
  }
  SAMPLE64 operator--(int) {
    SAMPLE64 old = *this;
    SubtractPtu(1);
    return old;
  }

  // Circular comparisons in the current domain.
  bool operator>(const SAMPLE64& o) const { return g_pTimeDomain->CompareRaw(m_t, o.m_t) > 0; }
  bool operator>=(const SAMPLE64& o) const { return g_pTimeDomain->CompareRaw(m_t, o.m_t) >= 0; }
  bool operator<(const SAMPLE64& o) const { return g_pTimeDomain->CompareRaw(m_t, o.m_t) < 0; }
  bool operator<=(const SAMPLE64& o) const { return g_pTimeDomain->CompareRaw(m_t, o.m_t) <= 0; }
  // Raw equality.
  bool operator==(const SAMPLE64& o) const { return m_t == o.m_t; }
  bool operator!=(const SAMPLE64& o) const { return m_t != o.m_t; }
  /// Equal to the position of the frame.
  bool operator==(const FRAME& f) const;
  bool operator==(int32_t samples) const { return m_t == SAMPLE64(samples).m_t; }
  bool operator!=(int32_t samples) const { return m_t != SAMPLE64(samples).m_t; }
  bool operator==(int64_t samples) const { return m_t == SAMPLE64(samples).m_t; }
  bool operator!=(int64_t samples) const { return m_t != SAMPLE64(samples).m_t; }

  /// start < t < end, circularly.
  bool IsInside(const SAMPLE64& start, const SAMPLE64& end) const { return start < *this && *this < end; }
  /// start <= t <= end, circularly.
  bool IsInsideInclusive(const SAMPLE64& start, const SAMPLE64& end) const {
    return start <= *this && *this <= end;
  }
  /// start <= t < end, circularly.
  bool IsInsideHalfOpen(const SAMPLE64& start, const SAMPLE64& end) const { return start <= *this && *this < end; }
  /// t lies in [start, end) measured forward from start.
  bool IsInRange(const SAMPLE64& start, const SAMPLE64& end) const;
  /// t lies in [start, end] measured forward from start.
  bool IsInRangeInclusive(const SAMPLE64& start, const SAMPLE64& end) const;
  /// The forward distance between the two positions, whichever is ahead.
  SAMPLE64 AbsDifference(const SAMPLE64& other) const;

  /// The position as a sample count; the undefined value gives 281474976710655.
  double GetSamples() const;
  /// One frame of the current domain.
  static SAMPLE64 OneFrame();

  /// The frame holding the position (floor).
  FRAME ToFrame(const TimeDomain& domain = *g_pTimeDomain) const;
  /// The nearest frame start.
  FRAME ToNearestFrame(const TimeDomain& domain = *g_pTimeDomain) const;
  /// The frame number this position has when frames count at `rate`.
  FRAME ToFrameAtRate(const FrameRate& rate) const;
  /// The frame number (not reduced to the day) goes to `frame`; returns the whole
  /// samples from that frame's start to the position.
  int32_t ToFrameAndSamples(int32_t* frame, const TimeDomain& domain = *g_pTimeDomain) const;

  /// Moves the position back by a lateness in milliseconds, at most `maximumMs`
  /// (-1: no maximum). Negative lateness is logged and ignored.
  void SubtractLateness(int32_t ms, int32_t maximumMs);
  void SubtractScaledLateness(int32_t ms, double factor, int32_t maximumMs);

  // Timecode and text (the display formats).
  bool SplitHMSF(int32_t* h, int32_t* m, int32_t* s, int32_t* f, int32_t* subframes, int64_t* remainderPtu,
                 bool timecode, const TimeDomain& domain = *g_pTimeDomain) const;
  bool GetHMSF(int32_t* h, int32_t* m, int32_t* s, int32_t* f, int32_t* subframes, int32_t* samples) const;
  void SetHMSF(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int32_t samples);
  void SetHMSFInDomain(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int64_t extraPtu,
                       const TimeDomain& domain);
  /// Writes the text into `buffer` (at least 32 units); false and "-----------" for
  /// the undefined value.
  bool Format(char16_t* buffer, bool timecodeOnly = false) const;
  void FormatInDomain(char16_t* buffer, const TimeDomain& domain) const;
  /// The text in one of the calling thread's rotating buffers.
  const char16_t* ToString(bool timecodeOnly = false) const;
  /// "+text" up to half a day, else "-" and the distance to the end of the day.
  const char16_t* ToSignedString() const;
  /// Reads a text in the current display format. Never fails.
  bool FromString(const char16_t* text);

 private:
  static SAMPLE64 Raw(int64_t ptu) {
    SAMPLE64 t;
    t.m_t = ptu;
    return t;
  }
  int64_t m_t = 0;
};

/// True when the two ranges (each measured forward from its start) overlap.
bool RangesOverlap(const SAMPLE64& start1, const SAMPLE64& end1, const SAMPLE64& start2, const SAMPLE64& end2);

class FRAME {
 public:
  static constexpr int32_t kUndefined = 0x1000000;

  constexpr FRAME() = default;
  /// Reduced into [0, frames per day) of the current domain; 0x1000000 stays undefined.
  FRAME(int32_t frame)
      : m_frame(frame == kUndefined ? kUndefined : g_pTimeDomain->WrapFrame(frame)) {}
  /// The frame holding the position (floor); undefined gives undefined.
  FRAME(const SAMPLE64& t);

  static FRAME Undefined() { return FRAME(kUndefined); }
  bool IsUndefined() const { return m_frame == kUndefined; }
  int32_t GetValue() const { return m_frame; }
  operator SAMPLE64() const;

  FRAME operator+(const FRAME& o) const;
  FRAME operator-(const FRAME& o) const;
  FRAME operator+(int32_t o) const { return *this + FRAME(o); }
  FRAME operator-(int32_t o) const { return *this - FRAME(o); }
  FRAME& operator+=(const FRAME& o) { return *this = *this + o; }
  FRAME& operator-=(const FRAME& o) { return *this = *this - o; }

  bool operator>(const FRAME& o) const;
  bool operator>=(const FRAME& o) const;
  bool operator<(const FRAME& o) const;
  bool operator<=(const FRAME& o) const;
  bool operator==(const FRAME& o) const { return m_frame == o.m_frame; }
  bool operator!=(const FRAME& o) const { return m_frame != o.m_frame; }

  /// The signed distance a − b (the short way round).
  static int32_t Distance(const FRAME& a, const FRAME& b);
  static FRAME AbsDistance(const FRAME& a, const FRAME& b);
  bool IsInside(const FRAME& start, const FRAME& end) const { return start < *this && *this < end; }
  bool IsInsideInclusive(const FRAME& start, const FRAME& end) const { return start <= *this && *this <= end; }

  /// The position of this frame when frames count at `rate`.
  SAMPLE64 ToSample64AtRate(const FrameRate& rate) const;

  /// Sets the frame from full-rate hours, minutes, seconds, frames (logged and
  /// reduced when out of range).
  void SetHMSF(int32_t h, int32_t m, int32_t s, int32_t f);
  /// The count in timecode frames of a timecode at the current domain's timecode
  /// rate (the static form of SetHMSF; same checks and messages).
  static int32_t TimecodeFramesFromHMSF(int32_t h, int32_t m, int32_t s, int32_t f);
  bool Format(char16_t* buffer, bool timecodeOnly = false) const;
  const char16_t* ToString(bool timecodeOnly = false) const;

 private:
  int32_t m_frame = 0;
};
