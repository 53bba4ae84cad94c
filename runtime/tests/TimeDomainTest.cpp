/*
 * Checks the constants that tie frames, samples and seconds to PTU, and the arithmetic built on
 * them: circular comparison, conversion, wrapping, fraction reduction and velocity scaling. Tables
 * of expected values are compared with domains built for each frame rate code and sample rate, and
 * are cross-checked by a second route so that a wrong table entry also fails. Refused input must
 * leave the old state or a documented default, and LogCapture shows whether it was reported. Tests
 * that go through g_pTimeDomain first construct a ScopedTimeDomain, since the system setters and
 * the self test change that shared domain.
 */
#include "runtime/TimeDomain.h"

#include <gtest/gtest.h>

#include "base/DebugFlags.h"
#include "base/TestRegistry.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/TimeSelfTests.h"
#include "TimeTestSupport.h"

namespace {

// Expected constants for one frame rate code. fps is the nominal count used in timecode, while
// numerator / denominator is the true rate, so 29.97 has 30 and 30000/1001.
struct FrcRow {
  FRC code;
  const char* name;
  int32_t fps;
  int32_t numerator;
  int32_t denominator;
  bool drop;
  int32_t framesPerDay;
  int64_t ptuPerFrame;
  int64_t ptuPerSubframe;
  int64_t dayMicroseconds;  // length of the timecode day
};

// Drop-frame days are shorter because 108 frame numbers are skipped each hour at 30 fps: 2592000 -
// 24 * 108 = 2589408. At 60 fps both figures double.
const FrcRow kFrcTable[] = {
    {0, "23.98", 24, 24000, 1001, false, 2073600, 588588000000, 7357350000, 86486400000},
    {1, "24", 24, 24, 1, false, 2073600, 588000000000, 7350000000, 86400000000},
    {2, "25", 25, 25, 1, false, 2160000, 564480000000, 7056000000, 86400000000},
    {3, "29.97 DF", 30, 30000, 1001, true, 2589408, 470870400000, 5885880000, 86399913600},
    {4, "29.97 ND", 30, 30000, 1001, false, 2592000, 470870400000, 5885880000, 86486400000},
    {5, "30 DF", 30, 30, 1, true, 2589408, 470400000000, 5880000000, 86313600000},
    {6, "30 ND", 30, 30, 1, false, 2592000, 470400000000, 5880000000, 86400000000},
    {7, "50", 50, 50, 1, false, 4320000, 282240000000, 3528000000, 86400000000},
    {8, "59.94 DF", 60, 60000, 1001, true, 5178816, 235435200000, 2942940000, 86399913600},
    {9, "59.94 ND", 60, 60000, 1001, false, 5184000, 235435200000, 2942940000, 86486400000},
    {10, "60 DF", 60, 60, 1, true, 5178816, 235200000000, 2940000000, 86313600000},
    {11, "60 ND", 60, 60, 1, false, 5184000, 235200000000, 2940000000, 86400000000},
};

TEST(TimeDomain, EveryFrameRateCodeHasExactScalingConstants) {
  ScopedTimeDomain scope;
  for (const FrcRow& row : kFrcTable) {
    SCOPED_TRACE(row.name);
    // The sample rate is the same for all rows, because only the frame constants are under test.
    TimeDomain d(row.code, 48000);
    EXPECT_EQ(d.GetFRC(), row.code);
    EXPECT_EQ(d.GetFramesPerSecond(), row.fps);
    EXPECT_EQ(d.GetRateNumerator(), row.numerator);
    EXPECT_EQ(d.GetRateDenominator(), row.denominator);
    EXPECT_EQ(d.IsDropFrame(), row.drop);
    EXPECT_EQ(d.GetFramesPerDay(), row.framesPerDay);
    EXPECT_EQ(d.GetPtuPerFrame(), row.ptuPerFrame);
    EXPECT_EQ(d.GetPtuPerSubframe(), row.ptuPerSubframe);
    // The day is reached in two independent ways, by frames and by microseconds. For 29.97 DF,
    // 2589408 frames of 1001/30000 s are 86399.9136 s, or 86399913600 microseconds.
    EXPECT_EQ(d.GetPtuPerDay(), int64_t(row.framesPerDay) * row.ptuPerFrame);
    EXPECT_EQ(d.GetPtuPerDay(), row.dayMicroseconds * (kPtuPerSecond / 1000000));
    EXPECT_EQ(d.GetHalfDay(), d.GetPtuPerDay() / 2);
    // The design rules the unit was chosen for.
    EXPECT_EQ(d.GetPtuPerFrame() % 80, 0);
    EXPECT_EQ(d.GetPtuPerSubframe() % VScale, 0);
    // An even frame count makes half a day a whole number of frames, which GetHalfFramesPerDay
    // needs.
    EXPECT_EQ(d.GetFramesPerDay() % 2, 0);
    EXPECT_EQ(plat::Utf16ToUtf8(GetFRCName(row.code)), row.name);
    EXPECT_EQ(FrameRate(row.code).GetFRC(), row.code);
    EXPECT_EQ(FrameRate(row.code).GetPtuPerFrame(), row.ptuPerFrame);
    EXPECT_TRUE(IsValidFRC(row.code));
  }
  // -1 has its own name, while a code past the end of the table gives "?".
  EXPECT_EQ(plat::Utf16ToUtf8(GetFRCName(-1)), "Undefined");
  EXPECT_EQ(plat::Utf16ToUtf8(GetFRCName(12)), "?");
}

// 44055 and 44056 are both accepted as names for 44100000/1001 Hz, about 44055.94, and so share
// one PTU value.
TEST(TimeDomain, EverySampleRateRowHasExactPtuPerSample) {
  const struct {
    int32_t given;
    int64_t ptuPerSample;
    int32_t numerator;
    int32_t denominator;
  } rows[] = {
      {32000, 441000000, 32000, 1},   {44055, 320320000, 44100000, 1001}, {44056, 320320000, 44100000, 1001},
      {44100, 320000000, 44100, 1},   {48000, 294000000, 48000, 1},       {96000, 147000000, 96000, 1},
      {192000, 73500000, 192000, 1},  {384000, 36750000, 384000, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    TimeDomain d(kFrc25, row.given);
    EXPECT_EQ(d.GetPtuPerSample(), row.ptuPerSample);
    EXPECT_EQ(d.GetSampleRateNumerator(), row.numerator);
    EXPECT_EQ(d.GetSampleRateDenominator(), row.denominator);
    EXPECT_EQ(d.GetPtuPerSample() % VScale, 0);
    // A sample's length has to fit in a signed 32-bit integer; the slowest rate, 32000 Hz, gives
    // the largest value, 441000000.
    EXPECT_LT(d.GetPtuPerSample(), int64_t(1) << 31);
    // Recomputes the value from the rational rate: for 44056, 1001 * 14112000000000 / 44100000 =
    // 320320000.
    EXPECT_EQ(int64_t(row.denominator) * kPtuPerSecond / row.numerator, row.ptuPerSample);
  }
}

TEST(TimeDomain, RefusedRatesAreLoggedAndLeaveTheDomainUnchanged) {
  LogCapture log;
  TimeDomain d(kFrc2997DF, 44100);
  EXPECT_FALSE(d.SetFRC(12));
  EXPECT_TRUE(log.Contains("TimeDomain invalid FRC 12"));
  // 44057 is one more than an accepted rate, so this shows that sample rates are matched exactly
  // and not by nearness.
  EXPECT_FALSE(d.SetSampleRate(44057));
  EXPECT_TRUE(log.Contains("TimeDomain invalid sample rate 44057"));
  EXPECT_EQ(d.GetFRC(), kFrc2997DF);
  EXPECT_EQ(d.GetPtuPerSample(), 320000000);
  EXPECT_TRUE(d.SetSampleRate(44056));
  EXPECT_EQ(d.GetPtuPerSample(), 320320000);
}

TEST(TimeDomain, ConstructorsFallBackTo25FpsAnd48kHz) {
  LogCapture log;
  // Both arguments are bad, so each default has to be applied and logged without regard to the
  // other.
  TimeDomain badCode(99, 12345);
  EXPECT_EQ(badCode.GetFRC(), kFrc25);
  EXPECT_EQ(badCode.GetPtuPerFrame(), 564480000000);
  EXPECT_EQ(badCode.GetPtuPerSample(), 294000000);
  EXPECT_TRUE(log.Contains("Using default FRC 2"));
  EXPECT_TRUE(log.Contains("Using default sample rate 48000"));
  log.Clear();
  // 25000/1001 is close to 25 but is not a supported rate. The result is 25 fps because that is
  // the default, as the logged message confirms.
  TimeDomain badRate(FrameRate(25000, 1001), 48000);
  EXPECT_EQ(badRate.GetFRC(), kFrc25);
  EXPECT_TRUE(log.Contains("unsupported frame rate 25000/1001"));
  TimeDomain ntsc(FrameRate(30000, 1001, true), 96000);
  EXPECT_EQ(ntsc.GetFRC(), kFrc2997DF);
  EXPECT_EQ(ntsc.GetPtuPerSample(), 147000000);
}

TEST(TimeDomain, DefaultDomainIs25FpsAt48kHz) {
  const TimeDomain d;
  EXPECT_EQ(d.GetFRC(), kFrc25);
  EXPECT_EQ(d.GetFramesPerDay(), 2160000);
  EXPECT_EQ(d.GetPtuPerSample(), 294000000);
  EXPECT_EQ(d.GetPtuPerDay(), 86400 * kPtuPerSecond);
  // The pointer and the accessor must give the same object, or a change made through one would not
  // be seen through the other.
  EXPECT_EQ(g_pTimeDomain, &CurrentTimeDomain());
  const FrameRate r;
  EXPECT_EQ(r.GetNumerator(), 25);
  EXPECT_FALSE(r.IsDropFrame());
}

TEST(TimeDomain, CompareIsCircularAndBreaksTheHalfDayTieByRawValue) {
  for (FRC code : {kFrc25, kFrc2997DF, kFrc5994ND}) {
    SCOPED_TRACE(code);
    ScopedTimeDomain scope(code, 48000);
    const TimeDomain& d = *g_pTimeDomain;
    // An hour of timecode, not of real time: at 29.97 it holds 108000 frame lengths, 3603.6 s.
    const int64_t hour = 3600 * d.GetFramesPerSecond() * d.GetPtuPerFrame();
    const SAMPLE64 zero;
    SAMPLE64 h23;
    h23.SetHMSF(23, 0, 0, 0, 0, 0);
    // The shorter way round the day decides the order: midnight is one hour after 23:00, so it
    // compares as later although its raw value is smaller.
    EXPECT_EQ(d.Compare(zero, h23), 1);
    EXPECT_EQ(d.Compare(h23, zero), -1);
    // -hour stands for one hour before midnight, so the two positions are two hours apart across
    // it.
    EXPECT_EQ(d.Compare(SAMPLE64(PTU(hour)), SAMPLE64(PTU(-hour))), 1);
    EXPECT_EQ(d.Compare(SAMPLE64(PTU(hour)), SAMPLE64(PTU(hour))), 0);
    EXPECT_EQ(d.Compare(SAMPLE64(PTU(d.GetHalfDay() - 1)), zero), 1);
    EXPECT_EQ(d.Compare(zero, SAMPLE64(PTU(d.GetHalfDay() - 1))), -1);
    // Exactly half a day apart, both ways round are equally long, so the larger raw value counts
    // as later. Swapping the arguments must flip the sign, otherwise sorting would be
    // inconsistent.
    EXPECT_EQ(d.Compare(SAMPLE64(PTU(d.GetHalfDay())), zero), 1);
    EXPECT_EQ(d.Compare(zero, SAMPLE64(PTU(d.GetHalfDay()))), -1);
  }
}

TEST(FrameRate, GetFrcRecognisesTrueAndApproximateRates) {
  LogCapture log;
  EXPECT_EQ(FrameRate(30000, 1001, true).GetFRC(), 3);
  EXPECT_EQ(FrameRate(30000, 1001, false).GetFRC(), 4);
  EXPECT_EQ(FrameRate(30, 1, true).GetFRC(), 5);
  // Approximate decimal fractions are accepted too: 2997/100 is 29.97 and 2997/125 is 23.976.
  // Fractions are also taken by value, so 48/2 is 24 fps.
  EXPECT_EQ(FrameRate(2997, 100, false).GetFRC(), 4);
  EXPECT_EQ(FrameRate(2997, 125, false).GetFRC(), 0);
  EXPECT_EQ(FrameRate(48, 2, false).GetFRC(), 1);
  EXPECT_EQ(FrameRate(60, 2, false).GetFRC(), 6);
  EXPECT_EQ(FrameRate(2997, 50, true).GetFRC(), 8);
  EXPECT_FALSE(log.Contains("illegal"));
  // 24.975 fps lies between the listed rates and matches none of them, so nearness alone does not
  // select a code.
  EXPECT_EQ(FrameRate(25000, 1001, false).GetFRC(), -1);
  EXPECT_TRUE(log.Contains("FrameRate::GetFRC: ERROR - illegal frame rate 25000/1001"));
  EXPECT_EQ(FrameRate(0, 1, false).GetFRC(), -1);
  EXPECT_EQ(FrameRate(23, 1, false).GetFRC(), -1);
}

TEST(FrameRate, FromDoubleFindsTheSimplestFraction) {
  const struct {
    double x;
    int32_t numerator;
    int32_t denominator;
  } cases[] = {
      {29.97, 2997, 100},   {30000.0 / 1001.0, 30000, 1001}, {23.976, 2997, 125},        {59.94, 2997, 50},
      {44100000.0 / 1001.0, 6300000, 143}, {0.99999, 1, 1}, {25.0, 25, 1}, {24000.0 / 1001.0, 24000, 1001},
  };
  // 29.97 and 30000/1001 differ by only 0.00003 and must stay separate fractions, whereas 0.99999
  // is close enough to 1 to become 1/1. 44100000/1001 comes out reduced by 7 as 6300000/143.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    FrameRate r;
    r.FromDouble(c.x);
    EXPECT_EQ(r.GetNumerator(), c.numerator);
    EXPECT_EQ(r.GetDenominator(), c.denominator);
  }
}

TEST(FrameRate, RoundedTimecodeAndEqualityRules) {
  EXPECT_EQ(FrameRate(24000, 1001).GetRoundedRate(), 24);
  EXPECT_EQ(FrameRate(60000, 1001).GetRoundedRate(), 60);
  // 2.5 rounds up to 3, and a zero denominator gives 0 instead of dividing.
  EXPECT_EQ(FrameRate(5, 2).GetRoundedRate(), 3);
  EXPECT_EQ(FrameRate(5, 0).GetRoundedRate(), 0);
  // Rates above 30 are halved for timecode, after rounding: 60000/1001 becomes 60 and then 30.
  EXPECT_EQ(FrameRate(50, 1).GetTimecodeRate(), 25);
  EXPECT_EQ(FrameRate(60000, 1001).GetTimecodeRate(), 30);
  EXPECT_EQ(FrameRate(24000, 1001).GetTimecodeRate(), 24);
  EXPECT_EQ(FrameRate(0, 1).GetPtuPerFrame(), 0);
  // Inequality compares the value and the drop flag, so 60/2 equals 30/1. Unlike GetFRC, it does
  // not treat 2997/100 as 30000/1001.
  EXPECT_FALSE(FrameRate(60, 2) != FrameRate(30, 1));
  EXPECT_TRUE(FrameRate(30000, 1001) != FrameRate(2997, 100));
  EXPECT_TRUE(FrameRate(30, 1, true) != FrameRate(30, 1, false));
  FrameRate r(kFrc24);
  EXPECT_FALSE(r.SetFRC(42));
  EXPECT_EQ(r.GetNumerator(), 24);
}

TEST(TimeDomain, SampleRateCodesAndSystemSetters) {
  LogCapture log;
  EXPECT_EQ(SRateToEnum(44100), 0);
  EXPECT_EQ(SRateToEnum(192000), 3);
  // 32000 Hz is a rate a TimeDomain accepts, but it has no code, so -1 here does not mean that a
  // domain would refuse it.
  EXPECT_EQ(SRateToEnum(32000), -1);
  EXPECT_TRUE(log.Contains("SRateToEnum - Invalid SRate 32000"));
  EXPECT_EQ(EnumToSRate(2), 96000);
  EXPECT_EQ(EnumToSRate(4), 0);
  EXPECT_TRUE(log.Contains("EnumToSRate - Invalid enum 4"));
  EXPECT_EQ(SampleRateToEnum(44100000, 1001), -1);  // 44056 Hz has no code
  EXPECT_EQ(SampleRateToEnum(96000, 1), 2);
  EXPECT_TRUE(IsValidSampleRate(48000));
  // Stricter than the TimeDomain constructor, which accepts 384000; this check cannot stand in for
  // the result of SetSampleRate.
  EXPECT_FALSE(IsValidSampleRate(384000));
  EXPECT_TRUE(log.Contains("Invalid SRate: 384000"));
  EXPECT_FALSE(IsValidFRC(-1));
  EXPECT_FALSE(IsValidFRC(13));
  EXPECT_TRUE(log.Contains("Invalid FRC: 13"));

  // Needed from here on, because the setters below change the domain behind g_pTimeDomain.
  ScopedTimeDomain scope;
  EXPECT_TRUE(SetSystemFrameRate(FrameRate(60000, 1001, true)));
  EXPECT_EQ(g_pTimeDomain->GetFRC(), kFrc5994DF);
  EXPECT_EQ(GetFramesPerDay(), 5178816u);
  EXPECT_EQ(GetHalfFramesPerDay(), 2589408u);
  EXPECT_TRUE(SetSystemSampleRate(44100000, 1001));
  EXPECT_EQ(g_pTimeDomain->GetPtuPerSample(), 320320000);
  // The zero denominator is refused, and the next line relies on the 44100000/1001 rate still
  // being in force.
  EXPECT_FALSE(SetSystemSampleRate(1, 0));
  EXPECT_DOUBLE_EQ(GetSamplesPerDay(), double(g_pTimeDomain->GetPtuPerDay()) / 320320000.0);
}

TEST(TimeDomain, SampleConversionsRoundToThousandPtu) {
  ScopedTimeDomain scope(kFrc2997ND, 48000);
  const TimeDomain& d = *g_pTimeDomain;
  // Near 1.2e18 neighbouring doubles are 256 PTU apart, so the plain product can be slightly off;
  // rounding to the nearest thousand recovers the exact count.
  EXPECT_EQ(d.SamplesToPtu(4151340793.6), 1220494193318400000);
  EXPECT_EQ(d.SamplesToPtu(-1.5), -441000000);
  EXPECT_EQ(d.SamplesToPtu(0.25), 73500000);
  EXPECT_DOUBLE_EQ(d.PtuToSamples(int64_t(294000000) * 1000 + 147000000), 1000.5);
  int64_t rem = 0;
  // The frame number rounds down to -1, but the remainder keeps the sign of the input and is -1
  // PTU too. For negative input the two therefore do not add back up to the original.
  EXPECT_EQ(d.PtuToFrames(-1, &rem), -1);
  EXPECT_EQ(rem, -1);
  EXPECT_EQ(d.PtuToWholeSamples(294000000 * 3 + 5, &rem), 3);
  EXPECT_EQ(rem, 5);
  // This sample position is exactly the start of frame 2591996, so an error of a single PTU
  // downwards would give 2591995.
  EXPECT_EQ(SAMPLE64(4151340793.6).ToFrame().GetValue(), 2591996);
  EXPECT_EQ(d.WrapFrame(-1), 2591999);
  EXPECT_EQ(d.WrapPtu(-1), d.GetPtuPerDay() - 1);
}

TEST(Velocity, ScaleRoundsHalfUpAndWarnsAboutRemainders) {
  LogCapture log;
  // A velocity of 10000 is normal speed, so scaling by the default returns the duration unchanged
  // and has no remainder to warn about.
  const Velocity normal;
  EXPECT_EQ(normal.Scale(123450000), 123450000);
  EXPECT_FALSE(log.Contains("may not be exact"));
  const Velocity half(5000);
  EXPECT_EQ(half.Scale(3), 2);  // 1.5 rounds up
  EXPECT_TRUE(log.Contains("Velocity::Scale WARNING - result may not be exact!"));
  // -1.5 becomes -2, so halves round away from zero and a duration scales to the same size in
  // either direction.
  EXPECT_EQ(half.Scale(-3), -2);
  EXPECT_EQ(Velocity(-10000).Scale(20000), -20000);
}

TEST(Velocity, ScaleStaysExactForDurationsLongerThan18Seconds) {
  LogCapture log;
  const Velocity fast(12345);
  const int64_t hour = 3600 * kPtuPerSecond;
  // The direct product, hour * 12345, is about 6e20 and does not fit in 64 bits, although the
  // result does.
  EXPECT_EQ(fast.Scale(hour), hour / 10000 * 12345);
  // Just past the old 64-bit limit, and a whole x/1.001 day at 3.6 times speed.
  EXPECT_EQ(fast.Scale(256204778801522), int64_t(25620477880) * 12345 + (1522 * 12345 + 5000) / 10000);
  const int64_t day = 86486 * kPtuPerSecond + 1;
  // The expected value splits the duration into a multiple of 10000 and a rest, scales each, and
  // rounds only the rest, so no step overflows.
  EXPECT_EQ(Velocity(36000).Scale(day), (day / 10000) * 36000 + (36000 * (day % 10000) + 5000) / 10000);
  EXPECT_EQ(Velocity(10000).Scale(INT64_MAX), INT64_MAX);
  EXPECT_FALSE(log.Contains("OVERFLOW"));
  // Here the result itself exceeds 64 bits, since doubling passes INT64_MAX by about 20000. It
  // gives 0 and a log line, so 0 from a nonzero duration can mean overflow.
  EXPECT_EQ(Velocity(20000).Scale(INT64_MAX / 2 + 10000), 0);
  EXPECT_TRUE(log.Contains("Velocity::Scale OVERFLOW"));
}

TEST(TimeDomain, ReduceFractionUsesEuclid) {
  int32_t n = 16, d = 128;
  ReduceFraction(n, d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 8);
  n = 1, d = 8;
  ReduceFraction(n, d);
  EXPECT_EQ(d, 8);
  n = -6, d = 4;
  // The common divisor must be taken without its sign, so that -6/4 becomes -3/2 with the minus
  // still on the numerator.
  ReduceFraction(n, d);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(d, 2);
  n = 7, d = 5;
  ReduceFraction(n, d);
  EXPECT_EQ(n, 7);
}

TEST(TimeSelfTests, TimeDomainSelfTestPassesAndRestoresTheStartupDomain) {
  // Starts from a domain that differs from the default in both rates, so finding 25 fps and 48000
  // Hz afterwards shows that the self test set them itself.
  ScopedTimeDomain scope(kFrc5994DF, 96000);
  LogCapture log;
  EXPECT_TRUE(TestTimeDomain());
  EXPECT_EQ(g_pTimeDomain->GetFRC(), kFrc25);
  EXPECT_EQ(g_pTimeDomain->GetPtuPerSample(), 294000000);
  EXPECT_EQ(GetTimeDisplayFormat(), 5);
  EXPECT_EQ(debugflags::TimeDomainInit.GetLevel(), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("TimeDomain::Init FRC 3 29.97 (29.97) DF"), std::string::npos);
  // This error line belongs to a passing run: the self test returns true and still logs it. The
  // comparison and PTU/SAMPLE messages, by contrast, must be absent.
  EXPECT_NE(text.find(">>>>>>>> TimeDomain TUNIT/DAY ERROR"), std::string::npos);
  EXPECT_EQ(text.find("TimeUnit comparison failed"), std::string::npos);
  EXPECT_EQ(text.find("PTU/SAMPLE ERROR"), std::string::npos);
  EXPECT_NE(text.find("\tsample "), std::string::npos);
}

}  // namespace

namespace {

TEST(TimeSelfTests, EveryTimeSelfTestIsRegisteredUnderItsSwitch) {
  const struct {
    const char* switchText;
    const char* description;
    int32_t kind;
  } expected[] = {
      {"-time", "Tests TimeDomain", 1},
      {"-sample64", "SAMPLE64<->FRAME arithmetic", 3},
      {"-sample64multi", "SAMPLE64<->FRAME arithmetic at all rates", 3},
      {"-tempomap", "TempoMap", 2},
  };
  const TestRegistry& registry = TestRegistry::Get();
  // Starts below any index, so the first test passes the order check wherever it is registered.
  int previous = -1;
  for (const auto& e : expected) {
    int found = -1;
    for (int i = 0; i < registry.GetCount(); ++i) {
      // Compares the whole switch, because "-sample64" is also the beginning of "-sample64multi".
      // The loop has no early exit, so with duplicates the last one counts.
      if (std::string(registry.GetAt(i)->GetSwitch()) == e.switchText) found = i;
    }
    ASSERT_GE(found, 0) << e.switchText;
    EXPECT_STREQ(registry.GetAt(found)->GetDescription(), e.description);
    EXPECT_EQ(registry.GetAt(found)->GetKind(), e.kind);
    EXPECT_GT(found, previous) << "registered in this order";
    previous = found;
  }
}

TEST(TimeSelfTests, RunnerRunsTheTimeDomainTestByItsSwitch) {
  ScopedTimeDomain scope;
  LogCapture log;
  EXPECT_TRUE(TestRegistry::Get().RunTests(1, "orvixzet -time"));
  EXPECT_TRUE(log.Contains("Test: \"Tests TimeDomain\" return value: 1"));
  // The tempo map test is registered in the same registry, so its missing result line shows that
  // the run did not simply execute everything.
  EXPECT_FALSE(log.Contains("TempoMap\" return value"));
}

}  // namespace
