// The JACK client behind CallbackAudio. The process callback is the period: it looks
// up the port buffers (fixed arrays, no allocation) and calls the client. Latencies are
// the ports' latency ranges, read again whenever the server says they changed.
//
// A server on a busy machine can be slow to let a client in or to activate it, and one
// that is stopped or swamped can leave jack_client_open waiting for ever: each open runs
// on a thread of its own that the caller waits for until its deadline, refused opens and
// activations are tried again until then, and the error says what the server answered.
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CallbackAudio.h"
#include "platform/DebugOutput.h"

namespace plat {
namespace {

// JACK hands over its messages without a line end, so one is added along with a prefix that tells
// them from the program's own output.
void JackErrorLine(const char* text) { DebugOutput((std::string("jack: ") + text + "\n").c_str()); }
// An empty sink: without it the library would print its informational messages itself.
void JackInfoLine(const char*) {}

// The message handlers belong to the whole process, not to one client, so they are set once
// however many objects are opened. Open calls this before its first attempt, so the errors of that
// attempt are caught too.
void RouteJackMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(JackErrorLine);
    jack_set_info_function(JackInfoLine);
  });
}

using SteadyClock = std::chrono::steady_clock;

/// What jack_client_open's status bits say, in words.
std::string StatusText(jack_status_t status) {
  static const struct {
    unsigned bit;
    const char* text;
  } kBits[] = {{JackInvalidOption, "invalid option"},     {JackNameNotUnique, "client name in use"},
               {JackServerFailed, "no server to connect to"}, {JackServerError, "communication error"},
               {JackNoSuchClient, "no such client"},      {JackLoadFailure, "load failure"},
               {JackInitFailure, "client could not be initialised"},
               {JackShmFailure, "shared memory failure"}, {JackVersionError, "protocol version mismatch"},
               {JackBackendError, "backend error"},       {JackClientZombie, "client zombified"}};
  // Known bits are joined with commas and the raw value follows, since a status may hold bits the
  // table lacks. With 0x11 the text is "no server to connect to (status 0x11)"; with 0x1, the
  // general failure bit, no entry matches and it is just "status 0x1".
  std::string text;
  for (const auto& b : kBits) {
    if ((unsigned(status) & b.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += b.text;
  }
  char code[24];
  std::snprintf(code, sizeof code, "status 0x%x", unsigned(status));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

/// One jack_client_open on a thread of its own. The caller waits until its deadline;
/// a try it gave up on closes what it opened when the call finally returns.
class OpenAttempt {
 public:
  static std::shared_ptr<OpenAttempt> Start(const std::string& clientName, const std::string& server) {
    auto attempt = std::make_shared<OpenAttempt>();
    // The thread holds its own reference to the attempt and copies of both strings, so it can
    // outlive the caller and the object that asked. It is detached because jack_client_open cannot
    // be interrupted, and a join could wait as long as the call does.
    std::thread([attempt, clientName, server] {
      jack_status_t status{};
      // The library reads the extra server name argument when JackServerName is set, so the option
      // and the argument have to go together. JackNoStartServer keeps the library from launching a
      // server itself.
      const int options = JackNoStartServer | (server.empty() ? 0 : JackServerName);
      jack_client_t* client =
          server.empty() ? jack_client_open(clientName.c_str(), jack_options_t(options), &status)
                         : jack_client_open(clientName.c_str(), jack_options_t(options), &status, server.c_str());
      std::unique_lock<std::mutex> lock(attempt->m_lock);
      // m_abandoned and m_finished are both settled under m_lock, so a client has one owner:
      // either Wait hands it out or this thread closes it.
      if (attempt->m_abandoned) {
        // The lock is released first, as closing talks to the server and may take time.
        lock.unlock();
        if (client != nullptr) jack_client_close(client);
        return;
      }
      attempt->m_client = client;
      attempt->m_status = status;
      attempt->m_finished = true;
      attempt->m_done.notify_all();
    }).detach();
    return attempt;
  }

  /// The client, or null with `answered` false when the server said nothing in time.
  jack_client_t* Wait(SteadyClock::time_point deadline, jack_status_t& status, bool& answered) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers an answer that came before the wait began, and is checked once more at
    // the deadline. A refused open counts as answered: the result is then null with `status`
    // filled in.
    answered = m_done.wait_until(lock, deadline, [this] { return m_finished; });
    if (!answered) {
      // From here on a late client is closed by the opening thread. `status` is left as the caller
      // set it.
      m_abandoned = true;
      return nullptr;
    }
    status = m_status;
    return m_client;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_finished = false;
  bool m_abandoned = false;
  jack_client_t* m_client = nullptr;
  jack_status_t m_status{};
};

/// How long a missing server is looked for again: one that is just starting.
constexpr auto kNoServerGrace = std::chrono::milliseconds(1000);
// Also the margin before a deadline: a retry is not begun when the pause alone would reach it.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// Control methods run on the caller's threads, while the static callbacks run on threads of the
// JACK library. What both sides change or read while running is atomic; the port arrays and counts
// are set before activation and stay fixed until Close.
class JackCallbackAudio : public CallbackAudio {
 public:
  JackCallbackAudio(std::string server, int waitMs) : m_server(std::move(server)), m_waitMs(std::max(waitMs, 1)) {}
  ~JackCallbackAudio() override { Close(); }

  bool Open(const std::string& clientName, uint32_t inputs, uint32_t outputs, std::string& error) override {
    // Opening again replaces the present client, even when the new attempt then fails.
    Close();
    if (inputs > kMaxChannels || outputs > kMaxChannels) {
      error = "too many channels";
      return false;
    }
    RouteJackMessages();
    const std::string serverText = "\"" + (m_server.empty() ? std::string("default") : m_server) + "\"";
    const SteadyClock::time_point begun = SteadyClock::now();
    const SteadyClock::time_point deadline = begun + std::chrono::milliseconds(m_waitMs);
    jack_client_t* client = nullptr;
    for (int tries = 1;; ++tries) {
      jack_status_t status{};
      bool answered = false;
      // Each try gets the same deadline, not a fresh wait. If Wait gives up, the attempt lives on
      // through its thread's reference.
      client = OpenAttempt::Start(clientName, m_server)->Wait(deadline, status, answered);
      if (client != nullptr) break;
      char text[256];
      if (!answered) {
        std::snprintf(text, sizeof text, "the JACK server %s did not answer within %d ms", serverText.c_str(),
                      m_waitMs);
        error = text;
        return false;
      }
      const SteadyClock::time_point now = SteadyClock::now();
      // No server of that name: one that is starting gets a moment, no more.
      const bool noServer = (unsigned(status) & JackServerFailed) != 0;
      // With a wait of 5000 ms, a missing server is given up once 1000 ms have passed, while other
      // refusals are retried until about 4950 ms. With a wait of 500 ms, both end at about 450 ms.
      const bool giveUp = now + kRetryPause >= deadline || (noServer && now - begun >= kNoServerGrace);
      if (giveUp) {
        const long long waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - begun).count();
        if (noServer) {
          std::snprintf(text, sizeof text, "no JACK server %s to connect to (%s, looked for %lld ms)",
                        serverText.c_str(), StatusText(status).c_str(), waited);
        } else {
          std::snprintf(text, sizeof text, "the JACK server %s did not let the client in: %s (%d tries in %lld ms)",
                        serverText.c_str(), StatusText(status).c_str(), tries, waited);
        }
        error = text;
        return false;
      }
      std::this_thread::sleep_for(kRetryPause);
    }
    // Stored before the ports are registered, so that Close can release the client and clear the
    // arrays if a port fails.
    m_client = client;
    // Outputs come first, then inputs, with names counted from 1. For two outputs and one input, i
    // = 0, 1, 2 gives out_1, out_2, in_1, and the last goes to m_inputs[0].
    for (uint32_t i = 0; i < outputs + inputs; ++i) {
      const bool input = i >= outputs;
      char name[32];
      std::snprintf(name, sizeof name, input ? "in_%u" : "out_%u", unsigned(input ? i - outputs + 1 : i + 1));
      jack_port_t* port = jack_port_register(client, name, JACK_DEFAULT_AUDIO_TYPE,
                                             input ? JackPortIsInput : JackPortIsOutput, 0);
      if (port == nullptr) {
        error = std::string("port ") + name + " could not be registered";
        Close();
        return false;
      }
      (input ? m_inputs[i - outputs] : m_outputs[i]) = port;
    }
    // The counts are set once every port exists, because Process and ReadLatencies use each entry
    // below them without a null check.
    m_inputCount = inputs;
    m_outputCount = outputs;
    // The values are seeded before the callbacks are installed, so a change or shutdown reported
    // by a callback is not overwritten by them.
    m_rate = jack_get_sample_rate(client);
    m_period = jack_get_buffer_size(client);
    m_xruns = 0;
    m_lost = false;
    // JACK accepts these callbacks only while the client is inactive, so they belong here and not
    // after the activation in Start.
    jack_set_process_callback(client, &JackCallbackAudio::Process, this);
    jack_set_xrun_callback(client, &JackCallbackAudio::Xrun, this);
    jack_set_buffer_size_callback(client, &JackCallbackAudio::BufferSize, this);
    jack_set_sample_rate_callback(client, &JackCallbackAudio::SampleRateChanged, this);
    jack_set_latency_callback(client, &JackCallbackAudio::LatencyChanged, this);
    jack_on_shutdown(client, &JackCallbackAudio::Shutdown, this);
    ReadLatencies();
    return true;
  }

  void Close() override {
    if (m_client == nullptr) return;
    // Ends processing before the client goes and the port pointers are cleared, as Process reads
    // both. After a failed Open nothing is active and this returns at once.
    Stop();
    jack_client_close(m_client);
    m_client = nullptr;
    m_inputs.fill(nullptr);
    m_outputs.fill(nullptr);
    m_inputCount = m_outputCount = 0;
  }

  bool IsOpen() const override { return m_client != nullptr; }
  uint32_t SampleRate() const override { return m_rate.load(); }
  uint32_t PeriodFrames() const override { return m_period.load(); }
  uint32_t InputCount() const override { return m_inputCount; }
  uint32_t OutputCount() const override { return m_outputCount; }

  CallbackBufferSizes BufferSizes() const override {
    // The server's period is the only one a client can have.
    const int32_t f = int32_t(m_period.load());
    return CallbackBufferSizes{f, f, f, 0};
  }

  // The comparison is exact: at a server rate of 48000, 48000.0 is accepted and 47999.9 is not. A
  // closed client accepts no rate.
  bool CanSampleRate(double rate) const override { return m_client != nullptr && rate == double(m_rate.load()); }

  bool Start(CallbackAudioClient* client, std::string& error) override {
    // After a shutdown by the server m_client is still set, so m_lost is checked as well; a new
    // Open is needed to start again.
    if (m_client == nullptr || client == nullptr || m_lost.load()) {
      error = "the JACK client is not open";
      return false;
    }
    // A Start while active keeps the client already in place; changing it takes a Stop first.
    if (m_active) return true;
    // Set before activation, since the first cycle may run before jack_activate returns.
    m_target.store(client);
    // A busy server may turn an activation down for want of time: ask again until the
    // deadline.
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(m_waitMs);
    int tries = 1;
    while (jack_activate(m_client) != 0) {
      // A lost client cannot be activated any more, so that ends the retries early. The wait is
      // counted anew from this Start, not from Open.
      if (m_lost.load() || SteadyClock::now() + kRetryPause >= deadline) {
        m_target.store(nullptr);
        char text[160];
        std::snprintf(text, sizeof text, "the JACK client could not be activated (%s after %d tries)",
                      m_lost.load() ? "the server shut the client down" : "the server refused", tries);
        error = text;
        return false;
      }
      ++tries;
      std::this_thread::sleep_for(kRetryPause);
    }
    m_active = true;
    ReadLatencies();
    return true;
  }

  bool Stop() override {
    if (m_client == nullptr || !m_active) return true;
    // A client the server has shut down is not deactivated again, and stopping it counts as
    // success.
    const bool ok = m_lost.load() || jack_deactivate(m_client) == 0;
    m_active = false;
    // Cleared after the deactivation, so cycles that run until then still reach the client.
    m_target.store(nullptr);
    return ok;
  }

  bool IsRunning() const override { return m_active && !m_lost.load(); }

  CallbackLatencies Latencies() const override {
    return CallbackLatencies{m_inputLatency.load(), m_outputLatency.load()};
  }

  uint64_t Xruns() const override { return m_xruns.load(); }
  bool IsLost() const override { return m_lost.load(); }

  // JACK connects ports of active clients, so this belongs after Start. EEXIST means the two ports
  // are already connected, which is the result wanted. Latencies are read again at once because a
  // new connection can change them.
  bool ConnectOutputToInput(uint32_t output, uint32_t input) override {
    if (m_client == nullptr || output >= m_outputCount || input >= m_inputCount) return false;
    const int r = jack_connect(m_client, jack_port_name(m_outputs[output]), jack_port_name(m_inputs[input]));
    ReadLatencies();
    return r == 0 || r == EEXIST;
  }

  bool ConnectOutputsToPlayback() override {
    if (m_client == nullptr) return false;
    // Playback ports are inputs as seen from the graph, hence JackPortIsInput. The list ends with
    // a null pointer.
    const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr) return false;
    bool ok = true;
    // Pairs are made in order until either side runs out: four outputs and two playback ports
    // connect the first two outputs and still return true. One failed pair does not stop the rest,
    // but makes the result false.
    for (uint32_t o = 0; o < m_outputCount && ports[o] != nullptr; ++o) {
      const int r = jack_connect(m_client, jack_port_name(m_outputs[o]), ports[o]);
      ok = ok && (r == 0 || r == EEXIST);
    }
    // The list belongs to the caller and has to be released with the library's own function.
    jack_free(ports);
    ReadLatencies();
    return ok;
  }

  bool ConnectExternal(bool input, uint32_t channel, const std::string& port) override {
    if (m_client == nullptr || channel >= (input ? m_inputCount : m_outputCount) || port.empty()) return false;
    const char* own = jack_port_name(input ? m_inputs[channel] : m_outputs[channel]);
    // jack_connect takes the source first, so an own input goes second and an own output first.
    const int r = input ? jack_connect(m_client, port.c_str(), own) : jack_connect(m_client, own, port.c_str());
    ReadLatencies();
    return r == 0 || r == EEXIST;
  }

  // Channels count from 0 while port names count from 1: output channel 0 gives a full name ending
  // in ":out_1".
  std::string PortName(bool input, uint32_t channel) const override {
    if (m_client == nullptr || channel >= (input ? m_inputCount : m_outputCount)) return std::string();
    return jack_port_name(input ? m_inputs[channel] : m_outputs[channel]);
  }

  std::string Name() const override { return "jack:" + (m_server.empty() ? std::string("default") : m_server); }

  // JACK's counter has 32 bits and wraps after 4294967296 frames, just under 25 hours at 48000 Hz.
  // The last cycle's wide value places the present reading; before the first cycle there is none,
  // and the plain counter is returned.
  uint64_t FrameTime() const override {
    if (m_client == nullptr) return 0;
    const uint64_t wide = m_lastWide.load(std::memory_order_acquire);
    const jack_nframes_t now = jack_frame_time(m_client);
    return wide == 0 ? now : WideFrameCounter::Beside(wide, now);
  }

 private:
  // Runs on JACK's process thread within the period, so it takes no lock. Buffers are fetched
  // every cycle because JACK does not promise the same addresses next time.
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackCallbackAudio*>(arg);
    std::array<const float*, kMaxChannels> in{};
    std::array<float*, kMaxChannels> out{};
    for (uint32_t i = 0; i < self->m_inputCount; ++i) {
      in[i] = static_cast<const float*>(jack_port_get_buffer(self->m_inputs[i], frames));
    }
    for (uint32_t o = 0; o < self->m_outputCount; ++o) {
      out[o] = static_cast<float*>(jack_port_get_buffer(self->m_outputs[o], frames));
    }
    CallbackAudioClient* client = self->m_target.load(std::memory_order_acquire);
    if (client == nullptr) {
      // JACK does not clear output buffers, so without a client silence has to be written or old
      // data could be heard.
      for (uint32_t o = 0; o < self->m_outputCount; ++o) std::fill_n(out[o], frames, 0.0f);
      return 0;
    }
    CallbackCycle cycle;
    // The frame time is that of the cycle's start, not of this moment, so it does not vary with
    // how late the thread woke.
    cycle.frameTime = self->m_counter.Widen(jack_last_frame_time(self->m_client));
    self->m_lastWide.store(cycle.frameTime, std::memory_order_release);
    cycle.valid = true;
    client->ProcessCycle(cycle, in.data(), self->m_inputCount, out.data(), self->m_outputCount, frames);
    return 0;
  }

  static int Xrun(void* arg) {
    static_cast<JackCallbackAudio*>(arg)->m_xruns.fetch_add(1);
    return 0;
  }

  static int BufferSize(jack_nframes_t frames, void* arg) {
    static_cast<JackCallbackAudio*>(arg)->m_period.store(frames);
    return 0;
  }

  static int SampleRateChanged(jack_nframes_t rate, void* arg) {
    auto* self = static_cast<JackCallbackAudio*>(arg);
    // The exchange stores the rate and tells whether it differs, so a call that repeats the known
    // rate logs nothing.
    if (self->m_rate.exchange(rate) != rate) DebugOutput("jack: Sample rate has changed\n");
    return 0;
  }

  // The mode names one direction, but both are read again.
  static void LatencyChanged(jack_latency_callback_mode_t, void* arg) {
    static_cast<JackCallbackAudio*>(arg)->ReadLatencies();
  }

  // Raises a flag and leaves the client to Close. IsOpen stays true meanwhile, while IsRunning
  // turns false.
  static void Shutdown(void* arg) { static_cast<JackCallbackAudio*>(arg)->m_lost.store(true); }

  // Takes the longest latency of each direction: inputs of 256 and 512 frames give 512, and a
  // direction without ports gives 0. It runs on callers' threads and from JACK's callback, so the
  // maxima are built in locals and stored when complete; a reader sees no half-made value.
  void ReadLatencies() {
    uint32_t input = 0;
    uint32_t output = 0;
    for (uint32_t i = 0; i < m_inputCount; ++i) {
      jack_latency_range_t range{};
      jack_port_get_latency_range(m_inputs[i], JackCaptureLatency, &range);
      input = std::max<uint32_t>(input, range.max);
    }
    for (uint32_t o = 0; o < m_outputCount; ++o) {
      jack_latency_range_t range{};
      jack_port_get_latency_range(m_outputs[o], JackPlaybackLatency, &range);
      output = std::max<uint32_t>(output, range.max);
    }
    m_inputLatency.store(input);
    m_outputLatency.store(output);
  }

  const std::string m_server;
  const int m_waitMs;
  jack_client_t* m_client = nullptr;
  std::array<jack_port_t*, kMaxChannels> m_inputs{};
  std::array<jack_port_t*, kMaxChannels> m_outputs{};
  uint32_t m_inputCount = 0;
  uint32_t m_outputCount = 0;
  // A plain flag that the JACK callbacks do not touch; Start and Stop take no lock, so they must
  // not run at the same time.
  bool m_active = false;
  // Null outside the span from Start to Stop. The client is not owned and has to outlive that
  // span.
  std::atomic<CallbackAudioClient*> m_target{nullptr};
  std::atomic<uint32_t> m_rate{0};
  std::atomic<uint32_t> m_period{0};
  std::atomic<uint32_t> m_inputLatency{0};
  std::atomic<uint32_t> m_outputLatency{0};
  std::atomic<uint64_t> m_xruns{0};
  WideFrameCounter m_counter;                // the process thread's only
  std::atomic<uint64_t> m_lastWide{0};       // the last cycle's wide counter
  // Set by Shutdown, and cleared by the next successful Open rather than by Close.
  std::atomic<bool> m_lost{false};
};

}  // namespace

// Makes the object without contacting a server; that happens in Open. An empty name means the
// default server, and waitMs limits Open and Start separately.
std::unique_ptr<CallbackAudio> CreateJackCallbackAudio(const std::string& serverName, int waitMs) {
  return std::make_unique<JackCallbackAudio>(serverName, waitMs);
}

}  // namespace plat
