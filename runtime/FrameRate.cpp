/*
 * Converts between frame-rate codes, fractions and floating-point rates, and derives the counts
 * that timecode and timing need. One table holds the fraction and drop flag of each code: SetFRC
 * copies a row into the record, while GetFRC works back from the fraction, so a rate given as
 * plain numbers can still be recognised. FromDouble replaces the fraction but not the drop flag,
 * by which GetFRC later picks between DF and ND codes.
 */
#include "runtime/FrameRate.h"

#include <cmath>
#include <cstdlib>

#include "base/Log.h"
#include "runtime/TimeDomain.h"

namespace {

struct FrcRow {
  const char16_t* name;
  int32_t numerator;
  int32_t denominator;
  bool drop;
};

// The row index is the code itself, so the rows must stay in the order of the kFrc constants.
constexpr FrcRow kFrcRows[kFrcCount] = {
    {u"23.98", 24000, 1001, false}, {u"24", 24, 1, false},       {u"25", 25, 1, false},
    {u"29.97 DF", 30000, 1001, true}, {u"29.97 ND", 30000, 1001, false}, {u"30 DF", 30, 1, true},
    {u"30 ND", 30, 1, false},        {u"50", 50, 1, false},           {u"59.94 DF", 60000, 1001, true},
    {u"59.94 ND", 60000, 1001, false}, {u"60 DF", 60, 1, true},        {u"60 ND", 60, 1, false},
};

}  // namespace

// A refused code leaves 0/1, for which GetFRC gives -1 and GetPtuPerFrame gives 0.
FrameRate::FrameRate(FRC code) : m_numerator(0), m_denominator(1), m_dropFrame(false) { SetFRC(code); }

bool FrameRate::SetFRC(FRC code) {
  if (code < 0 || code >= kFrcCount) {
    LogMessage("%s invalid FRC %d", "FrameRate::SetFRC", code);
    return false;
  }
  m_numerator = kFrcRows[code].numerator;
  m_denominator = kFrcRows[code].denominator;
  m_dropFrame = kFrcRows[code].drop;
  return true;
}

FRC FrameRate::GetFRC() const {
  const int32_t num = m_numerator;
  const int32_t den = m_denominator;
  // Rounding up gives the nominal rate of the NTSC fractions: 30000/1001 becomes 31000 / 1001 =
  // 30. A denominator below 2 skips the division.
  int32_t c = den < 2 ? num : int32_t((int64_t(num) + den - 1) / den);
  FRC result = kFrcUndefined;
  bool decided = false;
  if (c != 0 && c != num) {
    const double rate = double(num) / double(den);
    // Other fractions close to nominal/1.001 count as NTSC too: 2997/100 has c = 30 and lies
    // 0.00003 from 29.97003. 60/2 lies 0.03 away and goes on to the switch as a plain 30.
    if (den == 1001 || std::fabs(c / 1.001 - rate) <= 0.01) {
      decided = true;
      if (c == 24) result = kFrc2398;
      else if (c == 30) result = m_dropFrame ? kFrc2997DF : kFrc2997ND;
      else if (c == 60) result = m_dropFrame ? kFrc5994DF : kFrc5994ND;
    } else if (int64_t(c) * den != num) {
      // A rate such as 59/2 was rounded up to 30; zero keeps the switch from taking it for a whole
      // rate.
      c = 0;
    }
  }
  if (!decided) {
    switch (c) {
      case 24: result = kFrc24; break;
      case 25: result = kFrc25; break;
      case 30: result = m_dropFrame ? kFrc30DF : kFrc30ND; break;
      case 50: result = kFrc50; break;
      case 60: result = m_dropFrame ? kFrc60DF : kFrc60ND; break;
      default: break;
    }
  }
  if (result == kFrcUndefined) {
    LogPermanentMessage("FrameRate::GetFRC: ERROR - illegal frame rate %d/%d", num, den);
    LogMessage("FrameRate::GetFRC: ERROR - illegal frame rate %d/%d", num, den);
  }
  return result;
}

// Expands the fractional part as a continued fraction, p/q being the current approximation. For
// 29.97 the part 0.97 gives 1/1, 32/33, then 97/100, hence (100 * 29 + 97)/100 = 2997/100.
void FrameRate::FromDouble(double x) {
  constexpr double kEpsilon = 1e-14;
  constexpr int64_t kMaxDenominator = 40000;
  int64_t whole = int64_t(x + kEpsilon);
  const double f = std::fabs(x - double(whole));
  int64_t p = 1;
  int64_t q = 0;
  int64_t previous = 0;
  if (f > kEpsilon) {
    double z = f;
    double tolerance = kEpsilon;
    bool first = true;
    for (int guard = 0; guard < 64; ++guard) {
      z = 1.0 / z;
      const int64_t a = int64_t(z + tolerance);
      z -= double(a);
      if (!first) {
        const int64_t next = a * p + previous;
        previous = p;
        p = next;
      }
      first = false;
      q = int64_t(double(p) / f + 0.5);
      const double error = std::fabs(double(p) / double(q) - f);
      if (q > kMaxDenominator) {
        // Goes back to the last numerator whose denominator was within the limit. With none yet,
        // the nearer of 0 and 1/40000 is taken.
        if (previous != 0) {
          p = previous;
          q = int64_t(double(previous) / f + 0.5);
        } else {
          p = 1;
          q = kMaxDenominator;
          if (f < std::fabs(1.0 / double(kMaxDenominator) - f)) {
            p = 0;
            q = 1;
          }
        }
        break;
      }
      if (error <= kEpsilon) break;
      if (z < tolerance) break;
      // Rounding errors in z grow as the approximation closes in, so the slack for truncating the
      // next term grows too.
      tolerance = kEpsilon / error;
    }
  }
  // A fraction that came out as 1 is carried into the whole part; q is still 0 when the rate was
  // already whole.
  if (p == q) {
    whole += 1;
    p = 0;
    q = 1;
  } else if (q == 0) {
    p = 0;
    q = 1;
  }
  m_numerator = int32_t(q * whole + p);
  m_denominator = int32_t(q);
}

int32_t FrameRate::GetRoundedRate() const {
  if (m_denominator == 0) return 0;
  return int32_t(std::llround(double(m_numerator) / double(m_denominator)));
}

int32_t FrameRate::GetTimecodeRate() const {
  // Rounds up, not to nearest, so 60000/1001 counts as 60 and is then halved to 30.
  int32_t rate = m_denominator > 1 ? int32_t((int64_t(m_numerator) + m_denominator - 1) / m_denominator)
                                   : m_numerator;
  if (rate > 30) rate /= 2;
  return rate;
}

int64_t FrameRate::GetPtuPerFrame() const {
  if (m_numerator == 0) return 0;
  // Multiplying first matters, as 1001 / 30000 alone would be 0 in integers. Any fraction of a PTU
  // is dropped.
  return int64_t(m_denominator) * kPtuPerSecond / m_numerator;
}

bool FrameRate::operator!=(const FrameRate& other) const {
  if (m_dropFrame != other.m_dropFrame) return true;
  // Cross-multiplication compares the quotients exactly.
  return int64_t(m_numerator) * other.m_denominator != int64_t(other.m_numerator) * m_denominator;
}

const char16_t* GetFRCName(FRC code) {
  if (code == kFrcUndefined) return u"Undefined";
  if (code < 0 || code >= kFrcCount) return u"?";
  return kFrcRows[code].name;
}

bool IsValidFRC(FRC code) {
  if (code >= 0 && code < kFrcCount) return true;
  if (code == kFrcUndefined) return false;
  LogMessageW(u"Invalid FRC: %d", code);
  return false;
}

// Euclid's algorithm on 64-bit absolute values, since the absolute value of the lowest int32_t
// does not fit 32 bits. 60/2 becomes 30/1; signs stay where they are, and a pair with a 0 or 1 in
// it is left alone.
void ReduceFraction(int32_t& numerator, int32_t& denominator) {
  int64_t a = std::llabs(int64_t(numerator));
  int64_t b = std::llabs(int64_t(denominator));
  if (a < 2 || b < 2) return;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  if (a <= 1) return;
  numerator = int32_t(numerator / a);
  denominator = int32_t(denominator / a);
}
