#include "video/MpegDecoderWrapper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/AvLibraries.h"

#include "base/Log.h"
#include "platform/RegistryStore.h"

namespace {

/// The output formats, each enabled by a per-user DWORD named after its FourCC.
struct OutputFormat {
  uint32_t fourCC;
  const char16_t* name;
  int32_t bitsPerPixel;
};
constexpr OutputFormat kFormats[] = {
    {MakeFourCC('Y', 'V', '1', '2'), u"YV12", 12}, {MakeFourCC('Y', 'U', 'Y', '2'), u"YUY2", 16},
    {MakeFourCC('U', 'Y', 'V', 'Y'), u"UYVY", 16}, {MakeFourCC('B', 'G', 'R', '3'), u"BGR3", 24},
    {MakeFourCC('R', '5', '6', '5'), u"R565", 16}, {MakeFourCC('R', '5', '5', '5'), u"R555", 16},
    {MakeFourCC('B', 'G', 'R', '4'), u"BGR4", 32},
};

/// Where the per-user output-format flags live.
constexpr char16_t kFormatsKey[] = u"Software\\Quillon\\Orvix ZET\\Mpeg Decoder Formats";

constexpr int32_t kPeriods[16] = {0,       1126125, 1125000, 1080000, 900900, 900000, 540000, 450450,
                                  450000,  0,       0,       0,       0,      0,      0,      0};

AVPixelFormat PixelFormatOf(uint32_t fourCC, bool planar) {
  if (planar || fourCC == MakeFourCC('I', '4', '2', '0') || fourCC == MakeFourCC('Y', 'V', '1', '2'))
    return AV_PIX_FMT_YUV420P;
  if (fourCC == MakeFourCC('U', 'Y', 'V', 'Y')) return AV_PIX_FMT_UYVY422;
  if (fourCC == MakeFourCC('Y', 'U', 'Y', '2') || fourCC == MakeFourCC('Y', 'U', 'Y', 'V')) return AV_PIX_FMT_YUYV422;
  if (fourCC == MakeFourCC('B', 'G', 'R', '3')) return AV_PIX_FMT_BGR24;
  if (fourCC == MakeFourCC('B', 'G', 'R', '4') || fourCC == MakeFourCC('B', 'G', 'R', 'A')) return AV_PIX_FMT_BGRA;
  if (fourCC == MakeFourCC('R', '5', '6', '5')) return AV_PIX_FMT_RGB565LE;
  if (fourCC == MakeFourCC('R', '5', '5', '5')) return AV_PIX_FMT_RGB555LE;
  return AV_PIX_FMT_NONE;
}

}  // namespace

// Sequence headers -----------------------------------------------------------------
int64_t FindMpegSequenceHeader(const uint8_t* data, int64_t size, MpegSequenceHeader* header) {
  if (data == nullptr) return -1;
  for (int64_t i = 0; i + 12 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB3) continue;
    const uint8_t* p = data + i + 4;
    MpegSequenceHeader h;
    h.width = p[0] << 4 | p[1] >> 4;
    h.height = (p[1] & 0x0F) << 8 | p[2];
    h.aspectCode = p[3] >> 4;
    h.frameRateCode = p[3] & 0x0F;
    h.bitRateValue = p[4] << 10 | p[5] << 2 | p[6] >> 6;
    h.bufferSizeValue = (p[6] & 0x1F) << 5 | p[7] >> 3;
    if (header != nullptr) *header = h;
    return i;
  }
  return -1;
}

int32_t MpegFramePeriod(int32_t frameRateCode) {
  return frameRateCode >= 0 && frameRateCode < 16 ? kPeriods[frameRateCode] : 0;
}

MpegStreamDescription DescribeMpegStream(const MpegSequenceHeader& h) {
  MpegStreamDescription d;
  d.width = h.width;
  d.height = h.height;
  d.flags |= MpegStreamDescription::kSizeKnown;
  d.framePeriod = MpegFramePeriod(h.frameRateCode);
  if (d.framePeriod != 0) d.flags |= MpegStreamDescription::kPeriodKnown;
  d.bitRate = h.bitRateValue == 0x3FFFF ? 0 : h.bitRateValue * 400;
  d.flags |= MpegStreamDescription::kBitRateKnown;
  d.bufferBits = h.bufferSizeValue * 16384;
  d.bufferBitsRounded = (d.bufferBits + 65535) / 65536 * 65536;
  d.flags |= MpegStreamDescription::kBufferKnown;
  // Display aspect ratios of ISO/IEC 13818-2 table 6-3.
  static constexpr int32_t kAspects[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
  d.aspectCode = h.aspectCode;
  if (h.aspectCode >= 1 && h.aspectCode <= 4) {
    d.aspectX = kAspects[h.aspectCode][0];
    d.aspectY = kAspects[h.aspectCode][1];
    d.flags |= MpegStreamDescription::kAspectKnown;
  }
  return d;
}

MpegOutputLayout ComputeMpegOutputLayout(uint32_t fourCC, bool forcePlanar, uint8_t* buffer, int32_t width,
                                         int32_t height) {
  MpegOutputLayout l;
  const int64_t w = width, h = height;
  if (buffer == nullptr || width <= 0 || height <= 0) return l;
  const AVPixelFormat format = PixelFormatOf(fourCC, forcePlanar);
  if (format == AV_PIX_FMT_NONE) return l;
  l.fourCC = fourCC;
  if (format == AV_PIX_FMT_YUV420P) {
    l.planes[0] = buffer;
    l.planes[1] = buffer + w * h;
    l.planes[2] = buffer + w * h + (w / 2) * (h / 2);
    l.strides[0] = width;
    l.strides[1] = l.strides[2] = width / 2;
    return l;
  }
  int32_t stride = width * 2;
  bool bottomUp = true;
  switch (format) {
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_YUYV422:
      bottomUp = false;
      break;
    case AV_PIX_FMT_BGR24:
      stride = (width * 3 + 3) & ~3;
      break;
    case AV_PIX_FMT_BGRA:
      stride = width * 4;
      break;
    default:  // the 16-bit RGB layouts
      stride = (width * 2 + 2) & ~3;
      break;
  }
  if (bottomUp) {
    l.planes[0] = buffer + (h - 1) * stride;
    l.strides[0] = -stride;
  } else {
    l.planes[0] = buffer;
    l.strides[0] = stride;
  }
  return l;
}

// The decoder ------------------------------------------------------------------------
struct MpegDecoderWrapper::Codec {
  ~Codec() {
    plat::Av().sws_freeContext(scaler);
    plat::Av().av_parser_close(parser);
    plat::Av().av_packet_free(&packet);
    plat::Av().av_frame_free(&frame);
    plat::Av().avcodec_free_context(&context);
  }
  bool Open() {
    const AVCodec* codec = plat::Av().avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (codec == nullptr) return false;
    context = plat::Av().avcodec_alloc_context3(codec);
    parser = plat::Av().av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    packet = plat::Av().av_packet_alloc();
    frame = plat::Av().av_frame_alloc();
    if (context == nullptr || parser == nullptr || packet == nullptr || frame == nullptr) return false;
    // One thread: pictures leave the decoder as soon as the stream allows.
    context->thread_count = 1;
    return plat::Av().avcodec_open2(context, codec, nullptr) >= 0;
  }
  /// After a flush: the decoder and the parser take a new stream.
  bool Restart() {
    plat::Av().avcodec_flush_buffers(context);
    plat::Av().av_parser_close(parser);
    parser = plat::Av().av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    return parser != nullptr;
  }
  AVCodecContext* context = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
};

MpegDecoderWrapper::MpegDecoderWrapper() {
  for (std::size_t i = 0; i < std::size(kFormats); ++i)
    if (ReadUserDword(kFormatsKey, kFormats[i].name, 1) != 0) m_enabled |= 1u << i;
}

MpegDecoderWrapper::~MpegDecoderWrapper() {
  CloseCodec();
  FreePool();
}

bool MpegDecoderWrapper::IsFormatEnabled(uint32_t fourCC) const {
  for (std::size_t i = 0; i < std::size(kFormats); ++i)
    if (kFormats[i].fourCC == fourCC) return (m_enabled >> i & 1) != 0;
  return false;
}

int32_t MpegDecoderWrapper::GetBuffersInUse() const {
  int32_t n = 0;
  for (int32_t count : m_useCounts) n += count > 0 ? 1 : 0;
  return n;
}

bool MpegDecoderWrapper::HoldPoolBuffer(bool hold) {
  if (m_poolBytes <= 0) return false;
  if (hold) return TakePoolBuffer() >= 0;
  for (int32_t& count : m_useCounts) {
    if (count > 0) {
      count = 0;
      return true;
    }
  }
  return false;
}

bool MpegDecoderWrapper::AllocatePool() {
  FreePool();
  const int64_t bytes = int64_t(std::abs(m_description.width)) * std::abs(m_description.height) * 4;
  if (bytes <= 0) return false;
  // Each buffer is allocated when it is first taken: a stream whose header claims a
  // huge picture costs nothing until a picture of it is decoded.
  m_poolBytes = bytes;
  return true;
}

int32_t MpegDecoderWrapper::TakePoolBuffer() {
  for (int32_t i = 0; i < kPoolBuffers; ++i) {
    if (m_useCounts[i] != 0) continue;
    if (m_pool[i] == nullptr) m_pool[i] = static_cast<uint8_t*>(std::malloc(std::size_t(m_poolBytes)));
    if (m_pool[i] == nullptr) return -1;
    m_useCounts[i] = 1;
    return i;
  }
  return -1;
}

void MpegDecoderWrapper::FreePool() {
  for (int32_t i = 0; i < kPoolBuffers; ++i) {
    std::free(m_pool[i]);
    m_pool[i] = nullptr;
    m_useCounts[i] = 0;
  }
  m_poolBytes = 0;
}

void MpegDecoderWrapper::CloseCodec() {
  m_codec.reset();
  m_started = false;
}

int32_t MpegDecoderWrapper::SetOutput(MpegOutputRequest* request) {
  if (request == nullptr) return kMpegInvalidArgument;
  m_request = request;
  CloseCodec();
  m_description = MpegStreamDescription();
  return kMpegOk;
}

int32_t MpegDecoderWrapper::StartStream(const uint8_t* data, int64_t size, int64_t* taken) {
  *taken = size;
  MpegSequenceHeader header;
  const int64_t at = FindMpegSequenceHeader(data, size, &header);
  if (at < 0) return kMpegOk;  // taken; still waiting for a sequence header
  if (header.width <= 0 || header.height <= 0) {
    LogMessage("MpegDecoderWrapper: sequence header of a %dx%d picture", header.width, header.height);
    return kMpegInvalidArgument;
  }
  m_description = DescribeMpegStream(header);
  if (!AllocatePool()) return kMpegOutOfMemory;
  if (m_request != nullptr) {
    m_request->description = m_description;
    if (m_request->callback != nullptr)
      m_request->callback(m_request, MpegOutputRequest::kPictureFormatChanged, nullptr);
  }
  auto codec = std::make_unique<Codec>();
  if (!codec->Open()) {
    LogMessage("MpegDecoderWrapper: the MPEG-2 decoder cannot be opened");
    return kMpegInvalidArgument;
  }
  m_codec = std::move(codec);
  m_started = true;
  *taken = at;  // the header and what follows are decoded
  return kMpegOk;
}

int32_t MpegDecoderWrapper::Push(const uint8_t* data, int64_t size) {
  if (size < 0 || (size > 0 && data == nullptr)) return kMpegInvalidArgument;
  if (!m_started) {
    if (size == 0) return kMpegOk;
    if (size < 4) return kMpegInvalidArgument;
    int64_t taken = 0;
    const int32_t result = StartStream(data, size, &taken);
    if (result != kMpegOk || !m_started) return result;
    data += taken;
    size -= taken;
  }
  Codec& c = *m_codec;
  if (size == 0) {
    // Flush: the parser's last picture, then whatever the decoder still holds.
    uint8_t* out = nullptr;
    int outSize = 0;
    plat::Av().av_parser_parse2(c.parser, c.context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    int32_t result = outSize > 0 ? DecodePacket(out, outSize) : kMpegOk;
    if (plat::Av().avcodec_send_packet(c.context, nullptr) >= 0) {
      const int32_t drained = ReceivePictures();
      if (result == kMpegOk) result = drained;
    }
    if (!c.Restart()) return kMpegOutOfMemory;
    return result;
  }
  while (size > 0) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int piece = int(std::min<int64_t>(size, 1 << 24));
    const int used = plat::Av().av_parser_parse2(c.parser, c.context, &out, &outSize, data, piece, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) return kMpegInvalidArgument;
    data += used;
    size -= used;
    if (outSize > 0) {
      const int32_t result = DecodePacket(out, outSize);
      if (result != kMpegOk) return result;
    }
  }
  return kMpegOk;
}

int32_t MpegDecoderWrapper::DecodePacket(const uint8_t* data, int32_t size) {
  Codec& c = *m_codec;
  if (plat::Av().av_new_packet(c.packet, size) < 0) return kMpegOutOfMemory;
  std::memcpy(c.packet->data, data, std::size_t(size));
  const int sent = plat::Av().avcodec_send_packet(c.context, c.packet);
  plat::Av().av_packet_unref(c.packet);
  // A picture the decoder refuses is logged; the stream goes on with the next one.
  if (sent < 0 && sent != AVERROR(EAGAIN)) LogMessage("MpegDecoderWrapper: a picture could not be decoded (%d)", sent);
  return ReceivePictures();
}

int32_t MpegDecoderWrapper::ReceivePictures() {
  Codec& c = *m_codec;
  for (;;) {
    const int got = plat::Av().avcodec_receive_frame(c.context, c.frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return kMpegOk;
    if (got < 0) return kMpegInvalidArgument;
    const int32_t result = Deliver(c.frame);
    plat::Av().av_frame_unref(c.frame);
    if (result != kMpegOk) return result;
  }
}

int32_t MpegDecoderWrapper::Deliver(const void* picture) {
  const AVFrame* f = static_cast<const AVFrame*>(picture);
  if (f->width != m_description.width || f->height != m_description.height) {
    // The stream changed its picture size: a new pool and a new description.
    if (GetBuffersInUse() > 0) return kMpegOutOfMemory;
    m_description.width = f->width;
    m_description.height = f->height;
    if (!AllocatePool()) return kMpegOutOfMemory;
    if (m_request != nullptr) {
      m_request->description = m_description;
      if (m_request->callback != nullptr)
        m_request->callback(m_request, MpegOutputRequest::kPictureFormatChanged, nullptr);
    }
  }
  const int32_t slot = TakePoolBuffer();
  if (slot < 0) return kMpegOutOfMemory;
  const uint32_t fourCC = m_request != nullptr ? m_request->fourCC : 0;
  const bool planar = m_request != nullptr && m_request->forcePlanar != 0;
  const MpegOutputLayout l = ComputeMpegOutputLayout(fourCC, planar, m_pool[slot], f->width, f->height);
  bool converted = false;
  if (l.fourCC != 0) {
    const AVPixelFormat format = PixelFormatOf(fourCC, planar);
    Codec& c = *m_codec;
    c.scaler = plat::Av().sws_getCachedContext(c.scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                    format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (c.scaler != nullptr) {
      uint8_t* planes[4] = {l.planes[0], l.planes[1], l.planes[2], nullptr};
      int strides[4] = {l.strides[0], l.strides[1], l.strides[2], 0};
      // YV12 keeps V before U.
      if (fourCC == MakeFourCC('Y', 'V', '1', '2')) std::swap(planes[1], planes[2]);
      converted = plat::Av().sws_scale(c.scaler, f->data, f->linesize, 0, f->height, planes, strides) == f->height;
    }
  }
  int32_t result = kMpegOk;
  if (!converted) {
    LogMessage("MpegDecoderWrapper: no output layout for the asked picture format");
    result = kMpegInvalidArgument;
  } else if (m_request != nullptr && m_request->callback != nullptr) {
    ++m_delivered;
    m_request->callback(m_request, MpegOutputRequest::kPictureReady, m_pool[slot]);
  }
  m_useCounts[slot] = 0;
  return result;
}

void MpegDecoderWrapper::Finish() {
  if (m_started) Push(nullptr, 0);
  CloseCodec();
  m_description = MpegStreamDescription();
}

bool MpegDecoderWrapper::Release() {
  if (GetBuffersInUse() > 0) return false;
  CloseCodec();
  FreePool();
  return true;
}

// Per-user settings ------------------------------------------------------------------
uint32_t ReadUserDword(const char16_t* key, const char16_t* value, uint32_t fallback) {
  if (key == nullptr || value == nullptr) return fallback;
  const auto found = plat::reg::Store::Get(plat::reg::Hive::User).GetDword(key, value);
  return found ? *found : fallback;
}

int32_t WriteUserDword(const char16_t* key, const char16_t* value, uint32_t number) {
  if (key == nullptr || value == nullptr) return kMpegInvalidArgument;
  auto& store = plat::reg::Store::Get(plat::reg::Hive::User);
  return store.CreateKey(key) && store.SetDword(key, value, number) ? 0 : 1;
}

bool ReadUserText(const char16_t* key, const char16_t* value, char16_t* destination, int32_t length,
                  const char16_t* fallback) {
  if (key == nullptr || value == nullptr || destination == nullptr || length <= 0) return false;
  const auto found = plat::reg::Store::Get(plat::reg::Hive::User).GetString(key, value);
  std::u16string text;
  if (found) {
    text = *found;
  } else if (fallback != nullptr) {
    text = fallback;
  } else {
    return false;
  }
  const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(length - 1));
  std::memcpy(destination, text.data(), n * sizeof(char16_t));
  destination[n] = 0;
  return true;
}
