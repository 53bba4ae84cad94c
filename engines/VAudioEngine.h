// VAudioEngine: the audio side of the one engine of the program. It plays the timeline
// (pulling samples from the mixer), records, jogs and scrubs, and reports the play
// position every view, machine and controller follows.
//
// Times are SAMPLE64; the value with all bits set (SAMPLE64::Undefined) means no time
// given. Speeds are signed, in 1/10,000 of normal speed (10000 forward, -10000
// backwards, 0 stopped). The sample rate is a rational pair, 48000/1 by default.
//
// The calling order: construct, SetSampleRate, SetVideoStandard, Start; the transport
// operations work only after a successful Start. Shutdown ends the use of the hardware;
// the object lives until its last handle goes. The base gives the defaults of the
// optional operations and the jog/scrub speed law (JogSpeed).
//
// The engine in force is reached through TheAudioEngine(): whoever needs it takes a
// copy of the handle for the length of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/Ptr.h"
#include "engines/TransportAction.h"
#include "runtime/ConfigSections.h"
#include "runtime/Sample64.h"

class Mixer;

struct EngineSampleRate {
  int32_t numerator = 48000;
  int32_t denominator = 1;
  double Hertz() const { return denominator == 0 ? 0.0 : double(numerator) / double(denominator); }
  bool operator==(const EngineSampleRate&) const = default;
};

struct EngineSixValues {
  int32_t values[6] = {};
};

class VAudioEngine : public VJogParameterHolder, public TransportEngine {
 public:
  // The codes of the speed law besides speeds.
  static constexpr int32_t kJogSilent = 20000;   ///< switch to silent jogging
  static constexpr int32_t kJogTooFar = 20001;   ///< locate instead
  static constexpr int32_t kJogArrived = 10000;  ///< stop and stand on the target (0 too)
  static constexpr const char16_t* kJogQuestion =
      u"Jogging is not performing very well on this computer.\nWould you like to switch to silent jogging?";

  VAudioEngine();
  ~VAudioEngine() override;

  const char* GetClassName() const override { return "VAudioEngine"; }

  // The jog parameters (the "Jogging Config" section loads and saves them).
  JoggingSettings GetJogParameters() const override;
  void SetJogParameters(const JoggingSettings& parameters) override;

  /// 0 audio, 1 video.
  virtual bool SupportsMediaType(int32_t type) { return type == 0; }
  virtual bool SetSampleRate(const EngineSampleRate& rate) = 0;
  virtual EngineSampleRate GetSampleRate() = 0;
  virtual bool SetVideoStandard(bool is25Frames, int32_t value) {
    (void)is25Frames;
    (void)value;
    return false;
  }
  virtual bool SetBytesPerSample(int32_t bytes) = 0;
  virtual int32_t GetBytesPerSample() = 0;
  virtual bool Start() = 0;
  virtual std::u16string GetEngineText() { return std::u16string(); }
  virtual bool Shutdown() = 0;
  virtual bool Reinitialise() = 0;
  virtual int32_t GetNumInputChannels() = 0;
  virtual int32_t GetNumOutputChannels() = 0;
  virtual bool UpdateInputMonitoring() { return true; }

  // Transport.
  virtual bool RecordAt(const SAMPLE64& when) = 0;
  virtual bool SetPlaySpeed(int32_t speed) = 0;
  virtual bool Play() = 0;
  virtual bool PlayReverse() = 0;
  bool Stop() override = 0;
  virtual bool StopAt(const SAMPLE64& time) = 0;
  virtual int32_t GetPlaySpeed() = 0;
  virtual bool IsPlaying() = 0;
  bool IsRecording() override { return false; }
  /// RecordStop with no time given.
  virtual bool RecordStopAll();
  virtual bool RecordStop(const SAMPLE64& when) {
    (void)when;
    return true;
  }
  virtual void OnDroppedVideoFrames() {}
  /// Drop-in by track: while playing forward, the tracks armed on inputs record from
  /// `in` to `out` on the timeline (undefined `out`: until dropped out), in tape mode
  /// over the clip under `in`. False when the engine cannot drop in.
  virtual bool DropInAt(const SAMPLE64& in, const SAMPLE64& out) {
    (void)in;
    (void)out;
    return false;
  }
  /// Ends a drop-in at `out`, or where it stands when `out` is undefined or passed.
  virtual bool DropOutAt(const SAMPLE64& out) {
    (void)out;
    return false;
  }
  /// Abandons a drop-in: no clip is made and a file recorded over is put back.
  virtual void AbortDropIn() {}
  virtual bool IsDroppedIn() { return false; }
  virtual bool StopPlayRange() { return Stop(); }
  virtual bool PlayRange(const SAMPLE64& from, const SAMPLE64& to) {
    (void)from;
    (void)to;
    return false;
  }
  virtual bool SetLoopRange(const SAMPLE64& from, const SAMPLE64& to) {
    (void)from;
    (void)to;
    return false;
  }
  virtual bool ClearLoopRange() { return false; }
  /// Serves the engine from outside (the fallback form) every 250 ms.
  virtual void PeriodicRoutine() = 0;
  /// Moves a jogging engine towards its target (every 40 ms).
  virtual void Jog() = 0;
  virtual void OnVsync(uint32_t flags, int64_t stampMs) {
    (void)flags;
    (void)stampMs;
  }
  /// True for an engine that runs on the clock without a sound device ("-NSD"): the
  /// program's own machine then makes it follow the chase time.
  virtual bool HasNoSoundDevice() { return false; }
  virtual void FollowTime(const SAMPLE64& time, int64_t stampMs, uint32_t flags) {
    (void)time;
    (void)stampMs;
    (void)flags;
  }
  virtual void JogBy(int64_t offset) = 0;
  virtual void GetJogTarget(SAMPLE64& target) = 0;
  virtual void JogTo(const SAMPLE64& time) = 0;
  virtual void GetCurrentTime(SAMPLE64& time) = 0;
  SAMPLE64 GetCurrentTimeValue() {
    SAMPLE64 t;
    GetCurrentTime(t);
    return t;
  }
  virtual bool SetCurrentTime(const SAMPLE64& time) = 0;
  /// The level (0..1) of an output channel at the current time.
  virtual float UpdateVUData(int32_t channel) {
    (void)channel;
    return 0.0f;
  }
  /// A new mixer becomes the engine's; `previous` (may be null) hands over its set-up.
  virtual void CreateMixer(const Ptr<Mixer>& previous) = 0;
  virtual Ptr<Mixer> GetMixer() = 0;
  virtual int32_t GetMaxPlaySpeed() = 0;
  virtual int32_t GetMaxShuttleSpeed() { return 2 * GetMaxPlaySpeed(); }
  bool GetHoldFlag() const { return m_hold.load(); }
  void SetHoldFlag(bool hold) { m_hold.store(hold); }
  virtual bool IsPlayTrimmed() { return false; }
  virtual bool SupportsPlayTrim() { return false; }
  virtual void SetPlayTrim(double ratio) { (void)ratio; }
  virtual double GetPlayTrim() { return 1.0; }
  void SetEngineParameter(int32_t value) { m_parameter.store(value); }
  int32_t GetEngineParameter() const { return m_parameter.load(); }
  void SetSixValues(const EngineSixValues& values);
  EngineSixValues GetSixValues() const;

  /// The jog/scrub speed law for the current time `now` and the jog target: a speed
  /// (1/10,000 units) or one of the codes above. `speed` is the engine's play speed and
  /// `rate` its sample rate in hertz.
  int32_t JogSpeed(const SAMPLE64& now, const SAMPLE64& target, int32_t speed, double rate);

 protected:
  /// Where a recording asked for at `when` starts: there, unless the play head has gone
  /// more than 12 frames past it ("when is too old"), or now when `when` is undefined.
  SAMPLE64 RecordStartTime(const SAMPLE64& when);
  /// The sample a transport parks on when told to stand at `time`: the first whole
  /// sample at or after it. A frame's start is seldom a whole sample (1601.6 samples a
  /// frame at 29.97 and 48 kHz); the sample before it belongs to the frame before, so a
  /// locate to a frame parked there would show and play from the previous frame.
  static double ParkedSample(const SAMPLE64& time);

  mutable std::mutex m_fieldsLock;  // the jog parameters and the six values

 private:
  std::atomic<bool> m_hold{false};
  float m_jogSlice = 0.04f;
  SAMPLE64 m_maxJogDiff;
  float m_jogDamp = 3.0f;
  SAMPLE64 m_jogThreshold;
  std::atomic<int32_t> m_parameter{0};
  EngineSixValues m_six;
  // The direction-change watch of the speed law.
  SAMPLE64 m_watchTarget;
  int m_directionChanges = 0;
  bool m_lastAfter = false;
};

class VAVEngine;
/// The engine in force (may be null).
Ptr<VAVEngine> TheAudioEngine();
/// Installs `engine` as the engine in force (null: none) and as the engine the
/// transport functions stop. The previous engine goes with its last handle.
void SetTheAudioEngine(const Ptr<VAVEngine>& engine);
