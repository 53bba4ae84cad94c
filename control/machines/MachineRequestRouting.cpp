// Request routing: the state callback the rack installs on each machine. It decides
// which machines carry a request out (the requester alone, or the requester and every
// machine that follows it), may first make the requester the timecode master, and
// carries each command out through the machines' own operations.
//
// Runs on the thread that posted the request; it takes the rack lock only to read the
// slots and to switch masters, and calls the machines with no rack lock held.
#include <array>
#include <atomic>
#include <cstring>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/machines/MachineControlGroup.h"

namespace {

// When the timecode master last sent a request, or was switched (milliseconds of the
// program's clock). Readers tolerate a stale value.
std::atomic<int64_t> g_masterActivity{0};

int64_t MasterQuietMs() { return GetMillisecondTime() - g_masterActivity.load(); }

bool IsClass(const Ptr<VMachine>& m, const char* key) { return m && std::strcmp(m->GetClassName(), key) == 0; }

int64_t SwitchDelayMs(const Ptr<VMachine>& m) {
  if (IsClass(m, "QuillonMachine") || IsClass(m, "VirtualController")) return 500;
  if (IsClass(m, "MIDI Slave") || IsClass(m, "9PinMaster")) return 1000;
  if (IsClass(m, "9PinSlave")) return m->GetChaseMode() == VMachine::kNonLinearDevice ? 1000 : 5000;
  return 8000;
}

// The time of an edit on (5) or edit off (4) from a 9-pin controller. The controller's
// edit fields come from the comm card's channel data, which this program does not
// read yet: the time stays undefined.
SAMPLE64 EditTime(MachineControlGroup& group, int32_t command) {
  (void)command;
  bool controller = false;
  for (int i = 0; i < MachineControlGroup::kSlots && !controller; ++i) {
    const Ptr<VMachine> m = group.GetMachine(i);
    controller = IsClass(m, "9PinMaster") && m->IsChaseEnabled() && m->IsTimecodeMaster();
  }
  if (controller) LogMessage("Edit command too old");
  return SAMPLE64::Undefined();
}

}  // namespace

void RestartMasterActivityTimer() { g_masterActivity.store(GetMillisecondTime()); }

void ExecuteMachineRequest(MachineControlGroup& group, const Ptr<VMachine>& machine, int32_t command, int32_t value,
                           int32_t valueHigh, const SAMPLE64& time, int32_t source) {
  (void)source;
  if (!machine) return;
  const int64_t value64 = int64_t((uint64_t(uint32_t(valueHigh)) << 32) | uint32_t(value));
  switch (command) {
    case 1:
      machine->CueUp(value64 != 0 ? SAMPLE64(value64) : time, true);
      break;
    case 2: machine->SetRehearse(false); break;
    case 3: machine->SetRehearse(true); break;
    case 4: machine->StopRecordNow(EditTime(group, 4)); break;
    case 5: machine->RecordIfPlaying(EditTime(group, 5)); break;
    case 6: machine->Stop(); break;
    case 7: machine->Play(); break;
    case 8:
      machine->SetRecordError(false);
      if (machine->AreTracksArmed()) machine->Record(SAMPLE64::Undefined());
      break;
    case 9: break;
    case 10: group.PrerollAll(); break;
    case 11: machine->FastForward(); break;
    case 12: machine->Rewind(); break;
    case 13: machine->Jog(value); break;
    case 15: machine->Jog(-value); break;
    case 14: machine->Varispeed(value); break;
    case 16: machine->Varispeed(-value); break;
    case 17: machine->Shuttle(value); break;
    case 18: machine->Shuttle(-value); break;
    case 21:
      // Track arming from a 64-bit mask: each track takes its own bit.
      for (int32_t track = 0; track < 64; ++track) {
        const bool on = (uint64_t(value64) >> track & 1) != 0;
        machine->SetRecordPresetTrack(track, on, true);
        if (track < 63) machine->SetEditPresetTrack(track, on, true);
        if (track == 63) machine->SetPresetFlag(false, true);
      }
      break;
    default:
      LogMessage("Unknown action type %d", command);
      break;
  }
  if (command != 1) machine->CancelLocate();
  if (command != 10) machine->CancelPreroll();
}

void HandleMachineRequest(void* data, const MachineRequest& request) {
  if (data == nullptr) return;
  MachineControlGroup& group = *static_cast<MachineControlGroup*>(data);
  if (request.source == 0 || request.source == 1) {
    if (group.GetState() != MachineControlGroup::kNormal) LogMessage("Pending autoexecute cancelled");
    group.SetState(MachineControlGroup::kNormal);
  }
  Ptr<VMachine> requester = request.machine;
  if (!requester) return;
  int32_t execute = request.execute;
  const int64_t delay = SwitchDelayMs(requester);
  const int32_t mode = group.GetMasterMode();
  if (mode == 1) {
    if (requester->CanBeTimecodeMaster() && requester->GetAutoMaster() != 0 && requester->IsChaseEnabled() &&
        MasterQuietMs() > delay && !requester->IsTimecodeMaster()) {
      const int slot = group.FindSlot(requester.get());
      if (slot >= 0) {
        group.SetTimecodeMaster(slot);
        RestartMasterActivityTimer();
      }
    }
  } else if (mode == 2 && !IsClass(requester, "QuillonMachine") && request.command == 7) {
    for (int i = 0; i < MachineControlGroup::kSlots; ++i) {
      const Ptr<VMachine> m = group.GetMachine(i);
      if (m && m->CanBeTimecodeMaster() && (IsClass(m, "9PinSlave") || IsClass(m, "MIDI Slave")) &&
          m->IsChaseEnabled() && !m->IsTimecodeMaster()) {
        LogMessage(">>>>>>> SWITCH to %d", i);
        group.SetTimecodeMaster(i);
        RestartMasterActivityTimer();
        requester = m;
        execute = 1;
        break;
      }
    }
  }
  if (requester->IsTimecodeMaster()) RestartMasterActivityTimer();
  if (execute != 0 && !requester->IsChaseEnabled()) {
    ExecuteMachineRequest(group, requester, request.command, request.value, request.valueHigh, request.time,
                          request.source);
    return;
  }
  if (!requester->IsTimecodeMaster() && !(IsClass(requester, "QuillonMachine") && request.command == 8)) return;
  requester->SetMasterMachine(requester);
  if (execute != 0) {
    ExecuteMachineRequest(group, requester, request.command, request.value, request.valueHigh, request.time,
                          request.source);
  }
  for (int i = 0; i < MachineControlGroup::kSlots; ++i) {
    const Ptr<VMachine> m = group.GetMachine(i);
    if (!m || m.get() == requester.get()) continue;
    if (!m->IsChaseEnabled() && !m->IsTimecodeMaster()) continue;
    m->SetMasterMachine(requester);
    if (request.command == 11 || request.command == 12) {
      LogMessage("Ignoring ff or rew");
      continue;
    }
    if (request.command >= 13 && request.command <= 18) continue;
    ExecuteMachineRequest(group, m, request.command, request.value, request.valueHigh, request.time, request.source);
  }
  // The self-reference would keep the requester alive for ever: a master follows nobody.
  requester->SetMasterMachine(Ptr<VMachine>());
}
