// The track view drawer: its surfaces and ranges, the view setters, the pegged range,
// live automation, the clipboard, the rubber band and a whole frame against a reviewed
// picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "base/AllocationCounter.h"
#include "base/tests/LogCapture.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/QtPixels.h"
#include "gui/views/CTrackViewDrawer.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TrackAutomationView.h"
#include "gui/views/TrackViewDrawerChild.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "media/store/MediaGuid.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

SAMPLE64 DrawerS(double samples) { return SAMPLE64(samples); }

/// The drawer on a software display of the view's size.
class DrawerFixture : public ::testing::Test {
 protected:
  void MakeDrawer(int width, int height) {
    CRGB_Functions::SetDirectDraw(true);
    if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    m_back.CreateSurface(width, height, kRenderTarget);
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_back);
    m_previous = CRGB_Functions::GetAccelDrawing();
    CRGB_Functions::SetAccelDrawing(m_device);
    InstallTimelineFonts();
    m_drawer = Ptr<CTrackViewDrawer>(new CTrackViewDrawer(Ptr<CAccelDrawing>(m_device), m_back));
  }
  void TearDown() override {
    m_drawer = Ptr<CTrackViewDrawer>();
    for (const Ptr<EditList>& list : m_lists) ForgetEditListDrawState(list.get());
    CRGB_Functions::SetAccelDrawing(m_previous);
    SetDrawingColours(MakeTrackViewColours(1));
  }
  /// `tracks` tracks of `clips` clips each, evenly over (start, start + span).
  TimelineSnapshot Tracks(int tracks, int clips, int64_t start, int64_t span) {
    TimelineSnapshot t;
    for (int k = 0; k < tracks; ++k) {
      Ptr<EditList> list(new EditList());
      const int64_t pitch = span / std::max(clips, 1);
      for (int c = 0; c < clips; ++c) {
        Ptr<SimpleClip> clip(new SimpleClip());
        clip->SetStart(DrawerS(double(start + c * pitch + pitch / 10)));
        clip->SetDuration(DrawerS(double(pitch * 7 / 10)));
        clip->SetName(u"Take");
        clip->SetColour(0xFF4080C0);
        clip->SetStoredMediaGuid(MediaGuid(1, uint64_t(k * 1000 + c + 1)));
        list->AddClipOnTop(Ptr<VClip>(clip));
      }
      list->CalculatePlaylist(Ptr<SimplePlaylist>(new SimplePlaylist()));
      m_lists.push_back(list);
      TrackSnapshot track;
      track.list = list;
      track.displayIndex = k;
      track.selected = k % 2 == 0;
      track.name = u"Track";
      t.tracks.push_back(track);
    }
    return t;
  }
  /// Surfaces made and filled for a view `width` pixels at 100 samples a pixel with the
  /// play head in the middle at `time`.
  void Fill(const TimelineSnapshot& t, int width, int height, int64_t time) {
    m_drawer->SetTimeline(t);
    ASSERT_TRUE(m_drawer->CreateSurfaces(DRect{0, 0, width, height}));
    m_drawer->SetFixedPlayHeadViewTimes(DrawerS(double(time)), DrawerS(width * 50.0), DrawerS(width * 100.0));
    m_drawer->ResetScrollBuffers(DrawerS(double(time)));
    EXPECT_EQ(m_drawer->UpdateScrollBuffers(), 3);
    m_drawer->RedrawTrackBackgrounds();
  }

  DSurface m_back;
  Ptr<CAccelDrawing_DirectX7> m_device;
  Ptr<CAccelDrawing> m_previous;
  Ptr<CTrackViewDrawer> m_drawer;
  std::vector<Ptr<EditList>> m_lists;
};

/// Draws a given number of live-automation lines over its track.
class LinesAutomationView : public TrackAutomationView {
 public:
  explicit LinesAutomationView(int lines) : m_lines(lines) {}
  bool Draw(VDrawer&, const DRect&, const SAMPLE64&, const SAMPLE64&, const SAMPLE64&) override { return true; }
  bool DrawLive(VDrawer& drawer, const DRect& rect, const LiveAutomationArgs&, const FontHandle&) override {
    for (int i = 0; i < m_lines; ++i)
      drawer.Line(rect.left + i % 300, rect.top, rect.left + i % 300, rect.bottom - 1, 0xFFFF0000);
    return true;
  }
  bool DrawLabel(VDrawer&, const DRect&, const FontHandle&) override { return true; }

 private:
  int m_lines;
};

}  // namespace

TEST_F(DrawerFixture, SurfacesHoldOneViewEachAndOnlyAWrappedSurfaceIsRefilled) {
  MakeDrawer(400, 200);
  const int64_t t0 = 1000000;
  Fill(Tracks(2, 3, t0 - 20000, 40000), 400, 200, t0);
  // The middle surface holds the view; its neighbours the views before and after.
  EXPECT_EQ(m_drawer->GetSurfaceFirst(1), DrawerS(t0 - 20000));
  EXPECT_EQ(m_drawer->GetSurfaceFirst(0), DrawerS(t0 - 60000));
  EXPECT_EQ(m_drawer->GetSurfaceFirst(2), DrawerS(t0 + 20000));
  // The clip pass recorded each clip it drew on the surface that drew it.
  EXPECT_EQ(m_drawer->PeggedClipRects(1).size(), 6u);
  EXPECT_EQ(m_drawer->PeggedClipRects(0).size(), 0u);
  EXPECT_TRUE(m_drawer->IsReady());
  // Play on for 0.6 views: only the surface that wrapped round is rendered again.
  double t = double(t0);
  for (int k = 0; k < 12; ++k) {
    t += 2000;
    m_drawer->DrawTimeDependentObjects(t);
  }
  EXPECT_EQ(m_drawer->UpdateScrollBuffers(), 1);
  EXPECT_EQ(m_drawer->GetSurfaceFirst(0), DrawerS(t0 + 60000));
  EXPECT_EQ(m_drawer->UpdateScrollBuffers(), 0);
}

TEST_F(DrawerFixture, ViewSettersKeepToTheirModeAndEmptyRangesPlaceNothing) {
  LogCapture log("orvix-drawer-log");
  MakeDrawer(200, 100);
  ASSERT_TRUE(m_drawer->CreateSurfaces(DRect{0, 0, 200, 100}));
  m_drawer->SetViewRange(DrawerS(0), DrawerS(20000));
  EXPECT_TRUE(log.Contains("CTrackViewDrawer::SetViewRange - This should only be called when in not in fixed play head mode"));
  m_drawer->SetFixedPlayHead(false);
  m_drawer->SetFixedPlayHeadViewTimes(DrawerS(0), DrawerS(0), DrawerS(1000));
  EXPECT_TRUE(log.Contains(
      "CTrackViewDrawer::SetFixedPlayHeadViewTimes - This should only be called when in scroll mode"));
  m_drawer->SetViewRange(DrawerS(10000), DrawerS(30000));
  EXPECT_EQ(m_drawer->TimeToX(DrawerS(10000)), 0);
  EXPECT_EQ(m_drawer->TimeToX(DrawerS(20000)), 100);
  EXPECT_EQ(m_drawer->TimeToX(DrawerS(9900)), 0);  // truncated toward zero
  EXPECT_EQ(m_drawer->TimeToX(DrawerS(9800)), -1);
  const int64_t published = m_drawer->GetPublishedPtuPerPixel();
  EXPECT_EQ(published, (DrawerS(30000) - DrawerS(10000)).GetPtu() / 200);
  m_drawer->SetViewRange(DrawerS(5000), DrawerS(5000));  // empty: nothing divides by zero
  EXPECT_EQ(m_drawer->TimeToX(DrawerS(7000)), 0);
  EXPECT_EQ(m_drawer->GetPublishedPtuPerPixel(), 0);
}

TEST_F(DrawerFixture, ResetMakesEveryRangeUndefinedAndANotReadyFrameDrawsNothing) {
  MakeDrawer(300, 120);
  Fill(Tracks(1, 2, 990000, 20000), 300, 120, 1000000);
  m_drawer->ResetScrollBuffers(DrawerS(2000000));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_drawer->GetSurfaceFirst(i).IsUndefined());
  EXPECT_FALSE(m_drawer->IsReady());
  m_back.Fill(0xFF123456, nullptr);
  m_drawer->DrawTimeDependentObjects(2000000);
  const PixelImage& p = m_back.Surface()->pixels;
  for (int y = 0; y < p.Height(); y += 7)
    for (int x = 0; x < p.Width(); x += 5) ASSERT_EQ(p.Pixel(x, y), 0xFF123456u) << x << "," << y;
}

TEST_F(DrawerFixture, PeggedRangeBuildsQuadsFromTheRecordsAndTakesAtMost5400) {
  LogCapture log("orvix-drawer-log");
  MakeDrawer(400, 200);
  Fill(TimelineSnapshot(), 400, 200, 1000000);
  m_drawer->SetModesWithoutEngine(1, 1);
  std::vector<ClipRectRecord>& one = m_drawer->PeggedClipRects(1);
  one.clear();
  one.push_back(ClipRectRecord{10, 20, 11, 40, 1, 0, 0});  // one pixel wide: the outer quad only
  one.push_back(ClipRectRecord{30, 20, 80, 40, 0, 1, 1});  // wide, not on a top layer
  std::vector<ClipRectRecord>& two = m_drawer->PeggedClipRects(2);
  two.assign(5401, ClipRectRecord{0, 0, 5, 5, 1, 0, 0});
  m_drawer->UpdatePeggedRangeDisplay();
  EXPECT_EQ(m_drawer->PeggedVertexCount(1), 12);
  EXPECT_EQ(m_drawer->PeggedIndexCount(1), 18);
  EXPECT_EQ(m_drawer->PeggedClipCount(2), 5400);
  EXPECT_EQ(m_drawer->PeggedVertexCount(2), 8 * 5400);
  EXPECT_EQ(log.Count("CTrackViewDrawer::UpdatePeggedRangeDisplay - To many clips to handle, only 5400 will be drawn"),
            1);
  // Edit depth 0 (top layers): records off the top layer are left out.
  m_drawer->SetModesWithoutEngine(1, 0);
  m_drawer->UpdatePeggedRangeDisplay();
  EXPECT_EQ(m_drawer->PeggedVertexCount(1), 4);
  EXPECT_EQ(m_drawer->PeggedIndexCount(1), 6);
  // Leaving pegged mode drops every build; coming back rebuilds all three.
  m_drawer->SetModesWithoutEngine(2, 0);
  m_drawer->UpdatePeggedRangeDisplay();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(m_drawer->IsPeggedBuilt(i));
  m_drawer->SetModesWithoutEngine(1, 0);
  m_drawer->UpdatePeggedRangeDisplay();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_drawer->IsPeggedBuilt(i));
}

// The pegged range's texture is read again while its quads cover the same pixels a whole
// number of columns across: every frame must be the one a fresh rendering gives.
TEST_F(DrawerFixture, APeggedRangeFrameIsTheSameWhetherItsTextureIsReusedOrRenderedAgain) {
  MakeDrawer(480, 180);
  TimelineSnapshot t = Tracks(4, 30, 1000000 - 96000, 192000);
  t.rangeStart = DrawerS(1003000);
  t.rangeEnd = DrawerS(1020000);
  Fill(t, 480, 180, 1000000);
  m_drawer->SetModesWithoutEngine(1, 1);
  m_drawer->UpdatePeggedRangeDisplay();
  const auto frame = [&] {
    const PixelImage& p = m_back.Surface()->pixels;
    return std::vector<uint32_t>(p.Bits(), p.Bits() + std::size_t(p.Width()) * p.Height());
  };
  // Steps in samples at 100 a pixel: whole, half and quarter pixels, back and forth, and
  // steps off 1/256 of a pixel that round each vertex its own way; one back far enough
  // that the range goes partly past the right edge, to come back in pixel by pixel.
  const int steps[] = {100, 200, 50, 50,  25,     75,  700, 37,  63,   100, 100, -300, 100, 1200, 50,
                       50,  33, 67, 400, -15000, 100, 800, 100, -100, 1500, 100, 100,  2500, 100, 100};
  double time = 1000000;
  int reused = 0, rendered = 0;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(testing::Message() << "frame " << k << " at " << time + steps[k]);
    time += steps[k];
    if (k == 12) {  // the quads are built again (top layers only): the texture is stale
      m_drawer->SetModesWithoutEngine(1, 0);
      m_drawer->UpdatePeggedRangeDisplay();
    }
    m_back.Fill(0xFF000000, nullptr);
    m_drawer->DrawTimeDependentObjects(time);
    (m_drawer->PeggedTextureReused() ? reused : rendered)++;
    if (k % 3 != 2) continue;  // let runs of reuse build up between checks
    const std::vector<uint32_t> shown = frame();
    m_drawer->ForgetPeggedRendering();
    m_back.Fill(0xFF000000, nullptr);
    m_drawer->DrawTimeDependentObjects(time);
    EXPECT_FALSE(m_drawer->PeggedTextureReused());
    const std::vector<uint32_t> fresh = frame();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) differ += shown[i] != fresh[i];
    EXPECT_EQ(differ, 0u);
  }
  EXPECT_GE(reused, 8);
  EXPECT_GE(rendered, 8);
}

// The pegged range's and the range shading's columns are composed with the frame's layers
// where nothing drawn between touches them: the frame must be the one that draws the edge
// shadows, the range's edge lines, its shading and then the pegged range over the frame,
// wherever the range lies, in either range mode, and after the shade colour changes.
TEST_F(DrawerFixture, ARangeComposedWithTheFrameGivesTheFrameThatDrawsItLast) {
  MakeDrawer(480, 180);
  struct RangeCase {
    const char* name;
    int64_t in, out;  // the view shows 976000 to 1024000 at 100 samples a pixel, then scrolls
  };
  const RangeCase cases[] = {
      {"inside the view", 1003000, 1020000},
      {"over the left edge and its shadow", 970000, 990000},
      {"past the right edge", 1010000, 1030000},
      {"over the whole view", 900000, 1100000},
      {"ending within the left shadow", 976200, 976800},
      {"starting within the right shadow", 1023200, 1040000},
      {"starting on a clip's first column", 981440, 1001000},
      {"starting a pixel before a clip", 981340, 1001000},
  };
  Ptr<EditEngineDrawingColours> colours = MakeTrackViewColours(1);
  const uint32_t shades[2] = {colours->rangeShadeColour, 0x5A20C040u};
  for (const RangeCase& c : cases)
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << ", range mode " << mode);
      TimelineSnapshot t = Tracks(4, 30, 1000000 - 96000, 192000);
      t.rangeStart = DrawerS(double(c.in));
      t.rangeEnd = DrawerS(double(c.out));
      Fill(t, 480, 180, 1000000);
      m_drawer->SetModesWithoutEngine(mode, 1);
      m_drawer->UpdatePeggedRangeDisplay();
      double time = 1000000;
      int frame = 0;
      for (const int step : {0, 50, 100, 37, 700, 0}) {
        time += step;
        SCOPED_TRACE(testing::Message() << "at " << time);
        // The last frame is shaded in another colour.
        colours->rangeShadeColour = shades[++frame == 6 ? 1 : 0];
        SetDrawingColours(colours);
        std::vector<uint32_t> frames[2];
        for (int composed = 0; composed < 2; ++composed) {
          m_drawer->SetComposeRangeWithFrame(composed == 1);
          m_drawer->ForgetPeggedRendering();
          m_back.Fill(0xFF000000, nullptr);
          m_drawer->DrawTimeDependentObjects(time);
          const PixelImage& p = m_back.Surface()->pixels;
          frames[composed].assign(p.Bits(), p.Bits() + std::size_t(p.Width()) * p.Height());
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
        EXPECT_EQ(differ, 0u);
      }
    }
  m_drawer->SetComposeRangeWithFrame(true);
}

TEST_F(DrawerFixture, LiveAutomationStopsAtTheVertexBufferAndSaysSoOnce) {
  LogCapture log("orvix-drawer-log");
  MakeDrawer(400, 200);
  TimelineSnapshot t = Tracks(1, 1, 990000, 10000);
  t.tracks[0].automationView = Ptr<TrackAutomationView>(new LinesAutomationView(40000));
  Fill(t, 400, 200, 1000000);
  m_drawer->DrawTimeDependentObjects(1000000);
  m_drawer->DrawTimeDependentObjects(1000100);
  EXPECT_EQ(log.Count("CTrackViewDrawer::DrawLiveAutomation - Live automation reached 65535 vertices"), 1);
  // Below the limit nothing is said.
}

TEST_F(DrawerFixture, LiveAutomationIsDrawnOverTheClipsAndLeavesTheRestOfTheFrameAsItWas) {
  // The frame draws its surfaces, clipboard and play head in one flush; live automation
  // goes over the surfaces. The same frame with and without it differs in its lines alone.
  MakeDrawer(400, 200);
  TimelineSnapshot t = Tracks(2, 3, 1000000 - 20000, 40000);
  Fill(t, 400, 200, 1000000);
  m_back.Fill(0xFF000000, nullptr);
  m_drawer->DrawTimeDependentObjects(1000000);
  PixelImage plain(400, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) plain.SetPixel(x, y, m_back.Surface()->pixels.Pixel(x, y));
  t.tracks[0].automationView = Ptr<TrackAutomationView>(new LinesAutomationView(30));  // columns 0 to 29
  m_drawer->SetTimeline(t);
  m_back.Fill(0xFF000000, nullptr);
  m_drawer->DrawTimeDependentObjects(1000000);
  const PixelImage& lines = m_back.Surface()->pixels;
  int differ = 0, notRed = 0;
  std::set<int> columns;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      if (lines.Pixel(x, y) == plain.Pixel(x, y)) continue;
      ++differ;
      columns.insert(x);
      notRed += x >= 10 && lines.Pixel(x, y) != 0xFFFF0000u;  // the edge shadow is drawn over the first ten
    }
  EXPECT_GT(differ, 0);
  EXPECT_EQ(notRed, 0);
  ASSERT_FALSE(columns.empty());
  EXPECT_LT(*columns.rbegin(), 30);
}

TEST_F(DrawerFixture, RubberBandIsNormalisedAndNotDrawnWithoutExtent) {
  MakeDrawer(200, 100);
  Fill(TimelineSnapshot(), 200, 100, 1000000);
  m_drawer->StartRubberBand(50, 40);
  m_drawer->UpdateRubberBand(20, 10);
  EXPECT_EQ(m_drawer->GetRubberBandRect(), (DRect{20, 10, 50, 40}));
  m_drawer->UpdateRubberBand(50, 10);  // no width
  m_back.Fill(0xFF000000, nullptr);
  m_drawer->DrawRubberBand();
  EXPECT_EQ(m_back.Surface()->pixels.Pixel(50, 20), 0xFF000000u);
  // With extent the band is filled over the frame.
  m_drawer->EndRubberBand();
  m_drawer->DrawTimeDependentObjects(1000000);
  const uint32_t without = m_back.Surface()->pixels.Pixel(55, 35);
  m_drawer->StartRubberBand(50, 40);
  m_drawer->UpdateRubberBand(60, 30);
  m_drawer->DrawTimeDependentObjects(1000000);
  EXPECT_NE(m_back.Surface()->pixels.Pixel(55, 35), without);
}

TEST_F(DrawerFixture, AClipboardLikeTheLastBuildIsNotRenderedAgain) {
  MakeDrawer(400, 200);
  const TimelineSnapshot t = Tracks(2, 2, 990000, 20000);
  Fill(t, 400, 200, 1000000);
  EXPECT_FALSE(m_drawer->UpdateClipboard(200, 100));  // empty
  EXPECT_FALSE(m_drawer->IsClipboardShown());
  m_drawer->SetClipboardWithoutEngine({m_lists[0], m_lists[1]}, 0, DrawerS(990000));
  EXPECT_TRUE(m_drawer->UpdateClipboard(200, 100));
  EXPECT_TRUE(m_drawer->IsClipboardShown());
  // Unchanged keys: the textures keep what they hold.
  EXPECT_TRUE(m_drawer->UpdateClipboard(200, 100));
  m_drawer->SetClipboardWithoutEngine({}, 0, DrawerS(0));
  EXPECT_FALSE(m_drawer->UpdateClipboard(200, 100));
  EXPECT_FALSE(m_drawer->IsClipboardShown());
}

TEST_F(DrawerFixture, AFrameMatchesItsReviewedPicture) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  MakeDrawer(480, 180);
  TimelineSnapshot t = Tracks(3, 4, 1000000 - 24000, 48000);
  t.rangeStart = DrawerS(995000);
  t.rangeEnd = DrawerS(1010000);
  Fill(t, 480, 180, 1000000);
  m_drawer->SetModesWithoutEngine(1, 1);
  m_drawer->UpdatePeggedRangeDisplay();
  m_drawer->StartRubberBand(300, 60);
  m_drawer->UpdateRubberBand(380, 120);
  m_back.Fill(0xFF000000, nullptr);
  for (int k = 0; k < 5; ++k) m_drawer->DrawTimeDependentObjects(1000000 + k * 1000);
  // As the display shows it: the frame's alpha is not shown.
  const QImage image = QImageView(m_back.Surface()->pixels).convertToFormat(QImage::Format_RGB32);
  const QString folder = QStringLiteral(ORVIX_BINARY_DIR "/gui-pictures/gui_views");
  QDir().mkpath(folder);
  const PictureCheckResult r = CheckPicture(image, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/trackview-frame.png"),
                                            folder, "trackview-frame", PictureTolerance{8, 0.005});
  EXPECT_TRUE(r.matches || r.rewritten) << r.message.toStdString();
  SetGuixFolderOverride(nullptr);
}

// ---------------------------------------------------------------------------------------
// On the frame loop

namespace {

struct DrawerLoopFixture : DrawerFixture {
  void SetUp() override {
    win = std::make_unique<CDXWin>(services);
    win->SetView(&view);
    win->SetWindowedChild(DRect{0, 0, 640, 400});
    win->SetTimeSource([this] { return frameTime.load(); });
  }
  void TearDown() override {
    win.reset();
    DrawerFixture::TearDown();
  }
  void CallAfter(double ms) {
    clock.AdvanceMicroseconds(static_cast<int64_t>(std::lround(ms * 1000)));
    win->DrawerProcess();
  }
  ManualClock& clock = GuiTestClock();
  FakeLoopServices services;
  FakeDDWinView view;
  std::unique_ptr<CDXWin> win;
  std::atomic<double> frameTime{1000000};
};

}  // namespace

TEST_F(DrawerLoopFixture, TheFrameLoopDrawsTheTrackViewWhileItsDisplayThreadFillsIt) {
  CRGB_Functions::SetDirectDraw(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  InstallTimelineFonts();
  TrackViewDrawerChild child;
  child.SetHasWindow(true);
  child.MoveWindow(DRect{20, 20, 620, 380});
  child.SetTimeline(Tracks(4, 6, 1000000 - 30000, 60000));
  win->AddChildWindow(&child);
  ASSERT_EQ(win->OnCreate(), 0);
  ASSERT_TRUE(child.Drawer());
  // Frames run at once; the display thread fills the surfaces meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!child.Drawer()->IsReady() || child.DisplaySteps() < 1) && std::chrono::steady_clock::now() < deadline) {
    CallAfter(16);
    std::this_thread::yield();
  }
  ASSERT_TRUE(child.Drawer()->IsReady());
  for (int k = 0; k < 4; ++k) {
    frameTime = frameTime.load() + 800;
    CallAfter(16);
  }
  EXPECT_GE(child.DisplaySteps(), 1);
  int lit = 0;
  win->WithFrontImage([&](PixelImage& front, const DRect&) {
    for (int y = 30; y < 370; y += 5)
      for (int x = 30; x < 610; x += 5) lit += (front.Pixel(x, y) & 0xFFFFFF) != 0;
  });
  EXPECT_GT(lit, 100);
  win->RemoveAllChildWindows();
}

// ---------------------------------------------------------------------------------------
// The frame allocates nothing once it runs

TEST_F(DrawerFixture, TheFrameAllocatesNothingInTheSteadyState) {
  MakeDrawer(480, 180);
  TimelineSnapshot t = Tracks(3, 4, 1000000 - 24000, 48000);
  t.rangeStart = DrawerS(995000);
  t.rangeEnd = DrawerS(1010000);
  Fill(t, 480, 180, 1000000);
  m_drawer->SetModesWithoutEngine(1, 1);
  m_drawer->UpdatePeggedRangeDisplay();
  m_drawer->SetClipboardWithoutEngine({m_lists[0]}, 0, DrawerS(976000));
  m_drawer->UpdateClipboard(240, 90);
  m_drawer->StartRubberBand(10, 10);
  m_drawer->UpdateRubberBand(50, 50);
  double time = 1000000;
  for (int k = 0; k < 5; ++k) m_drawer->DrawTimeDependentObjects(time += 50);
  if (!AllocationCounter::IsAvailable()) GTEST_SKIP() << "allocations are not counted in this build";
  AllocationCounter counter;
  for (int k = 0; k < 20; ++k) m_drawer->DrawTimeDependentObjects(time += 50);
  EXPECT_EQ(counter.GetCount(), 0u);
}

TEST_F(DrawerFixture, ADragMovesItsOutlinesWithThePointerAndAZoomKeepsItsDistanceFromThePlayHead) {
  MakeDrawer(400, 200);
  TimelineSnapshot t = Tracks(2, 1, 990000, 20000);
  Ptr<SimpleClip> carried(new SimpleClip());
  carried->SetStart(DrawerS(1005000));
  carried->SetDuration(DrawerS(3000));
  carried->SetStoredMediaGuid(MediaGuid(1, 777));
  t.dragClip = Ptr<VClip>(carried);
  Fill(t, 400, 200, 1000000);
  // The view shows 980000..1020000 at 100 samples a pixel; the play head is at 1000000.
  m_drawer->BeginDrag(0, 0, 250, 30, DrawerS(1005000));
  ASSERT_TRUE(m_drawer->IsDragging());
  const RecordedPrimitives& outlines = m_drawer->DragOutlines();
  ASSERT_GT(outlines.lines.count + outlines.triangles.count, 0);
  const auto firstX = [&] {
    return outlines.triangles.count > 0 ? outlines.triangles.buffer[0].x : outlines.lines.buffer[0].x;
  };
  const auto firstY = [&] {
    return outlines.triangles.count > 0 ? outlines.triangles.buffer[0].y : outlines.lines.buffer[0].y;
  };
  const float x0 = firstX(), y0 = firstY();
  // 30 pixels right on the same track: the outlines follow, the time is the pointer's.
  m_drawer->DragTo(true, DPoint{280, 30});
  EXPECT_FLOAT_EQ(firstX(), x0 + 30);
  EXPECT_FLOAT_EQ(firstY(), y0);
  EXPECT_EQ(m_drawer->GetDragTime(), DrawerS(980000 + 280 * 100));
  EXPECT_EQ(m_drawer->GetDragOffsetTime(), DrawerS(8000));
  // Down onto the second track: the outlines move down by the tracks' distance.
  m_drawer->DragTo(false, DPoint{0, 150});
  EXPECT_FLOAT_EQ(firstX(), x0 + 30);
  EXPECT_GT(firstY(), y0 + 50);
  // Zoomed in twice: the drag stands half as far from the play head in time.
  m_drawer->RescaleDrag(0.5);
  EXPECT_EQ(m_drawer->GetDragOffsetTime(), DrawerS(4000));
  EXPECT_EQ(m_drawer->GetDragTime(), DrawerS(1004000));
  m_drawer->EndDrag();
  EXPECT_EQ(m_drawer->DragOutlines().lines.count + m_drawer->DragOutlines().triangles.count, 0);
}

TEST_F(DrawerFixture, MovingThePastePositionMakesTheTrackUnderThePointerThePasteDestination) {
  HeadlessUI ui;
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Paste";
    ASSERT_TRUE(engine.NewProject(info));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    engine.SetCurrentTrack(1);
    MakeDrawer(400, 200);
    m_drawer->SetEditEngine(&engine);
    m_drawer->RefreshTimeline();
    ASSERT_TRUE(m_drawer->CreateSurfaces(DRect{0, 0, 400, 200}));
    ASSERT_EQ(m_drawer->GetTimeline().tracks.size(), 4u);
    // The first move fixes the offset between the pointer's track and the current track.
    m_drawer->SetClipboardPosition(DrawerS(1000), 100, 0);
    EXPECT_EQ(engine.GetDestinationTrackIndex(), 1);
    m_drawer->MoveClipboard(false, DrawerS(0), 120, 2);
    EXPECT_EQ(engine.GetDestinationTrackIndex(), 3);
    m_drawer->MoveClipboard(false, DrawerS(0), 120, 9);  // below the last track
    EXPECT_EQ(engine.GetDestinationTrackIndex(), 3);
    m_drawer = Ptr<CTrackViewDrawer>();
  }
  SetGlobalUI(nullptr);
}
