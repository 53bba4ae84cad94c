// What the GUI test main sets up for every GUI test.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <cstdlib>
#include <string>

#include "base/PerformanceTimer.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/testing/GuiTest.h"

TEST(GuiTestMain, RunsOffscreenWithTheProjectFontsOnAManualClock) {
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
  ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr);
  EXPECT_EQ(std::string(std::getenv("FONTCONFIG_FILE")), ProjectFontConfigFile());

  // Real time passing in the event loop does not move the program's clock...
  PerformanceTimer stopwatch;  // reads the counter's frequency
  const int64_t before = GetMillisecondTime();
  const int64_t ticks = CurrentClock().TickCount();
  QTest::qWait(30);
  EXPECT_EQ(GetMillisecondTime(), before);
  EXPECT_EQ(CurrentClock().TickCount(), ticks);
  // ...the test does.
  GuiTestClock().AdvanceMilliseconds(250);
  EXPECT_EQ(CurrentClock().TickCount(), ticks + 250);
  EXPECT_EQ(GetMillisecondTime(), before + 250);
  EXPECT_EQ(&CurrentClock(), static_cast<ClockSource*>(&GuiTestClock()));
}
