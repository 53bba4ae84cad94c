// The video frame cache and its burnt-in timecode, each beside memcpy moving the same
// bytes in the same run: filling the ring (48 SD frames loaded through the cache from a
// source that copies a ready picture, against copying the 48 pictures alone), and
// burning an HD timecode (copied and keyed glyphs, against copying the glyph rows
// alone). "fps" is frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engines/DirectXVideoFrameBuffer.h"
#include "runtime/RegistryConfig.h"
#include "video/BurninFont.h"
#include "video/CVideoCache.h"

namespace {

constexpr int kSdWidth = 720, kSdLines = 576;
constexpr int kHdWidth = 1920, kHdLines = 1080;

std::vector<uint8_t> Picture(int width, int lines) {
  std::vector<uint8_t> p(std::size_t(width) * 2 * std::size_t(lines));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i / 7) % 200 + 16);
  return p;
}

/// A cache whose source copies one ready SD picture into the buffer.
class CopyingCache : public CVideoCache {
 public:
  std::vector<uint8_t> picture = Picture(kSdWidth, kSdLines);

 protected:
  bool FillFromSource(const Ptr<SimplePlaylist>&, const SAMPLE64&, const Ptr<VVideoFrameBuffer>& buffer, int32_t,
                      int32_t* status) override {
    auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get());
    if (surface == nullptr || surface->GetPixels() == nullptr) return false;
    for (int y = 0; y < kSdLines; ++y) {
      std::memcpy(surface->GetPixels() + std::ptrdiff_t(y) * surface->GetPitch(), &picture[std::size_t(y) * kSdWidth * 2],
                  std::size_t(kSdWidth) * 2);
    }
    buffer->width = kSdWidth;
    buffer->height = kSdLines;
    *status = kStatusFilled;
    return true;
  }
  bool UsesCardOutput() const override { return false; }
};

void Fps(benchmark::State& state, int framesPerIteration) {
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()) * framesPerIteration, benchmark::Counter::kIsRate);
}

void BM_CacheFillRing48(benchmark::State& state) {
  SetConfigCommandLine(u"");
  CopyingCache cache;
  cache.CreateCache(0, 0);
  int32_t base = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 48; ++i) benchmark::DoNotOptimize(cache.LoadVideoFrameIntoCache(FRAME(base + i), 0, false));
    base += 48;
  }
  Fps(state, 48);
}
BENCHMARK(BM_CacheFillRing48)->Unit(benchmark::kMillisecond);

void BM_CacheFillRing48_PeerMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture(kSdWidth, kSdLines);
  std::vector<std::vector<uint8_t>> ring(48, std::vector<uint8_t>(picture.size()));
  for (auto _ : state) {
    for (auto& frame : ring) std::memcpy(frame.data(), picture.data(), picture.size());
    benchmark::ClobberMemory();
  }
  Fps(state, 48);
}
BENCHMARK(BM_CacheFillRing48_PeerMemcpy)->Unit(benchmark::kMillisecond);

void BM_BurnInTimecodeHd(benchmark::State& state) {
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES2");
  CVideoCache cache;
  cache.CreateCache(0, 4);
  SetConfigCommandLine(u"");
  cache.SetHighDefinition(true);
  std::vector<uint8_t> frame = Picture(kHdWidth, kHdLines);
  int32_t f = 900000;
  const int mode = int(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cache.DrawTimeCodeText(192, frame.data(), kHdWidth, kHdLines, kHdWidth * 2, 16, FRAME(f++), 108, mode));
  }
  Fps(state, 1);
}
BENCHMARK(BM_BurnInTimecodeHd)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BurnInTimecodeHd_PeerMemcpy(benchmark::State& state) {
  // The glyph rows alone: 11 glyphs of 32 × 56 pixels copied into the frame.
  const std::vector<uint8_t> glyphs(std::size_t(11) * 56 * 64, 0x80);
  std::vector<uint8_t> frame = Picture(kHdWidth, kHdLines);
  for (auto _ : state) {
    for (int g = 0; g < 11; ++g) {
      for (int row = 0; row < 56; ++row) {
        std::memcpy(&frame[std::size_t(108 + row) * kHdWidth * 2 + std::size_t(192 + g * 32) * 2],
                    &glyphs[(std::size_t(g) * 56 + std::size_t(row)) * 64], 64);
      }
    }
    benchmark::ClobberMemory();
  }
  Fps(state, 1);
}
BENCHMARK(BM_BurnInTimecodeHd_PeerMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
