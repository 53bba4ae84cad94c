/*
 * Turns the numbers and times waiting in three queues into actions and host calls on the thread
 * that drains them. DrainFrameRequests empties the queues one after another and passes each
 * transport code to ServeTransportRequest, which dispatches an action, calls the host or logs the
 * code as ignored. Special keys go to the host with their flag bits split off, and ADR points
 * become cue actions.
 */
#include "gui/frame/FrameRequests.h"

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Log.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/net/RemoteCommandQueue.h"
#include "gui/frame/SpecialKeys.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"

RemoteCommandQueue& TheTransportRequestQueue() { return RemoteCommandQueue::Instance(); }
SpecialKeyQueue& TheFrameSpecialKeyQueue() { return TheSpecialKeyQueue(); }
AdrPointQueue& TheFrameAdrPointQueue() { return TheAdrPointQueue(); }

// A null command only asks whether the code has a frame command. For an unmapped code such as 38
// the result is false and *command is left untouched.
bool AdrRequestCommand(int32_t code, FrameCommand* command) {
  FrameCommand c;
  switch (code) {
    case 32: c = FrameCommand::AdrShow; break;
    case 33: c = FrameCommand::AdrHide; break;
    case 34: c = FrameCommand::AdrShowOrHide; break;
    case 35: c = FrameCommand::AdrTake; break;
    case 36: c = FrameCommand::AdrMarkIn; break;
    case 37: c = FrameCommand::AdrMarkOut; break;
    case 41: c = FrameCommand::AdrEditEvent; break;
    case 44: c = FrameCommand::AdrReview; break;
    default: return false;
  }
  if (command != nullptr) *command = c;
  return true;
}

namespace {

// Sets at most the first two parameters, and no more than the action declares. An action without
// arguments is still dispatched, with the values dropped. False means that it could not be created
// or that Dispatch refused it.
bool PostRequestAction(int action, std::initializer_list<int> values) {
  const Ptr<Action> a = CreateAction(action);
  if (!a) return false;
  if (GenericActionArguments* args = a->HasArguments() ? a->GetArguments() : nullptr) {
    int i = 0;
    for (const int v : values) {
      if (i >= args->GetParamCount()) break;
      if (i == 0) args->SetParam1(v);
      if (i == 1) args->SetParam2(v);
      ++i;
    }
  }
  return Actions::GetInstance().Dispatch(a);
}

}  // namespace

void ServeTransportRequest(int32_t code, FrameRequestHost& host) {
  switch (code) {
    case kRemoteStop:
      host.SetRandomTransportTest(false);
      PostRequestAction(1, {});
      return;
    case kRemotePlay:
      host.SetRandomTransportTest(false);
      PostRequestAction(0, {10000});
      return;
    case kRemoteExit: {
      // A remote exit asks to save a modified project, as the user's own exit does.
      host.SetRandomTransportTest(false);
      LogMessage("Remote request: exit");
      const Ptr<Action> exit = CreateAction(23);
      if (exit && exit->HasArguments()) exit->GetArguments()->SetParam1(true);
      if (exit) Actions::GetInstance().Dispatch(exit);
      return;
    }
    case kRemoteRewind:
      host.SetRandomTransportTest(false);
      PostRequestAction(4, {});
      return;
    case kRemoteFastForward:
      host.SetRandomTransportTest(false);
      PostRequestAction(3, {});
      return;
    case kRemoteTransportExercise:
      host.SetRandomTransportTest(true);
      return;
    case 3:
      host.OpenCacheStatus();
      return;
    case kRemoteAddFile: {
      // The queue carries only the code, so the name is fetched when the request is served.
      const std::u16string name = GetRemoteAddFileName();
      if (name.empty()) {
        LogMessage("Remote request: add file without a name");
        return;
      }
      host.AddRemoteFile(name);
      return;
    }
    default:
      break;
  }
  if (code >= kRemoteFirstAdr && code <= kRemoteLastAdr) {
    FrameCommand command;
    // The host gets the first try. Only when it declines is the code mapped to a frame command,
    // and a code without one is just logged. command is read only after AdrRequestCommand has
    // filled it.
    if (host.RunAdrRequest(code)) {
      return;
    } else if (AdrRequestCommand(code, &command)) {
      host.RunRequestCommand(command, {});
    } else {
      LogMessage("Remote request %d (%s) needs the ADR list window", int(code), RemoteCommandAction(code).what);
    }
    return;
  }
  LogMessage("Remote request %d ignored", int(code));
}

int DrainFrameRequests(FrameRequestHost& host) {
  int taken = 0;
  int32_t code = 0;
  // Each loop runs until its queue reports empty, so entries pushed during the drain are served in
  // the same call.
  while (TheTransportRequestQueue().Take(&code)) {
    ++taken;
    ServeTransportRequest(code, host);
  }
  int entry = 0;
  while (TheSpecialKeyQueue().Pop(&entry)) {
    ++taken;
    // The flag bits are masked out of the key code and passed as separate booleans.
    host.SpecialFunctionKeys(entry & ~(kSpecialKeyCtrl | kSpecialKeyShift), (entry & kSpecialKeyCtrl) != 0,
                             (entry & kSpecialKeyShift) != 0);
  }
  SAMPLE64 point;
  while (TheAdrPointQueue().Pop(&point)) {
    ++taken;
    // An immediate ADR cue at the point, reset by itself.
    const Ptr<Action> cue = CreateAction(205);
    // The point has already left the queue and been counted, so it is dropped here and the loop
    // goes on to the next.
    if (!cue || !cue->HasArguments()) continue;
    cue->GetArguments()->SetParam1(3);
    cue->GetArguments()->SetParam2(point);
    const bool done = Actions::GetInstance().Dispatch(cue);
    LogMessage("ADR point %s: immediate cue %s", plat::Utf16ToUtf8(point.ToString()).c_str(), done ? "set" : "refused");
  }
  return taken;
}
