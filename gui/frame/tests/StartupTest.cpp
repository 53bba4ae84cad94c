// Start-up: the command line's switches, one program per settings folder, the mixer
// window holder, a worker's question answered while the splash screen shows and the
// GUI thread waits on the worker, and work other threads post to the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QAbstractButton>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "gui/dialogs/CMessageBox.h"
#include "gui/dialogs/CSplashScreen.h"
#include "gui/dialogs/QuillonUI.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/frame/CQuillonApp.h"
#include "gui/frame/ApplicationSession.h"
#include "gui/frame/CMixerUI.h"
#include "gui/frame/GuiSession.h"
#include "gui/frame/SingleInstance.h"
#include "gui/frame/StartupSwitches.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "mixer/StudioModelEditAdapter.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"

#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

namespace {

StartupSwitches SwitchesOf(const char16_t* line) {
  SetConfigCommandLine(line);
  const StartupSwitches s = StartupSwitches::FromCommandLine();
  SetConfigCommandLine(u"");
  return s;
}

}  // namespace

TEST(StartupSwitches, ReadsWholeWordsAndTheNumbersBehindThem) {
  struct Case {
    const char16_t* line;
    int dv, compressed, height, width;
  } cases[] = {
      {u"orvixzet -dcache", 1024, 1024, 0, 0},
      {u"orvixzet -dcache0 -ccache", 1024, 1024, 0, 0},
      {u"orvixzet -dcachex", 1024, 1024, 0, 0},
      {u"orvixzet -dcache512 -ccache256", 512, 256, 0, 0},
      {u"orvixzet -HEIGHT700", 1024, 1024, 700, 700},
      {u"orvixzet -HEIGHT700 -WIDTH1000", 1024, 1024, 700, 1000},
      {u"orvixzet /media/x-HEIGHT700", 1024, 1024, 0, 0},  // inside a path: no switch
  };
  for (const Case& c : cases) {
    const StartupSwitches s = SwitchesOf(c.line);
    EXPECT_EQ(s.dvCacheMiB, c.dv) << plat::Utf16ToUtf8(c.line);
    EXPECT_EQ(s.compressedCacheMiB, c.compressed) << plat::Utf16ToUtf8(c.line);
    EXPECT_EQ(s.frameHeight, c.height) << plat::Utf16ToUtf8(c.line);
    EXPECT_EQ(s.frameWidth, c.width) << plat::Utf16ToUtf8(c.line);
  }
  EXPECT_TRUE(SwitchesOf(u"orvixzet -SD -QUILLONMODE").standardDefinition);
  EXPECT_TRUE(SwitchesOf(u"orvixzet -SD -QUILLONMODE").quillonMode);
  EXPECT_FALSE(SwitchesOf(u"orvixzet /media/Drive-SD/take").standardDefinition);
  EXPECT_TRUE(SwitchesOf(u"orvixzet -StartOnRightMonitor").startOnRightMonitor);
  EXPECT_FALSE(SwitchesOf(u"orvixzet -StartOnRightMonitorX").startOnRightMonitor);
}

TEST(StartupSwitches, TheSkinFolderKeepsItsCase) {
  EXPECT_EQ(GuixFolderFromCommandLine(u"orvixzet guixdir = \"/Media/My Skins\" -NSD"), u"/Media/My Skins");
  EXPECT_EQ(GuixFolderFromCommandLine(u"orvixzet GUIXDIR = \"/Skins/A\""), u"/Skins/A");
  EXPECT_EQ(GuixFolderFromCommandLine(u"guixdir = \"/Skins\""), u"");  // at the very start
  EXPECT_EQ(GuixFolderFromCommandLine(u"orvixzet guixdir = \"/Skins"), u"");  // no closing quote
  EXPECT_EQ(GuixFolderFromCommandLine(u"orvixzet guixdir = \""), u"");
  EXPECT_EQ(GuixFolderFromCommandLine(u"orvixzet -NSD"), u"");
  EXPECT_EQ(SwitchesOf(u"orvixzet guixdir = \"/Media/Skins\"").guixFolder, u"/Media/Skins");
}

TEST(StartupSwitches, TheViewModeSwitchesWriteTheirSettingsAndRavelWins) {
  ScopedConfigFolder config;
  const auto read = [] {
    ConfigSection global(u"Global Setup");
    ConfigSection editor(u"Editor");
    return std::vector<int>{global.Int(u"User Mode", -1), global.Int(u"In Video Mode", -1),
                            global.Int(u"viewCaptionBar", -1), editor.Int(u"viewEditingToolBar", -1)};
  };
  WriteViewModeSwitches(SwitchesOf(u"orvixzet -ORVIX"));
  EXPECT_EQ(read(), (std::vector<int>{1, 1, 0, 0}));
  WriteViewModeSwitches(SwitchesOf(u"orvixzet -ORVIX -RAVEL"));
  EXPECT_EQ(read(), (std::vector<int>{3, 0, 1, 1}));
}

TEST(SingleInstance, ASecondProgramOfTheSameSettingsIsRefusedAfterItsRetry) {
  ScopedTempFolder folder("orvix-instance");
  const std::string path = (folder.Path() / "instance.lock").string();
  auto first = std::make_unique<SingleInstanceLock>(path);
  bool busy = true;
  std::string error;
  ASSERT_TRUE(first->TryAcquire(&busy, &error)) << error;
  EXPECT_TRUE(first->Held());
  SingleInstanceLock second(path);
  int waited = 0;
  EXPECT_FALSE(AcquireSingleInstance(second, kSingleInstanceRetryMs, [&waited](int ms) { waited += ms; }));
  EXPECT_EQ(waited, 2000);  // one wait, then the refusal
  // The first program ends during the wait: the second one runs.
  EXPECT_TRUE(AcquireSingleInstance(second, kSingleInstanceRetryMs, [&first](int) { first.reset(); }));
  EXPECT_TRUE(second.Held());
  // A lock file that cannot be made skips the check rather than keeping the user out.
  SingleInstanceLock nowhere((folder.Path() / "missing" / "instance.lock").string());
  EXPECT_FALSE(nowhere.TryAcquire(&busy, &error));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(AcquireSingleInstance(nowhere, kSingleInstanceRetryMs, [](int) { FAIL() << "no wait"; }));
  // Settings folders of their own have locks of their own.
  ScopedConfigFolder configA;
  const std::string a = SingleInstanceLock::DefaultPath();
  ScopedConfigFolder configB;
  const std::string b = SingleInstanceLock::DefaultPath();
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.empty());
}

TEST(CMixerUI, HoldsOneHiddenWindowForTheEnginesMixer) {
  LogCapture log;
  QWidget owner;
  CMixerUI holder;
  // A null parent reports the parent alone; an empty mixer its own line.
  EXPECT_EQ(holder.Create(nullptr, QRect(), Ptr<Mixer>()), nullptr);
  EXPECT_TRUE(log.Contains("CMixerUI::Create - Invalid parent CWnd passed in"));
  EXPECT_FALSE(log.Contains("Invalid mixer pointer"));
  EXPECT_EQ(holder.Create(&owner, QRect(), Ptr<Mixer>()), nullptr);
  EXPECT_TRUE(log.Contains("CMixerUI::Create - Invalid mixer pointer passed in"));
  EXPECT_EQ(holder.Window(), nullptr);
  Ptr<Mixer> first(new Mixer());
  Ptr<Mixer> second(new Mixer());
  QWidget* window = holder.Create(&owner, QRect(), first);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(0, 0));
  // A second Create gives the same window and only takes the new mixer.
  EXPECT_EQ(holder.Create(&owner, QRect(0, 0, 10, 10), second), window);
  EXPECT_EQ(holder.GetMixer().get(), second.get());
  EXPECT_EQ(first->GetReferenceCount(), 1);
  EXPECT_EQ(second->GetReferenceCount(), 2);
  {
    CMixerUI other;
    other.Create(&owner, QRect(), first);
    EXPECT_EQ(first->GetReferenceCount(), 2);
  }
  EXPECT_EQ(first->GetReferenceCount(), 1);  // the window and the reference went with the holder
}

// The services start on the GUI thread with the splash showing; a worker's yes/no question
// is answered in a dialog while the GUI thread waits on the worker.
TEST(ApplicationSession, AnswersAWorkersQuestionWhileTheSplashShows) {
  ScopedConfigFolder config;
  LogCapture log;
  ApplicationSession session;
  std::atomic<int> answer{-1};
  bool splashShown = false;
  ApplicationServices services;
  services.start = [&](const std::function<void(const char*)>& step, std::string&) {
    step("Scanning Devices for Media....please wait.");
    splashShown = session.Splash() != nullptr && session.Splash()->isVisible() &&
                  session.Splash()->StatusText() == QStringLiteral("Scanning Devices for Media....please wait.");
    // The user answers the question box when it opens.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box != nullptr && box->isVisible()) box->button(QMessageBox::Yes)->click();
      }
    });
    poll.start(20);
    std::thread worker([&answer] { answer = UserYesNo(u"Scan the new drive too?") ? 1 : 0; });
    const bool done = WaitServingUser([&answer] { return answer.load() >= 0; }, 20000);
    worker.join();
    return done;
  };
  services.stop = [] {};
  session.SetServices(std::move(services));
  MainFrameOptions options;
  options.frameWidth = 800;
  options.frameHeight = 600;
  ASSERT_TRUE(session.InitInstance(options));
  EXPECT_TRUE(splashShown);
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(session.Splash(), nullptr);  // gone once start-up is over
  ASSERT_NE(session.MainFrame(), nullptr);
  EXPECT_TRUE(session.MainFrame()->isVisible());
  EXPECT_EQ(session.ExitInstance(), 0);
  EXPECT_TRUE(log.Contains("CMainFrame::OnDestroy() - Completed"));
}

// A warning or message of the services' start-up (a skin the machine rack cannot find)
// shows on the splash screen's line, as later on the status bar, and start-up goes on
// without waiting for an answer; once the frame exists its status line takes them.
TEST(ApplicationSession, AStartUpWarningShowsOnTheSplashWithoutStoppingStartUp) {
  ScopedConfigFolder config;
  LogCapture log;
  ApplicationSession session;
  bool boxOpened = false;
  QString splashLine;
  ApplicationServices services;
  services.start = [&](const std::function<void(const char*)>& step, std::string&) {
    step("Initialising Audio/Video Device....please wait.");
    // A box that opened all the same is closed, so that the test ends.
    QTimer::singleShot(2000, [&boxOpened] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
          boxOpened = true;
          box->accept();
        }
      }
    });
    UserWarning(u"Could not find GUI File rack.gix.\nAborting dialog.");
    splashLine = session.Splash() != nullptr ? session.Splash()->StatusText() : QString();
    UserMessage(u"Machine control: no rack");
    return true;
  };
  services.stop = [] {};
  session.SetServices(std::move(services));
  MainFrameOptions options;
  options.frameWidth = 800;
  options.frameHeight = 600;
  ASSERT_TRUE(session.InitInstance(options));
  EXPECT_FALSE(boxOpened);
  EXPECT_EQ(splashLine, QStringLiteral("Could not find GUI File rack.gix."));
  EXPECT_TRUE(log.Contains("Could not find GUI File rack.gix."));  // and the log keeps it whole
  ASSERT_NE(session.MainFrame(), nullptr);
  EXPECT_EQ(session.ExitInstance(), 0);
}

// Services that cannot start end start-up with exit code 1, before any frame is made.
TEST(ApplicationSession, AFailedStartEndsWithItsMessageAndExitCodeOne) {
  ScopedConfigFolder config;
  LogCapture log;
  ApplicationSession session;
  bool stopped = false;
  ApplicationServices services;
  services.start = [](const std::function<void(const char*)>&, std::string& error) {
    error = "the engine cannot start";
    // The message box the failure opens is answered.
    QTimer::singleShot(50, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) box->accept();
    });
    return false;
  };
  services.stop = [&stopped] { stopped = true; };
  session.SetServices(std::move(services));
  EXPECT_FALSE(session.InitInstance(MainFrameOptions{}));
  EXPECT_EQ(session.MainFrame(), nullptr);
  EXPECT_EQ(session.ExitInstance(), 1);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(log.Contains("Start-up failed: the engine cannot start"));
}

// While the session runs other threads hand the GUI thread work, and the program's loop
// ends with the main frame even while another window of its own stays open.
TEST(ApplicationSession, PostsToTheGuiThreadWhileItRunsAndEndsTheLoopWithItsFrame) {
  ScopedConfigFolder config;
  EXPECT_FALSE(PostToGuiLoop([] {}));  // no session yet: refused
  ApplicationSession session;
  ApplicationServices services;
  services.start = [](const std::function<void(const char*)>&, std::string&) { return true; };
  session.SetServices(std::move(services));
  MainFrameOptions options;
  options.frameWidth = 800;
  options.frameHeight = 600;
  ASSERT_TRUE(session.InitInstance(options));
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<bool> posted{false}, ran{false}, onGui{false};
  std::thread worker([&] {
    posted = PostToGuiLoop([&] {
      onGui = std::this_thread::get_id() == gui;
      ran = true;
    });
  });
  worker.join();
  EXPECT_TRUE(posted.load());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 10000));
  EXPECT_TRUE(onGui.load());
  // A window of the program's own (the video display window, the rack window) is still
  // open when the frame closes: the loop ends all the same.
  QWidget other;
  other.resize(200, 100);
  other.show();
  bool otherOpen = false;
  QTimer::singleShot(100, [&session, &other, &otherOpen] {
    otherOpen = other.isVisible();
    session.MainFrame()->CloseWithoutQuestion();
  });
  QTimer stuck;
  stuck.setSingleShot(true);
  QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  stuck.start(60000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  stuck.stop();
  EXPECT_TRUE(otherOpen);
  EXPECT_EQ(session.ExitInstance(), 0);
  EXPECT_FALSE(PostToGuiLoop([] {}));  // the session is over: refused
}

namespace {

/// An edit engine whose open project has changes not saved.
struct ModifiedProject {
  ModifiedProject() {
    EditEngineStudio::Install(studio.get());
    EditEngine::Install(&engine);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Changed";
    ok = engine.NewProject(info);
    if (EditProject* p = engine.GetEditProject(-1)) p->modified = 1;
  }
  ~ModifiedProject() {
    EditEngine::Install(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngine engine;
  bool ok = false;
};

/// The frame's commands the services would run; saving succeeds or fails as told.
class SaveCommands : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs&) override {
    if (command == FrameCommand::SaveProject) ++saves;
    return command == FrameCommand::SaveProject && saveWorks;
  }
  bool saveWorks = true;
  int saves = 0;
};

/// Clicks button `index` of the question box when it opens.
class AnswerBox {
 public:
  explicit AnswerBox(int index) {
    QObject::connect(&m_poll, &QTimer::timeout, [this, index] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(FindControl(box, CMessageBox::kButtonIds[index]))) {
          ++answered;
          button->click();
        }
      }
    });
    m_poll.start(20);
  }
  int answered = 0;

 private:
  QTimer m_poll;
};

}  // namespace

// The close (the menu's exit, a remote exit request) asks about a modified project: Cancel
// keeps the program open, a save that fails keeps it open too, No closes it.
TEST(CMainFrame, TheCloseAsksToSaveAModifiedProjectAndStaysOpenWhenTheSaveFails) {
  ScopedConfigFolder config;
  LogCapture log;
  ModifiedProject project;
  ASSERT_TRUE(project.ok);
  QuillonUI ui;
  ui.Install();
  SaveCommands commands;
  MainFrameOptions options;
  options.frameWidth = 800;
  options.frameHeight = 600;
  CMainFrame frame(QStringLiteral("Orvix ZET v2.0.2"), options);
  frame.SetCommandFallback(&commands);
  std::string refusal;
  ASSERT_TRUE(frame.Create(nullptr, &refusal)) << refusal;
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ui.SetMainWindow(&frame);
  {
    AnswerBox cancel(2);
    EXPECT_TRUE(frame.RunFrameCommand(FrameCommand::Exit, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.answered > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.IsClosing());
  }
  {
    commands.saveWorks = false;
    AnswerBox yes(0);
    frame.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return yes.answered > 0; }, 10000));
    EXPECT_EQ(commands.saves, 1);
    EXPECT_TRUE(frame.isVisible());  // the changes are not lost
    EXPECT_TRUE(log.Contains("The project was not saved, so the program stays open"));
  }
  {
    AnswerBox no(1);
    frame.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, 10000));
    EXPECT_EQ(commands.saves, 1);
  }
  ui.SetMainWindow(nullptr);
  ui.Uninstall();
}

// An exception that reaches the message loop: its text, then the normal exit, which
// offers the project for saving and closes without a further question.
TEST(CQuillonApp, ALoopFailureIsShownAndEndsThroughTheNormalExit) {
  ScopedConfigFolder config;
  EXPECT_EQ(CQuillonApp::LoopFailureText(std::make_exception_ptr(std::runtime_error("bad index"))),
            QStringLiteral("Caught an exception: bad index"));
  DirectXException drawing(0, "CDDWin", u"Orvix ZET v2.0.2", u"The surface was lost");
  EXPECT_EQ(CQuillonApp::LoopFailureText(std::make_exception_ptr(drawing)),
            QStringLiteral("DirectX Error: The surface was lost\nShutting down."));
  NonFatalException failed(221, "VList.cpp", u"Orvix ZET v2.0.2", u"Bad position 7");
  EXPECT_EQ(CQuillonApp::LoopFailureText(std::make_exception_ptr(failed)),
            QStringLiteral("ERROR\n\nFile:\tVList.cpp\nLine:\t221\nVersion:\tOrvix ZET v2.0.2\n\nBad position 7"));

  LogCapture log;
  ModifiedProject project;
  SaveCommands commands;
  ApplicationSession session;
  ApplicationServices services;
  services.start = [](const std::function<void(const char*)>&, std::string&) { return true; };
  services.frameReady = [&commands](CMainFrame& frame) { frame.SetCommandFallback(&commands); };
  session.SetServices(std::move(services));
  MainFrameOptions options;
  options.frameWidth = 800;
  options.frameHeight = 600;
  ASSERT_TRUE(session.InitInstance(options));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
        box->button(QMessageBox::Yes)->click();
  });
  poll.start(20);
  session.CloseAfterFailure();
  EXPECT_EQ(commands.saves, 1);  // offered and saved
  EXPECT_FALSE(session.MainFrame()->isVisible());
  EXPECT_TRUE(log.Contains("CMainFrame::OnDestroy() - Completed"));
  session.ExitInstance();
}
