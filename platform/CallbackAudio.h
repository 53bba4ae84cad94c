// CallbackAudio: a sound device that calls its client once per period, on its own
// real-time thread, with one float buffer per input and per output channel. The client
// reads the inputs and fills the outputs within the call; the device's sample counter
// (frames since the device began, 64-bit) names the first frame of each period.
//
// Two devices: a JACK client (also PipeWire through its JACK interface) and a
// simulated device whose periods run when the caller says, for tests.
//
// Thread use: Open, Close, Start, Stop and the connection calls from one controlling
// thread; Latencies, Xruns and the look-ups from any thread; the client's ProcessCycle
// on the device's thread only, between Start and Stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

/// What a period knows of the time: the device's sample counter at its first frame.
struct CallbackCycle {
  uint64_t frameTime = 0;
  bool valid = false;
};

/// Widens a device's 32-bit frame counter (JACK's, which starts again at 0 after 2^32
/// frames, a day at 48 kHz) to the 64-bit counter of the cycles: each reading moves the
/// wide counter on by its difference from the reading before, taken as a signed 32-bit
/// step. The wide counter starts 2^32 above the first reading, so a counter that steps
/// back a little never takes it below zero; its low 32 bits are always the device's.
class WideFrameCounter {
 public:
  uint64_t Widen(uint32_t now) {
    if (!m_started) {
      m_wide = (uint64_t(1) << 32) + now;
      m_started = true;
    } else {
      m_wide += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(now - static_cast<uint32_t>(m_wide))));
    }
    return m_wide;
  }
  /// A later reading `now` of the same device seen from the wide value `wide` it gave.
  static uint64_t Beside(uint64_t wide, uint32_t now) {
    return wide + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(now - static_cast<uint32_t>(wide))));
  }

 private:
  uint64_t m_wide = 0;
  bool m_started = false;
};

class CallbackAudioClient {
 public:
  virtual ~CallbackAudioClient() = default;
  /// One period of `frames` frames. Runs on the device's real-time thread: no waiting,
  /// no allocation. Every output buffer must be written.
  virtual void ProcessCycle(const CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                            float* const* outputs, uint32_t outputCount, uint32_t frames) = 0;
};

/// Frames between the device's sample counter and the sound: how late an input sample
/// reaches the client, and how long an output sample takes to be heard.
struct CallbackLatencies {
  uint32_t input = 0;
  uint32_t output = 0;
};

/// The period sizes a device offers: granularity -1 powers of two from the minimum to
/// the maximum, 0 the preferred size alone, above 0 steps of that many frames.
struct CallbackBufferSizes {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t preferred = 0;
  int32_t granularity = 0;
};

class CallbackAudio {
 public:
  /// The most channels of each direction a device opens.
  static constexpr uint32_t kMaxChannels = 64;

  virtual ~CallbackAudio() = default;
  /// Opens the device as client `clientName` with `inputs` and `outputs` channels
  /// (each at most kMaxChannels). False with `error`.
  virtual bool Open(const std::string& clientName, uint32_t inputs, uint32_t outputs, std::string& error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint32_t SampleRate() const = 0;
  /// Frames of the current period.
  virtual uint32_t PeriodFrames() const = 0;
  virtual uint32_t InputCount() const = 0;
  virtual uint32_t OutputCount() const = 0;
  virtual CallbackBufferSizes BufferSizes() const = 0;
  /// Whether the device runs at `rate` frames a second.
  virtual bool CanSampleRate(double rate) const = 0;
  /// Starts calling `client` (not owned; it outlives Stop). False with `error`.
  virtual bool Start(CallbackAudioClient* client, std::string& error) = 0;
  /// No call to the client runs after Stop returns.
  virtual bool Stop() = 0;
  virtual bool IsRunning() const = 0;
  /// The largest latencies over the channels, as the device reports them now.
  virtual CallbackLatencies Latencies() const = 0;
  /// Periods the device missed (over- and under-runs) since Open.
  virtual uint64_t Xruns() const = 0;
  /// Whether the device went away under the client (the server stopped).
  virtual bool IsLost() const = 0;
  /// Routes output `output` into input `input` of the same client (a loopback).
  virtual bool ConnectOutputToInput(uint32_t output, uint32_t input) = 0;
  /// Routes the outputs, in order, to the device's own playback channels.
  virtual bool ConnectOutputsToPlayback() = 0;
  /// Connects input `channel` from, or output `channel` to, another client's port by
  /// its full name ("system:capture_1"); false where the device has no such ports.
  virtual bool ConnectExternal(bool input, uint32_t channel, const std::string& port) {
    (void)input, (void)channel, (void)port;
    return false;
  }
  /// The full name others connect to for a channel ("client:in_1"), empty where none.
  virtual std::string PortName(bool input, uint32_t channel) const {
    (void)input, (void)channel;
    return std::string();
  }
  /// A short name for messages ("jack:default", "sim").
  virtual std::string Name() const = 0;
  /// The device's sample counter now (frames since it began), from any thread; 0 where
  /// the device keeps none.
  virtual uint64_t FrameTime() const { return 0; }
};

/// How long a JACK client waits for a running server to let it in and to activate it.
inline constexpr int kJackServerWaitMs = 10000;

/// A JACK client of the server `serverName` (empty: the default server). The server
/// must be running: the client never starts one. Where no server of that name exists,
/// Open fails at once; a server that exists but is slow to answer (a busy machine) is
/// given `waitMs` to let the client in and to activate it, and the error then says
/// what the server last answered.
std::unique_ptr<CallbackAudio> CreateJackCallbackAudio(const std::string& serverName,
                                                       int waitMs = kJackServerWaitMs);

/// The simulated device: periods of `frames` frames at `rate`, run by RunCycles. An
/// output routed to an input arrives there one period later, as a server delivers a
/// client's output back to its own input.
class SimCallbackAudio : public CallbackAudio {
 public:
  SimCallbackAudio(uint32_t rate, uint32_t frames);
  ~SimCallbackAudio() override;

  bool Open(const std::string& clientName, uint32_t inputs, uint32_t outputs, std::string& error) override;
  void Close() override;
  bool IsOpen() const override;
  uint32_t SampleRate() const override;
  uint32_t PeriodFrames() const override;
  uint32_t InputCount() const override;
  uint32_t OutputCount() const override;
  CallbackBufferSizes BufferSizes() const override;
  bool CanSampleRate(double rate) const override;
  bool Start(CallbackAudioClient* client, std::string& error) override;
  bool Stop() override;
  bool IsRunning() const override;
  CallbackLatencies Latencies() const override;
  uint64_t Xruns() const override { return 0; }
  bool IsLost() const override { return false; }
  bool ConnectOutputToInput(uint32_t output, uint32_t input) override;
  bool ConnectOutputsToPlayback() override { return true; }
  std::string Name() const override { return "sim"; }

  /// Runs `count` periods (nothing when not started). Each output period goes to the
  /// sink, channel by channel.
  void RunCycles(uint32_t count);
  void SetLatencies(const CallbackLatencies& latencies);
  /// Fills input `input` with `value(frame)` where no output is routed to it.
  void SetInputSignal(std::function<float(uint64_t frame)> value);
  using Sink = std::function<void(uint32_t channel, const float* samples, uint32_t frames)>;
  void SetSink(Sink sink);
  /// A later Open fails (a device that is not there).
  void SetOpenFails(bool fails);
  uint64_t FrameTime() const override;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace plat
