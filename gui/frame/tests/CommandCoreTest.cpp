// The main frame's command core: the request rings and their consumer, the special
// keys' tables, the ramp down in timer steps, punch-in, and the title, record time and
// machine texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "base/RequestQueue.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/net/RemoteCommandQueue.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/FrameRequests.h"
#include "gui/frame/FrameStatusTexts.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/MessagePreFilter.h"
#include "gui/frame/PunchInTrigger.h"
#include "gui/frame/RampDownStepper.h"
#include "gui/frame/SpecialFunctionKeys.h"
#include "gui/frame/UndoDropDown.h"
#include "gui/frame/SpecialKeys.h"
#include "gui/frame/tests/FrameTestWindow.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinUser.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

/// Every action dispatched, as "Name(id) p1 p2 p3".
class PostedActions : public ActionsMediator {
 public:
  PostedActions() { Actions::GetInstance().AddMediator(this); }
  ~PostedActions() override { Actions::GetInstance().RemoveMediator(this); }
  void OnAction(Ptr<Action> action) override { texts.push_back(ActionText(*action)); }
  std::vector<std::string> texts;
};

/// An edit engine with a project of eight audio tracks (after a video track when asked).
class CoreProject {
 public:
  explicit CoreProject(bool video, int32_t sampleRate = 48000) : m_studio(MakeStudioModelEditAdapter()) {
    EditEngineStudio::Install(m_studio.get());
    EditEngine::Install(&m_edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Core";
    info->sampleRateNumerator = sampleRate;
    m_edit.NewProject(info);
    if (video) {
      Ptr<VTrack> track(new VideoTrack());
      track->SetName(u"Video");
      m_edit.AddTrack(track);
    }
    for (int i = 0; i < 8; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(u"Audio");
      m_edit.AddTrack(track);
    }
  }
  ~CoreProject() {
    EditEngine::Install(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  EditEngine& Edit() { return m_edit; }

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
  EditEngine m_edit;
};

using CoreSettings = frame_test::FrameTestSettings;

std::unique_ptr<CMainFrame> MakeCoreFrame() { return frame_test::MakeTestFrame(); }

/// Moves the program's clock on by `ms` a millisecond at a time, the frame's timers ticking.
void Advance(CMainFrame& frame, int ms) {
  for (int t = 0; t < ms; ++t) {
    GuiTestClock().AdvanceMilliseconds(1);
    frame.DeliverDue();
  }
}

}  // namespace

TEST(RequestRings, HoldOneLessThanTheirSlotsInOrderAndWrap) {
  LogCapture log;
  RequestQueue<int, 10> ring;
  int out = -7;
  EXPECT_FALSE(ring.Pop(&out));
  EXPECT_EQ(out, -7);  // an empty ring leaves the element alone
  EXPECT_TRUE(ring.Push(42));
  EXPECT_TRUE(ring.Pop(&out));
  EXPECT_EQ(out, 42);
  EXPECT_FALSE(ring.Pop(&out));
  // 50 pushes and pops one to one: the indexes of a 50-slot ring wrap once, in order.
  SpecialKeyQueue keys;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(keys.Push(1000 + i));
    ASSERT_TRUE(keys.Pop(&out));
    EXPECT_EQ(out, 1000 + i);
  }
  EXPECT_EQ(keys.Count(), 0);
  EXPECT_TRUE(keys.Push(1));
  EXPECT_TRUE(keys.Push(2));
  EXPECT_TRUE(keys.Pop(&out) && out == 1);
  EXPECT_TRUE(keys.Pop(&out) && out == 2);
  EXPECT_EQ(log.Text().find("Q overflow"), std::string::npos);
}

TEST(RequestRings, TheFrameServesStalledTransportRequestsInOrderAndDropsTheTenth) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  TheTransportRequestQueue().Clear();
  TheSpecialKeyQueue().Clear();
  TheAdrPointQueue().Clear();
  LogCapture log;
  PostedActions posted;
  // The consumer stalls (no tick) while ten requests come in: the tenth is dropped.
  const int32_t codes[] = {1, 0, 9, 10, 1, 4, 0, 3, 10, 9};
  for (const int32_t code : codes) PostRemoteCommand(code);
  EXPECT_TRUE(log.Contains("Q overflow with 9"));
  // A key and two ADR points wait behind them.
  TheSpecialKeyQueue().Push('I' + kSpecialKeyCtrl + kSpecialKeyShift);
  TheAdrPointQueue().Push(SAMPLE64::Undefined());
  Advance(*frame, CMainFrame::kPlayHeadMs);
  const std::vector<std::string> expected = {"Play(0) 10000", "Stop(1)", "Rewind(4)", "FastForward(3)",
                                             "Play(0) 10000", "Stop(1)", "FastForward(3)", "Play(0) 0"};
  ASSERT_GE(posted.texts.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(posted.texts.begin(), posted.texts.begin() + 8), expected);
  // The ADR point, undefined, reaches the immediate cue as the undefined time.
  EXPECT_EQ(posted.texts[8].rfind("ADRSetImmediateInPointAction(205) 3 ", 0), 0u) << posted.texts[8];
  EXPECT_TRUE(log.Contains("Random transport test on"));
  EXPECT_TRUE(log.Contains("Random transport test off"));  // the stop after it ended it
  EXPECT_FALSE(frame->IsRandomTransportTestRunning());
  EXPECT_EQ(TheTransportRequestQueue().Take(nullptr), false);
  frame->CloseWithoutQuestion();
}

TEST(RequestRings, ARemoteExitAsksToSaveAsTheUsersExitDoes) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  TheTransportRequestQueue().Clear();
  PostedActions posted;
  PostRemoteCommand(kRemoteExit);
  Advance(*frame, CMainFrame::kPlayHeadMs);
  ASSERT_FALSE(posted.texts.empty());
  EXPECT_EQ(posted.texts[0], "ExitApplication(23) 1");
  frame->CloseWithoutQuestion();
}

TEST(SpecialFunctionKeys, EachTableServesItsKeys) {
  CoreProject project(false);
  using namespace win;
  struct Case {
    int key;
    bool ctrl, shift;
    const char* action;  // null: no action
    int command;
  };
  const Case cases[] = {
      {'1', true, true, "Rewind(4)", 0},
      {'2', true, true, "FastForward(3)", 0},
      {'3', true, true, "GotoInPoint(208)", 0},
      {'Z', true, true, "AdrTake(182)", 0},
      {'Q', true, true, "Play(0) -1000", 0},
      {'R', true, true, "Play(0) -500", 0},
      {'I', true, true, "Play(0) 0", 0},
      {'O', true, true, "Play(0) 143", 0},
      {'S', true, true, "Play(0) 500", 0},
      {'G', true, true, "Play(0) 1000", 0},
      {VK_OEM_COMMA, true, true, nullptr, 33999},
      {0x2E, true, true, nullptr, 34000},
      {'A', true, false, "ToggleArmSelectedTracks(52)", 0},
      {'L', true, false, "MachineControlLock(176) 0 0", 0},
      {'M', true, false, "AddLocator(111) 1 0", 0},
      {'R', true, false, "Record(2) 0 0", 0},
      {'F', true, false, "SwitchVideoViewMode(32) 0", 0},
      {VK_TAB, false, false, "ViewHalvardRack(30)", 0},
      {VK_RETURN, false, true, "Paste(72)", 0},  // Shift is ignored without Ctrl
      {VK_SPACE, false, false, nullptr, 33988},
      {VK_LEFT, false, false, "Left(91) 0", 0},
      {VK_NUMPAD0 + 7, false, false, "LocateUser(26) 0 103", 0},
      {VK_ADD, false, false, "LocateUser(26) 0 107", 0},
      {VK_DECIMAL, false, false, "LocateUser(26) 5 0", 0},
  };
  for (const Case& c : cases) {
    const SpecialKeyPlan plan = PlanSpecialFunctionKey(c.key, c.ctrl, c.shift, {});
    ASSERT_TRUE(plan.known) << c.key;
    EXPECT_EQ(plan.command, c.command) << c.key;
    if (c.action == nullptr) {
      EXPECT_TRUE(plan.actions.empty()) << c.key;
    } else {
      ASSERT_EQ(plan.actions.size(), 1u) << c.key;
      EXPECT_EQ(ActionText(*plan.actions[0]), c.action) << c.key;
    }
  }
  EXPECT_TRUE(PlanSpecialFunctionKey(VK_TAB, false, false, {}).closeMenusFirst);
  // Ctrl+E, Ctrl+Enter and Ctrl+Left reach the tables but are none of theirs.
  for (const int key : {int('E'), VK_RETURN, VK_LEFT})
    EXPECT_FALSE(PlanSpecialFunctionKey(key, true, false, {}).known) << key;
  // Ctrl+Shift+H locates five seconds back at the project's rate, then plays.
  SpecialKeyContext at48;
  at48.sampleRate = 48000;
  const SpecialKeyPlan back = PlanSpecialFunctionKey('H', true, true, at48);
  ASSERT_EQ(back.actions.size(), 1u);
  EXPECT_EQ(back.actions[0]->GetActionId(), 8);
  EXPECT_EQ(back.note, "locate 240000 samples back, then Play");
  SpecialKeyContext at44;
  at44.sampleRate = 44100;
  EXPECT_EQ(PlanSpecialFunctionKey('H', true, true, at44).note, "locate 220500 samples back, then Play");
}

TEST(SpecialFunctionKeys, TrackKeysCountFromTheFirstAudioTrack) {
  struct Case {
    int command;
    const char* withVideo;
    const char* withoutVideo;  // null: posts nothing
  };
  const Case cases[] = {
      {34020, "ArmTrack(51) 2 2 0", "ArmTrack(51) 1 2 0"},           // Alt+2
      {34027, "ArmTrack(51) 8 2 0", "ArmTrack(51) 8 2 0"},           // Alt+Shift+1
      {34003, "SetTrackSelection(40) 1 2", "SetTrackSelection(40) 0 2"},  // 1
      {34014, "SetTrackSelection(40) 8 2", "SetTrackSelection(40) 8 2"},  // Shift+1
      {34044, "ScrollerToggle(115) 10 -1", "ScrollerToggle(115) 9 -1"},   // Ctrl+Shift+2
      {34047, "ScrollerToggle(115) 10 -1", "ScrollerToggle(115) 10 -1"},  // Ctrl+Shift+3
      {34069, "SetTrackSelection(40) 0 2", nullptr},                 // grave accent
      {34248, "ArmTrack(51) 0 2 0", nullptr},
      {34068, "ScrollerToggle(115) 0 -1", nullptr},
      {32827, "MacroPlay(107) 0", "MacroPlay(107) 0"},    // Ctrl+F1
      {32838, "MacroPlay(107) 11", "MacroPlay(107) 11"},  // Ctrl+F12
      {32839, nullptr, nullptr},                          // no quick macro 12
  };
  for (const bool video : {true, false}) {
    CoreProject project(video);
    for (const Case& c : cases) {
      const char* want = video ? c.withVideo : c.withoutVideo;
      const Ptr<Action> action = CommandAction(c.command);
      if (want == nullptr) {
        EXPECT_FALSE(action) << c.command << " video " << video;
      } else {
        ASSERT_TRUE(action) << c.command << " video " << video;
        EXPECT_EQ(ActionText(*action), want) << c.command << " video " << video;
      }
    }
  }
  LogCapture log;
  EXPECT_FALSE(PostCommandAction(32839));
  EXPECT_TRUE(log.Contains("Quick macro 12 does not exist"));
}

TEST(RampDown, StepsByTenTowardsStandingStillThenStops) {
  struct Case {
    int32_t from;
    std::vector<int32_t> speeds;
  };
  const Case cases[] = {
      {95, {85, 75, 65, 55, 45, 35, 25, 15, 5}},
      {-26, {-16, -6, 4}},
      {5, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    RampDownStepper ramp;
    ramp.Start(c.from);
    std::vector<int32_t> got;
    RampDownStepper::Step step;
    while ((step = ramp.Next()).kind == RampDownStepper::Step::Kind::Play) got.push_back(step.speed);
    EXPECT_EQ(got, c.speeds) << c.from;
    EXPECT_EQ(step.kind, RampDownStepper::Step::Kind::Stop) << c.from;
    EXPECT_FALSE(ramp.IsRunning());
    EXPECT_EQ(ramp.Next().kind, RampDownStepper::Step::Kind::None);
  }
}

TEST(RampDown, RunsOnTheFramesTimerWhileItsOtherTimersTick) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  PostedActions posted;
  // The program's tick counts the 50 ms ticks; each posted step notes how many passed.
  int ticks = 0;
  frame->SetTickHandler([&ticks] { ++ticks; });
  std::vector<int> ticksAtStep;
  struct Noter : ActionsMediator {
    int* ticks;
    std::vector<int>* at;
    void OnAction(Ptr<Action>) override { at->push_back(*ticks); }
  } noter;
  noter.ticks = &ticks;
  noter.at = &ticksAtStep;
  Actions::GetInstance().AddMediator(&noter);
  frame->RampDownFrom(95);
  EXPECT_TRUE(frame->IsRampingDown());
  EXPECT_TRUE(posted.texts.empty());  // nothing at once: the steps are the timer's
  Advance(*frame, 10 * RampDownStepper::kStepMs + 5);
  Actions::GetInstance().RemoveMediator(&noter);
  const std::vector<std::string> expected = {"Play(0) 85", "Play(0) 75", "Play(0) 65", "Play(0) 55", "Play(0) 45",
                                             "Play(0) 35", "Play(0) 25", "Play(0) 15", "Play(0) 5",  "Stop(1)"};
  EXPECT_EQ(posted.texts, expected);
  EXPECT_FALSE(frame->IsRampingDown());
  // The play-head timer kept ticking between the steps: every 50 ms of the ramp's 230.
  ASSERT_EQ(ticksAtStep.size(), expected.size());
  EXPECT_EQ(ticksAtStep.front(), 0);
  EXPECT_EQ(ticksAtStep.back(), 4);
  EXPECT_EQ(ticks, 4);
  // The dialog bar's "<>" runs the same ramp from the engine's speed (none here: a stop).
  posted.texts.clear();
  frame->Router()->RunCommand(1117);
  Advance(*frame, RampDownStepper::kStepMs + 1);
  EXPECT_EQ(posted.texts, std::vector<std::string>{"Stop(1)"});
  frame->CloseWithoutQuestion();
}

TEST(FrameStatusTexts, RecordTimeLeftAndItsWarning) {
  struct Case {
    int64_t free;
    int32_t fps, fpsDen;
    int format;
    const char16_t* text;
    bool low;
  };
  const Case cases[] = {
      {7200000000, 25, 1, 0, u"000:05:47", true},    // 20,736,000 bytes a second: 347 s
      {7200000000, 25, 1, 1, u"000:33:20", false},   // 3,600,000 bytes a second: 2000 s
      {0, 25, 1, 0, u"000:00:00", true},
      {7200000000, 25, 0, 0, u"", false},            // no valid frame rate: no time
      {7200000000, 0, 1, 0, u"", false},
      {-1, 25, 1, 0, u"", false},                    // space unknown
      {int64_t(1) << 62, 25, 1, 1, u"999:59:59", false},  // held within the text
      {36000LL * 3600000, 25, 1, 1, u"010:00:00", false},
  };
  for (const Case& c : cases) {
    const RecordTimeLeft left = ReadRecordTimeLeft(c.free, RecordBytesPerSecond(c.fps, c.fpsDen, c.format));
    EXPECT_EQ(left.text, c.text) << c.free << " " << c.fps << "/" << c.fpsDen << " " << c.format;
    EXPECT_EQ(left.low, c.low) << c.free;
  }
  const RecordTimeLeft low = ReadRecordTimeLeft(7200000000, RecordBytesPerSecond(25, 1, 0));
  EXPECT_EQ(LowDiskWarningText(low), u"Low On Disk Space you have 5 minutes 47 sec left");
  // Once a recording: the first low reading warns, the others of that pass do not.
  LowDiskWarningLatch latch;
  EXPECT_FALSE(latch.ShouldWarn(false, true));
  EXPECT_TRUE(latch.ShouldWarn(true, true));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(latch.ShouldWarn(true, true));
  EXPECT_FALSE(latch.ShouldWarn(false, true));
  EXPECT_TRUE(latch.ShouldWarn(true, true));  // the next recording warns again
}

TEST(FrameStatusTexts, TitleModesAndLocks) {
  EXPECT_EQ(FrameTitleText(std::nullopt), u"No Project Information");
  TitleFacts facts{u"Orvix ZET v2.0.2", u"Reel 1", u"", 12};
  EXPECT_EQ(FrameTitleText(facts), u"Orvix ZET v2.0.2 - Reel 1  <12 tracks>");
  EXPECT_EQ(ProjectPaneText(facts), u"Reel 1");
  facts.comment = u"final mix";
  EXPECT_EQ(FrameTitleText(facts), u"Orvix ZET v2.0.2 - Reel 1  <12 tracks> : final mix");
  EXPECT_EQ(ProjectPaneText(facts), u"Reel 1: final mix");
  EXPECT_EQ(std::u16string(EditModeText(0)), u"Norm");
  EXPECT_EQ(std::u16string(EditModeText(2)), u"Drag");
  EXPECT_EQ(EditModeText(3), nullptr);
  EXPECT_EQ(std::u16string(SyncModeText(2)), u"Ltc chase");
  EXPECT_EQ(std::u16string(SyncModeText(5)), u"");
  EXPECT_EQ(SyncModeText(6), nullptr);
  EXPECT_EQ(LockStatusText(false, true, true), u"Internal");
  EXPECT_EQ(LockStatusText(true, true, true), u"V   Lock");
  EXPECT_EQ(LockStatusText(true, false, false), u"- Unlock");
}

TEST(FrameStatusTexts, TheFrameShowsTheTitleTheTimeLeftAndWarnsOnceARecording) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  frame->UpdateTitleBar();
  EXPECT_EQ(frame->windowTitle().toStdU16String().find(u" - Core  <8 tracks>"), std::u16string(GetVersionString()).size());
  ASSERT_NE(frame->StatusBar(), nullptr);
  EXPECT_EQ(frame->StatusBar()->GetPaneText(8), u"Core");
  bool recording = false;
  frame->SetRecordSpaceSource([] { return std::optional<int64_t>(7200000000); });
  frame->SetRecordingSource([&recording] { return recording; });
  LogCapture log;
  // The first status tick reads the space even while nothing records; no warning.
  Advance(*frame, CMainFrame::kStatusMs);
  EXPECT_EQ(frame->StatusBar()->GetPaneText(3), u"000:05:47");
  EXPECT_EQ(frame->StatusBar()->GetPaneText(4), u"Norm");
  EXPECT_FALSE(log.Contains("Low On Disk Space"));
  // Recording: warned once over many ticks, and again in the next recording.
  recording = true;
  Advance(*frame, 10 * CMainFrame::kStatusMs);
  EXPECT_EQ(log.Count("Low On Disk Space you have 5 minutes 47 sec left"), 1);
  recording = false;
  Advance(*frame, CMainFrame::kStatusMs);
  recording = true;
  Advance(*frame, 4 * CMainFrame::kStatusMs);
  EXPECT_EQ(log.Count("Low On Disk Space you have 5 minutes 47 sec left"), 2);
  frame->CloseWithoutQuestion();
}

TEST(FrameCommands, EveryMenuItemAndKeyReachesAHandler) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  for (const int resource : {kStandardMenu, kAlternativeMenu}) {
    for (const Accelerator& a : AcceleratorTable(resource))
      EXPECT_NE(frame->CommandDescription(a.command), nullptr) << "key of " << a.command;
  }
  // The frame's own commands do what they say: edit style, time scale, record trigger.
  g_editorSettings.editType = 2;
  frame->Router()->RunCommand(32809);
  EXPECT_EQ(g_editorSettings.editType, 1);
  frame->Router()->RunCommand(32809);
  EXPECT_EQ(g_editorSettings.editType, 2);
  frame->Router()->RunCommand(34302);
  CmdUI scale(34302, true, false), other(34297, true, false);
  frame->Router()->UpdateCommandUI(scale);
  frame->Router()->UpdateCommandUI(other);
  EXPECT_TRUE(scale.IsChecked());
  EXPECT_FALSE(other.IsChecked());
  frame->Router()->RunCommand(34297);
  frame->Router()->RunCommand(33883);
  EXPECT_EQ(frame->RecordTriggerMode(), CMainFrame::kRecordPunchInOut);
  frame->Router()->RunCommand(33885);
  EXPECT_EQ(frame->RecordTriggerMode(), CMainFrame::kRecordManual);
  // Add 4 Tracks: never past eight audio tracks; disabled from five.
  CmdUI add(34282, true, false);
  frame->Router()->UpdateCommandUI(add);
  EXPECT_FALSE(add.IsEnabled());
  const int before = project.Edit().GetTrackCount();
  frame->Router()->RunCommand(34282);
  EXPECT_EQ(project.Edit().GetTrackCount(), before);
  frame->CloseWithoutQuestion();
}

TEST(FrameCommands, AddFourTracksNamesThemFromTheCountBeforeEach) {
  CoreSettings settings;
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    edit.NewProject(Ptr<VProjectInfo>(new VProjectInfo()));
    for (int i = 0; i < 2; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(u"A");
      edit.AddTrack(track);
    }
    std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
    const int before = edit.GetTrackCount();
    frame->Router()->RunCommand(34282);
    ASSERT_EQ(edit.GetTrackCount(), before + 4);
    EXPECT_EQ(edit.GetTrack(before)->GetName(), std::u16string(u"Track 3"));
    EXPECT_EQ(edit.GetTrack(before + 3)->GetName(), std::u16string(u"Track 6"));
    frame->CloseWithoutQuestion();
    EditEngine::Install(nullptr);
  }
  EditEngineStudio::Install(nullptr);
}

TEST(KeyPreFilter, TextFieldsOfDialogsKeepTheirKeysAndTheTrackViewsStartPlay) {
  CoreSettings settings;
  CoreProject project(false);
  std::unique_ptr<CMainFrame> frame = MakeCoreFrame();
  MessagePreFilter filter;
  qApp->installEventFilter(&filter);
  TheSpecialKeyQueue().Clear();
  PostedActions posted;
  // A modal dialog with a text field over the main window: every key is the field's.
  {
    QDialog dialog(frame.get());
    auto* field = new QLineEdit(&dialog);
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->move(0, 40);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" 12"));
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(button, Qt::Key_Space);                     // not a field, but the dialog is modal
    QTest::keyClick(field, Qt::Key_5, Qt::KeypadModifier);      // the keypad types into the field
    EXPECT_EQ(field->text(), QStringLiteral(" 125"));
    EXPECT_EQ(TheSpecialKeyQueue().Count(), 0);
    dialog.close();
  }
  // A modeless tool window: its text field keeps Space, its button passes it on.
  {
    QWidget tool(frame.get(), Qt::Tool);
    auto* field = new QLineEdit(&tool);
    auto* list = new QListWidget(&tool);
    list->addItem(QStringLiteral("one"));
    list->move(0, 30);
    auto* button = new QPushButton(QStringLiteral("Go"), &tool);
    button->move(0, 120);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
    QTest::keyClicks(field, QStringLiteral(" 1"));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(field->text(), QStringLiteral(" 1"));
    EXPECT_EQ(TheSpecialKeyQueue().Count(), 0);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(TheSpecialKeyQueue().Count(), 1);
    TheSpecialKeyQueue().Clear();
  }
  Advance(*frame, CMainFrame::kPlayHeadMs);
  EXPECT_TRUE(posted.texts.empty());  // the transport stayed stopped
  // The same Space over the track view is Play/Stop.
  frame->activateWindow();
  QTest::keyClick(frame->WorkArea(), Qt::Key_Space);
  EXPECT_EQ(TheSpecialKeyQueue().Count(), 1);
  Advance(*frame, CMainFrame::kPlayHeadMs);
  EXPECT_EQ(posted.texts, std::vector<std::string>{"PlayStop(6)"});
  qApp->removeEventFilter(&filter);
  frame->CloseWithoutQuestion();
}

TEST(PunchIn, RecordsOnceAPassWithinTheSecondBeforeTheInPoint) {
  struct Step {
    bool playing;
    int32_t speed;
    double now;
    bool records;
  };
  // In point at 10 s of a 44100 Hz project: the second before it starts at 396900.
  const double in = 441000, rate = 44100;
  const Step steps[] = {
      {true, 10000, 390000, false},   // before the second
      {true, 10000, 397000, true},    // inside: once
      {true, 10000, 420000, false},   // the same pass: no second Record
      {true, 10000, 440999, false},
      {true, 10000, 441000, false},   // at the in point: too late
      {true, 10000, 300000, false},   // located back: armed again
      {true, 10000, 430000, true},
      {false, 0, 430000, false},      // stopped: armed again
      {true, 5000, 430000, false},    // half speed never records
      {true, -10000, 430000, false},  // nor reverse
      {true, 10000, 435000, true},
  };
  PunchInTrigger trigger;
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(trigger.ShouldRecord(s.playing, s.speed, s.now, in, rate), s.records) << "step " << i;
    ++i;
  }
  // A 48000 Hz window is 48000 samples wide, whatever the rate it was written for.
  PunchInTrigger at48;
  EXPECT_FALSE(at48.ShouldRecord(true, 10000, in - 48001, in, 48000));
  EXPECT_TRUE(at48.ShouldRecord(true, 10000, in - 47999, in, 48000));
}

TEST(UndoDropDown, ListsTheStepsNewestFirstWithTheirCommands) {
  std::vector<UndoEntry> history(6);
  const char16_t* names[] = {u"Start", u"Split", u"Cut", u"Fade", u"Move", u""};
  for (std::size_t i = 0; i < history.size(); ++i) std::u16string(names[i]).copy(history[i].text, UndoEntry::kTextLength - 1);
  // Four done steps: three entries, newest first; the third undoes three steps.
  const std::vector<DropDownEntry> undo = UndoDropDownEntries(4, history);
  ASSERT_EQ(undo.size(), 3u);
  EXPECT_EQ(undo[0].command, 40000);
  EXPECT_EQ(undo[0].text, u"Fade");
  EXPECT_EQ(undo[2].command, 40002);
  EXPECT_EQ(undo[2].text, u"Split");
  // Redo: from record 4 to the last kept (an entry without text reads "Unknown").
  const std::vector<DropDownEntry> redo = RedoDropDownEntries(4, 6, history);
  ASSERT_EQ(redo.size(), 2u);
  EXPECT_EQ(redo[0].command, 45000);
  EXPECT_EQ(redo[0].text, u"Move");
  EXPECT_EQ(redo[1].text, u"Unknown");
  EXPECT_TRUE(UndoDropDownEntries(1, history).empty());
  EXPECT_TRUE(RedoDropDownEntries(6, 6, history).empty());
  // Never past the command ranges, and a record beyond the history reads "Unknown".
  EXPECT_EQ(UndoDropDownEntries(100, history).size(), std::size_t(kUndoDropDownCount));
  EXPECT_EQ(UndoDropDownEntries(100, history).front().text, u"Unknown");
  EXPECT_EQ(RedoDropDownEntries(0, 100, history).size(), std::size_t(kRedoDropDownCount));
}
