#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"

namespace {

/// A display window on the fake timer and window, created windowed at 640 x 400 on a
/// 1920 x 1200 screen, on the manual clock of the test main, which the test moves.
struct LoopFixture : ::testing::Test {
  void SetUp() override {
    win = std::make_unique<CDXWin>(services);
    win->SetView(&view);
    win->SetWindowedChild(DRect{0, 0, 640, 400});
  }
  void TearDown() override { win.reset(); }
  JournalChild& AddChild(uint32_t colour, const DRect& rect) {
    children.push_back(std::make_unique<JournalChild>(static_cast<int>(children.size()), colour, &journal, &journalLock));
    children.back()->MoveWindow(rect);
    win->AddChildWindow(children.back().get());
    return *children.back();
  }
  /// One call of the loop `ms` after the previous frame boundary.
  void CallAfter(double ms) {
    clock.AdvanceMicroseconds(static_cast<int64_t>(std::lround(ms * 1000)));
    win->DrawerProcess();
  }
  std::vector<std::string> TakeJournal() {
    std::lock_guard<std::mutex> hold(journalLock);
    std::vector<std::string> out;
    out.swap(journal);
    return out;
  }

  ManualClock& clock = GuiTestClock();  // installed for the whole run by the test main
  FakeLoopServices services;
  FakeDDWinView view;
  std::unique_ptr<CDXWin> win;
  std::vector<std::unique_ptr<JournalChild>> children;
  std::vector<std::string> journal;
  std::mutex journalLock;
};

}  // namespace

TEST_F(LoopFixture, CreationArmsTheFirstFrameAtTheFrameDelay) {
  LogCapture log;
  ASSERT_EQ(win->OnCreate(), 0);
  EXPECT_TRUE(log.Contains("------------------- Windowed Mode 640x400 on a 1920x1200x32 screen"));
  EXPECT_TRUE(log.Contains("Software emulated 3D Device created successfully"));
  EXPECT_TRUE(win->IsLoopArmed());
  ASSERT_EQ(services.Armed(), 1u);
  // 60 Hz less the timer margin (2 ms without a processor description, 1 above 1000 MHz).
  EXPECT_EQ(services.LastDelay(), static_cast<uint32_t>(1000.0 / 60 - win->TimerMargin()));
  EXPECT_EQ(services.blankWaits.load(), 1);  // the first frame starts at a blank
  EXPECT_EQ(win->BackSurface().Width(), 1920);
  EXPECT_TRUE(win->IsChildDrawingEnabled());
}

TEST_F(LoopFixture, FrameDelayFollowsRefreshRateAndMargin) {
  struct Case {
    int refresh, limit;
    uint32_t expected;  // with margin 2
  } cases[] = {{60, 0, 14}, {75, 0, 11}, {60, 50, 18}, {50, 60, 18}};
  for (const Case& c : cases) {
    FakeLoopServices s;
    FakeDDWinView v;
    v.refresh = c.refresh;
    CDXWin w(s);
    w.SetView(&v);
    w.SetWindowedChild(DRect{0, 0, 100, 100});
    w.SetRefreshLimit(c.limit);
    ASSERT_EQ(w.OnCreate(), 0);
    const uint32_t expected = static_cast<uint32_t>(1000.0 / w.RefreshRate() - w.TimerMargin());
    EXPECT_EQ(w.FrameDelay(), expected) << c.refresh << " Hz limited to " << c.limit;
    if (w.TimerMargin() == 2) {
      EXPECT_EQ(w.FrameDelay(), c.expected);
    }
    w.StopDrawThread();
  }
}

// The pacing rules: a call on time (within 0.1 ms of its period) and above the last line
// waits the frame delay, after waiting for the blank when the raster is mid-screen; a
// call within 2 ms past its period waits the frame delay less 2 ms; later, 5 ms.
TEST_F(LoopFixture, PacingTableAgainstAFakeClock) {
  ASSERT_EQ(win->OnCreate(), 0);
  const uint32_t frame = win->FrameDelay();
  const uint32_t shortened = static_cast<uint32_t>(1000.0 / 60 - win->TimerMargin() - 2);
  struct Case {
    double ms;
    int scanLine;
    uint32_t delay;
    bool waitsForBlank;
  } cases[] = {
      {15.0, 500, frame, true},       // on time, mid-screen: wait for the blank
      {16.0, 5, frame, false},        // on time in the first 10 lines: no wait
      {16.0, 11, frame, true},
      {16.0, 1149, frame, true},
      {16.0, 1150, frame, false},     // within the last 50 lines: no wait
      {16.0, -1, frame, false},       // in the blank counts as line 0
      {16.0, 1199, shortened, false}, // on the last line: as if late
      {16.75, 1160, frame, false},    // within 0.1 ms past the period
      {16.8, 500, shortened, false},  // just past the 0.1 ms
      {18.6, 500, shortened, false},  // within 2 ms past
      {18.7, 500, 5, false},          // more than 2 ms past
      {40.0, 500, 5, false},
  };
  for (const Case& c : cases) {
    services.scanLine = c.scanLine;
    const int waitsBefore = services.blankWaits;
    CallAfter(c.ms);
    EXPECT_EQ(services.LastDelay(), c.delay) << c.ms << " ms at line " << c.scanLine;
    EXPECT_EQ(services.blankWaits - waitsBefore, c.waitsForBlank ? 1 : 0) << c.ms << " ms at line " << c.scanLine;
  }
}

namespace {

/// A window whose present takes `presentMs` of the manual clock.
class SlowPresentWin : public CDXWin {
 public:
  SlowPresentWin(FrameLoopServices& services, ManualClock& clock) : CDXWin(services), m_clock(clock) {}
  bool DrawBackSurfaceToPrimarySurface(bool* failed) override {
    const bool ok = CDXWin::DrawBackSurfaceToPrimarySurface(failed);
    m_clock.AdvanceMicroseconds(presentUs);
    return ok;
  }
  int64_t presentUs = 0;

 private:
  ManualClock& m_clock;
};

}  // namespace

// The next call's delay counts from the frame boundary (the reading after the wait for
// the blank), so the present's own time is not added to it; the delay stays the table's.
TEST_F(LoopFixture, TheNextCallCountsFromTheFrameBoundaryNotFromThePresent) {
  auto slow = std::make_unique<SlowPresentWin>(services, clock);
  SlowPresentWin& w = *slow;
  win = std::move(slow);
  win->SetView(&view);
  win->SetWindowedChild(DRect{0, 0, 640, 400});
  ASSERT_EQ(win->OnCreate(), 0);
  const uint32_t shortened = static_cast<uint32_t>(1000.0 / 60 - win->TimerMargin() - 2);
  struct Case {
    int64_t presentUs;
    double ms;  // after the previous present ended (the previous boundary is that present earlier)
    int scanLine;
    uint32_t delay;
  } cases[] = {
      {1500, 15.0, 500, win->FrameDelay()},  // on time: from the boundary, not 1.5 ms later
      {1900, 14.5, 500, win->FrameDelay()},  // 16.0 ms after the boundary
      {0, 14.0, 1150, win->FrameDelay()},    // 15.9 ms
      {1000, 16.5, 1199, shortened},         // on the last line
      {2000, 17.0, 500, shortened},          // 18.0 ms: within 2 ms past
      {600, 17.0, 500, 5u},                  // 19.0 ms: late
      {0, 200.0, 500, 5u},
  };
  for (const Case& c : cases) {
    w.presentUs = c.presentUs;
    services.scanLine = c.scanLine;
    clock.AdvanceMicroseconds(static_cast<int64_t>(std::lround(c.ms * 1000)));
    const int64_t boundary = clock.Counter();  // the fake wait for the blank takes no time
    win->DrawerProcess();
    EXPECT_EQ(services.LastDelay(), c.delay) << c.ms << " ms at line " << c.scanLine;
    EXPECT_EQ(services.LastOrigin(), boundary) << c.ms << " ms at line " << c.scanLine;
    EXPECT_EQ(clock.Counter(), boundary + c.presentUs * 1000);
  }
  // A lost surface backs off 500 ms from the same boundary.
  win->BackSurface().Surface()->lost = true;
  clock.AdvanceMicroseconds(15000);
  const int64_t boundary = clock.Counter();
  win->DrawerProcess();
  EXPECT_EQ(services.LastDelay(), 500u);
  EXPECT_EQ(services.LastOrigin(), boundary);
}

// The simulated raster of the system services: the wait for the blank never ends before
// the blank begins (checked as an order of clock readings, never as a lateness), from
// any point of the period.
TEST(SystemFrameLoopServices, TheWaitForTheBlankEndsInsideTheBlankNeverBefore) {
  InstallClock(nullptr);  // the system clock, for the real wait
  FrameLoopServices& services = SystemFrameLoopServices();
  ClockSource& system = CurrentClock();
  const int64_t frequency = system.CounterFrequency();
  ASSERT_GT(frequency, 0);
  const auto nowNs = [&] { return static_cast<int64_t>(static_cast<long double>(system.Counter()) * 1e9L / frequency); };
  for (const int refresh : {60, 50, 75}) {
    const int64_t period = 1000000000LL / refresh;  // whole nanoseconds, as the raster counts them
    for (int round = 0; round < 12; ++round) {
      std::this_thread::sleep_for(std::chrono::microseconds(1300 * round));  // any phase
      const int64_t before = nowNs();
      // The next blank's start after `before` (the last 5 % of each period).
      const int64_t start = (before / period + 1) * period - period / 20;
      const int64_t expected = start > before ? start : start + period;
      services.WaitForVerticalBlank(refresh);
      const int64_t after = nowNs();
      EXPECT_GE(after, expected - 1) << refresh << " Hz, round " << round << ": from " << before << " to " << after
                                     << ", blank at " << expected;
    }
  }
  InstallClock(&GuiTestClock());
}

TEST_F(LoopFixture, EachFrameShowsThePreviousOneThenDrawsChildrenInSlotOrder) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{10, 10, 110, 60});
  AddChild(0xFF00FF00, DRect{120, 10, 220, 60});
  AddChild(0xFF0000FF, DRect{230, 10, 330, 60});
  ASSERT_EQ(win->OnCreate(), 0);
  EXPECT_EQ(a.surfacesMade, 1);
  CallAfter(16);
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"o0", "o1", "o2", "u0", "u1", "u2", "s0", "s1", "s2"}));
  // The first present showed the empty back surface; the second shows the children.
  const auto frontPixel = [&](int x, int y) {
    uint32_t p = 0;
    win->WithFrontImage([&](PixelImage& front, const DRect&) { p = front.Pixel(x, y); });
    return p & 0xFFFFFF;
  };
  EXPECT_EQ(frontPixel(20, 20), 0u);
  CallAfter(16);
  EXPECT_EQ(frontPixel(20, 20), 0xFF0000u);
  EXPECT_EQ(frontPixel(150, 20), 0x00FF00u);
  EXPECT_EQ(frontPixel(300, 59), 0x0000FFu);
  EXPECT_EQ(frontPixel(700, 20), 0u);  // outside the window area nothing is shown
  EXPECT_GE(view.updates.load(), 2);
}

TEST_F(LoopFixture, ChildSlotsAreReusedAndPassesSkipChildrenWithoutWindows) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  JournalChild& b = AddChild(0xFF00FF00, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  EXPECT_TRUE(win->AddChildWindow(&a));  // already listed
  EXPECT_EQ(win->ChildSlotCount(), 2);
  win->RemoveChildWindow(&a);
  EXPECT_EQ(win->ChildAt(0), nullptr);
  JournalChild& c = AddChild(0xFF0000FF, DRect{0, 0, 10, 10});
  EXPECT_EQ(win->ChildAt(0), &c);  // the lowest empty slot
  EXPECT_EQ(win->ChildSlotCount(), 2);
  b.SetHasWindow(false);
  CallAfter(16);
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"o2", "u2", "s2"}));
  LogCapture log;
  EXPECT_FALSE(win->AddChildWindow(nullptr));
  EXPECT_TRUE(log.Contains("CDDWin::AddChildWindow - pChildWindow was not a valid pointer"));
}

TEST_F(LoopFixture, SurfacesOfChildrenAndTheDrawingFlag) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  AddChild(0xFF00FF00, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  // After removing every child nothing is drawn, even for a child added later, until
  // the surfaces are made again.
  win->RemoveAllChildWindows();
  EXPECT_FALSE(win->IsChildDrawingEnabled());
  win->AddChildWindow(&a);
  CallAfter(16);
  EXPECT_TRUE(TakeJournal().empty());
  // With slot 0 empty no child's surfaces are made, yet drawing is enabled.
  {
    LogCapture log;
    win->RemoveAllChildWindows();
    JournalChild extra(9, 0, nullptr, nullptr);
    win->AddChildWindow(&extra);
    win->RemoveChildWindow(&extra);
    win->AddChildWindow(&a);
    win->RemoveChildWindow(&a);
    ASSERT_TRUE(win->CreateCustomSurfaces());
    EXPECT_FALSE(log.Contains("About to go through all windows creating surfaces"));
    EXPECT_TRUE(win->IsChildDrawingEnabled());
  }
  // A failure while making them is reported as a failure, with drawing left off.
  win->AddChildWindow(&a);
  a.throwInCreate = true;
  LogCapture log;
  EXPECT_FALSE(win->CreateCustomSurfaces());
  EXPECT_TRUE(log.Contains("DX_Win::CreateCustomSurfaces - Caught an exception"));
  EXPECT_FALSE(win->IsChildDrawingEnabled());
}

TEST_F(LoopFixture, AFailureMakingSurfacesRefusesTheWindow) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  a.throwInCreate = true;
  LogCapture log;
  EXPECT_EQ(win->OnCreate(), -1);
  EXPECT_TRUE(log.Contains("CDDWin::InitialiseWindowScreen - CreateCustomSurfaces() failed"));
  EXPECT_FALSE(win->IsLoopArmed());
}

TEST_F(LoopFixture, ALostSurfaceSkipsTheFrameBacksOffAndAsksForTheChildrenAgain) {
  AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  CallAfter(16);
  TakeJournal();
  LogCapture log;
  win->BackSurface().Surface()->lost = true;
  CallAfter(16);
  EXPECT_EQ(services.LastDelay(), 500u);
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_TRUE(log.Contains("DrawBackSurfaceToPrimarySurface - Blit from back surface to primary surface failed"));
  EXPECT_TRUE(log.Contains("----- Restoring Surfaces-----"));
  EXPECT_FALSE(IsSurfaceLost(win->BackSurface()));
  EXPECT_EQ(view.Messages(), (std::vector<uint32_t>{kMsgSetUpChildWindows}));
  // Until the frame has set the children up again the passes draw nothing.
  CallAfter(500);
  EXPECT_EQ(services.LastDelay(), 5u);  // far past its period
  EXPECT_TRUE(TakeJournal().empty());
  ASSERT_TRUE(win->CreateCustomSurfaces());
  CallAfter(16);
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"o0", "u0", "s0"}));
}

TEST_F(LoopFixture, DisabledDrawingStopsTheLoopUntilARestartPath) {
  ASSERT_EQ(win->OnCreate(), 0);
  const size_t armed = services.Armed();
  win->OnSize(1 /*minimised*/, 0, 0);
  CallAfter(16);
  EXPECT_EQ(services.Armed(), armed);
  EXPECT_FALSE(win->IsLoopArmed());
  win->OnSize(0 /*restored*/, 640, 400);
  EXPECT_FALSE(win->IsLoopArmed());  // restoring alone does not restart it
  win->OnActivateApp(true);
  EXPECT_TRUE(win->IsLoopArmed());
  EXPECT_EQ(services.Armed(), armed + 1);
}

TEST_F(LoopFixture, ExclusiveModeIsLoggedOnceAndTheLoopIdles) {
  AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  LogCapture log;
  win->SetExclusiveModeTaken(true);
  for (int i = 0; i < 3; ++i) {
    CallAfter(16);
    EXPECT_EQ(services.LastDelay(), win->FrameDelay());
  }
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_EQ(log.Count("WARNING - Have detected somebody has directdraw exclusive mode DrawerProcess will stop drawing"), 1);
  win->SetExclusiveModeTaken(false);
  CallAfter(16);
  CallAfter(16);
  EXPECT_EQ(log.Count("Who ever had direct draw exclusive mode has released it now."), 1);
  EXPECT_FALSE(TakeJournal().empty());
}

TEST_F(LoopFixture, FailuresNeverLeaveTheLoopThread) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  LogCapture log;
  win->SetTimeSource([]() -> double { throw std::runtime_error("no engine"); });
  a.throwInScene = true;
  EXPECT_NO_THROW(CallAfter(16));
  EXPECT_TRUE(log.Contains("DrawerProcess:: Caught an EXCEPTION getting the current time"));
  EXPECT_EQ(view.Failures(), (std::vector<std::string>{"a child failed to draw"}));
  // The next frame was armed before drawing; the loop goes on.
  EXPECT_TRUE(win->IsLoopArmed());
  a.throwInScene = false;
  win->SetTimeSource([] { return 48000.0; });
  EXPECT_NO_THROW(CallAfter(16));
}

TEST_F(LoopFixture, PopupTableHoldsFiftyAndFreesSlots) {
  ASSERT_EQ(win->OnCreate(), 0);
  std::vector<DSurface> popups(51);
  for (DSurface& s : popups) {
    ASSERT_TRUE(s.CreateSurface(4, 4, kOffscreen));
    s.Fill(0xFFFFFF00, nullptr);
  }
  LogCapture log;
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(win->SetSurfaceToBlitToFront(DRect{0, 0, 4, 4}, DRect{i * 4, 0, i * 4 + 4, 4}, popups[i], nullptr));
  EXPECT_FALSE(win->SetSurfaceToBlitToFront(DRect{0, 0, 4, 4}, DRect{0, 8, 4, 12}, popups[50], nullptr));
  EXPECT_EQ(log.Count("CDDWin::AddPopupWindow - Reached max number of popup windows"), 1);
  win->RemovePopupWindow(popups[3]);
  EXPECT_TRUE(win->SetSurfaceToBlitToFront(DRect{0, 0, 4, 4}, DRect{0, 8, 4, 12}, popups[50], nullptr));
  EXPECT_EQ(win->PopupCount(), 50);
  win->RemoveAllPopupWindows();
  // Popups are blitted over the presented frame at their screen place.
  view.origin = DPoint{100, 100};
  ASSERT_TRUE(win->SetSurfaceToBlitToFront(DRect{0, 0, 4, 4}, DRect{102, 120, 106, 124}, popups[3], nullptr));
  CallAfter(16);
  uint32_t shown = 0, beside = 0;
  win->WithFrontImage([&](PixelImage& front, const DRect&) {
    shown = front.Pixel(3, 21);
    beside = front.Pixel(7, 21);
  });
  EXPECT_EQ(shown & 0xFFFFFF, 0xFFFF00u);
  EXPECT_EQ(beside & 0xFFFFFF, 0u);
  win->RemoveAllPopupWindows();
  EXPECT_EQ(win->PopupCount(), 0);
}

TEST_F(LoopFixture, StoppingCancelsTheArmedCallAndModeChangesRestartIt) {
  ASSERT_EQ(win->OnCreate(), 0);
  win->StopDrawThread();
  EXPECT_FALSE(win->IsLoopArmed());
  EXPECT_EQ(services.killed.size(), 1u);
  CallAfter(16);  // a call that was already on its way does nothing
  EXPECT_FALSE(win->IsLoopArmed());
  // Alt+Enter: a full-screen window at the screen's own size, then back.
  LogCapture log;
  ASSERT_TRUE(win->ChangeWindowMode());
  EXPECT_TRUE(view.fullScreen);
  EXPECT_FALSE(win->IsWindowed());
  EXPECT_EQ(win->WindowArea(), (DRect{0, 0, 1920, 1200}));
  EXPECT_TRUE(win->IsLoopArmed());
  EXPECT_EQ(log.Count("no exclusive mode or display-mode change on this system"), 1);
  ASSERT_TRUE(win->ChangeWindowMode());
  EXPECT_FALSE(view.fullScreen);
  EXPECT_EQ(win->WindowArea(), (DRect{0, 0, 640, 400}));
  ASSERT_TRUE(win->ChangeWindowMode());
  EXPECT_EQ(log.Count("no exclusive mode or display-mode change on this system"), 1);
}

TEST_F(LoopFixture, AReleasedDeviceRefusesAndChildrenGetTheNewOne) {
  JournalChild& a = AddChild(0xFFFF0000, DRect{0, 0, 10, 10});
  ASSERT_EQ(win->OnCreate(), 0);
  Ptr<CAccelDrawing> old = a.Device();
  ASSERT_TRUE(old);
  ASSERT_TRUE(win->ChangeWindowMode());
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(8, 8, kRenderTarget));
  EXPECT_EQ(old->SetRenderTarget(s, nullptr), 0);  // released: refuses
  EXPECT_NE(a.Device(), old);
  EXPECT_EQ(a.Device(), win->Device());
}

TEST_F(LoopFixture, ATimerWithoutMillisecondResolutionIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  services.minPeriod = 10;
  EXPECT_EXIT(
      {
        win->OnCreate();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}
