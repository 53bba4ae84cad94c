// The main window's track view: the frame loop draws the edit engine's tracks into the
// display window, a display update makes the drawer read the timeline again, and a
// resize makes the drawer's surfaces the new size.
#include "gui/frame/TrackViewArea.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gui/draw/CDXWin.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/views/TimelineRenderer.h"
#include "media/store/MediaGuid.h"
#include "mixer/StudioModelEditAdapter.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/edit/ProjectInfo.h"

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
