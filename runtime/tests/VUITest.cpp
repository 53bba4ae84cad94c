/*
 * Drives the user-interaction calls both with a headless object installed as the program's UI and
 * with none. Answers are queued with PushAnswer before the call that uses them, and results are
 * read from the return value, the headless transcript and the captured log. The UI object, the
 * shared headless object and the wait service are globals, so the tests install, clear or reset
 * them around their checks.
 */
#include "runtime/VUI.h"

#include <gtest/gtest.h>

#include "runtime/HeadlessUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

/// Installs a headless object as the program's UI for one test.
class InstalledUI {
 public:
  InstalledUI() { SetGlobalUI(&ui); }
  // Runs before the member `ui` is destroyed, so the global pointer does not outlive the object.
  ~InstalledUI() { SetGlobalUI(nullptr); }
  HeadlessUI ui;
};

// Without an object a plain question is answered from the script or the setting; a
// question whose default is yes is not asked at all and answers yes.
TEST(VUI, WithoutAnObjectQuestionsAreAnsweredFromTheSettingOrTheirDefault) {
  ScopedConfigFolder config;
  // Queued answers live in a shared object, so leftovers of an earlier test would be taken as
  // replies here.
  GetHeadlessUI().ClearAnswers();
  LogCapture log;
  EXPECT_TRUE(UserYesNoDefaultYes(u"Delete %d files?", 3));
  // The answer is logged although no question was asked, and the transcript stays empty.
  EXPECT_FALSE(log.Contains("Asking user"));
  EXPECT_TRUE(log.Contains("User answered yes"));
  EXPECT_TRUE(GetHeadlessUI().Transcript().empty());
  log.Clear();
  EXPECT_FALSE(UserYesNo(u"Overwrite?"));
  EXPECT_TRUE(log.Contains("UserYesNo: No globalUi - using AfxMessageBox"));
  EXPECT_TRUE(log.Contains("Asking user \"Overwrite?\""));
  EXPECT_TRUE(log.Contains("User answered no"));

  config.User().SetString(config.Key(u"User Interface"), u"Headless Answer", u"Yes");
  log.Clear();
  EXPECT_TRUE(UserYesNo(u"Delete?"));
  EXPECT_TRUE(log.Contains("User answered yes"));
  // A scripted answer comes before the setting.
  GetHeadlessUI().PushAnswer(u"no");
  EXPECT_FALSE(UserYesNo(u"Overwrite?"));
  // A scripted answer is used up by one question; the second falls back to the setting, which says
  // Yes.
  EXPECT_TRUE(UserYesNo(u"Overwrite?"));
  GetHeadlessUI().ClearAnswers();
}

TEST(VUI, WarningsAndNoticesAreLoggedWithOrWithoutAnObject) {
  LogCapture log;
  // Issued before the object is installed, so it reaches the log but not the transcript, which
  // therefore holds three entries.
  UserWarning(u"Disk %s is full", u"D:");
  EXPECT_TRUE(log.Contains("User Warning - Disk D: is full"));
  InstalledUI installed;
  UserWarning(u"second");
  UserMessage(u"hello %d", 5);
  UserNotice(u"Clip placed at %s", u"01:00:00:00");
  EXPECT_TRUE(log.Contains("User Warning - second"));
  // A notice is logged with the warning prefix; only the transcript tells the two apart.
  EXPECT_TRUE(log.Contains("User Warning - Clip placed at 01:00:00:00"));
  const auto transcript = installed.ui.Transcript();
  ASSERT_EQ(transcript.size(), 3u);
  EXPECT_EQ(transcript[0], u"warning: second");
  EXPECT_EQ(transcript[1], u"message: hello 5");
  EXPECT_EQ(transcript[2], u"notice: Clip placed at 01:00:00:00");
}

TEST(VUI, FormattedTextsAreCutAt549Characters) {
  InstalledUI installed;
  const std::u16string longText(700, u'w');
  UserMessage(u"%s", longText.c_str());
  // The cut applies to the formatted text alone: 700 characters become 549, and the transcript's
  // nine-character prefix comes on top.
  EXPECT_EQ(installed.ui.Transcript().at(0).size(), std::u16string(u"message: ").size() + 549);
}

TEST(VUI, ScriptedPromptsAndTheirLimits) {
  InstalledUI installed;
  HeadlessUI& ui = installed.ui;
  ui.PushAnswer(u"a much longer name than fits");
  char16_t buffer[10] = u"old";
  EXPECT_TRUE(GetUserString(u"Name?", buffer, 10, false, 0));
  // The size 10 includes the terminator, so nine characters of the answer fit.
  EXPECT_EQ(std::u16string(buffer), u"a much lo");

  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(GetUserString(u"Name?", buffer, 10, false, 0));
  EXPECT_EQ(std::u16string(buffer), u"a much lo");  // unchanged

  ui.PushAnswer(u"bad/name");
  // With the fourth argument true, a text containing a slash is refused.
  EXPECT_FALSE(GetUserString(u"File?", buffer, 10, true, 0));

  int value = 4;
  ui.PushAnswer(u"12");
  // The refused 12 is used up and `value` keeps its 4, so the next call sees only the 7.
  EXPECT_FALSE(GetUserInteger(u"Tracks?", value, 1, 10));  // out of range
  EXPECT_EQ(value, 4);
  ui.PushAnswer(u"7");
  EXPECT_TRUE(GetUserInteger(u"Tracks?", value, 1, 10));
  EXPECT_EQ(value, 7);
  double d = 0;
  ui.PushAnswer(u"2.5");
  EXPECT_TRUE(GetUserDouble(u"Gain?", d, -10, 10));
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_FALSE(GetUserDouble(u"Gain?", d, -10, 10));  // nothing scripted: cancelled

  char16_t path[260] = {};
  ui.PushAnswer(u"D:\\Macros\\a.mcr");
  EXPECT_TRUE(ChooseFileFromList(path, u"D:\\Macros"));
  EXPECT_EQ(std::u16string(path), u"D:\\Macros\\a.mcr");
  EXPECT_EQ(ui.Transcript().back(), u"file: Select Macro to play");
}

TEST(VUI, FallbacksWithoutAnObject) {
  char16_t buffer[10] = u"x";
  int v = 1;
  EXPECT_FALSE(GetUserString(u"p", buffer, 10, false, 0));
  EXPECT_FALSE(GetUserInteger(u"p", v, 0, 5));
  EXPECT_FALSE(UserFileDialog(buffer, u"t"));
  // Starts with a real object to show that the call clears the pointer rather than leaving it
  // alone.
  Ptr<VProgressDisplay> progress(new VProgressDisplay);
  CreateProgressDisplay(progress, true);
  EXPECT_FALSE(progress);
  // These three have no result to check; without a UI object they simply have to return.
  RequestDisplayUpdate(1, true);
  BeginLongOperation();
  EndLongOperation();
}

TEST(VUI, MultiChoiceBox) {
  HeadlessUI ui;
  Ptr<VMultichoiceMessageBox> box;
  // The box takes its answers from the `ui` that created it, which is not installed as the global
  // UI here.
  ui.CreateMultiChoiceBox(box);
  ASSERT_TRUE(box);
  EXPECT_STREQ(box->GetClassName(), "MultiChoiceBox");
  EXPECT_EQ(box->GetResult(), 0);
  box->SetMessage(u"Replace the media?");
  box->SetButtonText(0, u"Replace");
  box->SetButtonText(1, u"Keep both");
  box->SetButtonText(4, u"ignored");
  box->ShowCheckBox(true);  // no text: stays hidden
  // The script names the button and the check mark together; the mark is dropped because the box
  // has no text yet.
  ui.PushAnswer(u"1 checked");
  EXPECT_EQ(box->DoModal(), 1);
  EXPECT_FALSE(box->IsChecked());
  box->SetCheckBoxText(u"Apply to all Items (100%)");
  ui.PushAnswer(u"0 checked");
  EXPECT_EQ(box->DoModal(), 0);
  EXPECT_TRUE(box->IsChecked());
  ui.PushAnswer(u"3");  // a hidden button cannot be the answer
  // Buttons 0 and 1 are shown, so the answer 3 is replaced by 1, the last shown button.
  EXPECT_EQ(box->DoModal(), 1);
  EXPECT_EQ(box->DoModal(), 1);  // unscripted: the last shown button, never the first
}

// Without a GUI's wait service a wait polls its condition, and gives up at its time-out.
TEST(VUI, WaitServingUserPollsWithoutAService) {
  SetUserWaitService(nullptr);
  int polls = 0;
  // The condition turns true on the third poll, and the limit of -1 does not end the wait before
  // that.
  EXPECT_TRUE(WaitServingUser([&polls] { return ++polls == 3; }, -1));
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(WaitServingUser([] { return false; }, 5));
  // Static, so the service function can set it without capturing anything.
  static bool served = false;
  SetUserWaitService([](const std::function<bool()>& finished, int) {
    served = true;
    return finished();
  });
  EXPECT_TRUE(WaitServingUser([] { return true; }, 10));
  EXPECT_TRUE(served);
  // The service is global; left installed, it would answer the waits of later tests.
  SetUserWaitService(nullptr);
}

}  // namespace
