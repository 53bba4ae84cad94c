/*
 * Turns a controller's 9-pin messages into presets and posted machine requests, and presents the
 * program's transport, position and presets back to that controller. HandleMessage picks the
 * actions that HandleSlaveAction carries out; the rest go to the base class. In the other
 * direction the transport methods set mode and speed, and UpdateKernelReplyData copies the
 * resulting state into the reply block of a single-port connection. Preset changes are written to
 * this machine and to its target, and several getters ask the target first. The target and the cue
 * point share one lock, which is released before the target is called.
 */
#include "control/machines/NinePinSlaveMachine.h"

#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/RackController.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kSlaveSource = 2;
constexpr int32_t kActionRecord = 8;
constexpr int32_t kActionEditOn = 5;

// Requests carry a plain integer, so an undefined time is tested first and travels as
// kUndefinedSamples rather than being rounded like a real position.
int64_t SlaveSamplesOf(const SAMPLE64& t) {
  if (t.IsUndefined()) return SAMPLE64::kUndefinedSamples;
  return int64_t(std::llround(t.GetSamples()));
}

// Narrows each UTF-16 unit to one char for the log, which is lossless only while the time text is
// ASCII.
std::string SlaveTimeText(const SAMPLE64& t) {
  std::string out;
  for (const char16_t* p = t.ToString(); *p; ++p) out.push_back(char(*p));
  return out;
}

// A slave the rack adds drives the rack's first machine and answers a controller's
// device-type request as a PAL Betacam.
void SlaveTakeRackTarget(const Ptr<VMachine>& slave, const Ptr<VMachine>& target) {
  // A machine of another class is left untouched.
  auto* machine = dynamic_cast<NinePinSlaveMachine*>(slave.get());
  if (machine == nullptr) return;
  machine->SetTargetMachine(target);
  machine->SetReportedDeviceType(NinePinSlaveMachine::kEmulatedDeviceType);
}

// Constant-initialised in the rack's source, so the order of the two does not matter.
[[maybe_unused]] const bool g_slaveTargetSetterInstalled = (SetNinePinSlaveTargetSetter(&SlaveTakeRackTarget), true);

}  // namespace

// --- ADR points. ---

AdrPointQueue& TheAdrPointQueue() {
  // Constructed on the first call, so callers need not care about static initialisation order
  // between source files.
  static AdrPointQueue queue;
  return queue;
}

// --- Slave. ---

NinePinSlaveMachine::NinePinSlaveMachine() : NinePinMasterMachine(false) {}

NinePinSlaveMachine::~NinePinSlaveMachine() {
  std::lock_guard<std::mutex> lock(m_targetLock);
  m_target = Ptr<VMachine>();
}

void NinePinSlaveMachine::SetConnection(VConnection* connection) {
  NinePinMasterMachine::SetConnection(connection);
  // Cleared before the class check, so a null connection or one of another class leaves no stale
  // pointer. The static_cast relies on the class name compared just above it; users of m_reply
  // must test it for null.
  m_reply = nullptr;
  if (connection != nullptr && std::strcmp(connection->GetClassName(), "SinglePortConnection") == 0) {
    m_reply = static_cast<SinglePortConnection*>(connection);
  }
}

void NinePinSlaveMachine::CopySettingsFrom(VMachine& other) {
  VMachine::CopySettingsFrom(other);
  if (m_reply != nullptr) m_reply->SetKernelReply(true, GetSettings().kernelMode);
}

// Calls VMachine's version directly, stepping over the master's override, because a slave answers
// a controller and does not poll a deck. The position is then either copied from the LTC machine
// (reference 1) or advanced by the playhead.
void NinePinSlaveMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  VMachine::ProcessVsync(msTime, tick, masterTime);
  if (GetSettings().ninePinMasterReference == 1) {
    const Ptr<VMachine> ltc = PciCommsCard().GetLtcMachine();
    // Without an LTC machine the position stays as it was, and the kernel reply is not refreshed
    // in this field either.
    if (!ltc) return;
    std::lock_guard<std::recursive_mutex> lock(PositionLock());
    SetReportedPosition(ltc->GetReportedTime(), msTime, tick);
  } else {
    IncrementPlayhead(msTime, tick);
  }
  if (GetSettings().kernelMode == 1) UpdateKernelReplyData(msTime, tick);
}

// Deliberately empty: it overrides the master's following, so master time moves nothing here.
void NinePinSlaveMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)tick, (void)msTime, (void)masterTime;
}

// Fills the reply block with a snapshot of position, points, presets and status. A negative tick
// means "now": the current time is used and the tick is derived from the card's frame count.
// Otherwise the position is computed for the given tick and millisecond time. Does nothing without
// a single-port connection.
void NinePinSlaveMachine::UpdateKernelReplyData(int64_t msTime, int32_t tick) {
  if (m_reply == nullptr) return;
  int32_t frame;
  if (tick < 0) {
    frame = FRAME(GetCurrentTime()).GetValue();
    // Ticks run at two per card frame, hence the doubling here and the halving when the output
    // offset is formed.
    tick = int32_t(2 * PciCommsCard().GetVsyncFrameCount());
  } else {
    frame = FRAME(GetTimeAt(tick, msTime)).GetValue();
  }
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  const uint8_t fps = uint8_t(rate.GetRoundedRate());
  const uint8_t drop = rate.IsDropFrame() ? 1 : 0;
  // An undefined in or out point is sent as frame 0.
  auto frameOf = [](const SAMPLE64& t) { return t.IsDefined() ? FRAME(t).GetValue() : 0; };
  plat::CardReplyBlock r{};
  r.currentFrame = frame;
  r.currentFps = r.inFps = r.outFps = r.prerollFps = fps;
  r.currentDrop = r.inDrop = r.outDrop = r.prerollDrop = drop;
  r.inFrame = frameOf(GetInPoint());
  r.outFrame = frameOf(GetOutPoint());
  // The preroll the controller preset (or the rack's), as the machine answers it without
  // kernel replies; 75 frames until there is one.
  const int32_t preroll = frameOf(GetPrerollTime());
  r.prerollFrame = preroll > 0 ? preroll : 75;
  EncodeStatus(r.status);
  const int64_t type = GetDeviceType();
  // The type is split into two bytes: 0x1234 gives 0x12 high and 0x34 low; higher bits are
  // dropped.
  r.deviceTypeHigh = uint8_t(type >> 8);
  r.deviceTypeLow = uint8_t(type);
  r.editPreset = GetEditPresetStatusByte();
  r.recordPreset = GetArmedTracksNibble();
  m_reply->WritePortSettings(r);
  if (plat::CardTimecodeBlock* block = m_reply->GetKernelPortBlock()) {
    block->fps = fps;
    block->drop = drop;
    block->outputValid = 1;
    block->outputRelative = 1;
    // Card frame count minus timecode frame. At tick 2000 and frame 900 this is 1000 - 900 = 100,
    // and it stays 100 during normal play because both sides advance together; a locate or another
    // speed changes it.
    block->outputValue = tick / 2 - frame;
  }
}

// --- Transport: the program's transport tells the controller what it does. ---

bool NinePinSlaveMachine::Locate(const SAMPLE64& target) {
  // Speed drops to 0 without choosing a new transport mode. With the LTC reference the target is
  // not applied, since ProcessVsync takes the position from LTC.
  SetSpeedOnly(0);
  if (GetSettings().ninePinMasterReference != 1) {
    std::lock_guard<std::recursive_mutex> lock(PositionLock());
    SetReportedPosition(target + GetOffset(), GetMillisecondTime(), 0);
  }
  return true;
}

bool NinePinSlaveMachine::Play() {
  // The same tick is stored as the play start and used for the reply block, so both describe the
  // same field.
  m_playStartTick.store(2 * PciCommsCard().GetVsyncFrameCount());
  // Speeds are in units of 1/10000 of play speed: 10000 is normal play, -10000 reverse play, and
  // 200000 in FastForward is twenty times play speed.
  SetTransport(kModePlay, 10000);
  UpdateKernelReplyData(GetMillisecondTime(), int32_t(m_playStartTick.load()));
  return true;
}

bool NinePinSlaveMachine::Stop() {
  SetTransport(kModeStop, 0);
  UpdateKernelReplyData(GetMillisecondTime(), -1);
  return true;
}

bool NinePinSlaveMachine::Record(const SAMPLE64& inTime) {
  (void)inTime;
  SetTransport(kModeRecord, 10000);
  return true;
}

bool NinePinSlaveMachine::ReversePlay() {
  SetTransport(kModeVarispeed, -10000);
  return true;
}

bool NinePinSlaveMachine::Jog(int32_t speed) {
  SetTransport(kModeJog, speed);
  UpdateKernelReplyData(GetMillisecondTime(), -1);
  return true;
}

bool NinePinSlaveMachine::Shuttle(int32_t speed) {
  SetTransport(kModeShuttle, speed);
  UpdateKernelReplyData(GetMillisecondTime(), -1);
  return true;
}

bool NinePinSlaveMachine::Varispeed(int32_t speed) {
  SetTransport(kModeVarispeed, speed);
  UpdateKernelReplyData(GetMillisecondTime(), -1);
  return true;
}

bool NinePinSlaveMachine::FastForward() {
  SetTransport(kModeFastForward, 200000);
  return true;
}

bool NinePinSlaveMachine::Rewind() {
  SetTransport(kModeRewind, -200000);
  return true;
}

// Cued needs all three: stopped, a defined cue point, and a reported time equal to it, with no
// tolerance added here.
bool NinePinSlaveMachine::IsCued() {
  const SAMPLE64 cue = GetCuePoint();
  return IsStopped() && cue.IsDefined() && GetReportedTime() == cue;
}

// --- Presets, mirrored on the target machine. ---

void NinePinSlaveMachine::SetTargetMachine(const Ptr<VMachine>& machine) {
  std::lock_guard<std::mutex> lock(m_targetLock);
  m_target = machine;
}

// Returns the pointer by value, so callers can use the target after the lock is released and never
// call into another machine while holding it.
Ptr<VMachine> NinePinSlaveMachine::GetTargetMachine() {
  std::lock_guard<std::mutex> lock(m_targetLock);
  return m_target;
}

void NinePinSlaveMachine::SetCuePoint(const SAMPLE64& t) {
  std::lock_guard<std::mutex> lock(m_targetLock);
  m_cuePoint = t;
}

SAMPLE64 NinePinSlaveMachine::GetCuePoint() {
  std::lock_guard<std::mutex> lock(m_targetLock);
  return m_cuePoint;
}

// The local copy is set even when there is a target, so the machine's own presets are up to date
// if the target is removed.
void NinePinSlaveMachine::SetEditPresetTrack(int32_t track, bool on, bool apply) {
  VMachine::SetEditPresetTrack(track, on, apply);
  if (const Ptr<VMachine> t = GetTargetMachine()) t->SetEditPresetTrack(track, on, apply);
}

void NinePinSlaveMachine::SetRecordPresetTrack(int32_t track, bool on, bool apply) {
  VMachine::SetRecordPresetTrack(track, on, apply);
  if (const Ptr<VMachine> t = GetTargetMachine()) t->SetRecordPresetTrack(track, on, apply);
}

void NinePinSlaveMachine::SetPresetFlag(bool on, bool apply) {
  VMachine::SetPresetFlag(on, apply);
  if (const Ptr<VMachine> t = GetTargetMachine()) t->SetPresetFlag(on, apply);
}

// Both results are ignored; success is reported whatever the target answers.
bool NinePinSlaveMachine::ArmPresetTracks(bool on) {
  VMachine::ArmPresetTracks(on);
  if (const Ptr<VMachine> t = GetTargetMachine()) t->ArmPresetTracks(on);
  return true;
}

bool NinePinSlaveMachine::IsRecordPresetTrack(int32_t track) {
  if (const Ptr<VMachine> t = GetTargetMachine()) return t->IsRecordPresetTrack(track);
  return VMachine::IsRecordPresetTrack(track);
}

bool NinePinSlaveMachine::IsTrackArmed(int32_t track) {
  if (const Ptr<VMachine> t = GetTargetMachine()) return t->IsTrackArmed(track);
  return VMachine::IsTrackArmed(track);
}

// The target's state wins when there is one; the qualified call reads this machine's own flag
// instead of the status bit the master class decodes.
bool NinePinSlaveMachine::GetPresetFlag() {
  if (const Ptr<VMachine> t = GetTargetMachine()) return t->GetPresetFlag();
  return VMachine::GetPresetFlag();
}

bool NinePinSlaveMachine::IsMachineTrackPreset(int32_t track) {
  return IsEditPresetTrack(track) && AreTracksArmed();
}

void NinePinSlaveMachine::SetReportedDeviceType(int64_t type) {
  SetDeviceType(type);
  const char* name = ninepin::DeviceTypeName(type);
  // An unlisted type is still kept as the reported number; only the name falls back.
  if (name == nullptr) {
    LogMessage("Device type %llx is not in the 9-pin device table", static_cast<unsigned long long>(type));
    name = "Generic";
  }
  std::u16string wide;
  for (const char* p = name; *p; ++p) wide.push_back(char16_t(uint8_t(*p)));
  SetName(wide);
}

// With a target, an armed machine gives 0x40 plus tracks 0 and 1 in the low bits and 0x10 for the
// preset flag: track 0 with the flag is 0x51. Without one, four tracks are reported together with
// the controller's extra bits: tracks 0 and 2 give 0x45, or 0x55 with the flag. Either way the
// result is 0 while nothing is armed.
uint8_t NinePinSlaveMachine::GetEditPresetStatusByte() {
  if (const Ptr<VMachine> t = GetTargetMachine()) {
    if (!t->AreTracksArmed()) return 0;
    return uint8_t(0x40 | (t->IsEditPresetTrack(0) ? 1 : 0) | (t->IsEditPresetTrack(1) ? 2 : 0) |
                   (t->GetPresetFlag() ? 0x10 : 0));
  }
  uint8_t nibble = 0;
  for (int i = 0; i < 4; ++i) nibble = uint8_t(nibble | (VMachine::IsEditPresetTrack(i) ? 1 << i : 0));
  if (!AreTracksArmed()) return 0;
  if (VMachine::GetPresetFlag()) return uint8_t(nibble | 0x50 | m_extraPresetFlags.load());
  return nibble ? uint8_t(nibble | 0x40 | m_extraPresetFlags.load()) : m_extraPresetFlags.load();
}

// Returns a full byte, one bit per track for eight tracks. With a target the byte is rebuilt from
// its presets and is 0 unless it is armed; otherwise the last record-preset byte received is
// echoed.
uint8_t NinePinSlaveMachine::GetArmedTracksNibble() {
  if (const Ptr<VMachine> t = GetTargetMachine()) {
    uint8_t b = 0;
    if (t->AreTracksArmed()) {
      for (int i = 0; i < 8; ++i) b = uint8_t(b | (t->IsRecordPresetTrack(i) ? 1 << i : 0));
    }
    return b;
  }
  return m_recordPresetByte.load();
}

// --- The controller's commands. ---

void NinePinSlaveMachine::HandleMessage(int32_t action, const uint8_t* message, int length) {
  if ((action >= 1 && action <= 29) || action == 34) {
    if ((action == kActionRecord || action == kActionEditOn) &&
        ninepin::Checksum(message, length - 1) != message[length - 1]) {
      // Line noise must not start a take.
      LogMessage("Sony %s with a bad checksum ignored", action == kActionRecord ? "Record" : "Edit On");
      return;
    }
    HandleSlaveAction(action, message, length);
    return;
  }
  NinePinMasterMachine::HandleMessage(action, message, length);
}

void NinePinSlaveMachine::HandleSlaveAction(int32_t action, const uint8_t* message, int length) {
  (void)length;
  // The low nibble of the first byte is the data count, and data starts after the two command
  // bytes: a first byte of 0x24 announces four data bytes.
  const int count = message[0] & 0x0F;
  const uint8_t* data = message + 2;
  Ptr<VMachine> self(this);
  int64_t value = 0;
  SAMPLE64 t;
  switch (action) {
    case 0:
      return;
    case 1:
      if (count < 4 || !DecodeTime(data, &t)) return;
      SetCuePoint(t);
      value = SlaveSamplesOf(t);
      break;
    case 2: case 3: case 4: case 5: case 6: case 7:
      break;
    case 10: {
      // Preroll is turned into a cue-up: the in point less the preroll is posted as action 1, not
      // 10. An in point of 01:00:10:00 with five seconds of preroll cues to 01:00:05:00.
      t = GetInPoint() - GetPrerollTime();
      SetCuePoint(t);
      LogMessage("Sony preroll %s", SlaveTimeText(t).c_str());
      PostMachineRequest64(self, 1, kSlaveSource, SlaveSamplesOf(t));
      return;
    }
    case 13: case 14: case 15: case 16: case 17: case 18: {
      const int n = count > 2 ? 2 : count;
      // At most two speed bytes are decoded, then scaled to the transport's units: half speed,
      // 0.5, becomes 5000.
      value = int64_t(std::llround(ninepin::GetJogVarSpeed(data, n) * 10000.0));
      break;
    }
    case 19:
      LogMessage("Sony auto mode off");
      m_autoMode.store(false);
      return;
    case 20:
      LogMessage("Sony auto mode on");
      m_autoMode.store(true);
      break;
    case 21: {
      LogMessage("Edit Preset received");
      LogMessage("%02x %02x %02x %02x", message[0], message[1], count > 0 ? data[0] : 0, count > 1 ? data[1] : 0);
      if (count < 1) return;
      // The top bit of the record byte queues an undefined time as a trigger, while action 34
      // queues a decoded one. The presets below are still processed.
      if (m_trap.load() && count > 1 && (data[1] & 0x80)) {
        LogMessage("Trap remote command!");
        TheAdrPointQueue().Push(SAMPLE64::Undefined());
      }
      const uint8_t first = data[0];
      m_extraPresetFlags.store(uint8_t(first & 0x60));
      if (count > 1) m_recordPresetByte.store(data[1]);
      // Read back from the stored byte, so a one-byte message keeps the earlier record tracks. For
      // data 0x51 0x03, edit track 0, record tracks 0 and 1 and the preset flag are set, and the
      // tracks are armed.
      const uint8_t record = m_recordPresetByte.load();
      for (int track = 0; track < 8; ++track) {
        SetRecordPresetTrack(track, (record >> track) & 1, false);
        SetEditPresetTrack(track, track < 4 && ((first >> track) & 1), false);
      }
      const bool flag = (first & 0x10) != 0;
      SetPresetFlag(flag, true);
      // The extra bits 0x60 alone do not arm; with no tracks and no flag this disarms.
      ArmPresetTracks(record != 0 || (first & 0x0F) != 0 || flag);
      return;
    }
    case 22:
      if (count < 4 || !DecodeTime(data, &t)) return;
      SetPrerollTime(t);
      value = SlaveSamplesOf(t);
      break;
    case 23:
      SetInPoint(GetReportedTime());
      break;
    case 24:
      SetOutPoint(GetReportedTime());
      break;
    case 25:
      if (count >= 4 && DecodeTime(data, &t)) SetInPoint(t);
      return;
    case 26:
      if (count >= 4 && DecodeTime(data, &t)) SetOutPoint(t);
      return;
    case 28:
      SetInPoint(SAMPLE64::Undefined());
      break;
    case 29:
      SetOutPoint(SAMPLE64::Undefined());
      break;
    case 34:
      // The time begins at the second data byte, so five bytes are required instead of four.
      if (count < 5 || !DecodeTime(data + 1, &t)) return;
      LogMessage("Adr point set to %s", SlaveTimeText(t).c_str());
      TheAdrPointQueue().Push(t);
      return;
    default:
      LogMessage("Error unknown Action %d", action);
      break;
  }
  // Cases that break arrive here, with value 0 unless they set it; cases that return have either
  // posted their own request or need none.
  PostMachineRequest64(self, action, kSlaveSource, value);
}
