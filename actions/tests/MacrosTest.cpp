// Macros: recording, playback with waits and nested calls, quick macros, the history
// ring, the state conditions and the action trail.
#include "actions/Macros.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "actions/tests/MacroTestSupport.h"
#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"

namespace {

// Log lines and condition names are compared as UTF-8, so a failed expectation prints readable
// text instead of UTF-16 code units.
std::string Narrow(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

/// The generic handler's part for the tests: the macro ids go to the recorder, every
/// other id is noted.
class TestHandler : public ActionHandler {
 public:
  // Takes a reference to the fixture's pointer, not its value. The handler is built while that
  // pointer is still null and sees the recorder as soon as SetUp assigns it.
  explicit TestHandler(Macros*& macros) : m_macros(macros) {}
  bool HandleAction(Ptr<Action> action) override {
    // An action the recorder takes for itself is not noted. That is why the ids expected in the
    // tests never contain MacroRecord (105) or MacroStop (106), although both pass through here.
    if (m_macros != nullptr && m_macros->HandleMacroAction(*action)) return true;
    ids.push_back(action->GetActionId());
    times.push_back(GetMillisecondTime());
    return true;
  }
  // Filled in step with times: entry i of both vectors belongs to the same action, so a test can
  // look up when a given action arrived.
  std::vector<int32_t> ids;
  std::vector<int64_t> times;

 private:
  Macros*& m_macros;
};

// Joins a dispatcher, the recorder under test and one handler that stands behind every action id.
// An action posted by a test or played from a macro file ends in HandleAction, which offers it to
// the recorder first and notes the rest. Tests then compare the noted ids, the log, the warnings
// and the files on disk.
class MacrosTest : public MacroFixture {
 protected:
  // The base class goes first, so that the log, the base folder and the user interface are in
  // place when the recorder is constructed.
  void SetUp() override {
    MacroFixture::SetUp();
    for (int id = 0; id < GetActionCount(); ++id) dispatcher.RegisterHandler(id, &handler);
    macros = new Macros(dispatcher);
  }
  // Reverses SetUp: the recorder goes while the dispatcher it was given and the user interface
  // still exist. The pointer is cleared because the handler reads it through its reference.
  void TearDown() override {
    delete macros;
    macros = nullptr;
    MacroFixture::TearDown();
  }
  void Post(int32_t id) { dispatcher.Dispatch(CreateAction(id)); }
  void PostWithInt(int32_t id, int value) {
    Ptr<Action> a = CreateAction(id);
    a->GetArguments()->SetParam1(value);
    dispatcher.Dispatch(a);
  }
  /// Steps playback until it stops (at most `limit` steps); the number of steps.
  int RunToEnd(int limit = 1000) {
    // The limit matters because the manual clock stands still in this loop: a macro inside a Wait,
    // or one that calls itself, would otherwise keep it running for good.
    int steps = 0;
    while (macros->IsPlaying() && steps < limit) {
      macros->PlayNextStep();
      ++steps;
    }
    return steps;
  }

  // Declared ahead of the dispatcher and the recorder, so the manual clock is in force before
  // either is built and is removed after the dispatcher is gone.
  ScopedManualClock clock;
  Actions dispatcher;
  Macros* macros = nullptr;
  TestHandler handler{macros};
};

TEST_F(MacrosTest, RecordingPlayStopMacroStopSavesTwoLines) {
  // The answer is queued before the actions because the name is asked for inside the Post of
  // MacroStop, which returns only once the macro is saved.
  ui.PushAnswer(u"Take");
  Post(105);  // MacroRecord
  EXPECT_TRUE(macros->IsRecording());
  Post(0);   // Play, at its default speed
  Post(1);   // Stop
  Post(106);  // MacroStop: asks for the name and saves
  EXPECT_FALSE(macros->IsRecording());
  // FF FE is the UTF-16 little-endian byte order mark. A tab parts the action from its argument
  // and each line ends in CR LF. The two macro actions that framed the recording are absent from
  // the file.
  EXPECT_EQ(ReadBytes(MacroFile("Take")), "\xFF\xFE" + Utf16Bytes("Play\t10000\r\nStop\r\n"));
  EXPECT_EQ(Narrow(macros->GetRecording().GetName()), "Take");
  EXPECT_EQ(handler.ids, std::vector<int32_t>({0, 1}));
}

TEST_F(MacrosTest, ACancelledNameKeepsTheRecordingUnsaved) {
  // This answer stands for dismissing the name prompt. The recording still ends and keeps its one
  // action, and the missing folder shows that nothing was written.
  ui.PushAnswer(u"cancel");
  Post(105);
  Post(1);
  Post(106);
  EXPECT_FALSE(macros->IsRecording());
  EXPECT_EQ(macros->GetRecording().GetCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(MacrosFolder()));
}

TEST_F(MacrosTest, AFailedSaveIsReportedToTheUser) {
  // Two dots would name the parent folder, so the save fails. The failure costs the user nothing
  // but the file: the recorded action is still held afterwards.
  ui.PushAnswer(u"..");
  Post(105);
  Post(1);
  Post(106);
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], "The macro '..' could not be saved.");
  EXPECT_EQ(macros->GetRecording().GetCount(), 1);
}

TEST_F(MacrosTest, PausingRecordsTheFirstPauseOnlyAndNothingUntilTheSecond) {
  Post(105);
  Post(1);
  Post(109);  // seen before the pause takes effect: recorded
  EXPECT_TRUE(macros->IsPaused());
  Post(83);
  Post(2);
  Post(109);  // seen while paused: not recorded
  EXPECT_FALSE(macros->IsPaused());
  Post(4);
  std::vector<int32_t> recorded;
  for (int i = 0; i < macros->GetRecording().GetCount(); ++i) {
    recorded.push_back(macros->GetRecording().GetAction(i)->GetActionId());
  }
  // Actions 83 and 2 fell between the two pauses and are missing, while 4 came after the second
  // one and is kept.
  EXPECT_EQ(recorded, std::vector<int32_t>({1, 109, 4}));
}

TEST_F(MacrosTest, ARecordedTrackMaskReloadsToTheSameMask) {
  // Two extremes of the 196-bit mask: every bit set, and only the first and last (0 and 195). A
  // text form that drops an end or shifts by one would fail on the second.
  ActionTrackMask mask;
  for (int i = 0; i < 196; ++i) mask.Set(i, true);
  ActionTrackMask some;
  some.Set(0, true);
  some.Set(195, true);
  ui.PushAnswer(u"Masks");
  Post(105);
  ActionArguments<37>(mask).Post(dispatcher);
  ActionArguments<37>(some).Post(dispatcher);
  Post(106);
  ActionMacro loaded(ProgramPath(MacroFile("Masks")).c_str());
  ASSERT_EQ(loaded.GetCount(), 2);
  EXPECT_TRUE(GetActionArguments<37>(*loaded.GetAction(0)).GetParam1() == mask);
  EXPECT_TRUE(GetActionArguments<37>(*loaded.GetAction(1)).GetParam1() == some);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(MacrosTest, WaitHoldsForItsSecondsBeforeTheNextAction) {
  WriteMacro("Waits", "ZoomIn 50\r\nWait 2\r\nStop\r\n");
  macros->LoadAndPlay(u"Waits");
  ASSERT_TRUE(macros->IsPlaying());
  macros->PlayNextStep();  // ZoomIn
  macros->PlayNextStep();  // the wait starts
  // Taken after the step that began the wait, so the two seconds are measured from the moment
  // playback reached the Wait line.
  const int64_t reached = GetMillisecondTime();
  EXPECT_TRUE(macros->IsWaiting());
  EXPECT_TRUE(Logged("need to wait now."));
  // 19 steps of 105 ms make 1995 ms, just short of the 2000 ms wait. The further 5 ms below reach
  // it exactly, so the test pins the boundary from both sides.
  for (int i = 0; i < 19; ++i) {
    clock->AdvanceMilliseconds(105);
    macros->PlayNextStep();
  }
  EXPECT_EQ(handler.ids, std::vector<int32_t>({83}));  // 1995 ms: still waiting
  clock->AdvanceMilliseconds(5);
  macros->PlayNextStep();
  ASSERT_EQ(handler.ids, std::vector<int32_t>({83, 1}));
  EXPECT_GE(handler.times[1] - reached, 2000);
  macros->PlayNextStep();  // past the end of level 0
  EXPECT_FALSE(macros->IsPlaying());
  EXPECT_FALSE(macros->IsWaiting());
}

// A step whose handler fails with an error record or a C++ exception: the step is not
// done, the macro ends there, the error is logged, and the player and the dispatcher go
// on (another macro plays).
TEST_F(MacrosTest, AStepWhoseHandlerThrowsEndsTheMacroAndNothingElse) {
  // Fails in one of two ways, chosen by the flag: with the program's own exception type or with a
  // standard one. The player has to catch both and log the text each carries.
  struct Throwing : ActionHandler {
    bool record = true;
    bool HandleAction(Ptr<Action>) override {
      if (record) throw NonFatalException(__LINE__, __FILE__, u"test", u"The channel of the track to remove is invalid");
      throw std::runtime_error("out of range");
    }
  } failing;
  // SetUp already gave id 84 to the common handler, so that one has to be taken off before the
  // failing one is registered.
  ASSERT_TRUE(dispatcher.UnregisterHandler(84));
  ASSERT_TRUE(dispatcher.RegisterHandler(84, &failing));
  std::vector<std::pair<int32_t, bool>> steps;
  // The observer is told of each step and whether it was handled. The failed step is reported too,
  // with false, which the expected pair {84, false} checks.
  macros->SetStepObserver([&](const Action& a, bool handled) { steps.push_back({a.GetActionId(), handled}); });
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record);
    failing.record = record;
    handler.ids.clear();
    steps.clear();
    WriteMacro("Fails", "ZoomIn 1\r\nZoomOut 1\r\nZoomIn 2\r\n");
    macros->LoadAndPlay(u"Fails");
    ASSERT_TRUE(macros->IsPlaying());
    EXPECT_NO_THROW(RunToEnd());
    EXPECT_FALSE(macros->IsPlaying());
    EXPECT_EQ(handler.ids, std::vector<int32_t>({83}));  // the step after the failure never ran
    EXPECT_EQ(steps, (std::vector<std::pair<int32_t, bool>>{{83, true}, {84, false}}));
    EXPECT_TRUE(Logged(record ? "action 84 failed: The channel of the track to remove is invalid; the macro stops"
                              : "action 84 failed: out of range; the macro stops"));
  }
  // The observer refers to a local vector and the dispatcher holds the address of a local handler,
  // so both are detached before the test goes on.
  macros->SetStepObserver(nullptr);
  dispatcher.UnregisterHandler(84);
  WriteMacro("After", "ZoomIn 3\r\n");
  handler.ids.clear();
  macros->LoadAndPlay(u"After");
  RunToEnd();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({83}));
}

TEST_F(MacrosTest, AMacroThatCallsItselfStartsAgain) {
  WriteMacro("Loop", "ZoomIn 10\r\nMacro Loop\r\n");
  macros->LoadAndPlay(u"Loop");
  // Each round takes two steps, the ZoomIn and the call, so six steps give three ZoomIns. The
  // level stays 0 because a macro calling itself restarts in place instead of going one level
  // deeper; otherwise an endless loop would overflow the stack.
  for (int i = 0; i < 6; ++i) macros->PlayNextStep();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({83, 83, 83}));
  EXPECT_TRUE(macros->IsPlaying());
  EXPECT_EQ(macros->GetStackLevel(), 0);
  Post(106);  // MacroStop ends it
  EXPECT_FALSE(macros->IsPlaying());
}

TEST_F(MacrosTest, NestedCallsReturnToTheCallerAndOverflowFromLevel18) {
  WriteMacro("Outer", "ZoomIn 1\r\nMacro Inner\r\nZoomIn 3\r\n");
  WriteMacro("Inner", "ZoomIn 2\r\n");
  macros->LoadAndPlay(u"Outer");
  RunToEnd();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({83, 83, 83}));
  EXPECT_TRUE(Warnings().empty());

  // m0 calls m1, ..., m19 calls m20: the call made from level 18 is refused.
  handler.ids.clear();
  // Each macro is a Stop followed by a call of the next, so the number of Stops noted equals the
  // number of macros entered. m0 runs at level 0 and m18 at level 18, where the call of m19 is
  // refused: 19 Stops.
  for (int i = 0; i < 20; ++i) WriteMacro("m" + std::to_string(i), "Stop\r\nMacro m" + std::to_string(i + 1) + "\r\n");
  macros->LoadAndPlay(u"m0");
  int deepest = 0;
  for (int steps = 0; macros->IsPlaying() && steps < 100; ++steps) {
    macros->PlayNextStep();
    // The level is sampled after every step, since it falls back as the calls return and would no
    // longer show the depth at the end.
    deepest = std::max(deepest, macros->GetStackLevel());
  }
  EXPECT_FALSE(macros->IsPlaying());
  EXPECT_EQ(deepest, 18);
  EXPECT_EQ(handler.ids.size(), 19u);  // the Stop of levels 0 to 18
  EXPECT_EQ(Warnings(), std::vector<std::string>({"Macro Stack Overflow, call aborted"}));
}

TEST_F(MacrosTest, CallsOfMissingOrIllegalMacrosPlayNothingAndReturn) {
  // The first call names a macro that does not exist, the second tries to climb out of the folder.
  // The Stop after them proves that the caller carries on past both.
  WriteMacro("Caller", "Macro Nowhere\r\nMacro ..\\..\\Caller\r\nStop\r\n");
  macros->LoadAndPlay(u"Caller");
  RunToEnd();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({1}));
  EXPECT_TRUE(Logged("Macros::PlayNextStep - Illegal macro name '..\\..\\Caller'"));
  // A name from outside never leaves the macros folder.
  macros->LoadAndPlay(u"../Caller");
  EXPECT_FALSE(macros->IsPlaying());
  EXPECT_TRUE(Logged("Macros::LoadAndPlay - Illegal macro name '../Caller'"));
}

TEST_F(MacrosTest, LoadAndPlayWithoutANameLetsTheUserPick) {
  WriteMacro("Picked", "Stop\r\n");
  // The picker answers with a file name including its extension, unlike the bare names that a
  // macro line or LoadAndPlay uses.
  ui.PushAnswer(u"Picked.mcr");
  Post(108);  // Macro with an empty name
  RunToEnd();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({1}));
  ui.PushAnswer(u"cancel");
  Post(108);
  EXPECT_FALSE(macros->IsPlaying());
}

TEST_F(MacrosTest, PausedPlaybackHolds) {
  WriteMacro("Two", "Stop\r\nZoomIn 4\r\n");
  macros->LoadAndPlay(u"Two");
  macros->PlayNextStep();
  macros->TogglePause();
  // Steps taken while paused must not use up actions: after two of them the ZoomIn is still the
  // next to play.
  macros->PlayNextStep();
  macros->PlayNextStep();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({1}));
  macros->TogglePause();
  macros->PlayNextStep();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({1, 83}));
}

TEST_F(MacrosTest, APlayedActionMayReplaceTheMacroThatPlaysIt) {
  // "MacroPlay 0" starts quick macro 1 in place of the playing macro, whose actions
  // are released while the played one is still being handled.
  WriteMacro("Quick", "ZoomIn 7\r\n");
  std::u16string path = ProgramPath(MacroFile("Quick"));
  // Slot 0 of the settings is what "MacroPlay 0" starts. The name is saved and then loaded,
  // because the recorder takes its quick macros from the settings.
  plat::WideCopy(g_macroFilenames[0], 260, path.c_str());
  SaveMacrosConfig();
  macros->LoadQuickMacros();
  WriteMacro("Starter", "MacroPlay 0\r\nStop\r\n");
  macros->LoadAndPlay(u"Starter");
  RunToEnd();
  // Only the quick macro's ZoomIn is noted. The Stop that followed in Starter never runs, since
  // its macro was replaced and not called.
  EXPECT_EQ(handler.ids, std::vector<int32_t>({83}));
}

TEST_F(MacrosTest, QuickMacrosPlayBySlot) {
  WriteMacro("Third", "Stop\r\n");
  WriteMacro("Empty", "");
  // The names are global and outlive a test, so slots filled elsewhere are emptied before this
  // test sets its own.
  for (auto& name : g_macroFilenames) name[0] = 0;
  plat::WideCopy(g_macroFilenames[2], 260, ProgramPath(MacroFile("Third")).c_str());
  plat::WideCopy(g_macroFilenames[3], 260, ProgramPath(MacroFile("Empty")).c_str());
  SaveMacrosConfig();
  for (auto& name : g_macroFilenames) name[0] = 0;  // they come back from the settings
  macros->LoadQuickMacros();
  EXPECT_EQ(macros->GetQuickMacro(0), nullptr);
  ASSERT_NE(macros->GetQuickMacro(2), nullptr);

  // None of these has anything to play: slots 0 and 1 have no file name, slot 3 names a macro
  // without actions, and -1 is no slot at all.
  for (int index : {0, 1, 3, -1, 12}) {
    macros->PlayQuickMacro(index);
    EXPECT_FALSE(macros->IsPlaying()) << index;
  }
  macros->PlayQuickMacro(2);
  EXPECT_TRUE(macros->IsPlaying());
  RunToEnd();
  EXPECT_EQ(handler.ids, std::vector<int32_t>({1}));

  // Nothing starts while recording.
  Post(105);
  macros->PlayQuickMacro(2);
  macros->LoadAndPlay(u"Third");
  EXPECT_FALSE(macros->IsPlaying());
}

TEST_F(MacrosTest, TheHistoryRingKeepsTheFiftyNewestNewestFirst) {
  ActionTrailEntry entries[Macros::kHistoryLength];
  EXPECT_EQ(macros->GetRecentActions(entries), 0);
  for (int i = 0; i < 51; ++i) {
    clock->AdvanceMilliseconds(10);
    PostWithInt(83, i);  // ZoomIn
    if (i == 0) Post(1);  // the first two actions: ZoomIn, Stop
  }
  ASSERT_EQ(macros->GetRecentActions(entries), 50);
  // 52 actions seen: the oldest two (ZoomIn, Stop) are gone.
  EXPECT_EQ(entries[0].actionId, 83);
  EXPECT_EQ(entries[0].time, GetMillisecondTime());
  // The newest entry is ZoomIn number 50 and the oldest one kept is number 1. They lie 49 rounds
  // of 10 ms apart, which gives 490.
  EXPECT_EQ(entries[49].time, GetMillisecondTime() - 490);
  for (const ActionTrailEntry& e : entries) {
    EXPECT_EQ(e.actionId, 83);
    EXPECT_EQ(e.reserved, 0);
  }
}

// No macro has been loaded, so the level has nothing behind it. The step must log this and leave
// the level at 0.
TEST_F(MacrosTest, AStepBeforeAnyPlayReportsABadStackPointerAndDispatchesNothing) {
  macros->PlayNextStep();
  EXPECT_TRUE(Logged("Bad macro stack pointer"));
  EXPECT_TRUE(handler.ids.empty());
  EXPECT_EQ(macros->GetStackLevel(), 0);
}

TEST_F(MacrosTest, DebugActionsLogsEveryAction) {
  // The switch is read when a recorder is constructed, so it is set only around this second one.
  // The fixture's own recorder was built without it and keeps quiet; the line comes from the
  // second, which watches the same dispatcher.
  SetConfigCommandLine(u"-DEBUG_ACTIONS");
  Macros debugging(dispatcher);
  SetConfigCommandLine(u"");
  Post(75);
  EXPECT_TRUE(Logged("Action: Split"));
}

TEST_F(MacrosTest, ConditionsFollowTheProgramsState) {
  macros->UpdateConditions();
  EXPECT_EQ(macros->GetConditionValue(u"CanUndo"), 0);  // no main frame
  EXPECT_EQ(macros->GetConditionValue(u"CanRedo"), 0);
  EXPECT_EQ(macros->GetConditionValue(u"IsStopped"), 1);
  EXPECT_EQ(macros->GetConditionValue(u"NoSuchThing"), -1);

  // Speed and the playing flag together select one engine condition. Each round checks all four,
  // so a condition left on from the round before would be noticed.
  struct Case {
    int speed;
    bool playing;
    const char* on;  // the engine conditions that are set
  } cases[] = {
      {10000, true, "IsPlaying"}, {20000, true, "IsFFwding"}, {-10000, true, "IsRewinding"}, {0, false, "IsStopped"},
  };
  for (const Case& c : cases) {
    // The source refers to the loop's current case, so it must be replaced before that case goes
    // away. Each round does so, and another source follows the loop.
    macros->SetConditionSource([&] {
      MacroConditionInputs in;
      in.hasEngine = true;
      in.playSpeed = c.speed;
      in.enginePlaying = c.playing;
      in.hasMainFrame = true;
      // A position equal to the count means that three steps can be undone and none redone.
      in.undoPosition = 3;
      in.undoCount = 3;
      in.mouseEditingType = 2;
      return in;
    });
    macros->UpdateConditions();
    for (const char16_t* name : {u"IsPlaying", u"IsFFwding", u"IsRewinding", u"IsStopped"}) {
      EXPECT_EQ(macros->GetConditionValue(name), Narrow(name) == c.on ? 1 : 0) << c.on << " " << Narrow(name);
    }
    EXPECT_EQ(macros->GetConditionValue(u"CanUndo"), 1);
    EXPECT_EQ(macros->GetConditionValue(u"CanRedo"), 0);
    EXPECT_EQ(macros->GetConditionValue(u"MouseEditingTypeSTime"), 1);
    EXPECT_EQ(macros->GetConditionValue(u"MouseEditingTypeClips"), 0);
  }
  // The machine conditions keep their values while there is no machine.
  macros->SetConditionSource([] {
    MacroConditionInputs in;
    in.hasMachine = true;
    in.masterLocked = true;
    return in;
  });
  macros->UpdateConditions();
  // Without a source there is no machine to ask. IsLocked must then keep the 1 from the update
  // before and not fall back to 0.
  macros->SetConditionSource(nullptr);
  macros->UpdateConditions();
  EXPECT_EQ(macros->GetConditionValue(u"IsLocked"), 1);
  EXPECT_EQ(macros->GetConditionValue(u"IsSyncLocked"), 0);

  Post(105);
  // Read without a call of UpdateConditions: starting to record sets this condition at once.
  EXPECT_EQ(macros->GetConditionValue(u"IsMacroRecording"), 1);
}

TEST(MacrosProgram, TheProgramsRecorderFeedsTheTrailAndTheConditionTable) {
  // The process-wide recorder, not one made by the fixture, so its state is shared with whatever
  // else runs in this process.
  Macros& program = GetActionHistory();
  EXPECT_EQ(&program, &GetActionHistory());
  std::atomic<int>* recording = FindCondition(u"IsMacroRecording");
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(FindCondition(u"ismacrorecording"), nullptr);  // names match exactly
  ASSERT_GE(GetConditionCount(), 14);
  std::u16string name, description;
  ASSERT_TRUE(GetConditionText(13, name, description));
  EXPECT_EQ(Narrow(name), "IsSyncLocked");
  EXPECT_EQ(Narrow(description), "are all externals machines syncronised");

  Actions::GetInstance().DoAction(75);  // Split, without a handler: the mediator sees it
  ActionTrailEntry entries[kActionTrailLength];
  // Only a minimum is asked for, as the shared ring may hold earlier actions; the newest one comes
  // first in any case.
  ASSERT_GE(CopyRecentActions(entries), 1);
  EXPECT_EQ(entries[0].actionId, 75);
  EXPECT_EQ(Narrow(GetActionTrailName(entries[0].actionId)), "Split");
  EXPECT_EQ(Narrow(GetActionTrailName(-1)), "Unknown");
  char16_t text[4096];
  FormatActionTrail(text, 4096);
  EXPECT_EQ(Narrow(text).rfind("[0] = 'Split' at time '", 0), 0u) << Narrow(text);
}

}  // namespace
