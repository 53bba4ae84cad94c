// The video window: the picture of the video track's frame cache drawn into the display
// window, checked against frames ffmpeg decoded and scaled from pictures it made, one or
// both fields as the settings and the play head choose, the aspect bars, the underrun
// notice's grace and the double click that switches the view.
#include "gui/views/CVideoWindow.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/tests/FileBytes.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/views/VideoGeometry.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"

namespace {

constexpr int kFrameWidth = 720, kFrameHeight = 576;
// 4:2:2 takes two bytes a pixel, so one picture is 720 * 576 * 2 = 829440 bytes. The cache below
// and the size check in SetUp both divide the raw file by this.
constexpr std::size_t kFrameBytes = std::size_t(kFrameWidth) * kFrameHeight * 2;

// True only when the shell reports exit status 0. The output is thrown away, so a failed ffmpeg
// call shows up as nothing more than a failed assertion in the caller.
bool RunQuietly(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  return testing_support::ReadFileBytes(path);
}

/// A frame cache whose pictures are the frames of an 8-bit 4:2:2 file ffmpeg wrote.
class FileFrameCache : public CVideoCache {
 public:
  std::vector<uint8_t> frames;

 protected:
  // Takes the place of decoding: the frame number picks a picture from the raw file and its bytes
  // go into the buffer's surface. Without pictures, or with a buffer that has no pixels to write
  // to, it reports failure before touching the buffer.
  bool FillFromSource(const Ptr<SimplePlaylist>&, const SAMPLE64& time, const Ptr<VVideoFrameBuffer>& buffer, int32_t,
                      int32_t* status) override {
    const FRAME f(time);
    const std::size_t count = frames.size() / kFrameBytes;
    auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get());
    if (count == 0 || surface == nullptr || surface->GetPixels() == nullptr) return false;
    // The number wraps round the pictures there are: with three of them, frame 4 shows picture 4 %
    // 3 = 1.
    const uint8_t* picture = frames.data() + (std::size_t(f.GetValue()) % count) * kFrameBytes;
    // Copied row by row because the surface's pitch may be larger than the 1440 bytes of a picture
    // row. One copy of the whole frame would then shear the picture.
    for (int y = 0; y < kFrameHeight; ++y)
      std::copy_n(picture + std::size_t(y) * kFrameWidth * 2, kFrameWidth * 2,
                  surface->GetPixels() + std::ptrdiff_t(y) * surface->GetPitch());
    buffer->width = kFrameWidth;
    buffer->height = kFrameHeight;
    buffer->frameNumber = f.GetValue();
    *status = kStatusFilled;
    return true;
  }
};

/// Records the view-mode actions the window posts.
class ViewModeRecorder : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action> action) override {
    // An action without arguments is recorded as an empty string, so the length of the list still
    // equals the number of actions received.
    posted.push_back(action->GetArguments() ? std::string(plat_text(action->GetArguments()->GetParam1Text())) : "");
    return true;
  }
  // Keeps the low byte of each character, which is enough for the ASCII digits compared here. A
  // null text gives an empty string.
  static std::string plat_text(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += char(*t);
    return s;
  }
  std::vector<std::string> posted;
};

// Each test gets a project with one video track whose cache starts without any loaded frame. The
// test loads the frames it wants through `cache`, sets the time with UpdateAtTime, and compares
// the back surface with a picture ffmpeg made from the same raw file.
class VideoWindowPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = folder.Path().string() + "/frames.uyvy";
    ASSERT_TRUE(RunQuietly("ffmpeg -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -pix_fmt uyvy422 -f rawvideo '" +
                    source + "'"));
    saved = g_videoSettings;
    savedGlobal = g_globalSetupSettings;
    g_globalSetupSettings.inVideoMode = true;
    g_globalSetupSettings.useDualMonitorIfThere = false;
    g_globalSetupSettings.burntInTimecode = false;
    g_videoSettings.useOverlayForVideo = false;
    g_videoSettings.videoDisplayAspect = 0;
    // The switch is in force only while the cache is created and is cleared right after, so
    // nothing created later in the test reads it.
    SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES4");
    cache = Ptr<FileFrameCache>(new FileFrameCache());
    cache->frames = ReadAll(source);
    ASSERT_EQ(cache->frames.size(), 3 * kFrameBytes);
    ASSERT_TRUE(cache->CreateCache(0, 3));
    SetConfigCommandLine(u"");
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->SetName(u"Picture");
    ASSERT_TRUE(engine->NewProject(info));
    Ptr<VideoTrack> track(new VideoTrack());
    track->SetName(u"Video");
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(track)));
    // The track and the fixture share one cache, which is how a test decides which frames the
    // window can find.
    track->SetVideoCache(Ptr<VCache>(cache));
    window.SetEditEngine(engine.get());
    // The lambda reads the member at each call, so a test changes the transport simply by
    // assigning to `transport`.
    window.SetTransportSource([this] { return transport; });
    frame.resize(kWidth, kHeight);
    win.AddChildWindow(&window);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, kWidth, kHeight}));
    ASSERT_TRUE(window.Create(win.Widget(), false, true));
    window.SetWindowRect(DRect{0, 0, kWidth, kHeight});
    ASSERT_TRUE(win.CreateCustomSurfaces());
  }
  // The window holds a bare pointer to the engine, so it is taken out of the display and destroyed
  // before the engine goes.
  void TearDown() override {
    win.RemoveAllChildWindows();
    window.DestroyWindow();
    delete win.Widget();
    engine.reset();
    g_videoSettings = saved;
    g_globalSetupSettings = savedGlobal;
  }
  /// ffmpeg's picture of frame `index` scaled to w x h by nearest pixel, after `filter`.
  std::vector<uint8_t> Reference(int index, int w, int h, const std::string& filter = "") {
    const std::string out = folder.Path().string() + "/ref.bgra";
    // The filter must run before the scaling: field=bottom takes 288 lines out of the full frame,
    // and these are then stretched to the window's height. Scaled first, the lines of the two
    // fields would no longer be separable.
    const std::string chain = (filter.empty() ? "" : filter + ",") + "scale=" + std::to_string(w) + ":" +
                              std::to_string(h) + ":flags=neighbor";
    // A raw file has no header, so size and pixel format are given by hand. The backslash keeps
    // the filter parser from taking the comma inside eq() for the end of the filter.
    EXPECT_TRUE(RunQuietly("ffmpeg -y -f rawvideo -pix_fmt uyvy422 -s 720x576 -i '" + folder.Path().string() +
                    "/frames.uyvy' -vf \"select=eq(n\\," + std::to_string(index) + ")," + chain +
                    "\" -frames:v 1 -pix_fmt bgra -f rawvideo '" + out + "'"));
    return ReadAll(out);
  }
  /// The share of pixels of `rect` on the back surface more than 24 from the reference.
  double Mismatch(const DRect& rect, const std::vector<uint8_t>& reference) {
    const PixelImage* back = win.BackSurface().Pixels();
    // No surface, or a reference of the wrong size, counts as a complete mismatch. That fails the
    // upper limits in the tests and keeps the loop from reading past the reference.
    if (back == nullptr || reference.size() != std::size_t(rect.Width()) * rect.Height() * 4) return 1.0;
    int wrong = 0;
    for (int y = 0; y < rect.Height(); ++y)
      for (int x = 0; x < rect.Width(); ++x) {
        // The surface packs blue into the lowest byte, the same order as ffmpeg's bgra bytes.
        // Alpha is not compared.
        const uint32_t p = back->Line(rect.top + y)[rect.left + x];
        const uint8_t* r = reference.data() + (std::size_t(y) * rect.Width() + x) * 4;
        const int db = std::abs(int(p & 0xFF) - r[0]), dg = std::abs(int((p >> 8) & 0xFF) - r[1]),
                  dr = std::abs(int((p >> 16) & 0xFF) - r[2]);
        // The worst channel decides: differences of 10, 30 and 5 make a wrong pixel. In the full
        // 400 x 300 window the tests' limit of 0.03 allows fewer than 3600 such pixels.
        if (std::max({db, dg, dr}) > 24) ++wrong;
      }
    return double(wrong) / (rect.Width() * rect.Height());
  }
  // A frame lasts 1920 samples here, so SamplesAt(2, 0.75) is 5280.
  static double SamplesAt(int frame, double fraction) { return (frame + fraction) * 1920.0; }

  static constexpr int kWidth = 400, kHeight = 300;
  ScopedTempFolder folder;
  VideoSettings saved;
  GlobalSetupSettings savedGlobal;
  Ptr<FileFrameCache> cache;
  std::unique_ptr<EditEngine> engine;
  CVideoWindow::Transport transport{true, false, 0};
  // Declared before `win`, which takes it by reference, so it is built earlier and destroyed
  // later.
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CVideoWindow window;
};

TEST_F(VideoWindowPicture, BothFieldsShowTheCachedFrameAsFfmpegScalesIt) {
  g_videoSettings.displayBothFieldsSmallView = true;
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(1), 0, false), 1);
  window.UpdateAtTime(SamplesAt(1, 0.1));
  EXPECT_EQ(window.DisplayedFrame().GetValue(), 1);
  EXPECT_EQ(window.LastDrawnField(), 0);
  // A 720 x 576 frame counts as 4:3: the 400 x 300 window holds it whole.
  EXPECT_EQ(window.LastPictureRect(), (DRect{0, 0, kWidth, kHeight}));
  EXPECT_LT(Mismatch(DRect{0, 0, kWidth, kHeight}, Reference(1, kWidth, kHeight)), 0.03);
  // A frame the cache does not hold leaves the picture while stopped at normal rate...
  window.UpdateAtTime(SamplesAt(2, 0.1));
  EXPECT_EQ(window.DisplayedFrame().GetValue(), 1);
  // ... and while scrubbing the nearest frame the cache holds is shown.
  transport.rate = 3000;
  // The cache now holds frames 0 and 1. Of these, 1 is the nearer to the requested frame 2.
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(0), 0, false), 1);
  window.UpdateAtTime(SamplesAt(2, 0.1));
  EXPECT_EQ(window.DisplayedFrame().GetValue(), 1);
}

TEST_F(VideoWindowPicture, FieldByPositionShowsTheSecondFieldThreeQuartersIntoAFrame) {
  g_videoSettings.displayBothFieldsSmallView = false;
  g_videoSettings.fieldToDisplaySmallView = 3;
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(2), 0, false), 1);
  window.UpdateAtTime(SamplesAt(2, 0.75));
  EXPECT_EQ(window.LastDrawnField(), 2);
  const double second = Mismatch(DRect{0, 0, kWidth, kHeight}, Reference(2, kWidth, kHeight, "field=bottom"));
  EXPECT_LT(second, 0.03);
  // The other field's lines are a different picture.
  EXPECT_GT(Mismatch(DRect{0, 0, kWidth, kHeight}, Reference(2, kWidth, kHeight, "field=top")), second);
  // A quarter into the frame the field changes and the frame is drawn again.
  window.UpdateAtTime(SamplesAt(2, 0.25));
  EXPECT_EQ(window.LastDrawnField(), 1);
  EXPECT_LT(Mismatch(DRect{0, 0, kWidth, kHeight}, Reference(2, kWidth, kHeight, "field=top")), 0.03);
  // While playing, "by position" is the first field.
  transport.playing = true;
  transport.rate = 5000;
  window.Refresh();
  window.UpdateAtTime(SamplesAt(2, 0.75));
  // Three quarters into the frame gave field 2 while stopped. The same position now has to give
  // field 1.
  EXPECT_EQ(window.DisplayedFrame().GetValue(), 2);
  EXPECT_EQ(window.LastDrawnField(), 1);
}

TEST_F(VideoWindowPicture, ADisplayAspectOf169LetterboxesWithBlackBars) {
  g_videoSettings.displayBothFieldsSmallView = true;
  g_videoSettings.videoDisplayAspect = 3;
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(0), 0, false), 1);
  window.UpdateAtTime(SamplesAt(0, 0.0));
  const DRect picture = window.LastPictureRect();
  EXPECT_EQ(picture, (DRect{0, 37, 400, 262}));  // 400 / (16 / 9) = 225 high
  const PixelImage* back = win.BackSurface().Pixels();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Line(10)[200], 0xFF000000u);
  EXPECT_EQ(back->Line(290)[200], 0xFF000000u);
  EXPECT_LT(Mismatch(picture, Reference(0, picture.Width(), picture.Height())), 0.03);
}

TEST_F(VideoWindowPicture, MissingFramesWhilePlayingAreAnUnderrunOnlyAfterTheGrace) {
  g_videoSettings.displayBothFieldsSmallView = true;
  transport.playing = true;
  transport.rate = 10000;
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(0), 0, false), 1);
  window.UpdateAtTime(SamplesAt(0, 0.0));
  // Frames 1 on are never cached: the first 74 updates keep the frame counted as shown.
  for (int i = 1; i < CVideoWindow::kUnderrunGrace - 1; ++i) {
    window.Refresh();
    // The request moves between frames 1 and 2, neither of them cached. A plain i % 3 would ask
    // for frame 0 every third time, and that one is in the cache.
    window.UpdateAtTime(SamplesAt(i % 3 == 0 ? 1 : i % 3, 0.0));
    ASSERT_TRUE(window.IsFrameOk()) << i;
  }
  // Three more misses carry the run past kUnderrunGrace, whatever its value, since the loop above
  // stopped just short of it.
  for (int i = 0; i < 3; ++i) {
    window.Refresh();
    window.UpdateAtTime(SamplesAt(1, 0.0));
  }
  EXPECT_FALSE(window.IsFrameOk());
  // Stopping starts the count again.
  transport.playing = false;
  window.UpdateAtTime(SamplesAt(0, 0.0));
  transport.playing = true;
  window.Refresh();
  window.UpdateAtTime(SamplesAt(1, 0.0));
  EXPECT_TRUE(window.IsFrameOk());
}

TEST_F(VideoWindowPicture, AReleaseSoonAfterADoubleClickSwitchesTheViewOnce) {
  ViewModeRecorder recorder;
  ASSERT_TRUE(Actions::GetInstance().RegisterHandler(32, &recorder));
  int64_t now = 1000;
  // The test owns the clock: the first release comes 300 ticks after its double click and counts,
  // the last one 500 ticks after and does not.
  window.SetTickSource([&now] { return now; });
  window.OnLButtonDblClk();
  now += 300;
  window.OnLButtonUp(5, 5);
  window.OnLButtonUp(5, 5);  // the tick was taken: no second switch
  window.OnLButtonDblClk();
  now += 500;
  window.OnLButtonUp(5, 5);  // too late
  // Unregistered before the assertions, because a failing ASSERT leaves the function and the
  // handler list would keep a pointer to a dead local.
  Actions::GetInstance().UnregisterHandler(32);
  ASSERT_EQ(recorder.posted.size(), 1u);
  EXPECT_EQ(recorder.posted[0], "2");
}

TEST_F(VideoWindowPicture, WithTheOverlaySettingTheWindowDrawsNothing) {
  g_videoSettings.useOverlayForVideo = true;
  // The frame is in the cache, so an undefined displayed frame can only come from the overlay
  // setting.
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(0), 0, false), 1);
  window.UpdateAtTime(SamplesAt(0, 0.0));
  EXPECT_TRUE(window.DisplayedFrame().IsUndefined());
}

}  // namespace
