// The main of every GUI test program: the offscreen platform (unless the environment
// names another), the project's fonts at 96 dots per inch, the application's look, and a
// manual clock installed for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/draw/GuiEnvironment.h"
#include "gui/draw/testing/GuiTest.h"

namespace {
ManualClock* g_clock = nullptr;
}

ManualClock& GuiTestClock() { return *g_clock; }

QString GuiPictureFolder(const QString& suite) {
  return QStringLiteral(ORVIX_BINARY_DIR "/gui-pictures/") + suite;
}

int main(int argc, char** argv) {
  PrepareGuiEnvironment(true);
  QApplication application(argc, argv);
  ApplyGuiDefaults(application);
  ScopedManualClock clock;
  g_clock = &*clock;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
