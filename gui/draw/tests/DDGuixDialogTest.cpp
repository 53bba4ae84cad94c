// Drawn dialogs from skin files: which drawn controls a skin makes, how a button shows
// its pictures and runs its action, how controls follow the program's states, and how a
// frame composes the dialog onto the display window's back surface.
#include "gui/draw/DDGuixDialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "actions/Macros.h"
#include "base/tests/LogCapture.h"
#include "gui/draw/CDDActionButton.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/GuiTimer.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/draw/tests/SkinFiles.h"

namespace {

constexpr uint32_t kUp = 0xFF20C040, kDown = 0xFF108020, kOffUp = 0xFF606060, kOffDown = 0xFF404040;
constexpr uint32_t kPanel = 0xFF28283C;  // (40, 40, 60)

/// A picture file of one colour, with a marked top-left pixel when asked.
void WritePicture(const std::filesystem::path& path, int w, int h, uint32_t colour, uint32_t corner = 0) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  if (corner != 0) image.setPixel(0, 0, corner);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

std::vector<std::tuple<int32_t, int, int>>& ActionCalls() {
  static std::vector<std::tuple<int32_t, int, int>> calls;
  return calls;
}
bool RecordAction(int32_t id, int first, int second) {
  ActionCalls().emplace_back(id, first, second);
  return true;
}

/// A display window with one skinned dialog of 400 x 60 in a skin folder of the test's own.
class SkinnedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuixFolderOverride(NativeToProgramPath(m_folder.Path().string()).c_str());
    WritePicture(m_folder / "up.bmp", 80, 30, kUp, 0xFFFF0000);
    WritePicture(m_folder / "down.bmp", 80, 30, kDown);
    WritePicture(m_folder / "offup.bmp", 80, 30, kOffUp);
    WritePicture(m_folder / "offdown.bmp", 80, 30, kOffDown);
    frame.resize(kWidth, kHeight);
    win.AddChildWindow(&dialog);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, kWidth, kHeight}));
    ASSERT_TRUE(dialog.Create(win.Widget(), false, false));
    dialog.MoveWindow(DRect{0, 0, kWidth, kHeight});
    ASSERT_TRUE(win.CreateCustomSurfaces());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ActionCalls().clear();
    CDDActionButton::SetActionCallback(&RecordAction);
  }
  void TearDown() override {
    CDDActionButton::SetActionCallback(nullptr);
    DDGuixDialog::SetStateRefresh(nullptr);
    win.RemoveAllChildWindows();
    dialog.DestroyWindow();
    delete win.Widget();
    ReleasePictureTextures();
    SetGuixFolderOverride(nullptr);
  }
  bool Load(const std::u16string& body, const std::string& name = "test.gix") {
    return dialog.LoadGuixFile(WriteSkinFile(m_folder.Path(), name, kSkinHeader + body));
  }
  /// Draws a frame and answers the back surface's pixel (the dialog lies at 0, 0).
  uint32_t Shown(int x, int y) {
    win.DrawFrameNow();
    return win.BackSurface().Surface()->pixels.Line(y)[x];
  }
  CDDActionButton& Button(int id) { return *static_cast<CDDActionButton*>(dialog.FindButton(id)); }

  static constexpr int kWidth = 400, kHeight = 60;
  ScopedTempFolder m_folder{"orvix-skinned-dialog"};
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  DDGuixDialog dialog;
};

// The window's background, then 80 x 30 buttons at 10 % from the left, 25 % from the top.
const std::u16string kButtonSkin =
    u"<WINDOW>{(POS) [0, 0, 20, 5]\r\n(BACK COL) [40, 40, 60]\r\n"
    u"<BUTTON>{(ID) [1]\r\n(POS) [10, 25, 20, 50]\r\n(ON UP IMG) \"up.bmp\"\r\n(ACTION) \"PLAY\" [7, 8]}\r\n"
    u"<BUTTON>{(ID) [2]\r\n(POS) [40, 25, 20, 50]\r\n(ON UP IMG) \"up.bmp\"\r\n(ON DOWN IMG) \"down.bmp\"\r\n"
    u"(OFF UP IMG) \"offup.bmp\"\r\n(OFF DOWN IMG) \"offdown.bmp\"\r\n(ACTION) \"NoSuchAction\" [1, 1]\r\n"
    u"(STATE VAR) \"IsRecording\"}\r\n"
    u"<BUTTON>{(ID) [3]\r\n(POS) [70, 25, 20, 50]\r\n(STATE VAR) \"NoSuchState\"}\r\n"
    u"<BUTTON>{(ID) [4]\r\n(POS) [70, 0, 5, 10]\r\n(STATE VAR) \"None\"}}";

}  // namespace

TEST_F(SkinnedDialogTest, MakesDrawnTextsOfTextEditComboAndCheckBoxAndSkipsChildWindows) {
  ASSERT_TRUE(
      Load(u"<WINDOW>{(POS) [0, 0, 20, 5]\r\n"
           u"<TEXT>{(ID) [10]\r\n(CAPTION) \"centre\"\r\n(POS) [0, 0, 25, 50]\r\n(HORZ ALIGN) [1]}\r\n"
           u"<EDIT>{(ID) [11]\r\n(CAPTION) \"edit\"\r\n(POS) [25, 0, 25, 50]\r\n(HORZ ALIGN) [2]}\r\n"
           u"<COMBO>{(ID) [12]\r\n(CAPTION) \"combo\"\r\n(POS) [50, 0, 25, 50]}\r\n"
           u"<CHECKBOX>{(ID) [13]\r\n(CAPTION) \"check\"\r\n(POS) [75, 0, 25, 50]}\r\n"
           u"<TEXT>{(ID) [14]\r\n(POS) [0, 50, 25, 50]}\r\n"
           u"<CHILD_WINDOW>{(ID) [15]\r\n(POS) [0, 0, 10, 10]\r\n(TYPE) \"CDDMenu\"}\r\n"
           u"<LIST>{(ID) [16]}}"));
  ASSERT_EQ(dialog.Controls().size(), 5u);
  struct Case {
    int id;
    const char16_t* caption;
    uint32_t format;
  } cases[] = {{10, u"centre", CDDText::kCentre},
               {11, u"edit", CDDText::kLeft},  // alignment is read for texts only
               {12, u"combo", CDDText::kLeft},
               {13, u"check", CDDText::kLeft},
               {14, u"", CDDText::kLeft}};
  for (const Case& c : cases) {
    const CDDText* text = dialog.FindText(c.id);
    ASSERT_NE(text, nullptr) << c.id;
    EXPECT_EQ(text->GetText(), c.caption);
    EXPECT_EQ(text->GetTextFormat(), c.format) << c.id;
  }
  EXPECT_EQ(dialog.FindText(15), nullptr);
  EXPECT_EQ(dialog.FindText(14)->TextColour(), 0xFF000000u);  // the skin's black, drawn opaque
  EXPECT_EQ(dialog.FindText(10)->Rect(), (DRect{0, 0, 100, 30}));
  EXPECT_EQ(dialog.FindText(10)->Widget()->geometry(), QRect(0, 0, 100, 30));
  EXPECT_EQ(dialog.FindText(10)->Widget()->parentWidget(), dialog.Widget());
}

TEST_F(SkinnedDialogTest, TextAlignmentsAndWhatShowsBehindATransparentText) {
  ASSERT_TRUE(
      Load(u"<WINDOW>{(POS) [0, 0, 20, 5]\r\n(BACK COL) [40, 40, 60]\r\n"
           u"<TEXT>{(ID) [1]\r\n(POS) [0, 0, 25, 50]\r\n(HORZ ALIGN) [3]}\r\n"
           u"<TEXT>{(ID) [2]\r\n(POS) [25, 0, 25, 50]\r\n(HORZ ALIGN) [2]\r\n(BACK COL) [200, 0, 0]}\r\n"
           u"<TEXT>{(ID) [3]\r\n(POS) [50, 0, 25, 50]\r\n(CAPTION) \"I\"\r\n(TRANSPARENCY) [1]}}"));
  EXPECT_EQ(dialog.FindText(1)->GetTextFormat(), CDDText::kCentre);  // 3 is centred, not right
  EXPECT_EQ(dialog.FindText(2)->GetTextFormat(), CDDText::kRight);
  const CDDText& transparent = *dialog.FindText(3);
  EXPECT_TRUE(transparent.IsTransparent());
  EXPECT_EQ(Shown(205, 5), kPanel);       // the window's background behind the transparent text
  EXPECT_EQ(Shown(105, 5), 0xFFC80000u);  // a text on its own colour
  EXPECT_EQ(Shown(5, 40), kPanel);        // no control there
}

TEST_F(SkinnedDialogTest, ButtonsTakeTheirActionAndStateAsTheSkinSays) {
  LogCapture log;
  ASSERT_TRUE(Load(kButtonSkin));
  ASSERT_EQ(dialog.Controls().size(), 4u);
  EXPECT_EQ(Button(1).GetActionId(), 0);  // "PLAY" is the action "Play", in any letter case
  EXPECT_EQ(Button(1).GetFirstArgument(), 7);
  EXPECT_EQ(Button(1).GetSecondArgument(), 8);
  EXPECT_EQ(Button(2).GetActionId(), -1);
  EXPECT_TRUE(log.Contains("DDGuixDialog::LoadGuixFile - Unknown action (NoSuchAction)"));
  EXPECT_EQ(Button(2).GetStateVariable(), FindCondition(u"IsRecording"));
  EXPECT_EQ(Button(3).GetStateVariable(), nullptr);  // an unknown state binds nothing
  EXPECT_EQ(Button(4).GetStateVariable(), nullptr);  // "None" is no state
  EXPECT_TRUE(Button(2).HasOffStatePictures());

  // A release runs the action each time it reaches the button, wherever the pointer is.
  QWidget* one = Button(1).Widget();
  QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mousePress(one, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(one, Qt::LeftButton, {}, QPoint(500, 500));
  EXPECT_EQ(ActionCalls(), (std::vector<std::tuple<int32_t, int, int>>{{0, 7, 8}, {0, 7, 8}}));
  QTest::mouseClick(Button(2).Widget(), Qt::LeftButton);  // no action: nothing runs
  CDDActionButton::SetActionCallback(nullptr);
  QTest::mouseClick(one, Qt::LeftButton);  // no callback installed: nothing runs
  EXPECT_EQ(ActionCalls().size(), 2u);
}

// Pressed, a button shows its down picture, or its up picture one pixel right and down
// when it has none; a two-state button shows its off pictures while its state is off.
TEST_F(SkinnedDialogTest, ButtonsShowThePictureOfTheirState) {
  ASSERT_TRUE(Load(kButtonSkin));
  CDDActionButton& single = Button(1);
  CDDActionButton& twoState = Button(2);
  EXPECT_EQ(single.Rect(), (DRect{40, 15, 120, 45}));
  EXPECT_EQ(Shown(41, 16), kUp);
  EXPECT_EQ(Shown(40, 15), 0xFFFF0000u);  // the picture's own top-left pixel
  single.OnLButtonDown();
  EXPECT_TRUE(single.IsPressed());
  EXPECT_EQ(Shown(41, 16), 0xFFFF0000u);  // shifted one pixel right and down
  EXPECT_EQ(Shown(42, 17), kUp);
  single.OnLButtonUp();
  EXPECT_EQ(Shown(40, 15), 0xFFFF0000u);

  EXPECT_FALSE(twoState.GetState());
  EXPECT_EQ(Shown(170, 30), kOffUp);
  twoState.OnLButtonDown();
  EXPECT_EQ(Shown(170, 30), kOffDown);
  twoState.OnLButtonUp();
  twoState.SetState(true, true);
  EXPECT_EQ(Shown(170, 30), kUp);
  twoState.OnLButtonDown();
  EXPECT_EQ(Shown(170, 30), kDown);
  twoState.OnLButtonUp();

  LogCapture log;
  EXPECT_FALSE(twoState.SetOffStateBitmaps("", "", true));
  EXPECT_TRUE(log.Contains("CDDButton::SetOffStateBitmaps - resourceOffUp is required"));
}

// The GUI timer refreshes the states, then every bound control of every loaded dialog.
TEST_F(SkinnedDialogTest, BoundButtonsFollowTheirStateOnTheGuiTimer) {
  ASSERT_TRUE(Load(kButtonSkin));
  (void)GetActionHistory();
  std::atomic<int>* recording = FindCondition(u"IsRecording");
  ASSERT_NE(recording, nullptr);
  int refreshes = 0;
  DDGuixDialog::SetStateRefresh([&] { ++refreshes; });
  recording->store(1);
  GuiTimer timer(true);
  GuiTestClock().AdvanceMilliseconds(240);
  EXPECT_EQ(timer.DeliverDue(), 0);
  EXPECT_FALSE(Button(2).GetState());
  EXPECT_EQ(Shown(170, 30), kOffUp);
  GuiTestClock().AdvanceMilliseconds(10);
  EXPECT_EQ(timer.DeliverDue(), 1);
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(Button(2).GetState());
  EXPECT_EQ(Shown(170, 30), kUp);
  // A control without a bound state ignores the refresh; an unchanged state draws nothing new.
  const int draws = Button(2).Draws(), unbound = Button(1).Draws();
  GuiTestClock().AdvanceMilliseconds(500);
  EXPECT_EQ(timer.DeliverDue(), 2);
  EXPECT_EQ(Button(2).Draws(), draws);
  EXPECT_EQ(Button(1).Draws(), unbound);
  recording->store(0);
  GuiTestClock().AdvanceMilliseconds(250);
  timer.DeliverDue();
  EXPECT_EQ(Shown(170, 30), kOffUp);
}

TEST_F(SkinnedDialogTest, LoadingAgainKeepsTheDialogListedOnceWithTheNewControls) {
  ASSERT_TRUE(Load(u"<WINDOW>{(BACKGROUND IMG) \"down.bmp\"}", "picture.gix"));
  EXPECT_TRUE(dialog.HasBackgroundPicture());
  EXPECT_EQ(Shown(300, 50), kDown);  // the picture, stretched over the dialog
  ASSERT_TRUE(Load(kButtonSkin));
  // The window's colour is a texture of the dialog's own: the cached picture keeps its pixels.
  int w = 0, h = 0, number = 0;
  const auto picture = CreatePictureTexture(nullptr, (m_folder / "down.bmp").string(), w, h, nullptr, nullptr, number);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->pixels.Line(5)[5], kDown);
  EXPECT_EQ(Shown(300, 50), kPanel);
  ASSERT_TRUE(Load(u"<WINDOW>{<TEXT>{(ID) [9]\r\n(POS) [0, 0, 10, 10]}}", "second.gix"));
  EXPECT_EQ(std::count(DDGuixDialog::LoadedDialogs().begin(), DDGuixDialog::LoadedDialogs().end(), &dialog), 1);
  ASSERT_EQ(dialog.Controls().size(), 1u);
  EXPECT_NE(dialog.FindText(9), nullptr);
  EXPECT_EQ(dialog.FindButton(1), nullptr);
  // Nothing of the first skin's controls is drawn any more.
  EXPECT_EQ(Shown(5, 50), 0xFFFFFFFFu);  // the editor's white when the window names no colour
  EXPECT_EQ(Shown(41, 16), 0xFFFFFFFFu);
  dialog.DestroyWindow();
  EXPECT_EQ(std::count(DDGuixDialog::LoadedDialogs().begin(), DDGuixDialog::LoadedDialogs().end(), &dialog), 0);
  EXPECT_TRUE(dialog.Controls().empty());
}

// A skin the program cannot read leaves the dialog without controls (and unlisted); a
// control that lies outside the dialog or names a picture outside the skin folder is
// refused.
TEST_F(SkinnedDialogTest, ABadSkinLeavesTheDialogEmptyAndTheProgramRunning) {
  LogCapture log;
  EXPECT_FALSE(dialog.LoadGuixFile(
      WriteSkinFile(m_folder.Path(), "statusBar2.gix", u"<PROJECT>{(VERSION) [1.2]}<WINDOW>{<TEXT>{(ID) [1]}}")));
  EXPECT_TRUE(dialog.Controls().empty());
  EXPECT_FALSE(dialog.IsLoaded());
  EXPECT_EQ(std::count(DDGuixDialog::LoadedDialogs().begin(), DDGuixDialog::LoadedDialogs().end(), &dialog), 0);
  EXPECT_TRUE(log.Contains("Unsupported GUIX file version 1.2"));
  EXPECT_TRUE(log.Contains("statusBar2.gix"));
  EXPECT_FALSE(dialog.LoadGuixFile(u"Z:\\no\\such.gix"));

  ASSERT_TRUE(
      Load(u"<WINDOW>{(BACKGROUND IMG) \"..\\up.bmp\"\r\n"
           u"<TEXT>{(ID) [1]\r\n(POS) [200, 0, 10, 10]}\r\n"
           u"<TEXT>{(ID) [2]\r\n(POS) [90, 50, 20, 100]}\r\n"
           u"<BUTTON>{(ID) [3]\r\n(POS) [0, 0, 10, 10]\r\n(ON UP IMG) \"C:\\x.bmp\"}}"));
  EXPECT_TRUE(log.Contains("the picture ..\\up.bmp lies outside the skin folder"));
  EXPECT_TRUE(log.Contains("the picture C:\\x.bmp lies outside the skin folder"));
  EXPECT_TRUE(log.Contains("control 1 lies outside the dialog"));
  EXPECT_EQ(dialog.FindText(1), nullptr);
  ASSERT_NE(dialog.FindText(2), nullptr);
  EXPECT_EQ(dialog.FindText(2)->Rect(), (DRect{360, 30, 400, 60}));  // cut at the dialog's edge
  EXPECT_NE(dialog.FindButton(3), nullptr);
  EXPECT_FALSE(dialog.HasBackgroundPicture());
}

namespace {
DDGuixDialog* g_reloaded = nullptr;
std::u16string g_reloadPath;
bool ReloadSkin(int32_t, int, int) {
  g_reloaded->LoadGuixFile(g_reloadPath);  // destroys the button that runs this
  return true;
}
}  // namespace

// An action may take the dialog's controls away (a skin loaded again): the release that
// ran it does not touch the button after.
TEST_F(SkinnedDialogTest, AnActionMayReplaceTheButtonThatRunsIt) {
  ASSERT_TRUE(Load(kButtonSkin));
  g_reloaded = &dialog;
  g_reloadPath =
      WriteSkinFile(m_folder.Path(), "after.gix", kSkinHeader + u"<WINDOW>{<TEXT>{(ID) [5]\r\n(POS) [0, 0, 10, 10]}}");
  CDDActionButton::SetActionCallback(&ReloadSkin);
  QTest::mouseClick(Button(1).Widget(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.FindButton(1), nullptr);
  EXPECT_NE(dialog.FindText(5), nullptr);
}

TEST(DDDialog, ADialogWithoutWidthOrHeightMakesNoSurfaces) {
  FakeLoopServices services;
  QWidget frame;
  CDXWin win(services);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 100, 100}));
  for (const DRect& r : {DRect{0, 0, 0, 20}, DRect{0, 0, 20, 0}}) {
    DDDialog dialog;
    dialog.MoveWindow(r);
    EXPECT_FALSE(dialog.CreateSurfaces(win.Device(), &win.BackSurface()));
    EXPECT_EQ(dialog.GetControlsTexture()->Surface(), nullptr);
    EXPECT_FALSE(dialog.AreSurfacesCreated());
  }
  delete win.Widget();
}

// While a control holds the dialog's state lock, a frame leaves the dialog's picture as
// it was; the next frame after it is given back draws it.
TEST(DDDialog, AFrameSkipsTheDialogWhileItsStateLockIsHeld) {
  FakeLoopServices services;
  QWidget frame;
  CDXWin win(services);
  DDDialog dialog;
  win.AddChildWindow(&dialog);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 100, 100}));
  ASSERT_TRUE(dialog.Create(win.Widget(), false, false));
  dialog.MoveWindow(DRect{10, 10, 50, 50});
  ASSERT_TRUE(win.CreateCustomSurfaces());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  dialog.SetBackgroundColour(0xFF102030);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  std::thread control([&] {
    std::lock_guard<std::recursive_mutex> state(dialog.StateLock());
    std::unique_lock<std::mutex> lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
  }
  win.DrawFrameNow();
  EXPECT_EQ(win.BackSurface().Surface()->pixels.Line(20)[20], 0u);  // as it was
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  control.join();
  EXPECT_TRUE(dialog.IsRedrawNeeded());
  win.DrawFrameNow();
  EXPECT_EQ(win.BackSurface().Surface()->pixels.Line(20)[20], 0xFF102030u);
  EXPECT_FALSE(dialog.IsRedrawNeeded());
  win.RemoveAllChildWindows();
  dialog.DestroyWindow();
  delete win.Widget();
}
