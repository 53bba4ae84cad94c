// Tick lateness of the multimedia timer service (50 ms periodic, 1 ms one-shot), idle
// and with the other cores loaded, and the wake-up latency of events (Set -> the
// waiting thread running), as p50/p99/max counters in microseconds.
//
// ORVIX_BENCH_SECONDS sets how long each timer measurement runs (default 5 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/SyncEvent.h"
#include "platform/MmTimer.h"
#include "platform/WaitObjects.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds() {
  const char* env = std::getenv("ORVIX_BENCH_SECONDS");
  const double s = env != nullptr ? std::atof(env) : 5.0;
  return s > 0 ? s : 5.0;
}

// Spins on every other core while alive.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    const unsigned n = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned i = 0; i < n; ++i) {
      m_threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!m_stop.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~Load() {
    m_stop = true;
    for (auto& t : m_threads) t.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void Report(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
  state.counters["samples"] = static_cast<double>(us.size());
}

struct PeriodicProbe {
  std::mutex lock;
  std::vector<Clock::time_point> ticks;
};

void PeriodicTick(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* p = reinterpret_cast<PeriodicProbe*>(user);
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(p->lock);
  p->ticks.push_back(now);
}

void BM_TimerLatenessPeriodic50ms(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  for (auto _ : state) {
    Load load(loaded);
    PeriodicProbe probe;
    probe.ticks.reserve(100000);
    const uint64_t skippedBefore = plat::mmtimer::SkippedTicks();
    const Clock::time_point start = Clock::now();
    const uint32_t id = plat::mmtimer::SetEvent(50, 50, &PeriodicTick, reinterpret_cast<uintptr_t>(&probe),
                                                plat::mmtimer::kPeriodic);
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds()));
    plat::mmtimer::KillEvent(id);
    // The service's deadlines are t0 + k * 50 ms, with t0 taken inside SetEvent. The
    // grid is anchored at the earliest tick (the least late one), so the figures are
    // lateness above the best tick of the run.
    std::vector<double> since;
    for (const Clock::time_point t : probe.ticks) {
      since.push_back(std::chrono::duration<double, std::micro>(t - start).count());
    }
    double anchor = 1e300;
    for (std::size_t k = 0; k < since.size(); ++k) anchor = std::min(anchor, since[k] - 50000.0 * (k + 1));
    std::vector<double> late;
    for (std::size_t k = 0; k < since.size(); ++k) {
      const double offset = since[k] - anchor;
      late.push_back(offset - 50000.0 * std::floor(offset / 50000.0 + 1e-9));
    }
    state.counters["setup_us"] = anchor;
    Report(state, late);
    state.counters["skipped"] = static_cast<double>(plat::mmtimer::SkippedTicks() - skippedBefore);
  }
}
BENCHMARK(BM_TimerLatenessPeriodic50ms)->Arg(0)->Arg(1)->ArgName("loaded")->Iterations(1)->Unit(benchmark::kSecond);

struct OneShotProbe {
  Clock::time_point fired;
  plat::EventObject* done;
};

void OneShotTick(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* p = reinterpret_cast<OneShotProbe*>(user);
  p->fired = Clock::now();
  p->done->Set();
}

void BM_TimerLatenessOneShot1ms(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  for (auto _ : state) {
    Load load(loaded);
    auto done = plat::CreateEventObject(true, false);
    OneShotProbe probe{Clock::time_point{}, done.get()};
    std::vector<double> late;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(Seconds()));
    while (Clock::now() < end) {
      const Clock::time_point set = Clock::now();
      plat::mmtimer::SetEvent(1, 1, &OneShotTick, reinterpret_cast<uintptr_t>(&probe), plat::mmtimer::kOneShot);
      done->Wait(plat::kInfinite);
      late.push_back(std::chrono::duration<double, std::micro>(probe.fired - set).count() - 1000.0);
    }
    Report(state, late);
  }
}
BENCHMARK(BM_TimerLatenessOneShot1ms)->Arg(0)->Arg(1)->ArgName("loaded")->Iterations(1)->Unit(benchmark::kSecond);

// Set -> waiter running: the setter stamps the time just before Set; the waiter reads
// the clock as soon as its wait returns.
void BM_EventWakeLatency(benchmark::State& state) {
  const bool viaWaitForAny = state.range(0) != 0;
  SyncEvent go(true), ack(true), other1(true), other2(true);
  std::atomic<int64_t> stampNs{0};
  std::vector<double> us;
  us.reserve(200000);
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    SyncEvent* list[] = {&other1, &other2, &go};
    for (;;) {
      if (viaWaitForAny) {
        WaitForAnyEvent(list, 0xFFFFFFFFu);
      } else {
        go.Wait(0xFFFFFFFFu);
      }
      const int64_t now = Clock::now().time_since_epoch().count();
      if (stop.load()) return;
      us.push_back(static_cast<double>(now - stampNs.load()) / 1000.0);
      ack.Set();
    }
  });
  for (auto _ : state) {
    // Give the waiter time to block, so the measurement includes a real wake-up.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    stampNs = Clock::now().time_since_epoch().count();
    go.Set();
    ack.Wait(0xFFFFFFFFu);
  }
  stop = true;
  go.Set();
  waiter.join();
  Report(state, us);
}
BENCHMARK(BM_EventWakeLatency)->Arg(0)->Arg(1)->ArgName("waitforany")->Iterations(20000)->UseRealTime();

}  // namespace
