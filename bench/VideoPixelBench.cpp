// The picture conversions at 1080p on one thread, each beside libswscale (or, for the
// 10-bit packing, libavcodec's v210 codec) doing the same conversion on the same
// frame in the same run. "fps" is frames converted per second; the target is at least
// 200 for every conversion of ours.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "video/PictureResize.h"
#include "video/PixelConversion.h"

namespace {

// The output size of every conversion and stretch here; only the stretches and resizes start from
// another size.
constexpr int kW = 1920, kH = 1080;

// Ours and the peers all draw their input from here, so equal sizes mean equal bytes.
std::vector<uint8_t> Picture(std::size_t bytes) {
  // A smooth picture with some noise, as camera pictures are.
  std::vector<uint8_t> p(bytes);
  // The fixed seed makes the noise the same in every run, which keeps results comparable.
  std::mt19937 random(5);
  // The ramp gives 16 to 215 and the noise adds 0 to 7, so values stay within 16 to 222 and never
  // wrap in uint8_t.
  for (std::size_t i = 0; i < bytes; ++i) p[i] = uint8_t((i / 7) % 200 + 16 + random() % 8);
  return p;
}

// Call it after the loop, and only where one pass converts one frame, since it counts passes as
// frames.
void Fps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Ours --------------------------------------------------------------------------------

template <bool (*Convert)(int, int, const uint8_t*, int, uint8_t*, int), int InSize, int OutSize>
void BM_Ours(benchmark::State& state, int inWidth) {
  // InSize and OutSize are bytes per pixel and set both buffer sizes and pitches: BGR24 input has
  // 1920 * 3 = 5760 bytes a line, UYVY output 1920 * 2 = 3840.
  const auto in = Picture(std::size_t(inWidth) * InSize * kH);
  std::vector<uint8_t> out(std::size_t(kW) * OutSize * kH);
  for (auto _ : state) {
    Convert(kH, inWidth, in.data(), inWidth * InSize, out.data(), kW * OutSize);
    // Nothing reads the output, so the compiler has to be told that it is used, or it could drop
    // the work.
    benchmark::DoNotOptimize(out.data());
  }
  Fps(state);
}

// The two numbers must match the converter's pixel layouts, here 3 bytes in and 2 out, because the
// buffers are sized from them and the compiler cannot check the pairing.
void BM_BGR24ToUYVY(benchmark::State& s) { BM_Ours<ConvertBGR24ToUYVYHD, 3, 2>(s, kW); }
void BM_BGR32ToUYVY(benchmark::State& s) { BM_Ours<ConvertBGR32ToUYVYHD, 4, 2>(s, kW); }
void BM_RGBA32ToUYVY(benchmark::State& s) { BM_Ours<ConvertRGBA32ToUYVYHD, 4, 2>(s, kW); }
void BM_UYVYToBGR24(benchmark::State& s) { BM_Ours<Convert_YUV422_To_BGR24_HD709, 2, 3>(s, kW); }
void BM_UYVYToBGR32(benchmark::State& s) { BM_Ours<Convert_YUV422_To_BGR32_HD709, 2, 4>(s, kW); }

void BM_UYVYTo10Bit(benchmark::State& state) {
  const auto in = Picture(std::size_t(kW) * 2 * kH);
  // The packed line length comes from CalculateYUV422Pitch rather than from a fixed number of
  // bytes per pixel; the reverse benchmark and the v210 decoder's input use the same call.
  std::vector<uint8_t> out(std::size_t(CalculateYUV422Pitch(kW, 20)) * kH);
  for (auto _ : state) {
    ConvertYUV422To10Bit(-1, kW, kH, in.data(), out.data(), -1, 0);
    benchmark::DoNotOptimize(out.data());
  }
  Fps(state);
}

void BM_10BitToUYVY(benchmark::State& state) {
  const auto uyvy = Picture(std::size_t(kW) * 2 * kH);
  std::vector<uint8_t> in(std::size_t(CalculateYUV422Pitch(kW, 20)) * kH), out(uyvy.size());
  // The input is packed once before the loop by our own converter, so the timed part unpacks real
  // packed lines and not arbitrary bytes.
  ConvertYUV422To10Bit(-1, kW, kH, uyvy.data(), in.data(), -1, 0);
  for (auto _ : state) {
    ConvertYUV422From10Bit(in.data(), kW, kH, in.size(), -1, out.data(), out.size(), -1);
    benchmark::DoNotOptimize(out.data());
  }
  Fps(state);
}

/// arg 0: 0 = 3:4 from 1440 × 1080, 1 = 3:8 from 720 × 576, 2 = 2:3 from 1280 × 720.
void BM_CheapStretch(benchmark::State& state) {
  // The two tables are read with the same index and repeated in BM_SwscaleStretch; change both
  // together, or the peer scales another picture.
  static const int kWidths[] = {1440, 720, 1280}, kLines[] = {1080, 576, 720};
  const int which = int(state.range(0)), w = kWidths[which], h = kLines[which];
  const auto in = Picture(std::size_t(w) * 2 * h);
  std::vector<uint8_t> out(std::size_t(kW) * 2 * kH);
  for (auto _ : state) {
    // The three functions take their sizes in different orders: 3:4 starts with input width and
    // lines, 3:8 with output width and input width, 2:3 with input lines and input width. All are
    // plain integers, so a swapped pair would still compile.
    if (which == 0)
      CheapResizeUYVY422_3To4(w, h, in.data(), kH, w * 2, out.data(), kW, kW * 2);
    else if (which == 1)
      CheapResizeUYVY422_3To8(kW, w, in.data(), h, w * 2, out.data(), kH, kW * 2);
    else
      CheapResizeUYVY422_2To3(h, w, in.data(), kH, w * 2, out.data(), kW, kW * 2);
    benchmark::DoNotOptimize(out.data());
  }
  Fps(state);
}

void BM_CubicResize(benchmark::State& state) {
  const auto in = Picture(std::size_t(720) * 2 * 576);
  std::vector<uint8_t> out(std::size_t(kW) * 2 * kH);
  for (auto _ : state) {
    // 1440 is the input pitch, 720 pixels of 2 bytes.
    ResizeUYVY422(in.data(), 720, 576, 1440, out.data(), kW, kH, kW * 2);
    benchmark::DoNotOptimize(out.data());
  }
  Fps(state);
}

// The peers ---------------------------------------------------------------------------

/// libswscale from one packed layout to another, one thread.
void BM_Swscale(benchmark::State& state, AVPixelFormat from, int fromSize, AVPixelFormat to, int toSize, int w,
                int h, int toW, int toH, int flags) {
  // The context is built before the loop and used for all passes, so its set-up is not timed.
  SwsContext* c = sws_getContext(w, h, from, toW, toH, to, flags, nullptr, nullptr, nullptr);
  if (c == nullptr) {
    state.SkipWithError("no scaler");
    return;
  }
  // The source width picks the matrix: 720 gets Rec. 601, while 1280, 1440 and 1920 get Rec. 709.
  // Both sides use the same table.
  const int* coefficients = sws_getCoefficients(w > 800 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The zeros after the tables select limited range on both sides; brightness stays 0, and 1 << 16
  // is 1.0 in 16.16 fixed point for contrast and saturation.
  sws_setColorspaceDetails(c, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
  const auto in = Picture(std::size_t(w) * fromSize * h);
  std::vector<uint8_t> out(std::size_t(toW) * toSize * toH);
  // Packed pictures use the first plane only; the other three pointers and pitches are
  // zero-initialised.
  const uint8_t* inPlanes[4] = {in.data()};
  const int inPitch[4] = {w * fromSize};
  uint8_t* outPlanes[4] = {out.data()};
  const int outPitch[4] = {toW * toSize};
  for (auto _ : state) {
    sws_scale(c, inPlanes, inPitch, 0, h, outPlanes, outPitch);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(c);
  Fps(state);
}

void BM_SwscaleBGR24ToUYVY(benchmark::State& s) {
  BM_Swscale(s, AV_PIX_FMT_BGR24, 3, AV_PIX_FMT_UYVY422, 2, kW, kH, kW, kH, SWS_BICUBIC);
}
void BM_SwscaleBGR32ToUYVY(benchmark::State& s) {
  // libswscale names this layout by byte order in memory: B, G, R, A.
  BM_Swscale(s, AV_PIX_FMT_BGRA, 4, AV_PIX_FMT_UYVY422, 2, kW, kH, kW, kH, SWS_BICUBIC);
}
void BM_SwscaleRGBA32ToUYVY(benchmark::State& s) {
  BM_Swscale(s, AV_PIX_FMT_RGBA, 4, AV_PIX_FMT_UYVY422, 2, kW, kH, kW, kH, SWS_BICUBIC);
}
void BM_SwscaleUYVYToBGR24(benchmark::State& s) {
  BM_Swscale(s, AV_PIX_FMT_UYVY422, 2, AV_PIX_FMT_BGR24, 3, kW, kH, kW, kH, SWS_BICUBIC);
}
void BM_SwscaleUYVYToBGR32(benchmark::State& s) {
  BM_Swscale(s, AV_PIX_FMT_UYVY422, 2, AV_PIX_FMT_BGRA, 4, kW, kH, kW, kH, SWS_BICUBIC);
}
/// The stretches' peer: nearest-sample scaling of the same pictures.
void BM_SwscaleStretch(benchmark::State& s) {
  static const int kWidths[] = {1440, 720, 1280}, kLines[] = {1080, 576, 720};
  const int which = int(s.range(0));
  // The index picks the same source picture as in BM_CheapStretch.
  BM_Swscale(s, AV_PIX_FMT_UYVY422, 2, AV_PIX_FMT_UYVY422, 2, kWidths[which], kLines[which], kW, kH, SWS_POINT);
}
void BM_SwscaleCubicResize(benchmark::State& s) {
  BM_Swscale(s, AV_PIX_FMT_UYVY422, 2, AV_PIX_FMT_UYVY422, 2, 720, 576, kW, kH, SWS_BICUBIC);
}

/// libavcodec's v210 encoder from 8-bit 4:2:2 planes, and its decoder to 10-bit planes.
void BM_AvcodecV210(benchmark::State& state) {
  // Argument 0 encodes and anything else decodes; the registrations place each beside our
  // conversion of the same direction.
  const bool encode = state.range(0) == 0;
  const AVCodec* codec = encode ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
  // One null check covers both a codec that this libavcodec lacks and a failed allocation.
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (c == nullptr) {
    state.SkipWithError("no v210 codec");
    return;
  }
  // Size, pixel format, time base and thread count have to be in place before avcodec_open2. One
  // thread keeps the comparison with ours even.
  c->width = kW;
  c->height = kH;
  c->pix_fmt = encode ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV422P10LE;
  c->time_base = AVRational{1, 25};
  c->thread_count = 1;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    state.SkipWithError("v210 codec refused");
    avcodec_free_context(&c);
    return;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (encode) {
    frame->format = AV_PIX_FMT_YUV422P;
    frame->width = kW;
    frame->height = kH;
    av_frame_get_buffer(frame, 64);
    // The frame's lines may be padded for alignment, so sizes come from linesize and not from kW.
    // Twice the luma plane is more than any single plane needs, and all three are copied from the
    // start of the same picture.
    const auto pixels = Picture(std::size_t(frame->linesize[0]) * kH * 2);
    for (int p = 0; p < 3; ++p) std::copy_n(pixels.data(), std::size_t(frame->linesize[p]) * kH, frame->data[p]);
    for (auto _ : state) {
      avcodec_send_frame(c, frame);
      avcodec_receive_packet(c, packet);
      // Releasing the packet's data in each pass lets the same packet receive the next result.
      av_packet_unref(packet);
    }
  } else {
    const int pitch = CalculateYUV422Pitch(kW, 20);
    // libavcodec may read past the end of the packet, so the buffer carries its padding, zeroed by
    // the vector; packet->size leaves the padding out.
    std::vector<uint8_t> data(std::size_t(pitch) * kH + AV_INPUT_BUFFER_PADDING_SIZE);
    const auto uyvy = Picture(std::size_t(kW) * 2 * kH);
    ConvertYUV422To10Bit(-1, kW, kH, uyvy.data(), data.data(), -1, 0);
    for (auto _ : state) {
      packet->data = data.data();
      packet->size = pitch * kH;
      avcodec_send_packet(c, packet);
      avcodec_receive_frame(c, frame);
      av_frame_unref(frame);
    }
    // The vector owns these bytes and ends with this block, so the packet gives up its pointer
    // first.
    packet->data = nullptr;
    packet->size = 0;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  Fps(state);
}

}  // namespace

// Each of ours is registered just before its peer, so the two stand next to each other in the
// report.
BENCHMARK(BM_BGR24ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleBGR24ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BGR32ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleBGR32ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBA32ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleRGBA32ToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UYVYToBGR24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleUYVYToBGR24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UYVYToBGR32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleUYVYToBGR32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UYVYTo10Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvcodecV210)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_10BitToUYVY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvcodecV210)->Arg(1)->Unit(benchmark::kMillisecond);
// DenseRange includes its upper end, giving 0, 1 and 2, one for each entry of the size tables; a
// larger argument would read past them.
BENCHMARK(BM_CheapStretch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleStretch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleCubicResize)->Unit(benchmark::kMillisecond);
