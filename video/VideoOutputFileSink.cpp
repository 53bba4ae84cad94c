#include "video/VideoOutputFileSink.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/AvLibraries.h"

#include "platform/ReplaceFile.h"
#include "video/FrameOperations.h"
#include "video/PixelConversion.h"

namespace {
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  plat::Av().av_strerror(code, text, sizeof(text));
  return text;
}
}  // namespace

VideoOutputFileSink::VideoOutputFileSink(std::string path) : m_path(std::move(path)) {}

VideoOutputFileSink::~VideoOutputFileSink() { Abandon(); }

void VideoOutputFileSink::Abandon() {
  if (m_context != nullptr) {
    if (m_context->pb != nullptr) plat::Av().avio_closep(&m_context->pb);
    plat::Av().avformat_free_context(m_context);
    m_context = nullptr;
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
  }
  plat::Av().av_packet_free(&m_packet);
}

bool VideoOutputFileSink::Open(const plat::VideoOutputFormat& format, std::string& error) {
  Abandon();
  m_format = format;
  m_frames = 0;
  m_samples = 0;
  m_writeError.clear();
  if (format.width <= 0 || format.height <= 0 || format.width > 8192 || format.height > 8192 ||
      format.rateNumerator <= 0 || format.rateDenominator <= 0 || format.audioChannels < 1 ||
      format.audioChannels > 16 || (format.bitDepth != 16 && format.bitDepth != 20)) {
    error = "the card format cannot be written";
    return false;
  }
  m_frameBytes = CalculateYUV422Pitch(format.width, format.bitDepth) * format.height;
  const std::string extension = std::filesystem::path(m_path).extension().string();
  m_temp = m_path + ".part" + extension;
  const AVOutputFormat* container = plat::Av().av_guess_format(nullptr, m_path.c_str(), nullptr);
  if (container == nullptr) {
    error = "no container for " + m_path;
    return false;
  }
  int r = plat::Av().avformat_alloc_output_context2(&m_context, container, nullptr, m_temp.c_str());
  if (r < 0 || m_context == nullptr) {
    error = "cannot make the output: " + AvError(r);
    return false;
  }
  AVStream* video = plat::Av().avformat_new_stream(m_context, nullptr);
  AVStream* audio = video != nullptr ? plat::Av().avformat_new_stream(m_context, nullptr) : nullptr;
  m_packet = plat::Av().av_packet_alloc();
  if (video == nullptr || audio == nullptr || m_packet == nullptr) {
    error = "out of memory";
    Abandon();
    return false;
  }
  AVCodecParameters* v = video->codecpar;
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->width = format.width;
  v->height = format.height;
  if (format.bitDepth == 20) {
    v->codec_id = AV_CODEC_ID_V210;
    v->format = AV_PIX_FMT_YUV422P10LE;
    v->bits_per_coded_sample = 20;
  } else {
    v->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->format = AV_PIX_FMT_UYVY422;
    v->codec_tag = std::strcmp(container->name, "mov") == 0 ? MKTAG('2', 'v', 'u', 'y') : 0;
    v->bits_per_coded_sample = 16;
  }
  video->time_base = AVRational{format.rateDenominator, format.rateNumerator};
  video->avg_frame_rate = AVRational{format.rateNumerator, format.rateDenominator};
  video->r_frame_rate = video->avg_frame_rate;
  AVCodecParameters* a = audio->codecpar;
  a->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->sample_rate = plat::VideoOutputFormat::kAudioRate;
  plat::Av().av_channel_layout_default(&a->ch_layout, format.audioChannels);
  a->bits_per_coded_sample = 16;
  a->block_align = 2 * format.audioChannels;
  audio->time_base = AVRational{1, plat::VideoOutputFormat::kAudioRate};
  if (!(container->flags & AVFMT_NOFILE)) {
    r = plat::Av().avio_open(&m_context->pb, m_temp.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
      error = "cannot write " + m_path + ": " + AvError(r);
      plat::Av().avformat_free_context(m_context);
      m_context = nullptr;
      plat::Av().av_packet_free(&m_packet);
      return false;
    }
  }
  r = plat::Av().avformat_write_header(m_context, nullptr);
  if (r < 0) {
    error = "cannot write the header of " + m_path + ": " + AvError(r);
    Abandon();
    return false;
  }
  return true;
}

bool VideoOutputFileSink::WriteFrame(int64_t, int64_t, const plat::VideoOutputFrame& frame) {
  if (m_context == nullptr || !m_writeError.empty()) return false;
  const uint8_t* data = frame.data;
  if (data == nullptr || frame.size < std::size_t(m_frameBytes)) {
    // No picture from the program: the card shows black.
    if (m_black.size() != std::size_t(m_frameBytes)) {
      m_black.assign(std::size_t(m_frameBytes), '\0');
      const int pitch = CalculateYUV422Pitch(m_format.width, m_format.bitDepth);
      FillBlackYUV422(m_format.bitDepth, reinterpret_cast<uint8_t*>(m_black.data()), m_format.width, m_format.height,
                      pitch);
    }
    data = reinterpret_cast<const uint8_t*>(m_black.data());
  }
  plat::Av().av_packet_unref(m_packet);
  if (plat::Av().av_new_packet(m_packet, m_frameBytes) < 0) {
    m_writeError = "out of memory";
    return false;
  }
  std::memcpy(m_packet->data, data, std::size_t(m_frameBytes));
  m_packet->stream_index = 0;
  m_packet->pts = m_packet->dts = m_frames;
  m_packet->duration = 1;
  m_packet->flags |= AV_PKT_FLAG_KEY;
  plat::Av().av_packet_rescale_ts(m_packet, AVRational{m_format.rateDenominator, m_format.rateNumerator},
                       m_context->streams[0]->time_base);
  const int r = plat::Av().av_interleaved_write_frame(m_context, m_packet);
  if (r < 0) {
    m_writeError = "cannot write " + m_path + ": " + AvError(r);
    return false;
  }
  ++m_frames;
  return true;
}

bool VideoOutputFileSink::WriteAudio(const int16_t* samples, int32_t count, int32_t channels) {
  if (m_context == nullptr || !m_writeError.empty() || count <= 0) return false;
  if (channels != m_format.audioChannels) {
    m_writeError = "the card's channel count changed while writing";
    return false;
  }
  const int bytes = count * channels * 2;
  plat::Av().av_packet_unref(m_packet);
  if (plat::Av().av_new_packet(m_packet, bytes) < 0) {
    m_writeError = "out of memory";
    return false;
  }
  std::memcpy(m_packet->data, samples, std::size_t(bytes));
  m_packet->stream_index = 1;
  m_packet->pts = m_packet->dts = m_samples;
  m_packet->duration = count;
  m_packet->flags |= AV_PKT_FLAG_KEY;
  plat::Av().av_packet_rescale_ts(m_packet, AVRational{1, plat::VideoOutputFormat::kAudioRate}, m_context->streams[1]->time_base);
  const int r = plat::Av().av_interleaved_write_frame(m_context, m_packet);
  if (r < 0) {
    m_writeError = "cannot write " + m_path + ": " + AvError(r);
    return false;
  }
  m_samples += count;
  return true;
}

bool VideoOutputFileSink::Close(std::string& error) {
  if (m_context == nullptr) return true;
  if (!m_writeError.empty()) {
    error = m_writeError;
    Abandon();
    return false;
  }
  const int r = plat::Av().av_write_trailer(m_context);
  if (m_context->pb != nullptr && plat::Av().avio_closep(&m_context->pb) < 0 && r >= 0) {
    error = "cannot finish " + m_path;
    Abandon();
    return false;
  }
  if (r < 0) {
    error = "cannot finish " + m_path + ": " + AvError(r);
    Abandon();
    return false;
  }
  plat::Av().avformat_free_context(m_context);
  m_context = nullptr;
  plat::Av().av_packet_free(&m_packet);
  std::error_code ec;
  std::string why;
  if (!plat::ReplaceWithFile(m_temp, m_path, &why)) {
    error = "cannot write " + m_path + ": " + why;
    std::filesystem::remove(m_temp, ec);
    return false;
  }
  return true;
}
