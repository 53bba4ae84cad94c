// The track view window driven as the user drives it: Qt mouse and drop events on the
// view's own widget inside the main window's track view area, drawn by the frame loop.
// The view range and zoom, the rubber band and its click, the middle-button zoom, a
// clip dragged to a new time, an edge released on its anchor, dropped files of kinds
// the view hands on or refuses, and the strips of the scroller window.
#include "gui/frame/CTrackView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/GenericActionHandler.h"
#include "engines/VMachine.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/frame/TrackViewInput.h"
#include "gui/views/AudioStripFeed.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "jobs/ImportVideo.h"
#include "media/store/MediaGuid.h"
// The mixer's insert slots share a name with the toolkit's keyword.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

constexpr int64_t kSecond = 48000;

int64_t Samples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }

/// Every action the view dispatches, by id.
class SeenActions : public ActionsMediator {
 public:
  void OnAction(Ptr<Action> action) override {
    ids.push_back(action->GetActionId());
    // The transport goes where a locate sends it (the clock the view's frames follow).
    if (transport != nullptr && action->GetActionId() == 133)
      *transport = GetActionArguments<133>(*action).GetParam1().GetSamples();
  }
  int Count(int32_t id) const { return int(std::count(ids.begin(), ids.end(), id)); }
  std::vector<int32_t> ids;
  std::atomic<double>* transport = nullptr;
};

/// An engine with `tracks` audio tracks, a clip "Take" on the first over 2 s .. 6 s, the
/// track view area of 800 x 300 drawn by the loop, the program's action handler on a
/// dispatcher of the test's own.
class TrackViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    InstallTimelineFonts();
    EditEngineStudio::Install(studio.get());
    SetGlobalUI(&ui);
    g_editorSettings.editType = CTrackView::kEditStyle;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"View";
    ASSERT_TRUE(engine.NewProject(info));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    clip = Ptr<SimpleClip>(new SimpleClip());
    clip->SetStart(SAMPLE64(2 * kSecond));
    clip->SetDuration(SAMPLE64(4 * kSecond));
    clip->SetName(u"Take");
    clip->SetStoredMediaGuid(MediaGuid(1, 42));
    ASSERT_TRUE(engine.GetTrack(0)->AddClipOnTop(Ptr<VClip>(clip), true));
    actions.AddMediator(&seen);
    frame.resize(800, 300);
    area = new TrackViewArea(&frame, services);
    area->setGeometry(0, 0, 800, 300);
    View().SetActions(&actions);
    ASSERT_TRUE(area->Start(&engine, [this] { return position.load(); }));
    SetGlobalUIPointers(nullptr, &engine, nullptr, &View(), Ptr<VMachine>());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // 20 s over 800 pixels (1200 samples a pixel), the play head at 0 s on x 400: the
    // clip lies over x 480 .. 640.
    View().SetVisibleWindow(SAMPLE64(int64_t(0)) - SAMPLE64(10 * kSecond), SAMPLE64(10 * kSecond - 1));
    ASSERT_TRUE(RunFramesUntil([&] { return Drawn(); }));
  }
  void TearDown() override {
    SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    delete area;
    actions.RemoveMediator(&seen);
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  CTrackView& View() { return area->View(); }
  QWidget* Widget() { return View().Widget(); }
  bool Drawn() {
    const Ptr<CTrackViewDrawer> d = View().Drawer();
    return d && d->IsReady() && View().DisplaySteps() > 1;
  }
  /// Runs frames of the loop (the fake timer never calls it) until `done` or a deadline.
  template <typename Done>
  bool RunFramesUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      GuiTestClock().AdvanceMicroseconds(16667);
      area->Display()->DrawerProcess();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  /// The view redrawn after an edit or a zoom.
  void Redrawn() {
    const int steps = View().DisplaySteps();
    ASSERT_TRUE(RunFramesUntil([&] { return View().DisplaySteps() > steps + 1 && Drawn(); }));
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x, int y,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF local(x, y);
    QMouseEvent e(type, local, Widget()->mapToGlobal(local), button, held, modifiers);
    QApplication::sendEvent(Widget(), &e);
  }
  /// A left-button drag from (x1, y1) to (x2, y2) in ten moves.
  void Drag(int x1, int y1, int x2, int y2, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, x1, y1, modifiers);
    for (int k = 1; k <= 10; ++k)
      Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, x1 + (x2 - x1) * k / 10, y1 + (y2 - y1) * k / 10,
            modifiers);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, x2, y2, modifiers);
  }
  int Drop(const std::vector<std::string>& files, int x, int y) {
    QList<QUrl> urls;
    for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &enter);
    QDropEvent drop(QPointF(x, y), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &drop);
    return drop.isAccepted() ? 1 : 0;
  }
  bool Told(const char16_t* text) const {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  /// The y of the first track's clip row.
  int FirstTrackY() {
    DPoint p{};
    return View().TrackTimeToPoint(0, 0, SAMPLE64(3 * kSecond), p) ? p.y : 40;
  }

  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  HeadlessUI ui;
  EditEngine engine;
  Ptr<SimpleClip> clip;
  Actions actions;
  SeenActions seen;
  CGenericActionHandler handler{actions};
  FakeLoopServices services;
  QWidget frame;
  TrackViewArea* area = nullptr;
  std::atomic<double> position{0};
};

}  // namespace

TEST(TrackViewRange, ANewViewShowsOneMinuteCentredOnTheDaysZero) {
  CTrackView view;
  const CTrackView::ViewState v = view.GetViewState();
  EXPECT_EQ(Samples(v.width), 60 * kSecond);
  EXPECT_EQ(plat::Utf16ToUtf8(v.start.ToString(true)), "23:59:30:00");
  EXPECT_EQ(Samples(v.end - v.start), 60 * kSecond - 1);
  EXPECT_EQ(Samples(v.fixedOffset), 30 * kSecond);
  EXPECT_TRUE(v.fixedPlayHead);
}

TEST_F(TrackViewWindow, ZoomKeepsThePlayHeadsPlaceAndStopsAtItsLimits) {
  const int width = View().ClientWidth();
  ASSERT_EQ(width, 800);
  // Zooming in 1/1.2 and out 1.2: the play head stays at the same relative place.
  position = double(1 * kSecond);
  View().SetPlayPosition(SAMPLE64(1 * kSecond));
  const CTrackView::ViewState before = View().GetViewState();
  const double place = (before.play - before.start).GetSamples() / before.width.GetSamples();
  View().Zoom(1 / 1.2);
  CTrackView::ViewState v = View().GetViewState();
  EXPECT_EQ(Samples(v.width), std::llround(20 * kSecond / 1.2));
  EXPECT_NEAR((v.play - v.start).GetSamples() / v.width.GetSamples(), place, 1e-4);
  EXPECT_EQ(Samples(v.end - v.start), Samples(v.width) - 1);
  // At one sample a pixel a zoom-in changes nothing.
  View().SetVisibleWindow(SAMPLE64(int64_t(0)), SAMPLE64(int64_t(width - 1)));
  View().Zoom(1 / 1.2);
  EXPECT_EQ(Samples(View().GetViewWidth()), width);
  // Out past a third of the day: a third of the day.
  for (int i = 0; i < 200; ++i) View().Zoom(2.0);
  EXPECT_EQ(Samples(View().GetViewWidth()), int64_t(GetSamplesPerDay() / 3));
  Redrawn();
}

TEST_F(TrackViewWindow, ARubberBandNarrowerThanTenPixelsIsAClickAndTenPixelsSelect) {
  const int y = FirstTrackY();
  // Started left of the clip (x 470): 9 pixels wide is a click, 10 pixels a selection.
  Drag(470, y - 5, 479, y + 5);
  EXPECT_EQ(seen.Count(213), 1) << "a click turns the range off";
  Drag(470, y - 5, 480, y + 5);
  EXPECT_EQ(seen.Count(213), 1) << "a band selects";
  EXPECT_FALSE(clip->IsSelected());
  // A band over the whole clip selects it; a click clears the selection again.
  Drag(470, y - 5, 690, y + 5);
  EXPECT_TRUE(clip->IsSelected());
  Drag(470, y - 5, 472, y + 5);
  EXPECT_EQ(seen.Count(213), 2);
  EXPECT_FALSE(clip->IsSelected());
  EXPECT_FALSE(View().IsRubberBandActive());
}

// The range the view draws is the one a nudge takes: a range set at a point runs to the
// play head, and the selected clip drawn inside it is the clip the nudge moves.
TEST_F(TrackViewWindow, TheRangeDrawnIsTheRangeANudgeActsOn) {
  // The range times live in the studio model: the engine serves them for this test.
  engine.RegisterParameterHandlers();
  struct Served {
    EditEngine& edit;
    ~Served() { edit.UnregisterParameterHandlers(); }
  } served{engine};
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeAllowed, 1);
  engine.SetCurrentTime(SAMPLE64(7 * kSecond));
  ASSERT_TRUE(engine.SetRange(false, SAMPLE64(1 * kSecond), SAMPLE64(1 * kSecond)));
  ASSERT_EQ(engine.GetRangeState(), 1);
  const TimelineSnapshot t = ReadTimeline(engine);
  ASSERT_TRUE(t.hasRegion);
  EXPECT_EQ(Samples(t.region.start), 1 * kSecond);
  EXPECT_EQ(Samples(t.region.end), 7 * kSecond) << "the drawn range runs to the play head";
  EXPECT_EQ(Samples(t.rangeEnd), 7 * kSecond);
  engine.SelectTrackRange(0, 1, 0);
  const auto selectTheClip = [this] {
    ClipRegion band;  // as a rubber band over the clip selects it
    band.start = SAMPLE64(int64_t(0));
    band.end = SAMPLE64(10 * kSecond);
    band.displayedOnly = true;
    engine.SelectRegion(band);
    ASSERT_TRUE(clip->IsSelected());
  };
  selectTheClip();
  ASSERT_TRUE(engine.NudgeSelectedClips(engine.GetCurrentTime(), SAMPLE64(int64_t(480))));
  EXPECT_EQ(Samples(clip->GetStart()), 2 * kSecond + 480);
  // Moved on past the clip's end the range holds it no longer: the nudge leaves it.
  engine.SetCurrentTime(SAMPLE64(5 * kSecond));
  ASSERT_TRUE(engine.SetRange(false, SAMPLE64(1 * kSecond), SAMPLE64(1 * kSecond)));
  const TimelineSnapshot shorter = ReadTimeline(engine);
  EXPECT_EQ(Samples(shorter.region.end), 5 * kSecond);
  selectTheClip();
  engine.NudgeSelectedClips(engine.GetCurrentTime(), SAMPLE64(int64_t(480)));
  EXPECT_EQ(Samples(clip->GetStart()), 2 * kSecond + 480) << "drawn outside the range, the clip stays";
}

TEST_F(TrackViewWindow, EachUpwardMiddleMoveZoomsInAndAMoveWithoutTheButtonStartsAgain) {
  const int64_t start = Samples(View().GetViewWidth());
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 300, 150);
  Mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 300, 150);
  for (int k = 0; k <= 3; ++k) Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, 300, 150 - 4 * k);
  EXPECT_EQ(seen.Count(83), 3);
  EXPECT_NEAR(double(Samples(View().GetViewWidth())), start / (1.2 * 1.2 * 1.2), 2.0);
  Mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, 300, 138);
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 300, 138);
  // A fresh drag: its first move is only noted; down again zooms out.
  Mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 300, 100);
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, 300, 100);
  EXPECT_EQ(seen.Count(83) + seen.Count(84), 3);
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, 300, 104);
  EXPECT_EQ(seen.Count(84), 1);
  Redrawn();
}

TEST_F(TrackViewWindow, AClipDraggedToTheRightMovesByTheTimeThePixelsCover) {
  const int y = FirstTrackY();
  // Picked up at 3 s (x 520) and put down 100 pixels later: 120,000 samples later.
  // While it hangs on the pointer the drawer draws the dragged clip's outline.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 520, y);
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 570, y);
  EXPECT_TRUE(engine.IsClipPickedUp());
  ASSERT_TRUE(View().Drawer()->IsDragging());
  EXPECT_TRUE(RunFramesUntil([&] {
    const RecordedPrimitives& r = View().Drawer()->DragOutlines();
    return r.lines.count + r.triangles.count > 0;
  }));
  {
    // Under the pointer: the clip's 480 .. 640 moved by the pointer's 50 pixels.
    const RecordedPrimitives& r = View().Drawer()->DragOutlines();
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < r.triangles.count; ++i) {
      lo = std::min(lo, r.triangles.buffer[std::size_t(i)].x);
      hi = std::max(hi, r.triangles.buffer[std::size_t(i)].x);
    }
    for (int i = 0; i < r.lines.count; ++i) {
      lo = std::min(lo, r.lines.buffer[std::size_t(i)].x);
      hi = std::max(hi, r.lines.buffer[std::size_t(i)].x);
    }
    const int left = View().Drawer()->ViewRect().left;
    EXPECT_NEAR(lo, left + 530, 4);
    EXPECT_NEAR(hi, left + 690, 4);
  }
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 520, y);
  Redrawn();
  EXPECT_EQ(Samples(engine.GetTrack(0)->GetClipAtTime(SAMPLE64(3 * kSecond), 0)->GetStart()), 2 * kSecond)
      << "put down where it was picked up";
  Drag(520, y, 620, y);
  Redrawn();
  EXPECT_FALSE(engine.IsClipPickedUp());
  const Ptr<VClip> moved = engine.GetTrack(0)->GetClipAtTime(SAMPLE64(5 * kSecond), 0);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(double(Samples(moved->GetStart())), double(2 * kSecond + 100 * 1200), 1200.0) << "within a pixel";
  EXPECT_EQ(Samples(moved->GetDuration()), 4 * kSecond);
}

TEST_F(TrackViewWindow, AnEdgeReleasedOnItsAnchorLeavesTheClipAsItWas) {
  const int y = FirstTrackY();
  // The tail edge (6 s, x 640) dragged to the clip's start (2 s, x 480): no length.
  Drag(637, y, 480, y, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Samples(clip->GetStart()), 2 * kSecond);
  EXPECT_EQ(Samples(clip->GetDuration()), 4 * kSecond);
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 1.0);
  // Released half way the clip plays at twice its rate over half its length.
  Drag(637, y, 560, y, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Samples(clip->GetStart()), 2 * kSecond);
  EXPECT_NEAR(double(Samples(clip->GetDuration())), 2.0 * kSecond, 1200);
  EXPECT_NEAR(clip->GetRateRatio(), 2.0, 0.02);
}

TEST_F(TrackViewWindow, DroppedEditListsAreHandedOnAndUnknownOrUnreadableFilesAreSkipped) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvix-trackview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto touch = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::string qn4 = touch("List.QN4", "not read here"), qn3 = touch("old.qn3", "x"), qn = touch("a.qn", "x");
  const std::string notes = touch("notes.txt", "hello"), mxf = touch("broken.mxf", "not an mxf file");
  const std::string adl = touch("cue.adl", "x");
  EXPECT_EQ(Drop({notes, mxf, qn4, qn3, qn, adl}, 400, 60), 1);
  EXPECT_TRUE(Told(u"does not currently support file of this type"));
  EXPECT_TRUE(Told(u"could not be opened"));
  // Every edit list goes to its import, ".qn3" and ".qn4" as ".qn" does: the drop went
  // on past the text file and the unreadable MXF.
  EXPECT_EQ(seen.Count(220), 3);
  EXPECT_EQ(seen.Count(221), 1);
  // A drop outside the view places nothing.
  EXPECT_EQ(View().OnDropFiles({u"Z:\\tmp\\a.wav"}, 5000, 10), 0);
  std::filesystem::remove_all(dir);
}

TEST(TrackViewDrop, AUriListGivesTheLocalFilesInTheProgramsForm) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/One Take.WAV")), QUrl(QStringLiteral("http://example.org/x.wav")),
                QUrl::fromLocalFile(QStringLiteral("/media/b.aif"))});
  const std::vector<std::u16string> paths = TrackViewInput::DroppedPaths(data);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(plat::Utf16ToUtf8(paths[0]), "Z:\\tmp\\One Take.WAV");
  EXPECT_EQ(plat::Utf16ToUtf8(paths[1]), "Z:\\media\\b.aif");
}

TEST(ScrollerWindowLayout, StripsStackUnderTheVideoStripOrShareTheHeight) {
  struct Case {
    int count;
    bool video;
    std::vector<std::pair<int, int>> strips;  // y, height
  };
  const Case cases[] = {
      {1, true, {{0, 75}}},
      {3, true, {{0, 75}, {75, 62}, {137, 62}}},
      {4, false, {{0, 50}, {50, 50}, {100, 50}, {150, 50}}},
      {0, true, {}},
  };
  for (const Case& c : cases) {
    CScrollerWindow window;
    ASSERT_TRUE(window.CreateScrollers(c.count, c.video, true));
    std::vector<std::pair<int, int>> got;
    for (const CScrollerWindow::Strip& s : window.Strips()) got.emplace_back(s.y, s.height);
    EXPECT_EQ(got, c.strips) << c.count << (c.video ? " with video" : "");
    EXPECT_EQ(window.IsShown(), c.count > 0);
    EXPECT_EQ(window.IsVideoOnly(), c.count == 1 && c.video);
    int video = 0, audio = 0;
    EXPECT_EQ(window.CountScrollers(video, audio), c.count);
    EXPECT_EQ(video, c.count > 0 && c.video ? 1 : 0);
  }
}

TEST_F(TrackViewWindow, ClosingTheViewKeepsTheProjectsRatesForTheNextNewProject) {
  ScopedConfigFolder config;
  const Ptr<VProjectInfo> info = engine.GetProjectInfo();
  ASSERT_TRUE(info);
  info->frameRateNumerator = 30000, info->frameRateDenominator = 1001, info->dropFrame = true;
  info->sampleRateNumerator = 96000, info->sampleRateDenominator = 1;
  View().SetStoresRatesOnDestroy(true);
  delete area;
  area = nullptr;
  const GlobalSetupSettings& g = g_globalSetupSettings;
  EXPECT_EQ(g.defFrameRateNumerator, 30000);
  EXPECT_EQ(g.defFrameRateDenominator, 1001);
  EXPECT_TRUE(g.defFrameRateDropFrame);
  EXPECT_EQ(g.defSampleRateNumerator, 96000);
  LoadGlobalSetupConfig();
  EXPECT_EQ(g_globalSetupSettings.defFrameRateNumerator, 30000) << "saved";
}

TEST_F(TrackViewWindow, SnappingTakesAReferenceWithinTenPixelsOnlyWhileSnapEditingIsOn) {
  const SAMPLE64 t(int64_t(20 * kSecond));
  const SAMPLE64 near = t + int64_t(9 * 1200), far = t + int64_t(11 * 1200);  // 1200 samples a pixel
  EXPECT_EQ(View().SnapTime(t, near), t) << "snap editing off";
  View().SetSnapEditing(true);
  EXPECT_EQ(View().SnapTime(t, near), near);
  EXPECT_NE(View().SnapTime(t, far), far);
  View().SetSnapEditing(false);
}

TEST_F(TrackViewWindow, ZoomProjectCentresOnAPlayHeadOutsideTheProjectThenLeavesAMargin) {
  // The play head at 0 s, the project 2 s .. 6 s: the range is 0 s +- 6 s, then 20 % more.
  View().ZoomProject(false);
  const CTrackView::ViewState v = View().GetViewState();
  EXPECT_EQ(seen.Count(84), 1);
  EXPECT_NEAR(double(Samples(v.width)), (12.0 * kSecond + 1) * 1.2, 2.0);
  EXPECT_NEAR((v.play - v.start).GetSamples() / v.width.GetSamples(), 0.5, 1e-3) << "the play head in the middle";
  EXPECT_TRUE(SAMPLE64(2 * kSecond).IsInside(v.start, v.end) && SAMPLE64(6 * kSecond).IsInside(v.start, v.end));
  EXPECT_EQ(Samples(v.play), 0);
  Redrawn();
}

TEST_F(TrackViewWindow, AClickOnAStripLocatesAndOneThatMovedDoesNot) {
  area->Scrollers().SetActions(&actions);
  ASSERT_TRUE(area->ShowScrollers(2, false));
  ASSERT_TRUE(RunFramesUntil([&] { return area->Scrollers().Widget() != nullptr && area->Scrollers().GetRect().Height() > 0; }));
  QWidget* strips = area->Scrollers().Widget();
  const auto press = [&](QEvent::Type type, int x, int y) {
    const QPointF local(x, y);
    QMouseEvent e(type, local, strips->mapToGlobal(local), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strips, &e);
  };
  press(QEvent::MouseButtonPress, 200, 20);
  press(QEvent::MouseButtonRelease, 200, 20);
  EXPECT_EQ(seen.Count(133), 1);
  press(QEvent::MouseButtonPress, 200, 20);
  press(QEvent::MouseButtonRelease, 205, 20);
  EXPECT_EQ(seen.Count(133), 1);
}

TEST_F(TrackViewWindow, AControlClickInRazorModeWarnsAndSelectsNothing) {
  const int y = FirstTrackY();
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeAllowed, 1);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEditDepth, CTrackView::kRazorDepth);
  ASSERT_EQ(engine.GetEditDepth(), CTrackView::kRazorDepth);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 560, y, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 560, y, Qt::ControlModifier);
  EXPECT_TRUE(Told(u"Clip selection is disabled in razor mode."));
  EXPECT_FALSE(clip->IsSelected());
  // Out of razor mode the same click selects the clip.
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEditDepth, 0);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 560, y, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 560, y, Qt::ControlModifier);
  EXPECT_TRUE(clip->IsSelected());
}

TEST_F(TrackViewWindow, ARangeAroundThePlayHeadGoesWithTheClipboardAllTheWay) {
  const int y = FirstTrackY();
  // The range times live in the studio model: the engine serves them for this test.
  engine.RegisterParameterHandlers();
  struct Served {
    EditEngine& edit;
    ~Served() { edit.UnregisterParameterHandlers(); }
  } served{engine};
  // The clip selected, then a range of 2 s around the play head (0 s).
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 560, y, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 560, y, Qt::ControlModifier);
  ASSERT_TRUE(clip->IsSelected());
  ASSERT_TRUE(engine.SetRange(false, SAMPLE64(int64_t(0)) - SAMPLE64(kSecond), SAMPLE64(kSecond)));
  // Picked up as the clipboard and dragged 100 pixels (2.5 s) right: the range keeps
  // its distance from the mouse, also past the point where it no longer holds 0 s.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 560, y);
  for (int k = 1; k <= 10; ++k) Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 560 + 10 * k, y);
  SAMPLE64 from, to;
  ASSERT_TRUE(engine.GetRangeTimes(SAMPLE64::Undefined(), from, to));
  EXPECT_EQ(Samples(from), -kSecond + 100 * 1200);
  EXPECT_EQ(Samples(to), kSecond + 100 * 1200);
  // With Shift held the range stays where it is.
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 700, y, Qt::ShiftModifier);
  ASSERT_TRUE(engine.GetRangeTimes(SAMPLE64::Undefined(), from, to));
  EXPECT_EQ(Samples(from), -kSecond + 100 * 1200);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 700, y, Qt::ShiftModifier);
  Redrawn();
}

TEST_F(TrackViewWindow, AControlRightDragJogsWithAudioJoggingAndLocatesWithout) {
  SetConfigCommandLine(u"orvixzet -NSD");
  Ptr<VAVEngine> audio(new DirectSoundAudioEngine(true));
  ASSERT_TRUE(audio->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(audio->Start());
  audio->StopAt(SAMPLE64(10 * kSecond));
  SetTheAudioEngine(audio);
  const auto scrub = [&](int pixels) {
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 300, 150, Qt::ControlModifier);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 300, 150, Qt::ControlModifier);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 300 + pixels, 150, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 300 + pixels, 150, Qt::ControlModifier);
  };
  // Fixed play head at 1,200 samples a pixel: one pixel right jogs 1,200 samples back.
  g_audioEngineSettings.audioJogging = 1;
  const int locates = seen.Count(133);
  scrub(1);
  SAMPLE64 target;
  audio->GetJogTarget(target);
  EXPECT_EQ(Samples(target), 10 * kSecond - 1200);
  EXPECT_EQ(seen.Count(133), locates + 1) << "only the release locates";
  // Without jogging each move locates, and the release again.
  g_audioEngineSettings.audioJogging = 0;
  scrub(1);
  EXPECT_EQ(seen.Count(133), locates + 4);
  audio->GetJogTarget(target);
  EXPECT_EQ(Samples(target), 10 * kSecond - 1200);
  // A drag along a strip jogs too: 5 pixels right, back by what they cover.
  area->Scrollers().SetActions(&actions);
  ASSERT_TRUE(area->ShowScrollers(2, false));
  ASSERT_TRUE(RunFramesUntil([&] { return area->Scrollers().GetRect().Height() > 0; }));
  const Ptr<CScroller> strip = area->Scrollers().Scroller(0);
  ASSERT_TRUE(strip);
  g_audioEngineSettings.audioJogging = 1;
  const int stripLocates = seen.Count(133);
  area->Scrollers().OnButtonDown(200, 10);
  area->Scrollers().OnMouseMove(true, 205, 10);
  audio->GetJogTarget(target);
  EXPECT_EQ(Samples(target), 10 * kSecond - 1200 - std::llround(5 * strip->GetSamplesPerPixel()));
  EXPECT_EQ(seen.Count(133), stripLocates);
  area->Scrollers().OnLButtonUp(205, 10);
  SetTheAudioEngine(Ptr<VAVEngine>());
  audio->Shutdown();
  SetConfigCommandLine(u"");
}

TEST_F(TrackViewWindow, TheChosenTracksTakeTheStripsAndKeepThemThroughALayout) {
  int holds = 0, releases = 0;
  area->SetStripHold([&](bool hold) { hold ? ++holds : ++releases; });
  const auto feedOf = [&](int track) {
    const Ptr<VTrack> t = engine.GetTrack(track);
    return t && t->HasScroller() ? CheckedPtrCast<AudioStripFeed>(t->GetScroller()) : Ptr<AudioStripFeed>();
  };
  ASSERT_TRUE(area->ShowTrackStrips({1, 1}, 250));
  EXPECT_EQ(area->StripTracks(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(feedOf(0) && feedOf(1));
  EXPECT_EQ(feedOf(0)->Strip(), CheckedPtrCast<CAudioScroller>(area->Scrollers().Scroller(0)));
  EXPECT_EQ(feedOf(1)->Strip(), CheckedPtrCast<CAudioScroller>(area->Scrollers().Scroller(1)));
  EXPECT_EQ(engine.GetTrack(0)->GetSamplesPerValue(), 250);
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(releases, 1);
  // The first track lets its strip go; the second takes the first slot.
  ASSERT_TRUE(area->ShowTrackStrips({0, 1}, 0));
  EXPECT_FALSE(engine.GetTrack(0)->HasScroller());
  ASSERT_TRUE(feedOf(1));
  EXPECT_EQ(feedOf(1)->Strip(), CheckedPtrCast<CAudioScroller>(area->Scrollers().Scroller(0)));
  EXPECT_EQ(area->Scrollers().Strips().size(), 1u);
  // A resize makes the strips anew: the track holds the new one.
  const int layouts = area->Layouts();
  area->resize(700, 300);
  ASSERT_TRUE(RunFramesUntil([&] { return area->Layouts() > layouts; }));
  ASSERT_TRUE(feedOf(1));
  EXPECT_EQ(feedOf(1)->Strip(), CheckedPtrCast<CAudioScroller>(area->Scrollers().Scroller(0)));
  EXPECT_EQ(holds, releases);
  // Following the current track: it takes a strip, the audio tracks keep theirs.
  const int usingScrollers = g_globalSetupSettings.usingScrollers;
  g_globalSetupSettings.usingScrollers = 1;
  g_globalSetupSettings.changeScrollersWithTrack = 0;
  engine.SetCurrentTrack(0);
  area->FollowCurrentTrack();
  EXPECT_FALSE(engine.GetTrack(0)->HasScroller()) << "only while the setting is on";
  g_globalSetupSettings.changeScrollersWithTrack = 1;
  area->FollowCurrentTrack();
  EXPECT_EQ(area->StripTracks(), (std::vector<int>{0, 1}));
  g_globalSetupSettings.changeScrollersWithTrack = 0;
  g_globalSetupSettings.usingScrollers = usingScrollers;
  // None chosen: no strips, and the area gives the track view its whole height back.
  ASSERT_TRUE(area->ShowTrackStrips({}, 0));
  EXPECT_FALSE(engine.GetTrack(1)->HasScroller());
  EXPECT_FALSE(area->Scrollers().IsShown());
  area->SetStripHold({});
}

TEST_F(TrackViewWindow, TheDisplayStepFillsTheStripsTheTracksHold) {
  SetConfigCommandLine(u"orvixzet -NSD");
  Ptr<VAVEngine> audio(new DirectSoundAudioEngine(true));
  ASSERT_TRUE(audio->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(audio->Start());
  if (!audio->GetMixer()) audio->CreateMixer(Ptr<Mixer>());
  SetTheAudioEngine(audio);
  ASSERT_TRUE(area->ShowTrackStrips({0, 1}, 0));
  const int fills = View().StripFills();
  ASSERT_TRUE(RunFramesUntil([&] { return View().StripFills() > fills + 2; }));
  // Without strips nothing is filled.
  ASSERT_TRUE(area->ShowTrackStrips({}, 0));
  {
    const std::unique_lock<std::mutex> held = View().HoldStripFills();  // a step in progress ends
  }
  const int none = View().StripFills();
  const int steps = View().DisplaySteps();
  ASSERT_TRUE(RunFramesUntil([&] { return View().DisplaySteps() > steps + 2; }));
  EXPECT_EQ(View().StripFills(), none);
  SetTheAudioEngine(Ptr<VAVEngine>());
  audio->Shutdown();
  SetConfigCommandLine(u"");
}

TEST_F(TrackViewWindow, StoppedBothNeighboursOfTheViewsBufferArePreparedAndPlayingFineItIsDrawnDirectly) {
  // Stopped, fixed play head: buffer 1 holds the view, buffer 2 the width after it and
  // buffer 0 the width before it.
  const CTrackView::ViewState v = View().GetViewState();
  const int64_t w = Samples(v.width);
  const std::vector<int64_t> want{Samples(v.start) - w, Samples(v.start) - 1, Samples(v.start),
                                  Samples(v.end),       Samples(v.end) + 1,   Samples(v.end) + w};
  // A display update starts the ring again: the test waits for the state it settles in.
  Ptr<CTrackViewDrawer> drawer;
  std::vector<int64_t> got;
  ASSERT_TRUE(RunFramesUntil([&] {
    drawer = View().Drawer();  // a late layout makes the drawer anew
    got.clear();
    for (int i = 0; i < 3; ++i) {
      const SAMPLE64 first = drawer->GetSurfaceFirst(i), last = drawer->GetSurfaceLast(i);
      got.push_back(first.IsDefined() ? Samples(first) : -1);
      got.push_back(last.IsDefined() ? Samples(last) : -1);
    }
    return got == want;
  })) << ::testing::PrintToString(got) << " want " << ::testing::PrintToString(want);
  EXPECT_FALSE(drawer->IsDirectDrawing());
  // Zoomed to one sample a pixel and playing at normal speed: the view alone, directly.
  SetConfigCommandLine(u"orvixzet -NSD");
  Ptr<VAVEngine> audio(new DirectSoundAudioEngine(true));
  ASSERT_TRUE(audio->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(audio->Start());
  SetTheAudioEngine(audio);
  ASSERT_TRUE(audio->Play());
  ASSERT_TRUE(RunFramesUntil([&] { return audio->GetPlaySpeed() >= CTrackView::kNormalSpeed; }));
  for (int i = 0; i < 80; ++i) View().Zoom(1 / 1.2);
  ASSERT_EQ(Samples(View().GetViewWidth()), View().ClientWidth());
  ASSERT_TRUE(RunFramesUntil([&] {
    drawer = View().Drawer();
    return drawer->IsDirectDrawing() && drawer->GetSurfaceFirst(0).IsUndefined() &&
           drawer->GetSurfaceFirst(2).IsUndefined() && drawer->GetSurfaceFirst(1).IsDefined();
  }));
  audio->Stop();
  ASSERT_TRUE(RunFramesUntil([&] { return !View().Drawer()->IsDirectDrawing(); }))
      << audio->IsPlaying() << " " << audio->GetPlaySpeed();
  SetTheAudioEngine(Ptr<VAVEngine>());
  audio->Shutdown();
  SetConfigCommandLine(u"");
}

TEST_F(TrackViewWindow, AnMxfWithSoundAsksWhatToDoWithItAndCancelStopsTheDrop) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvix-trackview-mxf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string mxf = (dir / "take.mxf").string(), list = (dir / "after.qn").string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i sine=f=997:r=48000 "
                           "-map 0:v -map 1:a -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -t 1 " + mxf;
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not make the MXF file";
  std::ofstream(list) << "x";
  // Cancel: nothing after the file is placed.
  ui.PushAnswer(u"3");
  EXPECT_EQ(Drop({mxf, list}, 400, 60), 1);
  EXPECT_EQ(seen.Count(220), 0);
  EXPECT_EQ(CTrackView::LastMxfAnswer(), CTrackView::kMxfCancel);
  // The answer is remembered for the next box; a box closed without one cancels.
  ui.PushAnswer(u"2");
  Drop({mxf}, 400, 60);
  EXPECT_EQ(CTrackView::LastMxfAnswer(), CTrackView::kMxfNoAudio);
  Drop({mxf, list}, 400, 60);
  EXPECT_EQ(seen.Count(220), 0);
  EXPECT_EQ(CTrackView::LastMxfAnswer(), CTrackView::kMxfCancel);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST_F(TrackViewWindow, ALongDropShowsItsProgressAndPlacesEveryFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvix-trackview-lists-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> lists;
  for (const char* name : {"a.qn", "b.qn", "c.qn"}) {
    lists.push_back((dir / name).string());
    std::ofstream(lists.back()) << "x";
  }
  // Shown at once here: the drop goes on to the end under it.
  View().SetDropProgressDelay(std::chrono::milliseconds(0));
  Drop(lists, 400, 60);
  EXPECT_EQ(seen.Count(220), 3);
  View().SetDropProgressDelay(std::chrono::seconds(10));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST_F(TrackViewWindow, ATimelineRedrawRepaintsTheOpenOverview) {
  std::atomic<int> repaints{0};
  View().SetOverviewRepaint([&] { ++repaints; });
  area->RequestDisplayUpdate(1);
  EXPECT_EQ(repaints.load(), 1);
  area->RequestDisplayUpdate(0x40);  // the remembered draw positions only
  EXPECT_EQ(repaints.load(), 1);
  // Closed: nothing is repainted.
  View().SetOverviewRepaint({});
  EXPECT_FALSE(View().HasOverview());
  area->RequestDisplayUpdate(1);
  EXPECT_EQ(repaints.load(), 1);
  Redrawn();
}

namespace {

/// The main frame's video import as the view asks for it, answered as done.
class RecordedImports : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) override {
    if (command != FrameCommand::ImportVideoFile) return false;
    imports.push_back(args);
    // As the import does: a clip of `length` on the video track at the time given.
    if (edit != nullptr && length.IsDefined()) {
      Ptr<VideoClip> clip(new VideoClip());
      clip->SetStart(args.time);
      clip->SetDuration(length);
      if (const Ptr<VTrack> track = edit->GetNthTrackOfType(1, 0))
        edit->InsertClipOntoTrack(Ptr<VClip>(clip), track, false, true, false, false);
    }
    return true;
  }
  std::vector<FrameCommandArgs> imports;
  EditEngine* edit = nullptr;
  SAMPLE64 length = SAMPLE64::Undefined();
};

}  // namespace

// Every dropped video file goes to the video import at the drop time: its sound is asked
// for, except an MXF file's, which its own question settled; a movie or an MPEG file
// goes to its own timecode when its drop setting says so, and an MXF file is placed at
// its start timecode here, with the message.
TEST_F(TrackViewWindow, DroppedVideoFilesGoToTheImportWithTheirSoundAndTimecodeRules) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvix-trackview-video-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string mxf = (dir / "take.mxf").string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i sine=f=997:r=48000 "
                           "-map 0:v -map 1:a -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -t 1 "
                           "-timecode 10:00:00:00 " + mxf;
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not make the MXF file";
  std::vector<std::string> files;
  for (const char* name : {"movie.mov", "clip.avi", "film.mpg", "Other.MP4"}) {
    files.push_back((dir / name).string());
    std::ofstream(files.back()) << "x";  // the import itself is the frame's
  }
  RecordedImports frame;
  SetGlobalUIPointers(nullptr, &engine, &frame, &View(), Ptr<VMachine>());
  const GlobalSetupSettings saved = g_globalSetupSettings;
  constexpr uint32_t kAsk = ImportVideo::kDropAskSound, kOwn = ImportVideo::kDropToOwnTimecode;
  struct Case {
    bool settingsOn;
    std::vector<uint32_t> rules;  // movie.mov, clip.avi, film.mpg, Other.MP4
  };
  for (const Case& c : {Case{false, {kAsk, kAsk, kAsk, kAsk}}, Case{true, {kAsk | kOwn, kAsk, kAsk | kOwn, kAsk | kOwn}}}) {
    g_globalSetupSettings.dropQuicktimesToTimecode = c.settingsOn;
    g_globalSetupSettings.dropMpegsToTimecode = c.settingsOn;
    frame.imports.clear();
    Drop(files, 400, 60);
    ASSERT_EQ(frame.imports.size(), files.size()) << c.settingsOn;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(uint32_t(frame.imports[i].value), c.rules[i]) << files[i] << " " << c.settingsOn;
      EXPECT_TRUE(frame.imports[i].flag1) << files[i];
      EXPECT_EQ(Samples(frame.imports[i].time), Samples(frame.imports[0].time)) << files[i];
    }
  }
  // The MXF file: "No Audio" leaves the sound out; with its setting on, its timecode wins.
  const SAMPLE64 dropTime = frame.imports[0].time;
  for (const bool on : {false, true}) {
    g_globalSetupSettings.dropMxfFilesToTimecode = on;
    frame.imports.clear();
    ui.PushAnswer(u"2");
    Drop({mxf}, 400, 60);
    ASSERT_EQ(frame.imports.size(), 1u) << on;
    EXPECT_EQ(uint32_t(frame.imports[0].value), ImportVideo::kDropNoSound);
    EXPECT_EQ(Samples(frame.imports[0].time), on ? int64_t(10) * 3600 * kSecond : Samples(dropTime)) << on;
  }
  EXPECT_TRUE(Told(u"MXF clip placed at 10:00:00:00"));
  // "Play natively" is offered and taken: the picture goes without its sound.
  frame.imports.clear();
  ui.PushAnswer(u"1");
  Drop({mxf}, 400, 60);
  EXPECT_EQ(CTrackView::LastMxfAnswer(), CTrackView::kMxfPlayNatively);
  ASSERT_EQ(frame.imports.size(), 1u);
  EXPECT_EQ(uint32_t(frame.imports[0].value), ImportVideo::kDropNoSound);
  g_globalSetupSettings = saved;
  SetGlobalUIPointers(nullptr, &engine, nullptr, &View(), Ptr<VMachine>());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Dropped video files go back to back, each where the clip the import placed ends.
TEST_F(TrackViewWindow, DroppedVideoFilesFollowOneAnotherFromTheDropPoint) {
  ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new VideoTrack())));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvix-trackview-takes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (const char* name : {"a.avi", "b.mov", "c.avi"}) {
    files.push_back((dir / name).string());
    std::ofstream(files.back()) << "x";
  }
  RecordedImports frame;
  frame.edit = &engine;
  frame.length = SAMPLE64(2 * kSecond);
  SetGlobalUIPointers(nullptr, &engine, &frame, &View(), Ptr<VMachine>());
  Drop(files, 400, 60);
  ASSERT_EQ(frame.imports.size(), 3u);
  // A video clip starts on a frame.
  const int64_t first = Samples(SAMPLE64(FRAME(frame.imports[0].time)));
  EXPECT_EQ(Samples(frame.imports[1].time), first + 2 * kSecond);
  EXPECT_EQ(Samples(frame.imports[2].time), Samples(frame.imports[1].time) + 2 * kSecond);
  SetGlobalUIPointers(nullptr, &engine, nullptr, &View(), Ptr<VMachine>());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Whatever makes an edit and whatever undoes it, the screen follows the project: an edit
// under the engine's lock (an undo point, then the clip taken off its track, with no
// display update asked for) shows, and its undo shows the view as it was before.
TEST_F(TrackViewWindow, AnEditAndItsUndoShowWithoutBeingAskedAndTheUndoLooksAsBefore) {
  const auto shown = [&] {
    QImage copy;
    area->Display()->WithFrontImage([&](PixelImage& front, const DRect& r) {
      // The tracks' rows, under the ruler (whose marks the loaded state may place again).
      copy = QImageView(front).copy(0, 20, std::min(r.Width(), 800), std::min(r.Height(), 300) - 20);
    });
    return copy;
  };
  Redrawn();
  Redrawn();
  const QImage before = shown();
  {
    AutoLockCS hold(engine.GetLock());
    ASSERT_TRUE(engine.CreateUndo(10015));
    engine.GetTrack(0)->RemoveClip(Ptr<VClip>(clip), true);
  }
  ASSERT_FALSE(engine.GetTrack(0)->GetClipAtTime(SAMPLE64(3 * kSecond), 0));
  ASSERT_TRUE(RunFramesUntil([&] { return shown() != before; })) << "the edit never showed";
  Redrawn();
  ASSERT_TRUE(engine.UndoAction());
  EXPECT_TRUE(RunFramesUntil([&] { return shown() == before; })) << "the undo never showed";
  Redrawn();
  EXPECT_EQ(shown(), before);
}

// The wheel: a notch forward zooms in by 1/1.4 about the play head, backward out by 1.4;
// with Control the time under the pointer keeps its place.
TEST_F(TrackViewWindow, TheWheelZoomsAboutThePlayHeadOrWithControlAboutThePointer) {
  const CTrackView::ViewState v0 = View().GetViewState();
  const double place = (v0.play - v0.start).GetSamples() / v0.width.GetSamples();
  View().WheelZoom(1, false, 600);
  CTrackView::ViewState v = View().GetViewState();
  EXPECT_EQ(Samples(v.width), std::llround(20 * kSecond / 1.4));
  EXPECT_NEAR((v.play - v.start).GetSamples() / v.width.GetSamples(), place, 1e-4);
  View().WheelZoom(-1, false, 600);
  EXPECT_NEAR(double(Samples(View().GetViewWidth())), double(20 * kSecond), 2.0);
  const SAMPLE64 under = View().PointToTrackTime(600, 0).time;
  View().WheelZoom(2, true, 600);
  v = View().GetViewState();
  EXPECT_NEAR(double(Samples(v.width)), 20 * kSecond / 1.96, 2.0);
  EXPECT_NEAR(double(Samples(View().PointToTrackTime(600, 0).time)), double(Samples(under)), 1.0 * Samples(v.width) / 800);
  Redrawn();
}

// A timeline grab with the right button under the fixed play head moves the transport
// back by the time the pointer's pixels cover, in one move or in ten.
TEST_F(TrackViewWindow, TheRightButtonGrabFollowsThePointerOneToOne) {
  ASSERT_TRUE(View().GetViewState().fixedPlayHead);
  const int y = FirstTrackY();
  seen.transport = &position;
  for (const int moves : {1, 10}) {
    const double start = position.load();
    View().SetPlayPosition(SAMPLE64(int64_t(std::llround(start))));
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 300, y);
    for (int k = 1; k <= moves; ++k) {
      Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 300 + 100 * k / moves, y);
      // A frame between moves, as the program's loop runs while the pointer moves.
      GuiTestClock().AdvanceMicroseconds(16667);
      area->Display()->DrawerProcess();
      QCoreApplication::processEvents();
    }
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 400, y);
    // Times wrap at the day.
    const double day = GetSamplesPerDay();
    const double back = std::remainder(start - position.load(), day);
    EXPECT_NEAR(back, 100.0 * 1200, 1200.0) << moves << " moves";
    Redrawn();
  }
  seen.transport = nullptr;
}

namespace {

/// The track view's picture as the loop last showed it: the whole view, or its rows
/// under the ruler.
QImage ShownPicture(TrackViewArea& area, int top = 0) {
  QImage copy;
  area.Display()->WithFrontImage([&](PixelImage& front, const DRect& r) {
    copy = QImageView(front).copy(0, top, std::min(r.Width(), 800), std::min(r.Height(), 300) - top);
  });
  return copy;
}

int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return n;
}

}  // namespace

// A locate by a click in the time band is one scroll step: the picture moves once, at
// the next frame, and the surfaces are not rendered anew after it (which had moved the
// picture a second time, a display step or more later).
TEST_F(TrackViewWindow, AScrollStepMovesThePictureOnce) {
  seen.transport = &position;
  for (const int x : {283, 157}) {  // 3.5 s and then 2.5 s back: the play head stays off the clip
    // The surfaces either side of the view are prepared and stay, as they do by the time
    // a user clicks: three display steps without a new rendering of them all.
    int settledResets = -1, settledSince = 0;
    ASSERT_TRUE(RunFramesUntil([&] {
      const Ptr<CTrackViewDrawer> d = View().Drawer();
      bool ready = Drawn();
      for (int i = 0; i < 3 && ready; ++i) ready = d->GetSurfaceFirst(i).IsDefined();
      if (!ready || View().SurfaceResets() != settledResets) {
        settledResets = View().SurfaceResets();
        settledSince = View().DisplaySteps();
        return false;
      }
      return View().DisplaySteps() > settledSince + 3;
    }));
    const QImage before = ShownPicture(*area);
    const int resets = View().SurfaceResets();
    const double from = position.load();
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, x, 5);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, x, 5);
    ASSERT_NE(position.load(), from) << "the click in the time band located";
    // Frames for a dozen display steps (600 ms or more): every change of the picture counted.
    const int steps = View().DisplaySteps();
    QImage last = before;
    int changes = 0;
    std::vector<QImage> seenPictures{before};
    ASSERT_TRUE(RunFramesUntil([&] {
      const QImage now = ShownPicture(*area);
      if (now != last) ++changes, last = now, seenPictures.push_back(now);
      return View().DisplaySteps() > steps + 12;
    }));
    EXPECT_EQ(changes, 1) << "at x " << x;
    if (HasFailure()) {
      const QString folder = GuiPictureFolder(QStringLiteral("trackview"));
      QDir().mkpath(folder);
      for (std::size_t k = 0; k < seenPictures.size(); ++k) seenPictures[k].save(folder + QString("/step-%1-%2.png").arg(x).arg(k));
    }
    EXPECT_EQ(View().SurfaceResets(), resets) << "the surfaces were rendered anew after the scroll";
  }
  seen.transport = nullptr;
}

// The view scrolled by steps of fractions of a pixel looks as a full redraw at the same
// place, pixel for pixel: both place each clip edge at the column of its time, counted
// from the day's start, less the column of the view's start. At 1200 samples a pixel and
// after a wheel notch (857.14...), with one clip cut by the view's left edge.
TEST_F(TrackViewWindow, TheViewScrolledInStepsLooksAsAFullRedrawAtThePlaceItReached) {
  Ptr<SimpleClip> left(new SimpleClip());
  left->SetStart(SAMPLE64(int64_t(-8 * kSecond - 12345)));
  left->SetDuration(SAMPLE64(int64_t(kSecond + 54321)));
  left->SetName(u"Left");
  left->SetStoredMediaGuid(MediaGuid(1, 43));
  ASSERT_TRUE(engine.GetTrack(1)->AddClipOnTop(Ptr<VClip>(left), true));
  Ptr<SimpleClip> late(new SimpleClip());
  late->SetStart(SAMPLE64(int64_t(6 * kSecond + 777)));
  late->SetDuration(SAMPLE64(int64_t(kSecond + 4321)));
  late->SetName(u"Late");
  late->SetStoredMediaGuid(MediaGuid(1, 44));
  ASSERT_TRUE(engine.GetTrack(1)->AddClipOnTop(Ptr<VClip>(late), true));
  View().Invalidate();
  for (const bool zoomed : {false, true}) {
    if (zoomed) View().WheelZoom(1, false, 400);
    Redrawn();
    Redrawn();
    double at = position.load();
    for (int k = 1; k <= 6; ++k) {
      at -= 1777 + 131 * k;  // 1.6 to 2.1 pixels a step, never a whole number
      position = at;
      const int steps = View().DisplaySteps();
      ASSERT_TRUE(RunFramesUntil([&] { return View().DisplaySteps() > steps + 2 && Drawn(); }));
    }
    Redrawn();
    const QImage scrolled = ShownPicture(*area, 20);
    const int resets = View().SurfaceResets();
    View().Invalidate();
    ASSERT_TRUE(RunFramesUntil([&] { return View().SurfaceResets() > resets && Drawn(); }));
    Redrawn();
    const QImage full = ShownPicture(*area, 20);
    EXPECT_EQ(DifferingPixels(scrolled, full), 0) << (zoomed ? "after the wheel notch" : "at 1200 samples a pixel");
    if (HasFailure()) {
      const QString folder = GuiPictureFolder(QStringLiteral("trackview"));
      QDir().mkpath(folder);
      scrolled.save(folder + (zoomed ? "/scrolled-zoomed.png" : "/scrolled.png"));
      full.save(folder + (zoomed ? "/full-zoomed.png" : "/full.png"));
    }
  }
}

// With "play head follows undo" and "zoom follows undo" on, an undo sends the transport
// to where the play head stood at the undone edit and gives the view the zoom it had
// then; with both off the play head and the zoom stay as they are.
TEST_F(TrackViewWindow, AnUndoTakesThePlayHeadAndTheZoomBackOnlyWhenTheyFollowUndo) {
  // The engine serves its studio parameters, as the program's does (the view's zoom is kept there).
  engine.RegisterParameterHandlers();
  struct Served {
    EditEngine& edit;
    ~Served() { edit.UnregisterParameterHandlers(); }
  } served{engine};
  View().WheelZoom(-1, false, 400);  // a zoom published since
  Redrawn();
  const UndoViewFlags saved = g_undoViewFlags;
  SeenActions program;  // the program's dispatcher, where the transport's handler is
  program.transport = &position;
  Actions::GetInstance().AddMediator(&program);
  for (const bool follows : {true, false}) {
    SCOPED_TRACE(follows);
    g_undoViewFlags.playHeadFollowsUndo = g_undoViewFlags.zoomFollowsUndo = follows;
    const SAMPLE64 before(int64_t(-3 * kSecond));
    position = before.GetSamples();
    engine.SetCurrentTime(before);  // as the program's tick sets it from the transport
    Redrawn();
    const int64_t width = Samples(View().GetViewWidth());
    {
      AutoLockCS hold(engine.GetLock());
      ASSERT_TRUE(engine.CreateUndo(10015));
      engine.GetTrack(0)->RemoveClip(Ptr<VClip>(clip), true);
    }
    const SAMPLE64 after(int64_t(kSecond + 12345));
    position = after.GetSamples();
    engine.SetCurrentTime(after);
    View().WheelZoom(1, false, 400);
    Redrawn();
    const int64_t zoomed = Samples(View().GetViewWidth());
    ASSERT_NE(zoomed, width);
    const int locates = program.Count(133);
    ASSERT_TRUE(engine.UndoAction());

    ASSERT_TRUE(engine.GetTrack(0)->GetClipAtTime(SAMPLE64(3 * kSecond), 0)) << "the edit is undone either way";
    Redrawn();
    Redrawn();
    if (follows) {
      EXPECT_EQ(program.Count(133), locates + 1);
      EXPECT_EQ(Samples(View().GetPlayPosition()), Samples(before));
      EXPECT_NEAR(double(Samples(View().GetViewWidth())), double(width), 1.0);
    } else {
      EXPECT_EQ(program.Count(133), locates);
      EXPECT_EQ(Samples(View().GetPlayPosition()), Samples(after));
      EXPECT_EQ(Samples(View().GetViewWidth()), zoomed);
    }
  }
  Actions::GetInstance().RemoveMediator(&program);
  g_undoViewFlags = saved;
}
