// DspCard: a DSP sound card that mixes in its own hardware. The host opens its manager,
// builds a card mixer whose sources are the host's play streams and the live inputs and
// whose targets are the live outputs, sets a gain from every source to every output,
// and then feeds the play streams when the card asks for data. The card runs its own
// transport (play, varispeed, record, stop, locate, a play range), hands recorded
// input blocks back, and interrupts once per video frame.
//
// The card calls its three sinks on threads of its own; a sink must not wait for the
// card. Submit and every other call may come from any thread.
//
// The simulated card (SimDspCard) serves the play streams block by block, either when
// the caller says (RunBlocks, deterministic) or on a card thread paced in real time,
// and keeps what its outputs play in memory and, when asked, in a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

/// Transport commands of the card.
enum DspCommand : int32_t {
  kDspStop = 0,
  kDspPlay = 1,
  kDspRecord = 3,
  kDspPark = 5,
  kDspVarispeedForward = 33,
  kDspVarispeedBackward = 97,
};

/// Source types of the manager: 1 live input, 2 play stream; target types: 3 live
/// output, 4 record stream. The card mixer's inputs are type 1, its outputs type 7
/// (to live outputs) and 3 (to record streams).
struct DspEndpoint {
  int32_t type = 0;
  uint32_t index = 0;
  bool onMixer = false;  ///< an end of the card mixer, not of the manager
};

/// The card asks for the samples of one play stream: `count` samples from `time`.
class DspPlaybackSink {
 public:
  virtual ~DspPlaybackSink() = default;
  virtual int32_t OnDataRequest(uint32_t stream, const uint32_t values[4], int64_t time, uint32_t count) = 0;
  virtual int32_t OnSecondNotification(uint32_t stream) {
    (void)stream;
    return 0;
  }
};

/// Recorded blocks of the armed inputs, and the end of each recording.
class DspRecordSink {
 public:
  virtual ~DspRecordSink() = default;
  /// `samples` (valid during the call) hold `count` samples in the armed format.
  virtual void OnData(uint32_t stream, const uint32_t values[4], const void* samples, int64_t time, uint32_t count) = 0;
  virtual void OnEnd(uint32_t stream) = 0;
};

/// The video-sync interrupt, with its running count.
class DspSynchroSink {
 public:
  virtual ~DspSynchroSink() = default;
  virtual void OnInterrupt(uint64_t count) = 0;
  virtual void OnAutoSetMode() {}
  virtual void OnChasing() {}
};

class DspCard {
 public:
  /// The largest number of play streams a card offers.
  static constexpr uint32_t kMaxPlayStreams = 128;
  /// The card's sample format code of a sample size: 1 byte 3, 2 bytes 2, 3 bytes 1,
  /// 4 bytes (32-bit float) 0; other sizes 0.
  static int32_t FormatCode(int32_t bytesPerSample);
  static int32_t BytesOfFormat(int32_t code);

  virtual ~DspCard() = default;

  // The manager.
  virtual bool HasBoard() const = 0;
  virtual bool HasHost() const = 0;
  /// Opens the card in processing mode 2 (board) or 0 (host); false when no supported
  /// card answers.
  virtual bool Open(int32_t mode) = 0;
  virtual bool SetManagerOption(int32_t option) = 0;
  virtual bool StartControl() = 0;
  virtual void StopControl() = 0;
  virtual bool SetSyncSource(int32_t source) = 0;
  /// False when the question failed; else `supported` says.
  virtual bool IsRateCodeSupported(int32_t code, bool& supported) = 0;
  virtual bool SetRateCode(int32_t code) = 0;
  virtual bool HasDaughterCard() const = 0;
  virtual bool ConfigureDaughterCard(const uint32_t (&masks)[12]) = 0;
  /// Makes the card mixer with `sources` inputs and `targets` outputs.
  virtual bool CreateMixer(uint32_t sources, uint32_t targets) = 0;
  virtual bool Connect(const DspEndpoint& from, const DspEndpoint& to) = 0;
  virtual bool AttachMixer() = 0;
  virtual bool DetachMixer() = 0;
  virtual std::vector<int32_t> SourceTypes() const = 0;
  virtual std::vector<int32_t> TargetTypes() const = 0;
  virtual bool IsInputLocked() const = 0;
  virtual uint32_t LiveInputs() const = 0;
  virtual uint32_t LiveOutputs() const = 0;
  virtual uint32_t PlayStreams() const = 0;

  // The card mixer.
  virtual bool EnableOutput(uint32_t output) = 0;
  /// The gain from source `source` (a play stream, or an input after the streams) to
  /// output `output`.
  virtual bool SetGain(uint32_t source, uint32_t output, float gain) = 0;
  virtual float GetGain(uint32_t source, uint32_t output) const = 0;
  virtual bool EnableStream(uint32_t stream) = 0;
  virtual bool StopStreams() = 0;
  virtual bool IsStreamEnabled(uint32_t stream) const = 0;
  virtual bool SetMixerOption(int32_t option) = 0;
  virtual bool SetUpInput(uint32_t input) = 0;
  /// The mixer's processing load, 0..1.
  virtual double Load() const = 0;
  virtual bool StopMixer() = 0;

  // Meters: kind 7 the outputs, 3 the sources (streams, then inputs).
  virtual bool RefreshMeters(int32_t kind) = 0;
  virtual bool GetLevel(uint32_t channel, float& level) const = 0;

  // The transport.
  virtual bool Command(int32_t command) = 0;
  virtual bool SetVarispeed(double factor) = 0;
  virtual bool GetPosition(int64_t& position) const = 0;
  virtual bool SetPosition(int64_t position) = 0;
  virtual bool SetRange(int64_t start, int64_t end) = 0;
  virtual bool SetRangeMode(bool on) = 0;
  virtual double MaxVarispeed() const = 0;
  virtual bool AdviseSynchro(DspSynchroSink* sink) = 0;
  virtual bool StartDiagnostics() = 0;

  // Play streams.
  virtual bool IsStalled() const = 0;
  virtual int32_t LockStatus() const = 0;
  virtual bool AdvisePlayback(DspPlaybackSink* sink) = 0;
  /// The samples of a request; `data` holds `count` samples of the format.
  virtual bool Submit(uint32_t stream, int32_t format, int64_t time, uint32_t count, const void* data) = 0;

  // Record streams.
  virtual bool ArmRecord(uint32_t input, int64_t at, int32_t format, bool punch, int64_t punchIn, int64_t punchOut,
                         int32_t rate) = 0;
  virtual bool AdviseRecord(DspRecordSink* sink) = 0;
};

/// What the simulated card has and does.
struct SimDspCardSetup {
  bool board = true;
  bool host = false;
  bool daughterCard = true;
  bool openFails = false;   ///< Open answers that no supported card is there
  bool mixerFails = false;  ///< CreateMixer fails
  bool inputLocked = true;
  uint32_t liveInputs = 8;
  uint32_t liveOutputs = 8;
  uint32_t playStreams = DspCard::kMaxPlayStreams;
  uint32_t rate = 48000;
  uint32_t blockFrames = 1024;
  double framesPerSecond = 25.0;
  double maxVarispeed = 2.0;
  /// How long a block waits for its play streams' data before it plays without them.
  int32_t requestWaitMs = 2000;
};

class SimDspCard : public DspCard {
 public:
  explicit SimDspCard(const SimDspCardSetup& setup);
  ~SimDspCard() override;

  bool HasBoard() const override;
  bool HasHost() const override;
  bool Open(int32_t mode) override;
  bool SetManagerOption(int32_t option) override;
  bool StartControl() override;
  void StopControl() override;
  bool SetSyncSource(int32_t source) override;
  bool IsRateCodeSupported(int32_t code, bool& supported) override;
  bool SetRateCode(int32_t code) override;
  bool HasDaughterCard() const override;
  bool ConfigureDaughterCard(const uint32_t (&masks)[12]) override;
  bool CreateMixer(uint32_t sources, uint32_t targets) override;
  bool Connect(const DspEndpoint& from, const DspEndpoint& to) override;
  bool AttachMixer() override;
  bool DetachMixer() override;
  std::vector<int32_t> SourceTypes() const override;
  std::vector<int32_t> TargetTypes() const override;
  bool IsInputLocked() const override;
  uint32_t LiveInputs() const override;
  uint32_t LiveOutputs() const override;
  uint32_t PlayStreams() const override;
  bool EnableOutput(uint32_t output) override;
  bool SetGain(uint32_t source, uint32_t output, float gain) override;
  float GetGain(uint32_t source, uint32_t output) const override;
  bool EnableStream(uint32_t stream) override;
  bool StopStreams() override;
  bool IsStreamEnabled(uint32_t stream) const override;
  bool SetMixerOption(int32_t option) override;
  bool SetUpInput(uint32_t input) override;
  double Load() const override;
  bool StopMixer() override;
  bool RefreshMeters(int32_t kind) override;
  bool GetLevel(uint32_t channel, float& level) const override;
  bool Command(int32_t command) override;
  bool SetVarispeed(double factor) override;
  bool GetPosition(int64_t& position) const override;
  bool SetPosition(int64_t position) override;
  bool SetRange(int64_t start, int64_t end) override;
  bool SetRangeMode(bool on) override;
  double MaxVarispeed() const override;
  bool AdviseSynchro(DspSynchroSink* sink) override;
  bool StartDiagnostics() override;
  bool IsStalled() const override;
  int32_t LockStatus() const override;
  bool AdvisePlayback(DspPlaybackSink* sink) override;
  bool Submit(uint32_t stream, int32_t format, int64_t time, uint32_t count, const void* data) override;
  bool ArmRecord(uint32_t input, int64_t at, int32_t format, bool punch, int64_t punchIn, int64_t punchOut,
                 int32_t rate) override;
  bool AdviseRecord(DspRecordSink* sink) override;

  // The simulation.
  /// Serves `count` blocks in the caller's thread, each waiting for its play streams'
  /// data; v-sync interrupts come as the card's frames pass the frame period.
  void RunBlocks(uint32_t count);
  /// Serves blocks on a card thread in real time, with a v-sync thread at the frame
  /// rate; StopRunning ends both.
  bool StartRunning();
  void StopRunning();
  /// Fires one v-sync interrupt now.
  void FireVsync();
  /// Live input `input` plays value(input, frame); unset inputs are silent.
  void SetInputSignal(std::function<float(uint32_t input, int64_t frame)> value);
  /// What output `output` played since the card was made (or since ClearOutputs).
  std::vector<float> GetOutput(uint32_t output) const;
  void ClearOutputs();
  /// Writes the outputs from now on into a 32-bit float WAV file at `path`; the file
  /// appears (whole) at CloseWavFile. False when it cannot be created.
  bool OpenWavFile(const std::string& path, std::string& error);
  bool CloseWavFile(std::string& error);
  /// Data requests made and answered late (played as silence) since the card was made.
  uint64_t Requests() const;
  uint64_t LateRequests() const;
  /// Commands and varispeed factors in the order given (for looks).
  std::vector<int32_t> Commands() const;
  double GetVarispeed() const;
  bool IsAttached() const;
  bool IsOpen() const;
  int32_t GetSyncSource() const;
  int32_t GetRateCode() const;
  uint64_t VsyncCount() const;

 private:
  struct State;
  void ServeBlock(bool realTime);
  std::unique_ptr<State> m_state;
};

}  // namespace plat
