/*
 * Models a tape-style transport and makes it follow a master. Transport commands set a mode and
 * speed; position reports, or IncrementPlayhead steps, feed GetReportedTime and GetPlayHeadAt,
 * from which the offset-corrected times are derived. ChaseTo compares such a time with the
 * master's and answers with play, varispeed, shuttle or CueUp, while ProcessVsync repeats CueUp
 * until a locate arrives. Settings, names and points sit under m_dataLock, which is not recursive;
 * positions and locate targets have recursive locks, with the chase lock taken before the position
 * lock. Requests leave through a callback run outside these locks.
 */
#include "engines/VMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "base/VArchive.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

// Shared by every machine and not locked: they only rate-limit log lines.
std::atomic<uint32_t> g_cancelCount{0};
// In CueUp this one decides when a varispeed command goes out: on the first of every eleven
// passes, counted over all machines together.
std::atomic<uint32_t> g_cueUpCount{0};
std::atomic<uint32_t> g_playHeadCount{0};
std::atomic<uint32_t> g_varispeedLogs{0};
std::atomic<uint32_t> g_shuttleLogs{0};
std::atomic<uint32_t> g_servoLogs{0};

std::string TimeText(const SAMPLE64& t) { return plat::Utf16ToUtf8(t.ToString(true)); }

// Compares all 16 bytes and copies nothing; a tag needs no terminating zero.
bool CopyTag(const char* a, const char* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace

bool PostMachineRequest(const Ptr<VMachine>& machine, int32_t command, int32_t source) {
  return PostMachineRequest64(machine, command, source, 0);
}

// False means a null machine or one without a callback. True says that the callback was run, not
// that the command succeeded.
bool PostMachineRequest64(const Ptr<VMachine>& machine, int32_t command, int32_t source, int64_t value) {
  if (!machine) return false;
  MachineRequest request;
  request.command = command;
  request.source = source;
  request.SetValue64(value);
  return machine->SendRequest(request);
}

bool PostLocateRequest(const Ptr<VMachine>& machine, int32_t source, const SAMPLE64& time) {
  if (!machine) return false;
  MachineRequest request;
  request.command = 1;
  request.source = source;
  request.time = time;
  return machine->SendRequest(request);
}

bool PostMachineReport(const Ptr<VMachine>& machine, int32_t command, int32_t source, const SAMPLE64& time) {
  if (!machine) return false;
  MachineRequest request;
  // Clearing execute marks this as a report of something that happened; the other post functions
  // leave the field at its default.
  request.execute = 0;
  request.command = command;
  request.source = source;
  request.time = time;
  return machine->SendRequest(request);
}

// -1 stands for no earlier step: the first IncrementPlayhead call then notes its time and moves
// nothing.
VMachine::VMachine() { m_lastIncrementTime.store(-1); }

VMachine::~VMachine() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_master = Ptr<VMachine>();
}

// --- Persistence. ---

void VMachine::Serialize(VArchive& archive) {
  // The same sequence of calls both stores and loads, so its order is the record's layout. A new
  // field has to go behind a version check or a new tag, or older records will be read out of
  // step.
  const bool storing = archive.IsStoring();
  // Loading starts from the present settings, so a field that an older record lacks keeps the
  // machine's current value unless it is set explicitly below.
  MachineSettings s = GetSettings();
  int64_t deviceType = GetDeviceType();
  char16_t name[64] = {};
  if (storing) {
    std::lock_guard<std::mutex> lock(m_dataLock);
    // The array starts zeroed and takes at most 63 units, which leaves the terminator in place for
    // a long name.
    std::copy_n(m_name.data(), std::min<std::size_t>(m_name.size(), 63), name);
  }
  archive.Archive(deviceType);
  archive.ArchiveString(name, 64);
  archive.Archive(s.storedReal1);
  archive.Archive(s.storedReal2);
  archive.Archive(s.settingA);
  archive.Archive(s.chaseMode);
  archive.Archive(s.chaseGain);
  archive.Archive(s.lockTolerance);
  archive.Archive(s.stopMode);
  archive.Archive(s.locateWindow);
  archive.Archive(s.locateMode);
  archive.Archive(s.prerollSpeed);
  archive.Archive(s.delayFrames);
  archive.Archive(s.recordMode);
  archive.Archive(s.editOffMode);
  archive.Archive(s.editPresetTracks);
  archive.Archive(s.recordPresetTracks);
  archive.Archive(s.recordDelayFrames);
  archive.ArchiveString(s.picturesFolder, 260);
  // Fields were added by version: a version 53 record holds the kernel mode, timecode source,
  // nine-pin reference and maximum varispeed, but neither the track layout nor the kick count.
  const int32_t version = archive.GetVersion();
  if (version < 52) {
    s.kernelMode = 0;
    s.timecodeSource = 0;
  } else {
    archive.Archive(s.kernelMode);
    archive.Archive(s.timecodeSource);
  }
  if (version > 52) {
    archive.Archive(s.ninePinMasterReference);
    archive.Archive(s.maximumVarispeed);
  }
  if (version > 53) archive.Archive(s.trackLayout);
  if (version > 56) archive.Archive(s.kickCount);
  // The tag tells which trailing fields follow. Storing writes the current tag and all four
  // fields; the older tag is followed by three, and with an unknown tag none are read.
  char tag[16] = {};
  if (storing) std::memcpy(tag, kSettingsTag, 16);
  archive.ArchiveChars(tag, 16);
  if (storing || CopyTag(tag, kSettingsTag)) {
    archive.Archive(s.autoMaster);
    archive.Archive(s.playAndVarispeed);
    archive.Archive(s.lockToleranceAfter15s);
    archive.Archive(s.midiDeviceKind);
  } else if (CopyTag(tag, kOlderSettingsTag)) {
    archive.Archive(s.autoMaster);
    archive.Archive(s.playAndVarispeed);
    archive.Archive(s.lockToleranceAfter15s);
    s.midiDeviceKind = 0;
  }
  if (storing) return;
  // Loaded arrays may be filled to the last unit, so both are terminated before they are used as
  // strings.
  name[63] = 0;
  s.picturesFolder[259] = 0;
  if (s.midiDeviceKind != 0) s.midiDeviceKind = 1;
  const std::u16string loadedName(name);
  if (!CopyTag(tag, kSettingsTag) && !CopyTag(tag, kOlderSettingsTag)) {
    // An older record: machines of the program's own family may lead the rack.
    if (loadedName.find(u"Orvix") != std::u16string::npos || loadedName.find(u"Tarvex") != std::u16string::npos) {
      s.autoMaster = 1;
    }
  }
  // SetSettings takes m_dataLock itself, so the lock for the name can come only after it; taken
  // earlier, it would deadlock.
  SetDeviceType(deviceType);
  SetSettings(s);
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_name = loadedName;
}

// "Generic" acts as a placeholder and reads as the type name. Serialize and CopyName use m_name
// directly, so the placeholder itself is what gets stored and copied.
std::u16string VMachine::GetName() {
  std::u16string name;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    name = m_name;
  }
  if (name == u"Generic") {
    const char* type = GetTypeName();
    return std::u16string(type, type + std::strlen(type));
  }
  return name;
}

void VMachine::SetName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_name = name.substr(0, 64);
}

// The two locks are taken one after the other and never held together, so machines copying from
// each other cannot deadlock, and a machine may copy from itself.
void VMachine::CopyName(VMachine& other) {
  std::u16string name;
  {
    std::lock_guard<std::mutex> lock(other.m_dataLock);
    name = other.m_name;
  }
  SetName(name);
}

void VMachine::CopySettingsFrom(VMachine& other) {
  MachineSettings theirs = other.GetSettings();
  MachineSettings mine = GetSettings();
  // The track presets belong to the individual machine and survive the copy; the rest, the name
  // included, comes from the other one.
  theirs.editPresetTracks = mine.editPresetTracks;
  theirs.recordPresetTracks = mine.recordPresetTracks;
  theirs.midiDeviceKind = theirs.midiDeviceKind != 0 ? 1 : 0;
  SetSettings(theirs);
  CopyName(other);
}

// Returns a whole copy, so that a long step such as ChaseTo or CueUp works with one consistent set
// even if a setting changes meanwhile.
MachineSettings VMachine::GetSettings() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_settings;
}

void VMachine::SetSettings(const MachineSettings& settings) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_settings = settings;
  // The terminator is forced before the length is measured, which keeps the search inside the
  // array.
  m_settings.picturesFolder[259] = 0;
  // The pictures folder always ends in a backslash.
  std::size_t n = std::char_traits<char16_t>::length(m_settings.picturesFolder);
  // An empty path becomes a single backslash. The longest path that can still be extended has 258
  // units: the backslash goes to index 258 and the terminator to 259.
  if (n == 0 || (m_settings.picturesFolder[n - 1] != u'\\' && n < 259)) {
    m_settings.picturesFolder[n] = u'\\';
    m_settings.picturesFolder[n + 1] = 0;
  }
}

// Makes a locked getter and setter for one settings field. The setter converts to the field's own
// type, so a value can lose precision if that type is narrower than the parameter.
#define VMACHINE_SETTING(Get, Set, Type, field)            \
  Type VMachine::Get() {                                   \
    std::lock_guard<std::mutex> lock(m_dataLock);          \
    return Type(m_settings.field);                         \
  }                                                        \
  void VMachine::Set(Type value) {                         \
    std::lock_guard<std::mutex> lock(m_dataLock);          \
    m_settings.field = decltype(m_settings.field)(value);  \
  }
// Two of the names differ from their fields: the master stop is stopMode, and the frame offset is
// delayFrames, which is separate from the time set by SetOffset.
VMACHINE_SETTING(GetChaseMode, SetChaseMode, int32_t, chaseMode)
VMACHINE_SETTING(GetChaseGain, SetChaseGain, double, chaseGain)
VMACHINE_SETTING(GetMasterStop, SetMasterStop, int32_t, stopMode)
VMACHINE_SETTING(GetFrameOffset, SetFrameOffset, int32_t, delayFrames)
VMACHINE_SETTING(GetRecordDelayFrames, SetRecordDelayFrames, int32_t, recordDelayFrames)
#undef VMACHINE_SETTING

int32_t VMachine::GetAutoMaster() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_settings.autoMaster;
}

// --- Offset, points and rates. ---

SAMPLE64 VMachine::WholeFrames(const SAMPLE64& t) {
  // An undefined time is handed back as it is, so that the mark for no time given does not go
  // through the frame conversion.
  if (t.IsUndefined()) return t;
  return SAMPLE64(FRAME(t));
}

// The offset is the machine's own time minus the programme's: Locate adds it and GetCurrentTime
// subtracts it. With an offset of 100 frames, a locate to frame 500 puts the reported position at
// 600, which reads back as 500. It is kept in whole frames so that it cannot shift a position
// within a frame.
void VMachine::SetOffset(const SAMPLE64& offset) {
  const SAMPLE64 whole = WholeFrames(offset);
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    m_offset = whole;
  }
  LogMessage("VMachine::SetOffset %s samples = %lld frames=%d", TimeText(whole).c_str(),
             static_cast<long long>(std::llround(whole.GetSamples())), FRAME(whole).GetValue());
}

SAMPLE64 VMachine::GetOffset() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_offset;
}

SAMPLE64 VMachine::GetInPoint() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_inPoint;
}

SAMPLE64 VMachine::GetOutPoint() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_outPoint;
}

void VMachine::SetInPoint(const SAMPLE64& t) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_inPoint = t;
}

SAMPLE64 VMachine::GetPrerollTime() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_prerollTime;
}

void VMachine::SetPrerollTime(const SAMPLE64& t) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_prerollTime = t;
}

void VMachine::SetOutPoint(const SAMPLE64& t) {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_outPoint = t;
}

// Runs after a change of sample or frame rate, since the stored times may then no longer fall on
// frame starts. Undefined points stay undefined.
void VMachine::SnapToFrames() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_offset = WholeFrames(m_offset);
  m_inPoint = WholeFrames(m_inPoint);
  m_outPoint = WholeFrames(m_outPoint);
}

bool VMachine::SetSampleRate(int32_t numerator, int32_t denominator) {
  m_sampleNumerator.store(numerator);
  // A denominator of zero or less becomes 1, because the position arithmetic divides by it.
  m_sampleDenominator.store(denominator <= 0 ? 1 : denominator);
  SnapToFrames();
  return true;
}

void VMachine::GetSampleRate(int32_t* numerator, int32_t* denominator) {
  // A null pointer means that the caller does not want that value.
  if (numerator) *numerator = m_sampleNumerator.load();
  if (denominator) *denominator = m_sampleDenominator.load();
}

bool VMachine::SetFrameRate(int32_t numerator, int32_t denominator, bool drop) {
  m_frameNumerator.store(numerator);
  m_frameDenominator.store(denominator <= 0 ? 1 : denominator);
  m_drop.store(drop);
  SnapToFrames();
  return true;
}

void VMachine::GetFrameRate(int32_t* numerator, int32_t* denominator, bool* drop) {
  if (numerator) *numerator = m_frameNumerator.load();
  if (denominator) *denominator = m_frameDenominator.load();
  if (drop) *drop = m_drop.load();
}

// --- Presets and arming. ---

void VMachine::ReArmIfApplied(bool apply) {
  // A machine that is armed is armed again so that the changed preset takes effect; an unarmed one
  // is left unarmed.
  if (apply && AreTracksArmed()) ArmPresetTracks(true);
}

void VMachine::SetEditPresetTrack(int32_t track, bool on, bool apply) {
  // The presets are 64 bits, one per track, so anything outside 0 to 63 is ignored; shifting by it
  // would be undefined.
  if (track < 0 || track >= 64) return;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    const uint64_t bit = uint64_t(1) << track;
    // The bit work is done unsigned, which keeps track 63 clear of the sign bit. Track 3 sets or
    // clears the value 8.
    uint64_t v = uint64_t(m_settings.editPresetTracks);
    v = on ? (v | bit) : (v & ~bit);
    m_settings.editPresetTracks = int64_t(v);
  }
  // Called after the lock is released, so that an arming that reads the presets back through
  // IsEditPresetTrack can take the same lock.
  ReArmIfApplied(apply);
}

void VMachine::SetRecordPresetTrack(int32_t track, bool on, bool apply) {
  if (track < 0 || track >= 64) return;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    const uint64_t bit = uint64_t(1) << track;
    uint64_t v = uint64_t(m_settings.recordPresetTracks);
    v = on ? (v | bit) : (v & ~bit);
    m_settings.recordPresetTracks = int64_t(v);
  }
  ReArmIfApplied(apply);
}

bool VMachine::IsEditPresetTrack(int32_t track) {
  if (track < 0 || track >= 64) return false;
  std::lock_guard<std::mutex> lock(m_dataLock);
  // The shift binds tighter than the mask: the track's bit is moved to the bottom first and then
  // isolated.
  return (uint64_t(m_settings.editPresetTracks) >> track & 1) != 0;
}

bool VMachine::IsRecordPresetTrack(int32_t track) {
  if (track < 0 || track >= 64) return false;
  std::lock_guard<std::mutex> lock(m_dataLock);
  return (uint64_t(m_settings.recordPresetTracks) >> track & 1) != 0;
}

void VMachine::SetPresetFlag(bool on, bool apply) {
  m_presetFlag.store(on);
  ReArmIfApplied(apply);
}

bool VMachine::ArmPresetTracks(bool on) {
  // Armed and rehearse exclude each other. Both arming and disarming end a rehearsal, and
  // SetRehearse disarms whichever way it is switched.
  m_armed.store(on);
  m_rehearse.store(false);
  return true;
}

bool VMachine::SelectRecordPreset(bool on) {
  const bool result = ArmPresetTracks(on);
  m_recordPreset.store(on);
  return result;
}

void VMachine::SetRehearse(bool on) {
  m_rehearse.store(on);
  m_armed.store(false);
}

// --- Life cycle. ---

int VMachine::Reset() {
  // Lets go of the connection pointer without freeing it, then clears the rest of the running
  // state. ResetState alone keeps the connection.
  m_connection.store(nullptr);
  return ResetState();
}

int VMachine::ResetState() {
  m_chaseEnabled.store(false);
  m_timecodeMaster.store(false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_positionLock);
    // A zero report time and tick mean that there is no report to run on from, so the position
    // stays at zero until a new report or step arrives.
    m_reportedPosition = SAMPLE64(int64_t(0));
    m_reportTime = 0;
    m_reportTick = 0;
    m_speed.store(0);
  }
  m_lastIncrementTime.store(-1);
  return -255;
}


void VMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  (void)msTime, (void)tick, (void)masterTime;
  SAMPLE64 target;
  {
    // The target is copied under the lock and CueUp is called after its release. A pending locate
    // is thus repeated on each vsync until CueUp finds the machine in its window or cancels it.
    std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
    if (!m_locating.load()) return;
    target = m_locateTarget;
  }
  CueUp(target, false);
}

void VMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)tick, (void)msTime, (void)masterTime;
}

// --- Transport. ---

bool VMachine::Record(const SAMPLE64& inTime) {
  (void)inTime;
  // The base starts at once, whatever time is given. Speeds are in 1/10,000 of normal, so 10000 is
  // normal forward play.
  SetTransport(kModeRecord, 10000);
  return true;
}

bool VMachine::StopRecord(const SAMPLE64& outTime) {
  (void)outTime;
  // Leaving record does not stop the transport: the speed is untouched, and the mode becomes play
  // if the machine is moving and stop if it stands.
  m_mode.store(GetSpeed() != 0 ? kModePlay : kModeStop);
  return true;
}

bool VMachine::Play() {
  SetTransport(kModePlay, 10000);
  return true;
}

bool VMachine::ReversePlay() {
  // Reverse play has no mode of its own: it is varispeed at -10000, and IsReversePlay recognises
  // it by that speed.
  SetTransport(kModeVarispeed, -10000);
  return true;
}

bool VMachine::Jog(int32_t speed) {
  SetTransport(kModeJog, speed);
  return true;
}

bool VMachine::Shuttle(int32_t speed) {
  SetTransport(kModeShuttle, speed);
  return true;
}

bool VMachine::Varispeed(int32_t speed) {
  SetTransport(kModeVarispeed, speed);
  return true;
}

bool VMachine::Stop() {
  SetTransport(kModeStop, 0);
  return true;
}

bool VMachine::FastForward() {
  // Twenty times normal speed; Rewind uses the same speed backwards.
  SetTransport(kModeFastForward, 200000);
  return true;
}

bool VMachine::Rewind() {
  SetTransport(kModeRewind, -200000);
  return true;
}

bool VMachine::Locate(const SAMPLE64& target) {
  // The base has no tape to wind, so a locate arrives immediately: the machine stands still with
  // its reported position at the target plus the offset.
  m_speed.store(0);
  const SAMPLE64 offset = GetOffset();
  std::lock_guard<std::recursive_mutex> lock(m_positionLock);
  m_reportedPosition = target + offset;
  m_reportTime = GetMillisecondTime();
  // With no tick tied to the report, GetReportedTime and GetPlayHeadAt return this position
  // without running it on.
  m_reportTick = 0;
  return true;
}

bool VMachine::StopRecordNow(const SAMPLE64& outTime) {
  StopRecord(outTime);
  return true;
}

bool VMachine::RecordIfPlaying(const SAMPLE64& inTime) {
  // Starts a recording only on a machine that is armed, playing and not yet recording. The result
  // is true even when nothing was started.
  if (AreTracksArmed() && IsPlaying() && !IsRecording()) Record(inTime);
  return true;
}

bool VMachine::CueToInPoint() {
  SAMPLE64 in, preroll;
  {
    // Both values are read under one lock so that they belong together. An in point at 10 s with a
    // 4 s preroll cues to 6 s.
    std::lock_guard<std::mutex> lock(m_dataLock);
    in = m_inPoint;
    preroll = m_prerollTime;
  }
  return Locate(in - preroll);
}

bool VMachine::IsCuedToInPoint() {
  SAMPLE64 in, preroll;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    in = m_inPoint;
    preroll = m_prerollTime;
  }
  return GetReportedTime() == in - preroll;
}

// --- State. ---

bool VMachine::IsNearPlaySpeed() {
  // Within 15 percent of normal speed, both limits included, but not normal speed itself.
  const int32_t s = GetSpeed();
  return s != 10000 && s >= 8500 && s <= 11500;
}

bool VMachine::IsVarispeed() {
  // Judged by speed alone: anything up to twice normal speed in either direction except exactly
  // 10000. Reverse play counts, and so does a speed of 0, so callers that care must test for a
  // stopped machine first.
  const int32_t s = GetSpeed();
  return s != 10000 && s != kUnknownSpeed && std::abs(s) <= 20000;
}

bool VMachine::IsReversePlay() { return !IsRewinding() && !IsFastForwarding() && GetSpeed() == -10000; }

std::string VMachine::GetStatusText() {
  // The first match wins, so the order matters: record is tested ahead of plain play, and stop
  // ahead of varispeed, which would also accept a speed of 0.
  if (IsTimedOut()) return "**TIME-OUT**";
  if (IsEjecting()) return "Ejecting";
  if (IsTapeOut()) return "Tape Out";
  if (IsPaused()) return "Paused";
  if (IsRecording()) return "Record Play";
  if (IsLocating()) return "Locating";
  if (IsCueing()) return "Cueing";
  if (IsFastForwarding()) return "Fast Forward";
  if (IsRewinding()) return "Fast Rewind";
  if (IsStopped()) return "Stop";
  if (IsShuttling()) return "Shuttle";
  if (IsJogging()) return "Jog";
  if (IsVarispeed()) {
    char text[48];
    std::snprintf(text, sizeof text, "Varispeed %2.2f", GetSpeedRatio());
    return text;
  }
  if (IsPlaying()) return "Play";
  if (IsStandby()) return "Standby";
  if (IsCued()) return "Cued";
  return "Stopped";
}

std::u16string VMachine::GetFacePlateFile() {
  return m_useMiniFacePlate.load() ? m_miniFacePlateFile : m_facePlateFile;
}

void VMachine::Trace(const char* format, ...) {
  char text[512];
  va_list args;
  // Text beyond 511 characters is cut off. Formatting and logging stay outside the lock, and the
  // pending flag is raised last, so whoever sees it finds the text already in place.
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    std::memcpy(m_traceText, text, sizeof text);
  }
  LogMessage("%s\r\n", text);
  m_tracePending.store(true);
}

std::string VMachine::GetTraceText() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_traceText;
}

void VMachine::SetMasterMachine(const Ptr<VMachine>& master) {
  // Dropping the last handle runs the old master's destructor, which lets go of its own master in
  // turn; none of that may happen while this machine's lock is held.
  Ptr<VMachine> old;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    old = m_master;
    m_master = master;
  }
  // `old` is released here, outside the lock.
}

Ptr<VMachine> VMachine::GetMasterMachine() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_master;
}

// The lock counter counts chase steps within tolerance, so fifteen seconds assumes one step per
// frame. At 25 frames per second the later tolerance applies once the counter passes 375; any
// reset of the counter brings the first one back.
int32_t VMachine::GetLockTolerance() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  const int32_t fps = int32_t(std::lround(double(m_frameNumerator.load()) / double(m_frameDenominator.load())));
  if (int64_t(m_lockCounter.load()) > int64_t(15) * fps) return m_settings.lockToleranceAfter15s;
  return m_settings.lockTolerance;
}

SAMPLE64 VMachine::GetChaseError() const { return SAMPLE64(m_lastChaseError.load()); }

bool VMachine::IsMachineLocked() {
  // A machine that leads or does not chase has nothing to be out of step with, so it counts as
  // locked.
  if (IsTimecodeMaster() || !IsChaseEnabled()) return true;
  // ChaseTo stores the error in samples, and it is turned back into frames here. At 1920 samples
  // per frame, 3840 is two frames, which is locked with a tolerance of 2.
  const double frames = std::fabs(double(GetLastChaseError()) / SamplesPerFrame());
  return frames <= double(GetLockTolerance()) + 1e-9;
}

bool IsMachineLocked(VMachine& machine) { return machine.IsMachineLocked(); }

// --- Positions. ---

SAMPLE64 VMachine::GetReportedTime() {
  // Runs the last report on to the present at the current speed. At 48 kHz and normal speed, a
  // report 100 ms old gains 4800 samples; at -5000 it loses 2400.
  std::lock_guard<std::recursive_mutex> lock(m_positionLock);
  const int32_t speed = m_speed.load();
  if (m_reportTime != 0 && m_reportTick != 0 && speed != 0) {
    const int64_t now = GetMillisecondTime();
    const int64_t elapsed = now - m_reportTime;
    // A report from the future or at least half a second old is not extrapolated: the position is
    // returned as it was reported.
    if (elapsed >= 0 && elapsed < 500) {
      const TimeDomain& domain = CurrentTimeDomain();
      const double rate = double(domain.GetSampleRateNumerator()) / double(domain.GetSampleRateDenominator());
      return m_reportedPosition + rate * double(elapsed) / 1000.0 * double(speed) / 10000.0;
    }
  }
  return m_reportedPosition;
}

SAMPLE64 VMachine::GetPlayHeadAt(int32_t tick, int64_t msTime) {
  // Answers where the machine is at the given tick, not at the moment of the call. The lock is
  // recursive because GetReportedTime takes it again.
  std::lock_guard<std::recursive_mutex> lock(m_positionLock);
  if (std::strcmp(GetClassName(), "QuillonMachine") == 0) {
    SAMPLE64 position = GetReportedTime();
    // For this class the position comes from GetReportedTime, which runs on to the present, so the
    // time passed since msTime is handed on to be taken off again, limited to one second.
    const int64_t lateness = GetMillisecondTime() - msTime;
    if (g_playHeadCount.fetch_add(1) % 50 == 0 && lateness > 30) {
      LogMessage("VMachine::GetPlayHeadAt late %lld", static_cast<long long>(lateness));
    }
    if (lateness > 0) position.SubtractScaledLateness(int32_t(std::min<int64_t>(lateness, 1000)), GetSpeedRatio(), 1000);
    return position;
  }
  const int32_t speed = m_speed.load();
  // Without a report tied to a tick and time, the last report as the machine gives it.
  if (m_reportTick == 0 || m_reportTime == 0 || speed == 0) return GetReportedTime();
  if (tick != m_reportTick) {
    // A jog below normal speed is not predicted: the last report is returned unchanged.
    const bool slowJog = IsJogging() && std::abs(speed) <= 9999;
    if (!slowJog) {
      // Prediction covers fewer than 50 ticks ahead. An earlier or much later tick falls back on
      // the clock-based position.
      if (m_reportTick < tick && tick < m_reportTick + 50) {
        const double fps = double(m_frameNumerator.load()) / double(m_frameDenominator.load());
        const double rate = double(m_sampleNumerator.load()) / double(m_sampleDenominator.load());
        // A tick counts as half a frame. Four ticks after the report, at 25 frames per second, 48
        // kHz and normal speed, this gives 4 * 0.5 / 25 * 48000 = 3840 samples, or two frames.
        const double samples = double(tick - m_reportTick) * 0.5 / fps * rate * double(speed) / 10000.0;
        const SAMPLE64 p = m_reportedPosition + samples;
        return SAMPLE64(p.ToNearestFrame());
      }
      if (!IsTimedOut()) LogMessage("GetPlayHeadAt %d too hard", tick);
      return GetReportedTime();
    }
  }
  return m_reportedPosition;
}

void VMachine::SetReportedPosition(const SAMPLE64& position, int64_t msTime, int32_t tick) {
  // The three values describe one moment and have to change together; a reader that paired a new
  // position with an old time would run it on from the wrong point.
  std::lock_guard<std::recursive_mutex> lock(m_positionLock);
  m_reportedPosition = position;
  m_reportTime = msTime;
  m_reportTick = tick;
}

SAMPLE64 VMachine::GetCurrentTime() {
  // Turns the machine's own time into programme time. The frame delay is added only in straight
  // play: a reported frame 600 with an offset of 100 and a delay of 2 gives 502 while playing
  // normally and 500 otherwise.
  const SAMPLE64 offset = WholeFrames(GetOffset());
  const SAMPLE64 reported = GetReportedTime();
  if (!reported.IsDefined()) return reported;
  if (!IsPlaying() || IsVarispeed()) return reported - offset;
  return reported - offset + FRAME(GetFrameOffset());
}

SAMPLE64 VMachine::GetTimeAt(int32_t tick, int64_t msTime) {
  // The same correction as in GetCurrentTime, applied to the position at a tick; the two have to
  // stay alike.
  const SAMPLE64 offset = WholeFrames(GetOffset());
  const SAMPLE64 position = GetPlayHeadAt(tick, msTime);
  if (!position.IsDefined()) return position;
  if (!IsPlaying() || IsVarispeed()) return position - offset;
  return position - offset + FRAME(GetFrameOffset());
}

void VMachine::IncrementPlayhead(int64_t msTime, int32_t tick) {
  // The chase lock comes before the position lock, as in CueUp, which holds the first while it
  // reads the time. The opposite order could deadlock.
  std::lock_guard<std::recursive_mutex> chase(m_chaseLock);
  const int64_t last = m_lastIncrementTime.load();
  if (last != -1) {
    const int64_t elapsed = msTime - last;
    const int32_t speed = m_speed.load();
    const double rate = double(m_sampleNumerator.load()) / double(m_sampleDenominator.load());
    std::lock_guard<std::recursive_mutex> position(m_positionLock);
    if (speed == 10000) {
      // Exactly one frame per call at normal play, whatever the time between calls.
      m_reportedPosition = SAMPLE64(m_reportedPosition.ToNearestFrame() + FRAME(1));
      m_normalSteps.fetch_add(1);
    } else {
      // The distance comes from the elapsed time: 40 ms at 48 kHz and speed 5000 make 960 samples.
      // The sign is applied below, and at speed 0 the position stays put while its time and tick
      // are still renewed.
      const double amount = rate * double(elapsed) / 1000.0 * std::fabs(double(speed)) / 10000.0;
      if (speed > 0) m_reportedPosition += amount;
      if (speed < 0) m_reportedPosition -= amount;
      m_normalSteps.store(0);
    }
    m_reportTime = msTime;
    m_reportTick = tick;
  }
  m_lastIncrementTime.store(msTime);
}

// --- Locate controller and preroll. ---

bool VMachine::IsLocating() {
  return m_locating.load();
}

SAMPLE64 VMachine::GetLocateTarget() {
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  return m_locateTarget;
}

SAMPLE64 VMachine::GetPrerollTarget() {
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  return m_prerollTarget;
}

void VMachine::CancelLocate() {
  // Target and flag are cleared together under the lock, after which ProcessVsync has nothing left
  // to repeat.
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  m_locateTarget.SetUndefined();
  m_locating.store(false);
}

void VMachine::CancelPreroll() {
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  m_prerollTarget.SetUndefined();
}

void VMachine::VarispeedOrShuttle(int32_t speed, double maximumVarispeed) {
  // With a maximum varispeed of 1.5, a speed of 14999 still goes out as varispeed and 15000
  // becomes shuttle, in either direction.
  if (maximumVarispeed * 10000.0 > std::fabs(double(speed))) {
    Varispeed(speed);
  } else {
    Shuttle(speed);
  }
}

// One step of a locate, meant to be called again until the machine arrives. True means either
// arrived or on the way, which IsLocating tells apart; false means that the locate was cancelled
// because the tape is out or the machine is under local control.
bool VMachine::CueUp(const SAMPLE64& target, bool flag) {
  (void)flag;
  if (IsTapeOut() || IsLocal()) {
    if (g_cancelCount.fetch_add(1) % 200 == 0) LogMessage("Cancelling locate command");
    CancelLocate();
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  const MachineSettings s = GetSettings();
  const int32_t window = s.locateWindow;
  const FRAME targetFrame(target);
  const SAMPLE64 now = GetCurrentTime();
  const FRAME current(now);
  // The last 16 frame positions are kept in a ring, which the check on arrival looks back into.
  const int32_t written = m_historyIndex;
  m_history[written] = current.GetValue();
  m_historyIndex = (written + 1) % 16;
  // Both ends of the window count as arrived: with a window of 2 and a target at frame 100, frames
  // 98 to 102 do.
  if (current.IsInsideInclusive(targetFrame - window, targetFrame + window)) {
    const bool wasPending = m_locating.load();
    Stop();
    // Looks up the entry written three calls earlier; with the newest at index 1, that is index
    // 14. If a pending locate finds the same frame there, the stop is sent a second time.
    if (wasPending && m_history[(written + 16 - 3) % 16] == current.GetValue()) Stop();
    m_locateTarget.SetUndefined();
    m_locating.store(false);
    return true;
  }
  if (s.locateMode == kWindCue || s.locateMode == kWindVari) {
    // In the winding modes, a target more than two minutes beyond the window is approached at fast
    // wind. Once closer, the code below takes over with a locate or a controlled speed.
    const SAMPLE64 twoMinutes(PTU(int64_t(120) * kPtuPerSecond));
    const SAMPLE64 windowTime = SAMPLE64(FRAME(window));
    if (now < target - windowTime - twoMinutes) {
      // The wind command goes out only if the machine is not already winding that way, since this
      // point is passed on every step.
      if (!IsFastForwarding()) FastForward();
      m_locateTarget = target;
      m_locating.store(true);
      return true;
    }
    if (now > target + windowTime + twoMinutes) {
      if (!IsRewinding()) Rewind();
      m_locateTarget = target;
      m_locating.store(true);
      return true;
    }
  }
  // A machine already cueing to this very target is left alone, so repeated steps do not restart
  // its locate.
  if (!IsCueing() || m_locateTarget != target) {
    m_locateTarget = target;
    m_locating.store(true);
    if (s.locateMode == kWindVari) {
      const int32_t e = FRAME::Distance(targetFrame, current);
      if (e != 0) {
        // The machine is away from its target, so the count that leads to the later lock tolerance
        // starts again.
        m_lockCounter.store(0);
        // The speed falls as the distance shrinks. A product of 96 or more gives 100000, ten times
        // normal, and one of 32 gives 1000, a tenth of normal; the sign carries the direction.
        const double x = std::clamp(double(e) * double(s.chaseGain), -96.0, 96.0);
        int32_t speed = LogScaleSpeed(x);
        if (std::abs(speed) < 100) speed = x < 1 ? -100 : 100;
        if (g_cueUpCount.fetch_add(1) % 11 == 0) VarispeedOrShuttle(speed, s.maximumVarispeed);
      }
    } else {
      Locate(target);
    }
  }
  return true;
}

void VMachine::Preroll(const SAMPLE64& target) {
  const MachineSettings s = GetSettings();
  LogMessage("%s VMachine::Preroll %s %d", plat::Utf16ToUtf8(GetName()).c_str(), TimeText(target).c_str(),
             s.prerollSpeed);
  const SAMPLE64 now = GetCurrentTime();
  // Already in place: no target is recorded, so this call does not make IsPrerolling true.
  if (now == target) return;
  const bool behind = now < target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
    m_prerollTarget = target;
  }
  if (s.prerollSpeed != 0) {
    // The setting is a point on the logarithmic scale, where 64 is normal speed. Its own sign is
    // dropped, and the direction comes from the side of the target the machine stands on. A
    // setting of 0 leaves the approach to CueUp.
    int32_t speed = std::abs(LogScaleSpeed(double(s.prerollSpeed)));
    if (!behind) speed = -speed;
    VarispeedOrShuttle(speed, s.maximumVarispeed);
  } else {
    CueUp(target, false);
  }
  m_prerollFromBehind.store(behind);
}

bool VMachine::IsPrerolling() {
  // More than a query: on arrival it stops the machine and clears both the preroll and the locate
  // target. At a fixed preroll speed nothing else in Preroll ends the run, so this has to be asked
  // repeatedly.
  std::lock_guard<std::recursive_mutex> lock(m_chaseLock);
  if (m_prerollTarget.IsUndefined()) return false;
  const SAMPLE64 now = GetCurrentTime();
  const int32_t distance = std::abs(FRAME::Distance(FRAME(m_prerollTarget), FRAME(now)));
  const int32_t fps = int32_t(std::lround(double(m_frameNumerator.load()) / double(m_frameDenominator.load())));
  // Arrival means within a quarter of a second, rounded down to whole frames: 6 frames at 25 per
  // second, 7 at 30.
  if (distance > fps / 4) return true;
  LogMessage("%s Got to Preroll point: %s", plat::Utf16ToUtf8(GetName()).c_str(), TimeText(now).c_str());
  Stop();
  m_prerollTarget.SetUndefined();
  m_locateTarget.SetUndefined();
  m_locating.store(false);
  return false;
}

// --- The request path. ---

void VMachine::SetStateCallback(MachineStateCallback callback, void* data) {
  // Callback and data are stored under one lock, so SendRequest cannot pair a new function with
  // old data.
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_stateCallback = callback;
  m_callbackData = data;
}

bool VMachine::HasStateCallback() {
  std::lock_guard<std::mutex> lock(m_dataLock);
  return m_stateCallback != nullptr;
}

bool VMachine::SendRequest(MachineRequest request) {
  // Both are copied out first, because a callback may well call back into the machine, and
  // GetSettings for one takes the same lock.
  MachineStateCallback callback = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    callback = m_stateCallback;
    data = m_callbackData;
  }
  if (callback == nullptr) return false;
  // The callback runs on this thread, outside the machine's locks.
  request.machine = Ptr<VMachine>(this);
  callback(data, request);
  return true;
}

// --- The speed law and time helpers. ---

double VMachine::SamplesPerFrame() {
  const TimeDomain& domain = CurrentTimeDomain();
  return double(domain.GetPtuPerFrame()) / double(domain.GetPtuPerSample());
}

double VMachine::SignedSampleDifference(const SAMPLE64& a, const SAMPLE64& b) {
  const TimeDomain& domain = CurrentTimeDomain();
  const int64_t day = domain.GetPtuPerDay();
  // Times wrap at midnight, so the shorter way round is taken. One second past midnight against
  // one second before it gives -86398 s, which becomes 2 s after a day is added; with the two
  // swapped, 86398 s exceeds half a day and becomes -2 s.
  int64_t d = (a.GetPtu() - b.GetPtu()) % day;
  if (d < 0) d += day;
  if (d > domain.GetHalfDay()) d -= day;
  return domain.PtuToSamples(d);
}

int32_t VMachine::LogScaleSpeed(double v) {
  if (std::isnan(v)) return 10000;
  v = std::clamp(v, -120.0, 120.0);
  // A logarithmic scale on which 32 steps make a factor of ten: 64 is normal speed, 10000; 96
  // gives 100000, 32 gives 1000 and 0 gives 100. The sign of the input sets the direction, so the
  // speed never comes out as 0. An input that is not a number counts as normal speed.
  const double magnitude = 10000.0 * std::pow(10.0, std::fabs(v) / 32.0 - 2.0);
  return int32_t(std::lround(v >= 0 ? magnitude : -magnitude));
}

// --- The chase step. ---

void VMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) {
  if (!master) return;
  const double spf = SamplesPerFrame();
  // The machine's position is taken for the same tick and time as the master's, so a late call
  // does not appear as a chase error.
  const SAMPLE64 pos = GetPlayHeadAt(tick, msTime);
  const MachineSettings s = GetSettings();
  const FRAME offsetFrames(WholeFrames(GetOffset()));
  const SAMPLE64 machineTime = pos - SAMPLE64(offsetFrames) + SAMPLE64(FRAME(s.delayFrames));
  // Positive when the master is ahead, which means that this machine has to speed up.
  const double sampleError = SignedSampleDifference(masterTime, machineTime);
  int32_t frameError =
      FRAME::Distance(masterTime.ToNearestFrame(), pos.ToNearestFrame() - offsetFrames + FRAME(s.delayFrames));
  // Two times can fall in the same frame by rounding and still lie almost a frame apart. At 1920
  // samples per frame, an error of 1850 is therefore counted as one whole frame.
  if (frameError == 0 && std::fabs(sampleError) > spf - 100.0) {
    LogMessage("Stop infinite oscillation");
    frameError = sampleError > 0 ? 1 : -1;
  } else if ((frameError == 1 || frameError == -1) && std::fabs(sampleError) < spf / 2.0) {
    // Master and machine less than half a frame apart on either side of a frame's
    // middle round to neighbouring frames: a master between frames (LTC heard at any
    // phase of the vsync) is not a frame away from a machine just beside it.
    frameError = 0;
  }
  // Recorded before the early returns below, so IsMachineLocked sees the present error even in
  // steps that send no command.
  SetLastChaseError(int64_t(std::llround(double(frameError) * spf)));

  if (master->IsStopped() || master->IsPaused()) {
    m_lockCounter.store(0);
    // With these stop modes the machine halts along with the master, wherever it is; otherwise it
    // is brought to the master's parked position below.
    if (s.stopMode == kStop || s.stopMode == kPause) {
      if (!IsStopped() && !IsPaused()) Stop();
      return;
    }
    bool offPosition;
    // The internal machine has to stand less than one frame of samples away; others are allowed
    // their lock tolerance in frames.
    if (std::strcmp(GetTypeName(), "Internal") == 0) {
      offPosition = !(sampleError > -spf && sampleError < spf);
    } else {
      const int32_t tolerance = GetLockTolerance();
      offPosition = frameError < -tolerance || frameError > tolerance;
    }
    if (!offPosition) {
      // The machine has to be off position for a run of steps before it is sent to locate, which
      // leaves an earlier locate time to finish. With a limit of 10, the relocate comes on the
      // twelfth step in a row.
      m_offPosition = 0;
    } else if (m_offPosition > uint32_t(GetChaseRelocateTicks())) {
      CueUp(masterTime, false);
      m_offPosition = 0;
    } else {
      ++m_offPosition;
    }
    return;
  }
  m_offPosition = 0;
  if (!master->IsPlaying() && !master->IsRewinding() && !master->IsFastForwarding() && !master->IsJogging() &&
      !master->IsShuttling() && !master->IsVarispeed()) {
    return;
  }
  // While the hold-off count is above zero, a playing master draws no new command.
  if (master->IsPlaying() && m_commandHoldOff.load() > 0) return;

  // The machine plays at normal speed but its servo has not settled. Further speed commands would
  // disturb it, so it is left alone while the error is 8 frames or less.
  if (GetSpeed() == 10000 && !IsServoLocked() && !IsVarispeed()) {
    const uint32_t notLocked = m_notLocked.fetch_add(1) + 1;
    // After the set number of such steps, a brief change to 9999 and back to play prompts the
    // servo to lock again. A kick count of 0 turns this off.
    if (s.kickCount != 0 && notLocked >= uint32_t(s.kickCount)) {
      LogMessage("KICKING ...");
      m_notLocked.store(0);
      Varispeed(9999);
      Play();
    }
    if (g_servoLogs.fetch_add(1) % 25 == 0) {
      LogMessage("%s Playing but not locked ..doing nothing.. speed = %d, vari %s.. error %d",
                 plat::Utf16ToUtf8(GetName()).c_str(), GetSpeed(), IsVarispeed() ? "TRUE" : "FALSE", frameError);
    }
    if (std::abs(frameError) <= 8) return;
    LogMessage("NOt doing nothing!");
  }
  m_notLocked.store(0);

  const int32_t mode = s.chaseMode;
  // Here the machine does its own following; only the error record and the handling of a parked
  // master above apply.
  if (mode == kMachineChases) return;
  const int32_t tolerance = GetLockTolerance();
  const bool playingStraight = IsPlaying() && !IsVarispeed();
  // This mode corrects with one fixed speed in each direction, however large the error. With a
  // gain of 1, it is 65 on the scale, or 10746, to catch up and 63, or 9306, to fall back.
  if (mode == kVarispeedPlusMinusOne) {
    const int32_t chase = frameError;
    // An error equal to the tolerance is already corrected here, unlike in the modes below. The
    // second test keeps an error of 0 out when the tolerance is 0.
    if (chase >= tolerance && chase > 0) {
      // A machine that has been locked for long enough is allowed a few steps out of tolerance
      // before its lock is given up and the speed changed.
      if (m_outOfSync.load() >= kToleratedGlitches || m_lockCounter.load() <= kLockedForGlitches) {
        m_lockCounter.store(0);
        VarispeedOrShuttle(LogScaleSpeed(std::clamp(64.0 + double(s.chaseGain), -120.0, 120.0)), s.maximumVarispeed);
      } else {
        m_outOfSync.fetch_add(1);
        SetLastChaseError(0);
      }
      return;
    }
    if (chase <= -tolerance && chase < 0) {
      if (m_outOfSync.load() >= kToleratedGlitches || m_lockCounter.load() <= kLockedForGlitches) {
        m_lockCounter.store(0);
        VarispeedOrShuttle(LogScaleSpeed(std::clamp(64.0 - double(s.chaseGain), -96.0, 96.0)), s.maximumVarispeed);
      } else {
        m_outOfSync.fetch_add(1);
      }
      return;
    }
    m_lockCounter.fetch_add(1);
    m_outOfSync.store(0);
    // Ends a correction by returning to normal speed; a machine already in straight play is not
    // sent the command again.
    if (!playingStraight) Play();
    return;
  }

  int32_t err = 0;
  // Errors up to and including the tolerance count as none: with a tolerance of 2, an error of 2
  // gives 0 and one of 3 stays 3.
  if (frameError > tolerance || frameError < -tolerance) err = frameError;
  // A device that can jump goes straight to the master's time when the gap exceeds 150 frames or
  // the master is moving at other than normal play speed.
  if (mode == kNonLinearDevice && (std::abs(err) > 150 || master->IsRewinding() || master->IsFastForwarding() ||
                                   master->IsJogging() || master->IsShuttling() || master->IsVarispeed())) {
    CueUp(masterTime, false);
    return;
  }
  if (err != 0) {
    m_errorCount.fetch_add(1);
    if (m_outOfSync.load() < kToleratedGlitches && m_lockCounter.load() > kLockedForGlitches) {
      LogMessage("Out of sync %u, but keep going. Err = %d, samples = %f", m_outOfSync.load(), err, sampleError);
      m_outOfSync.fetch_add(1);
      // The tolerated error is recorded as zero, so IsMachineLocked goes on reporting lock during
      // a short glitch.
      SetLastChaseError(0);
      return;
    }
    m_lockCounter.store(0);
    // The correction grows with the error around 64, normal speed. With a gain of 2, three frames
    // behind gives 70, or 15399, and three ahead gives 58, or 6494. Forty frames ahead gives -16,
    // so the machine runs backwards at 316.
    const double x = std::clamp(double(s.chaseGain) * double(err) + 64.0, -120.0, 120.0);
    const int32_t speed = LogScaleSpeed(x);
    // Read before the speed command, which can take the machine out of record mode and so hide
    // that a recording was disturbed.
    const bool recording = IsRecording();
    const int32_t fps = CurrentTimeDomain().GetFramesPerSecond();
    // Less than ten seconds out is made up in varispeed, which at 25 frames per second means up to
    // 249 frames; a larger gap is closed in shuttle.
    if (std::abs(err) < 10 * fps) {
      Varispeed(speed);
      if (g_varispeedLogs.fetch_add(1) % 25 == 0) LogMessage("Putting %s into varispeed to lock up %d", GetTypeName(), speed);
    } else {
      Shuttle(speed);
      if (g_shuttleLogs.fetch_add(1) % 25 == 0) LogMessage("Putting machine into shuttle to catch up %d", speed);
    }
    if (recording) {
      Trace("Sync error occured whilst recording at %s (%d frames out)", TimeText(master->GetCurrentTime()).c_str(), err);
    }
    return;
  }
  // Within tolerance: the count grows towards the later tolerance in GetLockTolerance, and the
  // allowance for glitches is restored in full.
  m_lockCounter.fetch_add(1);
  m_outOfSync.store(0);
  if (!playingStraight) Play();
}
