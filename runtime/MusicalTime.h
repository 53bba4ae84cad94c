// Musical time: note values and tempos.
//
// Note lengths are counted in ticks: a whole note is 672,000 ticks
// (2^8 × 3 × 5^3 × 7), so every plain, dotted and triplet value down to a 1/64 is a
// whole number of ticks; a sixteenth is 42,000.
#pragma once

#include <cstdint>

constexpr int64_t kTicksPerWholeNote = 672000;
constexpr int64_t kTicksPerSixteenth = 42000;
/// One minute of PTU.
constexpr int64_t kPtuPerMinute = 846720000000000LL;

constexpr int32_t kNoteTypeCount = 19;
constexpr int32_t kNoteType16th = 4;
constexpr int32_t kNoteTypeQuarter = 2;

/// The display name of a note type ("dotted 1/8", ...); "?" for any other value.
const char16_t* GetNoteTypeName(int32_t type);

/// A note value as a fraction of a whole note.
class NoteDuration {
 public:
  NoteDuration() = default;
  /// Falls back to 1/1 when the value is refused.
  NoteDuration(int32_t numerator, int32_t denominator);
  /// Falls back to 1/1 when the type is refused.
  explicit NoteDuration(int32_t type);

  /// Stores the reduced fraction; false when either part is not positive (silently)
  /// or the note is not a whole number of ticks (logged).
  bool Set(int32_t numerator, int32_t denominator);
  bool SetType(int32_t type);
  /// The note type of the value, or -1.
  int32_t GetType() const;
  int64_t GetTicks() const;
  int32_t GetNumerator() const { return m_numerator; }
  int32_t GetDenominator() const { return m_denominator; }

 private:
  int32_t m_numerator = 1;
  int32_t m_denominator = 1;
};

/// A tempo in thousandths of a beat per minute, and the note value one beat counts.
class Tempo {
 public:
  /// 60 BPM, quarter-note pulse.
  Tempo() = default;
  Tempo(double bpm, int32_t pulseType);
  Tempo(double bpm, const NoteDuration& pulse);

  bool SetBPM(double bpm);
  bool SetMilliBPM(int32_t milliBpm);
  double GetBPM() const { return m_milliBpm / 1000.0; }
  int32_t GetMilliBPM() const { return m_milliBpm; }
  /// Plain or dotted notes only (numerator 1 or 3, power-of-two denominator).
  bool SetPulse(int32_t numerator, int32_t denominator);
  bool SetPulseType(int32_t type);
  const NoteDuration& GetPulse() const { return m_pulse; }
  /// PTU per tick under this tempo, rounded to the nearest PTU; 0 when undefined.
  int64_t GetPtuPerTick() const;

  static constexpr int32_t kMinMilliBpm = 10000;
  static constexpr int32_t kMaxMilliBpm = 480000;

 private:
  int32_t m_milliBpm = 60000;
  NoteDuration m_pulse{1, 4};
};
