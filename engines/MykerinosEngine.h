// MykerinosEngine: engine type 3, playing and recording through a DSP card that mixes
// in its own hardware (plat::DspCard; by default the simulated card, whose board,
// host and daughter-card flags come from the "Simulated Card" settings).
//
// Every timeline track owns a play stream of the card (MykerinosMixer). The card asks
// for each stream's samples and the engine's playback thread fills them from the
// mixer; recorded input blocks come to the record thread and go to the mixer's record
// path; the card's video-sync interrupts come to the v-sync thread, which calls the
// installed callback (the main frame installs Jog). The card's transport is driven
// directly; between the card's position reports the play position is interpolated
// with the performance counter.
//
// States: 0 stopped, 1 playing (any speed or direction), 2 jogging, 3 recording.
// Jogging: once per v-sync the servo aims at where the transport will be in 80 ms and
// moves the varispeed a quarter of the way towards the speed that closes the gap in
// 80 ms; within 100 samples and below a tenth of normal speed the transport stands at
// the target.
//
// Threads: transport calls come from the GUI and the machine-control threads; the
// card's notifications are turned into messages for the engine's three threads. The
// state, direction and speed are atomics; positions are guarded by the position lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engines/CDXVideoEngine.h"

namespace plat {
class DspCard;
}
class MykerinosMixer;

class MykerinosEngine : public CDXVideoEngine {
 public:
  enum State : int32_t { kStopped = 0, kPlaying = 1, kJogging = 2, kRecording = 3 };

  /// Makes the card's manager; null when it cannot be created.
  using CardFactory = std::function<std::shared_ptr<plat::DspCard>()>;
  using VsyncCallback = std::function<void()>;

  /// `card` makes the card (empty: the simulated card of the settings).
  explicit MykerinosEngine(CardFactory card = {});
  ~MykerinosEngine() override;

  const char* GetClassName() const override { return "MykerinosEngine"; }

  /// The simulated card of the "Simulated Card" settings ("Board", "Host", "Daughter
  /// Card"), serving in real time.
  static std::shared_ptr<plat::DspCard> MakeSettingsCard();

  bool SetSampleRate(const EngineSampleRate& rate) override;
  EngineSampleRate GetSampleRate() override;
  bool SetVideoStandard(bool is25Frames, int32_t value) override;
  bool SetBytesPerSample(int32_t bytes) override;
  int32_t GetBytesPerSample() override;
  /// False when no card could be used (no manager, no card, no card mixer).
  bool Start() override;
  bool Shutdown() override;
  bool Reinitialise() override { return true; }
  int32_t GetNumInputChannels() override;
  int32_t GetNumOutputChannels() override;

  bool RecordAt(const SAMPLE64& when) override;
  bool SetPlaySpeed(int32_t speed) override;
  bool Play() override { return SetPlaySpeed(10000); }
  bool PlayReverse() override { return SetPlaySpeed(-10000); }
  bool Stop() override;
  bool StopAt(const SAMPLE64& time) override;
  int32_t GetPlaySpeed() override;
  bool IsPlaying() override;
  bool IsRecording() override;
  bool StopPlayRange() override;
  bool PlayRange(const SAMPLE64& from, const SAMPLE64& to) override;
  /// The end of a play range: range mode off, the transport stopped, settling.
  void EndPlayRange();
  bool SetLoopRange(const SAMPLE64& from, const SAMPLE64& to) override;
  bool ClearLoopRange() override;
  void PeriodicRoutine() override;
  void Jog() override;
  void JogBy(int64_t offset) override;
  void GetJogTarget(SAMPLE64& target) override;
  void JogTo(const SAMPLE64&) override {}
  void GetCurrentTime(SAMPLE64& time) override;
  bool SetCurrentTime(const SAMPLE64& time) override;
  float UpdateVUData(int32_t channel) override { return UpdateVUData(channel, true); }
  /// The level of an output or input channel; -1 when the card cannot say.
  float UpdateVUData(int32_t channel, bool isOutput);
  /// Whether the card's play streams are locked to the sync source.
  bool IsAudioLocked();
  void CreateMixer(const Ptr<Mixer>& previous) override;
  Ptr<Mixer> GetMixer() override;
  int32_t GetMaxPlaySpeed() override;
  /// Arming single inputs is not offered by this engine: logged, false.
  bool ArmInput(int32_t index);
  bool DisarmInput(int32_t index);

  void SetVsyncCallback(VsyncCallback callback);
  /// Starts again with new counts, each kept only when the card has that many.
  bool Restart(int32_t inputs, int32_t outputs, int32_t playStreams);
  /// The card mixer's load in percent.
  double GetPeakLoad();

  int32_t GetState() const { return m_state.load(); }
  int32_t GetDirection() const { return m_direction.load(); }
  bool IsSettlePending() const { return m_settlePending.load(); }
  /// The card (null before Start or without one).
  std::shared_ptr<plat::DspCard> GetCard();
  int32_t GetPlayStreams() const { return m_playStreams.load(); }
  /// The card's sample-format code of the sample size.
  int32_t GetFormatCode() const;

 private:
  class Worker;
  class Sinks;

  void ShutdownCard();
  void Rebase();  // m_positionLock held
  double CurrentTimeLocked();
  bool Transport(int32_t command);
  void SetVarispeed(double factor);
  Ptr<MykerinosMixer> CurrentMixer();
  void ServeDataRequest(uint32_t stream, int64_t time, uint32_t count);
  void ServeRecordData(uint32_t stream, std::vector<uint8_t>& samples, int64_t time, uint32_t count);
  void ServeRecordEnd(uint32_t stream);
  void ServeVsync(uint64_t count);
  void LogEndpoints();

  CardFactory m_factory;
  std::mutex m_cardLock;  // the card handle and the workers
  std::shared_ptr<plat::DspCard> m_card;
  std::unique_ptr<Sinks> m_sinks;
  std::unique_ptr<Worker> m_playbackThread;
  std::unique_ptr<Worker> m_recordThread;
  std::unique_ptr<Worker> m_vsyncThread;
  std::atomic<bool> m_attached{false};

  std::atomic<int32_t> m_state{kStopped};
  std::atomic<int32_t> m_direction{1};
  std::atomic<float> m_speedFactor{0.0f};
  std::atomic<float> m_maxVarispeed{2.0f};
  std::atomic<bool> m_settlePending{false};
  std::atomic<bool> m_dataArrived{false};

  // Positions in samples, under m_positionLock.
  std::mutex m_positionLock;
  double m_stoppedPosition = 0.0;
  double m_basePosition = 0.0;
  int64_t m_baseCounter = 0;
  double m_secondsPerTick = 0.0;
  double m_jogTarget = 0.0;
  double m_punchStart = 0.0;
  double m_punchEnd = 0.0;
  bool m_punch = false;
  bool m_settleSeen = false;
  double m_settleTime = 0.0;

  std::mutex m_fieldLock;  // rate, sizes, counts, the callback
  EngineSampleRate m_rate;
  std::atomic<int32_t> m_bytesPerSample{2};
  double m_framesPerSecond = 25.0;
  std::atomic<int32_t> m_playStreams{16};
  std::atomic<int32_t> m_inputs{2};
  std::atomic<int32_t> m_outputs{2};
  int32_t m_syncSource = 0;
  VsyncCallback m_vsyncCallback;
  uint64_t m_lastInterrupt = 0;

  std::mutex m_mixerLock;
  Ptr<MykerinosMixer> m_mixer;
  int32_t m_liveInputs = 0;
  int32_t m_sourcePlayStreams = 0;
  int32_t m_liveOutputs = 0;
};
