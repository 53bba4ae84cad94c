// AsioAudioEngine: the callback engine, engine type 2. It drives a callback device (a
// JACK client by default: the server named by "Audio Engine" / "Driver Name", the
// default server when empty) whose period callback fills every output channel from the
// mixer at any speed between -8 and +8 times normal (nearest-sample resampling), and,
// while recording, hands every input channel to the mixer's record path.
//
// Time keeping. The device's sample counter c names the first frame of each period.
// Output time of c (what the period plays): play position + (c - base) x speed. At
// every period the engine re-bases: a loop range that the output time has left makes
// play jump back to the loop start; otherwise the heard-time mapping takes the current
// one and a requested speed becomes current from the output time of c on. The heard
// time of c is the previous mapping's time of c less the output latency; the play
// head (GetCurrentTime) is the heard time of the counter interpolated from the last
// period's clock stamp at the device's own rate, held so that it never moves against
// the direction of play: from the start of a run until its first sample is heard it
// stands at the start, and only a loop range sends it back.
//
// Threads. The transport runs on one thread at a time (the GUI's); the play head, the
// speed, the statistics and the levels may be read from any thread. The device's
// thread runs ProcessCycle; it never waits and never allocates:
// the transport (any non-real-time thread) leaves its requests under a short lock that
// the period only tries, and picks them up at the next period; the period publishes
// its mapping through a sequence counter that readers retry (every access of it
// sequentially consistent, so the order needs no fences); recorded blocks go
// through a queue of blocks made at the start of recording to a record thread, which
// hands them to the mixer (whose record lock the period must never wait for). A new
// mixer or sample source replaces the old one only after any period that could still
// see the old one has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/CDXVideoEngine.h"
#include "platform/CallbackAudio.h"

class EngineSampleSource;
class CallbackRecordQueue;

/// The conversion parameters of a driver sample type.
struct AsioSampleFormat {
  bool supported = false;
  bool littleEndian = true;
  bool isFloat = false;
  int32_t bits = 16;
  int32_t containerBits = 16;
};

class AsioAudioEngine : public CDXVideoEngine, public plat::CallbackAudioClient {
 public:
  static constexpr int32_t kMaxPlaySpeed = 80000;
  /// The longest period the engine plays; a longer one plays silence.
  static constexpr uint32_t kMaxPeriodFrames = 8192;
  static constexpr int32_t kArmFlags = 32;
  /// The sample type of float buffers (little-endian 32-bit float).
  static constexpr int32_t kFloat32LittleEndian = 19;

  using DeviceFactory = std::function<std::unique_ptr<plat::CallbackAudio>()>;
  /// Asked when the device cannot be set up; true when the user chose new settings
  /// (the setup dialog's OK), false to give up (Cancel, or no dialog).
  using SetupRequest = std::function<bool()>;

  /// `device` makes the device (empty: a JACK client of the "Driver Name" server).
  explicit AsioAudioEngine(DeviceFactory device = {}, uint32_t inputs = 2, uint32_t outputs = 2);
  ~AsioAudioEngine() override;

  const char* GetClassName() const override { return "AsioAudioEngine"; }

  /// The set-up request of every engine (the GUI installs the dialog); empty: none.
  static void SetSetupRequest(SetupRequest request);
  /// Whether the server of the "Driver Name" setting (the default server when empty)
  /// lets a client in within `waitMs`; when not, `why` says what it answered.
  static bool ServerReachable(std::string& why, int waitMs = 2000);
  /// The conversion parameters of a driver sample type; unsupported types are logged.
  static AsioSampleFormat SampleFormatOf(int32_t type);
  /// The jog law: the speed (1/10,000) that brings position `p` to `target` in about
  /// 80 ms from `speed` at `rate`, or 10000 when it stands within 100 samples.
  static int32_t AsioJogSpeed(double p, double target, int32_t speed, double rate);
  /// Nearest-sample resampling of `span` input samples onto `count` outputs, written
  /// from the end when `reverse`; `bytesPerSample` 2 or 4 (others log and do nothing).
  static bool QuickSRC(const void* input, int64_t span, void* output, int32_t count, bool reverse,
                       int32_t bytesPerSample);

  bool SetSampleRate(const EngineSampleRate& rate) override;
  EngineSampleRate GetSampleRate() override;
  bool SetBytesPerSample(int32_t bytes) override;
  int32_t GetBytesPerSample() override { return 2; }
  bool Start() override;
  bool Shutdown() override;
  bool Reinitialise() override;
  int32_t GetNumInputChannels() override;
  int32_t GetNumOutputChannels() override;

  bool RecordAt(const SAMPLE64& when) override;
  bool SetPlaySpeed(int32_t speed) override;
  bool Play() override { return SetPlaySpeed(10000); }
  bool PlayReverse() override { return SetPlaySpeed(-10000); }
  bool Stop() override;
  bool StopAt(const SAMPLE64& time) override;
  int32_t GetPlaySpeed() override;
  bool IsPlaying() override { return m_playing.load(); }
  bool IsRecording() override { return m_recording.load() || m_dropIn.load(); }
  bool PlayRange(const SAMPLE64& from, const SAMPLE64& to) override;
  /// Drop-in by track: the armed tracks record their inputs from record-in `in` (ahead
  /// of the play head, or as far as the inputs now arriving reach) up to `out`
  /// exactly (undefined: until dropped out), while playing forward at normal speed.
  /// The record thread closes the takes once the inputs reached `out`; a stop, another
  /// speed or a jog drops out where the inputs got to; AbortDropIn abandons the takes.
  bool DropInAt(const SAMPLE64& in, const SAMPLE64& out) override;
  bool DropOutAt(const SAMPLE64& out) override;
  void AbortDropIn() override;
  bool IsDroppedIn() override { return m_dropIn.load(); }
  bool ClearLoopRange() override;
  void PeriodicRoutine() override {}
  void Jog() override;
  void JogBy(int64_t offset) override;
  void GetJogTarget(SAMPLE64& target) override;
  void JogTo(const SAMPLE64&) override {}
  void GetCurrentTime(SAMPLE64& time) override;
  bool SetCurrentTime(const SAMPLE64& time) override;
  float UpdateVUData(int32_t channel) override;
  void CreateMixer(const Ptr<Mixer>& previous) override;
  Ptr<Mixer> GetMixer() override;
  int32_t GetMaxPlaySpeed() override { return kMaxPlaySpeed; }
  bool ArmInput(int32_t index);
  bool DisarmInput(int32_t index);
  bool IsInputArmed(int32_t index) const;

  /// Samples come from `source` in place of the mixer (null: the mixer again).
  void SetSampleSource(const Ptr<EngineSampleSource>& source);
  bool IsReady() const { return m_ready.load(); }
  /// The device (null before Reinitialise succeeded); for the tool's and the tests' looks.
  plat::CallbackAudio* GetDevice() { return m_device.get(); }
  /// Frames per period, and the latencies in force (read when the mixer is made and
  /// when play starts).
  uint32_t GetPeriodFrames() const;
  plat::CallbackLatencies GetLatencies() const;

  /// What the periods saw since Start.
  struct Statistics {
    uint64_t cycles = 0;
    uint64_t mixFailures = 0;     ///< periods whose mix failed (played as silence)
    uint64_t oversized = 0;       ///< periods longer than kMaxPeriodFrames (silence)
    uint64_t recordOverruns = 0;  ///< periods whose recorded block found the queue full
    uint64_t recordFailures = 0;  ///< blocks the mixer refused
    uint64_t xruns = 0;           ///< the device's
  };
  Statistics GetStatistics() const;

  // The period (the device's thread).
  void ProcessCycle(const plat::CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                    float* const* outputs, uint32_t outputCount, uint32_t frames) override;

 private:
  struct Intent;
  struct Run;
  struct Published;

  bool ReinitialiseOnce();
  void ReleaseDevice();
  /// Changes the requests; returns their serial number.
  uint64_t Request(const std::function<void(Intent&)>& change);
  /// Waits (bounded) until a period took in the requests of `serial` and ended.
  void WaitForPickUp(uint64_t serial);
  bool StartRunning(int32_t speed);  // m_requestLock held by nobody
  void WaitForPeriod();
  void RefreshLatencies();
  void EndRecording(const SAMPLE64* stop);
  void RecordThread();
  /// Makes the record queue and starts the record thread (none may be running).
  void StartRecordQueue(const Ptr<Mixer>& mixer);
  /// Ends the record thread once it has handed on every block queued.
  void JoinRecordThread();
  /// Asks the periods to queue no more blocks and waits until none can.
  void StopQueueingBlocks();
  /// The record thread: hands the part of a recorded block (`frames` from timeline
  /// time `time`; input c at `samples + c * stride`) between what was fed and the out
  /// time to the drop-in's tracks; true once the out time is reached.
  bool FeedDropIn(Mixer& mixer, double time, int32_t frames, int32_t channels, const int16_t* samples,
                  int32_t stride);
  /// Closes the drop-in's takes where the inputs reached (or at `out`, when earlier).
  bool CloseDropIn(const SAMPLE64& out);
  struct HeadReading {
    double time = 0.0;
    bool running = false;
    uint64_t runSerial = 0;
    double start = 0.0;      // where the run started
    int32_t direction = 0;   // of the requested speed
    uint64_t generation = ~uint64_t(0);  // of the published mapping; none before the first period
  };
  HeadReading HeardTimeNow();

  // In the period.
  void PickUpRequests(uint64_t counter);
  void Rebase(uint64_t counter);
  double OutputTime(uint64_t counter) const;
  bool PullOutput(uint32_t output, int64_t time, int32_t count, float* destination);
  /// Every output's `count` samples from `time` into outputs[o] + offset; failures
  /// counted, and a failed output silent.
  void PullOutputs(uint32_t outputCount, int64_t time, int32_t count, float* const* outputs, int32_t offset);
  void Publish(uint64_t counter, int64_t stamp, uint32_t frames);

  DeviceFactory m_deviceFactory;
  const uint32_t m_wantedInputs;
  const uint32_t m_wantedOutputs;
  std::unique_ptr<plat::CallbackAudio> m_device;
  AsioSampleFormat m_format;
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_playing{false};
  std::atomic<bool> m_recording{false};
  std::atomic<bool> m_jogging{false};
  std::atomic<bool> m_armed[kArmFlags];
  std::atomic<int64_t> m_counterFrequency{0};

  // The transport's requests: written under m_requestLock (held for a few
  // assignments), tried by the period.
  std::mutex m_requestLock;
  std::unique_ptr<Intent> m_intent;
  std::atomic<uint64_t> m_intentSerial{0};
  std::atomic<uint64_t> m_pickedSerial{0};

  // The period's own state.
  std::unique_ptr<Run> m_run;
  std::unique_ptr<Published> m_published;
  std::vector<float> m_scratch;  // span of a resampled period
  std::vector<float> m_other;    // the second channel of a sample source
  std::vector<int16_t> m_recordScratch;
  std::atomic<bool> m_inPeriod{false};
  std::atomic<uint64_t> m_cycles{0};
  std::atomic<uint64_t> m_mixFailures{0};
  std::atomic<uint64_t> m_oversized{0};
  std::atomic<float> m_firstSamples[plat::CallbackAudio::kMaxChannels];
  std::atomic<uint32_t> m_deviceRate{48000};  // the play head's rate, for readers on any thread
  std::atomic<uint32_t> m_inputLatency{0};
  std::atomic<uint32_t> m_outputLatency{0};

  // What the period plays from.
  std::mutex m_sourceLock;
  Ptr<Mixer> m_mixer;
  Ptr<EngineSampleSource> m_source;
  std::atomic<Mixer*> m_rtMixer{nullptr};
  std::atomic<EngineSampleSource*> m_rtSource{nullptr};

  // The play head's hold against stepping back.
  std::mutex m_headLock;
  double m_lastHead = 0.0;
  uint64_t m_lastRun = ~uint64_t(0);
  uint64_t m_lastGeneration = ~uint64_t(0);

  // Jogging (transport threads).
  std::mutex m_jogLock;
  double m_jogTarget = 0.0;
  int32_t m_speedBeforeJog = 0;
  bool m_playingBeforeJog = false;

  // Recording.
  std::unique_ptr<CallbackRecordQueue> m_recordQueue;
  std::thread m_recordThread;
  std::atomic<bool> m_recordThreadStop{false};
  std::atomic<uint64_t> m_recordFailures{0};
  std::atomic<uint64_t> m_recordOverruns{0};
  Ptr<Mixer> m_recordMixer;
  std::atomic<uint64_t> m_recordEndSerial{0};  // the request that ended the last recording

  // Drop-in by track (under m_dropInLock; the record thread feeds it).
  std::mutex m_dropInLock;
  std::atomic<bool> m_dropIn{false};  // takes open
  bool m_dropInReached = false;       // fed up to the out time
  int64_t m_dropInFed = 0;            // timeline sample fed up to
  SAMPLE64 m_dropInOut;               // undefined: until dropped out
  std::vector<std::pair<int32_t, int32_t>> m_dropInTracks;  // input, mixer track number
  std::vector<int16_t> m_dropInChannel;
};
