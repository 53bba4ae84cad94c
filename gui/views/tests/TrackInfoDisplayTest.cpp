// The track information panel: where a row's buttons go, which buttons a track shows,
// what presses and drags in the number column and on the buttons do through the action
// table and the studio model, and when the panel updates.
#include "gui/views/CTrackInfoDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <string>

#include "base/tests/LogCapture.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDButton.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/views/TrackGeometry.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

TEST(TrackInfoLayout, ButtonsShareTheRowRightOfTheNumbers) {
  struct Case {
    int panelWidth, rowHeight;
    int size;
    bool small;
  } cases[] = {
      {40, 10, 7, false},  // 30 pixels right of the numbers: 0.22 x 30 rounds to 7, as 0.7 x 10
      {45, 10, 7, false},  // 34: 7.48 is 7 still
      {47, 10, 7, true},   // 36: 8 is more than 0.7 x 10, cut to 7 and small
      {200, 48, 20, false},  // at most 20
      {200, 20, 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.panelWidth << " wide, rows " << c.rowHeight);
    const TrackInfoButtonLayout l =
        CTrackInfoDisplay::ComputeLayout(c.panelWidth, DRect{0, 0, c.panelWidth, c.rowHeight}, true);
    EXPECT_EQ(l.numberWidth, c.panelWidth / 4);
    EXPECT_EQ(l.size, c.size);
    EXPECT_EQ(l.small, c.small);
  }
  // 200 wide: N 50, W 150; arm at 3 %, solo 26 %, mute 50 %, selected 74 % of W past N.
  const TrackInfoButtonLayout l = CTrackInfoDisplay::ComputeLayout(200, DRect{0, 0, 200, 48}, true);
  EXPECT_EQ(l.armX, 55);
  EXPECT_EQ(l.soloX, 89);
  EXPECT_EQ(l.muteX, 125);
  EXPECT_EQ(l.selectedX, 161);
  EXPECT_EQ(l.TopIn(DRect{0, 100, 200, 148}), 114);
  EXPECT_EQ(l.TopIn(DRect{0, 100, 200, 147}), 114);  // halves round up
  const DRect header = l.HeaderArea(200);  // 19 pixels right of the button: half each side
  EXPECT_EQ(header.left, 161 - 9);
  EXPECT_EQ(header.right, 181 + 9);
  EXPECT_EQ(header.bottom, 20);
  EXPECT_EQ(CTrackInfoDisplay::ComputeLayout(200, DRect{0, 0, 200, 48}, false).numberWidth, 0);
}

/// A panel of 200 x 400 over a new project in a display window, with the studio model
/// behind the edit engine as the program has it.
class TrackInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    g_skinsSettings.displaySkin = 1;
    if (!Model().IsStarted()) Model().StartUp();
    adapter = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(adapter.get());
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->SetName(u"Tracks");
    ASSERT_TRUE(engine->NewProject(info));
  }
  void TearDown() override {
    win.RemoveAllChildWindows();
    panel.DestroyWindow();
    delete win.Widget();
    ReleasePictureTextures();
    engine.reset();
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
    adapter.reset();
    Model().ShutDown();
    SetGuixFolderOverride(nullptr);
  }
  static StudioModel& Model() { return StudioModel::Instance(); }
  void Build(bool video, int audio, int inputs = 8) {
    if (video) {
      Ptr<VTrack> track(new VideoTrack());
      track->SetName(u"Video");
      ASSERT_TRUE(engine->AddTrack(track));
    }
    for (int i = 0; i < audio; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("A" + std::to_string(i)).c_str());
      ASSERT_TRUE(engine->AddTrack(track));
    }
    for (int i = 0; i < engine->GetTrackCount(); ++i) engine->GetTrack(i)->SetSelected(false, nullptr);
    engine->SyncTrackSelection(true);
    s_inputs = inputs;
    panel.SetEditEngine(engine.get());
    panel.SetInputChannelSource([] { return s_inputs; });
    frame.resize(kWidth, kHeight);
    win.AddChildWindow(&panel);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, kWidth, kHeight}));
    ASSERT_TRUE(panel.Create(win.Widget(), false, true));
    panel.MoveWindow(DRect{0, 0, kWidth, kHeight});
    ASSERT_TRUE(win.CreateCustomSurfaces());
  }
  QPoint RowPoint(int row, int x = 2) const {
    const DRect r = GetTrackRect(DRect{0, 0, kWidth, kHeight}, row, engine->GetDisplayedTrackCount());
    return QPoint(x, (r.top + r.bottom) / 2);
  }
  void Send(QWidget* widget, QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
  std::string Selected() {
    std::string s;
    for (int i = 0; i < engine->GetTrackCount(); ++i) s += engine->GetTrack(i)->IsSelected() ? 'x' : '.';
    return s;
  }
  const CDDButton* Button(int row, CTrackInfoDisplay::Button b) { return panel.Row(row).buttons[b]; }

  static constexpr int kWidth = 200, kHeight = 400;
  static inline int s_inputs = 8;
  LogCapture log;
  HeadlessUI ui;
  std::unique_ptr<EditEngineStudio> adapter;
  std::unique_ptr<EditEngine> engine;
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CTrackInfoDisplay panel;
};

TEST_F(TrackInfo, ADragInTheNumberColumnSetsEveryTrackItCrossesAndUpdatesOnce) {
  Build(false, 8);
  for (int i = 0; i < 8; ++i) engine->GetTrack(i)->SetSelected(true, nullptr);
  engine->SyncTrackSelection(true);
  ASSERT_EQ(Selected(), "xxxxxxxx");
  // The press sets track 2 as the selection action's defaults say (unselected); a move
  // to track 6 sets 3, 4, 5 and 6 the same in one update.
  Send(panel.Widget(), QEvent::MouseButtonPress, RowPoint(2));
  EXPECT_EQ(Selected(), "xx.xxxxx");
  const int updates = panel.Updates();
  Send(panel.Widget(), QEvent::MouseMove, RowPoint(6));
  EXPECT_EQ(Selected(), "xx.....x");
  EXPECT_EQ(panel.Updates(), updates + 1);
  EXPECT_TRUE(panel.IsDragging());
  EXPECT_FALSE(Button(6, CTrackInfoDisplay::kSelected)->GetState());
  EXPECT_TRUE(Button(7, CTrackInfoDisplay::kSelected)->GetState());
  // A move to the next track only sets that one, without an update.
  Send(panel.Widget(), QEvent::MouseMove, RowPoint(7));
  EXPECT_EQ(Selected(), "xx......");
  EXPECT_EQ(panel.Updates(), updates + 1);
  Send(panel.Widget(), QEvent::MouseButtonRelease, RowPoint(7));
  EXPECT_FALSE(panel.IsDragging());
  // Moves without a press do nothing.
  Send(panel.Widget(), QEvent::MouseMove, RowPoint(0));
  EXPECT_EQ(Selected(), "xx......");
}

// The rows follow the band the track view's rows take: each header, its buttons and the
// row under the pointer stand in that band; an empty band gives the whole panel again.
TEST_F(TrackInfo, TheRowsStandInTheBandTheTrackViewsRowsTake) {
  Build(false, 4);
  const auto buttonTop = [&](int row) {
    return Button(row, CTrackInfoDisplay::kSelected)->Widget()->geometry().center().y();
  };
  panel.SetRowBand(100, 180);  // four rows of 20 pixels
  ASSERT_TRUE(QTest::qWaitFor([&] { return buttonTop(3) < 180; }, 10000));
  for (int row = 0; row < 4; ++row) {
    const int y = buttonTop(row);
    EXPECT_TRUE(y >= 100 + 20 * row && y < 120 + 20 * row) << row << ": " << y;
    EXPECT_EQ(panel.RowAtY(100 + 20 * row + 10), row);
  }
  EXPECT_EQ(panel.RowAtY(20), 0);
  panel.SetRowBand(0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return buttonTop(3) > 300; }, 10000));
  EXPECT_EQ(panel.RowAtY(RowPoint(2).y()), 2);
}

TEST_F(TrackInfo, TheSelectedButtonTogglesAndTheUpdateMessageShowsIt) {
  Build(false, 3);
  const CDDButton* button = Button(1, CTrackInfoDisplay::kSelected);
  ASSERT_NE(button, nullptr);
  Send(button->Widget(), QEvent::MouseButtonPress, QPoint(2, 2));
  Send(button->Widget(), QEvent::MouseButtonRelease, QPoint(2, 2));
  EXPECT_EQ(Selected(), ".x.");
  EXPECT_FALSE(Button(1, CTrackInfoDisplay::kSelected)->GetState());  // not before an update
  const int updates = panel.Updates();
  panel.RequestUpdate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Updates() > updates; }, 10000));
  EXPECT_TRUE(Button(1, CTrackInfoDisplay::kSelected)->GetState());
  // Without a pending request the message does nothing.
  PostAppMessage(panel.Widget(), CTrackInfoDisplay::kUpdateMessage, 0, 0);
  QApplication::processEvents();
  EXPECT_EQ(panel.Updates(), updates + 1);
}

TEST_F(TrackInfo, AVideoRowHasNoSoloOrMuteAndArmFollowsTheInputs) {
  Build(true, 10, 8);
  // The video track, then audio tracks 1 to 10: with 8 inputs and a video track first,
  // track index 8 can be armed and 9 cannot.
  EXPECT_EQ(Button(0, CTrackInfoDisplay::kSolo), nullptr);
  EXPECT_EQ(Button(0, CTrackInfoDisplay::kMute), nullptr);
  EXPECT_NE(Button(0, CTrackInfoDisplay::kSelected), nullptr);
  EXPECT_NE(Button(1, CTrackInfoDisplay::kSolo), nullptr);
  EXPECT_NE(Button(8, CTrackInfoDisplay::kArm), nullptr);
  EXPECT_EQ(Button(9, CTrackInfoDisplay::kArm), nullptr);
  // A record-safe track keeps its (safe) arm button.
  engine->GetTrack(9)->SetSafe(true);
  panel.RequestUpdate();
  QApplication::processEvents();
  EXPECT_TRUE(panel.Row(9).recordSafe);
  EXPECT_NE(Button(9, CTrackInfoDisplay::kArm), nullptr);
}

TEST_F(TrackInfo, ButtonsShowTheStudioValuesOfTheirTracks) {
  Build(false, 2);
  // The studio values the buttons show; a full update (after surfaces) reads them.
  Model().SetIntParameter(studio::MT_TRACK, 1, CTrackInfoDisplay::kMuteParameter, 1);
  ASSERT_TRUE(win.CreateCustomSurfaces());
  EXPECT_TRUE(Button(1, CTrackInfoDisplay::kMute)->GetState());
  EXPECT_FALSE(Button(0, CTrackInfoDisplay::kMute)->GetState());
  // A change in the model shows at the next update: each row compares what it shows
  // with the model.
  Model().SetIntParameter(studio::MT_TRACK, 0, CTrackInfoDisplay::kSoloParameter, 1);
  panel.UpdateDisplay();
  EXPECT_TRUE(Button(0, CTrackInfoDisplay::kSolo)->GetState());
}

TEST_F(TrackInfo, WhenTheLastTrackGoesEveryButtonHides) {
  Build(false, 2);
  ASSERT_NE(Button(0, CTrackInfoDisplay::kArm), nullptr);
  engine->ResetProject(engine->GetCurrentProjectIndex());
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 0);
  EXPECT_TRUE(panel.UpdateDisplay());
  for (int row = 0; row < panel.RowCount(); ++row)
    for (int b = 0; b < CTrackInfoDisplay::kButtons; ++b)
      EXPECT_EQ(Button(row, CTrackInfoDisplay::Button(b)), nullptr) << row << " " << b;
}

TEST(TrackInfoPictures, AMissingDownPictureLeavesTheButtonWithoutAPressedLook) {
  // A skin folder of the test's own, with every track information picture but the mute
  // button's "on, down" one.
  ScopedTempFolder folder{"orvix-track-info"};
  const std::filesystem::path built = std::filesystem::path(BuiltAssetFolder()) / "Guix";
  for (const auto& entry : std::filesystem::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("trackInfo", 0) == 0 || name.rfind("track info", 0) == 0) && name != "trackInfoMuteOnDn.bmp")
      std::filesystem::copy_file(entry.path(), folder.Path() / name);
  }
  SetGuixFolderOverride(NativeToProgramPath(folder.Path().string()).c_str());
  g_skinsSettings.displaySkin = 1;
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) model.StartUp();
  auto adapter = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(adapter.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    ASSERT_TRUE(engine.NewProject(info));
    Ptr<VTrack> track(new AudioTrack());
    ASSERT_TRUE(engine.AddTrack(track));
    model.SetIntParameter(studio::MT_TRACK, 0, CTrackInfoDisplay::kMuteParameter, 1);
    FakeLoopServices services;
    QWidget frame;
    CDXWin win{services};
    CTrackInfoDisplay panel;
    panel.SetEditEngine(&engine);
    win.AddChildWindow(&panel);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 200, 60}));
    ASSERT_TRUE(panel.Create(win.Widget(), false, true));
    panel.MoveWindow(DRect{0, 0, 200, 60});
    ASSERT_TRUE(win.CreateCustomSurfaces());
    CDDButton* mute = const_cast<CDDButton*>(panel.Row(0).buttons[CTrackInfoDisplay::kMute]);
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->GetState());
    const auto picture = [&] {
      const PixelImage& p = *mute->ButtonTexture().Pixels();
      std::vector<uint32_t> pixels;
      for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) pixels.push_back(p.Pixel(x, y));
      return pixels;
    };
    const std::vector<uint32_t> up = picture();
    mute->OnLButtonDown();
    const std::vector<uint32_t> pressed = picture();
    mute->OnLButtonUp();
    // The up picture shown one pixel right and down: the same picture, moved.
    ASSERT_EQ(up.size(), pressed.size());
    EXPECT_NE(up, pressed);
    const int w = mute->ButtonTexture().Width();
    EXPECT_EQ(pressed[std::size_t(w + 1)], up[0]);
    win.RemoveAllChildWindows();
    panel.DestroyWindow();
    delete win.Widget();
  }
  ReleasePictureTextures();
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  model.ShutDown();
  SetGuixFolderOverride(nullptr);
}

}  // namespace
