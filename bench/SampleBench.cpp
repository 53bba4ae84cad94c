// Sample arithmetic: format conversions beside memcpy of the same bytes, the
// polyphase converter beside libsamplerate, and the clip EQ cascade.
//
// Conversions run over 65,536 samples (cache-resident, as in a cache fill block) and
// 4,194,304 samples (memory-bound); "items" are samples.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/ClipEq.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleRateConvertor.h"

namespace {

std::vector<float> TestFloats(size_t n) {
  InitCPUDetails();  // as at program start: the converters choose their vector forms from it
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(0.9 * std::sin(double(i) * 0.001));
  return v;
}

/// arg 0: samples; arg 1: 1 = vector kernels allowed, 0 = scalar only.
void BM_FloatTo16(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  samplefmt::SetVectorKernelsEnabled(state.range(1) != 0);
  const std::vector<float> src = TestFloats(n);
  std::vector<int16_t> dst(n);
  bool clipped = false;
  for (auto _ : state) {
    ConvertFloatBufferTo16Bit(dst.data(), src.data(), int64_t(n), &clipped);
    benchmark::DoNotOptimize(dst.data());
  }
  samplefmt::SetVectorKernelsEnabled(true);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 4);
}
BENCHMARK(BM_FloatTo16)->Args({65536, 1})->Args({65536, 0})->Args({4194304, 1})->Args({4194304, 0});

void BM_FloatTo24(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  samplefmt::SetVectorKernelsEnabled(state.range(1) != 0);
  const std::vector<float> src = TestFloats(n);
  std::vector<uint8_t> dst(3 * n);
  bool clipped = false;
  for (auto _ : state) {
    ConvertFloatBufferTo24Bit(src.data(), dst.data(), int64_t(n), &clipped);
    benchmark::DoNotOptimize(dst.data());
  }
  samplefmt::SetVectorKernelsEnabled(true);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 4);
}
BENCHMARK(BM_FloatTo24)->Args({65536, 1})->Args({65536, 0})->Args({4194304, 1})->Args({4194304, 0});

void BM_24ToFloat(benchmark::State& state) {
  InitCPUDetails();
  const size_t n = size_t(state.range(0));
  std::vector<uint8_t> src(3 * n);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
  std::vector<float> dst(n);
  for (auto _ : state) {
    Convert24BitToFloat(src.data(), dst.data(), int64_t(n));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 3);
}
BENCHMARK(BM_24ToFloat)->Arg(65536)->Arg(4194304);

void BM_16ToFloat(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<int16_t> src(n);
  for (size_t i = 0; i < n; ++i) src[i] = int16_t(i * 7);
  std::vector<float> dst(n);
  for (auto _ : state) {
    const bool ok = ConvertDataType(src.data(), 0, true, 16, 16, dst.data(), 1, true, 32, 32, int64_t(n), nullptr);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 2);
}
BENCHMARK(BM_16ToFloat)->Arg(65536)->Arg(4194304);

/// memcpy of the float source's bytes (4 per sample): the yardstick of the conversions.
void BM_MemcpyFloatBytes(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const std::vector<float> src = TestFloats(n);
  std::vector<float> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 4);
}
BENCHMARK(BM_MemcpyFloatBytes)->Arg(65536)->Arg(4194304);

// ---------------------------------------------------------------------------
// Mono 48 -> 44.1 kHz: one second of input per iteration; "xRealTime" is seconds of
// audio converted per second of one core.

template <typename T>
void RunOurConverter(benchmark::State& state, int code, uint32_t taps) {
  const size_t n = 48000;
  std::vector<T> in(n);
  const std::vector<float> sine = TestFloats(n);
  for (size_t i = 0; i < n; ++i) in[i] = std::is_same_v<T, float> ? T(sine[i]) : T(sine[i] * 32000.0f);
  std::vector<T> out(n);
  SampleRateConvertor src;
  src.SetFormat(code, 48000, 44100);
  if (!src.SetTapsPerSide(taps)) state.SkipWithError("taps refused");
  for (auto _ : state) {
    // A stream fed in cache-sized blocks, as the sinks and clips feed it.
    int64_t produced = 0;
    for (size_t at = 0; at < n; at += 4800) produced += src.Process(4800, in.data() + at, out.data(), 0);
    benchmark::DoNotOptimize(produced);
  }
  state.counters["xRealTime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_Src48To441Float(benchmark::State& state) { RunOurConverter<float>(state, -1, uint32_t(state.range(0))); }
BENCHMARK(BM_Src48To441Float)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

/// The float kernel held to one form of its inner products (arg 1: 0 plain, 1 SSE2,
/// 2 AVX2, 3 AVX-512; a form the processor lacks is skipped), beside the others and libsamplerate
/// in the same run.
void BM_Src48To441FloatForm(benchmark::State& state) {
  const auto level = SampleRateConvertor::VectorLevel(state.range(1));
  if (int(level) > int(SampleRateConvertor::BestVectorLevel())) {
    state.SkipWithError("the processor lacks this form");
    return;
  }
  SampleRateConvertor::LimitVectorLevel(level);
  RunOurConverter<float>(state, -1, uint32_t(state.range(0)));
  SampleRateConvertor::LimitVectorLevel(SampleRateConvertor::BestVectorLevel());
}
BENCHMARK(BM_Src48To441FloatForm)
    ->ArgsProduct({{50, 100}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

void BM_Src48To441Int16(benchmark::State& state) { RunOurConverter<int16_t>(state, 2, uint32_t(state.range(0))); }
BENCHMARK(BM_Src48To441Int16)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

/// libsamplerate on the same stream; arg: 2 = SRC_SINC_FASTEST, 1 = MEDIUM, 0 = BEST.
void BM_Libsamplerate48To441(benchmark::State& state) {
  const size_t n = 48000;
  const std::vector<float> in = TestFloats(n);
  std::vector<float> out(n);
  int error = 0;
  SRC_STATE* s = src_new(int(state.range(0)), 1, &error);
  if (s == nullptr) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  for (auto _ : state) {
    long produced = 0;
    for (size_t at = 0; at < n; at += 4800) {
      SRC_DATA d{};
      d.data_in = in.data() + at;
      d.input_frames = 4800;
      d.data_out = out.data();
      d.output_frames = long(n);
      d.src_ratio = 44100.0 / 48000.0;
      src_process(s, &d);
      produced += d.output_frames_gen;
    }
    benchmark::DoNotOptimize(produced);
  }
  src_delete(s);
  state.counters["xRealTime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Libsamplerate48To441)->Arg(SRC_SINC_FASTEST)->Arg(SRC_SINC_MEDIUM_QUALITY)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Both directions between 48 and 44.1 kHz as `samples resample` feeds the converter:
// ten seconds of mono float per iteration in blocks of 32768 samples; the items are the
// outputs. Beside it libsamplerate's fastest sinc on the same stream and blocks.

constexpr size_t kToolBlock = 32768;

void BM_SrcToolBlocksFloat(benchmark::State& state) {
  const uint32_t from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
  const size_t n = size_t(from) * 10;
  const std::vector<float> in = TestFloats(n);
  std::vector<float> out(n * 2);
  SampleRateConvertor src;
  int64_t produced = 0;
  for (auto _ : state) {
    src.SetFormat(-1, from, to);  // the table is kept
    produced = 0;
    for (size_t at = 0; at < n; at += kToolBlock) {
      produced += src.Process(int64_t(std::min(kToolBlock, n - at)), in.data() + at, out.data() + produced, 0);
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * produced);
}
BENCHMARK(BM_SrcToolBlocksFloat)->Args({48000, 44100})->Args({44100, 48000})->Unit(benchmark::kMillisecond);

void BM_LibsamplerateToolBlocks(benchmark::State& state) {
  const uint32_t from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
  const size_t n = size_t(from) * 10;
  const std::vector<float> in = TestFloats(n);
  std::vector<float> out(n * 2);
  int error = 0;
  SRC_STATE* s = src_new(SRC_SINC_FASTEST, 1, &error);
  if (s == nullptr) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  long produced = 0;
  for (auto _ : state) {
    src_reset(s);
    produced = 0;
    for (size_t at = 0; at < n; at += kToolBlock) {
      SRC_DATA d{};
      d.data_in = in.data() + at;
      d.input_frames = long(std::min(kToolBlock, n - at));
      d.data_out = out.data() + produced;
      d.output_frames = long(out.size()) - produced;
      d.src_ratio = double(to) / double(from);
      src_process(s, &d);
      produced += d.output_frames_gen;
    }
    benchmark::DoNotOptimize(produced);
  }
  src_delete(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * produced);
}
BENCHMARK(BM_LibsamplerateToolBlocks)->Args({48000, 44100})->Args({44100, 48000})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Clip EQ: arg bands of bells over 512-sample calls (design included in each call).
void BM_ClipEq(benchmark::State& state) {
  EqSettings settings;
  settings.bandCount = int32_t(state.range(0));
  for (int i = 0; i < settings.bandCount; ++i) settings.band[i] = {1, 100 * (i + 1) * (i + 1), 30, 1000};
  const std::vector<float> in = TestFloats(512);
  std::vector<float> out(512);
  float eqState[kEqStateFloats] = {};
  for (auto _ : state) {
    ApplyClipEq(settings, 0, in.data(), out.data(), 512, eqState, 48000.0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_ClipEq)->Arg(4)->Arg(8);

}  // namespace
