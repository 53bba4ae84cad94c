/*
 * Turns positions into text and text into positions, as timecode, bars and beats, or film footage.
 * One process-wide format number picks the notation, and printing, validating and parsing each
 * switch on it, so a new format has to be added to all three. Timecode goes through SplitPosition
 * and SplitFrame one way and HMSFToPtu the other, with the drop-frame formulas converting between
 * running frame counts and labels. The SAMPLE64 and FRAME methods at the end add the undefined
 * value and the current domain to these helpers. Above 30 fps, timecode text counts frame pairs
 * and marks the second frame by its last separator.
 */
#include "runtime/Timecode.h"

#include <atomic>
#include <cstring>

#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "runtime/Sample64.h"
#include "runtime/TempoMap.h"
#include "runtime/TimeDomain.h"
#include "runtime/TimeMath.h"

using timemath::FloorDivide;

namespace {

// Format 0 is timecode, 4 adds subframes and 5 also samples; 1 is bars, beats and sixteenths; 2
// and 3 are film feet and frames at 16 and 40 frames a foot, and 6 and 7 the same with hours in
// front. Other numbers print as timecode but leave a position untouched when parsed.
std::atomic<int32_t> g_displayFormat{0};

// Eleven dashes plus the terminator, so a buffer that receives it needs twelve characters.
// FromString recognises exactly this text in every format.
constexpr char16_t kUndefinedText[] = u"-----------";

// Film footage counts frames at 24 fps whatever the current rate.
const TimeDomain& FilmDomain() {
  static const TimeDomain film(FrameRate(24, 1, false), 48000);
  return film;
}

int32_t CeilRate(const TimeDomain& domain) {
  const int32_t num = domain.GetRateNumerator();
  const int32_t den = domain.GetRateDenominator();
  return den > 1 ? int32_t((int64_t(num) + den - 1) / den) : num;
}

// Converts a drop-frame label count to the running frame count. With halve, the formula works on
// frame pairs, and the low bit, which tells the two frames of a pair apart, is put back
// afterwards: label 3604 becomes pair 1802, then 1800, then frame 3600.
uint32_t DropFrameDownHalving(uint32_t c, bool halve) {
  uint32_t low = 0;
  if (halve) {
    low = c & 1u;
    c /= 2;
  }
  // Takes two labels off for each minute begun and gives them back for each ten minutes begun.
  // Label 1802 (00:01:00;02) gives 1802 - 2 - 2 + 1 + 1 = 1800, and label 18000 gives 18000 - 10 -
  // 10 + 1 + 1 = 17982. The skipped labels 1800 and 1801 also give 1800.
  const uint32_t r = c - (c + 1799) / 1800 - (c + 1798) / 1800 + (c + 17999) / 18000 + (c + 17998) / 18000;
  return halve ? low + 2 * r : r;
}

// Splits a frame count of `domain` (not reduced to the day) into h, m, s, f.
bool SplitFrame(uint32_t frame, int32_t* h, int32_t* m, int32_t* s, int32_t* f, bool timecode,
                const TimeDomain& domain) {
  uint32_t n = uint32_t(domain.GetFramesPerDay());
  uint32_t r = uint32_t(domain.GetFramesPerSecond());
  // Above 30 fps the frame, the rate and the day must be halved together: frame 119 at 60 fps
  // becomes 59 at 30, which is second 1, frame 29. The odd bit is lost here, and FormatTimeString
  // brings it back through the separator.
  if (timecode && domain.GetFRC() > kFrc30ND) {
    frame >>= 1;
    r >>= 1;
    n >>= 1;
  }
  if (frame >= n) {
    LogMessage("Warning timecode %u after midnite %u!", frame, n);
    frame %= n;
  }
  if (domain.IsDropFrame()) {
    frame = DropFrameUp(frame, int32_t(r));
    if (frame >= r * 86400u) LogMessage("DropFrameUp bug %u\n", frame);
  }
  *f = int32_t(frame % r);
  *s = int32_t(frame / r % 60);
  *m = int32_t(frame / r / 60 % 60);
  *h = int32_t(frame / r / 3600);
  return true;
}

// Wrapping first makes the quotient and the remainder non-negative. At 25 fps and 48000 Hz a
// subframe is 24 samples, so sample 1950 gives 81 subframes: frame 1, subframe 1, and 6 samples'
// worth of PTU in the remainder.
bool SplitPosition(int64_t ptu, int32_t* h, int32_t* m, int32_t* s, int32_t* f, int32_t* subframes,
                   int64_t* remainder, bool timecode, const TimeDomain& domain) {
  int64_t rem = 0;
  const int64_t d = FloorDivide(domain.WrapPtu(ptu), domain.GetPtuPerSubframe(), &rem);
  *subframes = int32_t(d % kSubframesPerFrame);
  if (remainder) *remainder = rem;
  return SplitFrame(uint32_t(d / kSubframesPerFrame), h, m, s, f, timecode, domain);
}

// Appends a non-negative number with at least `digits` digits.
char16_t* PutNumber(char16_t* p, int64_t value, int digits) {
  char16_t tmp[24];
  int n = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, which has no positive
  // counterpart.
  uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    tmp[n++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *p++ = u'-';
  for (int i = n; i < digits; ++i) *p++ = u'0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

char16_t* PutText(char16_t* p, const char16_t* text) {
  while (*text) *p++ = *text++;
  return p;
}

// A reader with the rules of the C scanf conversions the time texts use: %Nd skips
// white space and reads an optional sign and digits, at most N characters; %c reads
// any one character; white space in the pattern skips any white space; any other
// pattern character must match. The first failure ends the reading, and the fields
// not yet read keep their values.
class TimeTextReader {
 public:
  explicit TimeTextReader(const char16_t* text) : m_p(text ? text : u"") {}
  TimeTextReader& Int(int32_t* out, int width) {
    if (!m_ok) return *this;
    SkipSpace();
    const char16_t* p = m_p;
    int used = 0;
    bool negative = false;
    // The sign uses up one character of the width.
    if ((*p == u'-' || *p == u'+') && used < width) {
      negative = *p == u'-';
      ++p;
      ++used;
    }
    int64_t value = 0;
    int digits = 0;
    while (used < width && *p >= u'0' && *p <= u'9') {
      if (value < 1000000000) value = value * 10 + (*p - u'0');
      ++p;
      ++used;
      ++digits;
    }
    if (digits == 0) {
      m_ok = false;
      return *this;
    }
    *out = int32_t(negative ? -value : value);
    m_p = p;
    return *this;
  }
  TimeTextReader& Char(char16_t* out) {
    if (!m_ok) return *this;
    if (*m_p == 0) {
      m_ok = false;
      return *this;
    }
    *out = *m_p++;
    return *this;
  }
  TimeTextReader& Literal(char16_t c) {
    if (!m_ok) return *this;
    if (*m_p != c) {
      m_ok = false;
      return *this;
    }
    ++m_p;
    return *this;
  }
  TimeTextReader& Space() {
    if (m_ok) SkipSpace();
    return *this;
  }

 private:
  void SkipSpace() {
    while (*m_p == u' ' || *m_p == u'\t' || *m_p == u'\n' || *m_p == u'\r' || *m_p == u'\v' || *m_p == u'\f') ++m_p;
  }
  const char16_t* m_p;
  bool m_ok = true;
};

// Fields of a timecode text of formats 0, 4 and 5.
struct TimecodeFields {
  int32_t h = 0, m = 0, s = 0, f = 0, subframes = 0, samples = 0;
  char16_t lastSeparator = 0;
};

// Fields that cannot be read stay zero, as the reader stops at the first mismatch. Any character
// is accepted as a separator between the first four fields, but above 30 fps the last one carries
// meaning.
TimecodeFields ReadTimecode(const char16_t* text, int32_t format, const TimeDomain& domain) {
  TimecodeFields v;
  char16_t c1 = 0;
  char16_t c2 = 0;
  TimeTextReader r(text);
  r.Int(&v.h, 2).Char(&c1).Int(&v.m, 2).Char(&c2).Int(&v.s, 2).Char(&v.lastSeparator).Int(&v.f, 2);
  // Samples below one subframe reach three digits at the highest sample rates, so
  // the last field reads more than two.
  if (format == 4 || format == 5) r.Literal(u'.').Int(&v.subframes, 2);
  if (format == 5) r.Literal(u'|').Int(&v.samples, 6);
  // Undoes the pair notation: at 60 fps 00:00:00.04 reads as frame 4 * 2 + 1 = 9, and with a colon
  // before the 04 as frame 8.
  if (domain.GetFRC() > kFrc30ND) {
    v.f = v.f * 2 + ((v.lastSeparator == u'.' || v.lastSeparator == u',') ? 1 : 0);
  }
  return v;
}

}  // namespace

void SetTimeDisplayFormat(int32_t format) { g_displayFormat.store(format, std::memory_order_relaxed); }
int32_t GetTimeDisplayFormat() { return g_displayFormat.load(std::memory_order_relaxed); }

// Converts a running frame count to a drop-frame label by adding two for each minute begun, except
// every tenth. Frame 1800 has q = 0, x = 1798, a = 2, b = 1 and so label 1802; frame 17982 has q =
// 1, x = 17978, a = 10, b = 1 and so label 18000. Above 30 fps it converts pairs and keeps the low
// bit. An fps of -1 takes the current domain's rate.
uint32_t DropFrameUp(uint32_t n, int32_t fps) {
  if (fps == -1) fps = CeilRate(*g_pTimeDomain);
  uint32_t low = 0;
  if (fps > 30) {
    low = n & 1u;
    n /= 2;
  }
  const int64_t np = n;
  const int64_t q = np / 17980;
  const int64_t x = np - 2 * (q + 1);
  const int64_t a = (x + 1798) / 1798;
  const int64_t b = (x + 17980) / 17980;
  const int64_t label = np + 2 * (a - b);
  return fps <= 30 ? uint32_t(label) : uint32_t(low + 2 * label);
}

// Frames are paired only for fps -1 with a current rate above 30; with an explicit fps, c is taken
// as labels at 30 a second.
uint32_t DropFrameDown(uint32_t c, int32_t fps) {
  return DropFrameDownHalving(c, fps == -1 && CeilRate(*g_pTimeDomain) > 30);
}

bool FrameToHMSF(const FRAME& frame, int32_t* h, int32_t* m, int32_t* s, int32_t* f, bool timecode,
                 const TimeDomain& domain) {
  if (frame.IsUndefined()) {
    *h = *m = *s = *f = 0;
    return false;
  }
  return SplitFrame(uint32_t(frame.GetValue()), h, m, s, f, timecode, domain);
}

// Fields outside their usual range carry over: 75 seconds count as one minute 15, and a negative
// total wraps back from midnight. Subframes and extraPtu are added after that wrap, so the result
// can pass the end of the day, and the SAMPLE64 setters wrap it again.
int64_t HMSFToPtu(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int64_t extraPtu,
                  const TimeDomain& domain) {
  const int64_t fps = domain.GetFramesPerSecond();
  const int64_t total = fps * (int64_t(s) + 60 * (int64_t(m) + 60 * int64_t(h))) + f;
  int64_t frame = 0;
  if (domain.IsDropFrame()) {
    // A drop-frame day has to be reduced in labels, before the conversion: at 30000/1001 it has
    // 2,592,000 labels but only 2,589,408 frames.
    int64_t labels = total % (fps * 86400);
    if (labels < 0) labels += fps * 86400;
    // Pairs at the rates above 30, as the domain counts them.
    frame = DropFrameDownHalving(uint32_t(labels), CeilRate(domain) > 30);
  } else {
    frame = total % domain.GetFramesPerDay();
    if (frame < 0) frame += domain.GetFramesPerDay();
  }
  return (frame * kSubframesPerFrame + subframes) * domain.GetPtuPerSubframe() + extraPtu;
}

int32_t HMSFToFrames(int32_t h, int32_t m, int32_t s, int32_t f, int32_t fps, bool dropFrame) {
  const int32_t frames = f + fps * (s + 60 * m + 3600 * h);
  return dropFrame ? int32_t(DropFrameDown(uint32_t(frames), fps)) : frames;
}

char16_t* FormatTimeString(const SAMPLE64& t, char16_t* buffer, const TimeDomain& domain, bool timecodeOnly) {
  const TimeDomain& film = FilmDomain();
  if (buffer == nullptr) buffer = GetTempTextBuffer();
  const int64_t wrapped = domain.WrapPtu(t.GetPtu());
  const int32_t format = timecodeOnly ? 0 : GetTimeDisplayFormat();
  char16_t* p = buffer;
  switch (format) {
    case 1: {
      const Ptr<TempoMap> map = GetGlobalTempoMap();
      int32_t bar = 0, beat = 0, sixteenth = 0;
      map->BarsBeatsFromSample64(SAMPLE64(PTU(wrapped)), &bar, &beat, &sixteenth, *g_pTimeDomain);
      if (bar == 0) {
        p = PutText(p, u"  ######.##.##");
      } else {
        p = PutText(p, bar < 0 ? u" -" : u"  ");
        p = PutNumber(p, bar < 0 ? -int64_t(bar) : bar, 6);
        *p++ = u'.';
        p = PutNumber(p, beat, 2);
        *p++ = u'.';
        p = PutNumber(p, sixteenth, 2);
      }
      break;
    }
    case 2:
    case 3:
    case 6:
    case 7: {
      // Footage wraps on the film day of 24 * 86,400 = 2,073,600 frames, so this starts from the
      // raw position and not from the one wrapped by domain.
      const int64_t n = FloorDivide(film.WrapPtu(t.GetPtu()), film.GetPtuPerFrame());
      const int64_t perFoot = (format == 2 || format == 6) ? 16 : 40;
      if (format == 6 || format == 7) {
        p = PutNumber(p, n / 86400, 2);
        *p++ = u':';
        p = PutNumber(p, (n % 86400) / perFoot, 6);
        *p++ = u'/';
        p = PutNumber(p, (n % 86400) % perFoot, 2);
      } else {
        p = PutNumber(p, n / perFoot, 6);
        *p++ = u'/';
        p = PutNumber(p, n % perFoot, 2);
      }
      break;
    }
    default: {
      int32_t h = 0, m = 0, s = 0, f = 0, subframes = 0;
      int64_t remainder = 0;
      SplitPosition(wrapped, &h, &m, &s, &f, &subframes, &remainder, true, domain);
      const char16_t sepA = domain.IsDropFrame() ? u';' : u':';
      char16_t sepB = sepA;
      // Both frames of a pair print the same frame number, so the odd one gets a different
      // separator for ReadTimecode to tell them apart. Frame 9 at 60 fps prints as 00:00:00.04.
      if (domain.GetFRC() > kFrc30ND && (FloorDivide(wrapped, domain.GetPtuPerFrame()) & 1) != 0) {
        sepB = domain.IsDropFrame() ? u',' : u'.';
      }
      p = PutNumber(p, h, 2);
      *p++ = sepA;
      p = PutNumber(p, m, 2);
      *p++ = sepA;
      p = PutNumber(p, s, 2);
      *p++ = sepB;
      p = PutNumber(p, f, 2);
      if (format == 4 || format == 5) {
        *p++ = u'.';
        p = PutNumber(p, subframes, 2);
      }
      if (format == 5) {
        *p++ = u'|';
        p = PutNumber(p, FloorDivide(remainder, domain.GetPtuPerSample()), 2);
      }
      break;
    }
  }
  *p = 0;
  return buffer;
}

bool ValidateTimeString(const char16_t* text) {
  const TimeDomain& domain = *g_pTimeDomain;
  const int32_t format = GetTimeDisplayFormat();
  switch (format) {
    case 0:
    case 4:
    case 5: {
      const TimecodeFields v = ReadTimecode(text, format, domain);
      // The unsigned casts turn negative fields into huge values, so one comparison covers both
      // ends. By now v.f is the full frame number, already doubled above 30 fps.
      return uint32_t(v.h) <= 23 && uint32_t(v.m) <= 59 && uint32_t(v.s) <= 59 && v.f >= 0 &&
             v.f < domain.GetFrameRate().GetRoundedRate();
    }
    case 2:
    case 3: {
      int32_t feet = 0, frames = 0;
      TimeTextReader(text).Int(&feet, 6).Literal(u'/').Int(&frames, 2);
      // The film day of 2,073,600 frames is 129,600 feet of 16 frames or 51,840 feet of 40; the
      // hour of 86,400 frames in formats 6 and 7 is 5,400 or 2,160 feet.
      if (format == 2) return uint32_t(feet) < 129600 && uint32_t(frames) < 16;
      return uint32_t(feet) < 51840 && uint32_t(frames) < 40;
    }
    case 6:
    case 7: {
      int32_t hours = 0, feet = 0, frames = 0;
      TimeTextReader(text).Int(&hours, 2).Literal(u':').Int(&feet, 6).Literal(u'/').Int(&frames, 2);
      if (format == 6) return uint32_t(hours) < 24 && uint32_t(feet) < 5400 && uint32_t(frames) < 16;
      return uint32_t(hours) < 24 && uint32_t(feet) < 2160 && uint32_t(frames) < 40;
    }
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// The text and timecode operations of SAMPLE64 and FRAME.

bool SAMPLE64::SplitHMSF(int32_t* h, int32_t* m, int32_t* s, int32_t* f, int32_t* subframes, int64_t* remainderPtu,
                         bool timecode, const TimeDomain& domain) const {
  if (IsUndefined()) {
    *h = *m = *s = *f = *subframes = 0;
    if (remainderPtu) *remainderPtu = 0;
    return false;
  }
  return SplitPosition(m_t, h, m, s, f, subframes, remainderPtu, timecode, domain);
}

// Passes timecode as false, so above 30 fps the frame field counts single frames, as SetHMSF
// expects. PTU below one whole sample are dropped, so a position with such a rest does not survive
// the round trip.
bool SAMPLE64::GetHMSF(int32_t* h, int32_t* m, int32_t* s, int32_t* f, int32_t* subframes, int32_t* samples) const {
  int64_t remainder = 0;
  if (!SplitHMSF(h, m, s, f, subframes, &remainder, false, *g_pTimeDomain)) {
    *samples = 0;
    return false;
  }
  *samples = int32_t(FloorDivide(remainder, g_pTimeDomain->GetPtuPerSample()));
  return true;
}

void SAMPLE64::SetHMSF(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int32_t samples) {
  const TimeDomain& d = *g_pTimeDomain;
  m_t = d.WrapPtu(HMSFToPtu(h, m, s, f, subframes, int64_t(samples) * d.GetPtuPerSample(), d));
}

void SAMPLE64::SetHMSFInDomain(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int64_t extraPtu,
                               const TimeDomain& domain) {
  m_t = domain.WrapPtu(HMSFToPtu(h, m, s, f, subframes, extraPtu, domain));
}

bool SAMPLE64::Format(char16_t* buffer, bool timecodeOnly) const {
  if (IsUndefined()) {
    std::memcpy(buffer, kUndefinedText, sizeof kUndefinedText);
    return false;
  }
  FormatTimeString(*this, buffer, *g_pTimeDomain, timecodeOnly);
  return true;
}

void SAMPLE64::FormatInDomain(char16_t* buffer, const TimeDomain& domain) const {
  FormatTimeString(*this, buffer, domain, false);
}

const char16_t* SAMPLE64::ToString(bool timecodeOnly) const {
  char16_t* buffer = GetTempTextBuffer();
  Format(buffer, timecodeOnly);
  return buffer;
}

const char16_t* SAMPLE64::ToSignedString() const {
  char16_t* buffer = GetTempTextBuffer();
  if (IsUndefined()) {
    std::memcpy(buffer, kUndefinedText, sizeof kUndefinedText);
    return buffer;
  }
  const TimeDomain& d = *g_pTimeDomain;
  // The position is read as an offset from midnight the shorter way round, with exactly half a day
  // counting as plus. At 25 fps, 23:59:59:00 is past half, so its negation is printed:
  // -00:00:01:00.
  if (m_t <= d.GetHalfDay()) {
    buffer[0] = u'+';
    Format(buffer + 1, false);
  } else {
    buffer[0] = u'-';
    (-*this).Format(buffer + 1, false);
  }
  return buffer;
}

// The result is true in every case, so it does not tell whether the text was readable. Null leaves
// the value alone, and fields that fail to read count as zero.
bool SAMPLE64::FromString(const char16_t* text) {
  if (text == nullptr) return true;
  const TimeDomain& d = *g_pTimeDomain;
  if (std::char_traits<char16_t>::length(text) == 11 && std::char_traits<char16_t>::compare(text, kUndefinedText, 11) == 0) {
    SetUndefined();
    return true;
  }
  const int32_t format = GetTimeDisplayFormat();
  switch (format) {
    case 0:
    case 4:
    case 5: {
      const TimecodeFields v = ReadTimecode(text, format, d);
      SetHMSF(v.h, v.m, v.s, v.f, v.subframes, v.samples);
      break;
    }
    case 1: {
      int32_t bar = 0, beat = 0, sixteenth = 0;
      const size_t length = std::char_traits<char16_t>::length(text);
      // FormatTimeString puts the minus of a negative bar second, after a space. It is read as a
      // literal, because a sign read by Int would use one of the six characters and cut off the
      // last digit of the bar.
      if (length <= 2 || text[1] != u'-') {
        TimeTextReader(text).Space().Int(&bar, 6).Literal(u'.').Int(&beat, 2).Literal(u'.').Int(&sixteenth, 2);
      } else {
        TimeTextReader(text).Space().Literal(u'-').Int(&bar, 6).Literal(u'.').Int(&beat, 2).Literal(u'.').Int(
            &sixteenth, 2);
        bar = -bar;
      }
      *this = GetGlobalTempoMap()->BarsBeatsToSample64(bar, beat, sixteenth, d);
      break;
    }
    case 2:
    case 3:
    case 6:
    case 7: {
      int32_t hours = 0, feet = 0, frames = 0;
      if (format == 2 || format == 3) {
        TimeTextReader(text).Int(&feet, 6).Literal(u'/').Int(&frames, 2);
      } else {
        TimeTextReader(text).Int(&hours, 2).Literal(u':').Int(&feet, 6).Literal(u'/').Int(&frames, 2);
      }
      const int64_t perFoot = (format == 2 || format == 6) ? 16 : 40;
      // Hours stay zero in formats 2 and 3. The count is in film frames, so it is turned into PTU
      // at 24 fps and only then wrapped on the current day.
      const int64_t count = int64_t(feet) * perFoot + frames + int64_t(hours) * 86400;
      m_t = d.WrapPtu(count * FilmDomain().GetPtuPerFrame());
      break;
    }
    default: break;
  }
  return true;
}

void FRAME::SetHMSF(int32_t h, int32_t m, int32_t s, int32_t f) {
  const TimeDomain& d = *g_pTimeDomain;
  const int32_t rate = d.GetFramesPerSecond();
  if (rate == 0) {
    LogMessage("Illegal frame rate %d", rate);
    *this = FRAME(0);
    return;
  }
  // Out-of-range fields are only logged. Each is then reduced on its own without a carry, unlike
  // in HMSFToPtu: 75 seconds become 15 and the minute stays.
  if (uint32_t(h) > 23 || uint32_t(m) > 59 || uint32_t(s) > 59 || f < 0 || f >= rate) {
    LogMessage("FRAME::SetHMSF - Illegal value %d %d %d %d", h, m, s, f);
  }
  int32_t frame = rate * (s % 60 + 60 * (m % 60) + 3600 * (h % 24)) + f % rate;
  if (d.IsDropFrame()) frame = int32_t(DropFrameDown(uint32_t(frame), -1));
  *this = FRAME(frame);
}

// Counts at the timecode rate and hands that rate to DropFrameDown, which therefore does no
// pairing. The result is a plain count and not a FRAME.
int32_t FRAME::TimecodeFramesFromHMSF(int32_t h, int32_t m, int32_t s, int32_t f) {
  const int32_t rate = g_pTimeDomain->GetFrameRate().GetTimecodeRate();
  if (rate == 0) {
    LogMessage("Illegal frame rate %d", rate);
    return 0;
  }
  if (uint32_t(h) > 23 || uint32_t(m) > 59 || uint32_t(s) > 59 || f < 0 || f >= rate) {
    LogMessage("FRAME::SetHMSF - Illegal value %d %d %d %d", h, m, s, f);
  }
  int32_t frame = rate * (s % 60 + 60 * (m % 60) + 3600 * (h % 24)) + f % rate;
  if (g_pTimeDomain->IsDropFrame()) frame = int32_t(DropFrameDown(uint32_t(frame), rate));
  return frame;
}

bool FRAME::Format(char16_t* buffer, bool timecodeOnly) const {
  if (IsUndefined()) {
    std::memcpy(buffer, kUndefinedText, sizeof kUndefinedText);
    return false;
  }
  return SAMPLE64(*this).Format(buffer, timecodeOnly);
}

const char16_t* FRAME::ToString(bool timecodeOnly) const {
  char16_t* buffer = GetTempTextBuffer();
  Format(buffer, timecodeOnly);
  return buffer;
}
