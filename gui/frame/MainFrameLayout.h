// Where the main window puts its windows: pure geometry over the client size, the
// desktop and the view settings, so that every view mode can be checked without a window.
//
// The display window covers the client area below the dialog bar (T pixels high while
// the editing toolbar is on, 0 otherwise); the drawn menu runs along its top (30 pixels)
// and the status bar along its bottom (35 pixels); the rest depends on the user mode
// (1 the Orvix mode, 3 the Ravel mode) and "In Video Mode". The track view's rectangle is
// in the frame's client coordinates, every other one in the display window's (the same
// while T is 0); the mixer window's is the client rectangle it covers on the screen.
//
// No Qt here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const LayoutRect&) const = default;
};

/// The windows the main window lays out, with the names the developer tool prints.
enum class FrameWindow {
  Menu,
  StatusBar,
  DialogBar,
  TrackView,
  TrackViewInner,  // the track view's own drawing rectangle
  TrackInfo,
  VideoWindow,
  VideoControls,
  VideoTimecode,
  VideoLocator,
  Filler,
  RavelLogo,
  Mixer,
  ScrollerWindow,
};
const char* FrameWindowName(FrameWindow window);
std::optional<FrameWindow> FrameWindowFromName(std::string_view name);

/// What the scroller window shows once the start-up project is open.
enum class ScrollerForm { NotYetKnown, None, Small, Large };

struct FrameLayoutInputs {
  // Settings: "Global Setup" / "User Mode", "In Video Mode", "Using Scrollers",
  // "useDualMonitorIfThere"; "Editor" / "viewEditingToolBar".
  int userMode = 0;
  bool inVideoMode = false;
  bool usingScrollers = true;
  bool useDualMonitorIfThere = false;
  bool viewEditingToolBar = false;
  int clientWidth = 0;
  int clientHeight = 0;
  /// The dialog bar's height (T while the editing toolbar is on).
  int dialogBarHeight = 0;
  /// The desktop the program may use (the virtual screen).
  LayoutRect desktop;
  /// Set once at creation from the desktop's shape (see IsDualMonitor) and
  /// "-StartOnRightMonitor".
  bool dualMonitor = false;
  bool startOnLeft = true;
  /// Before the start-up project is open the scroller height follows the mode; after it,
  /// the scroller window's form.
  ScrollerForm scrollers = ScrollerForm::NotYetKnown;
  bool fullScreenVideo = false;
};

struct FramePlacement {
  FrameWindow window;
  LayoutRect rect;
};

struct FrameLayout {
  /// Every window placed (and shown), in the order placed.
  std::vector<FramePlacement> placed;
  bool dialogBarShown = false;
  /// T, the scroller height S, and the display window at (0, T) of the client width and
  /// H = client height - T.
  int top = 0;
  int scrollerHeight = 0;
  LayoutRect displayWindow;
  /// The display area: the desktop, with its right half cut off for a program held on
  /// the left of two monitors.
  LayoutRect displayArea;

  const LayoutRect* Find(FrameWindow window) const;
};

/// Which windows exist in a view mode: the windows the main window makes for it (the
/// video window only in video mode or with two monitors, the Ravel logo and the mixer
/// only in the Ravel mode without video, ...). Windows that do not exist are not placed.
std::vector<FrameWindow> WindowsForMode(const FrameLayoutInputs& in);

/// The layout of every window that exists in the mode.
FrameLayout LayoutWindows(const FrameLayoutInputs& in);
/// The same for the windows given (a window that could not be made is left out).
FrameLayout LayoutWindows(const FrameLayoutInputs& in, const std::vector<FrameWindow>& existing);

/// A desktop wider than twice its height is two monitors side by side (3840 x 1200 is,
/// 2560 x 1280 is not).
bool IsDualMonitor(int desktopWidth, int desktopHeight);

/// The part of the desktop the frame may cover: the whole desktop, or with two monitors
/// the half the program runs on.
LayoutRect SizingArea(const LayoutRect& desktop, bool dualMonitor, bool startOnLeft);

/// The frame rectangle a drag is held at: inside the sizing area (too wide, the area's
/// width at its left edge; too high, the area's height from its top), then at least
/// 506 by 380.
LayoutRect SizingRect(const LayoutRect& dragged, const LayoutRect& area);
constexpr int kFrameMinWidth = 506;
constexpr int kFrameMinHeight = 380;

/// The width from which the dialog bar is shown.
constexpr int kDialogBarMinClientWidth = 1010;
constexpr int kFrameMenuHeight = 30;
constexpr int kFrameStatusHeight = 35;
