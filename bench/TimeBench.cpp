// Time values and time texts: the arithmetic on every playback, drawing and edit
// path, and the formatting under every ruler and time field.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

// Baseline: a plain 64-bit add.
void BM_Int64Add(benchmark::State& state) {
  int64_t a = 123456789;
  const int64_t b = 987654321;
  for (auto _ : state) {
    // Each sum is the next one's operand, so the adds form a dependent chain and cannot run side
    // by side.
    benchmark::DoNotOptimize(a = a + b);
  }
}
BENCHMARK(BM_Int64Add);

void BM_Sample64Add(benchmark::State& state) {
  // The rate is set before the operands are built, since a frame count is a length of time only at
  // a given rate.
  g_pTimeDomain->SetFRC(static_cast<FRC>(state.range(0)));
  SAMPLE64 a(PTU(123456789));
  const SAMPLE64 b = SAMPLE64(FRAME(1234));
  for (auto _ : state) {
    a = a + b;
    benchmark::DoNotOptimize(a);
  }
  // The domain is global, so the rate is put back to keep it from leaking into later benchmarks.
  g_pTimeDomain->SetFRC(kFrc25);
}
BENCHMARK(BM_Sample64Add)->Arg(kFrc25)->Arg(kFrc2997DF);

void BM_Sample64Compare(benchmark::State& state) {
  SAMPLE64 positions[64];
  for (int i = 0; i < 64; ++i) positions[i] = SAMPLE64(FRAME(i * 33331));
  int i = 0;
  int64_t ahead = 0;
  for (auto _ : state) {
    // Positions ascend, so the test holds for indices 0 to 46 and fails for 47 to 63, whose
    // partner wraps round to 0 to 16.
    ahead += positions[i & 63] < positions[(i + 17) & 63];
    ++i;
  }
  // Using the sum once keeps the comparisons alive without a store in every pass.
  benchmark::DoNotOptimize(ahead);
}
BENCHMARK(BM_Sample64Compare);

void BM_FrameAdd(benchmark::State& state) {
  FRAME a(1234);
  const FRAME b(2159000);
  for (auto _ : state) {
    a = a + b;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FrameAdd);

void BM_FormatTimeString(benchmark::State& state) {
  g_pTimeDomain->SetFRC(kFrc2997DF);
  SetTimeDisplayFormat(static_cast<int32_t>(state.range(0)));
  char16_t buffer[64];
  int32_t frame = 0;
  for (auto _ : state) {
    FormatTimeString(FRAME(frame), buffer, *g_pTimeDomain, false);
    benchmark::DoNotOptimize(buffer);
    // Stays within 0 to 2589407 while varying the digits: step 327 reaches 2589513, which wraps to
    // 105.
    frame = (frame + 7919) % 2589408;
  }
  state.SetItemsProcessed(state.iterations());
  SetTimeDisplayFormat(0);
  g_pTimeDomain->SetFRC(kFrc25);
}
BENCHMARK(BM_FormatTimeString)->Arg(0)->Arg(1)->Arg(2)->Arg(5);

// Baseline: snprintf of four two-digit fields.
void BM_SnprintfFourFields(benchmark::State& state) {
  char buffer[64];
  int frame = 0;
  for (auto _ : state) {
    // Plain 30-per-second division without dropped numbers: frame 7919 prints 00:04:23:29.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%02d", frame / 108000, frame / 1800 % 60, frame / 30 % 60,
                  frame % 30);
    benchmark::DoNotOptimize(buffer);
    frame = (frame + 7919) % 2589408;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfFourFields);

void BM_ParseTimeString(benchmark::State& state) {
  g_pTimeDomain->SetFRC(kFrc2997DF);
  SetTimeDisplayFormat(0);
  SAMPLE64 t;
  for (auto _ : state) {
    t.FromString(u"01;23;45;17");
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations());
  // Only the rate needs resetting, as the display format is already 0, the value
  // BM_FormatTimeString also leaves.
  g_pTimeDomain->SetFRC(kFrc25);
}
BENCHMARK(BM_ParseTimeString);

}  // namespace
