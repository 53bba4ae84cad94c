// The main window's track view: the frame loop draws the edit engine's tracks into the
// display window, a display update makes the drawer read the timeline again, and a
// resize makes the drawer's surfaces the new size.
#include "gui/frame/TrackViewArea.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "gui/draw/CDXWin.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/views/AutomationCurveView.h"
#include "gui/views/TimelineRenderer.h"
#include "media/store/MediaGuid.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/TestAutomation.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/TrackFilter.h"

namespace {

/// An edit engine with a new project of `tracks` audio tracks, the first holding a clip
/// over samples 2000..22000.
struct AreaEngine {
  explicit AreaEngine(int tracks) {
    EditEngineStudio::Install(studio.get());
    SetGlobalUI(&ui);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Area";
    ok = engine.NewProject(info);
    for (int i = 0; i < tracks; ++i) ok = ok && engine.AddTrack(Ptr<VTrack>(new AudioTrack()));
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetStart(SAMPLE64(int64_t(2000)));
    clip->SetDuration(SAMPLE64(int64_t(20000)));
    clip->SetName(u"Take");
    clip->SetStoredMediaGuid(MediaGuid(1, 42));
    ok = ok && engine.GetTrack(0)->AddClipOnTop(Ptr<VClip>(clip), true);
  }
  ~AreaEngine() {
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  HeadlessUI ui;
  EditEngine engine;
  bool ok = false;
};

/// Runs frames of the loop (the fake timer never calls it) until `done` or a deadline.
template <typename Done>
bool RunFramesUntil(CDXWin& display, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    GuiTestClock().AdvanceMicroseconds(16667);
    display.DrawerProcess();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

TEST(TrackViewArea, TheFrameLoopDrawsTheEnginesTracksAndFollowsEditsAndResizes) {
  CRGB_Functions::SetDirectDraw(true);
  InstallTimelineFonts();
  AreaEngine session(2);
  ASSERT_TRUE(session.ok);
  FakeLoopServices services;
  QWidget frame;
  frame.resize(600, 300);
  auto* area = new TrackViewArea(&frame, services);
  area->setGeometry(0, 0, 600, 300);
  std::atomic<double> position{0};
  ASSERT_TRUE(area->Start(&session.engine, [&] { return position.load(); }));
  // 100 samples a pixel, the play head (time 0) in the middle.
  area->View().SetVisibleWindow(SAMPLE64(int64_t(0)) - SAMPLE64(int64_t(30000)), SAMPLE64(int64_t(29999)));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  TrackViewDrawerChild& child = area->Child();
  CDXWin& display = *area->Display();
  const auto drawer = [&] { return child.Drawer(); };
  ASSERT_TRUE(RunFramesUntil(display, [&] { return drawer() && drawer()->IsReady() && child.DisplaySteps() > 1; }));
  EXPECT_EQ(drawer()->GetTimeline().tracks.size(), 2u);
  EXPECT_EQ(drawer()->GetViewWidth(), 600);
  // At 100 samples a pixel with the play head (time 0) in the middle, the clip lies over
  // x 320..520 of the first track; the second track is empty there.
  for (int k = 0; k < 3; ++k) {
    GuiTestClock().AdvanceMicroseconds(16667);
    display.DrawerProcess();
  }
  uint32_t clip = 0, empty = 0;
  display.WithFrontImage([&](PixelImage& front, const DRect&) {
    clip = front.Pixel(420, 80) & 0xFFFFFF;
    empty = front.Pixel(420, 230) & 0xFFFFFF;
  });
  EXPECT_NE(clip, empty);

  // An edit elsewhere: the display update makes the drawer read the tracks again.
  ASSERT_TRUE(session.engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
  area->RequestDisplayUpdate(0);
  EXPECT_TRUE(RunFramesUntil(display, [&] { return drawer()->GetTimeline().tracks.size() == 3 && drawer()->IsReady(); }));

  // A resize settles, then the surfaces are made at the new size.
  const int layouts = area->Layouts();
  frame.resize(700, 320);
  area->setGeometry(0, 0, 700, 320);
  EXPECT_TRUE(RunFramesUntil(display, [&] {
    return area->Layouts() > layouts && drawer() && drawer()->GetViewWidth() == 700 && drawer()->IsReady();
  }));
  delete area;
}

namespace {

/// The plug-in the first track plays through.
class AreaAutomatedFilter : public VAutomatableMachine, public TrackFilter {
 public:
  const char* GetClassName() const override { return "AreaAutomatedFilter"; }
  void SetAutomatedValue(int64_t, float) override {}
  bool Process(void*, void*, const SAMPLE64&, int32_t, int32_t) override { return true; }
};

/// Whether a pixel of about the colour lies in the rectangle of the front image.
bool ShowsColour(CDXWin& display, const DRect& r, uint32_t colour) {
  const auto near = [colour](uint32_t pixel) {
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = int((pixel >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
      if (std::abs(a - b) > 24) return false;
    }
    return true;
  };
  bool found = false;
  display.WithFrontImage([&](PixelImage& front, const DRect&) {
    for (int y = r.top; y < r.bottom && !found; ++y)
      for (int x = r.left; x < r.right && !found; ++x) found = near(front.Pixel(x, y));
  });
  return found;
}

}  // namespace

TEST(TrackViewArea, TheDisplayAutomationSwitchShowsTheValuesOfATracksPlugIn) {
  CRGB_Functions::SetDirectDraw(true);
  InstallTimelineFonts();
  AreaEngine session(2);
  ASSERT_TRUE(session.ok);
  // The first track plays through a plug-in whose value rises from 0 to 1 at time 0.
  int64_t now = 0;
  TestAutomation automation([&now] { return SAMPLE64(now); });
  Ptr<AreaAutomatedFilter> filter(new AreaAutomatedFilter());
  session.engine.GetTrack(0)->SetFilter(Ptr<VObject>(filter));
  automation.SetTarget(Ptr<VAutomatableMachine>(filter));
  automation.SetMode(2);
  automation.RecordEvent(5, 1.0f, 0.0f);

  FakeLoopServices services;
  QWidget frame;
  frame.resize(600, 300);
  auto* area = new TrackViewArea(&frame, services);
  area->setGeometry(0, 0, 600, 300);
  area->View().SetAutomationSource(&automation);
  ASSERT_TRUE(area->Start(&session.engine, [] { return 0.0; }));
  area->View().SetVisibleWindow(SAMPLE64(int64_t(0)) - SAMPLE64(int64_t(30000)), SAMPLE64(int64_t(29999)));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  TrackViewDrawerChild& child = area->Child();
  CDXWin& display = *area->Display();
  const auto drawer = [&] { return child.Drawer(); };
  ASSERT_TRUE(RunFramesUntil(display, [&] { return drawer() && drawer()->IsReady() && child.DisplaySteps() > 1; }));
  // Past the play head (x 300) the value's line runs along the top of the first track
  // (the band is 17 pixels, the track 141): only once the switch is on.
  const uint32_t colour = AutomationCurveView::kCurveColours[0];
  const DRect upper{340, 17, 560, 30};
  EXPECT_FALSE(ShowsColour(display, upper, colour));
  EXPECT_FALSE(session.engine.GetTrack(0)->GetAutomationView());

  session.studio->Publish(studio::MT_AUTOMATION, 0, studio::DISPLAY_AUTOMATION, 1);
  ASSERT_TRUE(RunFramesUntil(display, [&] {
    const Ptr<CTrackViewDrawer> d = drawer();
    return d && d->IsReady() && !d->GetTimeline().tracks.empty() && d->GetTimeline().tracks[0].automationView &&
           ShowsColour(display, upper, colour);
  }));
  const auto* view =
      dynamic_cast<const AutomationCurveView*>(session.engine.GetTrack(0)->GetAutomationView().get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->LabelText(), u"Automation: 1 value");
  // Before the play head the value was 0: the line runs along the track's foot.
  EXPECT_TRUE(ShowsColour(display, DRect{40, 140, 260, 160}, colour));

  // A new value while shown is drawn too: it falls back to 0 at x 450.
  now = 15000;
  automation.RecordEvent(5, 0.0f, 1.0f);
  EXPECT_TRUE(RunFramesUntil(display, [&] { return ShowsColour(display, DRect{470, 140, 560, 160}, colour); }));

  // Switched off, the tracks lose their views and the lines go.
  session.studio->Publish(studio::MT_AUTOMATION, 0, studio::DISPLAY_AUTOMATION, 0);
  EXPECT_TRUE(RunFramesUntil(display, [&] {
    return !session.engine.GetTrack(0)->GetAutomationView() && drawer()->IsReady() &&
           !ShowsColour(display, upper, colour);
  }));
  delete area;
}
