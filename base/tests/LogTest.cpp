/*
 * Checks the log by writing real files in a fresh temporary folder and comparing their exact
 * bytes, while a sink collects the text sent to the debugger. The log keeps its state for the
 * whole process, so the fixture resets it before and after each test. Tests that look at time
 * install a manual clock first, then make a PerformanceTimer, and only then open the log and log
 * lines. The last test adds a clock that can stop one thread halfway through its first line, so
 * that a second thread logs in the meantime.
 */
#include "base/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::u16string W(const fs::path& p) { return plat::Utf8ToUtf16(p.string()); }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logdetail::ResetForTest();
    dir = MakeUniqueTestFolder("orvix-log");
    // The sink captures this fixture, so TearDown has to take it out again before the fixture is
    // destroyed.
    plat::SetDebugOutputSink([this](std::string_view text) { debugger += text; });
  }
  void TearDown() override {
    plat::SetDebugOutputSink(nullptr);
    logdetail::ResetForTest();
    fs::remove_all(dir);
  }
  void OpenDebug() { ASSERT_TRUE(OpenDebugLog(W(dir / "Debugs.log").c_str(), 10)); }
  std::string DebugLog() { return ReadFile(dir / "Debugs.log"); }

  fs::path dir;
  std::string debugger;
};

// The manual clock makes the milliseconds exact: 0, then 12, then 12 + 1500 = 1512, which prints
// as .512 in a later second. The gap of 12 ms shows as (012), while the gap of 1500 ms leaves five
// blanks of the same width. The first line has no previous line and so has no gap column at all.
TEST_F(LogTest, LinesGetTheTimePrefixWithTheGapSinceThePreviousLine) {
  ScopedManualClock clock;
  PerformanceTimer start;
  OpenDebug();
  SetLogTimestamps(true);
  LogMessage("first");
  clock->AdvanceMilliseconds(12);
  LogMessage("second %d", 2);
  clock->AdvanceMilliseconds(1500);
  LogMessage("third");
  const std::string text = DebugLog();
  const std::regex shape(
      "(\\d\\d:\\d\\d:\\d\\d)\\.000: first\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.012\\(012\\): second 2\r\n"
      "\\d\\d:\\d\\d:\\d\\d\\.512     : third\r\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  EXPECT_EQ(GetDebugStartTime(), 1000);
}

TEST_F(LogTest, LeadingLineEndsMoveInFrontOfTheTime) {
  ScopedManualClock clock;
  PerformanceTimer start;
  OpenDebug();
  SetLogTimestamps(true);
  LogMessage("\n\nabc");
  // Both line ends come out first, each as \r\n, and three blanks follow the colon where an
  // ordinary line has one.
  EXPECT_TRUE(std::regex_match(DebugLog(), std::regex("\r\n\r\n\\d\\d:\\d\\d:\\d\\d\\.000:   abc\r\n")))
      << DebugLog();
}

TEST_F(LogTest, LineStartingWithByteOneHasNoPrefix) {
  OpenDebug();
  SetLogTimestamps(true);
  // The hex escape ends after 01 because s is no hex digit; a text starting with a to f would be
  // drawn into the escape.
  LogMessage("\x01stack frame");
  EXPECT_EQ(DebugLog(), "stack frame\r\n");
  EXPECT_EQ(debugger, "stack frame\r\n");
}

TEST_F(LogTest, TooLongFormatGoesOnlyToTheDebuggerUnexpanded) {
  OpenDebug();
  // 1023 characters are already too many for a format, although a finished line may be that long.
  const std::string format(1023, 'f');
  LogMessage(format.c_str());
  EXPECT_EQ(DebugLog(), "");
  EXPECT_EQ(debugger, "-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED" + format + "\r\n");

  debugger.clear();
  const std::u16string wide(1100, u'w');
  LogMessageW(wide.c_str());
  EXPECT_EQ(DebugLog(), "");
  // Each w is one byte in UTF-8, so the size is the notice plus 1100, plus 2 for the line end.
  EXPECT_EQ(debugger.size(), std::string("-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED").size() + 1100 + 2);
}

TEST_F(LogTest, LongResultIsCutTo1023Characters) {
  OpenDebug();
  const std::string arg(2000, 'x');
  // The format itself is short and passes the length check; only the expanded text is cut. The
  // line end is added after the cut, so the file holds 1025 bytes.
  LogMessage("%s", arg.c_str());
  EXPECT_EQ(DebugLog(), std::string(1023, 'x') + "\r\n");
}

TEST_F(LogTest, WideLinesAreWrittenAsUtf8AndPercentSignsInArgumentsStay) {
  OpenDebug();
  // The %d inside the argument must survive, which shows that the expanded text is not used as a
  // format again.
  LogMessageW(u"%s: %d%%", u"caf\u00e9 %d", 5);
  EXPECT_EQ(DebugLog(), "caf\u00e9 %d: 5%\r\n");
}

TEST_F(LogTest, OpeningShiftsOlderCopiesAndSkipsMissingOnes) {
  // Each file holds its own number, so the contents show which copy went where. Copy 3 is left out
  // to make a gap, and copy 10 is the highest that OpenDebug keeps.
  for (int i : {0, 1, 2, 4, 10}) {
    const fs::path p = dir / (i == 0 ? std::string("Debugs.log") : "Debugs" + std::to_string(i) + ".log");
    std::ofstream(p) << "copy " << i;
  }
  OpenDebug();
  EXPECT_EQ(ReadFile(dir / "Debugs1.log"), "copy 0");
  EXPECT_EQ(ReadFile(dir / "Debugs2.log"), "copy 1");
  EXPECT_EQ(ReadFile(dir / "Debugs3.log"), "copy 2");
  EXPECT_FALSE(fs::exists(dir / "Debugs4.log"));  // 3 was missing, so nothing moved to 4
  EXPECT_EQ(ReadFile(dir / "Debugs5.log"), "copy 4");
  EXPECT_FALSE(fs::exists(dir / "Debugs10.log"));  // the oldest copy 10 was deleted first
  EXPECT_FALSE(fs::exists(dir / "Debugs11.log"));
  EXPECT_EQ(DebugLog(), "");
}

TEST_F(LogTest, PermanentLogGetsBannerChosenLinesAndShutdownLine) {
  const fs::path path = dir / "Permanent.log";
  ASSERT_TRUE(OpenPermanentLog(W(path).c_str()));
  LogPermanentMessage("kept %s", "line");
  LogMessage("not in the permanent log");
  // Closing writes the shutdown line, so it has to come before the file is read.
  CloseLogs();
  const std::string text = ReadFile(path);
  const std::regex shape(
      "\r\n\r\n------------------------ Unknown ----------------------------\r\n"
      "Date: \\d\\d/\\d\\d/\\d\\d\tTime: \\d\\d:\\d\\d:\\d\\d\r\n\r\n"
      "\\d\\d:\\d\\d:\\d\\d: kept line\r\n"
      "\r\nDate: \\d\\d/\\d\\d/\\d\\d Time: \\d\\d:\\d\\d:\\d\\d \\(Application shutdown successfully\\)\r\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  EXPECT_FALSE(IsPermanentLogOpen());
}

TEST_F(LogTest, UnopenablePathsAreReportedAndLoggingGoesOn) {
  // The folder "missing" is never created, so neither file can be opened.
  EXPECT_FALSE(OpenDebugLog(W(dir / "missing" / "Debugs.log").c_str(), 0));
  EXPECT_FALSE(OpenPermanentLog(W(dir / "missing" / "Permanent.log").c_str()));
  EXPECT_NE(debugger.find("Error opening log file"), std::string::npos);
  LogMessage("still fine");
  EXPECT_NE(debugger.find("still fine"), std::string::npos);
}

TEST_F(LogTest, TimestampFormatterMatchesTheLinePrefix) {
  ScopedManualClock clock;
  PerformanceTimer start;
  OpenDebug();
  SetLogTimestamps(true);
  LogMessage("x");
  clock->AdvanceMilliseconds(2345);
  char16_t stamp[32];
  FormatLogTimestamp(GetMillisecondTime(), stamp, 32);
  LogMessage("y");
  const std::string text = DebugLog();
  const std::string second = text.substr(text.find("\r\n") + 2);
  // Twelve characters cover HH:MM:SS.mmm and leave out the gap that follows in the line. The clock
  // stands still between the formatter and the second line, so both show .345.
  EXPECT_EQ(second.substr(0, 12), plat::Utf16ToUtf8(stamp));
}

// A manual clock whose first reading of the wall clock waits until the test lets it
// go, holding the first time-stamped line of the process in the middle of its start.
class GatedWallClock : public ManualClock {
 public:
  int64_t WallSeconds() override {
    // fetch_add returns the old value, so exactly one caller gets 0 and waits; later callers pass
    // without touching the mutex.
    if (m_calls.fetch_add(1) == 0) {
      std::unique_lock<std::mutex> hold(m_mutex);
      m_inside = true;
      m_cv.notify_all();
      // Waiting gives up the mutex, which lets WaitUntilInside and Open take it. The limit of five
      // seconds keeps a thread from hanging if Open cannot be reached because the second line is
      // itself blocked.
      m_cv.wait_for(hold, std::chrono::seconds(5), [this] { return m_open; });
    }
    return ManualClock::WallSeconds();
  }
  void WaitUntilInside() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cv.wait_for(hold, std::chrono::seconds(5), [this] { return m_inside; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }

 private:
  std::atomic<int> m_calls{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_inside = false;
  bool m_open = false;
};

TEST_F(LogTest, ALineLoggedWhileTheFirstLineTakesTheStartShowsTheRightTime) {
  GatedWallClock clock;
  InstallClock(&clock);
  PerformanceTimer start;
  OpenDebug();
  SetLogTimestamps(true);
  std::thread first([] { LogMessage("first"); });
  clock.WaitUntilInside();
  LogMessage("second");
  clock.Open();
  first.join();
  // The clock lives on this stack, so it is uninstalled before it goes away, but only after the
  // join, since the other thread may still be reading it.
  InstallClock(nullptr);

  // Both lines are stamped with the manual clock's time of day, 1700000001.
  const std::time_t wall = 1700000001;
  std::tm local{};
  localtime_r(&wall, &local);
  char expected[16];
  std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
  const std::string text = DebugLog();
  const std::string e(expected);
  // Either thread may write first. Whichever does has no gap, and the other shows (000) because
  // the manual clock never moves.
  const std::regex shape("(" + e + "\\.000: second\r\n" + e + "\\.000\\(000\\): first\r\n)|(" + e +
                         "\\.000: first\r\n" + e + "\\.000\\(000\\): second\r\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  EXPECT_EQ(GetDebugStartTime(), 1000);
}

}  // namespace
