// The main window's layout for each view mode, worked out by hand from the sizing rules,
// and the rules that hold a dragged frame and count monitors.
#include "gui/frame/MainFrameLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Lines(const FrameLayout& layout) {
  std::string out;
  for (const FramePlacement& p : layout.placed) {
    out += std::string(FrameWindowName(p.window)) + " " + std::to_string(p.rect.left) + " " +
           std::to_string(p.rect.top) + " " + std::to_string(p.rect.right) + " " + std::to_string(p.rect.bottom) +
           "\n";
  }
  return out;
}

FrameLayoutInputs Inputs(int userMode, bool video, bool toolbar, int width = 1920, int height = 1160) {
  FrameLayoutInputs in;
  in.userMode = userMode;
  in.inVideoMode = video;
  in.viewEditingToolBar = toolbar;
  in.usingScrollers = true;
  in.clientWidth = width;
  in.clientHeight = height;
  in.dialogBarHeight = 28;
  in.desktop = LayoutRect{0, 0, 1920, 1200};
  return in;
}

struct LayoutCase {
  const char* name;
  FrameLayoutInputs in;
  const char* expected;
};

}  // namespace

TEST(MainFrameLayout, PlacesEveryWindowOfEachViewMode) {
  FrameLayoutInputs dual2 = Inputs(2, true, false);
  dual2.desktop = LayoutRect{0, 0, 3840, 1200};
  dual2.dualMonitor = true;
  dual2.useDualMonitorIfThere = true;
  FrameLayoutInputs opened = Inputs(0, false, false);
  opened.scrollers = ScrollerForm::None;
  FrameLayoutInputs noScrollers = Inputs(1, true, false);
  noScrollers.usingScrollers = false;
  const LayoutCase cases[] = {
      // The Orvix mode: the video window between its controls and the locator, above the
      // track view; scrollers 75 high before the start-up project is open.
      {"orvix video", Inputs(1, true, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\nvideoControls 0 30 598 674\nfiller 598 30 1202 60\n"
       "videoWindow 598 60 1202 513\nvideoTimecode 598 513 1202 674\nvideoLocator 1202 30 1920 674\n"
       "trackView 172 674 1920 1050\ntrackViewInner 172 674 1920 1050\ntrackInfo 0 674 172 1050\n"
       "scrollerWindow 0 1050 1920 1125\n"},
      // With the toolbar the display window starts below the 28-pixel dialog bar and the
      // track view keeps its 20 pixels.
      {"orvix video toolbar", Inputs(1, true, true),
       "dialogBar 0 0 1920 28\nmenu 0 0 1920 30\nstatusBar 0 1097 1920 1132\nvideoControls 0 30 598 702\n"
       "filler 598 30 1202 60\nvideoWindow 598 60 1202 513\nvideoTimecode 598 513 1202 702\n"
       "videoLocator 1202 30 1920 702\ntrackView 172 722 1920 1050\ntrackViewInner 172 702 1920 1022\n"
       "trackInfo 0 722 172 1022\nscrollerWindow 0 1022 1920 1097\n"},
      // Without scrollers the track view reaches the status bar.
      {"orvix no scrollers", noScrollers,
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\nvideoControls 0 30 598 674\nfiller 598 30 1202 60\n"
       "videoWindow 598 60 1202 513\nvideoTimecode 598 513 1202 674\nvideoLocator 1202 30 1920 674\n"
       "trackView 172 674 1920 1125\ntrackViewInner 172 674 1920 1125\ntrackInfo 0 674 172 1125\n"
       "scrollerWindow 0 1125 1920 1125\n"},
      // Mode 0 without video: the track view under the menu, 200 pixels of scrollers.
      {"standard", Inputs(0, false, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 30 1920 925\ntrackViewInner 172 30 1920 925\n"
       "trackInfo 0 30 172 925\n"},
      // The start-up project open with its scrollers off: no scroller band.
      {"standard, project without scrollers", opened,
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 30 1920 1125\n"
       "trackViewInner 172 30 1920 1125\ntrackInfo 0 30 172 1125\n"},
      // Mode 0 with video: the video window and locator in a left column of the display
      // area's proportions (A = 1200 / 3.3 = 363, Bw = 453).
      {"standard video", Inputs(0, true, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 625 30 1920 925\ntrackViewInner 625 30 1920 925\n"
       "trackInfo 453 30 625 925\nvideoWindow 0 30 453 393\nvideoLocator 0 393 453 925\n"
       "scrollerWindow 0 925 1920 1125\n"},
      // Mode 2 on one monitor: the controls under the video window, the locator hidden,
      // the scrollers beside the left column.
      {"mode 2 video", Inputs(2, true, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 625 30 1920 925\ntrackViewInner 625 30 1920 925\n"
       "trackInfo 453 30 625 925\nvideoWindow 0 30 453 393\nvideoControls 0 393 453 925\n"
       "scrollerWindow 625 925 1920 1125\n"},
      // Mode 2 on two monitors: the locator on the second monitor's first quarter.
      {"mode 2 video, two monitors", dual2,
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 625 30 1920 925\ntrackViewInner 625 30 1920 925\n"
       "trackInfo 453 30 625 925\nvideoWindow 0 30 453 393\nvideoControls 0 393 453 925\n"
       "videoLocator 1920 0 2400 1200\nscrollerWindow 625 925 1920 1125\n"},
      // Mode 2 without video or a second monitor: no video window at all.
      {"mode 2", Inputs(2, false, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 30 1920 925\ntrackViewInner 172 30 1920 925\n"
       "trackInfo 0 30 172 925\nscrollerWindow 172 925 1920 1125\n"},
      // The Ravel mode: controls, timecode and logo over the track view, the mixer window
      // beside the controls, no scrollers (J = 1200 / 1.8 = 666, V = 500, X = 625).
      {"ravel", Inputs(3, false, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\nvideoControls 0 30 588 666\n"
       "videoTimecode 588 530 1213 666\nravelLogo 1213 530 1920 666\nmixer 588 30 1920 530\n"
       "trackView 172 696 1920 1125\ntrackViewInner 172 666 1920 1125\ntrackInfo 0 696 172 1125\n"},
      // The Ravel mode in video mode makes none of its own windows.
      {"ravel video", Inputs(3, true, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 696 1920 1125\n"
       "trackViewInner 172 666 1920 1125\ntrackInfo 0 696 172 1125\n"},
      // User modes 4 and 5 and mode 1 without video: the plain layout.
      {"mode 1", Inputs(1, false, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 30 1920 925\ntrackViewInner 172 30 1920 925\n"
       "trackInfo 0 30 172 925\n"},
      {"mode 5 video", Inputs(5, true, false),
       "menu 0 0 1920 30\nstatusBar 0 1125 1920 1160\ntrackView 172 30 1920 925\ntrackViewInner 172 30 1920 925\n"
       "trackInfo 0 30 172 925\n"},
      // A client narrower than 1010 hides the dialog bar, whose height still counts.
      {"narrow with toolbar", Inputs(0, false, true, 1000, 700),
       "menu 0 0 1000 30\nstatusBar 0 637 1000 672\ntrackView 90 58 1000 465\ntrackViewInner 90 30 1000 437\n"
       "trackInfo 0 30 90 437\n"},
  };
  for (const LayoutCase& c : cases) EXPECT_EQ(Lines(LayoutWindows(c.in)), c.expected) << c.name;
}

TEST(MainFrameLayout, KeepsTheDisplayWindowAndLeavesOutWindowsThatDoNotExist) {
  FrameLayoutInputs in = Inputs(1, true, true, 1920, 1160);
  const FrameLayout all = LayoutWindows(in);
  EXPECT_TRUE(all.dialogBarShown);
  EXPECT_EQ(all.top, 28);
  EXPECT_EQ(all.scrollerHeight, 75);
  EXPECT_EQ(all.displayWindow, (LayoutRect{0, 28, 1920, 1160}));
  // A window that could not be made keeps its place empty; the others stay.
  const FrameLayout some =
      LayoutWindows(in, {FrameWindow::Menu, FrameWindow::StatusBar, FrameWindow::TrackView, FrameWindow::TrackInfo});
  EXPECT_EQ(Lines(some),
            "menu 0 0 1920 30\nstatusBar 0 1097 1920 1132\ntrackView 172 722 1920 1050\n"
            "trackViewInner 172 702 1920 1022\ntrackInfo 0 722 172 1022\n");
  EXPECT_FALSE(some.dialogBarShown && some.Find(FrameWindow::DialogBar) != nullptr);
  // Full-screen video moves the display window alone.
  in.fullScreenVideo = true;
  const FrameLayout full = LayoutWindows(in);
  EXPECT_TRUE(full.placed.size() <= 1u);
  EXPECT_EQ(full.Find(FrameWindow::Menu), nullptr);
  // A narrow client: no dialog bar, T still 28.
  in = Inputs(0, false, true, 1009, 800);
  const FrameLayout narrow = LayoutWindows(in);
  EXPECT_FALSE(narrow.dialogBarShown);
  EXPECT_EQ(narrow.top, 28);
  EXPECT_EQ(narrow.Find(FrameWindow::DialogBar), nullptr);
}

TEST(MainFrameLayout, ScrollerHeightFollowsTheModeUntilTheProjectIsOpen) {
  struct Case {
    int mode;
    bool video;
    bool using_;
    ScrollerForm form;
    int height;
  } cases[] = {
      {0, false, true, ScrollerForm::NotYetKnown, 200}, {1, true, true, ScrollerForm::NotYetKnown, 75},
      {1, false, true, ScrollerForm::NotYetKnown, 200}, {3, false, true, ScrollerForm::NotYetKnown, 0},
      {3, false, true, ScrollerForm::Large, 200},       {1, true, true, ScrollerForm::Small, 75},
      {1, true, true, ScrollerForm::None, 0},           {0, false, false, ScrollerForm::Large, 0},
  };
  for (const Case& c : cases) {
    FrameLayoutInputs in = Inputs(c.mode, c.video, false);
    in.usingScrollers = c.using_;
    in.scrollers = c.form;
    EXPECT_EQ(LayoutWindows(in).scrollerHeight, c.height) << c.mode << " " << c.video << " " << int(c.form);
  }
}

TEST(MainFrameLayout, CountsMonitorsAndHoldsADraggedFrame) {
  EXPECT_TRUE(IsDualMonitor(3840, 1200));
  EXPECT_TRUE(IsDualMonitor(3840, 1080));
  EXPECT_FALSE(IsDualMonitor(2560, 1280));  // exactly twice as wide
  EXPECT_FALSE(IsDualMonitor(1920, 1200));
  EXPECT_FALSE(IsDualMonitor(1920, 0));

  const LayoutRect desktop{0, 0, 1920, 1200};
  EXPECT_EQ(SizingRect({0, 0, 400, 300}, desktop), (LayoutRect{0, 0, 506, 380}));
  EXPECT_EQ(SizingRect({100, 50, 900, 700}, desktop), (LayoutRect{100, 50, 900, 700}));
  // Too wide: the area's width from its left edge, the bottom kept; too high: the area's height.
  EXPECT_EQ(SizingRect({300, 40, 2400, 600}, desktop), (LayoutRect{0, 40, 1920, 600}));
  EXPECT_EQ(SizingRect({10, 40, 600, 1500}, desktop), (LayoutRect{10, 0, 600, 1200}));
  // On two monitors the frame keeps to the half it started on.
  const LayoutRect wide{0, 0, 3840, 1200};
  EXPECT_EQ(SizingArea(wide, true, true), (LayoutRect{0, 0, 1920, 1200}));
  EXPECT_EQ(SizingArea(wide, true, false), (LayoutRect{1920, 0, 3840, 1200}));
  EXPECT_EQ(SizingArea(wide, false, true), wide);
  EXPECT_EQ(SizingRect({0, 0, 2500, 900}, SizingArea(wide, true, false)), (LayoutRect{1920, 0, 3840, 900}));
}

TEST(MainFrameLayout, NamesEveryWindowBothWays) {
  for (const char* name : {"menu", "statusBar", "trackView", "trackViewInner", "trackInfo", "videoWindow",
                           "videoControls", "videoTimecode", "videoLocator", "filler", "ravelLogo", "mixer",
                           "scrollerWindow", "dialogBar"}) {
    const std::optional<FrameWindow> w = FrameWindowFromName(name);
    ASSERT_TRUE(w.has_value()) << name;
    EXPECT_STREQ(FrameWindowName(*w), name);
  }
  EXPECT_FALSE(FrameWindowFromName("toolbar").has_value());
}
