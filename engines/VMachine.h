// VMachine: one machine of the machine rack (a tape machine, a timecode reader, a
// controller that drives the program, the program itself), seen through the
// transport operations the rack commands, the position it reports and the chase step
// that keeps it in step with the rack's timecode master.
//
// The base is a machine whose position is emulated from its speed (IncrementPlayhead)
// or set by Locate; machine classes of the machine-control library and the program's
// own machine derive from it. Times are SAMPLE64; speeds are in 1/10,000 of normal
// speed (10000 play, -10000 reverse play, 0x80000000 unknown).
//
// Requests: a machine asks for an action on the rack's transport, and reports what its
// device did, through its state callback (installed by the rack); PostMachineRequest,
// PostMachineRequest64 and PostLocateRequest build the MachineRequest record.
//
// Threads: ChaseTo, ProcessVsync, FollowMasterTime and IncrementPlayhead run on the
// machine-control thread; the GUI thread reads positions and status and changes
// settings. Locks, in order: the chase lock (locate and preroll targets, the locate
// controller's state), then the position lock (reported position, report time and
// tick), then the data lock (name, settings, offset, points, master, callback; a leaf).
// Every clock read goes through the program's clock (base/Clock.h), so tests run on a
// manual clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/PerformanceTimer.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class VMachine;
class VArchive;
class VConnection;  // the byte stream to a device (the comm-card layer)

/// One request or state report handed to a machine's state callback.
struct MachineRequest {
  Ptr<VMachine> machine;    ///< the requesting machine, held for the call
  int32_t execute = 1;      ///< 1 a request; 0 a state report (the device has done it)
  int32_t source = 0;       ///< 0 face plate, 1 transport actions, 2 9-pin, 3 LTC, 4 MIDI, 5 rack, 6 9-pin position
  int32_t command = 0;      ///< 1 locate, 6 stop, 7 play, 8 record, 10 preroll, 11 ff, 12 rew, 13-18 jog/vari/shuttle...
  int32_t value = 0;        ///< speed or count; low word of a 64-bit value
  int32_t valueHigh = 0;    ///< high word of a 64-bit value
  int32_t reserved[2] = {};
  SAMPLE64 time;            ///< locate target or reported position; 0 otherwise

  int64_t GetValue64() const { return int64_t((uint64_t(uint32_t(valueHigh)) << 32) | uint32_t(value)); }
  void SetValue64(int64_t v) {
    value = int32_t(uint32_t(uint64_t(v)));
    valueHigh = int32_t(uint32_t(uint64_t(v) >> 32));
  }
};
/// The state callback: its data (the rack group) and the request.
using MachineStateCallback = void (*)(void* data, const MachineRequest& request);

/// Posts request `command` from `source` through the machine's state callback; false
/// (and nothing done) without a machine or a callback.
bool PostMachineRequest(const Ptr<VMachine>& machine, int32_t command, int32_t source);
bool PostMachineRequest64(const Ptr<VMachine>& machine, int32_t command, int32_t source, int64_t value);
/// Posts a locate (command 1) to `time`.
bool PostLocateRequest(const Ptr<VMachine>& machine, int32_t source, const SAMPLE64& time);
/// A state report (execute flag 0): command from source, with a time for a position report.
bool PostMachineReport(const Ptr<VMachine>& machine, int32_t command, int32_t source,
                       const SAMPLE64& time = SAMPLE64(int64_t(0)));

/// The persistent configuration of a machine (the machine settings dialog edits it).
struct MachineSettings {
  float storedReal1 = 16.0f;
  float storedReal2 = 5.0f;
  float spareReal = 16.0f;
  int32_t settingA = 5;
  int32_t chaseMode = 0;  ///< ChaseMode
  float chaseGain = 2.5f;
  int32_t lockTolerance = 0;
  int32_t stopMode = 1;  ///< StopMode
  int32_t locateWindow = 0;
  int32_t locateMode = 0;  ///< LocateMode
  int32_t prerollSpeed = 0;
  int32_t delayFrames = 0;
  int32_t recordMode = 1;
  int32_t editOffMode = 1;
  int64_t editPresetTracks = 0;
  int64_t recordPresetTracks = 0;
  int32_t recordDelayFrames = 4;
  char16_t picturesFolder[260] = u"pics\\";
  int32_t kernelMode = 1;
  int32_t midiDeviceKind = 0;
  int32_t timecodeSource = 0;
  float maximumVarispeed = 3.0f;
  int32_t ninePinMasterReference = 0;
  int32_t trackLayout = 0;
  int32_t kickCount = 0;
  int32_t autoMaster = 0;
  int32_t lockToleranceAfter15s = 0;
  int32_t playAndVarispeed = 1;
};

class VMachine : public VObject {
 public:
  enum Mode : int32_t {
    kModeStop = 0, kModeJog = 1, kModeShuttle = 2, kModeVarispeed = 3,
    kModePlay = 4, kModeRecord = 5, kModeRewind = 6, kModeFastForward = 7,
  };
  /// How a chasing machine follows its master.
  enum ChaseMode : int32_t {
    kVarispeedLinear = 0,
    kVarispeedPlusMinusOne = 1,
    kMachineChases = 2,
    kNonLinearDevice = 3,
  };
  /// What a chasing machine does while its master stands.
  enum StopMode : int32_t { kStop = 0, kPause = 1, kStopAndLocate = 2, kPauseAndLocate = 3 };
  enum LocateMode : int32_t { kCueOnly = 0, kWindCue = 1, kWindVari = 2 };
  static constexpr int32_t kUnknownSpeed = int32_t(0x80000000u);
  /// Errors let pass while locked, and the locked count they need.
  static constexpr uint32_t kToleratedGlitches = 12;
  static constexpr uint32_t kLockedForGlitches = 20;
  /// Stopped-master steps off position before a relocate.
  static constexpr uint32_t kChaseRelocateTicks = 12;
  /// The tag of the current stored form, and of the form before it.
  static constexpr const char* kSettingsTag = "xyqom1938456nY2";
  static constexpr const char* kOlderSettingsTag = "xyqom1938456nYu";

  VMachine();
  ~VMachine() override;

  // --- Identity and persistence. ---
  const char* GetClassName() const override { return "VMachine"; }
  void Serialize(VArchive& archive) override;
  /// The name, or the type text while the name is "Generic".
  virtual std::u16string GetName();
  virtual void SetName(const std::u16string& name);  ///< at most 64 characters kept
  virtual const char* GetTypeName() const { return "Generic"; }

  // --- Rack roles. ---
  virtual bool CanControlTransport() { return true; }
  virtual bool CanBeTimecodeMaster() { return true; }
  virtual void ResignTimecodeMaster() { m_timecodeMaster.store(false); }
  virtual bool IsTimecodeMaster() { return m_timecodeMaster.load(); }
  virtual void BecomeTimecodeMaster() { m_timecodeMaster.store(true); }
  void SetTimecodeMaster(bool master) { m_timecodeMaster.store(master); }
  virtual void SetOffset(const SAMPLE64& offset);  ///< kept in whole frames
  virtual SAMPLE64 GetOffset();
  virtual SAMPLE64 GetCurrentTime();
  virtual SAMPLE64 GetTimeAt(int32_t tick, int64_t msTime);
  virtual bool IsChaseEnabled() { return m_chaseEnabled.load(); }
  virtual void SetChaseEnabled(bool enabled) { m_chaseEnabled.store(enabled); }
  /// One chase step towards the master's time for this v-sync (`tick` its field count).
  virtual void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick);
  /// The device's connection; the comm-card layer that makes it closes it.
  virtual void SetConnection(VConnection* connection) { m_connection.store(connection); }
  virtual VConnection* GetConnection() { return m_connection.load(); }
  virtual int GetReservedValue1() { return 2; }
  virtual int GetReservedValue2() { return 2; }
  virtual void Preroll(const SAMPLE64& target);
  virtual bool IsPrerolling();
  virtual bool IsTimedOut() { return false; }

  // --- Presets and arming. ---
  virtual void SetEditPresetTrack(int32_t track, bool on, bool apply = false);
  virtual void SetRecordPresetTrack(int32_t track, bool on, bool apply = false);
  virtual bool IsEditPresetTrack(int32_t track);
  virtual bool IsRecordPresetTrack(int32_t track);
  virtual bool IsMachineTrackPreset(int32_t track) { return (void)track, false; }
  virtual bool IsTrackArmed(int32_t track) { return (void)track, true; }
  virtual void SetPresetFlag(bool on, bool apply = false);
  virtual bool GetPresetFlag() { return m_presetFlag.load(); }
  virtual bool IsIndicator1() { return false; }
  virtual bool IsIndicator2() { return false; }
  virtual bool ArmPresetTracks(bool on);
  virtual bool AreTracksArmed() { return m_armed.load(); }
  void SetArmed(bool on) { ArmPresetTracks(on); }
  virtual bool IsIndicator3() { return false; }
  virtual bool IsIndicator4() { return false; }
  virtual bool IsIndicator5() { return false; }
  virtual bool IsIndicator6() { return false; }
  virtual bool IsIndicator7() { return false; }
  virtual bool IsReceivingTimecode() { return false; }
  virtual void SetUserValue(int32_t value) { m_userValue.store(value); }
  virtual int32_t GetUserValue() { return m_userValue.load(); }
  virtual bool IsRecording() { return m_mode.load() == kModeRecord; }

  // --- Rates. ---
  virtual bool SetSampleRate(int32_t numerator, int32_t denominator);
  virtual void GetSampleRate(int32_t* numerator, int32_t* denominator);
  virtual bool SetFrameRate(int32_t numerator, int32_t denominator, bool drop);
  virtual void GetFrameRate(int32_t* numerator, int32_t* denominator, bool* drop);
  virtual int GetDetectedFrameRate() { return 0; }
  virtual int GetDetectedDropFrame() { return -1; }
  virtual bool IsDropFrame() { return m_drop.load(); }

  // --- Life cycle and per-tick service. ---
  virtual int Reset();
  virtual bool CanReset() { return true; }
  virtual int ResetState();
  /// Per-tick service; the base runs the locate controller toward a pending target.
  virtual void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime);
  virtual void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime);
  virtual void Restart() {}

  // --- Transport. ---
  virtual bool Record(const SAMPLE64& inTime);
  virtual bool StopRecord(const SAMPLE64& outTime);
  /// The rack's drop-in: records from `inTime`, ending at `outTime` when this machine
  /// can know it in advance (undefined: none). By default Record(inTime).
  virtual bool DropIn(const SAMPLE64& inTime, const SAMPLE64& outTime) {
    (void)outTime;
    return Record(inTime);
  }
  virtual bool Play();
  virtual bool ReversePlay();
  virtual bool Jog(int32_t speed);
  virtual bool Shuttle(int32_t speed);
  virtual bool Varispeed(int32_t speed);
  virtual bool Stop();
  virtual bool Locate(const SAMPLE64& target);
  virtual bool Eject() { return true; }
  virtual bool IsTapeOut() { return false; }
  virtual bool FastForward();
  virtual bool Rewind();
  virtual bool IsLocal() { return false; }
  virtual bool IsIndicator8() { return false; }
  virtual bool IsServoLocked() { return true; }
  virtual int64_t GetDeviceType() { return m_deviceType.load(); }
  virtual void RequestDeviceType() {}
  virtual void SetDeviceType(int64_t type) { m_deviceType.store(type); }
  virtual void SetRehearse(bool on);
  virtual bool IsRehearse() { return m_rehearse.load(); }
  virtual bool StopRecordNow(const SAMPLE64& outTime);
  virtual bool RecordIfPlaying(const SAMPLE64& inTime);
  virtual bool CueToInPoint();
  virtual bool IsCuedToInPoint();

  // --- State. ---
  virtual int32_t GetSpeed() { return m_speed.load(); }
  virtual double GetSpeedRatio() { return double(GetSpeed()) / 10000.0; }
  virtual bool IsStopped() { return GetSpeed() == 0; }
  virtual bool IsRewinding() { return m_mode.load() == kModeRewind; }
  virtual bool IsFastForwarding() { return m_mode.load() == kModeFastForward; }
  virtual bool IsPlaying() { return GetSpeed() == 10000; }
  virtual bool IsForward() { return GetSpeed() >= 0; }
  virtual bool IsNearPlaySpeed();
  virtual bool IsJogging() { return m_mode.load() == kModeJog; }
  virtual bool IsShuttling() { return m_mode.load() == kModeShuttle; }
  virtual bool IsEjecting() { return false; }
  virtual bool IsStandby() { return false; }
  virtual bool IsCueing() { return false; }
  virtual bool IsCued() { return false; }
  virtual bool IsIndicator9() { return false; }
  virtual bool IsIndicator10() { return false; }
  virtual bool IsIndicator11() { return false; }
  virtual bool IsPaused() { return !IsStopped() && GetSpeed() == 0; }
  virtual bool IsVarispeed();
  virtual bool IsReversePlay();
  /// The last reported position, extrapolated at the speed for up to 500 ms.
  virtual SAMPLE64 GetReportedTime();
  virtual SAMPLE64 GetInPoint();
  virtual SAMPLE64 GetOutPoint();
  virtual void SetInPoint(const SAMPLE64& t);
  virtual void SetOutPoint(const SAMPLE64& t);
  /// The distance of the preroll point before the in point.
  SAMPLE64 GetPrerollTime();
  void SetPrerollTime(const SAMPLE64& t);
  virtual bool HasInPoint() { return GetInPoint().IsDefined(); }
  virtual bool HasOutPoint() { return GetOutPoint().IsDefined(); }
  virtual std::string GetStatusText();
  virtual void CopySettingsFrom(VMachine& other);
  virtual void CopyName(VMachine& other);
  virtual void SetReportedDeviceType(int64_t type) { (void)type; }
  virtual int64_t GetReportedDeviceType() { return 0; }
  /// Formats into the trace text (at most 512 bytes), logs it and sets trace pending.
  virtual void Trace(const char* format, ...);
  /// One step of the locate controller toward `target`.
  virtual bool CueUp(const SAMPLE64& target, bool flag);
  virtual std::u16string GetFacePlateFile();
  virtual int GetChaseRelocateTicks() { return int(kChaseRelocateTicks); }
  virtual void SetMasterMachine(const Ptr<VMachine>& master);
  /// Frames either side that still count as in lock.
  virtual int32_t GetLockTolerance();
  virtual intptr_t GetFacePlateWindow() { return m_facePlateWindow.load(); }
  virtual void SetFacePlateWindow(intptr_t window) { m_facePlateWindow.store(window); }

  // --- Further operations of the program's transport and of the machine classes. ---
  /// The position at the v-sync `tick` of millisecond time `msTime`.
  virtual SAMPLE64 GetPlayHeadAt(int32_t tick, int64_t msTime);
  /// Advances the emulated position to `msTime` (machines without a position source).
  void IncrementPlayhead(int64_t msTime, int32_t tick);
  /// Sets the reported position with its millisecond time and tick (0: not tied to a tick).
  void SetReportedPosition(const SAMPLE64& position, int64_t msTime, int32_t tick);
  Ptr<VMachine> GetMasterMachine();
  bool IsLocating();
  SAMPLE64 GetLocateTarget();
  SAMPLE64 GetPrerollTarget();
  void CancelLocate();
  void CancelPreroll();
  int32_t GetMode() const { return m_mode.load(); }
  /// Marks a pending record error (the record command clears it).
  void SetRecordError(bool on) { m_recordError.store(on); }
  bool GetRecordError() const { return m_recordError.load(); }
  std::string GetTraceText();
  bool IsTracePending() const { return m_tracePending.load(); }
  void ClearTracePending() { m_tracePending.store(false); }
  void SetCommandHoldOff(int32_t ticks) { m_commandHoldOff.store(ticks); }
  int32_t GetCommandHoldOff() const { return m_commandHoldOff.load(); }
  void SetUseMiniFacePlate(bool on) { m_useMiniFacePlate.store(on); }
  bool IsUseMiniFacePlate() const { return m_useMiniFacePlate.load(); }

  // Settings.
  MachineSettings GetSettings();
  void SetSettings(const MachineSettings& settings);
  int32_t GetChaseMode();
  void SetChaseMode(int32_t mode);
  double GetChaseGain();
  void SetChaseGain(double gain);
  int32_t GetMasterStop();
  void SetMasterStop(int32_t setting);
  int32_t GetStopMode() { return GetMasterStop(); }
  /// Frames added to the position while playing at normal speed.
  int32_t GetFrameOffset();
  void SetFrameOffset(int32_t frames);
  int32_t GetRecordDelayFrames();
  void SetRecordDelayFrames(int32_t frames);
  int32_t GetAutoMaster();

  // The request path.
  void SetStateCallback(MachineStateCallback callback, void* data);
  bool HasStateCallback();
  /// Hands the request (its machine set to this one) to the callback; false without one.
  bool SendRequest(MachineRequest request);

  // Chase counters.
  /// Signed samples of the last chase measurement (whole frames).
  int64_t GetLastChaseError() const { return m_lastChaseError.load(); }
  SAMPLE64 GetChaseError() const;
  uint32_t GetLockCounter() const { return m_lockCounter.load(); }
  void SetLockCounter(uint32_t count) { m_lockCounter.store(count); }
  uint32_t GetOutOfSyncCounter() const { return m_outOfSync.load(); }
  uint32_t GetErrorCount() const { return m_errorCount.load(); }
  virtual bool IsMachineLocked();

  // Control by the program's transport.
  bool GetLockFlag() const { return m_lockFlag.load(); }
  void SetLockFlag(bool on) { m_lockFlag.store(on); }
  virtual void UpdateArmState(bool anyArmed) { m_armed.store(anyArmed); }
  virtual bool IsVideoArmed() { return false; }
  virtual bool SelectRecordPreset(bool on);
  bool GetRecordArmState() const { return m_armed.load(); }
  bool GetRecordPresetState() const { return m_recordPreset.load(); }
  /// Plays at `speed` (the program's transport; the base varispeeds).
  virtual bool SetSpeed(int32_t speed) { return Varispeed(speed); }
  /// Records at once at `time` (the program's own machine).
  virtual bool RecordAtTime(const SAMPLE64& time) { return Record(time); }
  bool PlayReverse() { return ReversePlay(); }

  /// The logarithmic speed law: v = 64 is normal speed and 32 steps of v are a
  /// factor of ten (10000 x 10^(|v|/32 - 2), signed); clamped to +/-120.
  static int32_t LogScaleSpeed(double v);
  /// `a` minus `b` in samples, wrapped into the day (within +/- half a day).
  static double SignedSampleDifference(const SAMPLE64& a, const SAMPLE64& b);
  /// Samples per frame of the current time domain.
  static double SamplesPerFrame();
  /// `t` truncated to its frame (undefined stays undefined).
  static SAMPLE64 WholeFrames(const SAMPLE64& t);

 protected:
  void SetLastChaseError(int64_t samples) { m_lastChaseError.store(samples); }
  void SetOutOfSyncCounter(uint32_t count) { m_outOfSync.store(count); }
  void SetRecordArmState(bool on) { m_armed.store(on); }
  void SetTransport(int32_t mode, int32_t speed) {
    m_speed.store(speed);
    m_mode.store(mode);
  }
  void SetSpeedOnly(int32_t speed) { m_speed.store(speed); }
  /// Milliseconds on the machine's stopwatch.
  int64_t StopwatchMilliseconds() const { return m_stopwatch.ElapsedMilliseconds(); }
  void SetLastIncrementTime(int64_t ms) { m_lastIncrementTime.store(ms); }
  std::recursive_mutex& ChaseLock() { return m_chaseLock; }
  std::recursive_mutex& PositionLock() { return m_positionLock; }
  /// Snaps offset, in and out points to whole frames after a rate change.
  void SnapToFrames();
  void ReArmIfApplied(bool apply);

 private:
  void VarispeedOrShuttle(int32_t speed, double maximumVarispeed);

  PerformanceTimer m_stopwatch;
  std::atomic<int64_t> m_lastIncrementTime{-1};
  std::atomic<bool> m_timecodeMaster{false};
  std::atomic<int32_t> m_mode{0};
  std::atomic<int32_t> m_speed{0};
  std::atomic<int32_t> m_frameNumerator{25};
  std::atomic<int32_t> m_frameDenominator{1};
  std::atomic<bool> m_drop{false};
  std::atomic<int32_t> m_sampleNumerator{48000};
  std::atomic<int32_t> m_sampleDenominator{1};
  // Under the position lock.
  SAMPLE64 m_reportedPosition{int64_t(0)};
  int64_t m_reportTime = 0;
  int32_t m_reportTick = 0;
  // Under the data lock.
  SAMPLE64 m_inPoint = SAMPLE64::Undefined();
  SAMPLE64 m_outPoint = SAMPLE64::Undefined();
  SAMPLE64 m_prerollTime{int64_t(0)};
  SAMPLE64 m_offset{int64_t(0)};
  // Under the chase lock.
  SAMPLE64 m_prerollTarget = SAMPLE64::Undefined();
  SAMPLE64 m_locateTarget = SAMPLE64::Undefined();
  std::atomic<bool> m_locating{false};
  std::atomic<bool> m_autoMode{false};
  std::atomic<bool> m_chaseEnabled{false};
  std::u16string m_name = u"Generic";
  std::atomic<int64_t> m_deviceType{0};
  std::atomic<bool> m_armed{false};
  std::atomic<bool> m_rehearse{false};
  std::atomic<bool> m_presetFlag{false};
  std::atomic<bool> m_recordPreset{false};
  std::atomic<bool> m_recordError{false};
  MachineStateCallback m_stateCallback = nullptr;
  void* m_callbackData = nullptr;
  std::atomic<int32_t> m_commandHoldOff{0};
  std::atomic<int32_t> m_userValue{0};
  char m_traceText[512] = {};
  std::atomic<bool> m_tracePending{false};
  std::atomic<int64_t> m_lastChaseError{0};
  std::atomic<uint32_t> m_lockCounter{0};
  std::atomic<uint32_t> m_outOfSync{0};
  std::u16string m_facePlateFile = u"NinePinMachine.gix";
  std::u16string m_miniFacePlateFile = u"NinePinMiniMachine.gix";
  std::atomic<bool> m_useMiniFacePlate{false};
  std::atomic<bool> m_prerollFromBehind{false};
  uint32_t m_offPosition = 0;     // machine-control thread only
  std::atomic<uint32_t> m_notLocked{0};
  Ptr<VMachine> m_master;
  MachineSettings m_settings;
  std::recursive_mutex m_chaseLock;
  std::recursive_mutex m_positionLock;
  std::mutex m_dataLock;
  int32_t m_history[16] = {};     // under the chase lock
  int32_t m_historyIndex = 0;
  std::atomic<uint32_t> m_errorCount{0};
  std::atomic<intptr_t> m_facePlateWindow{0};
  std::atomic<bool> m_lockFlag{false};
  std::atomic<int32_t> m_normalSteps{0};
  std::atomic<VConnection*> m_connection{nullptr};
};

/// True when the machine is timecode master or not chase-enabled, or when its last
/// chase error is within its lock tolerance.
bool IsMachineLocked(VMachine& machine);
