// The ALSA capture source: sound only, 16-bit interleaved, read in blocks of 10 ms on a
// thread of its own; each block is stamped with the capture time of its first sample
// (frames read so far at the opened rate).
#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/CaptureSource.h"

namespace plat {
namespace {

// The owner opens, starts and stops; the reader thread runs Read. The frame count and the two
// flags pass between them as atomics, while the handle, format and callback are plain members, to
// be set before Run(true) and left alone until the reader is joined.
class AlsaCapture final : public CaptureSource {
 public:
  explicit AlsaCapture(std::string device) : m_device(std::move(device)) {}
  ~AlsaCapture() override { Close(); }

  bool Open(const CaptureAudioFormat& audio, int32_t rateNumerator, int32_t rateDenominator,
            std::string& error) override {
    Close();
    (void)rateNumerator;
    (void)rateDenominator;
    // Only 16 bits are taken because Read's buffer holds int16_t and its byte count multiplies by
    // 2.
    if (audio.channels < 1 || audio.channels > 32 || audio.bits != 16 || audio.rate < 8000 || audio.rate > 192000) {
      error = "unsupported audio format";
      return false;
    }
    int rc = snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (rc < 0) {
      // Keeps IsOpen false and stops Close from closing a handle that was never opened.
      m_pcm = nullptr;
      error = "cannot open capture device " + m_device + ": " + snd_strerror(rc);
      return false;
    }
    // The last two arguments let ALSA resample in software and ask for a latency of 200000 µs,
    // which is twenty of the 10 ms blocks.
    rc = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(audio.channels),
                            unsigned(audio.rate), 1, 200000);
    if (rc < 0) {
      error = "cannot set up capture device " + m_device + ": " + snd_strerror(rc);
      Close();
      return false;
    }
    m_audio = audio;
    return true;
  }
  bool IsOpen() const override { return m_pcm != nullptr; }
  void Close() override {
    // The reader uses m_pcm without a lock, so it is joined before the handle is closed.
    Run(false);
    if (m_pcm != nullptr) snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }
  void SetCallbacks(CaptureVideoCallback video, CaptureAudioCallback audio) override {
    (void)video;
    m_onAudio = std::move(audio);
  }
  bool Run(bool run) override {
    if (!run) {
      // Read looks at m_stop between blocks, so the join waits for the read and callback in
      // progress. The audio callback must not call this, as the reader would be joining itself.
      m_stop = true;
      if (m_thread.joinable()) m_thread.join();
      m_running = false;
      return true;
    }
    if (m_pcm == nullptr) return false;
    if (m_running) return true;
    // Read leaves the stream dropped, and ALSA needs it prepared again before a second run can
    // read.
    if (snd_pcm_prepare(m_pcm) < 0) return false;
    m_frames = 0;
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { Read(); });
    return true;
  }
  bool IsRunning() const override { return m_running.load(); }
  CaptureStatistics GetStatistics() const override { return {}; }
  CaptureVideoFormat GetVideoFormat() const override { return {}; }
  int64_t GetClock() const override {
    // The unit is 100 ns: 48000 frames at 48000 Hz give 10000000. Each run counts from zero again.
    return m_running.load() ? m_frames.load() * 10000000 / m_audio.rate : 0;
  }
  std::string Name() const override { return "alsa:" + m_device; }

 private:
  void Read() {
    // At 48000 Hz a block is 480 frames, which in stereo makes 960 samples or 1920 bytes.
    const snd_pcm_uframes_t block = snd_pcm_uframes_t(m_audio.rate / 100);
    std::vector<int16_t> buffer(block * size_t(m_audio.channels));
    while (!m_stop.load()) {
      snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, buffer.data(), block);
      if (n < 0) {
        // An over-run or a suspend is recovered from and the read tried again; another error ends
        // the thread. Frames lost meanwhile are not added to the count.
        if (snd_pcm_recover(m_pcm, int(n), 1) < 0) break;
        continue;
      }
      const int64_t first = m_frames.load();
      if (m_onAudio)
        m_onAudio(reinterpret_cast<const uint8_t*>(buffer.data()), int32_t(n) * m_audio.channels * 2,
                  first * 10000000 / m_audio.rate);
      // Advanced only after the callback, so GetClock asked from inside it gives the stamp of the
      // block being delivered.
      m_frames.store(first + n);
    }
    snd_pcm_drop(m_pcm);
  }

  std::string m_device;
  snd_pcm_t* m_pcm = nullptr;
  CaptureAudioFormat m_audio;
  CaptureAudioCallback m_onAudio;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_frames{0};
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<CaptureSource> CreateAlsaCaptureSource(const std::string& device) {
  return std::make_unique<AlsaCapture>(device);
}

}  // namespace plat
