/*
 * Turns note values and tempos into exact integer arithmetic on ticks and PTU. A note is held as a
 * reduced fraction whose tick count must be whole, and a tempo joins a rate in thousandths of a
 * beat with such a note as its pulse. The setters check first and store afterwards, so a refused
 * value leaves the old one in place.
 */
#include "runtime/MusicalTime.h"

#include <cmath>

#include "base/Log.h"
#include "runtime/FrameRate.h"

namespace {

struct NoteRow {
  const char16_t* name;
  int32_t numerator;
  int32_t denominator;
};

// The row index is the note type, so the order must agree with kNoteTypeQuarter and kNoteType16th.
// Rows are in lowest terms because GetType compares them with reduced fractions: 2/8 is stored as
// 1/4 and found as type 2.
constexpr NoteRow kNotes[kNoteTypeCount] = {
    {u"1/1", 1, 1},           {u"1/2", 1, 2},           {u"1/4", 1, 4},          {u"1/8", 1, 8},
    {u"1/16", 1, 16},         {u"1/32", 1, 32},         {u"1/64", 1, 64},        {u"dotted 1/2", 3, 4},
    {u"dotted 1/4", 3, 8},    {u"dotted 1/8", 3, 16},   {u"dotted 1/16", 3, 32}, {u"dotted 1/32", 3, 64},
    {u"dotted 1/64", 3, 128}, {u"1/2 triplet", 1, 3},   {u"1/4 triplet", 1, 6},  {u"1/8 triplet", 1, 12},
    {u"1/16 triplet", 1, 24}, {u"1/32 triplet", 1, 48}, {u"1/64 triplet", 1, 96},
};

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

const char16_t* GetNoteTypeName(int32_t type) {
  if (type < 0 || type >= kNoteTypeCount) return u"?";
  return kNotes[type].name;
}

NoteDuration::NoteDuration(int32_t numerator, int32_t denominator) {
  if (!Set(numerator, denominator)) {
    m_numerator = 1;
    m_denominator = 1;
  }
}

NoteDuration::NoteDuration(int32_t type) {
  if (!SetType(type)) {
    m_numerator = 1;
    m_denominator = 1;
  }
}

bool NoteDuration::Set(int32_t numerator, int32_t denominator) {
  if (numerator <= 0 || denominator <= 0) return false;
  ReduceFraction(numerator, denominator);
  // Widened to 64 bits before multiplying. 1/256 gives 2625 ticks and passes; 1/512 would give
  // 1312.5 and is refused.
  if ((int64_t(numerator) * kTicksPerWholeNote) % denominator != 0) {
    LogMessage("NoteDuration::Set illegal note %d/%d", numerator, denominator);
    return false;
  }
  m_numerator = numerator;
  m_denominator = denominator;
  return true;
}

bool NoteDuration::SetType(int32_t type) {
  if (type < 0 || type >= kNoteTypeCount) {
    LogMessage("NoteDuration::Set illegal NoteType %d", type);
    return false;
  }
  m_numerator = kNotes[type].numerator;
  m_denominator = kNotes[type].denominator;
  return true;
}

int32_t NoteDuration::GetType() const {
  for (int32_t type = 0; type < kNoteTypeCount; ++type) {
    if (kNotes[type].numerator == m_numerator && kNotes[type].denominator == m_denominator) return type;
  }
  return -1;
}

int64_t NoteDuration::GetTicks() const {
  if (m_denominator == 0) return 0;
  return int64_t(m_numerator) * kTicksPerWholeNote / m_denominator;
}

Tempo::Tempo(double bpm, int32_t pulseType) {
  if (!SetBPM(bpm)) m_milliBpm = 60000;
  if (!SetPulseType(pulseType)) m_pulse = NoteDuration(1, 4);
}

Tempo::Tempo(double bpm, const NoteDuration& pulse) {
  if (!SetBPM(bpm)) m_milliBpm = 60000;
  if (!SetPulse(pulse.GetNumerator(), pulse.GetDenominator())) m_pulse = NoteDuration(1, 4);
}

bool Tempo::SetBPM(double bpm) {
  const double v = std::floor(bpm * 1000.0 + 0.5);
  // Written as a negated range test so that NaN is refused too, and done before the cast to
  // int32_t. Rounding comes first: 9.9996 BPM becomes 10000 and is accepted.
  if (!(v >= kMinMilliBpm && v <= kMaxMilliBpm)) return false;
  m_milliBpm = int32_t(v);
  return true;
}

bool Tempo::SetMilliBPM(int32_t milliBpm) {
  if (milliBpm < kMinMilliBpm || milliBpm > kMaxMilliBpm) return false;
  m_milliBpm = milliBpm;
  return true;
}

bool Tempo::SetPulse(int32_t numerator, int32_t denominator) {
  // Triplet types stop here, since 1/4 triplet is 1/6 and 6 is no power of two; dotted 1/4 is 3/8
  // and passes.
  if ((numerator != 1 && numerator != 3) || !IsPowerOfTwo(denominator)) {
    LogMessage("Tempo::SetPulse illegal pulse %d/%d", numerator, denominator);
    return false;
  }
  return m_pulse.Set(numerator, denominator);
}

bool Tempo::SetPulseType(int32_t type) {
  NoteDuration note;
  if (!note.SetType(type)) return false;
  return SetPulse(note.GetNumerator(), note.GetDenominator());
}

int64_t Tempo::GetPtuPerTick() const {
  const int64_t pulseTicks = m_pulse.GetTicks();
  const int64_t ticksPerMinute = int64_t(m_milliBpm) * pulseTicks / 1000;
  if (ticksPerMinute == 0) return 0;
  // Adding half the divisor rounds to nearest. At 60 BPM with a quarter pulse, 60000 × 168000 /
  // 1000 is 10,080,000 ticks a minute, giving 84,000,000 PTU per tick.
  return (kPtuPerMinute + ticksPerMinute / 2) / ticksPerMinute;
}
