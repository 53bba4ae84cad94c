/*
 * Turns posted action ids into work on the engine, the edit engine, the main window, the track
 * view and a chased machine. An action enters at HandleAction, which filters the id and catches
 * bad parameters, then Perform takes one snapshot of the shared context and switches on the id.
 * SetGlobalUIPointers fills that context, and the constructor adds the dispatcher used for
 * follow-up actions. A locate that should end in play only parks its time; ServicePendingPlay has
 * to be called repeatedly until the caches are full enough to post the play. After nearly every
 * action the video output is brought in line with the transport.
 */
#include "engines/GenericActionHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "actions/Macros.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "engines/MainFrameCommands.h"
#include "engines/VAVEngine.h"
#include "engines/VMachine.h"
#include "media/store/DataSourceManager.h"
#include "mixer/Mixer.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

// Ids ---------------------------------------------------------------------------------

const int32_t CGenericActionHandler::kOwnedActions[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  14,  15,  17,  18,  21,  22,  23,
    26,  27,  28,  29,  30,  31,  32,  114, 164, 98,  185, 205, 179, 180, 181, 182, 183, 184, 137, 177,
    178, 42,  47,  48,  49,  50,  51,  52,  55,  83,  84,  85,  91,  92,  95,  72,  96,  97,  101, 102,
    103, 105, 106, 107, 108, 109, 110, 115, 116, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129,
    130, 131, 132, 133, 135, 136, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158,
    160, 162, 163, 176, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201,
    202, 203, 204, 206, 208, 209, 210, 219, 220, 221, 222, 223, 224, 225, 226, 227, 111, 207};
const int CGenericActionHandler::kOwnedActionCount = int(std::size(kOwnedActions));

// The rows whose whole operation is a dialog, a window, a rack or a file import or
// export of the main window.
const int32_t CGenericActionHandler::kWindowOnlyActions[] = {
    10,  11,  12,  14,  15,  17,  18,  21,  22,  23,  27,  28,  29,  30,  31,  32,  55,  114, 127, 136,
    137, 145, 146, 149, 152, 153, 154, 155, 162, 163, 177, 179, 180, 181, 182, 183, 184, 185, 189, 190,
    191, 192, 205, 207, 219, 220, 221, 222, 223, 224, 225, 226, 227};
const int CGenericActionHandler::kWindowOnlyActionCount = int(std::size(kWindowOnlyActions));

// These ids are in the owned list too, so they are registered with the dispatcher, but
// HandleAction turns them away as unhandled.
const int32_t CGenericActionHandler::kIdleActions[] = {9, 197, 206};
const int CGenericActionHandler::kIdleActionCount = int(std::size(kIdleActions));

namespace {

// Speeds are in ten-thousandths of normal play, negative for reverse, so the wind speed below is
// twice normal.
constexpr int32_t kNormalSpeed = 10000;
constexpr int32_t kWindSpeed = 20000;
// The Record action's first parameter: 5 records the edit range.
constexpr int32_t kRecordRange = 5;
constexpr uint32_t kRedrawAll = 0xFFFFFFFFu;

// The shared context.
struct Context {
  // Counted: an action that began on an engine keeps it while it runs, though the engine
  // in force is replaced meanwhile.
  Ptr<VAVEngine> engine;
  // The bare pointers here do not keep their objects alive. Whoever set them must replace or clear
  // them through SetGlobalUIPointers before the objects go.
  EditEngine* edit = nullptr;
  MainFrameCommands* frame = nullptr;
  TrackViewControl* view = nullptr;
  Ptr<VMachine> machine;
  Actions* dispatcher = nullptr;
};
std::mutex g_contextLock;
Context g_context;

// Copies the whole context under its lock, so that an action works on one consistent set of
// pointers and holds no lock while it runs. The copy's counted members keep the engine and the
// machine alive until the action is done.
Context Snapshot() {
  std::lock_guard<std::mutex> lock(g_contextLock);
  return g_context;
}

// State kept between actions.
std::mutex g_stateLock;  // the remembered locate and the pending play time
// Zero doubles as "nothing remembered": locate mode 5 refuses to repeat a time of zero.
SAMPLE64 g_lastLocateUser(int64_t(0));
bool g_lastLocateRelative = false;
int32_t g_adrFilterIndex = 0;
std::atomic<int64_t> g_playStartStamp{0};
// Raised after g_pendingTime is written, under g_stateLock, so a reader that sees the flag and
// then takes the lock finds the time that belongs to it.
std::atomic<bool> g_pendingPlay{false};
SAMPLE64 g_pendingTime;
// These three counters only thin out log lines that would otherwise come with every call; no
// decision hangs on them.
std::atomic<uint32_t> g_recordingSyncCount{0};
std::atomic<uint32_t> g_audioNotReadyCount{0};
std::atomic<uint32_t> g_pendingReportCount{0};
std::mutex g_waitLock;
std::function<void(int64_t)> g_wait;

std::string NameOf(int32_t id) {
  const ActionTableEntry* row = GetMacroFromAction(id);
  return row != nullptr && row->name != nullptr ? plat::Utf16ToUtf8(plat::WideView(row->name)) : std::to_string(id);
}

void Redraw(uint32_t flags) { RequestDisplayUpdate(flags, false); }

// A machine counts only while its lock flag is set. Transport actions then go to the machine as
// requests and leave the engine alone.
bool MachineInControl(const Context& c) { return c.machine && c.machine->GetLockFlag(); }

void StampPlayStart() { g_playStartStamp.store(GetMillisecondTime()); }

// Gives zero when there is no engine, so callers needing a real position must check for the engine
// first.
SAMPLE64 EngineTime(const Context& c) {
  SAMPLE64 t(int64_t(0));
  if (c.engine != nullptr) c.engine->GetCurrentTime(t);
  return t;
}

// The cursor is the view's; without a view the engine's position stands for it.
SAMPLE64 Cursor(const Context& c) { return c.view != nullptr ? c.view->GetCursor() : EngineTime(c); }
void SetCursor(const Context& c, const SAMPLE64& t) {
  if (c.view != nullptr) c.view->SetCursor(t);
}

// Centres the window on the cursor at its present width. With the cursor at 10000 and 4000 samples
// visible, the window becomes 8000 to 11999.
void Recentre(const Context& c) {
  if (c.view == nullptr) return;
  const SAMPLE64 length = c.view->GetVisibleLength();
  const SAMPLE64 start = c.view->GetCursor() - SAMPLE64(length.GetSamples() * 0.5);
  // The window's end is its last sample: the view keeps its width.
  c.view->SetVisibleWindow(start, start + length - int64_t(1));
}

void ConsoleLights(const Context& c) {
  if (c.frame != nullptr) c.frame->ResyncTrackLights();
}

// Looks at track 0 alone. The answer shifts audio track numbers by one for the machine and the
// input limit, and decides whether the video output follows the transport.
bool FirstTrackIsVideo(EditEngine& edit) {
  const Ptr<VTrack> first = edit.GetTrack(0);
  return first && first->IsOfMediaType(EditEngine::kVideo);
}

// The steps after arming: lights, the video output's record mode, the machine's presets.
void AfterArming(const Context& c, EditEngine& edit, const std::vector<int32_t>& changed, size_t machineLimit) {
  ConsoleLights(c);
  Redraw(10);
  const Ptr<Mixer> mixer = c.engine != nullptr ? c.engine->GetMixer() : Ptr<Mixer>();
  const bool armed = mixer && mixer->IsRecordingOrArmed();
  // Mode 5 sticks: SyncVideoOutputToTransport leaves an output in that mode alone, so disarming
  // has to come through here to set it back to 0.
  if (VideoOutputSync* video = c.frame != nullptr ? c.frame->GetVideoOutput() : nullptr) {
    video->SetTransportMode(armed ? 5 : 0, FRAME(0), -1);
  }
  if (!c.machine || !mixer) return;
  const bool videoFirst = FirstTrackIsVideo(edit);
  // The limit counts entries of the changed list, not track numbers; entries beyond it are not
  // sent to the machine.
  for (size_t k = 0; k < changed.size() && k < machineLimit; ++k) {
    const int32_t i = changed[k];
    const Ptr<VTrack> track = edit.GetTrack(i);
    if (!track) continue;
    if (track->IsOfMediaType(EditEngine::kVideo)) {
      c.machine->SetPresetFlag(mixer->IsVideoArmed());
      continue;
    }
    // The machine numbers audio tracks from 0 without the picture track. With video first, project
    // track 3 becomes machine track 2; without it the number stays 3.
    const int32_t number = videoFirst ? i - 1 : i;
    const int32_t input = number;  // audio track n records on input n
    c.machine->SetRecordPresetTrack(number, mixer->IsTrackArmed(input));
  }
  // Sent after the individual presets, with the armed state of the mixer as a whole.
  c.machine->UpdateArmState(armed);
}

// The time the user gave to LocateUser's prompt.
bool AskLocateTime(int32_t option, SAMPLE64& time, bool& relative) {
  // Having no user interface counts as a cancelled prompt.
  VUI* ui = GetGlobalUI();
  if (ui == nullptr) return false;
  bool asked = false;
  return ui->GetUserTime(u"Locate to:-", &time, &relative, option, 0, 0, &asked);
}

// The kind is also a channel count: -1 opens the menu, 0 makes the single video track, 1 a plain
// audio track, and 2 or more a group of that many audio tracks. So 6 gives one group with six
// unnamed members, while 2 names its members Left and Right. Other negative values add nothing.
void AddTrackOfKind(const Context& c, EditEngine& edit, int32_t what) {
  Ptr<VTrack> track;
  if (what == -1) {
    if (c.frame != nullptr) c.frame->RunFrameCommand(FrameCommand::AddTrackMenu, {});
    return;
  }
  if (what == 0) {
    if (edit.HasVideoTrack()) {
      UserWarning(u"Video track already exists");
      return;
    }
    track = Ptr<VTrack>(new VideoTrack());
  } else if (what == 1) {
    track = Ptr<VTrack>(new AudioTrack());
  } else if (what >= 2) {
    Ptr<GroupTrack> group(new GroupTrack());
    for (int32_t k = 0; k < what; ++k) {
      Ptr<VTrack> member(new AudioTrack());
      if (what == 2) member->SetName(k == 0 ? u"Left" : u"Right");
      group->AddMember(member);
    }
    track = Ptr<VTrack>(group);
  } else {
    return;
  }
  edit.AddTrack(track);
  Redraw(kRedrawAll);
}

// Tells both the log and the user, and returns false so that a case can return this call directly
// as its failure.
bool NotAvailable(int32_t id) {
  const std::string name = NameOf(id);
  LogMessage("%s is not available without the main window", name.c_str());
  UserMessage(u"%s is not available without the main window", plat::Utf8ToUtf16(name).c_str());
  return false;
}


}  // namespace

// The handler -----------------------------------------------------------------------

CGenericActionHandler::CGenericActionHandler(Actions& dispatcher) : m_dispatcher(dispatcher) {
  // The same list serves registration, removal and the check in HandleAction, so a new id has to
  // be added there as well as to the switch in Perform.
  for (int32_t id : kOwnedActions) m_dispatcher.RegisterHandler(id, this);
  std::lock_guard<std::mutex> lock(g_contextLock);
  g_context.dispatcher = &m_dispatcher;
}

CGenericActionHandler::~CGenericActionHandler() {
  for (int32_t id : kOwnedActions) m_dispatcher.UnregisterHandler(id);
  std::lock_guard<std::mutex> lock(g_contextLock);
  // Cleared only if it is still this handler's dispatcher, so destroying an old handler does not
  // cut off a newer one.
  if (g_context.dispatcher == &m_dispatcher) g_context.dispatcher = nullptr;
}

bool CGenericActionHandler::IsWindowOnlyAction(int32_t actionId) {
  return std::find(std::begin(kWindowOnlyActions), std::end(kWindowOnlyActions), actionId) !=
         std::end(kWindowOnlyActions);
}

void CGenericActionHandler::SetWaitFunction(std::function<void(int64_t)> wait) {
  std::lock_guard<std::mutex> lock(g_waitLock);
  g_wait = std::move(wait);
}

// Each press doubles the speed up to the maximum: 10000 gives 20000, then 40000. Anything below
// double speed, including stopped and reverse, starts at 20000. The doubling is done in 64 bits so
// that it cannot overflow before the cap is applied.
int32_t CGenericActionHandler::FastForwardSpeed(int32_t speed, int32_t maximum) {
  const int64_t next = speed < kWindSpeed ? kWindSpeed : int64_t(speed) * 2;
  return int32_t(std::min<int64_t>(next, maximum));
}

// The mirror image of FastForwardSpeed: from normal play the first press gives -20000, the next
// -40000, down to minus the maximum. Here `maximum` is passed as a positive number.
int32_t CGenericActionHandler::RewindSpeed(int32_t speed, int32_t maximum) {
  const int64_t next = speed > -kWindSpeed ? -kWindSpeed : int64_t(speed) * 2;
  return int32_t(std::max<int64_t>(next, -int64_t(maximum)));
}

// Moves by 15 percent, and zooming in makes the value smaller: 100 becomes 85 going in and 115
// going out. Fractions are cut off, so 85 going in becomes 72. Zooming in stops at 20 and zooming
// out at 10000, where the unchanged value tells the caller that nothing needs a redraw.
int32_t CGenericActionHandler::ScrollerZoomStep(int32_t zoom, bool in) {
  const double v = double(zoom);
  const int32_t next = int32_t(in ? v - 0.15 * v : v + 0.15 * v);
  return in ? std::max(next, 20) : std::min(next, 10000);
}

bool CGenericActionHandler::HandleAction(Ptr<Action> action) {
  if (!action) return false;
  const int32_t id = action->GetActionId();
  // The range test bounds the id to the action table's 0 to 227; the lists then decide. Refused
  // ids return before the video output is touched.
  const bool owned = id >= 0 && id <= 227 &&
                     std::find(std::begin(kOwnedActions), std::end(kOwnedActions), id) != std::end(kOwnedActions) &&
                     std::find(std::begin(kIdleActions), std::end(kIdleActions), id) == std::end(kIdleActions);
  if (!owned) {
    LogMessage("Unhandled Action Occured %d", id);
    return false;
  }
  bool result = true;
  try {
    result = Perform(id, *action);
  } catch (const ActionException& e) {
    // Parameters missing or misused: the operation is abandoned and the poster told.
    LogMessageW(u"%s: %s", plat::Utf8ToUtf16(NameOf(id)).c_str(), e.GetMessage());
    result = false;
  }
  // Runs after failed actions too, since a failed operation may already have changed the
  // transport. Action 145, which updates the video display itself, is left out.
  if (id != 145) SyncVideoOutputToTransport(GetTransportStateCode(), id);
  return result;
}

bool CGenericActionHandler::Perform(int32_t id, Action& action) {
  // One snapshot serves the whole action. Helpers such as LocateToTime take their own, so they see
  // a context that was changed meanwhile while `c` does not.
  const Context c = Snapshot();
  // Past this check the window-only cases may use c.frame without testing it; cases 29 and 127 do
  // so. An id taken off that list needs its own test.
  if (IsWindowOnlyAction(id) && c.frame == nullptr) return NotAvailable(id);
  VAVEngine* engine = c.engine.get();
  EditEngine* edit = c.edit;
  // Gives false both when there is no main window and when the command fails, so callers that can
  // do without the window ignore the result.
  auto frame = [&](FrameCommand command, FrameCommandArgs args = {}) {
    return c.frame != nullptr && c.frame->RunFrameCommand(command, args);
  };
  auto needEngine = [&]() {
    if (engine != nullptr) return true;
    LogMessage("%s: no engine", NameOf(id).c_str());
    return false;
  };
  auto needEdit = [&]() {
    if (edit != nullptr) return true;
    LogMessage("%s: no edit engine", NameOf(id).c_str());
    return false;
  };
  auto stopRecording = [&]() {
    if (engine != nullptr && engine->IsRecording()) engine->RecordStopAll();
  };
  auto locateAndShow = [&](const SAMPLE64& t) {
    SetCursor(c, t);
    LocateToTime(t);
    RecentreIfFixedPlayhead();
    UpdateMainFrame();
  };
  // Normal speed lets a running recording go on, while any other speed ends it first. Under
  // machine control the engine is not touched: request 7 stands for normal speed and request 14
  // carries any other. The start stamp is set on either path, but not when the engine is absent.
  auto play = [&](int32_t speed) {
    LogMessage("ACTION PLAY");
    if (speed != kNormalSpeed) stopRecording();
    if (MachineInControl(c)) {
      speed == kNormalSpeed ? SendMachineRequest(c.machine, 7, 1)
                            : SendMachineRequestWithValue(c.machine, 14, 1, speed);
    } else {
      if (!needEngine()) return false;
      engine->SetPlaySpeed(speed);
    }
    StampPlayStart();
    return true;
  };
  // `how` 1 adds the amount to the cursor, 2 subtracts it, and anything else takes it as the
  // position itself. From 48000, an amount of 1000 gives 49000, 47000 or 1000.
  auto locate = [&](const SAMPLE64& amount, int32_t how, bool thenPlay) {
    SAMPLE64 cursor = Cursor(c);
    cursor = how == 1 ? cursor + amount : how == 2 ? cursor - amount : amount;
    SetCursor(c, cursor);
    // Has to be worked out before Recentre, which moves the window around the new cursor and would
    // make the answer come out as inside.
    const bool inView = c.view != nullptr && cursor.IsInside(c.view->GetVisibleStart(), c.view->GetVisibleEnd());
    if (g_editorSettings.inFixedHeadMode) Recentre(c);
    LocateToTime(cursor);
    // The engines here do not scrub their caches on a locate: the view is redrawn. Under
    // the fixed play head the view follows the transport by itself, scrolled once.
    if (!inView && !g_editorSettings.inFixedHeadMode) Redraw(kRedrawAll);
    UpdateMainFrame();
    // Play is not started here, because the caches have yet to fill around the new position. A
    // second locate before that simply replaces the waiting time.
    if (thenPlay) {
      std::lock_guard<std::mutex> lock(g_stateLock);
      g_pendingTime = cursor;
      g_pendingPlay.store(true);
    }
    return true;
  };
  // 0 goes to the in point, 1 to the out point and 2 to five seconds before the in point. A point
  // that is not set leaves everything where it is and still counts as success.
  auto gotoPoint = [&](int32_t which) {
    if (!needEdit()) return false;
    const SAMPLE64 in = edit->GetInPoint();
    const SAMPLE64 point = which == 1 ? edit->GetOutPoint() : in;
    if (point.IsUndefined()) return true;
    SAMPLE64 target = point;
    if (which == 2) {
      // The rate is rounded to whole frames first, so 29.97 frames a second gives 30 and a step
      // back of 150 frames.
      const int32_t fps = int32_t(std::lround(g_pTimeDomain->GetFrameRate().AsDouble()));
      target = point - SAMPLE64(FRAME(fps * 5));
    }
    locateAndShow(target);
    return true;
  };
  // Walks the rows on show but hands over the track's own number, since a row index on a moved
  // page is not a track index. The caller must have checked `edit`.
  auto forSelectedDisplayed = [&](auto&& visit) {
    const int32_t count = edit->GetDisplayedTrackCount();
    for (int32_t row = 0; row < count; ++row) {
      const Ptr<VTrack> track = edit->GetDisplayedTrack(row);
      if (track && track->IsSelected()) visit(track->GetTrackNumber());
    }
  };

  switch (id) {
    // Transport.
    case 0:
      return play(GetActionArguments<0>(action).GetParam1());
    case 1:
      if (MachineInControl(c)) return SendMachineRequest(c.machine, 6, 1);
      if (!needEngine()) return false;
      engine->Stop();
      // The cursor is put where the engine really stopped, read after Stop.
      if (c.view != nullptr) c.view->SetCursor(EngineTime(c));
      ConsoleLights(c);
      return true;
    case 2:
      if (MachineInControl(c)) return SendMachineRequest(c.machine, 8, 1);
      if (!needEngine()) return false;
      // The action may be posted without arguments, which means plain recording, so they are
      // tested for before being read.
      if (action.HasArguments() && GetActionArguments<2>(action).GetParam1() == kRecordRange) {
        // The edit range: the armed tracks drop in at the in point and out at the out
        // point (in tape mode over the clip under the in point), the transport rolling
        // forward from where it stands.
        if (!needEdit()) return false;
        const SAMPLE64 in = edit->GetInPoint();
        const SAMPLE64 out = edit->GetOutPoint();
        // The range is checked before the transport is started, so a missing, empty or reversed
        // range leaves the engine as it was.
        if (in.IsUndefined() || out.IsUndefined() || out <= in) {
          UserMessage(u"Invalid record start/stop times");
          return false;
        }
        // An engine already rolling at normal speed is not set again, and the play stamp then
        // keeps its earlier start.
        if (!engine->IsPlaying() || engine->GetPlaySpeed() != kNormalSpeed) {
          engine->SetPlaySpeed(kNormalSpeed);
          StampPlayStart();
        }
        if (!engine->DropInAt(in, out)) {
          UserMessage(u"Record Failed.");
          ConsoleLights(c);
          return false;
        }
        ConsoleLights(c);
        return true;
      }
      // An undefined time is passed because plain recording has no chosen drop-in point.
      if (!engine->RecordAt(SAMPLE64::Undefined())) {
        UserMessage(u"Record Failed.");
        ConsoleLights(c);
        return false;
      }
      ConsoleLights(c);
      return true;
    case 3:
    case 4:
      // Winding and recording exclude each other, so takes are ended first, also when the machine
      // does the winding.
      stopRecording();
      if (MachineInControl(c)) return SendMachineRequest(c.machine, id == 3 ? 11 : 12, 1);
      if (!needEngine()) return false;
      return engine->SetPlaySpeed(id == 3 ? FastForwardSpeed(engine->GetPlaySpeed(), engine->GetMaxPlaySpeed())
                                          : RewindSpeed(engine->GetPlaySpeed(), engine->GetMaxPlaySpeed()));
    case 5:
      if (!needEngine()) return false;
      engine->JogBy(GetActionArguments<5>(action).GetParam1());  // samples
      return true;
    case 6:
      LogMessage("ACTION PLAYSTOP");
      if (MachineInControl(c)) {
        if (c.machine->IsPlaying()) return SendMachineRequest(c.machine, 6, 1);
        SendMachineRequest(c.machine, 7, 1);
        StampPlayStart();
        return true;
      }
      if (!needEngine()) return false;
      // Only exact normal speed counts as playing here. An engine that is winding or running in
      // reverse goes to normal play instead of stopping.
      if (engine->GetPlaySpeed() == kNormalSpeed) return engine->Stop();
      engine->SetPlaySpeed(kNormalSpeed);
      StampPlayStart();
      return true;
    case 7:
      if (!needEngine()) return false;
      // Flips the sign of the present speed, so 20000 becomes -20000; a stopped engine is left
      // alone.
      if (engine->IsPlaying()) engine->SetPlaySpeed(-engine->GetPlaySpeed());
      return true;
    case 8: {
      const auto& a = GetActionArguments<8>(action);
      return locate(a.GetParam1(), a.GetParam2(), true);
    }
    case 133: {
      const auto& a = GetActionArguments<133>(action);
      return locate(a.GetParam1(), a.GetParam2(), false);
    }
    case 26: {
      const auto& a = GetActionArguments<26>(action);
      const int32_t mode = a.GetParam1();
      SAMPLE64 cursor = Cursor(c);
      // Mode 0 asks for a time and remembers it, and mode 5 repeats the remembered one. Because
      // the relative flag is kept too, a repeat moves on again: an offset of 1000 from 5000 gives
      // 6000, then 7000.
      if (mode == 0 || mode == 5) {
        SAMPLE64 time;
        bool relative = false;
        bool ok = true;
        if (mode == 0) {
          ok = AskLocateTime(a.GetParam2(), time, relative);
          if (ok) {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_lastLocateUser = time;
            g_lastLocateRelative = relative;
          }
        } else {
          std::lock_guard<std::mutex> lock(g_stateLock);
          time = g_lastLocateUser;
          relative = g_lastLocateRelative;
          if (time == SAMPLE64(int64_t(0))) {
            ok = false;
          }
        }
        if (mode == 5 && !ok) UserWarning(u"No previous time");
        if (ok) cursor = relative ? cursor + time : time;
      } else if ((mode == 1 || mode == 2) && edit != nullptr) {
        ClipWalkOptions options;
        options.time = cursor;
        ClipWalk walk(*edit, options);
        if (const Ptr<VClip> clip = walk.First()) cursor = mode == 1 ? clip->GetStart() : clip->GetEnd();
      } else if ((mode == 3 || mode == 4) && edit != nullptr) {
        const SAMPLE64 point = mode == 3 ? edit->GetInPoint() : edit->GetOutPoint();
        if (point.IsDefined()) cursor = point;
      } else {
        LogMessage("Invalid Locate command");
      }
      // Reached by every mode, even after a cancelled prompt; the transport is then located to the
      // unchanged cursor.
      SetCursor(c, cursor);
      Recentre(c);
      LocateToTime(cursor);
      if (!g_editorSettings.inFixedHeadMode) Redraw(kRedrawAll);
      UpdateMainFrame();
      return true;
    }
    case 110: {
      const int32_t where = GetActionArguments<110>(action).GetParam1();
      if (MachineInControl(c)) {
        SendMachineRequest(c.machine, 10, 1);
        return play(where);
      }
      SAMPLE64 cursor = Cursor(c);
      if ((where == 1 || where == 2) && edit != nullptr) {
        ClipWalkOptions options;
        options.time = cursor;
        ClipWalk walk(*edit, options);
        if (const Ptr<VClip> clip = walk.First()) cursor = where == 1 ? clip->GetStart() : clip->GetEnd();
      }
      // The pre-roll is taken off after the clip edge has been chosen. With an edge at 96000 and a
      // pre-roll of 48000, play begins at 48000 and runs up to the edge.
      if (edit != nullptr) cursor -= edit->GetPreRollSize();
      SetCursor(c, cursor);
      LocateToTime(cursor);
      if (c.frame != nullptr) c.frame->RefillScrollers(false, 110);
      // The pre-roll ends in normal play from the point located to.
      return play(kNormalSpeed);
    }
    case 125: {
      if (!needEngine()) return false;
      const auto& a = GetActionArguments<125>(action);
      SAMPLE64 t = EngineTime(c);
      // With the third parameter set, the step is the edit engine's nudge size and the second
      // parameter gives only its direction, zero counting as backwards. Otherwise the first
      // parameter is added as it is, sign included. Both start from the engine's position, not
      // from the view's cursor.
      if (a.GetParam3() != 0) {
        const SAMPLE64 nudge = edit != nullptr ? edit->GetNudgeSize() : SAMPLE64(int64_t(0));
        t = a.GetParam2() > 0 ? t + nudge : t - nudge;
      } else {
        t = t + a.GetParam1();
      }
      locateAndShow(t);
      return true;
    }

    // Project and application.
    case 10:
      return frame(FrameCommand::NewProject);
    case 11: {
      const auto& a = GetActionArguments<11>(action);
      // An open without a name falls back to the dialog; the two flags are passed on only with a
      // name.
      if (a.GetParam3().empty()) return frame(FrameCommand::OpenProjectDialog);
      FrameCommandArgs args;
      args.text = a.GetParam3();
      args.flag1 = a.GetParam1();
      args.flag2 = a.GetParam2();
      return frame(FrameCommand::OpenProjectByName, args);
    }
    case 12: return frame(FrameCommand::OpenProjectDialog);
    case 14: return frame(FrameCommand::SaveProject);
    case 15: return frame(FrameCommand::SaveProjectAs);
    case 17: return frame(FrameCommand::ImportDialog);
    case 18: return frame(FrameCommand::ExportDialog);
    case 21: return frame(FrameCommand::AboutBox);
    case 22: return frame(FrameCommand::Minimise);
    case 23: return frame(FrameCommand::Exit);
    case 27: return frame(FrameCommand::FrameRateConvertDialog);
    case 28: return frame(FrameCommand::SampleRateConvertDialog);
    case 29: {
      // The engine is stopped and drawing paused for the length of the export, and drawing resumes
      // whether or not the export worked.
      if (engine != nullptr) engine->Stop();
      c.frame->PauseDrawing();
      const bool ok = frame(FrameCommand::ExportVideo);
      c.frame->ResumeDrawing();
      return ok;
    }
    case 163: return frame(FrameCommand::SoftwareKeyboard);

    // Tracks.
    case 42:
    case 116: {
      if (!needEdit()) return false;
      if (id == 42) {
        // p2 tracks from track p1 (every track when p2 is below 1); the page is moved
        // back to hold them when it would run past the last track.
        const auto& a = GetActionArguments<42>(action);
        const int32_t count = a.GetParam2() >= 1 ? a.GetParam2() : edit->GetTrackCount();
        edit->ShowTrackPage(std::max(a.GetParam1(), 0), count, false);
      } else {
        const auto& a = GetActionArguments<116>(action);
        // Moves the page by the first parameter relative to the first track on show, keeping the
        // number of rows: +8 from track 4 asks for a page from track 12.
        edit->ShowTrackPage(a.GetParam1() + edit->GetFirstDisplayedTrackIndex(), edit->GetDisplayedTrackCount(),
                            false);
      }
      ConsoleLights(c);
      Redraw(kRedrawAll);
      return true;
    }
    case 47:
    case 49: {
      if (!needEdit()) return false;
      int32_t track = 0, mode = 0;
      if (id == 47) {
        const auto& a = GetActionArguments<47>(action);
        track = a.GetParam1(), mode = a.GetParam2();
      } else {
        const auto& a = GetActionArguments<49>(action);
        track = a.GetParam1(), mode = a.GetParam2();
      }
      try {
        id == 47 ? edit->SoloTrack(track, int16_t(mode)) : edit->MuteTrack(track, int16_t(mode));
      } catch (const VException&) {
        // Skips the redraw, as nothing was changed.
        return false;  // the engine reported the bad index
      }
      Redraw(10);
      return true;
    }
    case 48:
    case 50:
      if (!needEdit()) return false;
      forSelectedDisplayed([&](int32_t i) { id == 48 ? edit->SoloTrack(i, 2) : edit->MuteTrack(i, 2); });
      Redraw(10);
      return true;
    case 51: {
      if (!needEdit() || !needEngine()) return false;
      // Arming cannot change during a recording. The request is dropped quietly and reported as
      // done.
      if (engine->IsRecording()) return true;
      const auto& a = GetActionArguments<51>(action);
      edit->ArmTrack(a.GetParam1(), a.GetParam2());
      AfterArming(c, *edit, {a.GetParam1()}, SIZE_MAX);
      return true;
    }
    case 52: {
      if (!needEdit() || !needEngine()) return false;
      if (engine->IsRecording()) return true;
      std::vector<int32_t> changed;
      // Only rows that can have an input are considered, with one more allowed for a leading video
      // track: 8 inputs and video first gives at most 9 rows.
      const int32_t limit = std::min(edit->GetDisplayedTrackCount(),
                                     engine->GetNumInputChannels() + (FirstTrackIsVideo(*edit) ? 1 : 0));
      for (int32_t row = 0; row < limit; ++row) {
        const Ptr<VTrack> track = edit->GetDisplayedTrack(row);
        if (!track || !track->IsSelected()) continue;
        edit->ArmTrack(track->GetTrackNumber(), 2);
        changed.push_back(track->GetTrackNumber());
      }
      AfterArming(c, *edit, changed, 48);
      return true;
    }
    case 55: return frame(FrameCommand::RouteTracks);
    case 103:
      if (!needEdit()) return false;
      edit->RenameCurrentTrack();
      Redraw(4);
      return true;
    case 115: {
      const int32_t track = GetActionArguments<115>(action).GetParam1();
      LogMessage("scroller track %d", track);
      // The undo point is made before the scroller is switched, so that it holds the state from
      // before this action.
      if (edit != nullptr) edit->CreateUndo(-1);
      if (c.view == nullptr || !c.view->TurnScrollerOnOff(track, 0)) {
        LogMessage("Action TrackScroller failed");
        return false;
      }
      return true;
    }
    case 130:
      if (!needEdit()) return false;
      edit->GroupSelectedTracks();
      Redraw(10);
      return true;
    case 131:
      if (!needEdit()) return false;
      edit->UngroupSelectedTracks();
      Redraw(10);
      return true;
    case 158:
      if (!needEdit()) return false;
      AddTrackOfKind(c, *edit, GetActionArguments<158>(action).GetParam1());
      return true;
    case 160: {
      if (!needEdit()) return false;
      if (engine != nullptr) engine->Stop();
      // Deleting renumbers the tracks, so the first selected one is looked up afresh each turn
      // instead of walking indices. The starting track count bounds the loop.
      for (int32_t guard = edit->GetTrackCount(); guard > 0; --guard) {
        const Ptr<VTrack> track = edit->GetFirstSelectedTrack(false);
        if (!track) break;
        const int32_t i = track->GetTrackNumber();
        // The scroller is switched off while the index still names this track, before the deletion
        // gives it to another.
        if (c.view != nullptr) c.view->TurnScrollerOnOff(i, 1);
        if (!edit->DeleteTrack(i)) break;  // refused (read-only project, folded group): reported there
      }
      if (c.frame != nullptr) c.frame->UpdateTitleBar();
      ConsoleLights(c);
      Redraw(kRedrawAll);
      return true;
    }
    case 198:
      if (!needEdit()) return false;
      edit->DeflateSelectedGroupedTracks();
      Redraw(kRedrawAll);
      return true;
    case 199:
      if (!needEdit()) return false;
      edit->ExpandSelectedGroupedTracks();
      Redraw(kRedrawAll);
      return true;

    // Clips.
    case 72:
      if (!needEdit()) return false;
      edit->PasteClipboardToTracks(EngineTime(c), true, false);
      Redraw(kRedrawAll);
      return true;
    case 95: {
      if (!needEdit()) return false;
      const int32_t kind = GetActionArguments<95>(action).GetParam1();
      const SAMPLE64 t = Cursor(c);
      // Kind 1 fades in, 2 fades out, and any other value leaves the choice to the edit engine.
      kind == 1 ? edit->QuickFadeIn(t) : kind == 2 ? edit->QuickFadeOut(t) : edit->QuickFadeAuto(t);
      Redraw(kRedrawAll);
      return true;
    }
    case 96:
    case 97: {
      if (!needEdit()) return false;
      const bool undo = id == 96;
      // Undo needs two points on the stack, and redo needs the top to lie above the present count:
      // a top of 5 and a count of 3 leave two steps to redo. With nothing to do the lights and
      // title are still refreshed and the action succeeds.
      if (undo ? edit->GetUndoCount() >= 2 : edit->GetUndoTop() - edit->GetUndoCount() >= 1) {
        if (c.frame != nullptr) {
          c.frame->PauseDrawing();
          // The scrollers are noted before the project changes and restored before drawing
          // resumes, so the window does not draw the state in between.
          c.frame->NoteScrollers();
        }
        const bool done = undo ? edit->UndoAction() : edit->RedoAction();
        if (c.frame != nullptr) {
          c.frame->RestoreScrollers();
          c.frame->ResumeDrawing();
        }
        ConsoleLights(c);
        if (c.frame != nullptr) c.frame->UpdateTitleBar();
        return done;
      }
      ConsoleLights(c);
      if (c.frame != nullptr) c.frame->UpdateTitleBar();
      return true;
    }
    case 98:
      if (!needEdit()) return false;
      if (edit->RenameClip(EngineTime(c))) Redraw(1);
      return true;
    case 121:
      if (!needEdit()) return false;
      edit->GroupClips(Cursor(c));
      Redraw(kRedrawAll);
      return true;
    case 122:
      if (!needEdit()) return false;
      edit->UnGroupClips(Cursor(c));
      Redraw(kRedrawAll);
      return true;
    case 123: {
      if (!needEdit()) return false;
      const int32_t row = GetActionArguments<123>(action).GetParam1();
      if (c.frame != nullptr) c.frame->PauseDrawing();
      bool opened = false;
      try {
        opened = edit->EditGroup(row, Cursor(c));
      } catch (const VException&) {
        // A row that does not exist, reported by the engine.
        if (c.frame != nullptr) c.frame->ResumeDrawing();
        return false;
      }
      if (opened) {
        if (c.view != nullptr) c.view->InitialiseScrollers();
        Redraw(kRedrawAll);
      }
      if (c.frame != nullptr) c.frame->ResumeDrawing();
      return true;
    }
    case 124:
      if (!needEdit()) return false;
      if (c.frame != nullptr) c.frame->PauseDrawing();
      edit->ReturnFromEditGroup();
      if (c.frame != nullptr) {
        // The scrollers are rebuilt for the outer project while drawing is still paused.
        c.frame->RebuildScrollers();
        c.frame->ResumeDrawing();
      }
      Redraw(kRedrawAll);
      return true;
    case 126:
    case 132:
      if (!needEdit()) return false;
      id == 126 ? edit->ReSyncClips(Cursor(c)) : edit->SetSyncPoints(Cursor(c));
      Redraw(kRedrawAll);
      return true;
    case 152:
    case 153:
    case 154:
    case 155: {
      if (c.view == nullptr) return NotAvailable(id);
      SAMPLE64 t;
      int32_t track = 0, layer = 0;
      if (id == 152) {
        const auto& a = GetActionArguments<152>(action);
        t = a.GetParam1(), track = a.GetParam2(), layer = a.GetParam3();
      } else if (id == 153) {
        const auto& a = GetActionArguments<153>(action);
        t = a.GetParam1(), track = a.GetParam2(), layer = a.GetParam3();
      } else if (id == 154) {
        const auto& a = GetActionArguments<154>(action);
        t = a.GetParam1(), track = a.GetParam2(), layer = a.GetParam3();
      } else {
        const auto& a = GetActionArguments<155>(action);
        t = a.GetParam1(), track = a.GetParam2(), layer = a.GetParam3();
      }
      // The four ids are the combinations of two flags: 153 and 155 set the first, 154 and 155 the
      // second, and 152 neither.
      return c.view->PickUpClip(t, track, layer, id == 153 || id == 155, id >= 154);
    }
    case 164: {
      if (!needEdit()) return false;
      const bool trim = GetActionArguments<164>(action).GetParam1();
      // Locked tracks end the action before an undo point or a prompt is made, and this is
      // reported as success.
      if (!edit->CheckSelectedTracksEditable()) return true;
      ClipWalkOptions options;
      options.time = EngineTime(c);
      Ptr<VClip> clip;
      {
        ClipWalk walk(*edit, options);
        // Takes the first selected clip at the engine's position, whose present gain is offered in
        // the prompt.
        for (Ptr<VClip> k = walk.First(); k; k = walk.Next()) {
          if (k->IsSelected()) {
            clip = k;
            break;
          }
        }
      }
      if (!clip) return false;
      // Labelled with the id of the action that will do the change, 166 for a trim and 165 for a
      // new level.
      edit->CreateUndo(trim ? 166 : 165);
      // A trim starts from 0 dB, a new level from the clip's own gain: -35 tenths is shown as -3.5
      // dB.
      double db = trim ? 0.0 : clip->GetGainTenthsDb() / 10.0;
      VUI* ui = GetGlobalUI();
      const bool ok = ui != nullptr && ui->GetUserDouble(trim ? u"Set the gain Trim level (dB)"
                                                              : u"Set the new gain level (dB)",
                                                         db, -100.0, 100.0, 0);
      if (!ok) {
        // Takes back the undo point just made.
        m_dispatcher.DoAction(96);
        return true;
      }
      // Digits below a tenth are cut off, so -3.57 dB becomes -35. The gain is not changed here;
      // the value is posted as action 165 or 166, neither of which this handler owns.
      const int32_t tenths = int32_t(db * 10.0);
      return trim ? ActionArguments<166>(tenths).Post(m_dispatcher) : ActionArguments<165>(tenths).Post(m_dispatcher);
    }
    case 186:
    case 187:
    case 194: {
      if (!needEdit()) return false;
      // The target format: 194 uncompressed, 186 DV, 187 MJPEG.
      const int32_t format = id == 194 ? 0 : id == 186 ? 1 : 2;
      const bool done = edit->ConvertSelectedVideoToDifferentCompressedFormat(Cursor(c), GetDataSourceManager(),
                                                                             format,
                                                                             g_videoSettings.videoRecordJpegQuality);
      Redraw(kRedrawAll);
      return done;
    }
    case 188:
    case 195: {
      if (!needEdit()) return false;
      const bool done = edit->InvertSelectedVideoClipFlag(Cursor(c), id == 195);
      if (done) Redraw(kRedrawAll);
      return done;
    }
    case 196: {
      if (!needEdit()) return false;
      const bool done = edit->ChangeFieldDominanceOnSelectedVideoClips(
          Cursor(c), GetDataSourceManager(), g_videoSettings.videoRecordFormat, g_videoSettings.videoRecordJpegQuality);
      Redraw(kRedrawAll);
      return done;
    }
    case 193: {
      if (!needEdit()) return false;
      // The level belongs to the EditEngine class, not to one project, so the last value entered
      // is offered next time. Cancelling leaves both it and the clips alone.
      double db = EditEngine::GetNormaliseLevel();
      VUI* ui = GetGlobalUI();
      if (ui == nullptr || !ui->GetUserDouble(u"Enter the max gain of clips (0db = unity)", db, -100.0, 100.0, 0)) {
        return true;
      }
      EditEngine::SetNormaliseLevel(db);
      edit->NormaliseSelectedClips(EngineTime(c));
      Redraw(kRedrawAll);
      return true;
    }
    case 201:
    case 202:
    case 204: {
      if (!needEdit()) return false;
      const SAMPLE64 t = Cursor(c);
      try {
        id == 201 ? edit->MultichannelLinkClips(t) : id == 202 ? edit->LinkSelectedClips(t) : edit->SpaceSelectedClips(t);
      } catch (const VException&) {
        // Returns without a redraw when the engine refuses, whichever of the three operations was
        // asked for.
        return false;  // refused and reported by the engine
      }
      Redraw(kRedrawAll);
      return true;
    }
    case 203:
      Redraw(kRedrawAll);
      return true;

    // View and display.
    case 31: return frame(FrameCommand::ToggleCacheStatus);
    case 32: {
      FrameCommandArgs args;
      args.value = GetActionArguments<32>(action).GetParam1();
      return frame(FrameCommand::SwitchVideoViewMode, args);
    }
    case 83:
    case 84: {
      if (c.view == nullptr) return NotAvailable(id);
      const int32_t p = id == 83 ? GetActionArguments<83>(action).GetParam1() : GetActionArguments<84>(action).GetParam1();
      // The parameter is a percentage, with 0 standing for 20. At 25, action 84 zooms by 1.25 and
      // action 83 by 0.8, so the two undo each other.
      const double grow = p != 0 ? 1.0 + double(p) / 100.0 : 1.2;
      c.view->Zoom(id == 83 ? 1.0 / grow : grow);
      return true;
    }
    case 85:
      if (c.view == nullptr) return NotAvailable(id);
      c.view->ZoomProject(GetActionArguments<85>(action).GetParam1());
      return true;
    case 91:
    case 92: {
      if (!needEdit()) return false;
      const SAMPLE64 cursor = Cursor(c);
      locateAndShow(id == 91 ? edit->FindPrevEventTime(cursor) : edit->FindNextEventTime(cursor));
      return true;
    }
    case 119:
      return true;
    case 120:
    case 129: {
      if (!needEdit()) return false;
      const int32_t value = id == 120 ? GetActionArguments<120>(action).GetParam1() : GetActionArguments<129>(action).GetParam1();
      if (id == 120) {
        edit->SetEditMode(value);
      } else {
        edit->SetEditAllLayers(value);
      }
      // Called after either setting has changed, before the window shows the new mode.
      edit->SetRangeMode();
      if (c.frame != nullptr) {
        static const char16_t* const kModes[] = {u"Norm", u"Ins", u"Drag"};
        static const char16_t* const kStyles[] = {u"Norm", u"All"};
        if (id == 120 && value >= 0 && value <= 2) {
          c.frame->ShowEditMode(kModes[value]);
        } else if (id == 120) {
          LogMessage("Illegal edit mode type %d", value);
        } else {
          c.frame->ShowEditMode(kStyles[value != 0 ? 1 : 0]);
        }
      }
      return true;
    }
    case 127:
      // Steps through modes 0 to 6 and then starts again at 0.
      c.frame->SetScrollerMode(c.frame->GetScrollerMode() >= 6 ? 0 : c.frame->GetScrollerMode() + 1);
      c.frame->RefillScrollers(true, 0);
      return true;
    case 128:
      // Escape serves several things in turn: the macro history sees it first, then a running
      // drop-in is dropped, then a clip being carried is let go. Each is tested on its own, so one
      // press can do them all.
      GetActionHistory().HandleMacroAction(action);
      // A drop-in under way is abandoned: no take is kept, and a file it recorded over
      // in tape mode is put back as it was.
      if (engine != nullptr && engine->IsDroppedIn()) {
        LogMessage("Escape: drop-in abandoned");
        engine->AbortDropIn();
        ConsoleLights(c);
      }
      if (edit != nullptr && edit->IsClipPickedUp()) {
        edit->ReleasePickedUpClip();
      } else {
        Redraw(kRedrawAll);
      }
      return true;
    case 135: {
      const int32_t seconds = GetActionArguments<135>(action).GetParam1();
      std::function<void(int64_t)> wait;
      {
        // The function is copied out so that the lock is not held for the whole wait, which would
        // block SetWaitFunction.
        std::lock_guard<std::mutex> lock(g_waitLock);
        wait = g_wait;
      }
      // Widened before multiplying, so a large number of seconds cannot overflow. Without an
      // installed wait function the calling thread itself sleeps.
      const int64_t ms = int64_t(seconds) * 1000;
      if (wait) {
        wait(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
      return true;
    }
    case 136: {
      FrameCommandArgs args;
      // Only the low eight bits are passed on as the key: 0x141 arrives as 0x41.
      args.value = GetActionArguments<136>(action).GetParam1() & 0xFF;
      return frame(FrameCommand::Key, args);
    }
    case 145: return frame(FrameCommand::UpdateVideoDisplay);
    case 146: return frame(FrameCommand::ResetAllWindows);
    case 149: return frame(FrameCommand::SwitchViewingVideoDisplay);
    case 150:
    case 151: {
      if (!needEdit()) return false;
      const int32_t count = edit->GetTrackCount();
      bool changed = false;
      for (int32_t i = 0; i < count; ++i) {
        const Ptr<VTrack> track = edit->GetTrack(i);
        if (!track) throw NonFatalException(__LINE__, "GenericActionHandler", u"", u"Failed");
        if (!track->IsOfMediaType(EditEngine::kAudio) || !track->HasScroller()) continue;
        // Only scrollers that offer a vertical zoom take part; other kinds fail the cast and are
        // passed over.
        auto* zoom = dynamic_cast<ScrollerZoomControl*>(track->GetScroller().get());
        if (zoom == nullptr) continue;
        const int32_t before = zoom->GetVerticalZoom();
        const int32_t after = ScrollerZoomStep(before, id == 150);
        if (after != before) {
          zoom->SetVerticalZoom(after);
          changed = true;
        }
      }
      // The refill is skipped when all the scrollers were already at their limit.
      if (changed && c.frame != nullptr) c.frame->RefillScrollers(true, id);
      return true;
    }
    case 156:
      g_editorSettings.inFixedHeadMode = !g_editorSettings.inFixedHeadMode;
      SaveEditorConfig();
      // Done after the setting has flipped, so the view works out the play head for the new mode.
      if (c.view != nullptr) c.view->RecomputePlayHead();
      return true;
    case 157: {
      g_editorSettings.tracksShowLayerInformation = g_editorSettings.tracksShowLayerInformation != 0 ? 0 : 1;
      SaveEditorConfig();
      if (edit != nullptr) edit->SetShowLayerInformation(g_editorSettings.tracksShowLayerInformation != 0);
      Redraw(kRedrawAll);
      return true;
    }
    case 162: return frame(FrameCommand::ToggleMouseEditingType);
    case 200:
      g_globalSetupSettings.burntInTimecode = !g_globalSetupSettings.burntInTimecode;
      // The result is ignored: the setting has changed even when there is no window to refresh.
      frame(FrameCommand::UpdateVideoDisplay);
      return true;

    // Locators and in/out points.
    case 101:
    case 102: {
      if (!needEdit()) return false;
      const SAMPLE64 cursor = Cursor(c);
      id == 101 ? edit->SetInPoint(cursor) : edit->SetOutPoint(cursor);
      Redraw(kRedrawAll);
      return true;
    }
    case 111: {
      if (!needEdit()) return false;
      const auto& a = GetActionArguments<111>(action);
      char16_t name[Locator::kNameLength + 1] = {};
      // A name is asked for only when the second parameter is set; otherwise the locator gets an
      // empty name. The prompt comes before the choice between video and ordinary locator, so it
      // serves both.
      if (a.GetParam2() != 0 && !GetUserString(u"Enter the name of the locator", name, Locator::kNameLength, false, 0)) {
        return true;  // cancelled: nothing added
      }
      name[Locator::kNameLength - 1] = 0;
      if (a.GetParam1() == 1) {
        if (c.frame == nullptr) return NotAvailable(id);
        FrameCommandArgs args;
        args.time = EngineTime(c);
        args.text = name;
        return frame(FrameCommand::AddVideoLocator, args);
      }
      Ptr<Locator> locator(new Locator());
      locator->SetName(name);
      locator->SetTime(EngineTime(c));
      // The locator's time is the engine's position, not the view's cursor.
      edit->AddLocator(locator, true);
      Redraw(kRedrawAll);
      return true;
    }
    case 114: return frame(FrameCommand::SortVideoLocators);
    case 147:
      if (!needEdit()) return false;
      edit->RemoveAllLocators();
      Redraw(kRedrawAll);
      UpdateAllDisplays();
      return true;
    case 148:
      LogMessage("Not done yet");
      return true;
    case 208: return gotoPoint(0);
    case 209: return gotoPoint(1);
    case 210: return gotoPoint(2);

    // Macros.
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
      return GetActionHistory().HandleMacroAction(action);

    // ADR.
    case 137: return frame(FrameCommand::InsertAdr);
    case 177: {
      // The filter the last file was chosen with (0 text, 1 csv) is remembered for the
      // dialogs that can preselect it; the user-interaction service offers them all.
      g_adrFilterIndex = std::clamp(g_adrFilterIndex, 0, 1);
      char16_t path[260] = {};
      VUI* ui = GetGlobalUI();
      if (ui != nullptr &&
          ui->FileDialog(u"Import ADR cues", path, 260, u".txt",
                         u"text files (*.txt)|*.txt|csv files (*.csv)|*.csv|All Files|*.*||", true)) {
        std::u16string chosen = path;
        std::u16string extension = chosen.size() >= 4 ? chosen.substr(chosen.size() - 4) : u"";
        // Folds only the letters A to Z, which is enough to match ".TXT" with ".txt". Any other
        // ending, or a name under four characters, selects the csv filter.
        for (char16_t& ch : extension) ch = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
        g_adrFilterIndex = extension == u".txt" ? 0 : 1;
        // The old cues go only once a file has been chosen, so cancelling the dialog keeps them.
        // The import then starts from an empty list.
        if (edit != nullptr) edit->RemoveAllADRNodes();
        FrameCommandArgs args;
        args.text = chosen;
        frame(FrameCommand::ImportAdrCueFile, args);
      }
      Redraw(kRedrawAll);
      return true;
    }
    case 178:
      if (!needEdit()) return false;
      edit->RemoveAllADRNodes();
      Redraw(kRedrawAll);
      return true;
    case 179: return frame(FrameCommand::AdrShowOrHide);
    case 180: return frame(FrameCommand::AdrShow);
    case 181: return frame(FrameCommand::AdrHide);
    case 182: return frame(FrameCommand::AdrTake);
    case 183: return frame(FrameCommand::AdrMarkIn);
    case 184: return frame(FrameCommand::AdrMarkOut);
    case 185: return frame(FrameCommand::AdrEditEvent);
    case 205: {
      const auto& a = GetActionArguments<205>(action);
      FrameCommandArgs args;
      args.value = a.GetParam1();
      // Values 2 and 3 set the flag, while 1 and 3 carry a cue time; 0 and 2 leave the time
      // undefined.
      args.flag1 = a.GetParam1() == 2 || a.GetParam1() == 3;
      // The cue time as a whole number of samples, any fraction dropped.
      args.time = a.GetParam1() == 0 || a.GetParam1() == 2 ? SAMPLE64::Undefined()
                                                           : SAMPLE64(int64_t(std::floor(a.GetParam2().GetSamples())));
      return frame(FrameCommand::AdrImmediateCue, args);
    }
    case 207: return frame(FrameCommand::AdrReview);

    // Machine control.
    case 30: return frame(FrameCommand::ViewRack);
    case 176:
      if (c.machine) {
        // With a machine present the action simply toggles between chasing it and leaving it
        // alone.
        c.machine->SetLockFlag(!c.machine->GetLockFlag());
        return true;
      }
      if (c.frame == nullptr) return NotAvailable(id);
      frame(FrameCommand::LoadDefaultRack);
      // The machine is fetched from the shared context again, because the snapshot `c` was taken
      // before the rack was loaded and still holds none.
      if (const Ptr<VMachine> machine = GetGlobalChasingMachine()) machine->SetLockFlag(true);
      return true;
    case 189: return frame(FrameCommand::RackMasterVtr);
    case 190: return frame(FrameCommand::RackMaster);
    case 191: return frame(FrameCommand::RackSlave);
    case 192: return frame(FrameCommand::RackLtcSlave);

    // Import and export.
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
    case 224:
    case 225:
    case 226:
    case 227: {
      FrameCommandArgs args;
      // The argument type is chosen by a compile-time id, so each row needs its own case even
      // though they all read one text.
      switch (id) {
        case 219: args.text = GetActionArguments<219>(action).GetParam1(); break;
        case 220: args.text = GetActionArguments<220>(action).GetParam1(); break;
        case 221: args.text = GetActionArguments<221>(action).GetParam1(); break;
        case 222: args.text = GetActionArguments<222>(action).GetParam1(); break;
        case 223: args.text = GetActionArguments<223>(action).GetParam1(); break;
        case 224: args.text = GetActionArguments<224>(action).GetParam1(); break;
        case 225: args.text = GetActionArguments<225>(action).GetParam1(); break;
        case 226: args.text = GetActionArguments<226>(action).GetParam1(); break;
        default: args.text = GetActionArguments<227>(action).GetParam1(); break;
      }
      // Indexed by the id less 219, so the order must follow the ids: 219 is entry 0, 226 is entry
      // 7 (ExportAes31) and 227 the last.
      static const FrameCommand kCommands[] = {FrameCommand::ImportOmf,    FrameCommand::ImportQn,
                                               FrameCommand::ImportAes31,  FrameCommand::ImportThomson,
                                               FrameCommand::ImportOpenTL, FrameCommand::ImportAaf,
                                               FrameCommand::ImportNative, FrameCommand::ExportAes31,
                                               FrameCommand::ExportOmf};
      return frame(kCommands[id - 219], args);
    }
    default:
      LogMessage("Unhandled Action Occured %d", id);
      return false;
  }
}

// The shared context ----------------------------------------------------------------

void SetGlobalUIPointers(VAVEngine* engine, EditEngine* editEngine, MainFrameCommands* mainFrame,
                         TrackViewControl* trackView, Ptr<VMachine> machine) {
  // Replaces all the pointers in one step, so a snapshot never mixes old and new ones. The
  // dispatcher is left as it is, since the handler's constructor and destructor look after it.
  std::lock_guard<std::mutex> lock(g_contextLock);
  g_context.engine = Ptr<VAVEngine>(engine);
  g_context.edit = editEngine;
  g_context.frame = mainFrame;
  g_context.view = trackView;
  g_context.machine = std::move(machine);
}

void FollowReplacedEngine(VAVEngine* replaced, const Ptr<VAVEngine>& engine) {
  Ptr<VAVEngine> gone;
  {
    std::lock_guard<std::mutex> lock(g_contextLock);
    // Does nothing unless the context still holds the engine being replaced, so a late call cannot
    // overwrite a newer one. A null `replaced` is refused, otherwise it would match an empty
    // context.
    if (g_context.engine.get() != replaced || replaced == nullptr) return;
    // The old engine is moved into `gone`, declared outside the locked block, so that if this was
    // the last reference its destructor runs after the lock is released.
    gone = std::exchange(g_context.engine, engine);
  }
}

Ptr<VAVEngine> GetGlobalEngine() { return Snapshot().engine; }
EditEngine* GetGlobalEditEngine() { return Snapshot().edit; }
MainFrameCommands* GetGlobalMainFrame() { return Snapshot().frame; }
TrackViewControl* GetGlobalTrackView() { return Snapshot().view; }
Ptr<VMachine> GetGlobalChasingMachine() { return Snapshot().machine; }

bool ActionButtonCallback(int32_t actionId, int first, int second) {
  // Uses the handler's dispatcher while one is registered and the global one otherwise. The result
  // says nothing about whether the action itself succeeded.
  Actions* dispatcher = Snapshot().dispatcher;
  (dispatcher != nullptr ? *dispatcher : Actions::GetInstance()).DoActionWithInts(actionId, first, second);
  return true;
}

// True only when the engine itself accepted the move. Under machine control the locate is merely
// posted and the answer is false, as it is without an engine.
bool LocateToTime(const SAMPLE64& time) {
  const Context c = Snapshot();
  if (MachineInControl(c)) {
    SendMachineLocate(c.machine, 1, time);
    return false;
  }
  return c.engine != nullptr && c.engine->StopAt(time);
}

// Recording wins over the speed and gives 5; normal play gives 3. Everything else, winding and
// reverse included, reports 1, the same as stopped.
int32_t GetTransportStateCode() {
  const Ptr<VAVEngine> engine = Snapshot().engine;
  if (!engine) return 1;
  if (engine->IsRecording()) return 5;
  return engine->GetPlaySpeed() == kNormalSpeed ? 3 : 1;
}

void SyncVideoOutputToTransport(int32_t state, int32_t actionId) {
  const Context c = Snapshot();
  VideoOutputSync* video = c.frame != nullptr ? c.frame->GetVideoOutput() : nullptr;
  if (video == nullptr) return;
  if (video->GetTransportMode() == 5) {
    // One line in fifty is logged, starting with the fiftieth, as this is reached after almost
    // every action.
    if (g_recordingSyncCount.fetch_add(1) % 50 == 49) {
      LogMessage("Decklink is recording so dont touch it, action was %d", actionId);
    }
    return;
  }
  const FRAME frame = EngineTime(c).ToFrame();
  const int32_t offset = -1;  // twice the port layer's frame offset once machine control runs
  const bool videoFirst = c.edit != nullptr && FirstTrackIsVideo(*c.edit);
  // When the project does not begin with a video track the output is held in mode 0 whatever the
  // transport does, but it still gets the current frame.
  video->SetTransportMode(videoFirst ? state : 0, frame, offset);
}

bool SendMachineRequestWithValue(const Ptr<VMachine>& machine, int32_t code, int32_t argument, int64_t value) {
  return PostMachineRequest64(machine, code, argument, value);
}

bool SendMachineRequest(const Ptr<VMachine>& machine, int32_t code, int32_t argument) {
  return PostMachineRequest(machine, code, argument);
}

bool SendMachineLocate(const Ptr<VMachine>& machine, int32_t argument, const SAMPLE64& time) {
  return PostLocateRequest(machine, argument, time);
}

void ServicePendingPlay() {
  // A cheap test of the flag, so calling this often costs little while nothing is waiting.
  if (!g_pendingPlay.load()) return;
  const Context c = Snapshot();
  SAMPLE64 pending;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    pending = g_pendingTime;
  }
  VideoOutputSync* cache = c.frame != nullptr ? c.frame->GetVideoOutput() : nullptr;
  const int32_t video = cache != nullptr ? cache->GetFramesReady(pending) : 0;
  int32_t audio = 0;
  SAMPLE64 start, end;
  if (c.edit != nullptr) c.edit->GetAudioCacheSpan(start, end);
  // The waiting position must lie inside the cached span, and what counts is how many frames are
  // ready after it. A cache from frame 100 to 160 with play waiting at 130 gives 30.
  if (start.IsDefined() && end.IsDefined() && !(pending < start) && !(pending > end)) {
    audio = (end - pending).ToFrame().GetValue();
  } else if (g_audioNotReadyCount.fetch_add(1) % 25 == 24) {
    LogMessage("Audio Cache not ready");
  }
  if (g_pendingReportCount.fetch_add(1) % 75 == 74) LogMessage("Pending play video %d audio %d", video, audio);
  // Without a video cache nothing waits for pictures; the audio caches alone decide,
  // and a program without audio caches starts at once.
  int32_t need = 18;
  if (cache != nullptr) {
    // Four frames are kept back from the capacity, and small caches need only half of the rest,
    // since they might never hold 18 frames ahead. A capacity of 40 needs 18, one of 24 needs 10.
    const int32_t capacity = cache->GetCapacityFrames() - 4;
    need = capacity >= 36 ? 18 : capacity / 2;
  }
  const bool videoReady = cache == nullptr || video >= need;
  const bool audioReady = audio > need || (cache == nullptr && !start.IsDefined());
  if (!videoReady || !audioReady) return;
  // Lowered before the play is posted, so that a further call made while the action runs does not
  // post it a second time.
  g_pendingPlay.store(false);
  Actions& dispatcher = c.dispatcher != nullptr ? *c.dispatcher : Actions::GetInstance();
  ActionArguments<0>(kNormalSpeed).Post(dispatcher);
}

bool IsPlayPending(SAMPLE64* time) {
  if (time != nullptr) {
    // The time is filled in even when nothing is waiting, so it means something only if the result
    // is true.
    std::lock_guard<std::mutex> lock(g_stateLock);
    *time = g_pendingTime;
  }
  return g_pendingPlay.load();
}

// Does nothing in the moving play head mode, where the view stays put and callers redraw it
// themselves.
void RecentreIfFixedPlayhead() {
  if (!g_editorSettings.inFixedHeadMode) return;
  if (TrackViewControl* view = GetGlobalTrackView()) view->FollowPlayPosition(true);
}

// In GetMillisecondTime's milliseconds, and 0 until play is first started through an action.
int64_t GetPlayStartStamp() { return g_playStartStamp.load(); }
