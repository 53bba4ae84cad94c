// QuillonMachine: the program itself as one machine of the machine rack. It drives the
// engine in force: as the timecode master it reports the engine's play head; as a
// chasing machine it is called once per video frame with the master's time and brings
// the engine there, first by locating, then by varying the play speed until it is
// within a few samples, then by fine play trim (PlayTrimLock).
//
// The video output and the main frame's cache threads live above the engines; they
// hear of transport changes and v-syncs through the MachineVideoHooks the program
// installs (none: nobody is told).
#pragma once

#include <atomic>
#include <cstdint>

#include "engines/VMachine.h"

class VAVEngine;

class MachineVideoHooks {
 public:
  virtual ~MachineVideoHooks() = default;
  /// A transport change: 1 stop or locate, 3 play.
  virtual void NotifyVideoOutput(int32_t code) { (void)code; }
  virtual void ForwardVsync(int32_t vsyncCount, int64_t vsyncMs, uint32_t lockCounter, int32_t value1,
                            int32_t value2, const SAMPLE64& time) {
    (void)vsyncCount, (void)vsyncMs, (void)lockCounter, (void)value1, (void)value2, (void)time;
  }
  virtual void ForwardVsyncTime(int32_t vsyncCount, int64_t vsyncMs) { (void)vsyncCount, (void)vsyncMs; }
  /// After a locate: the cache threads fetch around the new position.
  virtual void WakeCacheThreads() {}
};

class QuillonMachine : public VMachine {
 public:
  static constexpr int64_t kDeviceType = 65444;
  static constexpr double kDeadBandSamples = 120.0;
  static constexpr int64_t kUndefinedCue = -1;
  /// A chase that varispeeds at one speed for this many frames with its error moving by
  /// no more than kSteadyDriftSamples has matched the master's rate: when its error is
  /// within kTrimmableSamples and the speed within kTrimmableSpeed of normal, the play
  /// trim can hold it, so it counts as locked.
  static constexpr int32_t kSteadyFrames = 8;
  static constexpr double kSteadyDriftSamples = 8.0;
  static constexpr int32_t kSteadySpeedUnits = 3;  ///< speeds this close count as one
  static constexpr double kTrimmableSamples = 2 * kDeadBandSamples;
  static constexpr int32_t kTrimmableSpeed = 50;  // 0.5 %

  QuillonMachine();
  ~QuillonMachine() override;

  const char* GetClassName() const override { return "QuillonMachine"; }
  const char* GetTypeName() const override { return "Internal"; }

  /// Installs the hooks every own machine tells (not owned; null: none).
  static void SetVideoHooks(MachineVideoHooks* hooks);

  bool IsSoundMaster() const { return m_soundMaster; }
  void SetSoundMaster(bool on) { m_soundMaster = on; }

  void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) override;
  void SetRecordPresetTrack(int32_t track, bool on, bool apply = false) override;
  bool IsEditPresetTrack(int32_t track) override;
  bool IsRecordPresetTrack(int32_t track) override;
  bool IsTrackArmed(int32_t track) override;
  bool IsRecording() override;
  /// The rack's per-tick service (the video hooks get no reference values).
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  /// The per-tick service with the two reference values the video hooks pass on.
  void ProcessVsync(int64_t msTime, int32_t tick, int32_t value1, int32_t value2);
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;
  /// Passes the v-sync to the video output and the engine.
  void FollowMasterTime(int32_t vsyncCount, int64_t vsyncMs);
  bool Record(const SAMPLE64& time) override;
  bool RecordAtTime(const SAMPLE64& time) override;
  /// The engine drops the armed tracks in at `inTime` and out at `outTime` exactly
  /// (undefined, or not after `inTime`: until StopRecord or a stop); an engine that
  /// cannot records by input from `inTime`.
  bool DropIn(const SAMPLE64& inTime, const SAMPLE64& outTime) override;
  bool StopRecord(const SAMPLE64& outTime) override;
  bool Play() override;
  bool ReversePlay() override;
  bool Varispeed(int32_t speed) override;
  bool Shuttle(int32_t speed) override;
  bool SetSpeed(int32_t speed) override;
  bool Stop() override;
  bool Locate(const SAMPLE64& time) override;
  bool FastForward() override;
  bool Rewind() override;
  bool ArmPresetTracks(bool on) override;
  bool SelectRecordPreset(bool on) override;
  int32_t GetSpeed() override;
  bool IsStopped() override;
  bool IsRewinding() override;
  bool IsFastForwarding() override;
  bool IsPlaying() override;
  bool IsForward() override;
  bool IsShuttling() override { return false; }
  bool IsVarispeed() override;
  SAMPLE64 GetReportedTime() override;
  bool CueUp(const SAMPLE64& time, bool flag) override;
  bool SetSpeedAndPlay(int32_t speed);
  bool LocateAndPlay(const SAMPLE64& time);
  /// The machine mode RecordAtTime leaves: 4 playing, 0 otherwise.
  int32_t GetMachineMode() const { return m_mode.load(); }

  /// The speed the sample-accurate lock plays at for an error `u` in samples beyond the
  /// dead band: 64 + gain x (u in frames), clamped to +/-120, on the logarithmic law,
  /// never within one unit of normal speed.
  static int32_t ChaseSpeed(double u, double gain, int32_t fps, double sampleRate);
  /// The error left once the +/-120 sample dead band is taken off.
  static double DeadBand(double x);

 private:
  void SampleAccurateLock(const SAMPLE64& chaseTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick);
  bool Standstill(const char* who, bool truncate);
  void Notify(int32_t code);
  void Wake();
  static int64_t NowMs();

  std::atomic<int64_t> m_lastPlayStart{0};
  bool m_soundMaster = false;
  std::atomic<int64_t> m_soundMasterCue{kUndefinedCue};
  std::atomic<int32_t> m_mode{0};
  // The varispeed frames of the chase (the machine-control thread only).
  int32_t m_steadySpeed = 0;
  int32_t m_steadyFrames = 0;
  double m_steadyFirstError = 0;
};
