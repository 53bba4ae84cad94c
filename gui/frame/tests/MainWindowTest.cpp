/*
 * Tests the main window from outside, through the dump of its widget tree, the rectangles of its
 * panels and a command sent through its router. Each test shows the window and waits until it is
 * exposed before it measures anything. The two tests with drawn panels first point the Guix folder
 * at the built assets and choose a display skin, because CreatePanels comes after both. Folder and
 * skin are shared by the whole process, so these tests end by putting them back.
 */
#include "gui/frame/MainWindow.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "gui/draw/Assets.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MeterPanel.h"
#include "gui/views/CTrackInfoDisplay.h"
#include "gui/draw/DDGuixDialog.h"
#include "gui/draw/SkinnedPanel.h"
#include "gui/draw/WidgetTree.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"

TEST(MainWindow, OpensNearlyEmptyWithItsCaptionAndStatusLine) {
  MainWindow window("Orvix ZET 1.86");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The dump is compared whole, so an extra child widget fails here as much as a wrong size. The
  // heights add up: 750 for the work area and 18 for the status bar make 768.
  EXPECT_EQ(DumpWidgetTree(&window).toStdString(),
            "MainWindow mainFrame \"Orvix ZET 1.86\" 2,2 1024x768 visible\n"
            "  QWidget workArea \"\" 0,0 1024x750 visible\n"
            "  QStatusBar statusBar \"\" 0,750 1024x18 visible\n"
            "    QLabel statusText \"Ready\" 2,3 1022x13 visible\n");
  window.SetStatusText("Loading project");
  EXPECT_NE(DumpWidgetTree(&window).indexOf("QLabel statusText \"Loading project\""), -1);
  EXPECT_FALSE(window.windowIcon().isNull());  // the program's icon
}

// The status panel along the bottom of the work area is drawn from the status bar's skin
// of the display skin in force; the GUI timer refreshes its controls.
TEST(MainWindow, DrawsTheStatusPanelFromItsSkin) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  const int savedSkin = g_skinsSettings.displaySkin;
  g_skinsSettings.displaySkin = 2;
  {
    // The window lives in a block of its own, so that it is destroyed before the list of loaded
    // dialogs is checked to be empty.
    MainWindow window("Orvix ZET 1.86");
    window.CreatePanels();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SkinnedPanel* panel = window.StatusPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsLoaded());
    EXPECT_EQ(panel->GetName(), "statusBarDialog");
    EXPECT_EQ(panel->Controls().size(), 10u);
    for (int id = 1800; id <= 1809; ++id) EXPECT_NE(panel->FindText(id), nullptr) << id;
    // A count of exactly 1 catches a panel entered twice as well as one that is missing.
    EXPECT_EQ(std::count(DDGuixDialog::LoadedDialogs().begin(), DDGuixDialog::LoadedDialogs().end(), panel), 1);
    // The panel spans the work area's width at its bottom.
    const QWidget* workArea = window.findChild<QWidget*>(QStringLiteral("workArea"));
    ASSERT_NE(workArea, nullptr);
    // The panel's width may settle only after the exposure, so it is polled for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->GetRect().Width() == workArea->width(); }, 10000));
    // The point at the panel's own height is its bottom edge; mapped into the work area it must
    // land on that area's height.
    EXPECT_EQ(panel->Widget()->mapTo(workArea, QPoint(0, panel->GetRect().Height())).y(), workArea->height());
  }
  EXPECT_TRUE(DDGuixDialog::LoadedDialogs().empty());
  g_skinsSettings.displaySkin = savedSkin;
  SetGuixFolderOverride(nullptr);
}

// The menu bar along the top, the filler under it, the track information panel and the
// meters beside each other above the status bar; the menu's exit command closes the window.
TEST(MainWindow, LaysOutItsDrawnPanelsAndEndsOnTheExitCommand) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  const int savedSkin = g_skinsSettings.displaySkin;
  g_skinsSettings.displaySkin = 3;
  MainWindow window("Orvix ZET 1.86");
  window.CreatePanels();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(window.MenuBar(), nullptr);
  ASSERT_NE(window.FillerPanel(), nullptr);
  ASSERT_NE(window.TrackInfoPanel(), nullptr);
  ASSERT_NE(window.Meters(), nullptr);
  ASSERT_NE(window.StatusBar(), nullptr);
  const QWidget* workArea = window.findChild<QWidget*>(QStringLiteral("workArea"));
  // The status bar reaching the full width is the sign that the layout has run; the rectangles
  // below are copies and would keep early values.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.StatusBar()->GetRect().Width() == workArea->width(); }, 10000));
  const DRect menu = window.MenuBar()->GetRect(), filler = window.FillerPanel()->GetRect();
  const DRect info = window.TrackInfoPanel()->GetRect(), meters = window.Meters()->GetRect();
  const DRect status = window.StatusBar()->GetRect();
  EXPECT_EQ(menu.top, 0);
  EXPECT_EQ(menu.Width(), workArea->width());
  // Edges are shared: a panel that starts where another ends has the same number, with no gap.
  EXPECT_EQ(filler.top, menu.bottom);
  EXPECT_EQ(info.top, filler.bottom);
  EXPECT_EQ(info.bottom, status.top);
  EXPECT_EQ(meters.right, workArea->width());
  EXPECT_EQ(meters.top, filler.bottom);
  EXPECT_EQ(status.bottom, workArea->height());
  EXPECT_TRUE(window.StatusBar()->IsLoaded());
  EXPECT_TRUE(window.FillerPanel()->IsLoaded());
  EXPECT_EQ(window.MenuBar()->ItemCount(), 1);
  EXPECT_EQ(window.MenuBar()->ItemAt(0).submenu->ItemAt(0).id, ID_APP_EXIT);
  // The command is posted, so the close is awaited while events run.
  window.Router()->PostCommand(ID_APP_EXIT);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
  g_skinsSettings.displaySkin = savedSkin;
  SetGuixFolderOverride(nullptr);
}
