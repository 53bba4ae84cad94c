/*
 * Keeps a gapless table of machines, with face plates and record states in parallel arrays, and
 * runs a timed record pass over them. StartRecordPreroll and PrerollAll send the machines to a
 * point and set the state; ProcessTick then moves that state on through waiting and playing, and
 * calls DropInSteps to start and stop recording. The state and several flags are atomics that
 * other threads may change without the rack lock, so the tick works on a copy of the state. Calls
 * that may block or destroy objects are mostly made on local handles after the lock is released.
 */
#include "control/machines/MachineControlGroup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/card/MultiPortCommProcessor.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

std::string TimeText(const SAMPLE64& t) { return plat::Utf16ToUtf8(t.ToString(true)); }

// Rounds a rate to whole units, so 30000/1001 gives 30. A zero or negative denominator counts as
// 1.
int32_t RoundedRate(int32_t numerator, int32_t denominator) {
  return int32_t(std::lround(double(numerator) / double(denominator <= 0 ? 1 : denominator)));
}

// A null handle is simply not of the class, so loops over the slot table can call this without a
// null test.
bool IsClass(const Ptr<VMachine>& m, const char* key) { return m && std::strcmp(m->GetClassName(), key) == 0; }

}  // namespace

// 250 frames are ten seconds at the default 25 frames per second.
MachineControlGroup::MachineControlGroup() : m_prerollTime(SAMPLE64(FRAME(250))) {}

MachineControlGroup::~MachineControlGroup() {
  // Locals are destroyed in reverse order of declaration, so the face plates go before the rack's
  // handles on the machines they show.
  std::array<Ptr<VMachine>, kSlots> machines;
  std::array<std::unique_ptr<MachineFacePlate>, kSlots> plates;
  Ptr<VMachine> own;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    // Each machine may hold a handle on the master it chases. Clearing these stops machines from
    // keeping one another alive after the rack lets go.
    for (auto& m : m_machines) {
      if (m) m->SetMasterMachine(Ptr<VMachine>());
    }
    machines.swap(m_machines);
    plates.swap(m_facePlates);
    own = m_ownMachine;
    m_ownMachine = Ptr<VMachine>();
  }
  // The callback carries a raw pointer to this group, and a machine may outlive the group through
  // another holder, so it has to be removed here.
  for (int i = 1; i < kSlots; ++i) {
    if (machines[size_t(i)]) machines[size_t(i)]->SetStateCallback(nullptr, nullptr);
  }
  if (machines[0]) machines[0]->SetStateCallback(nullptr, nullptr);
  // Face plates and machines go here, outside the lock.
}

// Any pointer may be null. The four values are copied under one lock hold, so they belong to the
// same tick.
void MachineControlGroup::GetReferenceRate(int32_t* numerator, int32_t* denominator, bool* drop, uint8_t* flag) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  if (numerator) *numerator = m_refNumerator;
  if (denominator) *denominator = m_refDenominator;
  if (drop) *drop = m_refDrop;
  if (flag) *flag = m_refFlag;
}

// --- Slots. ---

int MachineControlGroup::AddMachine(const Ptr<VMachine>& machine, std::unique_ptr<MachineFacePlate> facePlate) {
  if (!machine) return -1;
  int slot = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    // RemoveMachine closes gaps, so the first free slot is also the end of the occupied run.
    for (int i = 0; i < kSlots; ++i) {
      if (!m_machines[size_t(i)]) {
        slot = i;
        break;
      }
    }
    if (slot >= 0) {
      // Rate changes reach only machines already in the table, so a newcomer is given the rack's
      // current rates here.
      machine->SetSampleRate(m_sampleNumerator, m_sampleDenominator);
      machine->SetFrameRate(m_frameNumerator, m_frameDenominator, m_drop);
      m_machines[size_t(slot)] = machine;
      if (facePlate) {
        facePlate->SetMachine(machine, slot);
        facePlate->SetCorrectedDisplay(m_correctedDisplay.load());
        facePlate->Show();
      }
      m_facePlates[size_t(slot)] = std::move(facePlate);
      machine->SetStateCallback(&HandleMachineRequest, this);
      // Slot 0 is free only while the rack is empty, so there is no earlier master in the table
      // that would have to resign.
      if (slot == 0) {
        machine->BecomeTimecodeMaster();
        m_masterIndex = 0;
      }
      RefreshFacePlate(slot);
      m_changed.store(true);
    }
  }
  // Raised after the lock is released, so the tick is not held up if the warning waits for the
  // user.
  if (slot < 0) UserWarning(u"Out of machines... sorry");
  return slot;
}

// The pointer does not own the plate. It survives a shift to another slot, but not
// ReplaceFacePlate or the removal of its machine.
MachineFacePlate* MachineControlGroup::GetFacePlate(int slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_facePlates[size_t(slot)].get();
}

// A null plate leaves the machine without one. An empty slot is left as it is. Unlike AddMachine,
// this does not call Show on the new plate.
void MachineControlGroup::ReplaceFacePlate(int slot, std::unique_ptr<MachineFacePlate> plate) {
  if (slot < 0 || slot >= kSlots) return;
  std::unique_ptr<MachineFacePlate> old;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    if (!m_machines[size_t(slot)]) return;
    if (plate) {
      plate->SetMachine(m_machines[size_t(slot)], slot);
      plate->SetCorrectedDisplay(m_correctedDisplay.load());
    }
    old = std::move(m_facePlates[size_t(slot)]);
    m_facePlates[size_t(slot)] = std::move(plate);
  }
}

// Works in two lock holds. The first picks the machine and refuses the own machine; the second
// takes it out of the table. The warning and the detaching of the generator happen between them,
// without the lock.
void MachineControlGroup::RemoveMachine(int slot) {
  if (slot < 0 || slot >= kSlots) {
    LogMessage("ERROR - illegal machine index");
    return;
  }
  Ptr<VMachine> removed;
  std::unique_ptr<MachineFacePlate> plate;
  std::u16string ownType;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    removed = m_machines[size_t(slot)];
    if (!removed) return;
    if (removed.get() == m_ownMachine.get()) {
      ownType = plat::Utf8ToUtf16(m_ownMachine->GetTypeName());
      removed = Ptr<VMachine>();
    }
  }
  if (!ownType.empty()) {
    UserWarning(u"You cannot remove the %s machine", ownType.c_str());
    return;
  }
  // The card's generator leaves the rack: generation off (the processor keeps the machine).
  if (IsClass(removed, "LTC Generator")) PciCommsCard().DetachLtcGenerator();
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    // The slot may have changed while the lock was free, so it is compared again. A null handle,
    // as left by the refusal of the own machine, also ends here.
    if (!removed || m_machines[size_t(slot)].get() != removed.get()) return;  // changed meanwhile
    // Worked out before the shift below, after which the slot number stands for a different
    // machine.
    const bool wasMaster = removed->IsTimecodeMaster() || m_masterIndex == slot;
    // Any machine may still point at the one being removed. ProcessTick gives chasing machines the
    // current master again.
    for (auto& m : m_machines) {
      if (m) m->SetMasterMachine(Ptr<VMachine>());
    }
    plate = std::move(m_facePlates[size_t(slot)]);
    m_machines[size_t(slot)] = Ptr<VMachine>();
    // Closes the gap: removing slot 1 of 0 to 3 moves 2 to 1 and 3 to 2, and leaves 3 empty. Plate
    // and record state must move with their machine, since all three arrays share one index. The
    // source handle is reset explicitly, so nothing depends on what a move leaves behind.
    for (int i = slot; i + 1 < kSlots; ++i) {
      m_machines[size_t(i)] = std::move(m_machines[size_t(i + 1)]);
      m_machines[size_t(i + 1)] = Ptr<VMachine>();
      m_facePlates[size_t(i)] = std::move(m_facePlates[size_t(i + 1)]);
      m_recordStates[size_t(i)] = m_recordStates[size_t(i + 1)];
      if (m_facePlates[size_t(i)]) m_facePlates[size_t(i)]->SetSlot(i);
    }
    m_recordStates[kSlots - 1] = 0;
    // The master moved down with the rest: with the master in slot 3, removing slot 1 makes its
    // index 2.
    if (m_masterIndex > slot) --m_masterIndex;
    if (wasMaster) {
      // Starts from no master, so an index still at -1 after the loop means that no remaining
      // machine qualified. The lowest suitable slot wins; the last slot is skipped because the
      // shift has emptied it.
      m_masterIndex = -1;
      for (int i = 0; i < kSlots - 1; ++i) {
        const Ptr<VMachine>& m = m_machines[size_t(i)];
        if (m && m->CanBeTimecodeMaster()) {
          SetTimecodeMaster(i);
          break;
        }
      }
      if (m_masterIndex < 0) LogMessage("No machines in RACK can master... what do we do??");
    }
    m_changed.store(true);
  }
  // The callback goes first, so that resigning cannot call back into the group.
  removed->SetStateCallback(nullptr, nullptr);
  removed->ResignTimecodeMaster();
  // The face plate and, when nobody else holds it, the machine go here, outside the lock.
}

Ptr<VMachine> MachineControlGroup::GetMachine(int slot) {
  if (slot < 0 || slot >= kSlots) {
    LogMessage("Index out of range in Get Machine (MachineControlGroup) -- %d", slot);
    return Ptr<VMachine>();
  }
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_machines[size_t(slot)];
}

int MachineControlGroup::GetMachineCount() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  int n = 0;
  for (auto& m : m_machines) n += m ? 1 : 0;
  return n;
}

int MachineControlGroup::FindSlot(const VMachine* machine) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  for (int i = 0; i < kSlots; ++i) {
    // An empty slot holds null, so without the second test a null argument would match the first
    // free slot.
    if (m_machines[size_t(i)].get() == machine && machine != nullptr) return i;
  }
  return -1;
}

// Takes no lock itself; the callers hold the rack lock. An invalid slot or a missing plate is
// ignored.
void MachineControlGroup::RefreshFacePlate(int slot) {
  if (slot >= 0 && slot < kSlots && m_facePlates[size_t(slot)]) m_facePlates[size_t(slot)]->Refresh();
}

// --- Timecode master. ---

bool MachineControlGroup::SetTimecodeMaster(int slot) {
  // -1 is a valid request: the present master resigns and nobody follows. A slot in range but
  // empty has the same effect, because MasterIndexLocked reports -1 for it.
  if (slot == -1) {
    LogMessage("Set No timecode Master");
  } else if (slot < -1 || slot >= kSlots) {
    LogMessage("ERROR - SetTimecodeMaster - invalid machineNum = %d", slot);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  if (!GetMaster()) LogMessage("SetTimecodeMaster() - No existing tc master");
  const Ptr<VMachine> machine = slot >= 0 ? m_machines[size_t(slot)] : Ptr<VMachine>();
  if (machine) {
    // Checked before anyone resigns, so a refusal leaves the present master in place.
    if (!machine->CanBeTimecodeMaster()) {
      LogMessage("Machine can not Timecode-Master");
      return false;
    }
    // MasterIndexLocked does not count a transport-capable machine whose chase is off, so the new
    // master would otherwise be ignored.
    if (!machine->IsChaseEnabled()) machine->SetChaseEnabled(true);
  }
  // The others resign before the new master takes over, so two machines do not hold the role at
  // once.
  for (int i = 0; i < kSlots; ++i) {
    const Ptr<VMachine>& m = m_machines[size_t(i)];
    if (m && m.get() != machine.get() && m->IsTimecodeMaster()) {
      m->ResignTimecodeMaster();
      RefreshFacePlate(i);
    }
  }
  m_masterIndex = slot;
  if (machine) {
    machine->BecomeTimecodeMaster();
    RefreshFacePlate(slot);
  }
  m_changed.store(true);
  return true;
}

// The caller must hold the rack lock. Returns the index of a usable master, which can be -1
// although m_masterIndex names a slot.
int MachineControlGroup::MasterIndexLocked() {
  const int index = m_masterIndex;
  if (index == -1) return -1;
  if (index < 0 || index >= kSlots) {
    LogMessage("ERROR - invalid currentMasterNum = %d", index);
    return -1;
  }
  const Ptr<VMachine>& m = m_machines[size_t(index)];
  if (!m) {
    LogMessage("Machine does not exist");
    return -1;
  }
  // Only the answer changes here, not m_masterIndex, so switching chase back on restores the same
  // master.
  if (!m->IsChaseEnabled() && m->CanControlTransport()) return -1;
  return index;
}

int MachineControlGroup::GetMasterIndex() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return MasterIndexLocked();
}

Ptr<VMachine> MachineControlGroup::GetMaster() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  const int index = MasterIndexLocked();
  return index < 0 ? Ptr<VMachine>() : m_machines[size_t(index)];
}

// Counts the machines' own flags rather than using m_masterIndex, so it can return 1 while
// GetMaster returns null, for example when the master's chase is off.
int MachineControlGroup::CountMasters() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  int n = 0;
  for (auto& m : m_machines) n += (m && m->IsTimecodeMaster()) ? 1 : 0;
  return n;
}

void MachineControlGroup::ResetMasterReferences() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  for (auto& m : m_machines) {
    if (m) m->SetMasterMachine(Ptr<VMachine>());
  }
}

Ptr<VMachine> MachineControlGroup::GetOwnMachine() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_ownMachine;
}

void MachineControlGroup::SetOwnMachine(const Ptr<VMachine>& machine) {
  // Declared before the lock guard, so the previous handle is dropped only after the lock has been
  // released.
  Ptr<VMachine> old;
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  old = m_ownMachine;
  m_ownMachine = machine;
}

// --- Rates and settings. ---

void MachineControlGroup::SetFrameRate(int32_t numerator, int32_t denominator, bool drop) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    for (auto& m : m_machines) {
      if (m) m->SetFrameRate(numerator, denominator, drop);
    }
    m_frameNumerator = numerator;
    // A zero or negative denominator is stored as 1, so 25/0 becomes 25/1 here and in the system
    // rate below.
    m_frameDenominator = denominator <= 0 ? 1 : denominator;
    m_drop = drop;
    m_changed.store(true);
    // Under the rack lock, so a tick never reads the time domain half rewritten.
    SetSystemFrameRate(FrameRate(numerator, m_frameDenominator, drop));
  }
}

void MachineControlGroup::GetFrameRate(int32_t* numerator, int32_t* denominator, bool* drop) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  if (numerator) *numerator = m_frameNumerator;
  if (denominator) *denominator = m_frameDenominator;
  if (drop) *drop = m_drop;
}

void MachineControlGroup::SetSampleRate(int32_t numerator, int32_t denominator) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    for (auto& m : m_machines) {
      if (m) m->SetSampleRate(numerator, denominator);
    }
    m_sampleNumerator = numerator;
    m_sampleDenominator = denominator <= 0 ? 1 : denominator;
    m_changed.store(true);
    SetSystemSampleRate(numerator, m_sampleDenominator);
  }
}

void MachineControlGroup::SetCorrectedDisplay(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  for (auto& plate : m_facePlates) {
    if (plate) plate->SetCorrectedDisplay(on);
  }
  // Kept so that plates added or replaced later start with the same setting.
  m_correctedDisplay.store(on);
}

void MachineControlGroup::SetName(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  // Cuts the name to at most 64 UTF-16 code units.
  m_name = name.substr(0, 64);
}

std::u16string MachineControlGroup::GetName() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_name;
}

void MachineControlGroup::SetMasterMode(int32_t mode) {
  m_masterMode.store(mode);
  m_changed.store(true);
}

void MachineControlGroup::SetRecordIn(const SAMPLE64& t) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_recordIn = t;
  m_changed.store(true);
}

void MachineControlGroup::SetRecordOut(const SAMPLE64& t) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_recordOut = t;
  m_changed.store(true);
}

SAMPLE64 MachineControlGroup::GetRecordIn() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  // Only the returned value is cut to whole frames. DropInSteps compares against the stored time,
  // while the preroll point is worked out from whole frames.
  return VMachine::WholeFrames(m_recordIn);
}

SAMPLE64 MachineControlGroup::GetRecordOut() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return VMachine::WholeFrames(m_recordOut);
}

void MachineControlGroup::SetPrerollTime(const SAMPLE64& t) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_prerollTime = t;
  m_changed.store(true);
}

SAMPLE64 MachineControlGroup::GetPrerollTime() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  // An undefined time is handed back as it is, without being rounded to a frame.
  if (m_prerollTime.IsUndefined()) return m_prerollTime;
  return SAMPLE64(m_prerollTime.ToNearestFrame());
}

void MachineControlGroup::SetPlayDelay(float seconds) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  // Counted from the end of the preroll; ProcessTick compares it in milliseconds, so the default
  // 0.05 is 50 ms.
  m_playDelay = seconds;
  m_changed.store(true);
}

void MachineControlGroup::SetPostroll(float seconds) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_postroll = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  m_changed.store(true);
}

float MachineControlGroup::GetPostroll() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_postroll;
}

// Arming and disarming both clear the mark left by a pass that was stopped for bad sync.
void MachineControlGroup::ArmDropIn(bool on) {
  m_dropInArmed.store(on);
  m_syncAbort.store(false);
}

// Machines that are not chasing do not count, and the result is at least 0. With delays of 2, 5
// and 3 frames it is 5, which DropInSteps uses as the earliest start.
int32_t MachineControlGroup::GetMaxRecordDelay() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  int32_t most = 0;
  for (auto& m : m_machines) {
    if (m && m->IsChaseEnabled()) most = std::max(most, m->GetRecordDelayFrames());
  }
  return most;
}

// A record state is 0 before the drop-in, 1 while recording and 2 after the stop. A machine that
// has finished therefore still counts as not idle.
bool MachineControlGroup::AreRecordStatesIdle() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  for (int i = 0; i < kSlots; ++i) {
    const Ptr<VMachine>& m = m_machines[size_t(i)];
    if (m && m->IsChaseEnabled() && m_recordStates[size_t(i)] != 0) return false;
  }
  return true;
}

// A machine drops in only from state 0, so the states must be cleared before it can record again.
void MachineControlGroup::ClearRecordStates() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_recordStates.fill(0);
}

int32_t MachineControlGroup::GetRecordState(int slot) {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return slot >= 0 && slot < kSlots ? m_recordStates[size_t(slot)] : 0;
}

SAMPLE64 MachineControlGroup::GetPrerollPoint() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_prerollPoint;
}

SAMPLE64 MachineControlGroup::GetLastMasterTime() {
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  return m_lastMasterTime;
}

void MachineControlGroup::SetFrameQuery(FrameQuery query, void* data) {
  // Function and data change together under the lock, so the tick cannot pair a new function with
  // old data. The tick calls the query with the rack lock held, and the data must stay valid until
  // it is replaced.
  std::lock_guard<std::recursive_mutex> lock(m_rackLock);
  m_frameQuery = query;
  m_frameQueryData = data;
}

// --- Group transport. ---

void MachineControlGroup::PrerollMachines(const SAMPLE64& point) {
  std::array<Ptr<VMachine>, kSlots> machines;
  {
    // Copying the handles keeps the machines alive while Preroll is called without the lock.
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    machines = m_machines;
  }
  for (auto& m : machines) {
    if (m && (m->IsChaseEnabled() || m->IsTimecodeMaster())) m->Preroll(point);
  }
}

void MachineControlGroup::PrerollAll() {
  // In limbo a tick only services the machines. A tick that had already read the old state may
  // still write its own follow-up state, so limbo is stored again after 40 ms, one frame at 25
  // frames per second.
  m_state.store(kLimbo);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  m_state.store(kLimbo);
  SAMPLE64 point;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    // With record-in at frame 1000 and a preroll of 250 frames, the point is frame 750.
    point = VMachine::WholeFrames(m_recordIn) - SAMPLE64(m_prerollTime.ToNearestFrame());
    m_prerollPoint = point;
  }
  PrerollMachines(point);
  // Set only after the machines have their order. A tick that saw this state with no machine
  // prerolling yet would take the preroll as finished.
  m_state.store(kPrerolling);
}

// The machines play after the wait whichever value is passed. True leads to kRolling, with its
// sync check and automatic stop; false leads to kNormal, without them.
void MachineControlGroup::StartRecordPreroll(bool playAfter) {
  SAMPLE64 point;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    if (m_recordIn.IsUndefined()) {
      point.SetUndefined();
    } else {
      point = VMachine::WholeFrames(m_recordIn) - SAMPLE64(m_prerollTime.ToNearestFrame());
    }
  }
  // Tested before the state is touched, so a missing in point leaves the current transport
  // undisturbed.
  if (point.IsUndefined()) {
    UserMessage(u"No in point to record from");
    return;
  }
  LogMessage("Preroll to %s", TimeText(point).c_str());
  m_state.store(kLimbo);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  m_state.store(kLimbo);
  ClearRecordStates();
  PrerollMachines(point);
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    m_prerollPoint = point;
  }
  m_state.store(playAfter ? kPrerollRecord : kPrerollRoll);
}

// Runs under the rack lock, after the tick has chased the machines. When it ends the pass, it
// returns true and hands the master back through postStopTo, so that the caller can post the stop
// once the lock is released.
bool MachineControlGroup::DropInSteps(const Ptr<VMachine>& master, const SAMPLE64& masterTime, bool allLocked,
                                      Ptr<VMachine>* postStopTo) {
  const int32_t state = m_state.load();
  const SAMPLE64 recordIn = m_recordIn;
  const SAMPLE64 recordOut = m_recordOut;
  // The slowest machine sets the earliest start: record-in 1000 with a largest delay of 5 gives
  // frame 995.
  const SAMPLE64 start = recordIn - SAMPLE64(FRAME(GetMaxRecordDelay()));
  const int32_t framesToStart = FRAME::Distance(FRAME(start), FRAME(masterTime));
  // Last check before anything records: close to the start, lock must have held for at least
  // kSyncCheckLockedTicks ticks. With the start at 995, a master at 993 is inside this zone, and a
  // count of 8 ends the pass.
  if (state == kRolling && AreRecordStatesIdle() && masterTime < start && framesToStart < kSyncCheckFrames &&
      m_lockedTicks.load() < kSyncCheckLockedTicks) {
    LogMessage("ERROR - not all machines in sync - Issuing stop due to bad sync");
    // Disarming also keeps later ticks out of this method.
    m_dropInArmed.store(false);
    m_syncAbort.store(true);
    m_state.store(kNormal);
    *postStopTo = master;
    return true;
  }
  // The armed flag is read again for each slot because ArmDropIn does not take the lock, so
  // disarming takes effect in the middle of the loop.
  for (int i = 0; i < kSlots && m_dropInArmed.load(); ++i) {
    const Ptr<VMachine>& m = m_machines[size_t(i)];
    if (!m) continue;
    const int32_t delay = m->GetRecordDelayFrames();
    int32_t& recordState = m_recordStates[size_t(i)];
    if (recordIn.IsDefined() && allLocked && m->IsChaseEnabled() && m->IsPlaying() && !m->IsRecording() &&
        m->AreTracksArmed() && recordState == 0) {
      const SAMPLE64 now = m->GetCurrentTime();
      // The command goes out early by the machine's own delay. Record-in 1000 with a delay of 3
      // accepts positions from 997 to 1002; a machine already past that is not dropped in late.
      const SAMPLE64 from = recordIn - SAMPLE64(FRAME(delay));
      const SAMPLE64 to = from + SAMPLE64(FRAME(kRecordWindowFrames));
      if (now >= from && now <= to) {
        LogMessage("Recording at %s", TimeText(now).c_str());
        m->ClearTracePending();
        m->DropIn(recordIn, recordOut);
        recordState = 1;
      }
    }
    // The stop is early by the same delay: record-out 1500 with a delay of 3 stops at 1497. State
    // 2 then prevents a second drop-in during this pass.
    if (recordState == 1 && recordOut.IsDefined()) {
      if (m->GetCurrentTime() >= recordOut - SAMPLE64(FRAME(delay))) {
        m->StopRecord(recordOut);
        recordState = 2;
      }
    }
  }
  if (state == kRolling) {
    // Integer division: 25 frames per second gives 12, and 30000/1001 gives 15.
    const int32_t halfSecond = RoundedRate(CurrentTimeDomain().GetRateNumerator(),
                                           CurrentTimeDomain().GetRateDenominator()) / 2;
    bool going = false;
    for (int i = 0; i < kSlots && !going; ++i) {
      const Ptr<VMachine>& m = m_machines[size_t(i)];
      if (!m || !m->IsChaseEnabled()) continue;
      // A machine that is still recording keeps the pass open, even with no record-out set.
      if (m_recordStates[size_t(i)] == 1) going = true;
      const SAMPLE64 now = m->GetCurrentTime();
      // The pass runs on for half a second, so at 25 frames per second a record-out of 1500 keeps
      // it going through frame 1512. Without a record-out, record-in takes its place.
      if (recordOut.IsDefined() && now <= recordOut + SAMPLE64(FRAME(halfSecond))) going = true;
      if (!recordOut.IsDefined() && recordIn.IsDefined() && now <= recordIn + SAMPLE64(FRAME(halfSecond))) going = true;
    }
    if (!going) {
      LogMessage("Issuing stop after record");
      *postStopTo = master;
      // Leaving kRolling keeps the next tick from asking for the stop again.
      m_state.store(kNormal);
      m_stoppedAfterRecord.store(true);
      return true;
    }
  }
  return false;
}

void MachineControlGroup::ProcessTick(bool referenceValid, bool field, int32_t refNumerator, int32_t refDenominator,
                                      bool refDrop, uint8_t refFlag, int64_t msTime, int32_t tick) {
  Ptr<VMachine> postStopTo;
  {
    std::lock_guard<std::recursive_mutex> lock(m_rackLock);
    int masters = 0;
    for (auto& m : m_machines) masters += (m && m->IsTimecodeMaster()) ? 1 : 0;
    if (masters > 1) LogMessage("Too many masters !");
    m_refNumerator = refNumerator;
    m_refDenominator = refDenominator;
    m_refDrop = refDrop;
    m_refFlag = refFlag;
    m_referenceValid.store(referenceValid);
    // Without a reference the counter supplies the field: false, true, false and so on.
    if (!referenceValid) field = (m_parityCounter++ & 1) != 0;
    // The swap setting exchanges which field does the following and which the servicing.
    const bool following = m_swapFieldParity.load() ? !field : field;
    if (following) {
      for (auto& m : m_machines) {
        // Uses the master time stored by the last servicing tick, as this field does not work out
        // a new one.
        if (m) m->FollowMasterTime(tick, msTime, m_lastMasterTime);
      }
      return;
    }
    // Counts servicing ticks only, so the request goes out on every 30th of them.
    if (++m_pollCounter >= kDeviceTypePoll) {
      for (auto& m : m_machines) {
        if (IsClass(m, "9PinSlave")) m->RequestDeviceType();
      }
      m_pollCounter = 0;
    }
    const int masterIndex = MasterIndexLocked();
    const Ptr<VMachine> master = masterIndex >= 0 ? m_machines[size_t(masterIndex)] : Ptr<VMachine>();
    SAMPLE64 masterTime(int64_t(0));
    // With no usable master, the machine in slot 0 supplies the time; an empty rack leaves it at
    // 0.
    const Ptr<VMachine> timeSource = master ? master : m_machines[0];
    if (timeSource) {
      masterTime = timeSource->GetTimeAt(tick, msTime);
      if ((!master || IsClass(timeSource, "QuillonMachine")) && masterTime.IsDefined()) {
        // A moving source is rounded to the nearest frame, while a stopped one goes through the
        // plain FRAME conversion.
        masterTime = timeSource->GetSpeed() != 0 ? SAMPLE64(masterTime.ToNearestFrame()) : SAMPLE64(FRAME(masterTime));
      }
    }
    m_lastMasterTime = masterTime;

    int32_t state = m_state.load();
    // For the paths that return early. The main loop further down makes the same call itself, so
    // each machine is serviced once per servicing tick.
    auto serviceAll = [&] {
      for (auto& m : m_machines) {
        if (m) m->ProcessVsync(msTime, tick, masterTime);
      }
    };
    // The preroll lasts until no chasing machine, nor the master, reports that it is still
    // prerolling.
    if (state == kPrerolling || state == kPrerollRecord || state == kPrerollRoll) {
      bool prerolling = false;
      for (auto& m : m_machines) {
        if (m && (m->IsChaseEnabled() || m->IsTimecodeMaster()) && m->IsPrerolling()) prerolling = true;
      }
      if (prerolling) {
        serviceAll();
        return;
      }
      if (state == kPrerolling) {
        LogMessage("Changed states from %d to normal", state);
        m_state.store(kNormal);
      } else {
        LogMessage("Prerolled -> Wait before play");
        m_waitStart = GetMillisecondTime();
        // 0 means that no wait is running, so a real clock value of 0 is moved to 1.
        if (m_waitStart == 0) m_waitStart = 1;
        m_state.store(state == kPrerollRecord ? kWaitRecord : kWaitRoll);
      }
      serviceAll();
      return;
    }
    if (state == kWaitRecord || state == kWaitRoll) {
      const int32_t frames = m_frameQuery ? m_frameQuery(m_frameQueryData, masterTime) : 0;
      const int64_t now = GetMillisecondTime();
      const bool ownChases = m_ownMachine && m_ownMachine->IsChaseEnabled();
      // Holds the start until the query reports 30 frames, but for less than kFrameQueryWaitMs.
      // This applies only when a query is set and the own machine chases.
      if (m_frameQuery && ownChases && frames < 30 && m_waitStart != 0 && now - m_waitStart < kFrameQueryWaitMs) {
        serviceAll();
        return;
      }
      // The delay runs from the end of the preroll, not from the end of the frame wait. If the
      // frames took 2 seconds, the default 50 ms has long passed and play follows in the same
      // tick.
      if (m_waitStart != 0 && double(now - m_waitStart) > double(m_playDelay) * 1000.0) {
        for (int i = 0; i < kSlots; ++i) {
          const Ptr<VMachine>& m = m_machines[size_t(i)];
          if (m && (m->IsChaseEnabled() || m->IsTimecodeMaster())) {
            LogMessage("Machine %d play", i);
            m->Play();
          }
        }
        m_waitStart = 0;
        // There is no return here: the tick goes on into normal servicing, so chasing begins at
        // once.
        state = state == kWaitRecord ? kRolling : kNormal;
        m_state.store(state);
      } else {
        serviceAll();
        return;
      }
    }
    if (state == kLimbo) {
      LogMessage("In Limbo");
      serviceAll();
      return;
    }
    bool allLocked = true;
    for (auto& m : m_machines) {
      if (!m) continue;
      m->ProcessVsync(msTime, tick, masterTime);
      // The master does not chase itself, and without a master nobody chases.
      if (master && m->IsChaseEnabled() && !m->IsTimecodeMaster()) {
        // The machine's master is the one it chases, whether or not the master has posted
        // a request since (the own machine's play trim aims at the master's time).
        if (m->GetMasterMachine().get() != master.get()) m->SetMasterMachine(master);
        m->ChaseTo(masterTime, master, msTime, tick);
        if (!IsMachineLocked(*m)) allLocked = false;
      }
    }
    // Lock has to be unbroken: a single unlocked machine sets the count back to 0. With no master,
    // or no machine chasing, the tick counts as locked.
    if (!master || allLocked) {
      m_lockedTicks.fetch_add(1);
    } else {
      m_lockedTicks.store(0);
    }
    // Comes after the loop so that the steps use this tick's lock result and count.
    if (master && m_dropInArmed.load()) DropInSteps(master, masterTime, allLocked, &postStopTo);
  }
  // The rack's own request, through the master's state callback, outside the rack lock.
  if (postStopTo) PostMachineRequest(postStopTo, 6, 5);
}
