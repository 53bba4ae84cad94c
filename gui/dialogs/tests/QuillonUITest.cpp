#include "gui/dialogs/QuillonUI.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/dialogs/CMessageBox.h"
#include "gui/dialogs/GuiThreadCall.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/dialogs/UserStringDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

/// The service installed for one test.
struct Installed {
  Installed() { ui.Install(); }
  ~Installed() { ui.Uninstall(); }
  QuillonUI ui;
};

void Answer(const QString& button) {
  WhenModalShows([button](QWidget* w) {
    QAbstractButton* b = ButtonNamed(w, button);
    ASSERT_NE(b, nullptr) << button.toStdString();
    b->click();
  });
}

}  // namespace

// A worker asks a yes/no question while the GUI thread waits for that worker: the GUI
// thread answers it meanwhile (here a scripted click on "Yes").
TEST(QuillonUI, AnswersAWorkersQuestionWhileTheGuiWaitsOnIt) {
  ScopedConfigFolder config;
  Installed installed;
  std::atomic<bool> finished{false};
  std::atomic<bool> answer{false};
  Answer("Yes");
  std::thread worker([&] {
    answer = UserYesNo(u"Overwrite %s?", u"Reel 1.wav");
    finished = true;
  });
  EXPECT_TRUE(WaitServingUser([&] { return finished.load(); }, 20000));
  worker.join();
  EXPECT_TRUE(answer.load());

  // The same for a text and a number, asked from workers one after the other.
  finished = false;
  char16_t name[32] = u"Take";
  WhenModalShows([](QWidget* w) {
    auto* dialog = static_cast<UserStringDlg*>(w);
    dialog->Edit()->setText("Take 2");
    ButtonNamed(w, "OK")->click();
  });
  bool confirmed = false;
  std::thread second([&] {
    confirmed = GetUserString(u"Name", name, 32, true, 0);
    finished = true;
  });
  EXPECT_TRUE(WaitServingUser([&] { return finished.load(); }, 20000));
  second.join();
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(std::u16string(name), u"Take 2");
}

TEST(QuillonUI, OnTheGuiThreadShowsTheDialogAtOnce) {
  ScopedConfigFolder config;
  Installed installed;
  Answer("No");
  EXPECT_FALSE(UserYesNoDefaultYes(u"Delete %d clips?", 3));

  WhenModalShows([](QWidget* w) {
    static_cast<UserStringDlg*>(w)->Edit()->setText("250");
    ButtonNamed(w, "OK")->click();  // refused: the dialog stays
    QTimer::singleShot(10, w, [w] {
      for (QMessageBox* box : w->findChildren<QMessageBox*>()) box->close();
      static_cast<UserStringDlg*>(w)->Edit()->setText("25");
      ButtonNamed(w, "OK")->click();
    });
  });
  int value = 5;
  EXPECT_TRUE(GetUserInteger(u"Count", value, 1, 100));
  EXPECT_EQ(value, 25);

  Answer("Cancel");
  double gain = 1.5;
  EXPECT_FALSE(GetUserDouble(u"Gain", gain, 0, 10));
  EXPECT_EQ(gain, 1.5);

  Ptr<VMultichoiceMessageBox> box;
  GetGlobalUI()->CreateMultiChoiceBox(box);
  ASSERT_TRUE(box);
  EXPECT_STREQ(box->GetClassName(), "MultiChoiceBox");
}

// Many workers asking at once while the GUI thread waits on all of them: every question
// is shown once, answered, and reaches its own asker.
TEST(QuillonUI, ServesManyWorkersAskingAtOnce) {
  ScopedConfigFolder config;
  Installed installed;
  std::atomic<int> shown{0};
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&shown] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++shown;
      // "Yes" to the questions of even-numbered workers.
      const bool even = static_cast<QMessageBox*>(modal)->text().endsWith(QStringLiteral("even"));
      ButtonNamed(modal, even ? "Yes" : "No")->click();
    }
  });
  answerer.start(1);
  constexpr int kWorkers = 6, kQuestions = 4;
  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, &done, &wrong] {
      for (int q = 0; q < kQuestions; ++q) {
        const bool yes = UserYesNo(w % 2 == 0 ? u"worker %d question %d even" : u"worker %d question %d odd", w, q);
        if (yes != (w % 2 == 0)) ++wrong;
      }
      ++done;
    });
  }
  EXPECT_TRUE(WaitServingUser([&done] { return done.load() == kWorkers; }, 60000));
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(shown.load(), kWorkers * kQuestions);
}

// With a status bar, messages and warnings go to its lines (the first line of a text);
// without one they open a message box.
TEST(QuillonUI, MessagesAndWarningsGoToTheStatusLines) {
  ScopedConfigFolder config;
  Installed installed;
  std::vector<std::pair<int, QString>> lines;
  bool hasWarningLine = true;
  installed.ui.SetStatusLines([&](int line, const QString& text) {
    if (line != QuillonUI::kMessageLine && !hasWarningLine) return false;
    lines.emplace_back(line, text);
    return true;
  });
  UserMessage(u"Saved %s\nin 2 s", u"Reel 1");
  UserWarning(u"Disk nearly full");
  UserWarning(u"Disk nearly full");
  UserWarning(u"Media offline");
  const std::vector<std::pair<int, QString>> expected = {
      {1, "Saved Reel 1"}, {2, "Disk nearly full"}, {2, "Disk nearly full"}, {9, "Disk nearly full"},
      {2, "Media offline"}};
  EXPECT_EQ(lines, expected);

  hasWarningLine = false;
  Answer("OK");
  UserWarning(u"No warning line");
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(installed.ui.WarningBox(), nullptr) << "no main window: no warning box beside the line";
}

// Over a main window a warning is also told in full in the warning box, which holds up
// nothing: one box, not modal, showing the latest warning until OK closes it.
TEST(QuillonUI, WarningsOverTheMainWindowOpenTheWarningBox) {
  ScopedConfigFolder config;
  Installed installed;
  QWidget window;
  window.resize(640, 480);
  window.show();
  installed.ui.SetMainWindow(&window);
  QStringList lines;
  installed.ui.SetStatusLines([&](int line, const QString& text) {
    if (line == QuillonUI::kWarningLine) lines << text;
    return true;
  });
  UserMessage(u"Saved");
  EXPECT_EQ(installed.ui.WarningBox(), nullptr) << "a message is no warning";
  // A notice of what was done takes the warning line and opens no box.
  UserNotice(u"Clip placed at %s on track %d", u"10:00:00:00", 2);
  EXPECT_EQ(installed.ui.WarningBox(), nullptr) << "a notice opens no box";
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr) << "no message box either";
  UserWarning(u"Cannot open this file: %s is not a media device.\nMake it one first.", u"T:");
  QMessageBox* box = installed.ui.WarningBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Cannot open this file: T: is not a media device.\nMake it one first.");
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->parentWidget(), &window);
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  UserWarning(u"Media offline");
  EXPECT_EQ(installed.ui.WarningBox(), box) << "one box for every warning";
  EXPECT_EQ(box->text(), "Media offline");
  EXPECT_EQ(lines, (QStringList{"Clip placed at 10:00:00:00 on track 2", "Cannot open this file: T: is not a media device.",
                                "Media offline"}));
  // A warning from a worker thread reaches the same box.
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    UserWarning(u"Disk nearly full");
    finished = true;
  });
  EXPECT_TRUE(WaitServingUser([&] { return finished.load(); }, 20000));
  worker.join();
  EXPECT_EQ(box->text(), "Disk nearly full");
  QPointer<QMessageBox> closed(box);
  ButtonNamed(box, "OK")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(installed.ui.WarningBox(), nullptr);
  EXPECT_TRUE(closed.isNull()) << "the closed box is let go";
  UserWarning(u"Again");
  ASSERT_NE(installed.ui.WarningBox(), nullptr) << "the next warning opens a new box";
  installed.ui.SetMainWindow(nullptr);
}

// A progress that may go to the status bar gets the status bar's display while there
// is one; one that may not, or without a status bar, gets the progress dialog.
TEST(QuillonUI, ProgressGoesToTheStatusBarWhenTheCallerAllowsIt) {
  ScopedConfigFolder config;
  Installed installed;
  CStatusBarDialog bar;
  bool barExists = true;
  installed.ui.SetStatusBarProgress([&]() -> Ptr<VProgressDisplay> {
    return barExists ? bar.CreateStatusBarProgress() : Ptr<VProgressDisplay>();
  });
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, true);
  ASSERT_TRUE(progress);
  EXPECT_STREQ(progress->GetClassName(), "CDXStatusBarProgress");
  progress->Start(10, u"Importing");
  EXPECT_TRUE(bar.IsProgressShown());
  EXPECT_EQ(bar.GetPaneText(1), u"Importing");
  progress = nullptr;
  EXPECT_FALSE(bar.IsProgressShown());  // a display that goes takes its bar with it
  EXPECT_EQ(bar.GetPaneText(1), u"");
  // Not allowed with a status bar, then allowed without one.
  for (const auto& [allowed, exists] : {std::pair{false, true}, std::pair{true, false}}) {
    barExists = exists;
    CreateProgressDisplay(progress, allowed);
    ASSERT_TRUE(progress);
    EXPECT_STRNE(progress->GetClassName(), "CDXStatusBarProgress");
    progress->Show(false);
    progress = nullptr;
  }
}

// A question that waits when the service goes is answered as cancelled, not left hanging.
TEST(QuillonUI, AQuestionStillQueuedWhenTheServiceGoesIsCancelled) {
  ScopedConfigFolder config;
  auto ui = std::make_unique<QuillonUI>();
  ui->Install();
  std::atomic<bool> finished{false};
  bool answer = true;
  std::thread worker([&] {
    answer = ui->UserYesNo(u"Still there?", true);
    finished = true;
  });
  // The worker's question is queued (to a deadline: a starved worker asks late); the GUI
  // thread runs no events before the service goes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (QueuedGuiCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(QueuedGuiCalls(), 1) << "the worker's question never reached the queue";
  ui.reset();
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(answer);
  QApplication::processEvents();
  AcceptGuiCalls();
}
