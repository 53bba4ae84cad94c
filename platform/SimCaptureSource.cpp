// The simulated capture source: a media file decoded through libavformat/libavcodec,
// delivered as if it were being captured now. Frame k is captured k frame lengths after
// Run, stamped with that time and delivered the video delay later; a sound block is delivered
// once its last sample has been captured at the (possibly drifting) audio clock,
// stamped with the time of its first sample. Of two things due at once the picture
// goes first.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CaptureSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/AvLibraries.h"

namespace plat {
namespace {

// The default clock when the options bring none. It is monotonic, and only differences between its
// readings are used.
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  plat::Av().av_strerror(code, text, sizeof text);
  return text;
}

/// One opened stream of a file: its demuxer and decoder.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  // Set once the end of the file has been signalled to the decoder, so that Next does not read on
  // or signal it twice.
  bool flushed = false;

  ~Decoder() { Close(); }
  void Close() {
    // These calls take the address of the pointer, accept null and leave null behind, so Close may
    // run twice or after an Open that stopped halfway.
    plat::Av().av_frame_free(&frame);
    plat::Av().av_packet_free(&packet);
    plat::Av().avcodec_free_context(&codec);
    plat::Av().avformat_close_input(&format);
    stream = -1;
    flushed = false;
  }
  /// Opens the best stream of `type`; false with `error` (no stream is not an error:
  /// `stream` stays -1).
  bool Open(const std::string& file, AVMediaType type, std::string& error) {
    // Expects a closed Decoder. After a failure, whatever was already opened stays in the members
    // until Close or the destructor frees it.
    int r = plat::Av().avformat_open_input(&format, file.c_str(), nullptr, nullptr);
    if (r < 0) {
      error = "cannot open " + file + ": " + AvError(r);
      return false;
    }
    r = plat::Av().avformat_find_stream_info(format, nullptr);
    if (r < 0) {
      error = "cannot read the streams of " + file + ": " + AvError(r);
      return false;
    }
    const AVCodec* c = nullptr;
    stream = plat::Av().av_find_best_stream(format, type, -1, -1, &c, 0);
    if (stream < 0) {
      // The library reports a missing stream as a negative error code; it is folded into -1, the
      // value callers test.
      stream = -1;
      return true;
    }
    codec = plat::Av().avcodec_alloc_context3(c);
    packet = plat::Av().av_packet_alloc();
    frame = plat::Av().av_frame_alloc();
    if (codec == nullptr || packet == nullptr || frame == nullptr) {
      error = "out of memory";
      return false;
    }
    // The demuxer holds what it learned about the stream (sizes, sample rate, extra data); the
    // decoder needs it before it is opened.
    plat::Av().avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    r = plat::Av().avcodec_open2(codec, c, nullptr);
    if (r < 0) {
      error = std::string("cannot open the decoder: ") + AvError(r);
      return false;
    }
    return true;
  }
  /// The next decoded frame in `frame`; false at the end or on an error.
  bool Next() {
    for (;;) {
      // Output is asked for before input, because one packet may yield several frames. EAGAIN
      // means that the decoder wants another packet.
      const int r = plat::Av().avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN) || flushed) return false;
      for (;;) {
        const int rr = plat::Av().av_read_frame(format, packet);
        if (rr < 0) {
          // A null packet starts draining: frames the decoder still holds back come out of the
          // following receive calls, then it reports the end.
          plat::Av().avcodec_send_packet(codec, nullptr);
          flushed = true;
          break;
        }
        if (packet->stream_index != stream) {
          // Packets of other streams are read too and must be released before the next read reuses
          // the packet.
          plat::Av().av_packet_unref(packet);
          continue;
        }
        const int s = plat::Av().avcodec_send_packet(codec, packet);
        plat::Av().av_packet_unref(packet);
        if (s < 0 && s != AVERROR(EAGAIN)) return false;
        break;
      }
    }
  }
};

// Reads sample i of one channel as 16 bits. Planar data has one plane per channel; interleaved
// data has one plane in all, so in stereo sample 5 of channel 1 is at index 5 * 2 + 1 = 11.
int16_t ToInt16(const AVFrame* f, AVSampleFormat fmt, int channel, int i, int channels) {
  const bool planar = plat::Av().av_sample_fmt_is_planar(fmt) != 0;
  const int plane = planar ? channel : 0;
  const int index = planar ? i : i * channels + channel;
  const uint8_t* d = f->extended_data[plane];
  switch (plat::Av().av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(d)[index];
    case AV_SAMPLE_FMT_S32: return int16_t(reinterpret_cast<const int32_t*>(d)[index] >> 16);
    // Unsigned bytes are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case AV_SAMPLE_FMT_U8: return int16_t((int(d[index]) - 128) << 8);
    case AV_SAMPLE_FMT_FLT: {
      // The upper limit lies one step below 1.0, since 1.0 * 32768 would not fit in 16 bits; full
      // scale gives 32767.
      const double v = std::clamp(double(reinterpret_cast<const float*>(d)[index]), -1.0, 32767.0 / 32768.0);
      return int16_t(std::lrint(v * 32768.0));
    }
    case AV_SAMPLE_FMT_DBL: {
      const double v = std::clamp(reinterpret_cast<const double*>(d)[index], -1.0, 32767.0 / 32768.0);
      return int16_t(std::lrint(v * 32768.0));
    }
    // Sample formats not listed above come out as silence.
    default: return 0;
  }
}

// Open decodes all the sound into memory, while pictures are decoded one by one as they fall due.
// Pump does the deliveries, called either by the class's own thread or by the owner.
class SimCapture final : public SimCaptureSource {
 public:
  explicit SimCapture(SimCaptureOptions options) : m_options(std::move(options)) {
    if (!m_options.clock) m_options.clock = SteadyNs;
    plat::Av().av_log_set_level(AV_LOG_FATAL);  // what goes wrong is told through Open's error
    // Pump divides by this block length, so it must not be zero.
    m_options.audioBlockFrames = std::clamp(m_options.audioBlockFrames, 16, 48000);
    m_options.videoDelayNs = std::clamp<int64_t>(m_options.videoDelayNs, 0, 10000000000);
  }
  ~SimCapture() override { Close(); }

  bool Open(const CaptureAudioFormat& audio, int32_t rateNumerator, int32_t rateDenominator,
            std::string& error) override {
    // A reopened source starts from time zero with nothing left of the previous file. m_open is
    // set only at the very end, so after a failed Open Run refuses to start.
    Close();
    if (audio.channels < 1 || audio.channels > 8 || audio.bits != 16 || audio.rate < 8000 || audio.rate > 192000) {
      error = "unsupported audio format";
      return false;
    }
    if (rateNumerator < 1 || rateDenominator < 1 || double(rateNumerator) / rateDenominator > 1000.0) {
      error = "unsupported frame rate";
      return false;
    }
    m_audio = audio;
    // Kept as a fraction of a nanosecond so that rounding does not add up: 30000/1001 frames per
    // second gives about 33366666.67 ns.
    m_frameNs = 1e9 * double(rateDenominator) / double(rateNumerator);
    // The clock may differ from the nominal rate to imitate drift: at 48048 Hz a block of 480
    // samples is complete after about 9.99 ms instead of 10 ms.
    m_audioHz = m_options.audioClockHz > 0 ? m_options.audioClockHz : double(audio.rate);
    Decoder sound;
    if (m_options.sound && !sound.Open(m_options.file, AVMEDIA_TYPE_AUDIO, error)) return false;
    if (m_options.sound && sound.stream >= 0) {
      // Nothing here resamples, so the rates must agree.
      if (sound.codec->sample_rate != audio.rate) {
        error = "the file's sound is at " + std::to_string(sound.codec->sample_rate) + " Hz, not " +
                std::to_string(audio.rate);
        return false;
      }
      const int channels = sound.codec->ch_layout.nb_channels;
      while (sound.Next()) {
        const AVFrame* f = sound.frame;
        // The frame's samples are written in place: a push per sample calls the vector's
        // own unoptimised copy in the sanitizer build, once for every sample of the file.
        const size_t at = m_samples.size();
        m_samples.resize(at + size_t(std::max(f->nb_samples, 0)) * size_t(audio.channels));
        int16_t* out = m_samples.data() + at;
        // Channels are matched by number: a mono file opened as stereo gets silence on the right,
        // and surplus channels of the file are left out.
        for (int i = 0; i < f->nb_samples; ++i)
          for (int c = 0; c < audio.channels; ++c)
            *out++ = c < channels ? ToInt16(f, AVSampleFormat(f->format), c, i, channels) : int16_t(0);
        // Checked after each decoded frame, so a long file is refused before it has been decoded
        // to its end.
        if (m_samples.size() > size_t(audio.rate) * audio.channels * 3600) {
          error = "the file's sound is longer than an hour";
          return false;
        }
      }
    }
    if (m_options.pictures && !m_video.Open(m_options.file, AVMEDIA_TYPE_VIDEO, error)) return false;
    // Without pictures, or in a file that has none, the stream is -1 and m_format stays empty.
    if (m_video.stream >= 0) {
      const uint32_t subtype = m_options.pictureSubtype;
      if (subtype != FourCC("UYVY") && subtype != FourCC("RGB3") && subtype != FourCC("RGB5")) {
        error = "unsupported picture layout";
        return false;
      }
      m_format.subtype = subtype;
      m_format.width = m_options.pictureWidth > 0 ? m_options.pictureWidth : m_video.codec->width;
      m_format.height = m_options.pictureHeight > 0 ? m_options.pictureHeight : m_video.codec->height;
      m_format.bitsPerPixel = subtype == FourCC("RGB3") ? 24 : 16;
      if (m_format.width < 1 || m_format.height < 1 || m_format.width > 8192 || m_format.height > 8192 ||
          m_video.codec->width < 1 || m_video.codec->height < 1) {
        error = "bad picture size";
        return false;
      }
      // Rows are padded to a multiple of four bytes. A width of 5 gives 15 rounded up to 16 for
      // RGB3, 2 * 6 = 12 for RGB5 and 10 rounded up to 12 for UYVY.
      m_pitch = subtype == FourCC("RGB3")   ? (m_format.width * 3 + 3) / 4 * 4
                : subtype == FourCC("RGB5") ? 2 * (m_format.width + (m_format.width & 1))
                                            : (m_format.width * 2 + 3) / 4 * 4;
      m_picture.resize(size_t(m_pitch) * size_t(m_format.height));
    }
    m_open = true;
    return true;
  }
  bool IsOpen() const override { return m_open; }
  void Close() override {
    // Must come first: it joins the thread that uses the decoder, scaler and samples freed below.
    // It also writes m_elapsed, which is therefore cleared afterwards.
    Run(false);
    m_video.Close();
    plat::Av().sws_freeContext(m_scale);
    m_scale = nullptr;
    m_samples.clear();
    m_open = false;
    m_elapsed = 0;
    m_nextFrame = 0;
    m_nextBlock = 0;
    m_videoDone = false;
    m_format = {};
  }
  void SetCallbacks(CaptureVideoCallback video, CaptureAudioCallback audio) override {
    // Waits for a running pass to finish. Pump holds this lock while it calls the callbacks, so a
    // callback must not call SetCallbacks.
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_onVideo = std::move(video);
    m_onAudio = std::move(audio);
  }
  bool Run(bool run) override {
    if (!run) {
      m_stop = true;
      // Joined even if the thread has already run out of material, since it stays joinable until
      // then. The thread cannot join itself, so its callbacks must not stop the source.
      if (m_thread.joinable()) m_thread.join();
      // The exchange makes a repeated stop harmless: only the first one records the time played.
      if (m_running.exchange(false)) m_elapsed = m_options.clock() - m_start;
      return true;
    }
    if (!m_open) return false;
    if (m_running) return true;
    // Stopped after 2 s and started again at clock 10 s, the start becomes 8 s, so the time since
    // the start reads 2 s.
    m_start = m_options.clock() - m_elapsed;  // a second run goes on where the first stopped
    m_running = true;
    m_stop = false;
    if (m_options.ownThread) {
      // The thread ends by itself when Pump has nothing left, but m_running stays true until
      // Run(false).
      m_thread = std::thread([this] {
        while (!m_stop.load() && Pump()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
    }
    return true;
  }
  bool IsRunning() const override { return m_running.load(); }
  CaptureStatistics GetStatistics() const override {
    CaptureStatistics s;
    s.framesCaptured = m_captured.load();
    s.framesDropped = m_dropped.load();
    return s;
  }
  CaptureVideoFormat GetVideoFormat() const override { return m_format; }
  // In units of 100 ns, like the stamps: one second reads 10000000.
  int64_t GetClock() const override { return m_running.load() ? (m_options.clock() - m_start) / 100 : 0; }
  std::string Name() const override { return "sim:" + m_options.file; }
  const std::vector<int16_t>& Samples() const override { return m_samples; }

  // Delivers everything due by now, catching up if called late. True means that more is to come;
  // false that the source is stopped or exhausted.
  bool Pump() override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    if (!m_running.load()) return false;
    const double now = double(m_options.clock() - m_start);
    const int64_t frames = int64_t(m_samples.size()) / m_audio.channels;
    // Rounded up so that a short last block counts: 1000 sample frames in blocks of 480 make 3
    // blocks, the last with 40.
    const int64_t blocks = (frames + m_options.audioBlockFrames - 1) / m_options.audioBlockFrames;
    for (;;) {
      const bool videoLeft = !m_videoDone && m_video.stream >= 0;
      const bool audioLeft = m_nextBlock < blocks;
      if (!videoLeft && !audioLeft) return false;
      const double videoTime = double(m_nextFrame) * m_frameNs;
      // Only the next frame is ever considered, so a long delay on one frame holds back those
      // after it and the order is kept.
      const int64_t delay = m_options.frameDelayNs
                                ? std::clamp<int64_t>(m_options.frameDelayNs(m_nextFrame), 0, 10000000000)
                                : m_options.videoDelayNs;
      // A finished stream is due at infinity, so it never wins against the other.
      const double videoDue = videoLeft ? videoTime + double(delay) : HUGE_VAL;
      const int64_t blockEnd = std::min<int64_t>((m_nextBlock + 1) * m_options.audioBlockFrames, frames);
      const double audioDue = audioLeft ? double(blockEnd) * 1e9 / m_audioHz : HUGE_VAL;
      if (std::min(videoDue, audioDue) > now) return true;
      if (videoDue <= audioDue) {
        // The stamp is the capture time without the delay, turned from nanoseconds into units of
        // 100 ns.
        DeliverFrame(int64_t(std::llround(videoTime / 100.0)));
      } else {
        const int64_t first = m_nextBlock * m_options.audioBlockFrames;
        const int32_t bytes = int32_t((blockEnd - first) * m_audio.channels * 2);
        if (m_onAudio)
          m_onAudio(reinterpret_cast<const uint8_t*>(m_samples.data() + first * m_audio.channels), bytes,
                    int64_t(std::llround(double(first) * 1e7 / m_audioHz)));
        // Counted even when no callback is set, otherwise the loop would stay on this block.
        ++m_nextBlock;
      }
    }
  }

 private:
  void DeliverFrame(int64_t stamp) {
    // The number is used up whether or not the frame is delivered, so a dropped frame leaves a gap
    // in the stamps and does not shift later ones.
    const int64_t k = m_nextFrame++;
    if (!m_video.Next()) {
      m_videoDone = true;
      return;
    }
    const AVFrame* f = m_video.frame;
    if (f->width != m_video.codec->width || f->height != m_video.codec->height) {
      m_videoDone = true;  // a change of size mid-stream ends the pictures
      return;
    }
    m_captured.fetch_add(1);
    // Asked after decoding, because the decoder has to go through each frame to reach the next. A
    // dropped frame counts as captured too.
    if (m_options.dropFrame && m_options.dropFrame(k)) {
      m_dropped.fetch_add(1);
      return;
    }
    const bool rgb = m_format.subtype != FourCC("UYVY");
    const AVPixelFormat to = m_format.subtype == FourCC("RGB3")   ? AV_PIX_FMT_BGR24
                             : m_format.subtype == FourCC("RGB5") ? AV_PIX_FMT_RGB555LE
                                                                  : AV_PIX_FMT_UYVY422;
    // Returns the old context while the parameters are unchanged; otherwise it frees it and makes
    // a new one, so the result must replace m_scale.
    m_scale = plat::Av().sws_getCachedContext(m_scale, f->width, f->height, AVPixelFormat(f->format), m_format.width,
                                   m_format.height, to, SWS_POINT, nullptr, nullptr, nullptr);
    if (m_scale == nullptr) {
      m_videoDone = true;
      return;
    }
    // RGB rows go bottom first: the scaler writes from the last row upwards.
    uint8_t* planes[4] = {rgb ? m_picture.data() + size_t(m_pitch) * size_t(m_format.height - 1) : m_picture.data(),
                          nullptr, nullptr, nullptr};
    // A negative pitch makes the scaler step backwards. For RGB3 at 640x480 the pitch is 1920: the
    // top row goes to offset 1920 * 479 = 919680, the next one 1920 bytes lower.
    int lines[4] = {rgb ? -m_pitch : m_pitch, 0, 0, 0};
    plat::Av().sws_scale(m_scale, f->data, f->linesize, 0, f->height, planes, lines);
    // The same buffer serves every frame, so its contents last only until the next picture is
    // scaled.
    if (m_onVideo) m_onVideo(m_picture.data(), int32_t(m_picture.size()), stamp);
  }

  SimCaptureOptions m_options;
  CaptureAudioFormat m_audio;
  CaptureVideoFormat m_format;
  double m_frameNs = 40e6;
  double m_audioHz = 48000.0;
  bool m_open = false;
  // Interleaved, m_audio.channels values per sample frame; the whole sound of the file from Open
  // until Close.
  std::vector<int16_t> m_samples;
  Decoder m_video;
  SwsContext* m_scale = nullptr;
  std::vector<uint8_t> m_picture;
  int32_t m_pitch = 0;

  std::mutex m_pumpLock;  // one delivery pass at a time; the callbacks
  CaptureVideoCallback m_onVideo;
  CaptureAudioCallback m_onAudio;
  // Clock reading that counts as time zero; it is moved forward on each restart by the length of
  // the pause.
  int64_t m_start = 0;
  int64_t m_elapsed = 0;
  int64_t m_nextFrame = 0;
  int64_t m_nextBlock = 0;
  bool m_videoDone = false;
  // Atomic because it and the counters are read without the lock while the thread may be
  // delivering.
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
  std::atomic<int64_t> m_captured{0};
  std::atomic<int64_t> m_dropped{0};
  std::thread m_thread;
};

}  // namespace

// Opens nothing yet: Open must succeed before Run(true) does.
std::unique_ptr<SimCaptureSource> CreateSimCaptureSource(SimCaptureOptions options) {
  return std::make_unique<SimCapture>(std::move(options));
}

}  // namespace plat
