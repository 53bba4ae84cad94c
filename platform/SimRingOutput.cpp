// The simulated ring device: the cursor is the clock's elapsed time at the opened rate.
// Consumption is worked out lazily, whenever the device is asked anything: the frames
// between the previous cursor and the new one go to the sink (silence for any frame
// that was never written: an under-run).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/RingOutput.h"

namespace plat {
namespace {

// Positions are running frame counts: m_played is the cursor, m_written the end of the queued
// data, and a frame's slot in m_ring is its count modulo m_frames. Outside Advance, m_written is
// never below m_played, so their difference is the queue length.
class SimRingOutput : public RingOutput {
 public:
  SimRingOutput(RingClock clock, RingSink sink) : m_clock(std::move(clock)), m_sink(std::move(sink)) {}

  bool Open(uint32_t rate, uint32_t channels, uint32_t frames, std::string& error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (rate == 0 || rate > 768000 || channels == 0 || channels > 64 || frames < 16 || frames > (1u << 24)) {
      error = "unsupported ring format";
      return false;
    }
    m_rate = rate;
    m_channels = channels;
    m_frames = frames;
    m_ring.assign(size_t(frames) * channels, 0.0f);
    m_played = m_written = m_underruns = 0;
    m_running = false;
    m_open = true;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Advance runs while m_running is still set and the ring still holds its samples; otherwise
    // the frames due since the last call would never reach the sink.
    Advance();
    m_running = false;
    m_open = false;
    m_ring.clear();
  }
  bool IsOpen() const override { return m_open; }
  uint32_t BufferFrames() const override { return m_frames; }
  uint32_t Channels() const override { return m_channels; }
  bool Start() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    // A second Start must not move the anchor, or the time already elapsed would be lost.
    if (m_running) return true;
    m_running = true;
    m_startNs = m_clock();
    // Counting from m_startPlayed keeps the cursor continuous across a Stop and a later Start.
    m_startPlayed = m_played;
    return true;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    Advance();
    m_running = false;
    // Frames still queued are dropped, so the next Write begins at the cursor.
    m_written = m_played;
    return true;
  }
  bool IsRunning() const override { return m_running; }
  bool GetStatus(RingStatus& status) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    Advance();
    status.played = m_played;
    status.written = m_written;
    status.underruns = m_underruns;
    return true;
  }
  int64_t Write(const float* interleaved, uint32_t frames) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return -1;
    Advance();
    const uint64_t queued = m_written - m_played;
    // Only the free part of the ring is filled: with 1024 frames and 1000 queued, a write of 100
    // takes 24 and returns 24.
    const uint32_t n = uint32_t(std::min<uint64_t>(frames, m_frames - queued));
    for (uint32_t i = 0; i < n; ++i) {
      const size_t slot = size_t((m_written + i) % m_frames) * m_channels;
      std::copy_n(interleaved + size_t(i) * m_channels, m_channels, m_ring.begin() + std::ptrdiff_t(slot));
    }
    m_written += n;
    return n;
  }
  std::string Name() const override { return "sim"; }

 private:
  // Moves the cursor to the clock (m_mutex held).
  void Advance() {
    if (!m_running) return;
    const int64_t elapsed = std::max<int64_t>(0, m_clock() - m_startNs);
    // The target is worked out from the anchor, so rounding does not build up: 10,500,000 ns at
    // 48000 gives 504 frames. The 128-bit product matters because 64 bits would overflow after
    // about 53 hours at that rate.
    const uint64_t target = m_startPlayed + uint64_t((__int128)elapsed * m_rate / 1000000000);
    if (target <= m_played) return;
    bool under = false;
    std::vector<float>& chunk = m_chunk;
    while (m_played < target) {
      const uint32_t n = uint32_t(std::min<uint64_t>(target - m_played, 4096));
      chunk.assign(size_t(n) * m_channels, 0.0f);
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t f = m_played + i;
        if (f < m_written) {
          const size_t slot = size_t(f % m_frames) * m_channels;
          std::copy_n(m_ring.begin() + std::ptrdiff_t(slot), m_channels, chunk.begin() + std::ptrdiff_t(i * m_channels));
        } else {
          under = true;
        }
      }
      // The sink runs with m_mutex held, so it must not call a method that takes the mutex. A long
      // gap arrives in pieces: 10000 frames come as 4096, 4096 and 1808.
      if (m_sink) m_sink(chunk.data(), n);
      m_played += n;
    }
    // One advance counts as one under-run, however many frames were missing.
    if (under) ++m_underruns;
    // The writer is brought up to the cursor, so late data plays from now on and the queue length
    // cannot go below zero.
    if (m_written < m_played) m_written = m_played;
  }

  RingClock m_clock;
  RingSink m_sink;
  std::mutex m_mutex;
  std::vector<float> m_ring;
  std::vector<float> m_chunk;
  uint32_t m_rate = 0;
  uint32_t m_channels = 0;
  uint32_t m_frames = 0;
  uint64_t m_played = 0;
  uint64_t m_written = 0;
  uint64_t m_underruns = 0;
  uint64_t m_startPlayed = 0;
  int64_t m_startNs = 0;
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_running{false};
};

}  // namespace

std::unique_ptr<RingOutput> CreateSimRingOutput(RingClock clock, RingSink sink) {
  return std::make_unique<SimRingOutput>(std::move(clock), std::move(sink));
}

}  // namespace plat
