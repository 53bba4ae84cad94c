/*
 * Exercises the time model against itself, computing a quantity by two routes, such as frame to
 * PTU and back or FRAME sums against SAMPLE64 sums, and logging any disagreement. Three of the
 * four registered tests are thin drivers over the Check functions in timeselftest, which can also
 * be called singly and with a coarser step. Those functions work on the shared current domain
 * through g_pTimeDomain, so the rates have to be set before CheckCurrentRates runs and must not
 * change meanwhile.
 */
#include "runtime/TimeSelfTests.h"

#include <cmath>
#include <iterator>
#include <string>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/TestRegistry.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/TempoMap.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

// Puts the current domain back to the start-up rates when a test ends.
struct RestoreStartupDomain {
  // Running from the destructor, the reset happens on every return path. It goes to the fixed
  // start-up rates and not to the rates in force before the test.
  ~RestoreStartupDomain() {
    g_pTimeDomain->SetFRC(kFrc25);
    g_pTimeDomain->SetSampleRate(48000);
  }
};

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(text); }

// One frame-rate and sample-rate combination of the multi-rate test.
struct RateCase {
  int32_t numerator;
  int32_t denominator;
  bool drop;
};

constexpr RateCase kFrameRates[] = {
    {24000, 1001, false}, {24, 1, false}, {25, 1, false}, {30000, 1001, true},  {30000, 1001, false},
    {30, 1, true},        {30, 1, false}, {50, 1, false}, {60000, 1001, false}, {60, 1, false},
};

TestRegistration timeDomainTest(TestTimeDomain, "Tests TimeDomain", "-time", 1);
TestRegistration sample64Test(TestSample64, "SAMPLE64<->FRAME arithmetic", "-sample64", 3);
TestRegistration sample64MultiTest(TestSample64AtDifferentRates, "SAMPLE64<->FRAME arithmetic at all rates",
                                   "-sample64multi", 3);
TestRegistration tempoMapTest(TestTempoMap, "TempoMap", "-tempomap", 2);

// 44,100,000/1001 Hz is asked for as 44056.
constexpr int32_t kSampleRates[] = {32000, 44100, 44056, 48000, 96000, 192000, 384000};

}  // namespace

namespace timeselftest {

// After a refused code ok turns false, and the remaining checks run on the unchanged domain. Only
// the PTU-per-frame, rounded-rate and comparison checks can also fail the test; the odd-day,
// VScale and whole-sample findings are logged without changing the result.
bool CheckFrameRateCode(int code) {
  TimeDomain& d = *g_pTimeDomain;
  bool ok = d.SetFRC(code);
  if (d.GetPtuPerDay() / d.GetPtuPerFrame() != d.GetFramesPerDay() ||
      d.GetPtuPerFrame() != d.GetFrameRate().GetPtuPerFrame()) {
    LogMessage(">>>>>>>> TimeDomain PTU/FRAME ERROR");
    ok = false;
  }
  if (d.GetFramesPerDay() % 2 != 0) LogMessage(">>>>>>>> frames24hr is odd %d", d.GetFramesPerDay());
  if (d.GetPtuPerSubframe() % VScale != 0) LogMessage(">>>>>>>> ptuSubfr not multiple of VScale");
  // 294,000,000 PTU is one sample at 48000 Hz (14,112,000,000,000 / 48000), whatever sample rate
  // the domain holds.
  if (d.GetPtuPerDay() % 294000000 != 0) {
    // Expected at 29.97 DF and 59.94 DF: their day is not a whole number of samples.
    LogMessage(">>>>>>>> TimeDomain TUNIT/DAY ERROR %I64d rem %I64d", d.GetPtuPerDay() / 294000000,
               d.GetPtuPerDay() % 294000000);
  }
  // Integer ceiling of the rate: 30000/1001 gives (30000 + 1000) / 1001 = 30, the number of frames
  // counted in a timecode second.
  const int32_t ceilRate = d.GetRateDenominator() > 1
                               ? (d.GetRateNumerator() + d.GetRateDenominator() - 1) / d.GetRateDenominator()
                               : d.GetRateNumerator();
  if (ceilRate != d.GetFramesPerSecond()) {
    LogMessage(">>>>>>>> TimeDomain framesPerSec %d != %d", ceilRate, d.GetFramesPerSecond());
    ok = false;
  }
  const int64_t day = d.GetPtuPerDay();
  const int64_t half = d.GetHalfDay();
  const int64_t hour = HMSFToPtu(1, 0, 0, 0, 0, 0, d);
  const int64_t h23 = HMSFToPtu(23, 0, 0, 0, 0, 0, d);
  // The pairs lie on the circular day, so midnight is ahead of 23:00: 0 - 23 h reduces to 1 h,
  // under half a day, and gives +1. In the rows exactly half a day apart the larger raw value has
  // to win, so that swapping the arguments still flips the sign.
  const struct {
    int64_t a, b;
    int expected;
  } cases[] = {
      {0, h23, 1},   {h23, 0, -1},          {hour, day - hour, 1},        {day - hour, hour, -1},
      {hour, hour, 0}, {0, 0, 0},           {half - 1, 0, 1},             {0, half - 1, -1},
      {half, 0, 1},  {0, half, -1},         {half + hour, hour, 1},       {hour, half + hour, -1},
  };
  bool compareOk = true;
  for (const auto& c : cases) {
    if (d.Compare(SAMPLE64(PTU(c.a)), SAMPLE64(PTU(c.b))) != c.expected) compareOk = false;
  }
  if (!compareOk) {
    LogMessage("TimeUnit comparison failed");
    ok = false;
  }
  return ok;
}

bool CheckSampleRate(int rate) {
  TimeDomain& d = *g_pTimeDomain;
  bool ok = d.SetSampleRate(rate);
  const int64_t perSample = d.GetPtuPerSample();
  if (perSample % VScale != 0 ||
      perSample != int64_t(d.GetSampleRateDenominator()) * kPtuPerSecond / d.GetSampleRateNumerator()) {
    LogMessage(">>>>>>>> TimeDomain PTU/SAMPLE ERROR");
    ok = false;
  }
  if (perSample >= (int64_t(1) << 31)) {
    LogMessage("PTU/SAMPLE > 31 bits %I64d", perSample);
    ok = false;
  }
  return ok;
}

bool CheckCurrentRates(int32_t step) {
  const TimeDomain& d = *g_pTimeDomain;
  bool ok = true;
  if ((SAMPLE64(72000.0) + SAMPLE64(-72000.0)) != SAMPLE64()) {
    LogMessage("Zero test failed");
    ok = false;
  }
  // This fractional count lies beyond the 4,147,200,000 samples of a 25 fps day at 48000 Hz, so
  // there wrapping and rounding to PTU both take part.
  if ((SAMPLE64(4151340793.6) + SAMPLE64(-4151340793.6)) != SAMPLE64()) {
    LogMessage("Zero test2 failed");
    ok = false;
  }

  const int32_t n = d.GetFramesPerDay();
  // The limit of ten messages is shared by the three checks of the loop; later failures still
  // clear their flags.
  int problems = 0;
  bool framesOk = true;
  bool doublesOk = true;
  bool hmsfOk = true;
  // A step of zero would keep the loop from ending.
  if (step < 1) step = 1;
  for (int32_t f = 0; f < n; f += step) {
    const SAMPLE64 t = FRAME(f);
    if (FRAME(t).GetValue() != f || t.GetPtu() != int64_t(f) * d.GetPtuPerFrame()) {
      framesOk = false;
      if (problems++ < 10) LogMessage("Problem @%d", f);
    }
    // The sample count passes through a double, and at some rates a frame start is no whole
    // sample: a frame is 1601.6 samples at 30000/1001 fps and 48000 Hz. The way back must land on
    // the same PTU.
    if (SAMPLE64(t.GetSamples()) != t) {
      doublesOk = false;
      if (problems++ < 10) LogMessage("sample(ptu) ->double sample(ptu) problem @ %s", Narrow(t.ToString(true)).c_str());
    }
    // The timecode split is checked for every visited frame near both ends of the day, about
    // 40,000 frames each, where the wrap lies, and for multiples of 16 in between.
    if (f % 16 != 0 && f > 40000 && f < n - 40000) continue;
    int32_t h, m, s, fr, sub, samples;
    t.GetHMSF(&h, &m, &s, &fr, &sub, &samples);
    SAMPLE64 back;
    back.SetHMSF(h, m, s, fr, sub, samples);
    if (back != t || sub != 0 || samples != 0) {
      hmsfOk = false;
      if (problems++ < 10) LogMessage("hmsf to double test failed");
    }
  }
  LogMessage("    Test: - Converting FRAME->SAMPLE->FRAME %s", framesOk ? "   passed" : "   failed");
  if (!doublesOk) LogMessage("double to sample to PTU test failed");
  ok = ok && framesOk && doublesOk && hmsfOk;

  // FRAME arithmetic agrees with SAMPLE64 arithmetic of the same positions, and a
  // negated frame is the day minus the frame.
  int good = 0;
  int bad = 0;
  // Sampling the day keeps the pair count small: at 25 fps n is 2,160,000 and pairStep 2167,
  // giving 997 values of a and 143 of b, or 142,571 pairs.
  const int32_t pairStep = n / 997 + 1;
  for (int32_t a = 0; a < n; a += pairStep) {
    for (int32_t b = n - 1; b >= 0; b -= pairStep * 7) {
      const FRAME fa(a);
      const FRAME fb(b);
      const SAMPLE64 sa = fa;
      const SAMPLE64 sb = fb;
      const bool sumOk = SAMPLE64(fa + fb) == sa + sb;
      const bool differenceOk = SAMPLE64(fa - fb) == sa - sb;
      const bool negateOk = FRAME(-a).GetValue() == (a == 0 ? 0 : n - a);
      if (sumOk && differenceOk && negateOk) {
        ++good;
      } else {
        ++bad;
      }
    }
  }
  LogMessage("    SAMPLE64/FRAME +, - test : %s", bad == 0 ? "   passed" : "   failed");
  if (bad != 0) {
    LogMessage("   failed. good = %d BAD =%d", good, bad);
    ok = false;
  }
  return ok;
}

int MultiRateCaseCount() { return int(std::size(kSampleRates) * std::size(kFrameRates)); }

// The sample rate is the outer index and the frame rate the inner one: index 23 gives 23 / 10 = 2,
// 44056 Hz, and 23 % 10 = 3, 30000/1001 drop frame. The index is not range-checked and must lie in
// [0, MultiRateCaseCount()).
bool CheckMultiRateCase(int index, int32_t step) {
  const int32_t sampleRate = kSampleRates[size_t(index) / std::size(kFrameRates)];
  const RateCase& r = kFrameRates[size_t(index) % std::size(kFrameRates)];
  TimeDomain& d = *g_pTimeDomain;
  d.SetFRC(FrameRate(r.numerator, r.denominator, r.drop).GetFRC());
  d.SetSampleRate(sampleRate);
  const bool passed = CheckCurrentRates(step);
  if (!passed) {
    LogMessage("Test fail @ %s. Rate = %f %s", Narrow(SAMPLE64().ToString(true)).c_str(), d.GetFrameRate().AsDouble(),
               d.IsDropFrame() ? "DF" : "ND");
  }
  LogMessage("TestSample64 @ SR%f FR%f. %s   %s",
             double(d.GetSampleRateNumerator()) / double(d.GetSampleRateDenominator()), d.GetFrameRate().AsDouble(),
             d.IsDropFrame() ? "DF" : "ND", passed ? "Pass" : "*****FAIL****");
  return passed;
}

}  // namespace timeselftest

bool TestTimeDomain() {
  LogMessage("TestTimeDomain");
  RestoreStartupDomain restore;
  const int32_t oldLevel = debugflags::TimeDomainInit.GetLevel();
  debugflags::TimeDomainInit.SetLevel(1);
  SetTimeDisplayFormat(5);
  bool ok = true;
  LogMessage("frame rates");
  // The check stands left of && ok, so that each code is still tested after an earlier failure.
  for (int code : {1, 0, 2, 4, 3, 6, 5, 7, 8, 9, 10, 11}) ok = timeselftest::CheckFrameRateCode(code) && ok;
  LogMessage("sample rates");
  for (int rate : {44100, 48000, 96000, 192000, 384000}) ok = timeselftest::CheckSampleRate(rate) && ok;
  // The level goes back before the restore object is destroyed, so the domain reset itself runs at
  // the old log level.
  debugflags::TimeDomainInit.SetLevel(oldLevel);
  return ok;
}

// Works at the rates in force and sets none, so it needs no restore object; the default step of 1
// visits every frame of the day.
bool TestSample64() {
  const TimeDomain& d = *g_pTimeDomain;
  LogMessage("TestSample64 @ %f hz  %f fps %s ",
             double(d.GetSampleRateNumerator()) / double(d.GetSampleRateDenominator()),
             d.GetFrameRate().AsDouble(), d.IsDropFrame() ? "Drop" : "ND  ");
  return timeselftest::CheckCurrentRates();
}

bool TestSample64AtDifferentRates() {
  RestoreStartupDomain restore;
  bool ok = true;
  for (int i = 0; i < timeselftest::MultiRateCaseCount(); ++i) ok = timeselftest::CheckMultiRateCase(i) && ok;
  LogMessage("TestSample64AtDifferentRates. Result = %d", ok ? 1 : 0);
  return ok;
}

bool TestTempoMap() {
  RestoreStartupDomain restore;
  bool ok = true;
  Ptr<TempoMap> map(new TempoMap());
  int32_t num = 0, den = 0;
  map->GetTimeSignature(&num, &den);
  const Tempo& tempo = map->GetTempo();
  LogMessage("time sig %d/%d tempo %d/%d = %.3f", num, den, tempo.GetPulse().GetNumerator(),
             tempo.GetPulse().GetDenominator(), tempo.GetBPM());
  NoteDuration note;
  ok = note.Set(16, 128) && ok;
  ok = note.Set(4, 20) && ok;
  ok = note.Set(17, 64) && ok;
  if (NoteDuration(kNoteType16th).GetTicks() != kTicksPerSixteenth) ok = false;

  // Walk every bar of the day: the cursor must come back to bar 0.
  BarBeatCursor cursor(map, SAMPLE64(), 0);
  const int32_t bars = cursor.GetLastBar() + cursor.GetPartialBar() - cursor.GetFirstBar();
  for (int32_t i = 1; i <= bars; ++i) {
    cursor.NextBar();
    if (i % 900 == 0) LogMessage("bar %d %s", cursor.GetBar(), Narrow(cursor.GetPosition().ToString(true)).c_str());
  }
  if (cursor.GetBar() != 0 || cursor.GetPosition() != SAMPLE64()) ok = false;

  // Beats across midnight, forwards and back.
  SAMPLE64 t;
  // On the 25 fps day of 86,400,000 ms this is 499 ms before midnight.
  t.FromPtu(86399501 * kPtuPerMillisecond, *g_pTimeDomain);
  cursor.Locate(map, t, 258);
  LogMessage("Begin    bar %d uBeat %d %s", cursor.GetBar(), cursor.GetTick(),
             Narrow(cursor.GetPosition().ToString(true)).c_str());
  const SAMPLE64 begin = cursor.GetPosition();
  for (int i = 0; i < 8; ++i) {
    cursor.NextBeat();
    LogMessage("NextBeat bar %d uBeat %d %s", cursor.GetBar(), cursor.GetTick(),
               Narrow(cursor.GetPosition().ToString(true)).c_str());
  }
  for (int i = 0; i < 16; ++i) {
    cursor.PrevBeat();
    LogMessage("PrevBeat bar %d uBeat %d %s", cursor.GetBar(), cursor.GetTick(),
               Narrow(cursor.GetPosition().ToString(true)).c_str());
  }
  // Eight beats forward and sixteen back end eight beats before the start.
  const int64_t beatPtu = map->GetBeatTicks() * tempo.GetPtuPerTick();
  if (cursor.GetPosition() != begin - SAMPLE64(PTU(8 * beatPtu))) ok = false;
  return ok;
}
