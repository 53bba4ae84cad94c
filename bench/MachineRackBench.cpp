// One processed field of a rack of 32 virtual controllers, 31 chasing the first, on
// the manual clock with no logging: p50, p99 and maximum of ProcessTick in
// microseconds over the fields run (targets: p99 below 200 us, maximum below 1 ms; a
// PAL field is 20 ms). Beside it, its peer: a memcpy of one PAL frame of 48 kHz
// 8-channel 32-bit samples, the work a field's audio copy costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/VirtualController.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

namespace {

void BM_RackFieldOf32(benchmark::State& state) {
  ScopedManualClock clock;
  PerformanceTimer start;
  SetSystemFrameRate(FrameRate(25, 1, false));
  SetSystemSampleRate(48000, 1);
  MachineControlGroup group;
  for (int i = 0; i < 32; ++i) {
    Ptr<VMachine> m(new VirtualController());
    group.AddMachine(m);
    if (i > 0) {
      m->SetChaseEnabled(true);
      m->SetOffset(SAMPLE64(FRAME(i)));
      m->SetChaseMode(VMachine::kVarispeedLinear);
    }
  }
  group.SetTimecodeMaster(0);
  group.GetMachine(0)->Play();
  std::vector<double> us;
  us.reserve(100000);
  int32_t tick = 0;
  for (auto _ : state) {
    clock->AdvanceMilliseconds(20);
    ++tick;
    group.ProcessTick(true, true, 25, 1, false, 0, GetMillisecondTime(), tick);  // the following field
    const auto t0 = std::chrono::steady_clock::now();
    clock->AdvanceMilliseconds(20);
    ++tick;
    group.ProcessTick(true, false, 25, 1, false, 0, GetMillisecondTime(), tick);
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.empty() ? 0.0 : us.back();
  state.counters["locked"] = group.IsLocked() ? 1 : 0;
}
BENCHMARK(BM_RackFieldOf32)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_RackFieldPeerMemcpy(benchmark::State& state) {
  std::vector<char> from(1920 * 8 * 4, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_RackFieldPeerMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
