// The generic action handler over the program's dispatcher, with the edit engine, the
// transport control server and the ring engine on the simulated device in simulated
// time. A recording main window and a recording machine stand for the GUI and machine
// control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "engines/TransportControlServer.h"
#include "engines/VMachine.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

class SilenceSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64&, int32_t count, float* left, float* right) override {
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
    return true;
  }
};

class RecordingVideo : public VideoOutputSync {
 public:
  int32_t GetTransportMode() override { return mode; }
  void SetTransportMode(int32_t m, const FRAME& f, int32_t o) override {
    mode = m;
    frame = f.GetValue();
    offset = o;
    ++sets;
  }
  int32_t GetFramesReady(const SAMPLE64&) override { return ready; }
  int32_t GetCapacityFrames() override { return capacity; }
  int32_t mode = 0, frame = -1, offset = 0, sets = 0, ready = 0, capacity = 40;
};

class RecordingFrame : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) override {
    commands.push_back(command);
    last = args;
    return true;
  }
  VideoOutputSync* GetVideoOutput() override { return withVideo ? &video : nullptr; }
  std::vector<FrameCommand> commands;
  FrameCommandArgs last;
  RecordingVideo video;
  bool withVideo = false;
};

class ZoomingScroller : public VTrackScroller, public ScrollerZoomControl {
 public:
  explicit ZoomingScroller(int32_t z) : zoom(z) {}
  void SetTrackName(const char16_t*) override {}
  void ForwardValue(int32_t) override {}
  int32_t GetVerticalZoom() override { return zoom; }
  void SetVerticalZoom(int32_t z) override { zoom = z; }
  int32_t zoom;
};

class RefillFrame : public RecordingFrame {
 public:
  void RefillScrollers(bool flag, int32_t reason) override { refills.push_back(flag ? reason : -reason); }
  std::vector<int32_t> refills;
};

std::vector<MachineRequest> g_requests;
void RecordRequest(void*, const MachineRequest& request) { g_requests.push_back(request); }

class GenericActionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->AdvanceMilliseconds(1000);  // the play-start stamp reads the millisecond clock
    SetSystemSampleRate(48000, 1);
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetGlobalUI(&ui);
    g_audioEngineSettings.captureNumChannels = 4;
    g_editorSettings.inFixedHeadMode = false;
    engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(
        true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
    engine->SetSampleSource(Ptr<EngineSampleSource>(new SilenceSource()));
    ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
    ASSERT_TRUE(engine->Start());
    if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
    edit = std::make_unique<EditEngine>();
    EditEngine::Install(edit.get());
    edit->SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
    edit->NewProject(false, 3);
    SetGlobalUIPointers(engine.get(), edit.get(), nullptr, &view, Ptr<VMachine>());
    handler = std::make_unique<CGenericActionHandler>();
    g_requests.clear();
  }
  void TearDown() override {
    handler.reset();
    SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    edit->SetMixer(Ptr<EditEngineMixer>());
    EditEngine::Install(nullptr);
    edit.reset();
    engine->Shutdown();
    SetGlobalUI(nullptr);
  }
  bool Do(int32_t id) { return Actions::GetInstance().DoAction(id); }
  template <int N, class... A>
  bool Post(A... values) {
    return ActionArguments<N>(values...).Post(Actions::GetInstance());
  }
  bool Transcript(const std::u16string& line) {
    const auto t = ui.Transcript();
    return std::find(t.begin(), t.end(), line) != t.end();
  }
  void Run(int64_t ms) {
    for (int64_t at = 0; at < ms; at += DirectSoundAudioEngine::kServicePeriodMs) {
      clock->AdvanceMilliseconds(DirectSoundAudioEngine::kServicePeriodMs);
      engine->PeriodicRoutine();
    }
  }

  ScopedManualClock clock;
  PerformanceTimer startsTheMillisecondClock;
  HeadlessUI ui;
  HeadlessTrackView view;
  Ptr<DirectSoundAudioEngine> engine;
  std::unique_ptr<EditEngine> edit;
  std::unique_ptr<CGenericActionHandler> handler;
};

// Every id of the catalogue reaches the receiver its row names, or is a row of a
// receiver that is only registered while its window is open or that this program does
// not start here (effects); window-only rows of the handler are answered headless.
TEST_F(GenericActionHandlerTest, EveryCatalogueIdReachesItsReceiver) {
  StudioModel model;
  model.StartUp();
  TransportControlServer server(&model, &Actions::GetInstance());
  server.Start();
  const std::set<int32_t> owned(CGenericActionHandler::kOwnedActions,
                                CGenericActionHandler::kOwnedActions + CGenericActionHandler::kOwnedActionCount);
  EXPECT_EQ(owned.size(), 138u);
  int unreached = 0;
  for (int32_t id = 0; id < GetActionCount(); ++id) {
    SCOPED_TRACE(id);
    ActionHandler* handlerOfId = Actions::GetInstance().GetHandler(id);
    switch (GetActionReceiver(id)) {
      case ActionReceiver::GenericActionHandler:
        EXPECT_EQ(handlerOfId, handler.get());
        EXPECT_TRUE(owned.count(id));
        break;
      case ActionReceiver::EditEngine: EXPECT_EQ(handlerOfId, static_cast<ActionHandler*>(edit.get())); break;
      case ActionReceiver::TransportControlServer: EXPECT_EQ(handlerOfId, static_cast<ActionHandler*>(&server)); break;
      case ActionReceiver::Effects:
      case ActionReceiver::ClipDetailsDlg:
      case ActionReceiver::LocatorDlg:
        ++unreached;
        break;
      case ActionReceiver::None:
        EXPECT_FALSE(owned.count(id));
        break;
    }
  }
  EXPECT_EQ(unreached, 18 + 1 + 1);
  // The window-only rows are the handler's own.
  for (int i = 0; i < CGenericActionHandler::kWindowOnlyActionCount; ++i) {
    EXPECT_TRUE(owned.count(CGenericActionHandler::kWindowOnlyActions[i])) << CGenericActionHandler::kWindowOnlyActions[i];
  }
  server.Shutdown();
  model.ShutDown();
}

// Every owned row, with its default parameters and no window: a window-only row is
// told to the user as not available and answers false; the others run on the engine
// and the edit engine without a throw.
TEST_F(GenericActionHandlerTest, EveryOwnedRowRunsHeadless) {
  LogCapture log;
  const std::set<int32_t> idle(CGenericActionHandler::kIdleActions,
                               CGenericActionHandler::kIdleActions + CGenericActionHandler::kIdleActionCount);
  int windowOnly = 0;
  for (int i = 0; i < CGenericActionHandler::kOwnedActionCount; ++i) {
    const int32_t id = CGenericActionHandler::kOwnedActions[i];
    SCOPED_TRACE(id);
    ui.ClearAnswers();
    const bool result = Actions::GetInstance().Dispatch(CreateAction(id));
    const std::u16string name = GetMacroFromAction(id)->name;
    if (CGenericActionHandler::IsWindowOnlyAction(id)) {
      ++windowOnly;
      EXPECT_FALSE(result);
      EXPECT_TRUE(Transcript(u"message: " + name + u" is not available without the main window"));
    } else if (idle.count(id)) {
      EXPECT_FALSE(result);
    }
    engine->Stop();
  }
  EXPECT_EQ(windowOnly, CGenericActionHandler::kWindowOnlyActionCount);
}

TEST_F(GenericActionHandlerTest, OwnedIdsWithoutOperationAndOtherIdsAreUnhandled) {
  LogCapture log;
  for (int32_t id : {9, 197, 206}) {
    EXPECT_FALSE(Do(id)) << id;
    EXPECT_TRUE(log.Contains("Unhandled Action Occured " + std::to_string(id))) << id;
  }
  EXPECT_FALSE(handler->HandleAction(Ptr<Action>(new Action(75))));
  EXPECT_TRUE(log.Contains("Unhandled Action Occured 75"));
  EXPECT_FALSE(handler->HandleAction(Ptr<Action>(new Action(228))));
}

TEST_F(GenericActionHandlerTest, VideoClipFlagsFlipAndSwitchUndoablyAndConversionsNeedPictures) {
  LogCapture log;
  // Undo files go below a base folder of this test's own.
  ScopedTempFolder base{"orvix-video-flags"};
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  struct BaseReset {
    ~BaseReset() { SetBaseDirectory(u""); }
  } reset;
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->name = u"Pictures";
  ASSERT_TRUE(edit->NewProject(info));
  const Ptr<VTrack> video(new VideoTrack());
  ASSERT_TRUE(edit->AddTrack(video));
  ASSERT_TRUE(edit->AddTrack(Ptr<VTrack>(new AudioTrack())));
  ASSERT_EQ(edit->GetTrack(0).get(), video.get());
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(u"picture");
  clip->SetFrameRate(FrameRate(25, 1, false));
  clip->SetStart(SAMPLE64(int64_t(48000)));
  clip->SetDuration(SAMPLE64(int64_t(96000)));
  ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), video, false, true, false, false));
  edit->SelectTrackRange(0, 1, 0);
  ASSERT_TRUE(edit->CreateUndo(10));
  view.SetCursor(SAMPLE64(int64_t(60000)));
  // An undo reads the project back: the tracks are new objects afterwards.
  auto shown = [&] {
    const Ptr<VClip> now = edit->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(60000)));
    VideoClip* picture = dynamic_cast<VideoClip*>(now.get());
    if (picture == nullptr) return std::string("none");
    return std::string(picture->IsFlipped() ? "flip" : "-") + (picture->IsSwitchFields() ? " switch" : " -");
  };
  // Each flag inverts under an undo point of its own; undo takes either back.
  struct Step {
    int32_t id;
    std::string after;
  } steps[] = {{188, "flip -"}, {188, "- -"}, {96, "flip -"}, {96, "- -"}, {195, "- switch"}, {188, "flip switch"},
               {195, "flip -"},   {96, "flip switch"}, {96, "- switch"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    EXPECT_TRUE(Do(step.id));
    EXPECT_EQ(shown(), step.after);
  }

  // A clip without pictures cannot be re-encoded: each conversion warns and leaves it.
  const int32_t undoBefore = edit->GetUndoCount();
  for (int32_t id : {186, 187, 194, 196}) {
    SCOPED_TRACE(id);
    ui.ClearAnswers();
    Do(id);
    EXPECT_TRUE(Transcript(u"warning: Cannot convert clip picture")) << id;
    const Ptr<VClip> now = edit->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(60000)));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->GetStart(), SAMPLE64(int64_t(48000)));
    EXPECT_EQ(now->GetDuration(), SAMPLE64(int64_t(96000)));
  }
  EXPECT_EQ(edit->GetUndoCount(), undoBefore + 4);  // one undo point per action

  // A safe video track refuses with a warning; an unselected one does nothing.
  edit->GetTrack(0)->SetSafe(true);
  EXPECT_TRUE(Do(187));
  EXPECT_TRUE(Transcript(u"warning: Track is safe"));
  edit->GetTrack(0)->SetSafe(false);
  edit->SelectTrackRange(1, 2, 1);
  EXPECT_TRUE(Do(187));
  EXPECT_FALSE(Do(188));  // no video clip among the clips of the selected tracks
}

TEST_F(GenericActionHandlerTest, WindowOnlyActionsAreAnsweredHeadlessOrReachTheWindow) {
  LogCapture log;
  EXPECT_FALSE(Do(12));
  EXPECT_TRUE(Transcript(u"message: OpenProjectDlg is not available without the main window"));
  EXPECT_TRUE(log.Contains("OpenProjectDlg is not available without the main window"));
  EXPECT_FALSE(Post<136>(65));
  EXPECT_FALSE(Do(163));
  EXPECT_FALSE(Do(22));

  RecordingFrame frame;
  SetGlobalUIPointers(engine.get(), edit.get(), &frame, &view, Ptr<VMachine>());
  const struct {
    int32_t id;
    FrameCommand command;
  } rows[] = {{12, FrameCommand::OpenProjectDialog}, {14, FrameCommand::SaveProject},
              {21, FrameCommand::AboutBox},          {22, FrameCommand::Minimise},
              {163, FrameCommand::SoftwareKeyboard}, {55, FrameCommand::RouteTracks},
              {180, FrameCommand::AdrShow},          {190, FrameCommand::RackMaster}};
  for (const auto& row : rows) {
    frame.commands.clear();
    EXPECT_TRUE(Do(row.id)) << row.id;
    ASSERT_EQ(frame.commands.size(), 1u) << row.id;
    EXPECT_EQ(frame.commands[0], row.command) << row.id;
  }
  frame.commands.clear();
  EXPECT_TRUE(Post<136>(0x1241));
  EXPECT_EQ(frame.last.value, 0x41);  // the low byte of the key code
  EXPECT_TRUE(Post<219>(std::u16string(u"reel.omf"), std::u16string()));
  EXPECT_EQ(frame.commands.back(), FrameCommand::ImportOmf);
  EXPECT_EQ(frame.last.text, u"reel.omf");
  EXPECT_TRUE(Post<11>(true, false, std::u16string(u"P")));
  EXPECT_EQ(frame.commands.back(), FrameCommand::OpenProjectByName);
  EXPECT_TRUE(frame.last.flag1);
  EXPECT_FALSE(frame.last.flag2);
}

TEST(GenericActionHandlerRules, SpeedsAndScrollerZoom) {
  const struct {
    int32_t speed, maximum, forward, backward;
  } winds[] = {{0, 20000, 20000, -20000},       {20000, 20000, 20000, -20000}, {20000, 80000, 40000, -20000},
               {-20000, 80000, 20000, -40000}, {10000, 20000, 20000, -20000}, {40000, 80000, 80000, -20000}};
  for (const auto& w : winds) {
    EXPECT_EQ(CGenericActionHandler::FastForwardSpeed(w.speed, w.maximum), w.forward) << w.speed;
    EXPECT_EQ(CGenericActionHandler::RewindSpeed(w.speed, w.maximum), w.backward) << w.speed;
  }
  const struct {
    int32_t zoom;
    bool in;
    int32_t next;
  } zooms[] = {{21, true, 20}, {100, true, 85}, {9500, false, 10000}, {100, false, 115}, {20, true, 20}};
  for (const auto& z : zooms) EXPECT_EQ(CGenericActionHandler::ScrollerZoomStep(z.zoom, z.in), z.next) << z.zoom;
}

TEST_F(GenericActionHandlerTest, TransportOnTheEngine) {
  EXPECT_TRUE(Post<0>(10000));
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  EXPECT_EQ(GetTransportStateCode(), 3);
  EXPECT_GT(GetPlayStartStamp(), 0);
  Run(1000);
  EXPECT_NEAR(engine->GetCurrentTimeValue().GetSamples(), 48000.0, 4800.0);
  EXPECT_TRUE(Do(6));  // PlayStop at normal speed stops
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  EXPECT_EQ(GetTransportStateCode(), 1);
  EXPECT_TRUE(Do(3));  // FastForward from stop
  EXPECT_EQ(engine->GetPlaySpeed(), 20000);
  EXPECT_TRUE(Do(3));  // capped at the ring engine's maximum
  EXPECT_EQ(engine->GetPlaySpeed(), 20000);
  EXPECT_TRUE(Do(6));  // PlayStop while winding plays
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  EXPECT_TRUE(Do(7));
  EXPECT_EQ(engine->GetPlaySpeed(), -10000);
  EXPECT_TRUE(Do(4));
  EXPECT_EQ(engine->GetPlaySpeed(), -20000);
  EXPECT_TRUE(Do(1));
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(view.GetCursor(), engine->GetCurrentTimeValue());
  // PreRoll from the cursor: the pre-roll length before it, then normal play.
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(480000)), 0, false));
  EXPECT_TRUE(Post<110>(0));
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
  EXPECT_EQ(view.GetCursor(), SAMPLE64(int64_t(480000)) - edit->GetPreRollSize());
  EXPECT_TRUE(Do(1));
  // Jog moves the engine's target by samples.
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(48000)), 0, false));
  EXPECT_TRUE(Post<5>(4800));
  SAMPLE64 target;
  engine->GetJogTarget(target);
  EXPECT_EQ(target, SAMPLE64(int64_t(52800)));
}

TEST_F(GenericActionHandlerTest, LocatesAndGoesToPoints) {
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(96000)), 0, false));
  EXPECT_EQ(view.GetCursor(), SAMPLE64(int64_t(96000)));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(96000)));
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(48000)), 1, false));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(144000)));
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(48000)), 2, false));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(96000)));

  // No in point: nothing moves.
  EXPECT_TRUE(Do(210));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(96000)));
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(480000)), 0, false));
  EXPECT_TRUE(Do(101));  // in point at 10 s
  EXPECT_EQ(edit->GetInPoint(), SAMPLE64(int64_t(480000)));
  EXPECT_TRUE(Do(210));  // 125 frames (5 s at 25 fps) before it
  EXPECT_EQ(engine->GetCurrentTimeValue().ToFrame().GetValue(), 250 - 125);
  EXPECT_TRUE(Do(208));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(480000)));

  // LocateUser: mode 5 before any time; mode 0 from the prompt, then repeated.
  EXPECT_TRUE(Post<26>(5, 0));
  EXPECT_TRUE(Transcript(u"warning: No previous time"));
  ui.PushAnswer(u"00:00:02:00");
  EXPECT_TRUE(Post<26>(0, 0));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(96000)));
  EXPECT_TRUE(Post<26>(3, 0));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(480000)));
  EXPECT_TRUE(Post<26>(5, 0));
  EXPECT_EQ(engine->GetCurrentTimeValue(), SAMPLE64(int64_t(96000)));
}

TEST_F(GenericActionHandlerTest, LocateThenPlayWaitsForTheCaches) {
  RecordingFrame frame;
  frame.withVideo = true;
  SetGlobalUIPointers(engine.get(), edit.get(), &frame, &view, Ptr<VMachine>());
  EXPECT_TRUE(Post<8>(SAMPLE64(int64_t(48000)), 0, false));
  EXPECT_TRUE(IsPlayPending());
  frame.video.ready = 17;
  ServicePendingPlay();
  EXPECT_TRUE(IsPlayPending());
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  // Without a window nothing waits for pictures; without audio caches play starts.
  SetGlobalUIPointers(engine.get(), edit.get(), nullptr, &view, Ptr<VMachine>());
  ServicePendingPlay();
  EXPECT_FALSE(IsPlayPending());
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
}

TEST_F(GenericActionHandlerTest, TheVideoOutputFollowsTheTransport) {
  RecordingFrame frame;
  frame.withVideo = true;
  SetGlobalUIPointers(engine.get(), edit.get(), &frame, &view, Ptr<VMachine>());
  EXPECT_TRUE(Post<0>(10000));
  // The first track is not a video track: mode 0.
  EXPECT_EQ(frame.video.mode, 0);
  EXPECT_EQ(frame.video.offset, -1);
  const int sets = frame.video.sets;
  EXPECT_TRUE(Do(145));  // UpdateVideoDisplay does not synchronise
  EXPECT_EQ(frame.video.sets, sets);
  frame.video.mode = 5;  // the output records: left alone, and said so every 50th time
  LogCapture log;
  EXPECT_TRUE(Do(1));
  EXPECT_EQ(frame.video.sets, sets);
  EXPECT_EQ(frame.video.mode, 5);
  for (int i = 0; i < 99; ++i) SyncVideoOutputToTransport(1, 7);
  EXPECT_EQ(log.Count("Decklink is recording so dont touch it, action was"), 2);
  // With a video track first the output takes the transport's state and frame.
  frame.video.mode = 0;
  EXPECT_TRUE(Post<158>(0));
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(96000)), 0, false));
  EXPECT_TRUE(ActionButtonCallback(0, 10000, 0));  // the skinned buttons' Play
  EXPECT_EQ(frame.video.mode, 3);
  EXPECT_EQ(frame.video.frame, 50);
  EXPECT_EQ(engine->GetPlaySpeed(), 10000);
}

TEST_F(GenericActionHandlerTest, AChasingMachineInControlGetsRequests) {
  Ptr<VMachine> machine(new VMachine());
  machine->SetStateCallback(&RecordRequest, nullptr);
  SetGlobalUIPointers(engine.get(), edit.get(), nullptr, &view, machine);
  // Not locked: the engine plays.
  EXPECT_TRUE(Post<0>(10000));
  EXPECT_TRUE(g_requests.empty());
  EXPECT_TRUE(Do(1));
  EXPECT_TRUE(Post<176>(0, 0));  // MachineControlLock
  EXPECT_TRUE(machine->GetLockFlag());
  EXPECT_TRUE(Post<0>(10000));
  EXPECT_TRUE(Post<0>(5000));
  EXPECT_TRUE(Do(1));
  EXPECT_TRUE(Do(3));
  EXPECT_TRUE(Do(4));
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(4800)), 0, false));
  EXPECT_FALSE(engine->IsPlaying());
  const struct {
    int32_t code;
    int64_t value;
  } expected[] = {{7, 0}, {14, 5000}, {6, 0}, {11, 0}, {12, 0}, {1, 0}};
  ASSERT_EQ(g_requests.size(), std::size(expected));
  for (size_t i = 0; i < g_requests.size(); ++i) {
    EXPECT_EQ(g_requests[i].command, expected[i].code) << i;
    EXPECT_EQ(g_requests[i].GetValue64(), expected[i].value) << i;
    EXPECT_EQ(g_requests[i].source, 1) << i;
    EXPECT_EQ(g_requests[i].execute, 1) << i;
  }
  EXPECT_EQ(g_requests.back().time, SAMPLE64(int64_t(4800)));
  EXPECT_FALSE(LocateToTime(SAMPLE64(int64_t(0))));
  // PreRoll: the pre-roll request, then play with its parameter as the speed.
  g_requests.clear();
  EXPECT_TRUE(Post<110>(10000));
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[0].command, 10);
  EXPECT_EQ(g_requests[1].command, 7);
  // Arming tells the machine, in control or not: the track's record preset (audio
  // tracks counted alone) and whether anything is armed.
  EXPECT_TRUE(Post<51>(2, 1, false));
  EXPECT_TRUE(machine->IsRecordPresetTrack(2));
  EXPECT_TRUE(machine->GetRecordArmState());
  EXPECT_TRUE(Post<51>(2, 0, false));
  EXPECT_FALSE(machine->IsRecordPresetTrack(2));
  EXPECT_FALSE(machine->GetRecordArmState());
  // Unlocked again: the engine is back in charge.
  EXPECT_TRUE(Post<176>(0, 0));
  g_requests.clear();
  EXPECT_TRUE(Post<0>(10000));
  EXPECT_TRUE(g_requests.empty());
  EXPECT_TRUE(engine->IsPlaying());
}

TEST_F(GenericActionHandlerTest, TracksAreAddedArmedMutedAndSoloed) {
  const int32_t before = edit->GetTrackCount();
  EXPECT_TRUE(Post<158>(1));
  EXPECT_EQ(edit->GetTrackCount(), before + 1);
  EXPECT_TRUE(Post<158>(2));
  const Ptr<VTrack> group = edit->GetTrack(before + 1);
  ASSERT_TRUE(group);
  const Ptr<GroupTrack> asGroup = group->GetGroupTrack();
  ASSERT_TRUE(asGroup);
  TrackList::Position at;
  std::vector<std::u16string> names;
  for (Ptr<VTrack> m = asGroup->GetMembers().GetFirst(at); at; m = asGroup->GetMembers().GetNext(at)) {
    names.push_back(m->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Left", u"Right"}));
  const int32_t count = edit->GetTrackCount();
  EXPECT_TRUE(Post<158>(0));
  EXPECT_TRUE(edit->HasVideoTrack());
  EXPECT_TRUE(Post<158>(0));
  EXPECT_TRUE(Transcript(u"warning: Video track already exists"));
  EXPECT_TRUE(Post<158>(-1));  // the menu's command: nothing without a window
  EXPECT_EQ(edit->GetTrackCount(), count + 1);
  EXPECT_EQ(edit->GetTrackCount(), before + 4);

  // Arming on the engine's mixer.
  const Ptr<Mixer> mixer = engine->GetMixer();
  ASSERT_TRUE(mixer);
  EXPECT_TRUE(Post<51>(1, 1, false));
  EXPECT_TRUE(edit->GetTrack(1)->IsArmed());
  EXPECT_TRUE(mixer->IsRecordingOrArmed());
  EXPECT_TRUE(Post<51>(1, 2, false));
  EXPECT_FALSE(edit->GetTrack(1)->IsArmed());
  EXPECT_TRUE(Post<51>(-1, 1, false));
  EXPECT_TRUE(Transcript(u"warning: Track number out of range for arming."));

  ScopedMuteSoloModel values;
  EXPECT_TRUE(Post<49>(1, 1, false));
  EXPECT_TRUE(edit->GetTrack(1)->IsMuted());
  EXPECT_FALSE(Post<49>(99, 1, false));  // the engine refuses the index
  EXPECT_TRUE(Post<47>(2, 2, false));
  EXPECT_TRUE(edit->GetTrack(2)->IsSoloed());
}

TEST_F(GenericActionHandlerTest, LocatorsViewAndMissingParameters) {
  EXPECT_TRUE(Post<133>(SAMPLE64(int64_t(24000)), 0, false));
  ui.PushAnswer(u"Take 2");
  EXPECT_TRUE(Post<111>(0, 1));
  const Ptr<SortedTree<Ptr<Locator>>> locators = edit->GetLocators();
  ASSERT_TRUE(locators);
  ASSERT_EQ(locators->GetCount(), 1);
  EXPECT_TRUE(Do(147));
  EXPECT_EQ(edit->GetLocators()->GetCount(), 0);

  const double length = view.GetVisibleLength().GetSamples();
  EXPECT_TRUE(Post<83>(0));
  EXPECT_NEAR(view.GetVisibleLength().GetSamples(), length / 1.2, 1.0);
  EXPECT_TRUE(Post<84>(50));
  EXPECT_NEAR(view.GetVisibleLength().GetSamples(), length / 1.2 * 1.5, 1.0);

  // A plain action where parameters are needed ends that action with false.
  LogCapture log;
  EXPECT_FALSE(handler->HandleAction(Ptr<Action>(new Action(133))));
  EXPECT_TRUE(log.Contains("Locate: Action has No Arguments"));
}

TEST_F(GenericActionHandlerTest, EscapeReleasesAPickedUpClipAndGroupEditNeedsAGroupClip) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(SAMPLE64(int64_t(0)));
  clip->SetDuration(SAMPLE64(int64_t(96000)));
  ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), edit->GetTrack(0), true, true, false, false));
  int32_t layer = 0;
  bool asClipboard = false;
  ASSERT_TRUE(edit->PickUpClip(0, layer, false, asClipboard, nullptr, nullptr, nullptr, SAMPLE64(int64_t(100))));
  ASSERT_TRUE(edit->IsClipPickedUp());
  EXPECT_TRUE(Do(128));
  EXPECT_FALSE(edit->IsClipPickedUp());

  EXPECT_TRUE(Post<123>(-1));  // no group clip: the mode stays off
  EXPECT_FALSE(edit->IsInGroupEditMode());
  EXPECT_FALSE(Post<123>(40));  // no such row
  EXPECT_TRUE(Do(124));
  EXPECT_FALSE(edit->IsInGroupEditMode());
}

TEST_F(GenericActionHandlerTest, TrackLayoutAndAudioScrollerZoom) {
  EXPECT_TRUE(Post<42>(1, 2));
  EXPECT_EQ(edit->GetDisplayedTrackCount(), 2);
  EXPECT_EQ(edit->GetDisplayedTrack(0)->GetTrackNumber(), 1);
  EXPECT_TRUE(Post<42>(0, 0));
  EXPECT_EQ(edit->GetDisplayedTrackCount(), 3);

  RefillFrame frame;
  SetGlobalUIPointers(engine.get(), edit.get(), &frame, &view, Ptr<VMachine>());
  Ptr<ZoomingScroller> first(new ZoomingScroller(21)), second(new ZoomingScroller(100));
  edit->GetTrack(0)->SetScroller(Ptr<VTrackScroller>(first.get()));
  edit->GetTrack(2)->SetScroller(Ptr<VTrackScroller>(second.get()));
  EXPECT_TRUE(Post<150>(0));
  EXPECT_EQ(first->zoom, 20);
  EXPECT_EQ(second->zoom, 85);
  EXPECT_EQ(frame.refills, (std::vector<int32_t>{150}));
  first->zoom = 20;
  second->zoom = 20;
  EXPECT_TRUE(Post<150>(0));  // nothing changed: no refill
  EXPECT_EQ(frame.refills.size(), 1u);
  EXPECT_TRUE(Post<151>(0));
  EXPECT_EQ(first->zoom, 23);
  EXPECT_EQ(frame.refills.back(), 151);
  edit->GetTrack(0)->ReleaseScroller();
  edit->GetTrack(2)->ReleaseScroller();
}

TEST_F(GenericActionHandlerTest, ClipGainAsksAndPostsTheGainAction) {
  // No selected clip: false.
  EXPECT_FALSE(Post<164>(false));
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(SAMPLE64(int64_t(0)));
  clip->SetDuration(SAMPLE64(int64_t(96000)));
  ASSERT_TRUE(edit->InsertClipOntoTrack(Ptr<VClip>(clip), edit->GetTrack(0), true, true, false, false));
  clip->SetSelected(true);
  const int32_t undo = edit->GetUndoCount();
  ui.PushAnswer(u"cancel");  // the undo point made before the question is taken back
  EXPECT_TRUE(Post<164>(false));
  EXPECT_EQ(edit->GetUndoCount(), undo);
  // The undo loaded the project again: the clip is a new object.
  clip = PtrCast<SimpleClip>(edit->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(100))));
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->IsSelected());
  EXPECT_EQ(clip->GetGainTenthsDb(), 0);
  ui.PushAnswer(u"-3.55");  // gain: tenths of a dB cut toward zero
  EXPECT_TRUE(Post<164>(false));
  EXPECT_EQ(clip->GetGainTenthsDb(), -35);
  ui.PushAnswer(u"2");  // trim: added to the gain
  EXPECT_TRUE(Post<164>(true));
  EXPECT_EQ(clip->GetGainTenthsDb(), -15);
}

}  // namespace
