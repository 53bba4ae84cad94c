// The main frame's command core: the commands of the edit, track, record and time-scale
// menus that are the frame's own, the special keys, the speed and step keys, the ramp
// down, the request rings' consumer, punch-in, the title and the status texts.
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "control/machines/MachineControlApi.h"
#include "engines/VAVEngine.h"
#include "engines/VMachine.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/WindowTimers.h"
#include "gui/dialogs/EditorToolWindows.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/CTrackView.h"
#include "gui/frame/HeldKeys.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/SpecialFunctionKeys.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/frame/UndoDropDown.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"

namespace {

// Registers the frame's menu commands and keys with the command router, and carries out the timed
// transport work and status bar texts. Handlers bound in BindCoreCommands fetch the edit engine,
// audio engine or mixer when they run, and do without whichever is absent. Play, stop, locate and
// record requests go through the Actions dispatcher, while loop range, jogging and monitor mode
// are set directly on the engine or mixer. The ramp, punch-in, low-disk warning and random test
// keep their progress in members between calls, so their step methods rely on being called
// repeatedly.
int64_t FrameCoreNowMs() { return CurrentClock().TickCount(); }

/// The project's sample rate (48000 without a project).
double ProjectSampleRate() {
  // The rate is kept as a fraction, so it is divided in floating point: 48000000/1001 gives about
  // 47952.05, where integer division would drop the remainder. A zero or negative part of the
  // fraction also yields 48000, which keeps callers from dividing by zero or working with a
  // negative rate.
  EditEngine* edit = EditEngine::Get();
  const Ptr<VProjectInfo> info = edit != nullptr ? edit->GetProjectInfo() : Ptr<VProjectInfo>();
  if (!info) return 48000.0;
  int32_t numerator = 0, denominator = 0;
  info->GetSampleRate(numerator, denominator);
  return numerator > 0 && denominator > 0 ? double(numerator) / double(denominator) : 48000.0;
}

// Action 0 is play, with the speed as its first parameter. False means that the action could not
// be created or that the dispatcher refused it. An action without arguments is still dispatched,
// but then the speed is not passed on.
bool PostPlayAt(int speed) {
  const Ptr<Action> play = CreateAction(0);
  if (!play) return false;
  if (play->HasArguments()) play->GetArguments()->SetParam1(speed);
  return Actions::GetInstance().Dispatch(play);
}

// The result is null without an audio engine, so callers test the pointer before they use it.
Ptr<Mixer> EngineMixer() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetMixer() : Ptr<Mixer>();
}

// The time scales of the View menu: command, display format.
constexpr std::pair<int, int> kTimeScales[] = {{34297, 0}, {34300, 1}, {34295, 2}, {34296, 3},
                                               {34298, 4}, {34299, 5}, {34301, 6}, {34302, 7}};

// Paste special: command, attribute set.
constexpr std::pair<int, uint32_t> kPasteSpecial[] = {{62302, 1}, {62303, 2},  {62304, 4},
                                                      {62308, 8}, {62307, 16}, {62306, 32}};

}  // namespace

void CMainFrame::BindCoreCommands() {
  CommandRouter& router = *Router();

  // Transport keys of the frame's own.
  Bind(1117, "frame: ramp down by 10 every 23 ms with Play(0), then Stop(1)", [this] { RampDownAndStop(); });
  Bind(34127, "frame: a frame back, or the play speed down by 100 (M held: zoom 0.8, T held: back a fortieth of the view)", [this] { StepOrVarySpeed(false); });
  Bind(34128, "frame: a frame on, or the play speed up by 100 (M held: zoom 1.2, T held: on a fortieth of the view)", [this] { StepOrVarySpeed(true); });
  for (const int id : {34057, 34058, 34066, 33859}) Bind(id, "nothing", [] {});

  // Edit modes: posted, ticked by the edit engine's mode; the status bar follows.
  for (int mode = 0; mode < 3; ++mode) {
    // Only the tick is registered here: id 33861 stands for mode 0, 33862 for mode 1 and 33863 for
    // mode 2. Without an edit engine none of the three is ticked.
    router.OnUpdate(33861 + mode, [mode](CmdUI& ui) {
      EditEngine* edit = EditEngine::Get();
      ui.SetCheck(edit != nullptr && edit->GetEditMode() == mode);
    });
  }
  // Edit styles ("editType" of "Editor").
  const auto style = [](int id, int to, const char* what) {
    return std::make_pair(id, std::make_pair(to, what));
  };
  for (const auto& [id, rule] : {style(32809, 1, "frame: edit style 1 (2 from speed style)"),
                                 style(32782, 0, "frame: edit style 0 (group style)"),
                                 style(32783, 2, "frame: edit style 2 (speed style)")}) {
    // Plain copies are made because C++17 lambdas cannot capture structured bindings. They are
    // captured by value, since the handlers outlive this loop and its temporary list.
    const int to = rule.first, command = id;
    Bind(id, rule.second, [command, to] {
      g_editorSettings.editType = command == 32809 ? (g_editorSettings.editType == 2 ? 1 : 2) : to;
      SaveEditorConfig();
      LogMessage("Edit style %d", g_editorSettings.editType);
    });
    router.OnUpdate(id, [to](CmdUI& ui) { ui.SetCheck(g_editorSettings.editType == to); });
  }
  Bind(288, "frame: all layers on or off", [] {
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    // Any value other than 1 counts as off and becomes 1, which agrees with the tick test below.
    edit->SetEditAllLayers(edit->GetEditAllLayers() == 1 ? 0 : 1);
    edit->SetRangeMode();
  });
  router.OnUpdate(288, [](CmdUI& ui) {
    EditEngine* edit = EditEngine::Get();
    ui.SetCheck(edit != nullptr && edit->GetEditAllLayers() == 1);
  });
  Bind(255, "frame: snap editing on or off", [] {
    // The new setting is written to the configuration at once, so it does not depend on an orderly
    // shutdown.
    g_globalSetupSettings.snapEditing = !g_globalSetupSettings.snapEditing;
    SaveGlobalSetupConfig();
  });
  router.OnUpdate(255, [](CmdUI& ui) { ui.SetCheck(g_globalSetupSettings.snapEditing); });
  for (int mode = 0; mode < 3; ++mode) {
    Bind(33841 + mode, "frame: jump mode " + std::to_string(mode), [mode] {
      if (EditEngine* edit = EditEngine::Get()) edit->SetJumpSkipMode(int16_t(mode));
    });
    router.OnUpdate(33841 + mode, [mode](CmdUI& ui) {
      EditEngine* edit = EditEngine::Get();
      ui.SetCheck(edit != nullptr && edit->GetJumpSkipMode() == mode);
    });
  }
  Bind(33846, "frame: loop between the in and out points, or stop looping", [this] {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    EditEngine* edit = EditEngine::Get();
    // m_loopOn is the frame's own record of the loop and decides which way the command goes.
    // Switching off clears the flag even when the engine has gone, so the menu tick cannot stick.
    if (m_loopOn) {
      if (engine) engine->ClearLoopRange();
      m_loopOn = false;
      return;
    }
    // The flag becomes true only if both engines exist and the audio engine accepts the range. The
    // in and out points are read at this moment, so moving them later does not change a running
    // loop from here.
    m_loopOn = engine && edit != nullptr && engine->SetLoopRange(edit->GetInPoint(), edit->GetOutPoint());
    if (!m_loopOn) UserMessage(u"Loop mode is not supported by current audio driver");
  });
  router.OnUpdate(33846, [this](CmdUI& ui) { ui.SetCheck(m_loopOn); });
  // The Undo and Redo drop-downs' entries: N steps at once.
  for (int i = 0; i < kUndoDropDownCount; ++i) {
    // Entries count from one: the first entry undoes one step, the fifth undoes five.
    const int steps = i + 1;
    Bind(kUndoDropDownFirst + i, "frame: undo " + std::to_string(steps) + " steps", [this, steps] {
      EditEngine* edit = EditEngine::Get();
      if (edit == nullptr) return;
      // Drawing stops before the tracks are replaced and resumes after the inner block has ended.
      // The repaint request comes last, once the new tracks are in place.
      PauseDrawing();
      {
        // The undo replaces tracks that the cache and profile threads walk.
        MainFrameWorkers::Pause pause;
        // Without workers the pause object stays empty. Otherwise it holds the pause until the
        // block ends, so the block's braces set how long the threads stand still.
        if (m_workers) pause = m_workers->PauseAll();
        edit->UndoSteps(steps);
      }
      ResumeDrawing();
      RequestDisplayUpdate(0xFFFFFFFFu, false);
    });
  }
  for (int i = 0; i < kRedoDropDownCount; ++i) {
    const int steps = i + 1;
    Bind(kRedoDropDownFirst + i, "frame: redo " + std::to_string(steps) + " steps", [this, steps] {
      EditEngine* edit = EditEngine::Get();
      if (edit == nullptr) return;
      PauseDrawing();
      {
        // The same guard as for undo: redo also changes the track list under the worker threads,
        // and the pause must end before drawing resumes.
        MainFrameWorkers::Pause pause;
        if (m_workers) pause = m_workers->PauseAll();
        // The first entry therefore passes 0 and the third passes 2, unlike undo, which passes the
        // full count.
        edit->RedoSteps(steps - 1);  // moved on by the others, then one redo
      }
      ResumeDrawing();
      RequestDisplayUpdate(0xFFFFFFFFu, false);
    });
  }

  // Record: the mixer's monitor mode and the frame's record trigger.
  static const char* const kMonitor[] = {"input", "sync", "mix", "play"};
  for (int mode = 0; mode < 4; ++mode) {
    // The mode number is also the index into kMonitor, so the order of the names must match the
    // mixer's mode numbers: 33877 is input, 33880 is play.
    Bind(33877 + mode, std::string("frame: monitor ") + kMonitor[mode], [mode] {
      if (const Ptr<Mixer> mixer = EngineMixer()) mixer->SetMonitorMode(mode);
    });
    router.OnUpdate(33877 + mode, [mode](CmdUI& ui) {
      const Ptr<Mixer> mixer = EngineMixer();
      ui.SetCheck(mixer && mixer->GetMonitorMode() == mode);
    });
  }
  const std::pair<int, int> triggers[] = {{33885, kRecordManual}, {33883, kRecordPunchInOut}, {33884, kRecordThreshold}};
  for (const auto& [id, trigger] : triggers) {
    const int to = trigger;
    Bind(id, "frame: record trigger " + std::to_string(to), [this, to] {
      m_recordTrigger = to;
      // Punch-in progress from the former trigger is dropped, so a newly chosen mode starts
      // afresh.
      m_punchIn.Reset();
      // The mixer is told only about the threshold trigger. Manual and punch in/out both reach it
      // as 0, because punch-in is watched by the frame itself in PunchIn.
      if (const Ptr<Mixer> mixer = EngineMixer()) mixer->SetRecordTriggerMode(to == kRecordThreshold ? to : 0);
    });
    router.OnUpdate(id, [this, to](CmdUI& ui) { ui.SetCheck(m_recordTrigger == to); });
  }
  // The dissolve preset menus' defaults: ticked, nothing to do.
  for (const int id : {59000, 59300, 59600}) {
    Bind(id, "nothing (the default linear fade)", [] {});
    router.OnUpdate(id, [](CmdUI& ui) { ui.SetCheck(true); });
  }

  // Tracks.
  Bind(34282, "frame: up to four audio tracks, at most 8 in all", [] {
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    int added = 0;
    for (int i = 0; i < 4; ++i) {
      // The count is taken anew on each pass because it supplies both the limit and the next name.
      // With 6 tracks the loop adds "Track 7" and "Track 8", then finds 8 and ends with two added.
      const int n = edit->GetTrackCountByType(0);
      if (n >= 8) break;
      const Ptr<VTrack> track(new AudioTrack());
      const std::u16string name = u"Track " + plat::Utf8ToUtf16(std::to_string(n + 1));
      track->SetName(name.c_str());
      // A refused track ends the loop; tracks added before it stay and are still repainted below.
      if (!edit->AddTrack(track)) break;
      ++added;
    }
    LogMessage("Add 4 Tracks: %d added", added);
    if (added > 0) RequestDisplayUpdate(0xFFFFFFFFu, false);
  });
  router.OnUpdate(34282, [](CmdUI& ui) {
    EditEngine* edit = EditEngine::Get();
    // The item is offered only while all four tracks would fit: 4 existing tracks plus 4 make the
    // limit of 8. The handler keeps its own check, so it also holds to the limit if the command
    // arrives by another way.
    ui.Enable(edit != nullptr && edit->GetTrackCountByType(0) <= 4);
  });
  Bind(34293, "frame: join the split at the transport's position", [] {
    EditEngine* edit = EditEngine::Get();
    const Ptr<VAVEngine> engine = TheAudioEngine();
    if (edit == nullptr) return;
    // Without an audio engine there is no transport position, so JoinSplit receives the undefined
    // time and its result decides whether to repaint.
    const SAMPLE64 at = engine ? engine->GetCurrentTimeValue() : SAMPLE64::Undefined();
    if (edit->JoinSplit(at)) RequestDisplayUpdate(0xFFFFFFFFu, false);
  });

  // Time scales: the display format, ticked while in force.
  for (const auto& [id, format] : kTimeScales) {
    // The command ids do not run in the order of the formats (34297 is format 0, 34295 is format
    // 2), so the table supplies the number instead of a subtraction.
    const int f = format;
    Bind(id, "frame: time display format " + std::to_string(f), [this, f] {
      SetTimeDisplayFormat(f);
      LogMessage("Time display format %d", f);
      RequestDisplayUpdate(0xFFFFFFFFu, false);
      UpdateDialogBar();
    });
    router.OnUpdate(id, [f](CmdUI& ui) { ui.SetCheck(GetTimeDisplayFormat() == f); });
  }
  // Paste special of the clipboard onto the selected clips (sent by other windows).
  for (const auto& [id, options] : kPasteSpecial) {
    // The sets are single bits, and the ids do not follow their order: 62308 is 8 while 62307 is
    // 16.
    const uint32_t o = options;
    Bind(id, "frame: paste special with attribute set " + std::to_string(o), [o] {
      EditEngine* edit = EditEngine::Get();
      const Ptr<VAVEngine> engine = TheAudioEngine();
      if (edit == nullptr) return;
      // Without an audio engine the edit engine's own current time serves as the paste position.
      // The display is refreshed only when the paste reports success.
      if (edit->PasteSpecialSelectedClips(o, engine ? engine->GetCurrentTimeValue() : edit->GetCurrentTime()))
        RequestDisplayUpdate(0xFFFFFFFFu, false);
    });
  }
}

// --- Special keys, speed and step. ---

void CMainFrame::SpecialFunctionKeys(int key, bool ctrl, bool shift) {
  // The hook, if set, hears of every key before it is planned, including keys that turn out to be
  // unknown.
  if (m_specialKeys) m_specialKeys(key, ctrl, shift);
  SpecialKeyContext context;
  context.sampleRate = ProjectSampleRate();
  const SpecialKeyPlan plan = PlanSpecialFunctionKey(key, ctrl, shift, context);
  if (!plan.known) {
    LogMessage("CMainFrame::SpecialFunctionKeys - Unknown key %c, passed in", char(key));
    return;
  }
  // Menus are closed before the command or actions run, and only if the plan asks for it while a
  // menu has the focus.
  if (plan.closeMenusFirst && CDDMenu::IsFocused()) {
    if (CDDMenu* menu = MenuBar()) menu->CloseMenus();
  }
  // A plan may hold a command, actions or both. The command runs first, then the actions in list
  // order; null entries are skipped.
  if (plan.command != 0) Router()->RunCommand(plan.command);
  for (const Ptr<Action>& action : plan.actions)
    if (action) Actions::GetInstance().Dispatch(action);
}

// One key pair serves four purposes, tested in this order: M zooms, T moves by view width, a
// playing transport changes speed, a stopped one moves by a frame. With M and T both held, M wins.
// Without a track view the held keys are ignored and the transport cases apply.
void CMainFrame::StepOrVarySpeed(bool forward) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return;
  auto* area = findChild<TrackViewArea*>();
  CTrackView* view = area != nullptr ? &area->View() : nullptr;
  // M held with the key: the track view zooms about its centre.
  if (IsKeyHeld('M') && view != nullptr) {
    view->Zoom(forward ? 1.2 : 0.8);
    return;
  }
  // T held: the play head moves by a fortieth of the view, stopped, and the view follows.
  if (IsKeyHeld('T') && view != nullptr) {
    // Playback is stopped first, so the locate below does not compete with a moving play head.
    if (engine->IsPlaying()) Actions::GetInstance().DoAction(1);
    // 20/800 is the fortieth: a view of 48000 samples moves by 1200. In a very narrow view the
    // rounded step can be 0, so the next line raises it to at least one sample and the key still
    // moves the head.
    const double step = std::round(view->GetViewWidth().GetSamples() * 20.0 / 800.0);
    const SAMPLE64 amount(int64_t(std::max(step, 1.0)));
    const SAMPLE64 from = view->GetPlayPosition();
    const Ptr<Action> locate = CreateAction(133);
    if (locate && locate->HasArguments()) {
      locate->GetArguments()->SetParam1(forward ? from + amount : from - amount);
      Actions::GetInstance().Dispatch(locate);
    }
    view->FollowPlayPosition(true);
    return;
  }
  if (engine->IsPlaying()) {
    // The floor of 1 keeps the clamp's bounds in order, since std::clamp requires the lower bound
    // not to exceed the upper one.
    const int max = std::max(engine->GetMaxPlaySpeed(), 1);
    int speed = engine->GetPlaySpeed() + (forward ? 100 : -100);
    speed = std::clamp(speed, -max, max);
    // From 100, a step down lands on 0 and becomes 1; the next step down gives -99, so holding the
    // key passes on into reverse play.
    if (speed == 0) speed = 1;  // still playing: never a stand-still
    PostPlayAt(speed);
    return;
  }
  // Stopped: one frame of the time domain.
  const SAMPLE64 frame = SAMPLE64::OneFrame();
  // JogBy gets a whole number of samples, so a frame of 1601.6 samples jogs by 1602. The branch
  // without jogging adds the unrounded frame to the current time instead.
  const int64_t step = int64_t(std::llround(frame.GetSamples()));
  if (g_audioEngineSettings.audioJogging != 0) {
    engine->JogBy(forward ? step : -step);
  } else {
    const SAMPLE64 now = engine->GetCurrentTimeValue();
    engine->SetCurrentTime(forward ? now + frame : now - frame);
  }
}

// Without an engine the ramp starts from speed 0, and the stepper then decides what remains to be
// done.
void CMainFrame::RampDownAndStop() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  RampDownFrom(engine ? engine->GetPlaySpeed() : 0);
}

void CMainFrame::RampDownFrom(int32_t speed) {
  // The stepper is loaded before the timer starts, because the first tick already asks it for a
  // step.
  m_ramp.Start(speed);
  LogMessage("Ramp down from speed %d", int(speed));
  // The steps run on the timer: the window goes on serving its other timers meanwhile.
  m_timers->SetTimer(kRampTimer, RampDownStepper::kStepMs);
}

// Runs once per timer tick. A play step leaves the timer running for the next one; any other kind
// ends the ramp, and only a stop step also dispatches action 1.
void CMainFrame::OnRampStep() {
  const RampDownStepper::Step step = m_ramp.Next();
  if (step.kind == RampDownStepper::Step::Kind::Play) {
    PostPlayAt(step.speed);
    return;
  }
  // The timer goes before the stop is dispatched, so no further ramp step can follow the stop.
  m_timers->KillTimer(kRampTimer);
  if (step.kind == RampDownStepper::Step::Kind::Stop) Actions::GetInstance().DoAction(1);
}

// --- The request rings' consumer. ---

void CMainFrame::SetRandomTransportTest(bool on) {
  // Only a change of state has an effect: switching on again while on neither reseeds the
  // generator nor clears the rate.
  if (on && !m_randomTest) {
    std::srand(unsigned(FrameCoreNowMs() % 65535));
    m_randomRate = 0;
    LogMessage("Random transport test on");
  } else if (!on && m_randomTest) {
    LogMessage("Random transport test off");
  }
  m_randomTest = on;
}

void CMainFrame::RandomTransportStep() {
  const int64_t now = FrameCoreNowMs();
  // Calls may come faster than the test should act, so those within 50 ms of the last accepted one
  // are ignored.
  if (now - m_randomStepAt < 50) return;
  m_randomStepAt = now;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return;
  // The modulus keeps the draw within 0 to 32767, so r runs from 0 to 1 inclusive whatever
  // RAND_MAX is on the platform.
  const double r = double(std::rand() % 32768) / 32767.0;
  const SAMPLE64 frames6000 = SAMPLE64(int64_t(std::llround(SAMPLE64::OneFrame().GetSamples() * 6000.0)));
  const auto locate = [](const SAMPLE64& to) {
    const Ptr<Action> a = CreateAction(133);
    if (!a || !a->HasArguments()) return;
    a->GetArguments()->SetParam1(to);
    Actions::GetInstance().Dispatch(a);
  };
  // About 0.6 percent of the steps stop the transport and clear the rate. Above 0.996 the position
  // also jumps by 6000 frames: forward up to 0.999, back beyond it. A draw of 0.995 only stops.
  if (r > 0.994) {
    Actions::GetInstance().DoAction(1);
    m_randomRate = 0;
    if (r > 0.996) locate(r > 0.999 ? engine->GetCurrentTimeValue() - frames6000 : engine->GetCurrentTimeValue() + frames6000);
    return;
  }
  const int old = m_randomRate;
  // The rate wanders by up to 15000 per step, in units of a ten-thousandth of a frame. A draw of
  // 0.6 adds about 3000.
  m_randomRate = old + int((r - 0.5) * 10000.0 * 3.0);
  // The move uses the rate from before this draw, so the first step after a reset moves by 0
  // frames. Integer division cuts toward zero: 25000 gives 2 frames, -9999 gives 0.
  const int frames = old / 10000;
  locate(engine->GetCurrentTimeValue() + SAMPLE64(int64_t(std::llround(SAMPLE64::OneFrame().GetSamples() * frames))));
}

bool CMainFrame::RunRequestCommand(FrameCommand command, const FrameCommandArgs& args) {
  return RunFrameCommand(command, args);
}

// The answer is false when the tool windows do not exist, without a call to them.
bool CMainFrame::RunAdrRequest(int32_t code) { return m_toolWindows && m_toolWindows->RunAdrRequest(code); }

void CMainFrame::AddRemoteFile(const std::u16string& name) {
  // The track view's add of a named file at the play head is not in this program yet.
  UserWarning(u"VSR: Can not open file: %s", name.c_str());
}

// --- Punch-in. ---

void CMainFrame::PunchIn() {
  if (m_recordTrigger != kRecordPunchInOut) return;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  EditEngine* edit = EditEngine::Get();
  if (!engine || edit == nullptr) return;
  const SAMPLE64 in = edit->GetInPoint();
  // Without an in point there is nothing to wait for; the reset keeps old progress from counting
  // when a point is set later.
  if (in.IsUndefined()) {
    m_punchIn.Reset();
    return;
  }
  // The helper judges from play state, speed, position, in point and sample rate. Positions go in
  // as sample counts, so the rate must be the project's own for the helper to relate them to time.
  if (!m_punchIn.ShouldRecord(engine->IsPlaying(), engine->GetPlaySpeed(), engine->GetCurrentTimeValue().GetSamples(),
                              in.GetSamples(), ProjectSampleRate()))
    return;
  // Both record times are set before action 2 starts the recording, so that it begins with the
  // current points.
  HalvanApiSetRecordInTime(in);
  HalvanApiSetRecordOutTime(edit->GetOutPoint());
  LogMessage("Punch in at %s", plat::Utf16ToUtf8(in.ToString()).c_str());
  Actions::GetInstance().DoActionWithInts(2, 0, 0);
}

// --- Title and status texts. ---

void CMainFrame::UpdateTitleBar() {
  EditEngine* edit = EditEngine::Get();
  const Ptr<VProjectInfo> info = edit != nullptr ? edit->GetProjectInfo() : Ptr<VProjectInfo>();
  // Facts stay empty without a project. The title is then still written from the empty value,
  // while status pane 8 keeps its former text.
  std::optional<TitleFacts> facts;
  if (info) {
    TitleFacts f;
    f.version = GetVersionString() != nullptr ? std::u16string(GetVersionString()) : std::u16string();
    f.name = info->GetName();
    f.comment = info->GetNotes();
    // Reading edit without a null test is sound here, because info can be set only when edit
    // exists.
    f.trackCount = edit->GetTrackCount();
    facts = f;
  }
  setWindowTitle(QString::fromStdU16String(FrameTitleText(facts)));
  if (CDDMenu* menu = MenuBar()) menu->DrawCaption();
  if (CStatusBarDialog* bar = StatusBar(); bar != nullptr && facts) bar->SetPaneText(8, ProjectPaneText(*facts));
  if (CFillerDialog* filler = FillerPanel()) filler->UpdateProjectInfo();
  if (m_fallback) m_fallback->UpdateTitleBar();
}

bool CMainFrame::IsEngineRecording() const {
  // A supplied m_recording function replaces the engine's answer entirely; the engine is asked
  // only when none is set.
  if (m_recording) return m_recording();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->IsRecording();
}

std::optional<int64_t> CMainFrame::RecordSpace() const {
  // Like the recording state, the space can come from a supplied function. An empty result means
  // unknown, which callers must keep apart from 0 bytes free.
  if (m_recordSpace) return m_recordSpace();
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  if (!manager) return std::nullopt;
  const Ptr<VDatasink> sink = manager->GetAudioDataSink(1, Ptr<VContext>(), 0x20000000);
  if (!sink) return std::nullopt;
  const int64_t free = sink->SpaceAvailable();
  // A negative count is treated as unknown, so it cannot set off the low-disk warning.
  return free >= 0 ? std::optional<int64_t>(free) : std::nullopt;
}

void CMainFrame::UpdateDiskSpaceDisplay() {
  const std::optional<int64_t> free = RecordSpace();
  // With unknown space the pane keeps its last text and no warning is considered.
  if (!free) return;
  // These stay zero without a project, and RecordBytesPerSecond is then called with 0 and 0.
  int32_t numerator = 0, denominator = 0;
  bool drop = false;
  EditEngine* edit = EditEngine::Get();
  if (const Ptr<VProjectInfo> info = edit != nullptr ? edit->GetProjectInfo() : Ptr<VProjectInfo>())
    info->GetFrameRate(numerator, denominator, drop);
  const RecordTimeLeft left =
      ReadRecordTimeLeft(*free, RecordBytesPerSecond(numerator, denominator, g_videoSettings.videoRecordFormat));
  // Warned once a recording, not on every tick of it.
  if (m_lowDisk.ShouldWarn(IsEngineRecording(), left.low)) {
    UserWarning(u"%s", LowDiskWarningText(left).c_str());
  }
  if (CStatusBarDialog* bar = StatusBar()) bar->SetPaneText(3, left.text);
}

void CMainFrame::UpdateSyncModeText() {
  if (!HalvanApiGetOwnMachine()) return;
  const char16_t* text = SyncModeText(HalvanApiGetRackModeCode());
  // A mode code without a text leaves the pane as it was.
  if (text == nullptr) return;
  if (CStatusBarDialog* bar = StatusBar()) bar->SetPaneText(5, text);
}

void CMainFrame::UpdateLockStatusText() {
  CStatusBarDialog* bar = StatusBar();
  if (bar == nullptr) return;
  const Ptr<VMachine> machine = HalvanApiGetOwnMachine();
  bool video = false, rack = false;
  if (machine) {
    const bool chase = machine->IsChaseEnabled();
    // Reference and rack are queried only while chase is on; otherwise both indicators show false.
    // Without a machine pane 6 is left alone, but the filler panel is still told that there is
    // none.
    if (chase) {
      video = HalvanApiIsReferenceValid();
      rack = HalvanApiIsRackLocked();
    }
    bar->SetPaneText(6, LockStatusText(chase, video, rack));
  }
  if (CFillerDialog* filler = FillerPanel()) filler->ShowIndicators(bool(machine), video, rack);
}

void CMainFrame::UpdateEditModeText() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return;
  const char16_t* text = EditModeText(edit->GetEditMode());
  // An unknown mode is logged and blanks the pane, so the text of the former mode does not remain.
  if (text == nullptr) LogMessage("Illegal edit mode type %d", int(edit->GetEditMode()));
  if (CStatusBarDialog* bar = StatusBar()) bar->SetPaneText(4, text != nullptr ? text : u"");
}

void CMainFrame::OnStatusTick() {
  const bool recording = IsEngineRecording();
  if (recording) {
    // While recording, the space is checked on every tick and without regard to the status bar,
    // since the low-disk warning must appear even when there is no bar.
    UpdateDiskSpaceDisplay();
  } else {
    // The result is dropped on purpose; the call only tells the warner that no recording is
    // running.
    m_lowDisk.ShouldWarn(false, false);  // the next recording warns again
    // When idle, the space query runs on one tick in 50, beginning with tick 0, so the pane is
    // filled at the start. The counter also advances during recording, so the first idle update
    // can come up to 49 ticks after a recording ends.
    if (m_statusTicks % 50 == 0 && StatusBar() != nullptr) UpdateDiskSpaceDisplay();
  }
  ++m_statusTicks;
  UpdateLockStatusText();
  UpdateSyncModeText();
  UpdateEditModeText();
}
