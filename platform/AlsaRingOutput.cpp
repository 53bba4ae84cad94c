// The ALSA ring device: an interleaved float playback stream whose ring is ALSA's own
// buffer. The stream starts only when told (the start threshold is the boundary), so
// the writer can fill the ring before the cursor moves. The cursor is what was written
// less the delay ALSA reports; an under-run (the stream in XRUN, or a write refused
// with EPIPE) is counted, the stream prepared again and restarted on the next write.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/RingOutput.h"

namespace plat {
namespace {

// Positions are counted in frames since Open, and m_played does not pass m_written; the difference
// is what is still queued. m_mutex guards the stream and the counters, while the two flags are
// atomic so that IsOpen and IsRunning need no lock.
class AlsaRingOutput : public RingOutput {
 public:
  explicit AlsaRingOutput(std::string device) : m_device(std::move(device)) {}
  ~AlsaRingOutput() override { Close(); }

  bool Open(uint32_t rate, uint32_t channels, uint32_t frames, std::string& error) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    // Non-blocking, so a write into a full ring returns -EAGAIN instead of sleeping with m_mutex
    // held.
    int rc = snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
      m_pcm = nullptr;
      error = "cannot open " + m_device + ": " + snd_strerror(rc);
      return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t buffer = frames;
    // An eighth of the ring, but at least 32 frames: 4096 gives 512, while 128 would give 16 and
    // is raised to 32.
    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(frames / 8, 32);
    unsigned exact = rate;
    // The chain stops at the first step that fails, so rc holds that step's error for the message.
    if ((rc = snd_pcm_hw_params_any(m_pcm, hw)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (rc = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_FLOAT_LE)) < 0 ||
        (rc = snd_pcm_hw_params_set_channels(m_pcm, hw, channels)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &exact, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer)) < 0 ||
        (rc = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr)) < 0 ||
        (rc = snd_pcm_hw_params(m_pcm, hw)) < 0) {
      error = m_device + ": unsupported format: " + snd_strerror(rc);
      CloseLocked();
      return false;
    }
    // The "near" call may settle on another rate, at which the sound would play at the wrong speed
    // and pitch.
    if (exact != rate) {
      error = m_device + ": rate " + std::to_string(rate) + " not available";
      CloseLocked();
      return false;
    }
    // ALSA may grant another size than asked for. BufferFrames and the room computed in Write go
    // by the granted one.
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    // The boundary is where ALSA's own positions wrap, far above the buffer size, so no amount of
    // queued sound reaches the threshold.
    if ((rc = snd_pcm_sw_params_current(m_pcm, sw)) < 0 || (rc = snd_pcm_sw_params_get_boundary(sw, &boundary)) < 0 ||
        (rc = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, boundary)) < 0 ||
        (rc = snd_pcm_sw_params(m_pcm, sw)) < 0 || (rc = snd_pcm_prepare(m_pcm)) < 0) {
      error = m_device + ": cannot set up the stream: " + snd_strerror(rc);
      CloseLocked();
      return false;
    }
    m_channels = channels;
    m_frames = uint32_t(buffer);
    m_played = m_written = m_underruns = 0;
    m_open = true;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
  }
  bool IsOpen() const override { return m_open; }
  uint32_t BufferFrames() const override { return m_frames; }
  uint32_t Channels() const override { return m_channels; }
  bool Start() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    // Set before the stream is started, because with an empty ring StartStream does nothing and
    // Write uses this flag to start it later.
    m_wantRunning = true;
    return StartStream();
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    m_wantRunning = false;
    // The cursor is read before the drop, which throws the queued frames away. With 1000 written
    // and 600 played, both counters end at 600, and the stream is prepared for new writes.
    Update();
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    m_written = m_played;
    return true;
  }
  bool IsRunning() const override { return m_wantRunning; }
  bool GetStatus(RingStatus& status) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    Update();
    status.played = m_played;
    status.written = m_written;
    status.underruns = m_underruns;
    return true;
  }
  // Does not wait for room: the result is the number of frames taken, which may be fewer than
  // offered or 0, and -1 when closed or on an error.
  int64_t Write(const float* interleaved, uint32_t frames) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return -1;
    Update();
    const uint64_t queued = m_written - m_played;
    // In a ring of 4096 frames with 3000 queued, 1096 are free. The reported delay can exceed the
    // ring, so queued is capped to keep the subtraction from wrapping.
    const uint32_t room = uint32_t(m_frames - std::min<uint64_t>(queued, m_frames));
    const uint32_t n = std::min(frames, room);
    if (n == 0) return 0;
    snd_pcm_sframes_t done = snd_pcm_writei(m_pcm, interleaved, n);
    if (done == -EAGAIN) return 0;
    if (done == -EPIPE) {
      // The stream ran dry between Update and the write. The same frames are offered once more to
      // the prepared stream; a second failure is returned as -1.
      Recover();
      done = snd_pcm_writei(m_pcm, interleaved, n);
    }
    if (done < 0) return -1;
    m_written += uint64_t(done);
    // Covers both a Start made on an empty ring and the restart after an under-run.
    if (m_wantRunning && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) StartStream();
    return done;
  }
  std::string Name() const override { return "alsa:" + m_device; }

 private:
  bool StartStream() {
    if (snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING) return true;
    if (m_written == m_played) return true;  // starts with the first write
    return snd_pcm_start(m_pcm) >= 0;
  }
  // After an under-run nothing is left queued, so the cursor catches up with what was written. The
  // stream is only prepared here.
  void Recover() {
    ++m_underruns;
    snd_pcm_prepare(m_pcm);
    m_played = m_written;
  }
  // Reads the cursor (m_mutex held).
  void Update() {
    if (snd_pcm_state(m_pcm) == SND_PCM_STATE_XRUN) {
      Recover();
      return;
    }
    snd_pcm_sframes_t avail = 0;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_avail_delay(m_pcm, &avail, &delay) < 0) return;
    // Until the stream runs, writes fill the ring and the cursor stays where it is.
    if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING) return;
    // With 5000 written and a delay of 1200, the cursor is 3800. The clamp keeps a negative delay
    // from moving it past m_written, and the max below keeps it from going back when the delay
    // jitters.
    const uint64_t queued = uint64_t(std::clamp<snd_pcm_sframes_t>(delay, 0, snd_pcm_sframes_t(m_written - m_played)));
    m_played = std::max(m_played, m_written - queued);
  }
  // The caller holds m_mutex, which cannot be locked twice by one thread; that is why Open calls
  // this and not Close.
  void CloseLocked() {
    if (m_pcm != nullptr) {
      snd_pcm_drop(m_pcm);
      snd_pcm_close(m_pcm);
      m_pcm = nullptr;
    }
    m_open = false;
    m_wantRunning = false;
  }

  std::string m_device;
  std::mutex m_mutex;
  snd_pcm_t* m_pcm = nullptr;
  uint32_t m_channels = 0;
  uint32_t m_frames = 0;
  uint64_t m_played = 0;
  uint64_t m_written = 0;
  uint64_t m_underruns = 0;
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_wantRunning{false};
};

}  // namespace

std::unique_ptr<RingOutput> CreateAlsaRingOutput(const std::string& device) {
  return std::make_unique<AlsaRingOutput>(device);
}

}  // namespace plat
