#include "video/IMXMpegCompressor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "platform/AvLibraries.h"

#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/Ptr.h"
#include "base/TestRegistry.h"
#include "runtime/AppFolders.h"

namespace {

std::mutex g_folderLock;
std::u16string g_selfTestFolder;

constexpr char16_t kSelfTestFile[] = u"orvixMpegTest.mpg";

bool MpegSelfTest() { return IMXMpegCompressor::RunSelfTest(); }
TestRegistration mpegTest(MpegSelfTest, "Mpeg", "-mpeg", 3);

}  // namespace

/// The libavcodec encoder of one set-up, its frame and packet, and the output stream.
struct IMXMpegCompressor::Encoder {
  ~Encoder() {
    plat::Av().av_packet_free(&packet);
    plat::Av().av_frame_free(&frame);
    plat::Av().avcodec_free_context(&codec);
  }
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::unique_ptr<DFile> stream;
  int64_t frames = 0;
};

IMXMpegCompressor::IMXMpegCompressor() : m_outputPath(GetSelfTestPath()) {}

IMXMpegCompressor::~IMXMpegCompressor() { TearDown(); }

void IMXMpegCompressor::SetOutputPath(const std::u16string& path) {
  m_outputPath = path;
  m_startFile = true;
}

bool IMXMpegCompressor::SetUp() {
  TearDown();
  if (m_width <= 0 || m_height <= 0 || m_width % 2 != 0 || m_width > 4096 || m_height > 4096 || m_bitRate <= 0)
    return false;
  auto e = std::make_unique<Encoder>();
  const AVCodec* codec = plat::Av().avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  e->codec = codec != nullptr ? plat::Av().avcodec_alloc_context3(codec) : nullptr;
  e->frame = plat::Av().av_frame_alloc();
  e->packet = plat::Av().av_packet_alloc();
  if (e->codec == nullptr || e->frame == nullptr || e->packet == nullptr) return false;
  AVCodecContext* c = e->codec;
  c->width = m_width;
  c->height = m_height;
  c->pix_fmt = AV_PIX_FMT_YUV422P;
  // PAL pictures at 25 frames a second, NTSC ones at 30000/1001.
  c->time_base = m_pal ? AVRational{1, 25} : AVRational{1001, 30000};
  c->framerate = AVRational{c->time_base.den, c->time_base.num};
  c->gop_size = 0;  // every picture intra coded
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_LOW_DELAY;  // no B pictures: each frame comes back from its own call
  c->bit_rate = m_bitRate;
  c->rc_min_rate = c->rc_max_rate = m_bitRate;
  // One frame's worth of bits in the buffer: every coded frame has the same size.
  c->rc_buffer_size = int(int64_t(m_bitRate) * c->time_base.num / c->time_base.den);
  c->rc_initial_buffer_occupancy = c->rc_buffer_size;
  c->intra_dc_precision = 2;  // 10 bits
  c->qmin = 1;
  c->qmax = 28;  // the largest scale the non-linear quantiser takes
  // Slices coded on two threads; with one, libavcodec has no room for the stuffing that
  // keeps a simple picture at the constant frame size.
  c->thread_count = 2;
  c->thread_type = FF_THREAD_SLICE;
  c->sample_aspect_ratio = m_pal ? AVRational{59, 54} : AVRational{10, 11};
  plat::Av().av_opt_set_int(c->priv_data, "intra_vlc", 1, 0);
  plat::Av().av_opt_set_int(c->priv_data, "non_linear_quant", 1, 0);
  if (plat::Av().avcodec_open2(c, codec, nullptr) < 0) {
    LogMessage("IMXMpegCompressor: the MPEG-2 encoder refused its settings");
    return false;
  }
  e->frame->format = AV_PIX_FMT_YUV422P;
  e->frame->width = m_width;
  e->frame->height = m_height;
  if (plat::Av().av_frame_get_buffer(e->frame, 64) < 0) return false;
  if (!m_outputPath.empty()) {
    e->stream = std::make_unique<DFile>();
    // The file starts afresh once; later set-ups add to it.
    if (!e->stream->Open(m_outputPath.c_str(), m_startFile ? 2 : 4)) {
      LogMessageW(u"IMXMpegCompressor: cannot open the output stream %s", m_outputPath.c_str());
      return false;
    }
    m_startFile = false;
  }
  m_encoder = std::move(e);
  m_configuredBitRate = m_bitRate;
  ++m_setUps;
  return true;
}

void IMXMpegCompressor::TearDown() {
  if (m_encoder && m_encoder->stream) m_encoder->stream->Close();
  m_encoder.reset();
  m_configuredBitRate = 0;
}

void IMXMpegCompressor::End() { TearDown(); }

int32_t IMXMpegCompressor::Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output,
                                    int32_t* outputSize, void** handle) {
  if (output != nullptr) *output = nullptr;
  if (outputSize != nullptr) *outputSize = 0;
  if (!m_encoder || m_configuredBitRate != m_bitRate) {
    if (!SetUp()) {
      TearDown();
      return kSetUpFailed;
    }
  }
  Encoder& e = *m_encoder;
  if (input == nullptr || inputSize < int64_t(m_width) * m_height * 2 || plat::Av().av_frame_make_writable(e.frame) < 0) {
    LogMessage("IMXMpegCompressor: no %dx%d picture to code", m_width, m_height);
    return kFrameRefused;
  }
  // UYVY into the three planes.
  AVFrame* f = e.frame;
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
  f->pts = e.frames++;
  std::vector<uint8_t> coded;
  bool ok = plat::Av().avcodec_send_frame(e.codec, f) >= 0;
  if (ok && m_closeAfterFrame) ok = plat::Av().avcodec_send_frame(e.codec, nullptr) >= 0;
  while (ok) {
    const int got = plat::Av().avcodec_receive_packet(e.codec, e.packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    coded.insert(coded.end(), e.packet->data, e.packet->data + e.packet->size);
    plat::Av().av_packet_unref(e.packet);
  }
  if (!ok || coded.empty() || coded.size() > std::size_t(INT32_MAX)) {
    LogMessage("IMXMpegCompressor: the encoder refused the frame");
    TearDown();
    return kFrameRefused;
  }
  if (e.stream && !e.stream->Write(coded.data(), uint32_t(coded.size()))) {
    LogMessageW(u"IMXMpegCompressor: cannot write the output stream %s", m_outputPath.c_str());
    TearDown();
    return kFrameRefused;
  }
  uint8_t* out = m_output.GetBuffer(int32_t(coded.size()));
  if (out == nullptr) {
    TearDown();
    return kFrameRefused;
  }
  std::memcpy(out, coded.data(), coded.size());
  if (output != nullptr) *output = out;
  if (outputSize != nullptr) *outputSize = int32_t(coded.size());
  if (handle != nullptr) *handle = out;
  if (m_closeAfterFrame) TearDown();
  return 0;
}

// The self-test --------------------------------------------------------------------------
void IMXMpegCompressor::SetSelfTestFolder(const std::u16string& folder) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  g_selfTestFolder = folder;
}

std::u16string IMXMpegCompressor::GetSelfTestFolder() {
  std::lock_guard<std::mutex> hold(g_folderLock);
  if (!g_selfTestFolder.empty()) return g_selfTestFolder;
  const char16_t* temp = GetTempFolder();
  return temp != nullptr ? std::u16string(temp) : std::u16string();
}

std::u16string IMXMpegCompressor::GetSelfTestPath() {
  std::u16string folder = GetSelfTestFolder();
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder + kSelfTestFile;
}

bool IMXMpegCompressor::RunSelfTest() {
  Ptr<IMXMpegCompressor> compressor(new IMXMpegCompressor());
  compressor->SetOutputPath(GetSelfTestPath());
  constexpr int32_t kWidth = 720, kHeight = 576;
  if (!compressor->Init(kSubtypeUYVY, kWidth, kHeight)) return false;
  // Luma rising from 0 to 239 across every line, chroma 128.
  std::vector<uint8_t> frame(std::size_t(kWidth) * kHeight * 2);
  for (int32_t line = 0; line < kHeight; ++line)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint16_t word = uint16_t((x / 3) * 256 + 128);
      frame[(std::size_t(line) * kWidth + x) * 2] = uint8_t(word & 0xFF);
      frame[(std::size_t(line) * kWidth + x) * 2 + 1] = uint8_t(word >> 8);
    }
  bool ok = true;
  {
    FunctionTimer probe("mp");
    for (int i = 0; i < 250 && ok; ++i) {
      const uint8_t* out = nullptr;
      int32_t size = 0;
      ok = compressor->Compress(frame.data(), int32_t(frame.size()), &out, &size, nullptr) == 0;
    }
  }
  compressor->End();
  if (!ok) LogMessageW(u"Mpeg self-test: coding into %s failed", GetSelfTestPath().c_str());
  return ok;
}
