// VMachine: one machine of the machine rack (a tape machine, a timecode reader, the
// program itself), seen through the transport operations the rack commands and the
// chase step that keeps a machine in step with the rack's timecode master.
//
// This is the part of the machine model the engines need: the settings and counters of
// chase and lock, the transport operations with the defaults of a machine that does
// nothing, and the base chase step. Machines of the machine-control library derive
// from it. Times are SAMPLE64; speeds are in 1/10,000 of normal speed.
//
// Threads: ChaseTo and ProcessVsync run on the machine-control thread only; the
// counters they keep are atomics so that the GUI may read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class VMachine;

/// One transport request handed to a machine's request callback (machine control
/// turns it into a command of the machine it drives).
struct MachineTransportRequest {
  int32_t kind = 1;
  int32_t argument = 0;
  int32_t code = 0;  ///< 1 locate, 6 stop, 7 play, 8 record, 10 pre-roll, 11 fast forward, 12 rewind, 14 play at `value`
  int64_t value = 0;
  int32_t reserved[2] = {};
  SAMPLE64 time;
};
/// The callback receives its user data, a reference to the machine and the request.
using MachineRequestCallback = void (*)(void* userData, Ptr<VMachine> machine, const MachineTransportRequest& request);

class VMachine : public VObject {
 public:
  /// How a chasing machine follows its master.
  enum ChaseMode : int32_t {
    kVarispeedLinear = 0,
    kVarispeedPlusMinusOne = 1,
    kMachineChases = 2,
    kNonLinearDevice = 3,  ///< sample-accurate chase of a device that can jump
  };
  /// What a chasing machine does while its master stands.
  enum MasterStop : int32_t { kStop = 0, kPause = 1, kStopAndLocate = 2, kPauseAndLocate = 3 };
  /// Errors let pass while locked, and the locked count they need.
  static constexpr uint32_t kToleratedGlitches = 12;
  static constexpr uint32_t kLockedForGlitches = 20;
  /// Stopped-master steps off position before a relocate.
  static constexpr uint32_t kChaseRelocateTicks = 12;

  VMachine();
  ~VMachine() override;

  const char* GetClassName() const override { return "VMachine"; }
  virtual const char* GetTypeName() const { return "Machine"; }

  std::u16string GetName() const;
  void SetName(const std::u16string& name);  ///< at most 64 characters kept
  int64_t GetDeviceType() const { return m_deviceType.load(); }
  void SetDeviceType(int64_t type) { m_deviceType.store(type); }

  // Rack roles.
  void SetTimecodeMaster(bool master) { m_timecodeMaster.store(master); }
  bool IsTimecodeMaster() const { return m_timecodeMaster.load(); }
  void SetChaseEnabled(bool enabled) { m_chaseEnabled.store(enabled); }
  virtual bool IsChaseEnabled() { return m_chaseEnabled.load(); }
  void SetMasterMachine(const Ptr<VMachine>& master);
  Ptr<VMachine> GetMasterMachine() const;

  // Chase settings and counters.
  int32_t GetChaseMode() const { return m_chaseMode.load(); }
  void SetChaseMode(int32_t mode) { m_chaseMode.store(mode); }
  double GetChaseGain() const { return m_chaseGain.load(); }
  void SetChaseGain(double gain) { m_chaseGain.store(gain); }
  int32_t GetMasterStop() const { return m_masterStop.load(); }
  void SetMasterStop(int32_t setting) { m_masterStop.store(setting); }
  SAMPLE64 GetOffset() const;
  void SetOffset(const SAMPLE64& offset);
  int32_t GetFrameOffset() const { return m_frameOffset.load(); }
  void SetFrameOffset(int32_t frames) { m_frameOffset.store(frames); }
  /// Signed samples of the last chase measurement.
  int64_t GetLastChaseError() const { return m_lastChaseError.load(); }
  uint32_t GetLockCounter() const { return m_lockCounter.load(); }
  void SetLockCounter(uint32_t count) { m_lockCounter.store(count); }
  uint32_t GetOutOfSyncCounter() const { return m_outOfSync.load(); }
  /// Frames either side that still count as in lock (1 until well locked, then 0).
  virtual int32_t GetLockTolerance();
  virtual bool IsMachineLocked();

  // Control by the program's transport.
  /// The lock flag: while set, the program's transport commands this machine.
  bool GetLockFlag() const { return m_lockFlag.load(); }
  void SetLockFlag(bool on) { m_lockFlag.store(on); }
  /// Installs the transport-request callback (null: none) with its user data.
  void SetRequestCallback(MachineRequestCallback callback, void* userData);
  /// Hands the request to the callback; false when none is installed.
  bool SendTransportRequest(const MachineTransportRequest& request);
  /// Tells the machine whether any track is armed.
  virtual void UpdateArmState(bool anyArmed) { m_recordArm.store(anyArmed); }

  // Presets and arming.
  virtual void SetEditPresetTrack(int32_t track, bool on);
  virtual void SetRecordPresetTrack(int32_t track, bool on);
  virtual bool IsEditPresetTrack(int32_t track);
  virtual bool IsRecordPresetTrack(int32_t track);
  virtual bool IsTrackArmed(int32_t track) { return (void)track, false; }
  virtual void SetPresetFlag(bool on) { m_videoPreset.store(on); }
  virtual bool IsVideoArmed() { return false; }
  virtual bool GetPresetFlag() { return m_videoPreset.load(); }
  virtual bool ArmPresetTracks(bool on);
  virtual bool SelectRecordPreset(bool on);
  bool GetRecordArmState() const { return m_recordArm.load(); }
  bool GetRecordPresetState() const { return m_recordPreset.load(); }

  // Position.
  virtual SAMPLE64 GetCurrentTime() { return GetReportedTime(); }
  virtual SAMPLE64 GetReportedTime() { return SAMPLE64(int64_t(0)); }
  virtual SAMPLE64 GetPrerollTarget() const;
  virtual bool IsPrerolling() { return false; }

  // Transport. The base is a machine that takes no commands.
  virtual bool Record(const SAMPLE64& time) { return (void)time, false; }
  virtual bool RecordAtTime(const SAMPLE64& time) { return (void)time, false; }
  virtual bool Play() { return false; }
  virtual bool PlayReverse() { return false; }
  virtual bool Varispeed(int32_t speed) { return (void)speed, false; }
  virtual bool Shuttle(int32_t speed) { return (void)speed, false; }
  virtual bool SetSpeed(int32_t speed) { return (void)speed, false; }
  virtual bool Stop() { return false; }
  virtual bool Locate(const SAMPLE64& time) { return (void)time, false; }
  virtual bool FastForward() { return false; }
  virtual bool Rewind() { return false; }
  /// Locates ready to play; `flag` marks a cue the program's sound master answers.
  virtual bool CueUp(const SAMPLE64& time, bool flag) { return (void)flag, Locate(time); }
  virtual int32_t GetSpeed() { return 0; }
  virtual bool IsRecording() { return false; }
  virtual bool IsStopped() { return true; }
  virtual bool IsPaused() { return false; }
  virtual bool IsRewinding() { return false; }
  virtual bool IsFastForwarding() { return false; }
  virtual bool IsPlaying() { return false; }
  virtual bool IsForward() { return false; }
  virtual bool IsJogging() { return false; }
  virtual bool IsShuttling() { return false; }
  virtual bool IsVarispeed() { return false; }
  virtual void Trace(const std::string& text);

  /// One chase step towards the master's time for this v-sync (`tick` its field count).
  virtual void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick);
  /// Called once per v-sync while the machine is in a rack.
  virtual void ProcessVsync(int64_t msTime, int32_t tick, int32_t value1, int32_t value2);

  /// The logarithmic speed law of the chase: x = 64 is normal speed and 32 steps of x
  /// are a factor of ten (10000 x 10^(x/32 - 2)); a negative x plays backwards.
  static int32_t LogScaleSpeed(double x);
  /// `a` minus `b` in samples, wrapped into the day (within +/- half a day).
  static double SignedSampleDifference(const SAMPLE64& a, const SAMPLE64& b);
  /// Samples per frame of the current time domain.
  static double SamplesPerFrame();

 protected:
  void SetLastChaseError(int64_t samples) { m_lastChaseError.store(samples); }
  void SetOutOfSyncCounter(uint32_t count) { m_outOfSync.store(count); }
  void SetRecordArmState(bool on) { m_recordArm.store(on); }
  void SetPrerollTarget(const SAMPLE64& target);

 private:
  mutable std::mutex m_lock;  // name, offset, preroll target, master
  std::u16string m_name;
  std::atomic<int64_t> m_deviceType{0};
  SAMPLE64 m_offset;
  SAMPLE64 m_prerollTarget;
  Ptr<VMachine> m_master;
  std::atomic<bool> m_timecodeMaster{false};
  std::atomic<bool> m_chaseEnabled{false};
  std::atomic<int32_t> m_chaseMode{kVarispeedLinear};
  std::atomic<double> m_chaseGain{2.5};
  std::atomic<int32_t> m_masterStop{kPause};
  std::atomic<int32_t> m_frameOffset{0};
  std::atomic<int64_t> m_lastChaseError{0};
  std::atomic<uint32_t> m_lockCounter{0};
  std::atomic<uint32_t> m_outOfSync{0};
  std::atomic<uint64_t> m_editPreset{0};
  std::atomic<uint64_t> m_recordPresetMask{0};
  std::atomic<bool> m_videoPreset{false};
  std::atomic<bool> m_recordArm{false};
  std::atomic<bool> m_recordPreset{false};
  uint32_t m_offPosition = 0;  // machine-control thread only
  std::atomic<bool> m_lockFlag{false};
  MachineRequestCallback m_requestCallback = nullptr;  // under m_lock
  void* m_requestUserData = nullptr;
};
