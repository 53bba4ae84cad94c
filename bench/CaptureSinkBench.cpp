// The capture sink's work on each frame, beside its peer in the same run.
//
// Per frame: the timecode search over a full history (10,000 even entries, none within
// 10 ms of the frame, so every entry is looked at) and the burn-in of an eleven-glyph
// timecode with its shadow, at 720 x 576 and 1920 x 1080 UYVY; microseconds per frame
// (target: under 1 ms, beside the 40 ms frame period). The peer is the copy the owner
// makes of each frame (memcpy of the whole picture).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "formats/foreign/CaptureSinks.h"
#include "platform/CaptureSource.h"

namespace {

struct SinkFrameSize {
  int32_t width, height, digitHeight, digitWidth, thickness;
};

constexpr SinkFrameSize kSinkSizes[] = {{720, 576, 32, 16, 3}, {1920, 1080, 64, 32, 6}};

void BM_CaptureSinkFrameWork(benchmark::State& state) {
  const SinkFrameSize& size = kSinkSizes[state.range(0)];
  const uint32_t uyvy = plat::FourCC("UYVY");
  std::vector<uint8_t> frame(size_t(BurnInLinePitch(uyvy, size.width)) * size_t(size.height), 0x80);
  CaptureTimecodeHistory history;
  history.StartReading();
  for (int32_t i = 0; i < CaptureTimecodeHistory::kEntries; ++i) history.Record(true, float(i) * 0.04f, i);
  CaptureBurnIn burn;
  burn.on = true;
  burn.colour = 0xFFFFFF;
  burn.shadowColour = 0;
  burn.left = 40;
  burn.top = 40;
  burn.height = size.digitHeight;
  burn.width = size.digitWidth;
  burn.thickness = size.thickness;
  burn.shadowOffset = 2;
  CaptureTimecodeHistory::Counts counts;
  int32_t interpolated = -1;
  bool even = false;
  for (auto _ : state) {
    // No entry lies near the frame's time: the whole history is searched.
    int32_t timecode = history.Lookup(2, 0.0, 1e6, counts, interpolated, even);
    if (timecode == -1) timecode = 0x18171615;
    BurnInTimecode(frame.data(), frame.size(), uyvy, size.width, size.height, burn, timecode);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + " UYVY");
}
BENCHMARK(BM_CaptureSinkFrameWork)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureSinkFrameCopyPeer(benchmark::State& state) {
  const SinkFrameSize& size = kSinkSizes[state.range(0)];
  std::vector<uint8_t> from(size_t(size.width) * 2 * size_t(size.height), 0x80), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + " UYVY memcpy");
}
BENCHMARK(BM_CaptureSinkFrameCopyPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
