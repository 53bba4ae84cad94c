/*
 * Checks the stopwatch and the millisecond clock against a manual clock with exact steps, and once
 * loosely against the system clock.
 */
#include "base/PerformanceTimer.h"

#include <gtest/gtest.h>

#include "base/Clock.h"

namespace {

TEST(PerformanceTimer, MillisecondClockAnswersZeroUntilTheFirstStopwatch) {
  ScopedManualClock clock;
  // An earlier test in the same process may already have made a stopwatch, which would hide the
  // zero answer.
  clockdetail::ResetFrequencyForTest();
  EXPECT_EQ(GetMillisecondTime(), 0);
  PerformanceTimer first;
  EXPECT_EQ(GetMillisecondTime(), 1000);  // the manual clock starts at one second
  clock->AdvanceMilliseconds(250);
  EXPECT_EQ(GetMillisecondTime(), 1250);
}

TEST(PerformanceTimer, RunningReadsSinceStartAndStoppedStaysFrozen) {
  ScopedManualClock clock;
  PerformanceTimer watch;
  clock->AdvanceMicroseconds(1500);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 1500);
  // Whole milliseconds are cut, not rounded: 1500 microseconds give 1.
  EXPECT_EQ(watch.ElapsedMilliseconds(), 1);
  watch.Stop();
  clock->AdvanceMilliseconds(5000);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 1500);
  watch.Restart();
  clock->AdvanceMicroseconds(7);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 7);
}

TEST(PerformanceTimer, SystemClockMovesForward) {
  PerformanceTimer watch;
  const int64_t before = GetMillisecondTime();
  volatile long sink = 0;
  for (long i = 0; i < 1000000; ++i) sink = sink + i;
  EXPECT_GE(watch.ElapsedMicroseconds(), 0);
  // Equality is allowed, as the loop may finish within one millisecond.
  EXPECT_GE(GetMillisecondTime(), before);
}

}  // namespace
