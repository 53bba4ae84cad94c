#include "video/DvCodecs.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/AvLibraries.h"

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "video/DvChroma.h"
#include "video/PictureResize.h"

namespace {

constexpr uint32_t kFourccUYVY = 0x59565955u;
constexpr uint32_t kFourccYUY2 = 0x32595559u;

bool SameSubtype(const uint32_t* a, const uint32_t* b) { return std::memcmp(a, b, 16) == 0; }

DvChroma LayoutOf(int format) {
  if (format == AV_PIX_FMT_YUV420P) return DvChroma::k420;
  if (format == AV_PIX_FMT_YUV411P) return DvChroma::k411;
  return DvChroma::k422;
}

/// UYVY into YUY2 in place: U Y V Y -> Y U Y V.
void SwapToYuy2(uint8_t* line, int pairs) {
  for (int x = 0; x < pairs; ++x) {
    std::swap(line[4 * x], line[4 * x + 1]);
    std::swap(line[4 * x + 2], line[4 * x + 3]);
  }
}

}  // namespace

bool IsDvCompression(int32_t code) { return code == 1 || code == 5 || code == 6; }

bool ProbeDvFrame(const uint8_t* data, int32_t size, DvFrameInfo* info) {
  if (data == nullptr || size < 80 * 6) return false;
  // A frame starts with the header block of sequence 0: section type 0, the ID bits
  // every DIF block carries, block number 0; the codec's own look goes no further.
  if ((data[0] & 0xF0) != 0x10 || (data[1] & 0xF7) != 0x07 || data[2] != 0) return false;
  const AVDVProfile* p = plat::AvCodec().av_dv_frame_profile(nullptr, data, unsigned(size));
  if (p == nullptr) return false;
  if (info != nullptr) {
    info->width = p->width;
    info->height = p->height;
    info->frameSize = p->frame_size;
    info->rateNumerator = p->time_base.den;
    info->rateDenominator = p->time_base.num;
    info->chroma = p->pix_fmt == AV_PIX_FMT_YUV420P ? 420 : p->pix_fmt == AV_PIX_FMT_YUV411P ? 411 : 422;
  }
  return true;
}

static_assert(DVDEC3::kInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

/// A caller's bytes lent to the codec: nothing to free.
void LeaveLentBytes(void*, uint8_t*) {}

/// libavcodec's DV decoder and the chroma filter to UYVY.
class DvAvDecoder {
 public:
  ~DvAvDecoder() {
    plat::AvCodec().av_packet_free(&m_lent);
    plat::AvCodec().av_packet_free(&m_packet);
    plat::AvCodec().av_frame_free(&m_frame);
    plat::AvCodec().avcodec_free_context(&m_codec);
  }
  bool Open(int lowres) {
    const AVCodec* decoder = plat::AvCodec().avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (decoder == nullptr) return false;
    m_codec = plat::AvCodec().avcodec_alloc_context3(decoder);
    m_frame = plat::AvCodec().av_frame_alloc();
    m_packet = plat::AvCodec().av_packet_alloc();
    m_lent = plat::AvCodec().av_packet_alloc();
    if (m_codec == nullptr || m_frame == nullptr || m_packet == nullptr || m_lent == nullptr) return false;
    m_codec->lowres = lowres;
    m_codec->thread_count = 1;
    return plat::AvCodec().avcodec_open2(m_codec, decoder, nullptr) >= 0;
  }
  /// Decodes one frame into the codec's picture; false when none comes out. A frame
  /// `padded` (see DVDEC3::DecodeInto) is read where it lies; any other is copied.
  bool Decode(const uint8_t* data, int32_t length, bool padded) {
    if (m_codec == nullptr || data == nullptr || length <= 0) return false;
    if (!padded) {
      uint8_t* bytes = PacketBytes(length);
      if (bytes == nullptr) return false;
      std::memcpy(bytes, data, std::size_t(length));
      return DecodePacket();
    }
    m_lent->buf = plat::AvCodec().av_buffer_create(const_cast<uint8_t*>(data), length + DVDEC3::kInputPadding,
                                              LeaveLentBytes, nullptr, AV_BUFFER_FLAG_READONLY);
    if (m_lent->buf == nullptr) return false;
    m_lent->data = m_lent->buf->data;
    m_lent->size = length;
    const bool decoded = Run(m_lent);
    // The bytes are the caller's again once this returns: a codec that kept them past
    // its picture lets them go.
    if (plat::AvCodec().av_buffer_get_ref_count(m_lent->buf) > 1) plat::AvCodec().avcodec_flush_buffers(m_codec);
    plat::AvCodec().av_packet_unref(m_lent);
    return decoded;
  }
  /// `length` bytes of a counted buffer of the packet's own, kept from frame to frame,
  /// for the caller to fill before DecodePacket; null when memory runs out. The codec
  /// takes a reference to it where it would copy plain bytes, and gives it back once the
  /// picture is out. Its zeroed padding is never written.
  uint8_t* PacketBytes(int32_t length) {
    if (m_packet->buf == nullptr || m_packet->size != length || !plat::AvCodec().av_buffer_is_writable(m_packet->buf)) {
      plat::AvCodec().av_packet_unref(m_packet);
      if (plat::AvCodec().av_new_packet(m_packet, length) < 0) return nullptr;
    }
    return m_packet->data;
  }
  /// Decodes the bytes PacketBytes answered.
  bool DecodePacket() { return m_packet->buf != nullptr && Run(m_packet); }
  int Width() const { return m_frame->width; }
  int Height() const { return m_frame->height; }
  /// The decoded picture as UYVY lines `pitch` bytes apart.
  void ToUYVY(uint8_t* destination, int pitch) {
    DvPlanes planes;
    planes.y = m_frame->data[0];
    planes.u = m_frame->data[1];
    planes.v = m_frame->data[2];
    planes.yPitch = m_frame->linesize[0];
    planes.cPitch = m_frame->linesize[1];
    DvPlanarToUYVY(LayoutOf(m_frame->format), planes, m_frame->width, m_frame->height, destination, pitch);
  }
  /// A 4:2:2 picture whose width is a multiple of 6 as UYVY lines `pitch` bytes apart,
  /// stretched 3:4 in the same pass; false (nothing written) for another picture.
  bool ToUYVYStretched3To4(uint8_t* destination, int pitch) {
    if (LayoutOf(m_frame->format) != DvChroma::k422 || m_frame->width % 6 != 0) return false;
    DvPlanes planes;
    planes.y = m_frame->data[0];
    planes.u = m_frame->data[1];
    planes.v = m_frame->data[2];
    planes.yPitch = m_frame->linesize[0];
    planes.cPitch = m_frame->linesize[1];
    DvPlanarToUYVYStretched3To4(planes, m_frame->width / 6, m_frame->height, destination, pitch);
    return true;
  }

 private:
  bool Run(AVPacket* packet) {
    plat::AvCodec().av_frame_unref(m_frame);
    const int sent = plat::AvCodec().avcodec_send_packet(m_codec, packet);
    if (sent < 0 || plat::AvCodec().avcodec_receive_frame(m_codec, m_frame) < 0) {
      plat::AvCodec().avcodec_flush_buffers(m_codec);
      return false;
    }
    return m_frame->width > 0 && m_frame->height > 0;
  }

  AVCodecContext* m_codec = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;  // the copied frames' buffer
  AVPacket* m_lent = nullptr;    // a padded frame where it lies
};

/// libavcodec's DV encoder for one raster.
class DvAvEncoder {
 public:
  ~DvAvEncoder() {
    plat::AvCodec().av_packet_free(&m_packet);
    plat::AvCodec().av_frame_free(&m_frame);
    plat::AvCodec().avcodec_free_context(&m_codec);
  }
  bool Open(int width, int height, AVPixelFormat format, AVRational rate) {
    const AVCodec* encoder = plat::AvCodec().avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (encoder == nullptr) return false;
    m_codec = plat::AvCodec().avcodec_alloc_context3(encoder);
    m_frame = plat::AvCodec().av_frame_alloc();
    m_packet = plat::AvCodec().av_packet_alloc();
    if (m_codec == nullptr || m_frame == nullptr || m_packet == nullptr) return false;
    m_codec->width = width;
    m_codec->height = height;
    m_codec->pix_fmt = format;
    m_codec->time_base = AVRational{rate.den, rate.num};
    m_codec->framerate = rate;
    m_codec->thread_count = 1;
    if (plat::AvCodec().avcodec_open2(m_codec, encoder, nullptr) < 0) return false;
    m_frame->format = format;
    m_frame->width = width;
    m_frame->height = height;
    return plat::AvCodec().av_frame_get_buffer(m_frame, 64) >= 0;
  }
  /// Encodes a UYVY picture of the encoder's raster; the packet, or null.
  const AVPacket* Encode(const uint8_t* picture, int pitch) {
    if (plat::AvCodec().av_frame_make_writable(m_frame) < 0) return nullptr;
    DvPlanes planes;
    planes.y = m_frame->data[0];
    planes.u = m_frame->data[1];
    planes.v = m_frame->data[2];
    planes.yPitch = m_frame->linesize[0];
    planes.cPitch = m_frame->linesize[1];
    UYVYToDvPlanar(LayoutOf(m_frame->format), picture, pitch, m_frame->width, m_frame->height, planes);
    m_frame->pts = m_pts++;
    plat::AvCodec().av_packet_unref(m_packet);
    if (plat::AvCodec().avcodec_send_frame(m_codec, m_frame) < 0 || plat::AvCodec().avcodec_receive_packet(m_codec, m_packet) < 0) return nullptr;
    return m_packet;
  }
  int Width() const { return m_codec->width; }
  int Height() const { return m_codec->height; }

 private:
  AVCodecContext* m_codec = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_pts = 0;
};

// ---------------------------------------------------------------------------------
DVDEC7::DVDEC7() = default;
DVDEC7::~DVDEC7() = default;

bool DVDEC7::SetOutputSubtype(const uint32_t subtype[4]) {
  std::memcpy(m_subtype, subtype, sizeof m_subtype);
  return true;
}

void DVDEC7::SetFrameSize(int32_t width, int32_t height, int32_t, int32_t) {
  m_width = width;
  m_height = height;
}

bool DVDEC7::GetOutputFormat(DvBitmapHeader* header) {
  if (header == nullptr) return false;
  *header = DvBitmapHeader();
  header->size = 40;
  header->width = m_width;
  header->height = m_height;
  header->planes = 1;
  header->bitCount = 16;
  header->compression = SameSubtype(m_subtype, dvsubtype::kYUY2) ? kFourccYUY2 : kFourccUYVY;
  header->sizeImage = uint32_t(m_width) * uint32_t(m_height) * 2;
  return true;
}

int32_t DVDEC7::Decode(const uint8_t* frame, int32_t length, const uint8_t** picture, int32_t* size, void** handle) {
  if (picture != nullptr) *picture = nullptr;
  if (size != nullptr) *size = 0;
  if (handle != nullptr) *handle = nullptr;
  static RunningStatistics times;
  PerformanceTimer timer;
  const int64_t bytes = int64_t(m_width) * m_height * 2;
  if (bytes <= 0 || bytes > INT32_MAX) return kDecodeFailed;
  if (!m_codec) {
    auto codec = std::make_unique<DvAvDecoder>();
    if (!codec->Open(0)) return kDecodeFailed;
    m_codec = std::move(codec);
  }
  uint8_t* out = m_picture.GetBuffer(int32_t(bytes));
  if (out == nullptr || !m_codec->Decode(frame, length, false)) return kDecodeFailed;
  // The coded width of each line, at the frame's pitch; a picture of another raster
  // is not this decoder's.
  if (m_codec->Height() != m_height || m_codec->Width() != GetCodedWidth() || m_codec->Width() > m_width)
    return kDecodeFailed;
  m_codec->ToUYVY(out, m_width * 2);
  if (SameSubtype(m_subtype, dvsubtype::kYUY2))
    for (int32_t line = 0; line < m_height; ++line) SwapToYuy2(out + std::size_t(line) * m_width * 2, m_codec->Width() / 2);
  if (debugflags::Dv100Timing.IsOn()) {
    times.Add(int32_t(timer.ElapsedMilliseconds()));
    LogMessage("Dv100 decode took %d ms: Avg%d avg%d: Max %d Min %d", times.GetLast(), times.GetAverage(),
               times.GetSmoothed(), times.GetMaximum(), times.GetMinimum());
  }
  if (picture != nullptr) *picture = out;
  if (size != nullptr) *size = int32_t(bytes);
  if (handle != nullptr) *handle = &m_picture;
  return 0;
}

int32_t DVDEC7::DecodeInto(const uint8_t* frame, int32_t length, uint8_t* destination, int32_t pitch, int32_t width,
                           int32_t lines, bool padded) {
  const int32_t coded = GetCodedWidth();
  const bool plain = coded == m_width;
  // As the video source stretches a narrower line: by 3:4 where six coded pixels give
  // eight (1440 of 1920, 960 of 1280); any other stretch is its own.
  const bool threeToFour = !plain && coded % 6 == 0 && coded * 4 == m_width * 3;
  if (!SameSubtype(m_subtype, dvsubtype::kUYVY) || destination == nullptr || width != m_width || lines != m_height ||
      pitch < m_width * 2 || (!plain && !threeToFour)) {
    return kNotThisWay;
  }
  if (!m_codec) {
    auto codec = std::make_unique<DvAvDecoder>();
    if (!codec->Open(0)) return kDecodeFailed;
    m_codec = std::move(codec);
  }
  if (!m_codec->Decode(frame, length, padded)) return kDecodeFailed;
  if (m_codec->Height() != m_height || m_codec->Width() != coded) return kDecodeFailed;
  if (plain) {
    m_codec->ToUYVY(destination, pitch);
  } else if (!m_codec->ToUYVYStretched3To4(destination, pitch)) {
    // Not 4:2:2: packed first, then stretched.
    uint8_t* packed = m_picture.GetBuffer(int32_t(int64_t(m_width) * m_height * 2));
    if (packed == nullptr) return kDecodeFailed;
    m_codec->ToUYVY(packed, m_width * 2);
    CheapResizeUYVY422_3To4(coded, m_height, packed, m_height, m_width * 2, destination, m_width, pitch);
  }
  return 0;
}

// ---------------------------------------------------------------------------------
namespace {

struct SubtypeBits {
  const uint32_t* subtype;
  uint16_t bits;
  AVPixelFormat format;  // the picture format the bytes are converted into
};
const SubtypeBits kSubtypes[] = {
    {dvsubtype::kRGB8, 8, AV_PIX_FMT_BGR8},        {dvsubtype::kRGB24, 24, AV_PIX_FMT_BGR24},
    {dvsubtype::kRGB32, 32, AV_PIX_FMT_BGRA},      {dvsubtype::kARGB32, 32, AV_PIX_FMT_BGRA},
    {dvsubtype::kRGB565, 16, AV_PIX_FMT_RGB565LE}, {dvsubtype::kRGB555, 16, AV_PIX_FMT_RGB555LE},
    {dvsubtype::kYUY2, 16, AV_PIX_FMT_YUYV422},    {dvsubtype::kUYVY, 16, AV_PIX_FMT_UYVY422},
};

const SubtypeBits* FindSubtype(const uint32_t* subtype) {
  for (const SubtypeBits& s : kSubtypes)
    if (SameSubtype(s.subtype, subtype)) return &s;
  return nullptr;
}

}  // namespace

DVDEC3_IMPL::DVDEC3_IMPL() { std::memcpy(m_subtype, dvsubtype::kRGB555, sizeof m_subtype); }
DVDEC3_IMPL::~DVDEC3_IMPL() = default;

int32_t DVDEC3_IMPL::SetResolution(int32_t level) {
  if (level > 3 || level < 0) return 4;
  m_divisor = 1 << level;
  return 0;
}

bool DVDEC3_IMPL::SetOutputSubtype(const uint32_t subtype[4]) {
  const SubtypeBits* known = FindSubtype(subtype);
  if (known == nullptr) {
    std::memcpy(m_subtype, dvsubtype::kRGB555, sizeof m_subtype);
    m_outputBits = 16;
    return false;
  }
  std::memcpy(m_subtype, subtype, sizeof m_subtype);
  m_outputBits = known->bits;
  return true;
}

void DVDEC3_IMPL::SetFrameSize(int32_t, int32_t height, int32_t wide, int32_t flag) {
  m_pal = height == 576;
  m_wide = wide != 0;
  m_fourth = flag != 0;
}

DvBitmapHeader DVDEC3_IMPL::MakeHeader() const {
  DvBitmapHeader h;
  h.size = 40;
  h.width = 720 / m_divisor;
  h.height = (m_pal ? 576 : 480) / m_divisor;
  h.planes = 1;
  h.bitCount = uint16_t(m_outputBits);
  h.compression = 0;
  h.sizeImage = uint32_t((h.width * m_outputBits + 31) / 8 / 4 * 4) * uint32_t(h.height);
  return h;
}

int32_t DVDEC3_IMPL::Open() {
  if (m_open) return 0;
  int level = 0;
  while ((1 << level) < m_divisor) ++level;
  auto codec = std::make_unique<DvAvDecoder>();
  if (!codec->Open(level)) {
    LogMessage("DVDEC3_IMPL::Open - the DV decoder cannot be opened");
    return -1;
  }
  const DvBitmapHeader h = MakeHeader();
  for (DynamicBuffer& sample : m_samples)
    if (sample.GetBuffer(int32_t(h.sizeImage)) == nullptr) return -1;
  m_held[0] = m_held[1] = false;
  m_codec = std::move(codec);
  m_open = true;
  return 0;
}

bool DVDEC3_IMPL::GetOutputFormat(DvBitmapHeader* header) {
  if (header == nullptr) return false;
  *header = m_open ? MakeHeader() : DvBitmapHeader();
  return m_open;
}

int32_t DVDEC3_IMPL::Decode(const uint8_t* frame, int32_t length, const uint8_t** picture, int32_t* size,
                            void** handle) {
  if (picture != nullptr) *picture = nullptr;
  if (size != nullptr) *size = 0;
  if (handle != nullptr) *handle = nullptr;
  if (!m_open) return kNotOpen;
  const int slot = !m_held[0] ? 0 : !m_held[1] ? 1 : -1;
  if (slot < 0) return kNoSample;
  if (frame == nullptr || length <= 0) return kDeliveryRefused;
  if (!DecodeSample(frame, length, false)) return kDeliveryRefused;
  const DvBitmapHeader h = MakeHeader();
  if (m_codec->Width() != h.width || m_codec->Height() != h.height) return kNoPicture;
  const int32_t w = h.width, lines = h.height;
  const int32_t stride = int32_t(h.sizeImage) / lines;
  uint8_t* out = m_samples[slot].GetBuffer(int32_t(h.sizeImage));
  if (out == nullptr) return kNoSample;
  const SubtypeBits* kind = FindSubtype(m_subtype);
  if (kind == nullptr || kind->format == AV_PIX_FMT_UYVY422 || kind->format == AV_PIX_FMT_YUYV422) {
    // Packed straight into the sample, last line first.
    m_codec->ToUYVY(out + std::size_t(lines - 1) * stride, -stride);
    if (kind != nullptr && kind->format == AV_PIX_FMT_YUYV422)
      for (int32_t line = 0; line < lines; ++line) SwapToYuy2(out + std::size_t(line) * stride, w / 2);
  } else {
    // RGB subtypes: the UYVY picture converted, last line first.
    uint8_t* uyvy = m_packed.GetBuffer(w * 2 * lines);
    if (uyvy == nullptr) return kNoSample;
    m_codec->ToUYVY(uyvy, w * 2);
    SwsContext* sws = plat::Av().sws_getContext(w, lines, AV_PIX_FMT_UYVY422, w, lines, kind->format, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    if (sws == nullptr) return kNoPicture;
    const uint8_t* from[4] = {uyvy, nullptr, nullptr, nullptr};
    const int fromPitch[4] = {w * 2, 0, 0, 0};
    uint8_t* to[4] = {out + std::size_t(lines - 1) * stride, nullptr, nullptr, nullptr};
    const int toPitch[4] = {-stride, 0, 0, 0};
    plat::Av().sws_scale(sws, from, fromPitch, 0, lines, to, toPitch);
    plat::Av().sws_freeContext(sws);
  }
  m_held[slot] = true;
  if (picture != nullptr) *picture = out;
  if (size != nullptr) *size = int32_t(h.sizeImage);
  if (handle != nullptr) *handle = &m_samples[slot];
  return 0;
}

bool DVDEC3_IMPL::DecodeSample(const uint8_t* frame, int32_t length, bool padded) {
  // A padded frame is read where it lies (the codec reads no further than a frame of
  // its system); any other goes in as a whole 144,000-byte sample, copied into the
  // codec's packet and filled out with zeros.
  if (padded && length <= kSampleSize) return m_codec->Decode(frame, length, true);
  uint8_t* sample = m_codec->PacketBytes(kSampleSize);
  if (sample == nullptr) return false;
  const int32_t copy = std::min(length, kSampleSize);
  std::memcpy(sample, frame, std::size_t(copy));
  std::memset(sample + copy, 0, std::size_t(kSampleSize - copy));
  return m_codec->DecodePacket();
}

int32_t DVDEC3_IMPL::DecodeInto(const uint8_t* frame, int32_t length, uint8_t* destination, int32_t pitch,
                                int32_t width, int32_t lines, bool padded) {
  if (!m_open) return kNotOpen;
  const DvBitmapHeader h = MakeHeader();
  const SubtypeBits* kind = FindSubtype(m_subtype);
  if (kind == nullptr || kind->format != AV_PIX_FMT_UYVY422 || destination == nullptr || width != h.width ||
      lines != h.height || pitch < width * 2) {
    return kNotThisWay;
  }
  if (frame == nullptr || length <= 0) return kDeliveryRefused;
  if (!DecodeSample(frame, length, padded)) return kDeliveryRefused;
  if (m_codec->Width() != h.width || m_codec->Height() != h.height) return kNoPicture;
  // Top-down, where Decode's picture is bottom-up.
  m_codec->ToUYVY(destination, pitch);
  return 0;
}

void DVDEC3_IMPL::ReleaseOutput(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  for (int i = 0; i < 2; ++i)
    if (*handle == &m_samples[i]) m_held[i] = false;
  *handle = nullptr;
}

int32_t DVDEC3_IMPL::Close() {
  m_codec.reset();
  m_open = false;
  m_held[0] = m_held[1] = false;
  return 0;
}

// ---------------------------------------------------------------------------------
DVENC4::DVENC4() = default;
DVENC4::~DVENC4() = default;

bool DVENC4::Init(const uint32_t subtype[4], int32_t width, int32_t height) {
  std::memcpy(m_subtype, subtype, sizeof m_subtype);
  m_width = width;
  m_height = height;
  return true;
}

int32_t DVENC4::GetCapacity() const {
  if (m_width == 960 || m_width == 1280 || m_width == 1440 || m_width == 1920) return kHdCapacity;
  return m_pal ? 144000 : 120000;
}

int32_t DVENC4::Open() {
  m_codec.reset();
  const bool hd = GetCapacity() == kHdCapacity;
  int width = 720, height = m_pal ? 576 : 480;
  AVPixelFormat format = m_pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  AVRational rate = m_pal ? AVRational{25, 1} : AVRational{30000, 1001};
  if (hd) {
    format = AV_PIX_FMT_YUV422P;
    if (m_height == 720) {
      width = 960;
      height = 720;
      rate = m_pal ? AVRational{50, 1} : AVRational{60000, 1001};
    } else {
      width = m_pal ? 1440 : 1280;
      height = 1080;
    }
  }
  auto codec = std::make_unique<DvAvEncoder>();
  if (m_width <= 0 || m_height <= 0 || !codec->Open(width, height, format, rate)) {
    LogMessage("DVENC4::Open - the DV encoder takes no %dx%d pictures", m_width, m_height);
    return -1;
  }
  m_codec = std::move(codec);
  m_frames = 0;
  return 0;
}

namespace {

uint8_t Bcd(int64_t value) { return uint8_t((value / 10) << 4 | value % 10); }

/// Writes the time code of frame `n` into every subcode pack of the frame: each DIF
/// sequence has two subcode blocks of six packs (five bytes each, after a three-byte
/// ID). The codec leaves them empty; programs that read DV look for a time code there.
/// Pictures above 30 a second count in pairs, as their time code does.
void WriteTimeCode(uint8_t* frame, int32_t size, int64_t n, int32_t rate) {
  if (rate > 30) {
    rate /= 2;
    n /= 2;
  }
  const int64_t seconds = n / rate;
  const uint8_t pack[5] = {0x13, Bcd(n % rate), Bcd(seconds % 60), Bcd(seconds / 60 % 60), Bcd(seconds / 3600 % 24)};
  for (int32_t sequence = 0; sequence < size / 12000; ++sequence)
    for (int32_t block = 1; block <= 2; ++block) {
      uint8_t* subcode = frame + std::size_t(sequence) * 12000 + std::size_t(block) * 80;
      if ((subcode[0] & 0xE0) != 0x20) continue;  // not a subcode block
      for (int32_t k = 0; k < 6; ++k) std::memcpy(subcode + 6 + 8 * k, pack, sizeof pack);
    }
}

}  // namespace

int32_t DVENC4::Encode(const uint8_t* pixels, int32_t bytes, const uint8_t** data, int32_t* size, void** handle) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (handle != nullptr) *handle = nullptr;
  const int64_t pictureBytes = int64_t(m_width) * m_height * 2;
  if (!m_codec || pixels == nullptr || bytes < pictureBytes) return -1;
  const int32_t capacity = GetCapacity();
  uint8_t* out = m_output.GetBuffer(capacity);
  if (out == nullptr) return -1;
  const int w = m_codec->Width(), h = m_codec->Height();
  const uint8_t* picture = pixels;
  int pitch = m_width * 2;
  std::vector<uint8_t> fitted;
  if (w != m_width || h != m_height) {
    if (w == m_width && m_height > h) {
      // 486 lines: the 480 lines of the DV raster, from line 4.
      picture = pixels + std::size_t(std::min(4, m_height - h)) * pitch;
    } else {
      fitted.resize(std::size_t(w) * 2 * h);
      if (!ResizeUYVY422(pixels, m_width, m_height, pitch, fitted.data(), w, h, w * 2)) return -1;
      picture = fitted.data();
      pitch = w * 2;
    }
  }
  const AVPacket* packet = m_codec->Encode(picture, pitch);
  if (packet == nullptr || packet->size <= 0 || packet->size > capacity) {
    LogMessage("DVENC4::Encode - the picture could not be encoded");
    return -1;
  }
  std::memcpy(out, packet->data, std::size_t(packet->size));
  // The codec leaves the audio blocks as it found them: they carry no sound (no audio
  // pack, every sample 0).
  for (int32_t sequence = 0; sequence < packet->size / 12000; ++sequence)
    for (int32_t a = 0; a < 9; ++a) {
      uint8_t* block = out + std::size_t(sequence) * 12000 + 480 + std::size_t(a) * 1280;
      if ((block[0] & 0xE0) != 0x60) continue;
      std::memset(block + 3, 0xFF, 5);
      std::memset(block + 8, 0, 72);
    }
  const int32_t rate = (m_pal ? 25 : 30) * (h == 720 ? 2 : 1);
  WriteTimeCode(out, packet->size, m_frames++, rate);
  if (data != nullptr) *data = out;
  if (size != nullptr) *size = packet->size;
  if (handle != nullptr) *handle = out;
  return 0;
}

int32_t DVENC4::Close() {
  m_codec.reset();
  return 0;
}

DVDEC7* NewDVDEC7() { return new (std::nothrow) DVDEC7(); }
DVDEC3_IMPL* NewDVDEC3_IMPL() { return new (std::nothrow) DVDEC3_IMPL(); }
DVENC4* NewDVENC4() { return new (std::nothrow) DVENC4(); }
