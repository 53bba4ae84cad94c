// DirectSoundAudioEngine: the ring engine, engine type 1 and the fallback engine. It
// plays the mixer's two output channels through a looping ring device that a service
// pass refills ahead of the play cursor, at any speed from -2 to +2 times normal, jogs
// towards a target and applies a fine play trim.
//
// The play mapping. Each play (re)start primes the ring at the device frame F0 with
// the timeline position P0 and a step s (timeline samples per device frame: the
// speed, its direction and the play trim). Device frame f then plays the timeline at
// P0 + (f - F0) s, so the play head is the device cursor put through the mapping, and
// a service pass knows which timeline samples go behind what is queued. A step other
// than 1 goes through a rate-conversion stage (linear interpolation between the
// mixer's samples), since the device has no frequency control; at normal speed the
// mixer's samples are played unchanged. Any change of speed or direction while playing
// drops what is queued and primes again at the play head.
//
// Under-runs. When the cursor overtakes the queued samples the device plays silence
// and the next write lands at the cursor; the mapping still names the right timeline
// position for that frame, so play goes on in step with the clock. Each under-run is
// logged.
//
// Threads. The service timer's thread (or, serviced from outside, the caller of
// PeriodicRoutine) runs ServiceBuffer; the GUI thread runs the transport. The service
// lock makes passes exclusive: a pass that finds it held is skipped, and the
// transport's priming and Stop wait for a running pass. The mapping lock guards the
// mapping for GetCurrentTime, which any thread may call.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engines/AudioStreamServices.h"
#include "engines/DSVideoEngine.h"

class EngineSampleSource;
class EngineServiceTimer;

class DirectSoundAudioEngine : public DSVideoEngine {
 public:
  static constexpr int32_t kMaxPlaySpeed = 20000;
  static constexpr double kMaxFrequency = 96000.0;
  static constexpr int64_t kServicePeriodMs = 50;
  /// The most one pass writes, in frames (76,800 bytes of 16-bit stereo).
  static constexpr uint32_t kMaxFillFrames = 19200;

  /// `servicedFromOutside`: no timer of its own; PeriodicRoutine serves it.
  explicit DirectSoundAudioEngine(bool servicedFromOutside = false, AudioStreamServices::Factory device = {});
  ~DirectSoundAudioEngine() override;

  /// "DSVideoEngine".
  const char* GetClassName() const override { return "DSVideoEngine"; }

  bool SetSampleRate(const EngineSampleRate& rate) override;
  EngineSampleRate GetSampleRate() override;
  bool SetBytesPerSample(int32_t bytes) override { return bytes == 2; }
  int32_t GetBytesPerSample() override { return 2; }
  bool Start() override;
  bool Shutdown() override;
  bool Reinitialise() override;
  int32_t GetNumOutputChannels() override { return 2; }

  /// Starts recording the armed inputs (and pictures, with video armed) through the
  /// capture source, at `when` unless that is more than 12 frames old.
  bool RecordAt(const SAMPLE64& when) override;
  bool RecordStop(const SAMPLE64& when) override;
  /// Aborts a recording that dropped pictures or whose samples were refused.
  void OnDroppedVideoFrames() override;
  void ShutdownCapture() override;
  bool SetPlaySpeed(int32_t speed) override;
  bool Play() override;
  bool PlayReverse() override;
  bool Stop() override;
  bool StopAt(const SAMPLE64& time) override;
  int32_t GetPlaySpeed() override;
  bool IsPlaying() override;
  /// Recording by input, or dropped in by track.
  bool IsRecording() override { return m_recording.load() || IsDroppedIn(); }
  void PeriodicRoutine() override;
  void Jog() override;
  void JogBy(int64_t offset) override;
  void GetJogTarget(SAMPLE64& target) override;
  void JogTo(const SAMPLE64& time) override;
  void GetCurrentTime(SAMPLE64& time) override;
  bool SetCurrentTime(const SAMPLE64& time) override;
  float UpdateVUData(int32_t channel) override;
  void CreateMixer(const Ptr<Mixer>& previous) override;
  Ptr<Mixer> GetMixer() override;
  int32_t GetMaxPlaySpeed() override { return kMaxPlaySpeed; }
  bool IsPlayTrimmed() override { return GetPlayTrim() != 1.0; }
  bool SupportsPlayTrim() override { return true; }
  /// Clamped to [2/3, 1.5]; applies at once while playing at normal speed.
  void SetPlayTrim(double ratio) override;
  double GetPlayTrim() override;

  /// Without a sound device ("-NSD" on the command line, or told so before Start) the
  /// device plays to nowhere and the play head follows the times the program's own
  /// machine gives on each video sync.
  bool HasNoSoundDevice() override { return m_noSoundDevice.load(); }
  void SetNoSoundDevice(bool none) { m_noSoundDevice.store(none); }
  /// Without a sound device: on an even sync the play head moves on by one frame's
  /// worth at the play speed, frame-exact at normal speed, from `stampMs` on.
  void OnVsync(uint32_t flags, int64_t stampMs) override;
  /// Without a sound device: the play head stands at `time` at `stampMs` (milliseconds
  /// of the clock) and goes on from there at the play speed.
  void FollowTime(const SAMPLE64& time, int64_t stampMs, uint32_t flags) override;

  /// Samples come from `source` in place of the mixer (null: the mixer again).
  void SetSampleSource(const Ptr<EngineSampleSource>& source);
  /// One service pass: tops the ring up. False when nothing was written.
  bool ServiceBuffer();
  /// The ring device (null before Start); for the tool's and the tests' looks.
  plat::RingOutput* GetDevice();
  bool IsServicedFromOutside() const { return m_servicedFromOutside; }
  /// Under-runs seen by the service passes since Start.
  uint64_t GetUnderruns() const { return m_underrunsLogged.load(); }

 private:
  struct Mapping {
    uint64_t f0 = 0;
    double p0 = 0.0;
    double step = 0.0;
  };

  double Step() const;  // the step for the stored speed, direction and trim
  bool StartPlay(double position);
  double Locate();  // the locate time, to the fraction of a sample
  bool Prime(double position);
  bool PrimeLocked(double position);  // m_serviceLock held
  bool FillBuffer(uint32_t maxFrames);
  /// `fresh`: how many of the frames are new to the device at normal speed; those are
  /// pulled in pieces that the effects bridge moves through its blocks.
  bool PullSamples(int64_t time, int32_t count, float* left, float* right, int32_t fresh = 0);
  bool PullRange(int64_t time, int32_t count, float* left, float* right);
  void StopLocked();  // m_serviceLock held
  /// Re-primes at the play head after a change of step while playing.
  void Restep();
  /// The play head stands at `position` at `stampMs`: the mapping is set from the
  /// device cursor (the locate time when stopped).
  void Follow(double position, int64_t stampMs);

  const bool m_servicedFromOutside;
  AudioStreamServices::Factory m_deviceFactory;
  std::unique_ptr<AudioStreamServices> m_services;
  std::unique_ptr<EngineServiceTimer> m_timer;

  std::mutex m_serviceLock;          // one service pass or priming at a time
  mutable std::mutex m_mappingLock;  // the mapping, locate time and speed fields
  Mapping m_map;
  double m_locate = 0.0;  // where the engine stands when stopped (samples)
  int32_t m_speed = 0;    // magnitude, stored unclamped
  bool m_reverse = false;
  double m_trim = 1.0;
  EngineSampleRate m_rate;
  std::atomic<bool> m_playing{false};
  std::atomic<bool> m_recording{false};
  std::atomic<bool> m_jogging{false};
  std::atomic<bool> m_noSoundDevice{false};
  double m_followed = 0.0;  // the last position followed (samples)
  // How long the first piece of a bridge block may wait for the effects (the fill's).
  int64_t m_returnWaitNs = 0;
  SAMPLE64 m_jogTarget;

  std::mutex m_sourceLock;
  Ptr<Mixer> m_mixer;
  Ptr<EngineSampleSource> m_source;

  uint64_t m_underrunsSeen = 0;
  std::atomic<uint64_t> m_underrunsLogged{0};
  // Scratch of the service passes, sized at Start.
  std::vector<float> m_left, m_right, m_interleaved;
};
