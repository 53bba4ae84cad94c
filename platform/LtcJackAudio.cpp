// LTC heard on and sent to JACK ports: a client of its own with one port, and a ring
// between the server's process thread and the card, which reads a field's worth at each
// interrupt and writes a frame's worth at each frame. The two sides run on different
// clocks, so each ring keeps a cushion of two server periods and an LTC frame or field:
// the input gives silence until the cushion is there (and again after it ran dry), drops
// what the server delivers faster than the card reads, and names what it holds back as
// its latency; the output plays silence until its cushion is there, and a writer that
// gets ahead of the server waits for room.
//
// A card that was late for a few fields reads them one after another once it runs
// again: what the input held meanwhile is what those fields read, so the input drops
// only what it has held beyond twice its cushion for a second on end (a card clock
// slower than the server's), never what a late card is catching up on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/CallbackAudio.h"
#include "platform/LtcAudio.h"

namespace plat {

namespace {

/// Samples from one writer thread to one reader thread, without locks.
class LtcSampleRing {
 public:
  explicit LtcSampleRing(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    m_data.assign(size, 0.0f);
    m_mask = size - 1;
  }
  std::size_t Available() const { return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire); }
  std::size_t Space() const { return m_data.size() - Available(); }
  std::size_t Capacity() const { return m_data.size(); }
  /// Writer side.
  std::size_t Push(const float* samples, std::size_t count) {
    const std::size_t w = m_write.load(std::memory_order_relaxed);
    count = std::min(count, m_data.size() - (w - m_read.load(std::memory_order_acquire)));
    for (std::size_t i = 0; i < count; ++i) m_data[(w + i) & m_mask] = samples[i];
    m_write.store(w + count, std::memory_order_release);
    return count;
  }
  /// Reader side; `out` null skips.
  std::size_t Pop(float* out, std::size_t count) {
    const std::size_t r = m_read.load(std::memory_order_relaxed);
    count = std::min(count, m_write.load(std::memory_order_acquire) - r);
    if (out != nullptr) {
      for (std::size_t i = 0; i < count; ++i) out[i] = m_data[(r + i) & m_mask];
    }
    m_read.store(r + count, std::memory_order_release);
    return count;
  }

 private:
  std::vector<float> m_data;
  std::size_t m_mask = 0;
  std::atomic<std::size_t> m_write{0}, m_read{0};
};

class JackLtcInput : public LtcAudioInput, public CallbackAudioClient {
 public:
  ~JackLtcInput() override {
    if (m_device) m_device->Close();
  }
  bool Open(const std::string& server, const std::string& from, std::string* portName, std::string* error) {
    std::string why;
    m_device = CreateJackCallbackAudio(server);
    if (!m_device->Open("orvixzet-ltc-in", 1, 0, why)) return Fail(error, why);
    m_rate = m_device->SampleRate();
    m_period = m_device->PeriodFrames();
    m_ring = std::make_unique<LtcSampleRing>(std::size_t(m_rate) + 4 * m_period);
    if (!m_device->Start(this, why)) return Fail(error, why);
    if (!from.empty() && !m_device->ConnectExternal(true, 0, from)) {
      return Fail(error, "cannot connect the LTC input from JACK port " + from);
    }
    if (portName) *portName = m_device->PortName(true, 0);
    return true;
  }
  double GetSampleRate() const override { return m_rate; }
  std::size_t Read(float* out, std::size_t count) override {
    const std::size_t cushion = count + 2 * std::size_t(m_period);
    std::size_t held = m_ring->Available();
    // A server ahead of the card's clock: what has stayed past twice the cushion for a
    // second of reads goes.
    if (held > 2 * cushion + count) {
      m_heldOver += count;
      if (m_heldOver >= std::size_t(m_rate)) {
        m_ring->Pop(nullptr, held - cushion - count);
        ++m_dropouts;
        m_heldOver = 0;
      }
    } else {
      m_heldOver = 0;
    }
    if (!m_primed && m_ring->Available() >= cushion) m_primed = true;
    std::size_t got = m_primed ? m_ring->Pop(out, count) : 0;
    if (got < count) {
      std::fill(out + got, out + count, 0.0f);
      if (m_primed) ++m_dropouts;
      m_primed = false;  // ran dry: wait for the cushion again
    }
    m_latency = double(m_ring->Available()) + double(m_device->Latencies().input);
    return count;  // a live input never ends
  }
  double GetLatencySamples() const override { return m_latency; }
  uint64_t GetDropouts() const override {
    return m_dropouts + m_overflows.load(std::memory_order_relaxed) + GetXruns();
  }
  uint64_t GetXruns() const override { return m_device ? m_device->Xruns() : 0; }
  bool WaitUntilHeld(std::size_t count, int timeoutMs) override {
    // Until primed, the cushion as well: a Read before it gives silence.
    const std::size_t need = m_primed ? count : count + 2 * std::size_t(m_period);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_ring->Available() < need) {
      if (m_device->IsLost() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void ProcessCycle(const CallbackCycle&, const float* const* inputs, uint32_t inputCount, float* const*, uint32_t,
                    uint32_t frames) override {
    // A reader that has not read for as long as the ring holds loses what finds no room.
    if (inputCount > 0 && inputs[0] != nullptr && m_ring->Push(inputs[0], frames) < frames) {
      m_overflows.fetch_add(1, std::memory_order_relaxed);
    }
  }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  std::unique_ptr<CallbackAudio> m_device;
  std::unique_ptr<LtcSampleRing> m_ring;
  double m_rate = 48000;
  uint32_t m_period = 256;
  bool m_primed = false;
  double m_latency = 0;
  std::size_t m_heldOver = 0;  // samples read while the ring held past twice the cushion
  uint64_t m_dropouts = 0;     // the reader's own
  std::atomic<uint64_t> m_overflows{0};
};

class JackLtcOutput : public LtcAudioOutput, public CallbackAudioClient {
 public:
  ~JackLtcOutput() override {
    if (m_device) m_device->Close();
  }
  bool Open(const std::string& server, const std::string& to, std::string* portName, std::string* error) {
    std::string why;
    m_device = CreateJackCallbackAudio(server);
    if (!m_device->Open("orvixzet-ltc-out", 0, 1, why)) return Fail(error, why);
    m_rate = m_device->SampleRate();
    m_period = m_device->PeriodFrames();
    m_ring = std::make_unique<LtcSampleRing>(std::size_t(m_rate) / 2 + 4 * m_period);
    if (!m_device->Start(this, why)) return Fail(error, why);
    if (!to.empty() && !m_device->ConnectExternal(false, 0, to)) {
      return Fail(error, "cannot connect the LTC output to JACK port " + to);
    }
    if (portName) *portName = m_device->PortName(false, 0);
    return true;
  }
  double GetSampleRate() const override { return m_rate; }
  bool Write(const float* samples, std::size_t count) override {
    if (!m_device || m_device->IsLost()) return false;
    m_cushion.store(count + 2 * std::size_t(m_period), std::memory_order_relaxed);
    // Ahead of the server: wait for room, as a sound device's write would, for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (count > 0) {
      const std::size_t n = m_ring->Push(samples, count);
      samples += n;
      count -= n;
      if (count == 0) break;
      if (std::chrono::steady_clock::now() > deadline || m_device->IsLost()) {
        m_dry.fetch_add(1, std::memory_order_relaxed);  // what found no room is lost
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool Close() override {
    if (!m_device) return false;
    // What is written is played out before the client goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    m_draining.store(true);
    while (m_ring->Available() > 0 && !m_device->IsLost() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool played = m_ring->Available() == 0;
    m_device->Stop();
    m_xruns = m_device->Xruns();
    return played;
  }
  uint64_t GetDropouts() const override { return m_dry.load(std::memory_order_relaxed) + GetXruns(); }
  uint64_t GetXruns() const override {
    return m_device && m_device->IsRunning() ? m_device->Xruns() : m_xruns;
  }

  void ProcessCycle(const CallbackCycle&, const float* const*, uint32_t, float* const* outputs, uint32_t outputCount,
                    uint32_t frames) override {
    if (outputCount == 0 || outputs[0] == nullptr) return;
    float* out = outputs[0];
    if (!m_primed && (m_ring->Available() >= m_cushion.load(std::memory_order_relaxed) || m_draining.load())) {
      m_primed = true;
    }
    const std::size_t got = m_primed ? m_ring->Pop(out, frames) : 0;
    if (got < frames) {
      std::fill(out + got, out + frames, 0.0f);
      if (m_primed && !m_draining.load()) m_dry.fetch_add(1, std::memory_order_relaxed);
      m_primed = false;
    }
  }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  std::unique_ptr<CallbackAudio> m_device;
  std::unique_ptr<LtcSampleRing> m_ring;
  double m_rate = 48000;
  uint32_t m_period = 256;
  std::atomic<std::size_t> m_cushion{SIZE_MAX};
  std::atomic<bool> m_draining{false};
  std::atomic<uint64_t> m_dry{0};
  uint64_t m_xruns = 0;
  bool m_primed = false;  // the process thread's own
};

}  // namespace

std::unique_ptr<LtcAudioInput> OpenLtcJackInput(const std::string& server, const std::string& from,
                                                std::string* portName, std::string* error) {
  auto in = std::make_unique<JackLtcInput>();
  if (!in->Open(server, from, portName, error)) return nullptr;
  return in;
}

std::unique_ptr<LtcAudioOutput> OpenLtcJackOutput(const std::string& server, const std::string& to,
                                                  std::string* portName, std::string* error) {
  auto out = std::make_unique<JackLtcOutput>();
  if (!out->Open(server, to, portName, error)) return nullptr;
  return out;
}

}  // namespace plat
