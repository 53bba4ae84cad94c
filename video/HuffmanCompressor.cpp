#include "video/HuffmanCompressor.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "platform/AvLibraries.h"

#include "base/Log.h"
#include "base/PerformanceTimer.h"

namespace {

int64_t RoundUp(int64_t value, int64_t step) { return step <= 1 ? value : (value + step - 1) / step * step; }

bool GoodSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 4 == 0 && width <= HuffmanCompressor::kMaxSide &&
         height <= HuffmanCompressor::kMaxSide;
}

/// The encoder's fixed settings: 4:2:2 planes, left prediction, one thread, no
/// interlacing. The decoder of marked files relies on every one of them.
AVCodecContext* OpenEncoder(int32_t width, int32_t height) {
  const AVCodec* codec = plat::Av().avcodec_find_encoder(AV_CODEC_ID_HUFFYUV);
  if (codec == nullptr) return nullptr;
  AVCodecContext* c = plat::Av().avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV422P;
  c->time_base = AVRational{1, 25};
  c->thread_count = 1;
  plat::Av().av_opt_set(c->priv_data, "pred", "left", 0);
  if (plat::Av().avcodec_open2(c, codec, nullptr) < 0) plat::Av().avcodec_free_context(&c);
  return c;
}

}  // namespace

/// One libavcodec codec with its frame and packet.
class HuffyuvCodecContext {
 public:
  ~HuffyuvCodecContext() {
    plat::Av().av_packet_free(&packet);
    plat::Av().av_frame_free(&frame);
    plat::Av().avcodec_free_context(&codec);
  }
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool fixedTables = false;
};

// ---------------------------------------------------------------------------------
HuffmanCompressor::HuffmanCompressor() = default;
HuffmanCompressor::~HuffmanCompressor() = default;

bool HuffmanCompressor::Init(const uint32_t subtype[4], int32_t width, int32_t height) {
  m_codec.reset();
  if (std::memcmp(subtype, kSubtypeUYVY, sizeof kSubtypeUYVY) != 0 || !GoodSize(width, height)) {
    LogMessage("HuffmanCompressor::Init - cannot compress %dx%d pictures of this format", width, height);
    // The coder predicts 4:2:2 lines in steps of four pixels.
    if (width > 0 && width % 4 != 0) LogMessage("HuffmanCompressor::Init - the width is not a multiple of 4 pixels");
    return false;
  }
  auto codec = std::make_unique<HuffyuvCodecContext>();
  codec->codec = OpenEncoder(width, height);
  codec->frame = plat::Av().av_frame_alloc();
  codec->packet = plat::Av().av_packet_alloc();
  if (codec->codec == nullptr || codec->frame == nullptr || codec->packet == nullptr) {
    LogMessage("HuffmanCompressor::Init - the huffyuv encoder cannot be opened");
    return false;
  }
  codec->frame->format = AV_PIX_FMT_YUV422P;
  codec->frame->width = width;
  codec->frame->height = height;
  if (plat::Av().av_frame_get_buffer(codec->frame, 64) < 0) return false;
  codec->width = width;
  codec->height = height;
  m_codec = std::move(codec);
  return VCompressor::Init(subtype, width, height);
}

void HuffmanCompressor::End() { m_codec.reset(); }

int32_t HuffmanCompressor::Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output,
                                    int32_t* outputSize, void** handle) {
  if (output != nullptr) *output = nullptr;
  if (outputSize != nullptr) *outputSize = 0;
  const int64_t pictureBytes = int64_t(m_width) * m_height * 2;
  if (!m_codec || input == nullptr || inputSize < pictureBytes) {
    LogMessage("HuffmanCompressor::Compress - no picture of %dx%d to compress", m_width, m_height);
    return -1;
  }
  PerformanceTimer timer;
  AVFrame* f = m_codec->frame;
  if (plat::Av().av_frame_make_writable(f) < 0) return -1;
  // UYVY into the three planes, losslessly.
  for (int32_t line = 0; line < m_height; ++line) {
    const uint8_t* s = input + std::size_t(line) * std::size_t(m_width) * 2;
    uint8_t* y = f->data[0] + std::ptrdiff_t(line) * f->linesize[0];
    uint8_t* u = f->data[1] + std::ptrdiff_t(line) * f->linesize[1];
    uint8_t* v = f->data[2] + std::ptrdiff_t(line) * f->linesize[2];
    for (int32_t x = 0; x < m_width / 2; ++x) {
      u[x] = s[4 * x];
      y[2 * x] = s[4 * x + 1];
      v[x] = s[4 * x + 2];
      y[2 * x + 1] = s[4 * x + 3];
    }
  }
  AVPacket* p = m_codec->packet;
  if (plat::Av().avcodec_send_frame(m_codec->codec, f) < 0 || plat::Av().avcodec_receive_packet(m_codec->codec, p) < 0) {
    LogMessage("HuffmanCompressor::Compress - the encoder refused the frame");
    return -1;
  }
  const int64_t compressed = p->size;
  m_sizes.Add(int32_t(compressed));
  if (m_sizes.GetCount() % 1000 == 0)
    LogMessage("Huffman Comp took %d, size = %d, avg = %d max = %d", int(timer.ElapsedMilliseconds()),
               int(compressed), m_sizes.GetAverage(), m_sizes.GetMaximum());
  // A frame that does not get smaller is kept raw.
  m_lastRaw = compressed > pictureBytes;
  if (m_lastRaw && (m_biggerCount++ % 50) == 0) LogMessage("Huff compressed is greater than original !");
  const uint8_t* from = m_lastRaw ? input : p->data;
  const int64_t size = m_lastRaw ? pictureBytes : compressed;
  const int64_t stored = RoundUp(size, m_alignment);
  uint8_t* out = m_output.GetBuffer(int32_t(stored));
  if (out == nullptr) {
    plat::Av().av_packet_unref(p);
    return -1;
  }
  std::memcpy(out, from, std::size_t(size));
  std::memset(out + size, 0, std::size_t(stored - size));
  plat::Av().av_packet_unref(p);
  if (output != nullptr) *output = out;
  if (outputSize != nullptr) *outputSize = int32_t(stored);
  if (handle != nullptr) *handle = out;
  return 0;
}

// ---------------------------------------------------------------------------------
HuffmanDecompressor::HuffmanDecompressor() = default;
HuffmanDecompressor::~HuffmanDecompressor() = default;

void HuffmanDecompressor::SetFixedEncoderTables(bool on) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (on != m_fixedTables) m_codec.reset();
  m_fixedTables = on;
}

bool HuffmanDecompressor::Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch,
                                     int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (data == nullptr || destination == nullptr || size <= 0 || !GoodSize(width, height) || pitch < width * 2) {
    LogMessage("HuffmanDecompressor::Decompress - bad arguments (%dx%d, pitch %d)", width, height, pitch);
    return false;
  }
  PerformanceTimer timer;
  if (!m_codec || m_codec->width != width || m_codec->height != height || m_codec->fixedTables != m_fixedTables) {
    m_codec.reset();
    auto codec = std::make_unique<HuffyuvCodecContext>();
    const AVCodec* decoder = plat::Av().avcodec_find_decoder(AV_CODEC_ID_HUFFYUV);
    codec->codec = decoder != nullptr ? plat::Av().avcodec_alloc_context3(decoder) : nullptr;
    codec->frame = plat::Av().av_frame_alloc();
    codec->packet = plat::Av().av_packet_alloc();
    if (codec->codec == nullptr || codec->frame == nullptr || codec->packet == nullptr) return false;
    AVCodecContext* c = codec->codec;
    c->width = width;
    c->height = height;
    c->bits_per_coded_sample = 16;
    c->codec_tag = MKTAG('H', 'F', 'Y', 'U');
    c->thread_count = 1;
    if (m_fixedTables) {
      // The tables the fixed encoder writes for this size.
      AVCodecContext* encoder = OpenEncoder(width, height);
      if (encoder == nullptr || encoder->extradata_size <= 0) {
        plat::Av().avcodec_free_context(&encoder);
        LogMessage("HuffmanDecompressor - the huffyuv tables cannot be made");
        return false;
      }
      c->extradata = static_cast<uint8_t*>(plat::Av().av_mallocz(std::size_t(encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (c->extradata != nullptr) {
        std::memcpy(c->extradata, encoder->extradata, std::size_t(encoder->extradata_size));
        c->extradata_size = encoder->extradata_size;
      }
      plat::Av().avcodec_free_context(&encoder);
    }
    if (plat::Av().avcodec_open2(c, decoder, nullptr) < 0) {
      LogMessage("HuffmanDecompressor - the huffyuv decoder cannot be opened");
      return false;
    }
    codec->width = width;
    codec->height = height;
    codec->fixedTables = m_fixedTables;
    m_codec = std::move(codec);
  }
  // The codec reads up to its padding beyond the frame's bytes.
  m_packet.resize(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(m_packet.data(), data, std::size_t(size));
  std::memset(m_packet.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  AVPacket* p = m_codec->packet;
  p->data = m_packet.data();
  p->size = size;
  AVFrame* f = m_codec->frame;
  const int sent = plat::Av().avcodec_send_packet(m_codec->codec, p);
  p->data = nullptr;
  p->size = 0;
  if (sent < 0 || plat::Av().avcodec_receive_frame(m_codec->codec, f) < 0) {
    LogMessage("HuffmanDecompressor::Decompress - the frame cannot be decoded");
    m_codec.reset();
    return false;
  }
  const bool good = f->width == width && f->height == height && f->format == AV_PIX_FMT_YUV422P;
  if (good) {
    for (int32_t line = 0; line < height; ++line) {
      const uint8_t* y = f->data[0] + std::ptrdiff_t(line) * f->linesize[0];
      const uint8_t* u = f->data[1] + std::ptrdiff_t(line) * f->linesize[1];
      const uint8_t* v = f->data[2] + std::ptrdiff_t(line) * f->linesize[2];
      uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
      for (int32_t x = 0; x < width / 2; ++x) {
        d[4 * x] = u[x];
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = v[x];
        d[4 * x + 3] = y[2 * x + 1];
      }
    }
  } else {
    LogMessage("HuffmanDecompressor::Decompress - the frame is not a %dx%d 4:2:2 picture", width, height);
  }
  plat::Av().av_frame_unref(f);
  m_times.Add(int32_t(timer.ElapsedMicroseconds()));
  if (m_times.GetCount() % 100000 == 0)
    LogMessage("Decomp took %d : average %d max %d", m_times.GetLast(), m_times.GetAverage(), m_times.GetMaximum());
  return good;
}
