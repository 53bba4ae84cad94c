/*
 * Checks the circular time arithmetic of SAMPLE64, which counts PTU, and FRAME, which counts
 * frames; both wrap at the end of the day. The length of a day, frame and sample comes from
 * g_pTimeDomain, so tests whose results depend on the rates open a ScopedTimeDomain before
 * building any value and take their expected numbers from it. The undefined value stands outside
 * the circle and has to survive every conversion tried here. After the hand-picked edge cases, the
 * parameterised suites at the end hand over to the built-in self-tests, which send frames of a
 * whole day to positions and back.
 */
#include "runtime/Sample64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "runtime/TimeSelfTests.h"
#include "TimeTestSupport.h"

namespace {

// The sanitizer build checks memory, not arithmetic: it walks every 29th frame where
// the default build walks them all.
#if defined(ORVIX_ASAN_BUILD)
constexpr int32_t kFrameStep = 29;
#else
constexpr int32_t kFrameStep = 1;
#endif

// Wraps its argument into the day, so Ptu(-1) is the last PTU of the day and not the undefined
// value, although that one also reports -1 from GetPtu.
SAMPLE64 Ptu(int64_t v) { return SAMPLE64(PTU(v)); }

TEST(Sample64, ConstructorsMultiplyByPtuPerSampleAndWrap) {
  ScopedTimeDomain scope(kFrc25, 48000);
  const int64_t day = g_pTimeDomain->GetPtuPerDay();
  EXPECT_EQ(SAMPLE64(int32_t(3)).GetPtu(), 3 * 294000000);
  EXPECT_EQ(SAMPLE64(uint32_t(3)).GetPtu(), 3 * 294000000);
  EXPECT_EQ(SAMPLE64(int64_t(3)).GetPtu(), 3 * 294000000);
  EXPECT_EQ(SAMPLE64(int32_t(-1)).GetPtu(), day - 294000000);
  // 48000 * 86400 samples are exactly one day at this rate, so the position comes back to 0.
  EXPECT_EQ(SAMPLE64(int64_t(48000) * 86400).GetPtu(), 0);
  // The product of this count and 294000000 does not fit in 64 bits, so the expectation is worked
  // out in 128 bits.
  EXPECT_EQ(SAMPLE64(int64_t(INT64_MAX / 4)).GetPtu(), g_pTimeDomain->WrapPtu(0) +
                                                           int64_t((__int128)(INT64_MAX / 4) * 294000000 % day));
  EXPECT_TRUE(SAMPLE64(SAMPLE64::kUndefinedSamples).IsUndefined());
  EXPECT_EQ(Ptu(-1).GetPtu(), day - 1);
  EXPECT_EQ(Ptu(day).GetPtu(), 0);
  SAMPLE64 t;
  // The wrap uses the day of the domain passed in, not the current one.
  t.FromPtu(-1, TimeDomain(kFrc24, 48000));
  EXPECT_EQ(t.GetPtu(), TimeDomain(kFrc24, 48000).GetPtuPerDay() - 1);
}

TEST(Sample64, CountsEitherSideOfTheDaysEndWrapAsThe128BitProductDoes) {
  // Counts within the day take their product as it is; the first count past either end
  // of the day, and any further, are reduced.
  for (const auto& [frc, rate] : {std::pair{kFrc25, 48000}, std::pair{kFrc2997DF, 44100}, std::pair{kFrc24, 96000}}) {
    ScopedTimeDomain scope(frc, rate);
    const int64_t day = g_pTimeDomain->GetPtuPerDay();
    const int64_t perSample = g_pTimeDomain->GetPtuPerSample();
    // At 25 fps and 48000 Hz a day has 4147200000 samples, so last is 4147199999 and the count
    // after it lands on 0 again.
    const int64_t last = (day - 1) / perSample;  // the last count whose product is inside the day
    for (const int64_t n : {int64_t(0), int64_t(1), last - 1, last, last + 1, last + 2, 2 * last + 1, int64_t(-1),
                            -last, -last - 1, int64_t(INT64_MAX / perSample), int64_t(INT64_MIN / perSample)}) {
      SCOPED_TRACE("rate " + std::to_string(rate) + " count " + std::to_string(n));
      int64_t expected = int64_t((__int128)n * perSample % day);
      // The remainder keeps the sign of the dividend in C++, so a negative count needs one day
      // added to fall inside the range.
      if (expected < 0) expected += day;
      EXPECT_EQ(SAMPLE64(n).GetPtu(), expected);
    }
  }
}

TEST(Sample64, UndefinedValueHasAllBitsSetAndItsOwnSampleCount) {
  SAMPLE64 t = SAMPLE64::Undefined();
  EXPECT_TRUE(t.IsUndefined());
  EXPECT_FALSE(t.IsDefined());
  EXPECT_EQ(t.GetPtu(), -1);
  // This is 2^48 - 1, a fixed marker and not -1 divided by the PTU per sample.
  EXPECT_EQ(t.GetSamples(), 281474976710655.0);
  EXPECT_TRUE(t.ToFrame().IsUndefined());
  EXPECT_TRUE(t.ToNearestFrame().IsUndefined());
  int32_t frame = 0;
  EXPECT_EQ(t.ToFrameAndSamples(&frame), 0);
  EXPECT_EQ(frame, FRAME::kUndefined);
  EXPECT_TRUE(SAMPLE64(FRAME::Undefined()).IsUndefined());
  t = SAMPLE64();
  t.SetUndefined();
  EXPECT_TRUE(t.IsUndefined());
}

// The type of the operand sets the unit: a plain integer adds samples, a FRAME adds frames, and ++
// or -- moves by a single PTU. Negating 0 must give 0, because a result equal to the day itself
// would lie outside the valid range.
TEST(Sample64, ArithmeticWrapsIntoTheDay) {
  ScopedTimeDomain scope(kFrc2997DF, 48000);
  const int64_t day = g_pTimeDomain->GetPtuPerDay();
  const SAMPLE64 late = Ptu(day - 10);
  EXPECT_EQ((late + Ptu(15)).GetPtu(), 5);
  EXPECT_EQ((Ptu(5) - Ptu(15)).GetPtu(), day - 10);
  EXPECT_EQ((Ptu(0) + int32_t(1)).GetPtu(), 294000000);
  EXPECT_EQ((Ptu(0) - uint32_t(1)).GetPtu(), day - 294000000);
  EXPECT_EQ((Ptu(0) + FRAME(2)).GetPtu(), 2 * g_pTimeDomain->GetPtuPerFrame());
  EXPECT_EQ((-Ptu(0)).GetPtu(), 0);
  EXPECT_EQ((-Ptu(7)).GetPtu(), day - 7);
  SAMPLE64 t = late;
  t += Ptu(10);
  EXPECT_EQ(t.GetPtu(), 0);
  --t;
  EXPECT_EQ(t.GetPtu(), day - 1);
  t++;
  EXPECT_EQ(t.GetPtu(), 0);
  t -= FRAME(1);
  EXPECT_EQ(t.GetPtu(), day - g_pTimeDomain->GetPtuPerFrame());
  EXPECT_EQ(SAMPLE64(72000.0) + SAMPLE64(-72000.0), SAMPLE64());
  // A count with a fraction and its negative have to cancel exactly, so both must be rounded
  // alike; rounding both down could leave the sum one PTU before midnight.
  EXPECT_EQ(SAMPLE64(4151340793.6) + SAMPLE64(-4151340793.6), SAMPLE64());
  EXPECT_TRUE(SAMPLE64(int32_t(5)) == int32_t(5));
  EXPECT_TRUE(SAMPLE64(int32_t(5)) != int64_t(6));
}

// Membership compares the distance from the start with the length of the range, so a range may
// cross midnight. Here the length is 200 and Ptu(0) lies 100 in. IsInRange and IsInsideHalfOpen
// take the start but not the end, the inclusive forms take the end or start they are tested with,
// and IsInside shuts out the start.
TEST(Sample64, RangeTestsMeasureForwardFromTheStart) {
  ScopedTimeDomain scope;
  const int64_t day = g_pTimeDomain->GetPtuPerDay();
  const SAMPLE64 start = Ptu(day - 100);
  const SAMPLE64 end = Ptu(100);  // the range crosses midnight
  EXPECT_TRUE(Ptu(0).IsInRange(start, end));
  EXPECT_TRUE(start.IsInRange(start, end));
  EXPECT_FALSE(end.IsInRange(start, end));
  EXPECT_TRUE(end.IsInRangeInclusive(start, end));
  EXPECT_FALSE(Ptu(101).IsInRangeInclusive(start, end));
  EXPECT_TRUE(Ptu(0).IsInside(start, end));
  EXPECT_FALSE(start.IsInside(start, end));
  EXPECT_TRUE(start.IsInsideInclusive(start, end));
  EXPECT_TRUE(start.IsInsideHalfOpen(start, end));
  EXPECT_FALSE(end.IsInsideHalfOpen(start, end));
  EXPECT_EQ(Ptu(day - 5).AbsDifference(Ptu(5)).GetPtu(), 10);
  EXPECT_EQ(Ptu(5).AbsDifference(Ptu(day - 5)).GetPtu(), 10);

  EXPECT_TRUE(RangesOverlap(Ptu(0), Ptu(100), Ptu(50), Ptu(150)));
  EXPECT_TRUE(RangesOverlap(Ptu(50), Ptu(150), Ptu(0), Ptu(100)));
  // Ranges that merely touch at 100 do not overlap, whichever is given first.
  EXPECT_FALSE(RangesOverlap(Ptu(0), Ptu(100), Ptu(100), Ptu(150)));
  EXPECT_FALSE(RangesOverlap(Ptu(100), Ptu(150), Ptu(0), Ptu(100)));
  EXPECT_TRUE(RangesOverlap(start, end, Ptu(50), Ptu(60)));
  EXPECT_TRUE(RangesOverlap(Ptu(50), Ptu(60), start, end));
}

// The shorter way round decides, so midnight is later than the last PTU of the day. At exactly
// half a day both ways are equally long, and the larger raw value counts as later.
TEST(Sample64, ComparisonsAreCircular) {
  ScopedTimeDomain scope;
  const int64_t day = g_pTimeDomain->GetPtuPerDay();
  EXPECT_TRUE(Ptu(0) > Ptu(day - 1));
  EXPECT_TRUE(Ptu(day - 1) < Ptu(0));
  EXPECT_TRUE(Ptu(3) >= Ptu(3));
  EXPECT_TRUE(Ptu(3) <= Ptu(3));
  EXPECT_TRUE(Ptu(day / 2) > Ptu(0));
  EXPECT_FALSE(Ptu(0) > Ptu(day / 2));
}

TEST(Frame, ArithmeticAndComparisonsAreCircular) {
  ScopedTimeDomain scope;
  const int32_t n = g_pTimeDomain->GetFramesPerDay();
  EXPECT_EQ(FRAME(-1).GetValue(), n - 1);
  EXPECT_EQ(FRAME(n).GetValue(), 0);
  EXPECT_TRUE(FRAME(FRAME::kUndefined).IsUndefined());
  EXPECT_EQ((FRAME(n - 1) + FRAME(2)).GetValue(), 1);
  EXPECT_EQ((FRAME(1) - FRAME(2)).GetValue(), n - 1);
  EXPECT_EQ((FRAME(5) + 3).GetValue(), 8);
  EXPECT_TRUE(FRAME(0) > FRAME(n - 1));
  // The distance is signed, first minus second, and takes the shorter way: from the last frame of
  // the day to frame 0 is one step forward.
  EXPECT_EQ(FRAME::Distance(FRAME(0), FRAME(n - 1)), 1);
  EXPECT_EQ(FRAME::Distance(FRAME(n - 1), FRAME(0)), -1);
  EXPECT_EQ(FRAME::AbsDistance(FRAME(n - 1), FRAME(0)).GetValue(), 1);
  EXPECT_TRUE(FRAME(1).IsInside(FRAME(n - 1), FRAME(2)));
  EXPECT_TRUE(FRAME(2).IsInsideInclusive(FRAME(n - 1), FRAME(2)));
  EXPECT_FALSE(FRAME(2).IsInside(FRAME(n - 1), FRAME(2)));
}

// Here >= means not behind and <= means not ahead, so both hold for two different frames half a
// day apart. Code must not conclude from a >= b && a <= b that the frames are equal.
TEST(Frame, HalfADayApartIsNeitherAheadNorBehindButBothAtLeastAndAtMost) {
  ScopedTimeDomain scope;
  const int32_t n = g_pTimeDomain->GetFramesPerDay();
  const FRAME a(10);
  const FRAME b(10 + n / 2);
  EXPECT_FALSE(a > b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b > a);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a >= b && a <= b && b >= a && b <= a);
  // SAMPLE64 breaks the same tie by raw value.
  EXPECT_TRUE(SAMPLE64(b) > SAMPLE64(a));
}

TEST(Sample64, FrameConversionsFloorRoundAndSplit) {
  ScopedTimeDomain scope(kFrc25, 48000);
  const int64_t frame = g_pTimeDomain->GetPtuPerFrame();
  EXPECT_EQ(Ptu(3 * frame - 1).ToFrame().GetValue(), 2);
  EXPECT_EQ(Ptu(3 * frame - 1).ToNearestFrame().GetValue(), 3);
  EXPECT_EQ(Ptu(3 * frame + frame / 2 - 1).ToNearestFrame().GetValue(), 3);
  // Exactly half a frame rounds up; one PTU less, in the check above, rounds down.
  EXPECT_EQ(Ptu(3 * frame + frame / 2).ToNearestFrame().GetValue(), 4);
  EXPECT_EQ(FRAME(Ptu(3 * frame - 1)).GetValue(), 2);
  int32_t f = 0;
  // The 7 PTU left over beyond five whole samples are dropped.
  EXPECT_EQ(Ptu(3 * frame + 5 * 294000000 + 7).ToFrameAndSamples(&f), 5);
  EXPECT_EQ(f, 3);
  EXPECT_EQ(SAMPLE64::OneFrame().GetPtu(), frame);
}

// The position stays fixed while the frame number changes: one second is frame 25 at 25 fps, 50 at
// 50 fps and 24 at 24 fps.
TEST(Sample64, FramesAtOtherRatesScaleByTheRateRatio) {
  ScopedTimeDomain scope(kFrc25, 48000);
  const SAMPLE64 second = FRAME(25);
  EXPECT_EQ(second.ToFrameAtRate(FrameRate(50, 1)).GetValue(), 50);
  EXPECT_EQ(second.ToFrameAtRate(FrameRate(25, 1)).GetValue(), 25);
  EXPECT_EQ(FRAME(24).ToSample64AtRate(FrameRate(24, 1)), FRAME(25));
  EXPECT_EQ(FRAME(50).ToSample64AtRate(FrameRate(50, 1)), FRAME(25));
  EXPECT_TRUE(FRAME::Undefined().ToSample64AtRate(FrameRate(24, 1)).IsUndefined());
  EXPECT_TRUE(SAMPLE64::Undefined().ToFrameAtRate(FrameRate(24, 1)).IsUndefined());
}

// The steps build on each other, starting from 10 ms. A negative lateness is logged and ignored, 4
// ms with a maximum of -1 is taken in full, and 500 ms is logged and cut to its maximum of 2,
// leaving 4 ms. The scaled calls then take 1 ms and 4 ms, and the last one passes midnight
// backwards.
TEST(Sample64, LatenessMovesBackAndIsCappedAtTheMaximum) {
  ScopedTimeDomain scope;
  LogCapture log;
  SAMPLE64 t = Ptu(10 * kPtuPerMillisecond);
  t.SubtractLateness(-3, 100);
  EXPECT_TRUE(log.Contains("negative lateness"));
  EXPECT_EQ(t.GetPtu(), 10 * kPtuPerMillisecond);
  t.SubtractLateness(4, -1);
  EXPECT_EQ(t.GetPtu(), 6 * kPtuPerMillisecond);
  t.SubtractLateness(500, 2);
  EXPECT_TRUE(log.Contains("latenessInMs is much too big 500"));
  EXPECT_EQ(t.GetPtu(), 4 * kPtuPerMillisecond);
  t.SubtractScaledLateness(2, 0.5, -1);
  EXPECT_EQ(t.GetPtu(), 3 * kPtuPerMillisecond);
  t.SubtractScaledLateness(4, 1.0, -1);
  EXPECT_EQ(t.GetPtu(), g_pTimeDomain->GetPtuPerDay() - kPtuPerMillisecond);
}

// Every frame of the day, at every frame-rate code, converts to a position and back.
class Sample64AtEveryRate : public ::testing::TestWithParam<FRC> {};

TEST_P(Sample64AtEveryRate, SelfTestRoundTripsEveryFrameOfTheDay) {
  ScopedTimeDomain scope(GetParam(), 48000);
  LogCapture log;
  if (kFrameStep == 1) {
    EXPECT_TRUE(TestSample64()) << log.Text();
  } else {
    // The stepped check must log the same two result lines as the full self-test, because the
    // expectations below serve both paths.
    EXPECT_TRUE(timeselftest::CheckCurrentRates(kFrameStep)) << log.Text();
  }
  EXPECT_TRUE(log.Contains("    Test: - Converting FRAME->SAMPLE->FRAME    passed"));
  EXPECT_TRUE(log.Contains("    SAMPLE64/FRAME +, - test :    passed"));
}

// Range leaves out its upper bound, so codes 0 to 11 run; a further code would need a higher
// bound.
INSTANTIATE_TEST_SUITE_P(AllCodes, Sample64AtEveryRate, ::testing::Range(0, 12));

}  // namespace

namespace {

// The multi-rate self-test, one sample-rate and frame-rate combination per case.
class Sample64AtEveryRateCombination : public ::testing::TestWithParam<int> {};

TEST_P(Sample64AtEveryRateCombination, RoundTripsEveryFrameOfTheDay) {
  ScopedTimeDomain scope;
  LogCapture log;
  EXPECT_TRUE(timeselftest::CheckMultiRateCase(GetParam(), kFrameStep)) << log.Text();
  EXPECT_TRUE(log.Contains("Pass"));
}

// The case count is read when the suite is registered, before any test body runs, so it cannot
// rely on a domain that a test sets up.
INSTANTIATE_TEST_SUITE_P(SelfTest, Sample64AtEveryRateCombination,
                         ::testing::Range(0, timeselftest::MultiRateCaseCount()));

}  // namespace
