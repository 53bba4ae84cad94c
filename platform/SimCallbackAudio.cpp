/*
 * Simulates a callback audio device whose periods run on the thread that calls RunCycles, with no
 * timer or thread behind it. Open sizes the buffers, Start registers the client, and RunCycles
 * then passes it inputs and hands its outputs to the sink. Inputs come from a routed output or a
 * signal function. State, guarded by one mutex, holds everything.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/CallbackAudio.h"

namespace plat {

struct SimCallbackAudio::State {
  // rate and frames are set in the constructor and not changed afterwards, which is why their
  // readers take no lock.
  uint32_t rate = 48000;
  uint32_t frames = 256;
  bool open = false;
  bool openFails = false;
  CallbackAudioClient* client = nullptr;
  // Counts on across Stop, Close and a new Open, as none of them resets it.
  uint64_t frameTime = 0;
  CallbackLatencies latencies;
  // One vector per channel, each one period long; previous holds the outputs of the period before,
  // for the routes.
  std::vector<std::vector<float>> inputs, outputs, previous;
  std::vector<int32_t> routes;  // per input: the output routed to it, or -1
  std::function<float(uint64_t)> signal;
  Sink sink;
  mutable std::mutex lock;  // the calls against each other; the tests drive it from one thread
};

SimCallbackAudio::SimCallbackAudio(uint32_t rate, uint32_t frames) : m_state(std::make_unique<State>()) {
  m_state->rate = rate;
  m_state->frames = frames;
}

SimCallbackAudio::~SimCallbackAudio() = default;

bool SimCallbackAudio::Open(const std::string&, uint32_t inputs, uint32_t outputs, std::string& error) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (m_state->openFails) {
    error = "the simulated device is not there";
    return false;
  }
  if (inputs > kMaxChannels || outputs > kMaxChannels || m_state->frames == 0 || m_state->rate == 0) {
    error = "unsupported channel count or period";
    return false;
  }
  m_state->inputs.assign(inputs, std::vector<float>(m_state->frames, 0.0f));
  m_state->outputs.assign(outputs, std::vector<float>(m_state->frames, 0.0f));
  m_state->previous = m_state->outputs;
  // Opening drops the routes, so ConnectOutputToInput has to come after Open.
  m_state->routes.assign(inputs, -1);
  m_state->open = true;
  return true;
}

// The buffers stay, so the channel counts still answer as before.
void SimCallbackAudio::Close() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->client = nullptr;
  m_state->open = false;
}

bool SimCallbackAudio::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->open;
}

uint32_t SimCallbackAudio::SampleRate() const { return m_state->rate; }
uint32_t SimCallbackAudio::PeriodFrames() const { return m_state->frames; }

uint32_t SimCallbackAudio::InputCount() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return uint32_t(m_state->inputs.size());
}

uint32_t SimCallbackAudio::OutputCount() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return uint32_t(m_state->outputs.size());
}

CallbackBufferSizes SimCallbackAudio::BufferSizes() const {
  const int32_t f = int32_t(m_state->frames);
  return CallbackBufferSizes{f, f, f, 0};
}

bool SimCallbackAudio::CanSampleRate(double rate) const { return rate == double(m_state->rate); }

bool SimCallbackAudio::Start(CallbackAudioClient* client, std::string& error) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (!m_state->open || client == nullptr) {
    error = "the simulated device is not open";
    return false;
  }
  m_state->client = client;
  return true;
}

bool SimCallbackAudio::Stop() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->client = nullptr;
  return true;
}

bool SimCallbackAudio::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->client != nullptr;
}

CallbackLatencies SimCallbackAudio::Latencies() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->latencies;
}

// An input has one source, and a second call for it replaces the first; one output may feed
// several inputs.
bool SimCallbackAudio::ConnectOutputToInput(uint32_t output, uint32_t input) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (input >= m_state->routes.size() || output >= m_state->outputs.size()) return false;
  m_state->routes[input] = int32_t(output);
  return true;
}

// The lock is held for the whole run. The client and the sink therefore must not call a method
// here that takes it, and a Stop from another thread waits until all the cycles are done.
void SimCallbackAudio::RunCycles(uint32_t count) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  std::vector<const float*> in(s.inputs.size());
  std::vector<float*> out(s.outputs.size());
  for (uint32_t n = 0; n < count && s.client != nullptr; ++n) {
    for (size_t i = 0; i < s.inputs.size(); ++i) {
      if (s.routes[i] >= 0) {
        // A routed input hears what the client wrote one period earlier: with 256 frames at 48000
        // Hz that is about 5.3 ms. In the first period after Open it is silence.
        s.inputs[i] = s.previous[size_t(s.routes[i])];
      } else {
        // Every input without a route gets the same signal, since the function is given just the
        // frame number.
        for (uint32_t f = 0; f < s.frames; ++f) s.inputs[i][f] = s.signal ? s.signal(s.frameTime + f) : 0.0f;
      }
      in[i] = s.inputs[i].data();
    }
    for (size_t o = 0; o < s.outputs.size(); ++o) {
      // A client that forgets a buffer leaves a mark rather than last period's samples.
      std::fill(s.outputs[o].begin(), s.outputs[o].end(), 1e9f);
      out[o] = s.outputs[o].data();
    }
    CallbackCycle cycle;
    cycle.frameTime = s.frameTime;
    cycle.valid = true;
    s.client->ProcessCycle(cycle, in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()), s.frames);
    for (size_t o = 0; o < s.outputs.size(); ++o) {
      if (s.sink) s.sink(uint32_t(o), s.outputs[o].data(), s.frames);
    }
    // Taken before the next turn overwrites the outputs with the mark, so the routed inputs get
    // the client's samples.
    s.previous = s.outputs;
    s.frameTime += s.frames;
  }
}

void SimCallbackAudio::SetLatencies(const CallbackLatencies& latencies) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->latencies = latencies;
}

void SimCallbackAudio::SetInputSignal(std::function<float(uint64_t)> value) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->signal = std::move(value);
}

void SimCallbackAudio::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->sink = std::move(sink);
}

void SimCallbackAudio::SetOpenFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->openFails = fails;
}

uint64_t SimCallbackAudio::FrameTime() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->frameTime;
}

}  // namespace plat
