#include "gui/frame/MainWindow.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/draw/WidgetTree.h"

TEST(MainWindow, OpensNearlyEmptyWithItsCaptionAndStatusLine) {
  MainWindow window("Orvix ZET 1.86");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(DumpWidgetTree(&window).toStdString(),
            "MainWindow mainFrame \"Orvix ZET 1.86\" 2,2 1024x768 visible\n"
            "  QWidget workArea \"\" 0,0 1024x750 visible\n"
            "  QStatusBar statusBar \"\" 0,750 1024x18 visible\n"
            "    QLabel statusText \"Ready\" 2,3 1022x13 visible\n");
  window.SetStatusText("Loading project");
  EXPECT_NE(DumpWidgetTree(&window).indexOf("QLabel statusText \"Loading project\""), -1);
  EXPECT_FALSE(window.windowIcon().isNull());  // the program's icon
}
