/*
 * Works out where the main window's parts go, as plain arithmetic on sizes and mode flags without
 * touching a real window. WindowsForMode lists the windows a mode has, and LayoutWindows computes
 * their rectangles and passes them through Placer, which drops those not in the list. The result
 * also carries the toolbar, scroller and display measures. Separate helpers detect a double-width
 * desktop and limit a dragged frame to its area.
 */
#include "gui/frame/MainFrameLayout.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Serves the lookup in both directions. A new window needs a row here and a larger array size; a
// size without its row would leave a null name for the search by name to compare with.
constexpr std::array<std::pair<FrameWindow, const char*>, 14> kWindowNames{{
    {FrameWindow::Menu, "menu"},
    {FrameWindow::StatusBar, "statusBar"},
    {FrameWindow::DialogBar, "dialogBar"},
    {FrameWindow::TrackView, "trackView"},
    {FrameWindow::TrackViewInner, "trackViewInner"},
    {FrameWindow::TrackInfo, "trackInfo"},
    {FrameWindow::VideoWindow, "videoWindow"},
    {FrameWindow::VideoControls, "videoControls"},
    {FrameWindow::VideoTimecode, "videoTimecode"},
    {FrameWindow::VideoLocator, "videoLocator"},
    {FrameWindow::Filler, "filler"},
    {FrameWindow::RavelLogo, "ravelLogo"},
    {FrameWindow::Mixer, "mixer"},
    {FrameWindow::ScrollerWindow, "scrollerWindow"},
}};

// Cuts toward zero, so 408.75 becomes 408.
int Truncate(double value) { return static_cast<int>(value); }

/// Places windows that exist, in order.
class Placer {
 public:
  // Keeps references, so the layout and the list must outlive the placer.
  Placer(FrameLayout& layout, const std::vector<FrameWindow>& existing) : m_layout(layout), m_existing(existing) {}
  void Place(FrameWindow window, int left, int top, int right, int bottom) {
    // TrackViewInner is let through because WindowsForMode never lists it; the test would
    // otherwise drop it.
    if (window != FrameWindow::TrackViewInner &&
        std::find(m_existing.begin(), m_existing.end(), window) == m_existing.end())
      return;
    m_layout.placed.push_back(FramePlacement{window, LayoutRect{left, top, right, bottom}});
  }

 private:
  FrameLayout& m_layout;
  const std::vector<FrameWindow>& m_existing;
};

}  // namespace

const char* FrameWindowName(FrameWindow window) {
  for (const auto& [w, name] : kWindowNames)
    if (w == window) return name;
  return "?";
}

// The match is exact, case included.
std::optional<FrameWindow> FrameWindowFromName(std::string_view name) {
  for (const auto& [w, n] : kWindowNames)
    if (name == n) return w;
  return std::nullopt;
}

// The pointer leads into the placed vector and goes stale once that changes. Null means the window
// got no rectangle.
const LayoutRect* FrameLayout::Find(FrameWindow window) const {
  for (const FramePlacement& p : placed)
    if (p.window == window) return &p.rect;
  return nullptr;
}

// 3840x1080 gives 3.56 and counts as dual, 1920x1080 gives 1.78 and does not, nor does exactly
// 2.0. The height test comes first to keep zero out of the division.
bool IsDualMonitor(int desktopWidth, int desktopHeight) {
  return desktopHeight > 0 && static_cast<double>(desktopWidth) / desktopHeight > 2.0;
}

LayoutRect SizingArea(const LayoutRect& desktop, bool dualMonitor, bool startOnLeft) {
  if (!dualMonitor) return desktop;
  LayoutRect area = desktop;
  // Adding the left edge keeps this right for a desktop that does not begin at 0: left 100 and
  // width 2000 give 1100.
  const int middle = desktop.left + desktop.Width() / 2;
  if (startOnLeft) {
    area.right = middle;
  } else {
    area.left = middle;
  }
  return area;
}

LayoutRect SizingRect(const LayoutRect& dragged, const LayoutRect& area) {
  LayoutRect r = dragged;
  if (r.Width() > area.Width()) {
    r.left = area.left;
    r.right = area.right;
  }
  if (r.Height() > area.Height()) {
    r.top = area.top;
    r.bottom = area.top + area.Height();
  }
  // The minimum comes last and so wins: in an area narrower than kFrameMinWidth the frame sticks
  // out on the right.
  if (r.Width() < kFrameMinWidth) r.right = r.left + kFrameMinWidth;
  if (r.Height() < kFrameMinHeight) r.bottom = r.top + kFrameMinHeight;
  return r;
}

std::vector<FrameWindow> WindowsForMode(const FrameLayoutInputs& in) {
  std::vector<FrameWindow> w{FrameWindow::TrackInfo, FrameWindow::TrackView, FrameWindow::Menu, FrameWindow::StatusBar,
                             FrameWindow::ScrollerWindow};
  if (in.viewEditingToolBar) w.push_back(FrameWindow::DialogBar);
  if (in.inVideoMode || in.dualMonitor) w.push_back(FrameWindow::VideoWindow);
  // The locator: a child of the display window in video mode, a window of its own on the
  // second monitor in user mode 2.
  if (in.inVideoMode || (in.dualMonitor && in.useDualMonitorIfThere && in.userMode == 2))
    w.push_back(FrameWindow::VideoLocator);
  if (in.inVideoMode) {
    if (in.userMode == 1 || in.userMode == 2) w.push_back(FrameWindow::VideoControls);
    if (in.userMode == 1) {
      w.push_back(FrameWindow::VideoTimecode);
      w.push_back(FrameWindow::Filler);
    }
  } else if (in.userMode == 3) {
    w.push_back(FrameWindow::VideoControls);
    w.push_back(FrameWindow::VideoTimecode);
    w.push_back(FrameWindow::RavelLogo);
    w.push_back(FrameWindow::Mixer);
  }
  return w;
}

FrameLayout LayoutWindows(const FrameLayoutInputs& in) { return LayoutWindows(in, WindowsForMode(in)); }

FrameLayout LayoutWindows(const FrameLayoutInputs& in, const std::vector<FrameWindow>& existing) {
  FrameLayout layout;
  Placer place(layout, existing);
  const int W = in.clientWidth;
  const int Hc = in.clientHeight;
  // The dialog bar's height counts while the editing toolbar is on, also when the bar
  // itself is hidden for a narrow window.
  const int T = in.viewEditingToolBar ? in.dialogBarHeight : 0;
  layout.top = T;
  layout.dialogBarShown = in.viewEditingToolBar && W >= kDialogBarMinClientWidth;
  if (layout.dialogBarShown) place.Place(FrameWindow::DialogBar, 0, 0, W, T);

  layout.displayArea = in.desktop;
  // Halves just the right edge, so heights taken from the display area below do not change.
  if (in.dualMonitor && !in.useDualMonitorIfThere && in.startOnLeft) layout.displayArea.right /= 2;

  // The full scroller form keeps 200. While the form is unknown the mode decides: 0 in user mode
  // 3, 75 in video mode with user mode 1, otherwise 200.
  int S = 200;
  if (!in.usingScrollers) {
    S = 0;
  } else if (in.scrollers == ScrollerForm::NotYetKnown) {
    if (in.userMode == 3) {
      S = 0;
    } else if (in.inVideoMode && in.userMode == 1) {
      S = 75;
    }
  } else if (in.scrollers == ScrollerForm::None) {
    S = 0;
  } else if (in.scrollers == ScrollerForm::Small) {
    S = 75;
  }
  layout.scrollerHeight = S;

  const int H = Hc - T;
  layout.displayWindow = LayoutRect{0, T, W, T + H};
  // Full-screen video needs just the display rectangle; of the windows, at most the dialog bar has
  // been placed by now.
  if (in.fullScreenVideo) return layout;

  const int Dh = layout.displayArea.Height();
  // A display height of 1080 gives A = 327 and Bw = 408, the size of the picture; a client width
  // of 1600 gives G = 144, the width of the track info column.
  const int A = Truncate(Dh / 3.3);
  const int Bw = Truncate(A * 1.25);
  const int G = Truncate(W * 0.09);
  place.Place(FrameWindow::Menu, 0, 0, W, kFrameMenuHeight);
  place.Place(FrameWindow::StatusBar, 0, H - kFrameStatusHeight, W, H);
  const int b = H - S - kFrameStatusHeight;
  // The track view sits 20 pixels higher in the Orvix and Ravel modes without the toolbar.
  const int raise = in.viewEditingToolBar ? 0 : 20;

  if ((in.inVideoMode && in.userMode == 0) || in.userMode == 2) {
    // In video mode the track info stands right of the picture: with Bw 408 and G 144 it spans 408
    // to 552 and the tracks start at 552. Otherwise L - G is 0 and it sits at the left edge.
    const int L = in.inVideoMode ? Bw + G : G;
    place.Place(FrameWindow::TrackView, L, T + 30, W, Hc - S - 35);
    place.Place(FrameWindow::TrackViewInner, L, 30, W, b);
    place.Place(FrameWindow::TrackInfo, L - G, 30, L, b);
    place.Place(FrameWindow::VideoWindow, 0, 30, Bw, A + 30);
    if (in.inVideoMode) {
      place.Place(in.userMode == 0 ? FrameWindow::VideoLocator : FrameWindow::VideoControls, 0, A + 30, Bw, b);
    }
    if (in.userMode == 2 && in.dualMonitor) {
      const int X = layout.displayArea.right;
      // Takes the first quarter of the right half: X = 3840 gives 1920 to 2400.
      place.Place(FrameWindow::VideoLocator, X / 2, 0, X / 2 + (X - X / 2) / 4, layout.displayArea.bottom);
    }
    place.Place(FrameWindow::ScrollerWindow, in.userMode == 2 ? L : 0, b, W, H - 35);
  } else if (in.inVideoMode && in.userMode == 1) {
    // With Hc 1000, W 1600 and no toolbar: J = 555, V = 390, X = 520, M = 26, C = 490. The middle
    // column then stacks filler 30 to 56, picture 56 to 446 and timecode 446 to 585.
    const int J = Truncate(Hc / 1.8);
    const int V = Truncate(Hc / 2.56);
    const int X = V * 4 / 3;
    const int M = Truncate(Hc / 38.4);
    const int C = Truncate((W - X) / 2.2);
    place.Place(FrameWindow::VideoControls, 0, 30, C, J + T + 30);
    place.Place(FrameWindow::Filler, C, 30, C + X, M + 30);
    place.Place(FrameWindow::VideoWindow, C, M + 30, C + X, M + 30 + V);
    place.Place(FrameWindow::VideoTimecode, C, M + 30 + V, C + X, J + T + 30);
    place.Place(FrameWindow::VideoLocator, C + X, 30, W, J + T + 30);
    // Without the toolbar this equals J + 30, so the tracks begin right where the upper row ends.
    const int top = J + T + 50 - raise;
    place.Place(FrameWindow::TrackView, G, top, W, Hc - S - 35);
    place.Place(FrameWindow::TrackViewInner, G, J + T + 30, W, b);
    place.Place(FrameWindow::TrackInfo, 0, top, G, b);
    place.Place(FrameWindow::ScrollerWindow, 0, b, W, H - 35);
  } else if (in.userMode == 3) {
    // Sized from the display height, not the client height, so resizing the frame leaves J and V
    // alone. A height of 1080 without a toolbar gives J = 600, V = 450 and X = 562.
    const int J = Truncate(Dh / 1.8 - T);
    const int V = Truncate(Dh / 2.4);
    const int X = Truncate(V * 1.25);
    const int C = Truncate((W - X) / 2.2);
    place.Place(FrameWindow::VideoControls, 0, 30, C, J);
    place.Place(FrameWindow::VideoTimecode, C, V - T + 30, C + X, J);
    place.Place(FrameWindow::RavelLogo, C + X, V - T + 30, W, J);
    place.Place(FrameWindow::Mixer, C, T + 30, W, V + 30);
    const int top = J + 50 - raise;
    place.Place(FrameWindow::TrackView, G, top, W, Hc - S - 35);
    place.Place(FrameWindow::TrackViewInner, G, J, W, b);
    place.Place(FrameWindow::TrackInfo, 0, top, G, b);
  } else {
    // User modes 0 and 1 outside video mode land here. The scroller window gets no rectangle in
    // this branch, so Find returns null for it.
    place.Place(FrameWindow::TrackView, G, T + 30, W, Hc - S - 35);
    place.Place(FrameWindow::TrackViewInner, G, 30, W, b);
    place.Place(FrameWindow::TrackInfo, 0, 30, G, b);
  }
  return layout;
}
