/*
 * Keeps the scaling constants that tie PTU, the program's fine time unit, to frames, samples and
 * the length of a day, and converts between them. A frame-rate code selects a table row from which
 * Init derives every frame and day constant; the sample rate selects another row on its own, so
 * either can change without the other. One global domain serves the program, and the free
 * functions at the end set it, read it or translate sample rates to small codes. Velocity::Scale
 * multiplies a duration by a fixed-point factor.
 */
#include "runtime/TimeDomain.h"

#include <cmath>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "runtime/Sample64.h"

namespace {

// One row per frame-rate code, in code order, because SetFRC uses the code as the index.
struct FrcParameters {
  int32_t fps;
  bool rate1001;
  int32_t dropped;
};

// fps, x/1.001 flag and frame numbers dropped per day of each code.
constexpr FrcParameters kFrcParameters[kFrcCount] = {
    {24, true, 0},  {24, false, 0}, {25, false, 0},   {30, true, 2592}, {30, true, 0},     {30, false, 2592},
    {30, false, 0}, {50, false, 0}, {60, true, 5184}, {60, true, 0},    {60, false, 5184}, {60, false, 0},
};

// The exact rate is a ratio, since 44100/1.001 is not a whole number. In each row the rate times
// ptuPerSample gives the same 14,112,000,000,000, so a new row must keep that product.
struct SampleRateRow {
  int32_t numerator;
  int32_t denominator;
  int64_t ptuPerSample;
};

bool LookUpSampleRate(int32_t rate, SampleRateRow* row) {
  switch (rate) {
    case 32000: *row = {32000, 1, 441000000}; return true;
    // The true rate is about 44055.94, so both the truncated and the rounded figure are accepted.
    case 44055:
    case 44056: *row = {44100000, 1001, 320320000}; return true;
    case 44100: *row = {44100, 1, 320000000}; return true;
    case 48000: *row = {48000, 1, 294000000}; return true;
    case 96000: *row = {96000, 1, 147000000}; return true;
    case 192000: *row = {192000, 1, 73500000}; return true;
    case 384000: *row = {384000, 1, 36750000}; return true;
    default: return false;
  }
}

// Rounds numerator/denominator to the nearest integer, halves away from zero; a
// zero denominator gives 0.
int32_t RoundRate(int32_t numerator, int32_t denominator) {
  if (denominator == 0) return 0;
  return int32_t(std::llround(double(numerator) / double(denominator)));
}

// The program's one current time domain. Constant-initialised, so it is valid before
// any static constructor runs and never destroyed.
constinit TimeDomain g_currentTimeDomain;

}  // namespace

// The pointer is constant and always names the same object: a rate change edits that object in
// place, so anything derived from it earlier must be worked out again.
TimeDomain* const g_pTimeDomain = &g_currentTimeDomain;

TimeDomain& CurrentTimeDomain() { return g_currentTimeDomain; }

TimeDomain::TimeDomain(FRC code, int32_t sampleRate) {
  m_dropFrame = false;
  m_rateNumerator = 25;
  m_rateDenominator = 1;
  m_sampleRateNumerator = 48000;
  m_sampleRateDenominator = 1;
  // A rejected code leaves the domain untouched, so the frame and day constants must be filled in
  // by the fallback.
  if (!SetFRC(code)) {
    LogPermanentMessage("%s invalid FRC %d", "TimeDomain::TimeDomain", code);
    LogMessage("%s invalid FRC %d", "TimeDomain::TimeDomain", code);
    LogMessage("Using default FRC %d", kFrc25);
    Init(kFrc25, 25, false, 0);
  }
  if (!SetSampleRate(sampleRate)) {
    LogPermanentMessage("%s unsupported sample rate %d", "TimeDomain::TimeDomain", sampleRate);
    LogMessage("%s unsupported sample rate %d", "TimeDomain::TimeDomain", sampleRate);
    LogMessage("Using default sample rate %d", 48000);
    m_ptuPerSample = 294000000;
    m_sampleRateNumerator = 48000;
    m_sampleRateDenominator = 1;
    LogSampleLine();
  }
}

// Works as the constructor above, but takes the code from `rate`; a rate whose code lies outside
// the table ends up as 25 fps.
TimeDomain::TimeDomain(const FrameRate& rate, int32_t sampleRate) {
  m_dropFrame = false;
  m_rateNumerator = 25;
  m_rateDenominator = 1;
  m_sampleRateNumerator = 48000;
  m_sampleRateDenominator = 1;
  if (!SetFRC(rate.GetFRC())) {
    LogPermanentMessage("%s unsupported frame rate %d/%d", "TimeDomain::TimeDomain", rate.GetNumerator(),
                        rate.GetDenominator());
    LogMessage("%s unsupported frame rate %d/%d", "TimeDomain::TimeDomain", rate.GetNumerator(),
               rate.GetDenominator());
    LogMessage("Using default FRC %d", kFrc25);
    Init(kFrc25, 25, false, 0);
  }
  if (!SetSampleRate(sampleRate)) {
    LogPermanentMessage("%s unsupported sample rate %d", "TimeDomain::TimeDomain", sampleRate);
    LogMessage("%s unsupported sample rate %d", "TimeDomain::TimeDomain", sampleRate);
    LogMessage("Using default sample rate %d", 48000);
    m_ptuPerSample = 294000000;
    m_sampleRateNumerator = 48000;
    m_sampleRateDenominator = 1;
    LogSampleLine();
  }
}

// Each constant is built from the one before, so the order matters: frame, then subframe and day,
// then half day.
void TimeDomain::Init(FRC code, int32_t fps, bool rate1001, int32_t droppedPerDay) {
  m_frc = code;
  m_fps = fps;
  // At 30 fps drop-frame this is 2592000 - 2592 = 2589408 frames.
  m_framesPerDay = fps * 86400 - droppedPerDay;
  if (rate1001) {
    m_ptuPerFrame = kPtuPerSecond1001 / fps;
    m_rateNumerator = fps * 1000;
    m_rateDenominator = 1001;
  } else {
    m_ptuPerFrame = kPtuPerSecond / fps;
    m_rateNumerator = fps;
    m_rateDenominator = 1;
  }
  m_dropFrame = droppedPerDay != 0;
  m_ptuPerSubframe = m_ptuPerFrame / kSubframesPerFrame;
  // A day is the span its timecode covers, not exactly 24 hours. At 30000/1001 fps it lasts
  // 86486.4 seconds, or about 86399.91 with drop-frame.
  m_ptuPerDay = int64_t(m_framesPerDay) * m_ptuPerFrame;
  m_halfDay = m_ptuPerDay / 2;
  // The debug switch "TimeDomain Init" logs the scaling constants.
  if (debugflags::TimeDomainInit.IsOn()) {
    LogMessage("TimeDomain::Init FRC %d %5.2f (%.2f) %s", code, rate1001 ? fps / 1.001 : double(fps),
               double(m_rateNumerator) / double(m_rateDenominator), m_dropFrame ? "DF" : "");
    LogMessage("\tday    %20I64d 0x%016I64x  %.2f days per 2^63", m_ptuPerDay, m_ptuPerDay,
               9223372036854775808.0 / double(m_ptuPerDay));
    LogMessage("\tframe  %20I64d 0x%016I64x", m_ptuPerFrame, m_ptuPerFrame);
    LogMessage("\tsubfr  %20I64d 0x%016I64x", m_ptuPerSubframe, m_ptuPerSubframe);
  }
}

// An invalid code changes nothing and gives false.
bool TimeDomain::SetFRC(FRC code) {
  if (code < 0 || code >= kFrcCount) {
    LogMessage("TimeDomain invalid FRC %d", code);
    return false;
  }
  const FrcParameters& p = kFrcParameters[code];
  Init(code, p.fps, p.rate1001, p.dropped);
  return true;
}

// The row is looked up before any field is written, so an unsupported rate keeps the old one
// whole.
bool TimeDomain::SetSampleRate(int32_t rate) {
  SampleRateRow row;
  if (!LookUpSampleRate(rate, &row)) {
    LogMessage("TimeDomain invalid sample rate %d", rate);
    return false;
  }
  m_sampleRateNumerator = row.numerator;
  m_sampleRateDenominator = row.denominator;
  m_ptuPerSample = row.ptuPerSample;
  LogSampleLine();
  return true;
}

// Prints the sample rate worked out twice, from the PTU scale and from the stored ratio; the two
// should agree for a correct table row.
void TimeDomain::LogSampleLine() const {
  if (!debugflags::TimeDomainInit.IsOn()) return;
  LogMessage("\tsample %20I64d 0x%08I64x %.2f (%.2f)", m_ptuPerSample, m_ptuPerSample,
             double(kPtuPerSecond) / double(m_ptuPerSample),
             double(m_sampleRateNumerator) / double(m_sampleRateDenominator));
}

int TimeDomain::Compare(const SAMPLE64& a, const SAMPLE64& b) const { return CompareRaw(a.GetPtu(), b.GetPtu()); }

double TimeDomain::PtuToSamples(const SAMPLE64& t) const { return PtuToSamples(t.GetPtu()); }

double TimeDomain::PtuToSamples(int64_t ptu) const {
  // The design keeps PTU per sample below 2^31, so its low 32 bits are the value.
  const int64_t p = int64_t(uint32_t(m_ptuPerSample));
  if (p == 0) return 0.0;
  // Whole samples and the rest are converted apart so that a long position does not swallow the
  // fraction. At 48000, 441,000,000 PTU give 1 + 0.5 = 1.5 samples. Both parts carry the sign of
  // `ptu`, so negative positions work too.
  const long double whole = (long double)(ptu / p);
  const long double fraction = (long double)(ptu % p) / (long double)p;
  return double(fraction + whole);
}

// Works in thousands of samples, so the result is a multiple of 1000 PTU. At 48000, 1.5 samples
// become 0.0015 thousands, times 294,000,000 is 441,000, times 1000 is 441,000,000 PTU. Rounding
// the fraction absorbs the small error of the division.
int64_t TimeDomain::SamplesToPtu(double samples) const {
  const int64_t p = m_ptuPerSample;
  const double thousands = samples / 1000.0;
  double whole = 0.0;
  const double fraction = std::modf(thousands, &whole);
  return 1000 * (int64_t(whole) * p + int64_t(std::floor(fraction * double(p) + 0.5)));
}

int64_t TimeDomain::PtuToFrames(int64_t ptu, int64_t* remainder) const {
  int64_t q = ptu / m_ptuPerFrame;
  int64_t r = ptu % m_ptuPerFrame;
  // Division truncates toward zero; this makes the quotient round down, so a position 1 PTU before
  // zero lies in frame -1, not frame 0.
  if (r < 0) --q;
  if (remainder) *remainder = r;
  return q;
}

int64_t TimeDomain::PtuToWholeSamples(int64_t ptu, int64_t* remainder) const {
  // Without a sample rate the division below would be by zero.
  if (m_ptuPerSample == 0) {
    if (remainder) *remainder = 0;
    return 0;
  }
  int64_t q = ptu / m_ptuPerSample;
  int64_t r = ptu % m_ptuPerSample;
  if (r < 0) --q;
  if (remainder) *remainder = r;
  return q;
}

bool SetSystemFrameRate(const FrameRate& rate) { return g_pTimeDomain->SetFRC(rate.GetFRC()); }

bool SetSystemSampleRate(int32_t numerator, int32_t denominator) {
  // The domain takes a whole rate: 44100000/1001 rounds to 44056, which the table turns back into
  // the exact ratio. A zero denominator becomes rate 0 and is refused.
  return g_pTimeDomain->SetSampleRate(RoundRate(numerator, denominator));
}

uint32_t GetFramesPerDay() { return uint32_t(g_pTimeDomain->GetFramesPerDay()); }
uint32_t GetHalfFramesPerDay() { return GetFramesPerDay() / 2; }
// A double because the count can pass 32 bits: 25 fps at 48000 gives 4,147,200,000 samples.
double GetSamplesPerDay() { return g_pTimeDomain->PtuToSamples(g_pTimeDomain->GetPtuPerDay()); }
double GetHalfSamplesPerDay() { return GetSamplesPerDay() / 2.0; }

// Narrower than SetSampleRate, which also takes 32000, 44055, 44056 and 384000. Keep this list in
// step with the two conversions below.
bool IsValidSampleRate(int32_t rate) {
  switch (rate) {
    case 44100:
    case 48000:
    case 96000:
    case 192000: return true;
    default: LogMessageW(u"Invalid SRate: %d", rate); return false;
  }
}

int32_t SRateToEnum(int32_t rate) {
  switch (rate) {
    case 44100: return 0;
    case 48000: return 1;
    case 96000: return 2;
    case 192000: return 3;
    default: LogMessage("%s - Invalid SRate %d", "SRateToEnum", rate); return -1;
  }
}

// The inverse of SRateToEnum; an unknown code gives 0, which is not a valid rate.
int32_t EnumToSRate(int32_t code) {
  switch (code) {
    case 0: return 44100;
    case 1: return 48000;
    case 2: return 96000;
    case 3: return 192000;
    default: LogMessage("%s - Invalid enum %d", "EnumToSRate", code); return 0;
  }
}

// A pulled-down rate such as 44100000/1001 rounds to 44056, which has no code, so the result is
// -1.
int32_t SampleRateToEnum(int32_t numerator, int32_t denominator) {
  return SRateToEnum(RoundRate(numerator, denominator));
}

int64_t Velocity::Scale(int64_t value) const {
  // The product is formed in 128 bits, so every value whose scaled result fits 64
  // bits is exact, however long the duration.
  const bool negative = value < 0;
  // Widened before the sign is changed, because -INT64_MIN does not fit 64 bits. Working on the
  // magnitude makes the results for v and -v exact opposites.
  const __int128 magnitude = negative ? -(__int128)value : (__int128)value;
  const __int128 whole = magnitude / VScale;
  const __int128 rest = magnitude % VScale;
  __int128 result = (__int128)m_factor * whole;
  // Whole multiples of VScale are scaled without rounding; only the rest is divided, with half of
  // VScale added to round it.
  if (rest != 0) {
    LogMessage("%s WARNING - result may not be exact!", "Velocity::Scale");
    result += ((__int128)m_factor * rest + VScale / 2) / VScale;
  }
  if (negative) result = -result;
  // A result beyond 64 bits is logged and becomes 0, which a caller cannot tell from a true zero.
  if (result > (__int128)INT64_MAX || result < (__int128)INT64_MIN) {
    LogMessage("%s OVERFLOW", "Velocity::Scale");
    return 0;
  }
  return int64_t(result);
}
