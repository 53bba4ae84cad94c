// The status bar's panes and progress, and the filler panel's project facts: both
// drawn from the built skins in a display window, on the test's manual clock.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <atomic>
#include <string>
#include <thread>

#include "base/tests/LogCapture.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDXStatusBarProgress.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/EditorGuixParser.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/draw/tests/SkinFiles.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

/// A display window of 1000 x 24 with one panel of the built skins (display skin 1).
template <typename Panel>
class PanelInDisplay : public ::testing::Test {
 protected:
  // The order matters. The skin folder and skin number are set before any window exists, Prepare
  // runs between creating the display window and creating the panel, and CreateCustomSurfaces
  // comes last, after which the panel must report that it is loaded.
  void SetUp() override {
    UseSkinFolder(std::string(BuiltAssetFolder()) + "/Guix");
    g_skinsSettings.displaySkin = 1;
    EditorGuixParser::SetDesktopRect(DRect{0, 0, 1920, 1080});
    frame.resize(kWidth, kHeight);
    win.AddChildWindow(&panel);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, kWidth, kHeight}));
    Prepare();
    ASSERT_TRUE(panel.Create(win.Widget(), false, false));
    panel.MoveWindow(DRect{0, 0, kWidth, kHeight});
    ASSERT_TRUE(win.CreateCustomSurfaces());
    ASSERT_TRUE(panel.IsLoaded());
  }
  // Takes the panel out of the window's child list before destroying it, then deletes the display
  // widget. The folder override is process-wide, so it is cleared to keep it from reaching the
  // next test.
  void TearDown() override {
    win.RemoveAllChildWindows();
    panel.DestroyWindow();
    delete win.Widget();
    ReleasePictureTextures();
    SetGuixFolderOverride(nullptr);
  }
  // Hook for derived fixtures, called by SetUp just before panel.Create, for state the panel must
  // already have when it is created.
  virtual void Prepare() {}
  static void UseSkinFolder(const std::string& folder) {
    SetGuixFolderOverride(NativeToProgramPath(folder).c_str());
  }
  // Reads the text held by the control itself, which can lag behind the panel's GetPaneText until
  // a timer tick. A missing control gives a marker text, so a comparison fails readably instead of
  // dereferencing null.
  std::u16string Shown(int id) {
    const CDDText* text = panel.FindText(id);
    return text ? text->GetText() : u"(no control)";
  }
  // Draws a frame synchronously and reads the result from the back surface. Alpha is forced to FF
  // so that comparisons depend on colour alone. The coordinates index the pixels directly and must
  // lie inside the surface.
  uint32_t BackPixel(int x, int y) {
    win.DrawFrameNow();
    return win.BackSurface().Surface()->pixels.Line(y)[x] | 0xFF000000u;
  }

  static constexpr int kWidth = 1000, kHeight = 24;
  // Declared before win, which takes it in its constructor; members are destroyed in reverse
  // order, so it also outlives win.
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  Panel panel;
};

class StatusBar : public PanelInDisplay<CStatusBarDialog> {
 protected:
  void Prepare() override { panel.SetClockDriven(true); }
  /// Moves the clock on and delivers the pane timer's ticks.
  int Advance(int ms) {
    // The clock jumps in one step and DeliverDue returns how many ticks were delivered, so a long
    // jump yields several: 5000 ms gives 10 and 500 ms gives 1.
    GuiTestClock().AdvanceMilliseconds(ms);
    return panel.DeliverDue();
  }
  /// The timer's next tick falls due now.
  void ToNextTick() {
    // Checks before each 1 ms step and stops as soon as a tick is delivered, leaving the clock
    // exactly on that tick with a full period until the next. The bound of one timer period keeps
    // the loop from running forever if no tick comes.
    for (int i = 0; i <= CStatusBarDialog::kTimerMs && panel.DeliverDue() == 0; ++i)
      GuiTestClock().AdvanceMilliseconds(1);
  }
  int Pane(int pane) const { return CStatusBarDialog::kFirstPaneId + pane; }
};

TEST_F(StatusBar, TextsReachTheirPanesOnTheTimerCutAtALineFeed) {
  EXPECT_EQ(panel.GetName(), "statusBarDialog");
  EXPECT_EQ(Shown(Pane(0)), u"00:00:00:00");  // the time panes start at time 0
  EXPECT_EQ(Shown(Pane(1)), u"");
  // Panes are numbered 0 to 9, so 10 is the first index refused.
  EXPECT_FALSE(panel.SetPaneText(10, u"no such pane"));
  ASSERT_TRUE(panel.SetPaneText(4, u"Drag\nsecond line"));
  // The panel stores the cut text at once; only the control waits for the tick.
  EXPECT_EQ(panel.GetPaneText(4), u"Drag");
  EXPECT_EQ(Shown(Pane(4)), u"");  // not before the timer
  ToNextTick();
  EXPECT_EQ(Shown(Pane(4)), u"Drag");
  // The same text again marks nothing: the control is not drawn again.
  const int draws = panel.FindText(Pane(4))->Draws();
  panel.SetPaneText(4, u"Drag");
  // The tick is still delivered, so the unchanged draw count below comes from the equal text and
  // not from a missing tick.
  EXPECT_EQ(Advance(500), 1);
  EXPECT_EQ(panel.FindText(Pane(4))->Draws(), draws);
  // Eight divider lines, at the right edges of panes 0, 3, 1, 2 (one pixel in), 5, 4, 8, 9.
  ASSERT_EQ(panel.DividerCount(), 8);
  EXPECT_EQ(panel.Divider(0).left, panel.FindText(Pane(0))->Rect().right);
  // Divider 3 belongs to pane 2, the one whose line sits a pixel inside the edge.
  EXPECT_EQ(panel.Divider(3).left, panel.FindText(Pane(2))->Rect().right - 1);
  EXPECT_EQ(panel.Divider(7).left, panel.FindText(Pane(9))->Rect().right);
}

TEST_F(StatusBar, WarningsShowOnRedAndGoWithTheMessageFiveSecondsLater) {
  ToNextTick();
  panel.SetPaneText(9, u"first");
  panel.SetPaneText(2, u"second");
  panel.SetPaneText(1, u"Saved");
  // The clock has not moved since the last tick, so nothing is due and the three texts are still
  // waiting.
  EXPECT_EQ(panel.DeliverDue(), 0);
  ToNextTick();  // shown at this tick
  EXPECT_EQ(Shown(Pane(2)), u"second");
  EXPECT_EQ(Shown(Pane(9)), u"first");
  EXPECT_EQ(panel.FindText(Pane(2))->FillColour(), CStatusBarDialog::kWarningColour);
  EXPECT_FALSE(panel.FindText(Pane(9))->IsTransparent());
  // Ten ticks of 500 ms end exactly at the limit, which still counts as shown; the eleventh tick,
  // at 5500 ms, clears the texts.
  EXPECT_EQ(Advance(5000), 10);  // exactly five seconds: still shown
  EXPECT_EQ(Shown(Pane(2)), u"second");
  EXPECT_EQ(Shown(Pane(1)), u"Saved");
  EXPECT_EQ(Advance(500), 1);
  EXPECT_EQ(Shown(Pane(2)), u"");
  EXPECT_EQ(Shown(Pane(9)), u"");
  EXPECT_EQ(Shown(Pane(1)), u"");
  // The stored text is cleared along with the control's.
  EXPECT_EQ(panel.GetPaneText(2), u"");
  EXPECT_NE(panel.FindText(Pane(2))->FillColour(), CStatusBarDialog::kWarningColour);
}

TEST_F(StatusBar, ProgressFillsItsShareOfTheMessagePaneAndNothingWithoutATotal) {
  // The share is width * position / total, rounded down and kept within 0 and the width: 400 * 50
  // / 200 is 100, 397 * 1 / 3 is 132, position 300 of 200 fills all 400, and -5 fills nothing. A
  // total of 0 gives 0 rather than a division by zero.
  struct Case {
    int width;
    int64_t position, total;
    int filled;
  } cases[] = {{400, 50, 200, 100}, {400, 0, 200, 0},   {400, 200, 200, 400}, {400, 300, 200, 400},
               {400, 50, 0, 0},     {400, -5, 200, 0},  {0, 50, 200, 0},      {397, 1, 3, 132}};
  for (const Case& c : cases)
    EXPECT_EQ(CStatusBarDialog::ProgressWidth(c.width, c.position, c.total), c.filled)
        << c.position << " of " << c.total << " over " << c.width;
  const DRect r = panel.ProgressRect();
  const DRect pane = panel.FindText(Pane(1))->Rect();
  // The bar is inset three pixels at each side of the message pane, hence the width smaller by 6.
  EXPECT_EQ(r.left, pane.left + 3);
  EXPECT_EQ(r.Width(), pane.Width() - 6);
  Ptr<VProgressDisplay> progress = panel.CreateStatusBarProgress();
  progress->Start(200, u"Exporting");
  progress->SetProgressPosition(50);
  ToNextTick();
  EXPECT_EQ(Shown(Pane(1)), u"Exporting");
  const int y = (r.top + r.bottom) / 2;
  const int filled = CStatusBarDialog::ProgressWidth(r.Width(), 50, 200);
  // One sample lies just inside the left end and the other just past the filled quarter, so
  // together they show both bar and bare pane.
  const uint32_t inside = BackPixel(r.left + 1, y), outside = BackPixel(r.left + filled + 1, y);
  EXPECT_GT(int(inside & 0xFF), int(outside & 0xFF) + 40);  // blue over the pane
  // The last filled pixel has the same colour as the first, which ties the edge to ProgressWidth.
  EXPECT_EQ(BackPixel(r.left + filled - 1, y), inside);
  // A total of 0 draws an empty bar (and takes nothing down).
  progress->Start(0, u"Counting");
  progress->AdvanceStepProgress(10);
  EXPECT_EQ(BackPixel(r.left + 1, y) & 0xFF, outside & 0xFF);
  // Finish says so and takes the bar away at once; the text goes five seconds later.
  progress->Start(100, u"Again");
  progress->EndStep();
  EXPECT_FALSE(panel.IsProgressShown());
  ToNextTick();
  EXPECT_EQ(Shown(Pane(1)), u"Done.");
  // Eleven ticks: ten would only reach the five-second limit, where the text is still shown.
  Advance(5500);
  EXPECT_EQ(Shown(Pane(1)), u"");
  EXPECT_FALSE(progress->IsCancelRequested());
}

TEST(StatusBarProgress, ADisplayThatOutlivesItsStatusBarDoesNothing) {
  Ptr<VProgressDisplay> progress;
  {
    // This bar is never created as a window, yet it accepts the progress state and stores the
    // text.
    CStatusBarDialog bar;
    progress = bar.CreateStatusBarProgress();
    progress->Start(10, u"Working");
    EXPECT_TRUE(bar.IsProgressShown());
    EXPECT_EQ(bar.GetPaneText(1), u"Working");
  }
  // The bar is destroyed by now while this pointer keeps the display alive. There is nothing to
  // compare: the calls and the final release just have to finish without touching the bar.
  progress->SetProgressPosition(5);
  progress->SetProgressText(u"still working");
  progress->EndStep();
  progress = nullptr;
}

TEST_F(StatusBar, TextsSetFromAWorkerDuringReloadsAreKeptAndShown) {
  // A worker writes the message pane while the GUI thread makes the panel's surfaces (and
  // reloads its skin) again and again; whatever it wrote last is shown after the next tick.
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread worker([&] {
    // Only this thread changes the counter, so a separate load and store are enough. The count is
    // stored after the text is set, and a round already begun when stop is raised still completes,
    // so after the join the counter names the last text written.
    while (!stop.load()) {
      const int n = written.load() + 1;
      panel.SetPaneText(1, u"job " + plat::NarrowToUtf16(std::to_string(n)));
      written.store(n);
    }
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(win.CreateCustomSurfaces());
  // Waits, with Qt events running, until at least eleven texts have been written, or fails after
  // ten seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return written.load() > 10; }, 10000));
  stop = true;
  worker.join();
  ToNextTick();
  const std::u16string last = u"job " + plat::NarrowToUtf16(std::to_string(written.load()));
  EXPECT_EQ(panel.GetPaneText(1), last);
  EXPECT_EQ(Shown(Pane(1)), last);
}

TEST(StatusBarSkin, APaneMissingFromTheSkinKeepsItsTextForTheNextSkin) {
  // Skin 2 of a folder of the test's own has only panes 0 and 1; skin 1 has all ten.
  ScopedTempFolder folder{"orvix-status-skin"};
  const std::u16string window = u"<WINDOW>{(POS) [0, 0, 50, 2]\r\n(BACK COL) [40, 40, 60]\r\n";
  std::u16string few = kSkinHeader + window, all = kSkinHeader + window;
  for (int i = 0; i < 10; ++i) {
    const std::u16string id = plat::NarrowToUtf16(std::to_string(1800 + i));
    const std::u16string left = plat::NarrowToUtf16(std::to_string(i * 10));
    const std::u16string text = u"<TEXT>{(ID) [" + id + u"]\r\n(POS) [" + left + u", 0, 9, 100]\r\n(CAPTION) \"\"}\r\n";
    all += text;
    // The smaller skin gets just ids 1800 and 1801. Both strings leave the window block open; its
    // closing brace is added when the files are written.
    if (i < 2) few += text;
  }
  WriteSkinFile(folder.Path(), "statusBar.gix", all + u"}");
  WriteSkinFile(folder.Path(), "statusBar2.gix", few + u"}");
  SetGuixFolderOverride(NativeToProgramPath(folder.Path().string()).c_str());
  EditorGuixParser::SetDesktopRect(DRect{0, 0, 1920, 1080});
  g_skinsSettings.displaySkin = 2;
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CStatusBarDialog panel;
  panel.SetClockDriven(true);
  win.AddChildWindow(&panel);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 960, 21}));
  ASSERT_TRUE(panel.Create(win.Widget(), false, false));
  panel.MoveWindow(DRect{0, 0, 960, 21});
  ASSERT_TRUE(win.CreateCustomSurfaces());
  // Confirms that the small skin is the one loaded, so pane 5 has no control when its text is set.
  ASSERT_EQ(panel.FindText(1805), nullptr);
  panel.SetPaneText(5, u"Slave");
  GuiTestClock().AdvanceMilliseconds(500);
  panel.DeliverDue();
  EXPECT_EQ(panel.GetPaneText(5), u"Slave");
  EXPECT_EQ(panel.DividerCount(), 2);  // panes 0 and 1 only
  g_skinsSettings.displaySkin = 1;
  // Making the surfaces again loads the newly selected skin. The clock does not move after this,
  // so the kept text must reach the new control without another tick.
  ASSERT_TRUE(win.CreateCustomSurfaces());
  ASSERT_NE(panel.FindText(1805), nullptr);
  EXPECT_EQ(panel.FindText(1805)->GetText(), u"Slave");
  EXPECT_EQ(panel.DividerCount(), 8);
  win.RemoveAllChildWindows();
  panel.DestroyWindow();
  delete win.Widget();
  ReleasePictureTextures();
  SetGuixFolderOverride(nullptr);
}

class Filler : public PanelInDisplay<CFillerDialog> {
 protected:
  // The engine already holds a named project when the panel is created, so the panel can show it
  // from the start. The panel is given a plain pointer, and the fixture keeps ownership of the
  // engine.
  void Prepare() override {
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->SetName(u"Reel 4");
    engine->NewProject(info);
    panel.SetEditEngine(engine.get());
  }
  // The panel's window goes first because the panel points at the engine, then the engine, and
  // last the global UI pointer, which must not outlast the ui member.
  void TearDown() override {
    PanelInDisplay<CFillerDialog>::TearDown();
    engine.reset();
    SetGlobalUI(nullptr);
  }
  HeadlessUI ui;
  std::unique_ptr<EditEngine> engine;
};

TEST(FillerTexts, RatesAndNamesAsTheFillerShowsThem) {
  // Fractional rates are rounded to two decimals: 24000 / 1001 is 23.976 and shows as 23.98, while
  // whole rates show none. The third FrameRate argument adds the DF mark, and a denominator of 0
  // shows as 0.
  struct Case {
    FrameRate rate;
    const char16_t* text;
  } rates[] = {{FrameRate(30000, 1001, true), u"(29.97 DFfps)"},
               {FrameRate(25, 1), u"(25 fps)"},
               {FrameRate(24000, 1001), u"(23.98 fps)"},
               {FrameRate(30, 1, true), u"(30 DFfps)"},
               {FrameRate(25, 0), u"(0 fps)"}};
  for (const Case& c : rates) EXPECT_EQ(CFillerDialog::FrameRateText(c.rate), c.text);
  EXPECT_EQ(CFillerDialog::SampleRateText(FrameRate(44100, 1)), u"(44100)");
  // 48048 / 1001 is exactly 48, so the sample rate is the quotient and not the numerator.
  EXPECT_EQ(CFillerDialog::SampleRateText(FrameRate(48048, 1001)), u"(48)");
  EXPECT_EQ(CFillerDialog::NameText(u"Reel 1", true), u"Reel 1 ( READ ONLY )");
  EXPECT_EQ(CFillerDialog::NameText(u"Reel 1", false), u"Reel 1");
}

TEST_F(Filler, ShowsTheProjectAndKeepsTheRackIndicatorsHiddenButFollowing) {
  EXPECT_EQ(panel.GetName(), "FillerDialog");
  EXPECT_EQ(Shown(CFillerDialog::kFrameRateId), u"(25 fps)");
  EXPECT_EQ(Shown(CFillerDialog::kSampleRateId), u"(48000)");
  EXPECT_EQ(Shown(CFillerDialog::kNameId), u"Reel 4");
  engine->SetProjectReadOnly(true);
  // The name text is brought up to date by this call after the engine's read-only state changes.
  panel.UpdateProjectInfo();
  EXPECT_EQ(Shown(CFillerDialog::kNameId), u"Reel 4 ( READ ONLY )");
  ASSERT_NE(panel.FirstIndicator(), nullptr);
  ASSERT_NE(panel.SecondIndicator(), nullptr);
  EXPECT_FALSE(panel.FirstIndicator()->IsWindowVisible());
  // The first argument sets the visibility of both indicators, the other two their separate
  // states. States are taken even while the indicators are hidden.
  panel.ShowIndicators(false, true, false);
  EXPECT_FALSE(panel.FirstIndicator()->IsWindowVisible());
  EXPECT_TRUE(panel.FirstIndicator()->GetState());
  EXPECT_FALSE(panel.SecondIndicator()->GetState());
  panel.ShowIndicators(true, false, true);
  EXPECT_TRUE(panel.FirstIndicator()->IsWindowVisible());
  EXPECT_TRUE(panel.SecondIndicator()->IsWindowVisible());
  EXPECT_TRUE(panel.SecondIndicator()->GetState());
  // The indicators are found again (and hidden) when the surfaces are made again.
  ASSERT_TRUE(win.CreateCustomSurfaces());
  EXPECT_FALSE(panel.FirstIndicator()->IsWindowVisible());
}

}  // namespace
