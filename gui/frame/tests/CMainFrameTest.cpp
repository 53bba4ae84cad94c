// The main frame: its windows where the layout puts them in each view mode (with the
// reviewed pictures of modes 0 to 3 with and without video), the bars, the held frame
// size, the keys the pre-filter takes or turns into commands, the help line of a menu
// item, the close with its save question, the resources' commands, and the video cache
// with the placeholder pictures the asset generator drew.
#include "gui/frame/CMainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QSlider>
#include <QToolBar>

#include <filesystem>
#include <set>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "base/tests/LogCapture.h"
#include "engines/MykerinosEngine.h"
#include "engines/VAudioEngine.h"
#include "gui/dialogs/CAudioMixdownDlg.h"
#include "gui/dialogs/CJogWheelDiagnostics.h"
#include "gui/dialogs/CSetupDebug.h"
#include "gui/dialogs/CSmallView.h"
#include "gui/dialogs/DiagnosticWindows.h"
#include "gui/dialogs/CSetupEditorDisplay.h"
#include "gui/dialogs/CSetupKelso.h"
#include "gui/dialogs/CSetupPresets.h"
#include "gui/dialogs/CSetupProject.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/views/DrawingColours.h"
#include "runtime/ConfigSection.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DXHelperFunctions.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MenuResource.h"
#include "gui/draw/MeterPanel.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/MessagePreFilter.h"
#include "gui/frame/ProjectFileCommands.h"
#include "gui/frame/SpecialKeys.h"
#include "gui/frame/VideoViews.h"
#include "gui/views/CTrackInfoDisplay.h"
#include "gui/views/CVideoControlsDialog.h"
#include "gui/views/CVideoLocatorDialog.h"
#include "gui/views/CVideoTimeCodeDialog.h"
#include "gui/views/CVideoWindow.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/WinUser.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/HeadlessUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"

namespace {

/// The view settings of a test, put back after it.
class FrameSettings {
 public:
  FrameSettings(int userMode, bool video, bool toolbar = false)
      : m_global(g_globalSetupSettings), m_editor(g_editorSettings), m_skin(g_skinsSettings.displaySkin) {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    g_globalSetupSettings.userMode = userMode;
    g_globalSetupSettings.inVideoMode = video;
    g_globalSetupSettings.usingScrollers = 1;
    g_globalSetupSettings.viewCaptionBar = false;
    g_editorSettings.viewEditingToolBar = toolbar ? 1 : 0;
    g_skinsSettings.displaySkin = 2;
  }
  ~FrameSettings() {
    g_globalSetupSettings = m_global;
    g_editorSettings = m_editor;
    g_skinsSettings.displaySkin = m_skin;
    SetGuixFolderOverride(nullptr);
  }

 private:
  ScopedConfigFolder m_config;
  GlobalSetupSettings m_global;
  EditorSettings m_editor;
  int m_skin;
};

/// A frame of `width` x `height` on a desktop of 1920 x 1200 (or the one given), made and
/// shown.
std::unique_ptr<CMainFrame> MakeFrame(int width, int height, LayoutRect desktop = LayoutRect{0, 0, 1920, 1200}) {
  MainFrameOptions options;
  options.frameWidth = width;
  options.frameHeight = height;
  auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
  frame->SetDesktop(desktop);
  std::string refusal;
  EXPECT_TRUE(frame->Create(nullptr, &refusal)) << refusal;
  frame->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->SetStartUpProjectOpen(true);
  frame->LayoutWindows();
  return frame;
}

DRect Expected(const FrameLayout& layout, FrameWindow window) {
  const LayoutRect* r = layout.Find(window);
  return r != nullptr ? DRect{r->left, r->top, r->right, r->bottom} : DRect{};
}

/// The video windows of `frame` where `layout` puts them, those it leaves out hidden.
void ExpectVideoWindowsPlaced(CMainFrame& frame, const FrameLayout& layout, const std::string& name) {
  VideoViews* video = frame.Video();
  ASSERT_NE(video, nullptr) << name;
  const std::pair<VDDChildWin*, FrameWindow> windows[] = {
      {video->Video(), FrameWindow::VideoWindow},       {video->Controls(), FrameWindow::VideoControls},
      {video->Timecode(), FrameWindow::VideoTimecode},  {video->Locators(), FrameWindow::VideoLocator},
      {video->RavelLogo(), FrameWindow::RavelLogo}};
  for (const auto& [child, window] : windows) {
    ASSERT_NE(child, nullptr) << name << " " << FrameWindowName(window);
    ASSERT_NE(child->Widget(), nullptr) << name << " " << FrameWindowName(window);
    const bool placed = layout.Find(window) != nullptr;
    EXPECT_EQ(child->Widget()->isVisible(), placed) << name << " " << FrameWindowName(window);
    if (placed) {
      EXPECT_EQ(child->GetRect(), Expected(layout, window)) << name << " " << FrameWindowName(window);
    } else if (window == FrameWindow::VideoWindow) {
      // A picture left out draws nothing of the main window's.
      EXPECT_EQ(child->GetRect(), DRect{}) << name;
    }
  }
}

/// Where `text` first stands in the log (npos: nowhere).
std::size_t At(const LogCapture& log, const std::string& text) { return log.Text().find(text); }

}  // namespace

TEST(CMainFrame, PlacesItsWindowsForEachViewModeAsTheLayoutDoes) {
  struct Case {
    int mode;
    bool video;
  };
  for (const Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true},
                       Case{3, false}, Case{3, true}}) {
    const std::string name = "mode-" + std::to_string(c.mode) + (c.video ? "-video" : "");
    FrameSettings settings(c.mode, c.video);
    // The size of the test's screen, which the display window's back surface has.
    std::unique_ptr<CMainFrame> frame = MakeFrame(800, 600, LayoutRect{0, 0, 800, 600});
    const FrameLayout expected = LayoutWindows(frame->LayoutInputs(), frame->ExistingWindows());
    EXPECT_EQ(frame->MenuBar()->GetRect(), Expected(expected, FrameWindow::Menu)) << name;
    EXPECT_EQ(frame->StatusBar()->GetRect(), Expected(expected, FrameWindow::StatusBar)) << name;
    EXPECT_EQ(frame->TrackInfoPanel()->GetRect(), Expected(expected, FrameWindow::TrackInfo)) << name;
    // The filler belongs to the Orvix mode's video layout alone (the mixer window of the
    // Ravel mode needs an engine's mixer: see CMixerUI's tests).
    const bool filler = c.mode == 1 && c.video;
    EXPECT_EQ(frame->FillerPanel()->Widget()->isVisible(), filler) << name;
    if (filler) {
      EXPECT_EQ(frame->FillerPanel()->GetRect(), Expected(expected, FrameWindow::Filler)) << name;
    }
    // The video windows come with video mode (and the Ravel mode's panels without it).
    EXPECT_EQ(frame->Video() != nullptr, c.video || c.mode == 3) << name;
    if (frame->Video() != nullptr) ExpectVideoWindowsPlaced(*frame, expected, name);
    if (c.video && c.mode == 1) {
      // The Orvix mode's picture stands between the controls and the locator strip.
      EXPECT_NE(expected.Find(FrameWindow::VideoWindow), nullptr) << name;
      EXPECT_NE(expected.Find(FrameWindow::VideoLocator), nullptr) << name;
    }
    // The meters stand at the right of the track view's band.
    const DRect view = Expected(expected, FrameWindow::TrackView);
    EXPECT_EQ(frame->Meters()->GetRect().right, 800) << name;
    EXPECT_EQ(frame->Meters()->GetRect().top, view.top) << name;
    // The picture, once the frame loop drew the status bar's skin.
    const QPoint probe(5, 600 - 10);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QImage picture = frame->grab().toImage();
          const QRgb p = picture.pixel(probe);
          return p != qRgb(38, 40, 46) && p != qRgb(0, 0, 0);
        },
        10000))
        << name;
    QTest::qWait(300);
    const PictureCheckResult r = CheckPicture(frame->grab().toImage(),
                                              QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/") +
                                                  QString::fromStdString(name) + ".png",
                                              GuiPictureFolder("gui_frame"), QString::fromStdString(name), {8, 0.01});
    EXPECT_TRUE(r.matches) << name << ": " << r.message.toStdString();
    frame->CloseWithoutQuestion();
  }
}

TEST(CMainFrame, ShowsItsBarsWithTheEditingToolbarAndHidesTheDialogBarWhenNarrow) {
  FrameSettings settings(0, false, true);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1280, 800);
  ASSERT_NE(frame->ToolBar(), nullptr);
  EXPECT_TRUE(frame->ToolBar()->isVisible());
  EXPECT_TRUE(frame->DialogBar()->isVisible());
  // The display window starts below the bars; the menu sits at its top.
  EXPECT_EQ(frame->WorkArea()->y(), CMainFrame::kDialogBarHeight);
  EXPECT_EQ(frame->CurrentLayout().top, CMainFrame::kDialogBarHeight);
  EXPECT_EQ(frame->StatusBar()->GetRect().bottom, 800 - CMainFrame::kDialogBarHeight);
  frame->resize(1000, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->StatusBar()->GetRect().Width() == 1000; }, 10000));
  EXPECT_FALSE(frame->DialogBar()->isVisible());
  EXPECT_TRUE(frame->ToolBar()->isVisible());
  EXPECT_EQ(frame->CurrentLayout().top, CMainFrame::kDialogBarHeight);
  // A drag below the smallest frame is held; on two monitors the frame keeps to its half.
  EXPECT_EQ(frame->HoldDrag(QRect(0, 0, 400, 300)), QRect(0, 0, 506, 380));
  EXPECT_FALSE(frame->IsDualMonitor());
  frame->SetDesktop(LayoutRect{0, 0, 3840, 1200});
  EXPECT_TRUE(frame->IsDualMonitor());
  EXPECT_EQ(frame->HoldDrag(QRect(100, 0, 3000, 900)), QRect(0, 0, 1920, 900));
  EXPECT_EQ(frame->maximumWidth(), 1920);
  frame->SetDesktop(LayoutRect{0, 0, 2560, 1280});
  EXPECT_FALSE(frame->IsDualMonitor());
  frame->CloseWithoutQuestion();
}

namespace {

/// The rates of the Play actions dispatched.
class PlayRates : public ActionsMediator {
 public:
  PlayRates() { Actions::GetInstance().AddMediator(this); }
  ~PlayRates() override { Actions::GetInstance().RemoveMediator(this); }
  void OnAction(Ptr<Action> action) override {
    if (action->GetActionId() == 0) rates.push_back(int32_t(GetActionArguments<0>(*action).GetParam1()));
  }
  std::vector<int32_t> rates;
};

}  // namespace

TEST(CMainFrame, TheRateSliderPlaysAtItsPositionAndTheWheelChangesNothing) {
  FrameSettings settings(0, false, true);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1920, 1000);
  auto* slider = frame->DialogBar()->findChild<QSlider*>();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minimum(), -20000);
  EXPECT_EQ(slider->maximum(), 20000);
  PlayRates played;
  // A drag to the middle plays at rate 0, to the right end at twice normal speed.
  slider->setSliderDown(true);
  slider->setSliderPosition(5000);
  slider->setSliderPosition(0);
  slider->setSliderPosition(20000);
  slider->setSliderDown(false);
  EXPECT_EQ(played.rates, (std::vector<int32_t>{5000, 0, 20000}));
  const int before = slider->value();
  QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &wheel);
  EXPECT_EQ(slider->value(), before);
  EXPECT_EQ(played.rates.size(), 3u);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && w->inherits("QDialog"));
  frame->CloseWithoutQuestion();
}

TEST(CMainFrame, PreFilterQueuesSpecialKeysPostsAcceleratorsAndLeavesTextFields) {
  FrameSettings settings(1, false);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  MessagePreFilter filter;
  qApp->installEventFilter(&filter);
  std::vector<int> posted;
  frame->Router()->SetPostObserver([&posted](uint32_t message, int id) {
    if (message == CommandRouter::kWmCommand) posted.push_back(id);
  });
  std::vector<int> keys;
  frame->SetSpecialKeyHandler([&keys](int key, bool ctrl, bool shift) {
    keys.push_back(key + (ctrl ? kSpecialKeyCtrl : 0) + (shift ? kSpecialKeyShift : 0));
  });
  TheSpecialKeyQueue().Clear();
  frame->SetClockDriven(true);
  frame->activateWindow();
  QWidget* target = frame->WorkArea();
  QTest::keyClick(target, Qt::Key_Space);
  QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);  // Cut
  QTest::keyClick(target, Qt::Key_BracketLeft);             // Erase Head
  QTest::keyClick(target, Qt::Key_3);                        // track 3's selection
  QTest::keyClick(target, Qt::Key_Exclam, Qt::ShiftModifier);  // Shift+1: track 8's
  // A text field keeps every key, Space and Ctrl+X included.
  auto* edit = new QLineEdit(frame->WorkArea());
  edit->show();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Space);
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(edit->text(), QStringLiteral(" a"));
  EXPECT_EQ(TheSpecialKeyQueue().Count(), 2);
  GuiTestClock().AdvanceMilliseconds(CMainFrame::kPlayHeadMs);
  frame->DeliverDue();
  EXPECT_EQ(keys, (std::vector<int>{win::VK_SPACE, 'Q' + kSpecialKeyCtrl + kSpecialKeyShift}));
  QApplication::processEvents();
  EXPECT_EQ(posted, (std::vector<int>{57635, 32784, 34005, 34014}));
  // The Orvix mode takes table 128, -QUILLONMODE table 129: Alt+grave accent is 128's alone.
  EXPECT_EQ(frame->AcceleratorResource(), kStandardMenu);
  EXPECT_EQ(frame->AcceleratorCommand(0, false, false, true, u'`'), 34248);
  qApp->removeEventFilter(&filter);
  frame->CloseWithoutQuestion();
}

TEST(CMainFrame, MenuHelpLineGoesToTheStatusBarAndEveryMenuCommandHasAHandler) {
  FrameSettings settings(0, false);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  frame->Router()->PostMenuSelect(57665, 0);
  QApplication::processEvents();
  EXPECT_EQ(frame->StatusBar()->GetPaneText(1), u"Quit the program, asking to save the project");
  // The bar shows menu 128: File first, New its first item.
  ASSERT_GT(frame->MenuBar()->ItemCount(), 5);
  EXPECT_EQ(frame->MenuBar()->ItemAt(0).text, u"&File");
  EXPECT_EQ(frame->MenuBar()->ItemAt(0).submenu->ItemAt(0).id, ID_FILE_NEW);
  // Every command of both menus is bound, or disabled by its update handler.
  for (const int resource : {kStandardMenu, kAlternativeMenu}) {
    std::vector<std::shared_ptr<MenuResource>> open{MakeMainFrameMenu(resource)};
    while (!open.empty()) {
      const std::shared_ptr<MenuResource> menu = open.back();
      open.pop_back();
      for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        if (std::shared_ptr<MenuResource> sub = menu->GetSubMenu(i)) {
          open.push_back(sub);
          continue;
        }
        const int id = menu->GetMenuItemID(i);
        if (id <= 0) continue;
        CmdUI ui(id, true, false);
        frame->Router()->UpdateCommandUI(ui);
        const bool handled = frame->CommandDescription(id) != nullptr;
        EXPECT_TRUE(handled || !ui.IsEnabled()) << resource << " " << id;
        EXPECT_NE(CommandString(id), nullptr) << "no help line for " << id;
      }
    }
  }
  frame->CloseWithoutQuestion();
}

namespace {

/// The frame commands a frame passed on, in order.
class RecordedCommands : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs&) override {
    commands.push_back(command);
    return true;
  }
  void ResyncTrackLights() override { ++resyncs; }
  std::vector<FrameCommand> commands;
  int resyncs = 0;
};

}  // namespace

// The menus' track, clip and rack commands are the program's: the frame passes them on
// (the program's window runs its dialogs for them), and the console's lights with them.
TEST(CMainFrame, PassesTheTrackClipAndRackCommandsOnToTheProgram) {
  FrameSettings settings(0, false);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  RecordedCommands program;
  frame->SetCommandFallback(&program);
  for (const int id : {ID_ADD_TRACK, ID_ADD_CLIP, ID_VIEW_RACK}) {
    CmdUI ui(id, true, false);
    frame->Router()->UpdateCommandUI(ui);
    EXPECT_TRUE(ui.IsEnabled()) << id;
    EXPECT_TRUE(frame->Router()->RunCommand(id)) << id;
  }
  EXPECT_EQ(program.commands, (std::vector<FrameCommand>{FrameCommand::AddTrackMenu, FrameCommand::InsertClipDialog,
                                                         FrameCommand::ViewRack}));
  static_cast<MainFrameCommands&>(*frame).ResyncTrackLights();
  EXPECT_EQ(program.resyncs, 1);
  frame->SetCommandFallback(nullptr);
  frame->CloseWithoutQuestion();
}

// The tool windows are the frame's own: the ADR display, preferences, clip details and
// bars and beats commands open and close them, and the ADR frame commands and the
// transport's requests reach the ADR list instead of the program.
TEST(CMainFrame, TheToolWindowCommandsOpenAndCloseTheirWindows) {
  FrameSettings settings(0, false);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  RecordedCommands program;
  frame->SetCommandFallback(&program);
  const auto windowCaptioned = [](const char* caption) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QLatin1String(caption)) return true;
    return false;
  };
  const struct {
    int command;
    const char* caption;
  } windows[] = {{34237, "ADR ...."}, {34235, "ADR Properties"}, {33873, "Clip Details"},
                 {33903, "Bars and Beats setup"}};
  for (const auto& w : windows) {
    EXPECT_TRUE(frame->Router()->RunCommand(w.command)) << w.command;
    EXPECT_TRUE(windowCaptioned(w.caption)) << w.caption;
    EXPECT_TRUE(frame->Router()->RunCommand(w.command)) << w.command;
    EXPECT_FALSE(windowCaptioned(w.caption)) << w.caption;
  }
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::AdrShowOrHide, {}));
  EXPECT_TRUE(windowCaptioned("ADR"));
  CmdUI ui(34234, true, false);
  frame->Router()->UpdateCommandUI(ui);
  EXPECT_TRUE(ui.IsChecked());
  ServeTransportRequest(34, *frame);
  QApplication::processEvents();
  EXPECT_FALSE(windowCaptioned("ADR"));
  EXPECT_TRUE(program.commands.empty());
  frame->SetCommandFallback(nullptr);
  frame->CloseWithoutQuestion();
}

// "Video Dialog" turns video mode on: the video windows are made where the mode's layout
// puts them, and hidden again when it goes off.
TEST(CMainFrame, TheVideoDialogCommandMakesAndPlacesTheVideoWindows) {
  FrameSettings settings(0, false);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  EXPECT_EQ(frame->Video(), nullptr);
  ASSERT_TRUE(frame->Router()->RunCommand(ID_VIDEO_DIALOG));
  EXPECT_TRUE(g_globalSetupSettings.inVideoMode);
  ASSERT_NE(frame->Video(), nullptr);
  const FrameLayout on = LayoutWindows(frame->LayoutInputs(), frame->ExistingWindows());
  ASSERT_NE(on.Find(FrameWindow::VideoWindow), nullptr);
  ExpectVideoWindowsPlaced(*frame, on, "video on");
  // The track view moves right of the picture and the locator strip.
  EXPECT_EQ(Expected(on, FrameWindow::TrackInfo).left, Expected(on, FrameWindow::VideoWindow).right);
  ASSERT_TRUE(frame->Router()->RunCommand(ID_VIDEO_DIALOG));
  EXPECT_FALSE(g_globalSetupSettings.inVideoMode);
  const FrameLayout off = LayoutWindows(frame->LayoutInputs(), frame->ExistingWindows());
  EXPECT_EQ(off.Find(FrameWindow::VideoWindow), nullptr);
  ExpectVideoWindowsPlaced(*frame, off, "video off");
  frame->CloseWithoutQuestion();
}

// The close takes the windows down in order; the exit command asks through the same close.
TEST(CMainFrame, ClosesThroughItsShutDownOrder) {
  FrameSettings settings(0, false);
  LogCapture log;
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  QPointer<QWidget> view = new QWidget(frame->WorkArea());
  frame->SetWorkView(view);
  bool going = false;
  QObject::connect(frame.get(), &CMainFrame::TrackViewGoing, [&going] { going = true; });
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::Exit, {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 10000));
  EXPECT_TRUE(going);
  EXPECT_TRUE(frame->IsClosing());
  EXPECT_TRUE(view.isNull());  // the track view went with the close
  const std::size_t destroy = At(log, "CMainFrame::OnDestroy");
  ASSERT_NE(destroy, std::string::npos);
  EXPECT_LT(destroy, At(log, "CMainFrame - About to destroy trackView"));
  EXPECT_LT(At(log, "CMainFrame - Before delete of trackView"), At(log, "CMainFrame::OnDestroy() - Completed"));
  EXPECT_NE(At(log, "CMainFrame::OnDestroy() - Completed"), std::string::npos);
}

TEST(SpecialKeys, TakesTheKeysOfTheTable) {
  struct Case {
    int vk;
    bool ctrl, shift, menu, menuFocus, text;
    int entry;
  } cases[] = {
      {win::VK_TAB, false, false, true, false, false, 9},
      {win::VK_SPACE, false, false, true, false, false, 32},
      {win::VK_NUMPAD0 + 7, false, false, true, false, false, 103},
      {win::VK_ADD, false, true, true, false, false, 107 + kSpecialKeyShift},
      {win::VK_DECIMAL, false, false, true, false, false, 110},
      {'Q', true, true, true, false, false, 81 + 0x3000},   // Ctrl+Shift+Q
      {'S', true, true, true, false, false, 'S' + 0x3000},  // any key with both held
      {win::VK_SHIFT, true, true, true, false, false, -1},  // Shift with Ctrl held
      {win::VK_CONTROL, true, true, true, false, false, -1},
      {'M', true, false, true, false, false, 'M' + kSpecialKeyCtrl},
      {'S', true, false, true, false, false, -1},           // Ctrl+S is an accelerator
      {'M', false, false, true, false, false, -1},
      {win::VK_RETURN, false, false, true, true, false, -1},  // the focused menu's own
      {win::VK_RETURN, true, false, true, true, false, 13 + kSpecialKeyCtrl},
      {win::VK_RETURN, false, false, true, false, false, 13},
      {win::VK_LEFT, false, false, false, false, false, 37},
      {win::VK_DOWN, false, false, true, false, false, -1},
      {win::VK_SPACE, false, false, true, false, true, -1},  // a text field keeps it
  };
  for (const Case& c : cases) {
    KeyFilterInput in;
    in.virtualKey = c.vk;
    in.ctrl = c.ctrl;
    in.shift = c.shift;
    in.menuExists = c.menu;
    in.menuHasFocus = c.menuFocus;
    in.textInput = c.text;
    EXPECT_EQ(SpecialKeyEntry(in), c.entry) << c.vk << " ctrl " << c.ctrl << " shift " << c.shift;
  }
}

TEST(SpecialKeys, TheQueueHoldsFortyNineKeysAndDropsTheNext) {
  LogCapture log;
  SpecialKeyQueue queue;
  for (int i = 0; i < 49; ++i) EXPECT_TRUE(queue.Push(i));
  EXPECT_FALSE(queue.Push(500));
  EXPECT_TRUE(log.Contains("Q overflow with 49"));  // the write index
  EXPECT_EQ(queue.Count(), 49);
  for (int i = 0; i < 49; ++i) {
    int entry = -1;
    ASSERT_TRUE(queue.Pop(&entry));
    EXPECT_EQ(entry, i);
  }
  EXPECT_FALSE(queue.Pop(nullptr));
  // The indexes wrap.
  for (int round = 0; round < 120; ++round) {
    int entry = -1;
    EXPECT_TRUE(queue.Push(round));
    EXPECT_TRUE(queue.Pop(&entry));
    EXPECT_EQ(entry, round);
  }
}

TEST(MainFrameResources, AcceleratorsOfBothTables) {
  struct Case {
    int resource, vk;
    bool ctrl, shift, alt;
    char16_t ch;
    int command;
  } cases[] = {
      {128, 'X', true, false, false, 0, 57635},
      {128, win::VK_DELETE, false, true, false, 0, 57635},   // Shift+Delete cuts
      {128, win::VK_DELETE, false, false, false, 0, 32815},  // Delete erases
      {129, win::VK_INSERT, true, false, false, 0, 57634},
      {128, win::VK_BACK, false, false, true, 0, 57643},     // Alt+Backspace undoes
      {128, 0, false, true, false, u'!', 34014},             // Shift+1: track 8
      {128, 0, false, true, false, u'@', 34011},             // Shift+2: track 9
      {128, 0, false, true, true, u'*', 34034},              // Alt+Shift+8
      {128, '1', false, false, false, 0, 34003},
      {128, '8', true, false, false, 0, 34042},
      {128, win::VK_F1 + 11, true, false, false, 0, 32838},  // Ctrl+F12
      {128, 0, true, false, false, u'`', 34068},
      {128, 0, false, false, true, u'`', 34248},
      {129, 0, false, false, true, u'`', 0},                 // table 128's alone
      {129, 'S', true, false, false, 0, 32791},
      {128, 'S', false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindAccelerator(c.resource, c.vk, c.ctrl, c.shift, c.alt, c.ch), c.command)
        << c.resource << " " << c.vk << " " << char(c.ch);
  }
  EXPECT_TRUE(AcceleratorTable(130).empty());
  EXPECT_EQ(MakeMainFrameMenu(130), nullptr);
  EXPECT_EQ(CommandHelpLine(ID_APP_ABOUT), u"Show the program's version and the versions of its engines");
}

// A key a menu item names after its tab is a key of the accelerator table in force that
// posts that item's command (no invented keys: Ctrl+S splits, so Save names none).
TEST(MainFrameResources, EveryShortcutAMenuShowsIsBoundToItsCommand) {
  const auto bound = [](int resource, const std::u16string& key, int command) {
    std::u16string rest = key;
    bool ctrl = false, shift = false, alt = false;
    for (;;) {
      std::size_t plus = rest.find(u'+');
      if (plus == std::u16string::npos || plus + 1 >= rest.size()) break;
      std::u16string word = rest.substr(0, plus);
      while (!word.empty() && word.back() == u' ') word.pop_back();
      if (word == u"Ctrl") ctrl = true;
      else if (word == u"Shift") shift = true;
      else if (word == u"Alt") alt = true;
      else break;
      rest = rest.substr(plus + 1);
      while (!rest.empty() && rest.front() == u' ') rest.erase(0, 1);
    }
    int vk = 0;
    char16_t ch = 0;
    if (rest == u"Del") vk = win::VK_DELETE;
    else if (rest == u"Tab") vk = win::VK_TAB;
    else if (rest.size() >= 2 && rest[0] == u'F') vk = win::VK_F1 + std::stoi(std::string(rest.begin() + 1, rest.end())) - 1;
    else if (rest.size() == 1 && rest[0] >= u'A' && rest[0] <= u'Z') vk = rest[0];
    else if (rest.size() == 1) ch = rest[0];
    else return false;
    return FindAccelerator(resource, vk, ctrl, shift, alt, ch) == command;
  };
  for (const int resource : {kStandardMenu, kAlternativeMenu}) {
    int shown = 0;
    std::vector<std::shared_ptr<MenuResource>> open{MakeMainFrameMenu(resource)};
    while (!open.empty()) {
      const std::shared_ptr<MenuResource> menu = open.back();
      open.pop_back();
      for (const MenuItem& item : menu->items) {
        if (item.submenu) {
          open.push_back(item.submenu);
          continue;
        }
        const std::size_t tab = item.text.find(u'\t');
        if (tab == std::u16string::npos) continue;
        ++shown;
        EXPECT_TRUE(bound(resource, item.text.substr(tab + 1), item.id))
            << resource << ": " << plat::Utf16ToUtf8(item.text) << " (" << item.id << ")";
      }
    }
    EXPECT_GT(shown, 10) << resource;
  }
}

// "AAF" only says the import is not there, and "Stereo Mixdown" is greyed without a VIR
// Uzuveva card and records nothing: the project stays as it was.
TEST(CMainFrame, TheAafEntryOnlyWarnsAndStereoMixdownIsGreyedWithoutTheCard) {
  FrameSettings settings(0, false);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  ASSERT_TRUE(engine.NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  const int32_t tracks = engine.GetTrackCount();
  const auto modified = engine.GetEditProject(-1)->modified;
  ASSERT_TRUE(frame->Router()->RunCommand(34067));
  EXPECT_EQ(ui.Transcript(), std::vector<std::u16string>{u"warning: AAF Import is not implemented yet."});

  CmdUI stereo(33975, true, false);
  frame->Router()->UpdateCommandUI(stereo);
  EXPECT_FALSE(stereo.IsEnabled());
  {
    LogCapture log;
    frame->Router()->RunCommand(33975);
    EXPECT_TRUE(log.Contains("Stereo Mixdown needs a VIR Uzuveva card"));
  }
  EXPECT_EQ(ui.Transcript().size(), 1u);
  EXPECT_EQ(engine.GetTrackCount(), tracks);
  EXPECT_EQ(engine.GetEditProject(-1)->modified, modified);
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
}

// "Audio Mixdown" needs an open project; it opens the mixdown dialog at the project's
// folder and afterwards keeps "what" as 0 for the entire project and 2 for any other
// range, and the frame alignment, in the saved "Export" section.
TEST(CMainFrame, TheAudioMixdownCommandOpensTheDialogAtTheProjectFolderAndKeepsItsRange) {
  FrameSettings settings(0, false);
  const ExportSettings savedExport = g_exportSettings;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  ASSERT_NE(frame->Workers(), nullptr);
  ASSERT_TRUE(frame->Router()->RunCommand(33981));
  EXPECT_EQ(ui.Transcript(), std::vector<std::u16string>{u"warning: Error - no project info"});

  ASSERT_TRUE(engine.NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
  engine.SetProjectPath(u"Z:\\tmp\\Reels\\Reel 4.prj");
  struct Case {
    int32_t stored;
    int range;
    bool align;
    int32_t kept;
  };
  for (const Case c : {Case{1, CAudioMixdownDlg::kSelectedClipsId, true, 2},
                       Case{2, CAudioMixdownDlg::kEntireProjectId, false, 0},
                       Case{0, CAudioMixdownDlg::kInOutId, false, 2}}) {
    g_exportSettings.what = c.stored;
    g_exportSettings.audioAlignedToFrameBoundary = false;
    g_exportSettings.exportWaveFolder[0] = 0;
    QString folder;
    bool paused = false;
    WhenModalShows([&](QWidget* modal) {
      auto* dialog = qobject_cast<CAudioMixdownDlg*>(modal);
      if (dialog == nullptr) return;
      paused = frame->Workers()->IsPaused();
      folder = static_cast<QLineEdit*>(dialog->Control(CAudioMixdownDlg::kFolderId))->text();
      static_cast<QAbstractButton*>(dialog->Control(c.range))->click();
      static_cast<QAbstractButton*>(dialog->Control(CAudioMixdownDlg::kAlignId))->setChecked(c.align);
      dialog->OnCancel();
    });
    ASSERT_TRUE(frame->Router()->RunCommand(33981));
    EXPECT_EQ(folder, QStringLiteral("Z:\\tmp\\Reels\\")) << c.stored;
    EXPECT_TRUE(paused) << "the workers stand still while the dialog is open";
    EXPECT_FALSE(frame->Workers()->IsPaused());
    // What was saved, as the next start-up reads it.
    g_exportSettings.what = -1;
    LoadExportConfig();
    EXPECT_EQ(g_exportSettings.what, c.kept) << c.stored;
    EXPECT_EQ(g_exportSettings.audioAlignedToFrameBoundary, c.align) << c.stored;
  }
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
  g_exportSettings = savedExport;
}

// The developer windows of the Help and View menus: each command shows its window over
// what the program has (the edit engine's tracks), ticks while it shows, and takes it
// down again; "Debug" follows "Debug" of "Global Setup", "Vuveveduvide" a disk cache.
TEST(CMainFrame, TheDiagnosticsCommandsOpenAndCloseTheirWindows) {
  FrameSettings settings(0, false);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  DiagnosticWindows* windows = frame->Diagnostics();
  ASSERT_NE(windows, nullptr);
  const auto state = [&frame](int id) {
    CmdUI ui(id, true, false);
    frame->Router()->UpdateCommandUI(ui);
    return std::make_pair(ui.IsEnabled(), ui.IsChecked());
  };
  g_globalSetupSettings.debug = false;
  EXPECT_FALSE(state(DiagnosticWindows::kDebugFlagsCommand).first);
  g_globalSetupSettings.debug = true;
  EXPECT_EQ(state(DiagnosticWindows::kDebugFlagsCommand), std::make_pair(true, false));
  ASSERT_TRUE(frame->Router()->RunCommand(DiagnosticWindows::kDebugFlagsCommand));
  ASSERT_NE(windows->DebugFlags(), nullptr);
  EXPECT_TRUE(windows->DebugFlags()->isVisible());
  EXPECT_EQ(state(DiagnosticWindows::kDebugFlagsCommand), std::make_pair(true, true));
  frame->Router()->RunCommand(DiagnosticWindows::kDebugFlagsCommand);
  EXPECT_EQ(windows->DebugFlags(), nullptr);

  ASSERT_TRUE(frame->Router()->RunCommand(DiagnosticWindows::kCacheStatusCommand));
  ASSERT_NE(windows->CacheStatus(), nullptr);
  EXPECT_TRUE(state(DiagnosticWindows::kCacheStatusCommand).second);
  ASSERT_TRUE(frame->Router()->RunCommand(DiagnosticWindows::kProjectOverviewCommand));
  ASSERT_NE(windows->ProjectOverview(), nullptr);
  EXPECT_EQ(windows->ProjectOverview()->GetEditEngine(), &engine);
  EXPECT_EQ(state(DiagnosticWindows::kDiskCachesCommand).first, DiagnosticWindows::AnyDiskCache());
  // One jog diagnostics window, made on first use and shown again after.
  ASSERT_TRUE(frame->Router()->RunCommand(DiagnosticWindows::kJoggingTimesCommand));
  QPointer<CJogWheelDiagnostics> jogging = windows->JoggingTimes();
  ASSERT_NE(jogging, nullptr);
  jogging->hide();
  frame->Router()->RunCommand(DiagnosticWindows::kJoggingTimesCommand);
  EXPECT_EQ(windows->JoggingTimes(), jogging.data());
  EXPECT_TRUE(jogging->isVisible());
  // The menus name them where the user finds them.
  const std::shared_ptr<MenuResource> bar = MakeMainFrameMenu(kStandardMenu);
  std::set<int> ids;
  std::vector<std::shared_ptr<MenuResource>> open{bar};
  while (!open.empty()) {
    const std::shared_ptr<MenuResource> menu = open.back();
    open.pop_back();
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
      if (std::shared_ptr<MenuResource> sub = menu->GetSubMenu(i)) open.push_back(sub);
      ids.insert(menu->GetMenuItemID(i));
    }
  }
  for (const int id : {33943, 34246, 34267, 33919, 34063}) EXPECT_TRUE(ids.count(id)) << id;
  frame->CloseWithoutQuestion();
  EXPECT_EQ(windows->CacheStatus(), nullptr);
  frame.reset();
  EditEngine::Install(installed);
}

// The Setup menu's commands open the preference sheets over the frame; after OK the
// frame saves the sections and the edit engine takes the number of backups. "Setup
// Kelso" connects the mixer link only when it was confirmed with the link on.
TEST(CMainFrame, TheSetupCommandsOpenTheSheetsAndSaveAndApplyWhatOkStored) {
  FrameSettings settings(0, false);
  // The sheets' OK hands the drawing switches to the timeline's drawing: they come back after.
  DrawingSwitches& drawing = ActiveDrawingSwitches();
  const bool profiles = drawing.viewProfilesInClip, doubleSided = drawing.profilesDoubleSided,
             asLine = drawing.profilesAsLine, layers = drawing.showLayerInformation,
             overClips = drawing.playheadOverClips, groupInfo = drawing.showGroupEditInformation;
  const int32_t minHeight = drawing.minClipHeightForProfile, minWidth = drawing.minClipWidthForProfile;
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadVideoConfig();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  QStringList tabs;
  WhenModalShows([&](QWidget* modal) {
    auto* sheet = qobject_cast<CSetupSheet*>(modal);
    if (sheet == nullptr) return;
    tabs << sheet->windowTitle();
    for (int i = 0; i < sheet->PageCount(); ++i) tabs << sheet->Page(i)->Caption();
    sheet->SetActivePage(1);
    static_cast<QLineEdit*>(sheet->Page(1)->Control(CSetupProject::kBackups))->setText(QStringLiteral("7"));
    sheet->OnOK();
  });
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kGeneralPreferencesCommand));
  EXPECT_EQ(tabs, (QStringList{QStringLiteral("General Preferences"), QStringLiteral("Options"),
                               QStringLiteral("Projects"), QStringLiteral("Scrollers"), QStringLiteral("Playback"),
                               QStringLiteral("Video Capture"), QStringLiteral("Audio Capture"),
                               QStringLiteral("Skins")}));
  EXPECT_EQ(engine.GetNumberOfBackups(), 7);
  EXPECT_EQ(ConfigSection(u"Global Setup").Int(u"numberOfBackups", -1), 7);

  tabs.clear();
  WhenModalShows([&](QWidget* modal) {
    auto* sheet = qobject_cast<CSetupSheet*>(modal);
    if (sheet == nullptr) return;
    tabs << sheet->windowTitle();
    sheet->SetActivePage(7);
    static_cast<QAbstractButton*>(sheet->Page(7)->Control(CSetupPresets::kPellot))->click();
    sheet->OnCancel();
  });
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kGlobalSetupCommand));
  EXPECT_EQ(tabs, QStringList{QStringLiteral("Quillon Global Setup")});
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, 282);
  // The caption bar switched on in Editor Display: the window gets its caption.
  ASSERT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
  WhenModalShows([&](QWidget* modal) {
    auto* sheet = qobject_cast<CSetupSheet*>(modal);
    if (sheet == nullptr) return;
    sheet->Page(0)->SetChecked(CSetupEditorDisplay::kCaptionBar, true);
    sheet->OnOK();
  });
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kGlobalSetupCommand));
  EXPECT_TRUE(g_globalSetupSettings.viewCaptionBar);
  EXPECT_FALSE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(frame->isVisible());

  int connects = 0;
  frame->SetMixerLinkConnect([&] {
    ++connects;
    return true;
  });
  for (const bool on : {false, true}) {
    WhenModalShows([&](QWidget* modal) {
      auto* dialog = qobject_cast<CSetupKelso*>(modal);
      if (dialog == nullptr) return;
      static_cast<QAbstractButton*>(dialog->Control(CSetupKelso::kUseLink))->setChecked(on);
      dialog->OnOK();
    });
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kSetupKelsoCommand));
    EXPECT_EQ(connects, on ? 1 : 0);
  }
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
  drawing.viewProfilesInClip = profiles;
  drawing.profilesDoubleSided = doubleSided;
  drawing.profilesAsLine = asLine;
  drawing.showLayerInformation = layers;
  drawing.playheadOverClips = overClips;
  drawing.showGroupEditInformation = groupInfo;
  drawing.minClipHeightForProfile = minHeight;
  drawing.minClipWidthForProfile = minWidth;
}

namespace {

/// The texts and ids of the File menu the bar shows, from the recent-file list's place on.
std::vector<std::pair<std::u16string, int>> RecentItems(CMainFrame& frame) {
  std::vector<std::pair<std::u16string, int>> items;
  CDDMenu* file = frame.MenuBar()->ItemAt(0).submenu;
  if (file == nullptr) return items;
  for (int i = 0; i < file->ItemCount(); ++i) {
    const CDDMenu::Item& item = file->ItemAt(i);
    if (item.id >= ID_FILE_MRU_FILE1 && item.id < ID_FILE_MRU_FILE1 + 6) items.emplace_back(item.text, item.id);
  }
  return items;
}

/// Opens the File menu by its hot key and closes it again: the bar draws it as it opens.
void OpenAndCloseFileMenu(CMainFrame& frame) {
  CDDMenu* bar = frame.MenuBar();
  bar->HandleKey('F');
  QApplication::processEvents();
  EXPECT_EQ(bar->OpenItem(), 0) << "the File menu did not open";
  bar->HandleKey(win::VK_ESCAPE);
  QApplication::processEvents();
}

}  // namespace

// The File menu lists the recent projects as it opens, newest first (a disabled "Recent
// File List" when there is none); an entry whose file is gone leaves the list and a new
// project is made. The Setup menu's time prompts set the nudge and pre-roll sizes, and a
// cancel leaves them.
TEST(CMainFrame, TheFileMenuListsTheRecentProjectsAndTheSetupMenuAsksForTheSizes) {
  FrameSettings settings(0, false);
  ScopedTempFolder base{"orvix-frame-recent"};
  // The base folder is process-wide: the tests after this one find it as it was.
  const std::u16string previousBase = GetBaseFolder();
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  CreateStartUpFolders();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  ASSERT_NE(frame->Projects(), nullptr);
  OpenAndCloseFileMenu(*frame);
  std::vector<std::pair<std::u16string, int>> items = RecentItems(*frame);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, u"Recent File List");
  CmdUI empty(ID_FILE_MRU_FILE1, true, false);
  frame->Router()->UpdateCommandUI(empty);
  EXPECT_FALSE(empty.IsEnabled());

  frame->Projects()->AddRecentFile(u"Z:\\Gone\\Older.quillon");
  frame->Projects()->AddRecentFile(u"Z:\\Gone\\Newer.quillon");
  OpenAndCloseFileMenu(*frame);
  items = RecentItems(*frame);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], std::make_pair(std::u16string(u"&1 Z:\\Gone\\Newer.quillon"), ID_FILE_MRU_FILE1));
  EXPECT_EQ(items[1], std::make_pair(std::u16string(u"&2 Z:\\Gone\\Older.quillon"), ID_FILE_MRU_FILE1 + 1));
  // Exit still closes the menu: the entries went in before it, not over it.
  CDDMenu* file = frame->MenuBar()->ItemAt(0).submenu;
  EXPECT_EQ(file->ItemAt(file->ItemCount() - 1).id, ID_APP_EXIT);

  ASSERT_TRUE(frame->Router()->RunCommand(ID_FILE_MRU_FILE1 + 1));
  EXPECT_EQ(frame->Projects()->RecentFiles(), std::vector<std::u16string>{u"Z:\\Gone\\Newer.quillon"});
  EXPECT_NE(engine.GetProjectPath().find(u"New Project1"), std::u16string::npos);
  OpenAndCloseFileMenu(*frame);
  EXPECT_EQ(RecentItems(*frame).size(), 1u);

  struct Case {
    int command;
    std::u16string answer;
    bool set;
  };
  // No answer: the prompt was cancelled.
  for (const Case& c : {Case{ID_NUDGE_SIZE, u"00:00:02:10", true}, Case{ID_NUDGE_SIZE, u"", false},
                        Case{ID_PREROLL_SIZE, u"00:00:05:00", true}, Case{ID_PREROLL_SIZE, u"", false}}) {
    const SAMPLE64 before = c.command == ID_NUDGE_SIZE ? engine.GetNudgeSize() : engine.GetPreRollSize();
    SAMPLE64 wanted;
    ASSERT_TRUE(!c.set || wanted.FromString(c.answer.c_str()));
    ui.ClearAnswers();
    if (c.set) ui.PushAnswer(c.answer);
    ASSERT_TRUE(frame->Router()->RunCommand(c.command));
    const SAMPLE64 after = c.command == ID_NUDGE_SIZE ? engine.GetNudgeSize() : engine.GetPreRollSize();
    EXPECT_EQ(after.GetPtu(), (c.set ? wanted : before).GetPtu()) << c.command << " " << plat::Utf16ToUtf8(c.answer);
  }
  EXPECT_FALSE(frame->Workers()->IsPaused());
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
  SetBaseDirectory(previousBase.c_str());
}

namespace {

/// The program's side of Setup > Current Project: notes whether the frame held its
/// worker threads still, and moves the project to `rate` as the dialog's OK does.
class ProjectSetupProgram : public MainFrameCommands {
 public:
  ProjectSetupProgram(CMainFrame& frame, FrameRate rate, bool ok) : m_frame(frame), m_rate(rate), m_ok(ok) {}
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs&) override {
    commands.push_back(command);
    pausedDuring = m_frame.Workers() != nullptr && m_frame.Workers()->IsPaused();
    if (m_ok) SetSystemFrameRate(m_rate);
    return m_ok;
  }
  std::vector<FrameCommand> commands;
  bool pausedDuring = false;

 private:
  CMainFrame& m_frame;
  FrameRate m_rate;
  bool m_ok;
};

}  // namespace

// Setup > Current Project runs the program's project dialog with the worker threads held
// still; after OK at a new frame rate the nudge size keeps its seconds and frames, and a
// cancel changes nothing.
TEST(CMainFrame, CurrentProjectRunsTheDialogPausedAndTheNudgeKeepsItsFrames) {
  FrameSettings settings(0, false);
  const FrameRate was = CurrentTimeDomain().GetFrameRate();
  ASSERT_TRUE(SetSystemFrameRate(FrameRate(25, 1)));
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  frame->Workers()->StartCacheAndProfileThreads(2);
  SAMPLE64 nudge;
  nudge.SetHMSF(0, 0, 1, 5, 0, 0);  // 1 s 5 frames at 25 fps
  engine.SetNudgeSize(nudge);

  ProjectSetupProgram cancelled(*frame, FrameRate(30, 1), false);
  frame->SetCommandFallback(&cancelled);
  EXPECT_FALSE(frame->OnProjectSetup());
  EXPECT_EQ(cancelled.commands, std::vector<FrameCommand>{FrameCommand::ProjectSetupDialog});
  EXPECT_TRUE(cancelled.pausedDuring);
  EXPECT_EQ(engine.GetNudgeSize().GetPtu(), nudge.GetPtu());

  ProjectSetupProgram program(*frame, FrameRate(30, 1), true);
  frame->SetCommandFallback(&program);
  ASSERT_TRUE(frame->Router()->RunCommand(ID_PROJECT_SETUP));
  EXPECT_TRUE(program.pausedDuring);
  EXPECT_FALSE(frame->Workers()->IsPaused());
  SAMPLE64 kept;
  kept.SetHMSF(0, 0, 1, 5, 0, 0);  // now at 30 fps
  EXPECT_EQ(engine.GetNudgeSize().GetPtu(), kept.GetPtu());
  EXPECT_NE(kept.GetPtu(), nudge.GetPtu());
  EXPECT_TRUE(frame->Workers()->WaitForPasses(60000));

  frame->SetCommandFallback(nullptr);
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
  SetSystemFrameRate(was);
}

namespace {

/// The program's New Project dialog: OK makes a project of `tracks` audio tracks.
class NewProjectProgram : public MainFrameCommands {
 public:
  NewProjectProgram(EditEngine& edit, CMainFrame& frame, int tracks) : m_edit(edit), m_frame(frame), m_tracks(tracks) {}
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs&) override {
    if (command != FrameCommand::NewProject) return false;
    pausedDuring = m_frame.Workers()->IsPaused();
    m_edit.NewProject(false, m_tracks);
    return true;
  }
  bool pausedDuring = false;

 private:
  EditEngine& m_edit;
  CMainFrame& m_frame;
  int m_tracks;
};

}  // namespace

// Ctrl+M's locator (action AddLocator with the video flag) reaches the project, through
// the locator strip where it is shown and straight without it, so the ruler draws it;
// the strip's slots are sorted by time on request.
TEST(CMainFrame, AVideoLocatorJoinsTheProjectsLocatorsWithOrWithoutTheStripAndTheStripSorts) {
  FrameSettings settings(0, false);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Locators";
  ASSERT_TRUE(engine.NewProject(info));
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  const auto times = [&engine] {
    std::vector<int64_t> t;
    const Ptr<SortedTree<Ptr<Locator>>> locators = engine.GetLocators();
    SortedTree<Ptr<Locator>>::Position at;
    for (Ptr<Locator> l = locators ? locators->GetFirst(at) : Ptr<Locator>(); locators && at; l = locators->GetNext(at))
      t.push_back(std::llround(l->GetTime().GetSamples()));
    return t;
  };
  FrameCommandArgs args;
  args.time = SAMPLE64(int64_t(48000));
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::AddVideoLocator, args));
  EXPECT_EQ(times(), std::vector<int64_t>{48000});
  ASSERT_TRUE(frame->Router()->RunCommand(ID_VIDEO_DIALOG));
  ASSERT_NE(frame->Video(), nullptr);
  args.time = SAMPLE64(int64_t(96000));
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::AddVideoLocator, args));
  EXPECT_EQ(times(), (std::vector<int64_t>{48000, 96000})) << "through the strip";
  // View > Sort Video Locators numbers the strip's slots again in time order.
  args.time = SAMPLE64(int64_t(24000));
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::AddVideoLocator, args));
  CVideoLocatorDialog* strip = frame->Video()->Locators();
  const auto bySlot = [strip] {
    std::vector<int64_t> t;
    for (int slot = 0; slot < 3; ++slot) {
      const Ptr<VideoLocator> l = strip->SlotLocator(slot);
      t.push_back(l ? std::llround(l->GetTime().GetSamples()) : -1);
    }
    return t;
  };
  EXPECT_TRUE(frame->RunFrameCommand(FrameCommand::SortVideoLocators, {}));
  EXPECT_EQ(bySlot(), (std::vector<int64_t>{24000, 48000, 96000}));
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
}

// A project the program's New Project dialog made is taken up as the frame's own new
// projects are: made with the workers held still, then the default scrollers.
TEST(CMainFrame, ANewProjectOfTheProgramsDialogGetsTheDefaultScrollers) {
  FrameSettings settings(0, false);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  frame->Workers()->StartCacheAndProfileThreads(2);
  NewProjectProgram program(engine, *frame, 5);
  frame->SetCommandFallback(&program);
  EXPECT_TRUE(frame->ScrollerTracks().empty());
  // The command the NewProject action hands the frame.
  ASSERT_TRUE(frame->RunFrameCommand(FrameCommand::NewProject, {}));
  EXPECT_TRUE(program.pausedDuring);
  EXPECT_EQ(engine.GetTrackCount(), 5);
  EXPECT_EQ(frame->ScrollerTracks(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(frame->Workers()->IsPaused());
  EXPECT_TRUE(frame->Workers()->WaitForPasses(60000));
  frame->SetCommandFallback(nullptr);
  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
}

namespace {

/// The luma and the two chroma values of pixel (x, y) of a UYVY picture.
struct Yuv {
  int y, u, v;
};
Yuv PixelOf(VVideoFrameBuffer& picture, int x, int y) {
  const uint8_t* line = picture.GetData() + int64_t(y) * picture.width * 2;
  const uint8_t* pair = line + (x & ~1) * 2;
  return Yuv{pair[(x & 1) != 0 ? 3 : 1], pair[0], pair[2]};
}

}  // namespace

// The frame makes its video cache as it sets its display up and loads the generator's
// placeholder pictures into it from the pictures folder (and again once the display
// window's lost surfaces are restored); a video track added to the
// project plays from that cache, so a frame without a clip shows the no-media picture.
TEST(CMainFrame, ItsVideoCacheShowsTheGeneratorsPlaceholderPictures) {
  namespace fs = std::filesystem;
  FrameSettings settings(0, false);
  const VideoSettings video = g_videoSettings;
  g_videoSettings.displayNoMedia = true;
  g_videoSettings.displayMediaOffline = true;
  ScopedTempFolder base{"orvix-frame-pictures"};
  const std::u16string previousBase = GetBaseFolder();
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  CreateStartUpFolders();
  const fs::path pictures = plat::ToNativePath(std::u16string_view(GetPicturesFolder()));
  fs::create_directories(pictures);
  for (const char* name : {"NoMedia.vmu", "MediaOffline.vmu"}) {
    fs::copy_file(fs::path(BuiltAssetFolder()) / "Pictures" / name, pictures / name);
  }
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  {
    Ptr<VProjectInfo> info(new VProjectInfo());
    ASSERT_TRUE(engine.NewProject(info));
  }
  std::unique_ptr<CMainFrame> frame = MakeFrame(1024, 700);
  CVideoCache* cache = frame->GetVideoCache();
  ASSERT_NE(cache, nullptr);
  const Ptr<VVideoFrameBuffer> noMedia = cache->GetNoMediaFrame();
  const Ptr<VVideoFrameBuffer> offline = cache->GetMediaOfflineFrame();
  ASSERT_TRUE(noMedia);
  ASSERT_TRUE(offline);
  ASSERT_TRUE(noMedia->Lock());
  ASSERT_TRUE(offline->Lock());
  // No media: the grey bar on the left, the green one in the middle, dark below them.
  const Yuv grey = PixelOf(*noMedia, 50, 100), green = PixelOf(*noMedia, 360, 100), below = PixelOf(*noMedia, 360, 500);
  EXPECT_GT(grey.y, 150);
  EXPECT_NEAR(grey.u, 128, 8);
  EXPECT_NEAR(grey.v, 128, 8);
  EXPECT_LT(green.u, 110);
  EXPECT_LT(green.v, 110);
  EXPECT_LT(below.y, 60);
  // Media offline: dark, crossed by a red line through the middle.
  EXPECT_LT(PixelOf(*offline, 200, 20).y, 60);
  EXPECT_GT(PixelOf(*offline, 360, 288).v, 150);
  noMedia->Unlock();
  offline->Unlock();

  // A video track of the project takes the frame's cache; where it has no clip the
  // cache gives the no-media picture.
  ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new VideoTrack())));
  const Ptr<VTrack> track = engine.GetNthTrackOfType(EditEngine::kVideo, 0);
  ASSERT_TRUE(track);
  auto* videoTrack = dynamic_cast<VideoTrack*>(track.get());
  ASSERT_NE(videoTrack, nullptr);
  EXPECT_EQ(videoTrack->GetVideoCache().get(), cache);
  const SAMPLE64 start(int64_t(0));
  cache->SetupCache(track->GetPlaylist(), nullptr, true, false, &start);
  EXPECT_EQ(cache->GetFrame(FRAME(0)).get(), noMedia.get());
  // Machine control's question: the frames cached from a time on.
  EXPECT_EQ(CMainFrame::CachedFramesAt(frame.get(), start), cache->CountLoadedAhead(start));
  EXPECT_GT(CMainFrame::CachedFramesAt(frame.get(), start), 0);
  EXPECT_EQ(CMainFrame::CachedFramesAt(nullptr, start), 0);
  // Without an open rack nothing rolls; without the DSP card engine timer 1013 emulates
  // the VSync.
  EXPECT_FALSE(CMainFrame::RackIsRolling());
  EXPECT_TRUE(frame->HasTimer(CMainFrame::kVSyncTimer));
  // With the DSP card engine the card's own VSync reaches the frame: no timer emulates
  // it. Another engine brings the timer back.
  {
    const Ptr<VAVEngine> before = TheAudioEngine();
    SetTheAudioEngine(Ptr<VAVEngine>(new MykerinosEngine()));
    frame->SetupVSyncTimer();
    EXPECT_FALSE(frame->HasTimer(CMainFrame::kVSyncTimer));
    SetTheAudioEngine(before);
    frame->SetupVSyncTimer();
    EXPECT_TRUE(frame->HasTimer(CMainFrame::kVSyncTimer));
  }

  // The display window loses its surfaces: once they are restored (as the frame loop
  // does when a blit finds them lost), the frame loads the pictures into the emptied
  // slots again.
  cache->SetNoMediaFrame(Ptr<VVideoFrameBuffer>());
  cache->SetMediaOfflineFrame(Ptr<VVideoFrameBuffer>());
  CDXWin* display = frame->Display();
  EXPECT_NE(display, nullptr);
  if (display != nullptr) {
    LogCapture log;
    display->BackSurface().Surface()->lost = true;
    display->RestoreSurfaces();
    EXPECT_TRUE(log.Contains("----- Restoring Surfaces-----"));
    EXPECT_FALSE(IsSurfaceLost(display->BackSurface()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache->GetNoMediaFrame() && cache->GetMediaOfflineFrame(); }, 60000));
  }
  if (const Ptr<VVideoFrameBuffer> again = cache->GetNoMediaFrame(); again && again->Lock()) {
    EXPECT_GT(PixelOf(*again, 50, 100).y, 150);
    again->Unlock();
  } else {
    ADD_FAILURE() << "the no-media picture did not come back";
  }

  frame->CloseWithoutQuestion();
  frame.reset();
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
  SetBaseDirectory(previousBase.c_str());
  g_videoSettings = video;
}
