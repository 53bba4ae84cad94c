/*
 * Tests the small measuring tools: running statistics, function timers and the pulse clock. The
 * timer tests freeze time with ScopedManualClock and read the reports back through LogCapture, so
 * whole log texts can be compared exactly. The pulse clock is handed its times directly, except
 * where a restart makes it read the millisecond clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/PulseClock.h"
#include "base/RunningStatistics.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

class LogCapture {
 public:
  LogCapture() {
    logdetail::ResetForTest();
    dir = MakeUniqueTestFolder("orvix-instr");
    OpenDebugLog(plat::Utf8ToUtf16((dir / "Debugs.log").string()).c_str(), 0);
  }
  ~LogCapture() {
    // The log is reset before its folder is deleted.
    logdetail::ResetForTest();
    fs::remove_all(dir);
  }
  std::string Text() {
    std::ifstream in(dir / "Debugs.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

TEST(RunningStatistics, TracksCountExtremesAverageAndSmoothedValue) {
  RunningStatistics stats;
  // Without samples the average is 0, so no division by a zero count may happen.
  EXPECT_EQ(stats.GetAverage(), 0);
  for (int v : {10, 20, 30}) stats.Add(v);
  EXPECT_EQ(stats.GetCount(), 3);
  EXPECT_EQ(stats.GetMinimum(), 10);
  EXPECT_EQ(stats.GetMaximum(), 30);
  EXPECT_EQ(stats.GetAverage(), 20);
  EXPECT_EQ(stats.GetLast(), 30);
  // The smoothed value starts at 0, not at the first sample. The steps fit a fifth of the
  // distance, rounded each time: 2 + 18 / 5 = 5.6 gives 6, and 6 + 24 / 5 = 10.8 gives 11.
  EXPECT_EQ(stats.GetSmoothed(), 11);  // 0 -> 2 -> 6 -> 11
}

TEST(FunctionTimer, DivisorTenReportsForSequenceZeroAndTen) {
  ScopedManualClock clock;
  LogCapture log;
  functiontimerdetail::SetNextSequenceForTest(0);
  // Each pass creates and destroys one timer, so the 20 timers use sequence numbers 0 to 19, of
  // which 0 and 10 divide by 10.
  for (int i = 0; i < 20; ++i) FunctionTimer probe("probe", 10);
  std::string text = log.Text();
  int reports = 0;
  for (std::size_t at = 0; (at = text.find("<probe> took", at)) != std::string::npos; ++at) ++reports;
  EXPECT_EQ(reports, 2);
}

TEST(FunctionTimer, ReportsSecondsAboveATenthAndMillisecondsBelow) {
  ScopedManualClock clock;
  LogCapture log;
  {
    FunctionTimer slow("slow");
    clock->AdvanceMilliseconds(250);
  }
  {
    FunctionTimer quick("quick");
    clock->AdvanceMilliseconds(5);
    quick.Stop();
    quick.Stop();  // reports once
  }
  { FunctionTimer disabled("disabled", -1); }
  EXPECT_EQ(log.Text(), "<slow> took 0.250000 seconds\r\n<quick> took 5.000000 milliseconds\r\n");
}

TEST(FunctionTimer, SwitchedProbeReportsOnlyWhileItsFlagIsOn) {
  ScopedManualClock clock;
  LogCapture log;
  { SwitchedFunctionTimer off("conversion", 1); }
  debugflags::FunctionTimersConversion.SetLevel(1);
  { SwitchedFunctionTimer on("conversion", 1); }
  // The flag is global, so it is switched off again for the tests that follow.
  debugflags::FunctionTimersConversion.SetLevel(0);
  EXPECT_EQ(log.Text(), "<conversion> took 0.000000 milliseconds\r\n");
}

TEST(PulseClock, WarmsUpReportsLatenessAndRebasesOnEarlyPulses) {
  PulseClock clock;
  const int64_t start = 1000;
  clock.Start(5, 40.0, PulseClock::kNeverRestart, &start);
  for (int pulse = 1; pulse <= 4; ++pulse) {
    const int64_t t = start + pulse * 40 + 17;  // late, but still warming up
    // These pulses are 17 ms late, yet 0 is returned until the fifth pulse, the first argument
    // given to Start.
    EXPECT_EQ(clock.OnPulse(&t), 0) << pulse;
  }
  int64_t t = start + 5 * 40 + 3;
  EXPECT_EQ(clock.OnPulse(&t), 3);
  t = start + 6 * 40;
  EXPECT_EQ(clock.OnPulse(&t), 0);  // on time
  t = start + 7 * 40 - 5;
  EXPECT_EQ(clock.OnPulse(&t), 0);  // early: the schedule moves 5 ms earlier
  // Pulse 7 was due at 1280 and came at 1275, so the start moves from 1000 to 995. Pulse 8 is then
  // due at 995 + 320 = 1315, and 1317 is 2 late.
  EXPECT_EQ(clock.GetStartTime(), start - 5);
  t = start - 5 + 8 * 40 + 2;
  EXPECT_EQ(clock.OnPulse(&t), 2);
}

TEST(PulseClock, RestartLimitStartsAfresh) {
  ScopedManualClock manual;
  PerformanceTimer anyTimer;  // the millisecond clock starts with the first stopwatch
  PulseClock clock;
  const int64_t start = 0;
  clock.Start(0, 10.0, 100, &start);
  for (int i = 1; i <= 100; ++i) {
    const int64_t t = i * 10;
    clock.OnPulse(&t);
  }
  const int64_t t = 100000;
  // By the old schedule this pulse would be due at 1010 and be 98990 late; the restart returns 0
  // instead.
  EXPECT_EQ(clock.OnPulse(&t), 0);  // the 101st call restarts
  EXPECT_EQ(clock.GetPulseCount(), 0);
  // The new start comes from the clock and not from t; manual time stands still, so both readings
  // agree.
  EXPECT_EQ(clock.GetStartTime(), GetMillisecondTime());
}

}  // namespace
