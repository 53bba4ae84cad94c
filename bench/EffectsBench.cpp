// The effects' block path: from the bridge waking the processing threads to the last of
// them returning the buffers, for 1 to 4 threads and 1 to 32 pass-through effects in one
// insert, at 256 frames and 48 kHz (a block period of 5.33 ms). One block is handed over
// at a time, as the engine's audio thread hands them over; "p50_us", "p99_us" and
// "max_us" are the round trips (target: p99 under 200 us) and "allocations" what the
// audio side allocated over every block (where operator new is counted). Beside it, in
// the same run, the scheduling reference: the period jitter of a dummy JACK server of
// its own (jackd -d dummy -r 48000 -p 256), the spread of its process callbacks' start
// times around the period, as p50/p99/max in microseconds. BM_EffectsBlockPath runs the
// processing threads as the program does (real-time scheduling where it is granted);
// BM_EffectsBlockPathNormalPriority where it is not. One insert's chain runs on one
// thread, so there the other threads are idle and (having no effects) not woken;
// BM_EffectsBlockPathSpread puts each effect in a track insert of its own, which the
// manager places across the threads, so that every thread takes part in each block.
// Those hand blocks over back to back; BM_EffectsPacedBlockWakeLatency hands one over
// every 5.33 ms, as the engine does, so that the threads wake from idle processors, for
// each way the threads can wait for a block (the third argument: 0 on its signal, 1 woken
// shortly before it is due, 2 woken so and spinning for it).
// BM_EffectsPacedBlockPathUnderJack hands the blocks over from a JACK server's own callback
// and measures that callback's period jitter in the same run, so that what keeping the
// threads awake costs the audio thread shows beside what it gains.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "base/AllocationCounter.h"
#include "effects/Effects.h"
#include "mixer/StudioIds.h"
#include "platform/CallbackAudio.h"
#include "platform/tests/JackServerFixture.h"
#include "effects/EffectsRig.h"

namespace {

constexpr int32_t kFrames = 256;

void Percentiles(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["max_us"] = us.back();
}

bool LoadPassThrough(EffectsRig& rig, int32_t count, bool spread) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t track = spread ? k : 0;
    const int32_t handle = spread ? (1 << 14) | track : (k + 1) << 14;
    if (!rig.Load("pass", handle) || !rig.PatchInsert(studio::MT_TRACK, track, handle)) return false;
  }
  return true;
}

using Wake = EffectsThread::BlockWake;

void RunBlockPath(benchmark::State& state, bool realTime, bool spread = false, bool paced = false,
                  Wake wake = Effects::Options().blockWake) {
  const int32_t threads = int32_t(state.range(0));
  const int32_t count = int32_t(state.range(1));
  EffectsRig rig(kFrames, threads, false, false, 64, realTime, wake);
  if (!LoadPassThrough(rig, count, spread)) return state.SkipWithError("the effects could not be loaded");
  std::vector<float> samples(kFrames, 0.25f);
  std::vector<double> us;
  us.reserve(100000);
  uint64_t allocations = 0;
  int64_t at = 0;
  const auto period = std::chrono::nanoseconds(int64_t(1e9 * kFrames / 48000.0));
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (paced) {
      next += period;
      std::this_thread::sleep_until(next);
    }
    AllocationCounter counter;
    rig.bridge.BeginPiece(at, kFrames);
    for (int32_t track = 0; track < (spread ? count : 1); ++track) {
      rig.bridge.ProcessTrackInsert(track, samples.data(), kFrames, 4);
    }
    rig.bridge.EndPiece();
    at += kFrames;
    allocations += counter.GetCount();
    // As the engine's audio thread, this one does not spin on the effects: the bridge
    // times the round trip itself, from its wake-up to the return.
    while (rig.bridge.IsBlockPending()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    if (us.size() < us.capacity()) us.push_back(double(rig.bridge.GetLastRoundTripNs()) / 1000.0);
  }
  Percentiles(state, us);
  state.counters["missed"] = double(rig.bridge.GetMissedBlocks());
  if (AllocationCounter::IsAvailable()) state.counters["allocations"] = double(allocations);
}

/// The processing threads as the program starts them: real-time scheduling where the
/// system grants it.
void BM_EffectsBlockPath(benchmark::State& state) { RunBlockPath(state, true); }
BENCHMARK(BM_EffectsBlockPath)
    ->ArgsProduct({{1, 2, 3, 4}, {1, 8, 32}})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

/// Each effect in an insert of its own, placed across the threads.
void BM_EffectsBlockPathSpread(benchmark::State& state) { RunBlockPath(state, true, true); }
BENCHMARK(BM_EffectsBlockPathSpread)
    ->ArgsProduct({{2, 3, 4}, {8, 32}})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

/// One block every block period, each effect in an insert of its own, for each way the
/// threads wait for a block: on its signal, woken shortly before it is due, and woken so
/// and spinning for it.
void BM_EffectsPacedBlockWakeLatency(benchmark::State& state) {
  RunBlockPath(state, true, true, true, Wake(state.range(2)));
}
BENCHMARK(BM_EffectsPacedBlockWakeLatency)
    ->ArgsProduct({{1, 2, 4}, {8}, {int(Wake::kOnSignal), int(Wake::kEarly), int(Wake::kEarlySpin)}})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

/// The same where real-time scheduling is refused: the threads at normal priority.
void BM_EffectsBlockPathNormalPriority(benchmark::State& state) { RunBlockPath(state, false); }
BENCHMARK(BM_EffectsBlockPathNormalPriority)
    ->ArgsProduct({{1, 2, 4}, {1, 32}})
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

/// The reference: when a dummy JACK server's process callbacks start, against its period.
class JitterClient : public plat::CallbackAudioClient {
 public:
  JitterClient() { starts.assign(4000, 0.0); }
  void ProcessCycle(const plat::CallbackCycle&, const float* const*, uint32_t, float* const* outputs,
                    uint32_t outputCount, uint32_t frames) override {
    for (uint32_t o = 0; o < outputCount; ++o) std::fill_n(outputs[o], frames, 0.0f);
    const size_t k = count.load(std::memory_order_relaxed);
    if (k < starts.size()) {
      starts[k] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
      count.store(k + 1, std::memory_order_release);
    }
  }
  std::vector<double> starts;
  std::atomic<size_t> count{0};
};

void BM_EffectsPeerPeriodJitterUnderJack(benchmark::State& state) {
  if (JackServerFixture::FindJackd().empty()) return state.SkipWithError("jackd is not installed");
  JackServerFixture server;
  std::string error;
  if (!server.Start(error, 48000, kFrames)) return state.SkipWithError(error.c_str());
  auto device = plat::CreateJackCallbackAudio(server.Name());
  JitterClient client;
  if (!device->Open("orvix-jitter", 0, 2, error) || !device->Start(&client, error)) {
    return state.SkipWithError(error.c_str());
  }
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(2));
  device->Stop();
  device->Close();
  const size_t n = client.count.load(std::memory_order_acquire);
  const double period = 1e6 * kFrames / 48000.0;
  std::vector<double> jitter;
  for (size_t i = 1; i < n; ++i) jitter.push_back(std::fabs(client.starts[i] - client.starts[i - 1] - period));
  Percentiles(state, jitter);
}
BENCHMARK(BM_EffectsPeerPeriodJitterUnderJack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The blocks handed over from a dummy JACK server's own process callback, as the
/// callback engine does (one block a period, a quarter period's wait for the returns):
/// the round trip of each block (a missed block counts as a period and a quarter) beside
/// the period jitter of that same callback, so that what keeping the threads awake costs
/// the audio thread shows in the same run. The three ways of waiting take turns in
/// slices of a second and a half on one server, so that the machine's load changing
/// meanwhile falls on all three alike; counters "p99_us_W", "jitter_p99_us_W" (and p50,
/// max, missed) for way W (0 on the signal, 1 woken ahead, 2 woken ahead and spinning).
class BridgeJackClient : public plat::CallbackAudioClient {
 public:
  struct Slice {
    std::vector<double> starts, trips;
  };
  BridgeJackClient() : m_samples(8192, 0.25f) {}
  /// Hands the blocks to `rig` from the next period on, recording into `slice` (null:
  /// silence); returns once the callback took the change.
  void Use(EffectsRig* rig, Slice* slice, int32_t tracks) {
    m_next = Pending{rig, slice, tracks};  // read by the callback only after the flag
    m_changed.store(true, std::memory_order_release);
    while (m_changed.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void ProcessCycle(const plat::CallbackCycle&, const float* const*, uint32_t, float* const* outputs,
                    uint32_t outputCount, uint32_t frames) override {
    for (uint32_t o = 0; o < outputCount; ++o) std::fill_n(outputs[o], frames, 0.0f);
    if (m_changed.load(std::memory_order_acquire)) {
      m_now = m_next;
      m_at = 0;
      m_changed.store(false, std::memory_order_release);
    }
    if (m_now.rig == nullptr || frames > m_samples.size()) return;
    Slice& slice = *m_now.slice;
    if (slice.starts.size() == slice.starts.capacity()) return;
    slice.starts.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count());
    SoftwareAudioBridge& bridge = m_now.rig->bridge;
    const uint64_t missed = bridge.GetMissedBlocks();
    bridge.BeginPiece(m_at, int32_t(frames), int64_t(frames) * 250000000LL / 48000);
    if (slice.starts.size() > 1) {
      slice.trips.push_back(bridge.GetMissedBlocks() != missed ? 1250000.0 * frames / 48000.0
                                                               : double(bridge.GetLastRoundTripNs()) / 1000.0);
    }
    for (int32_t t = 0; t < m_now.tracks; ++t) bridge.ProcessTrackInsert(t, m_samples.data(), int32_t(frames), 4);
    bridge.EndPiece();
    m_at += frames;
  }

 private:
  struct Pending {
    EffectsRig* rig = nullptr;
    Slice* slice = nullptr;
    int32_t tracks = 0;
  };
  Pending m_next;
  std::atomic<bool> m_changed{false};
  Pending m_now;
  std::vector<float> m_samples;
  int64_t m_at = 0;
};

void BM_EffectsPacedBlockPathUnderJack(benchmark::State& state) {
  if (JackServerFixture::FindJackd().empty()) return state.SkipWithError("jackd is not installed");
  const int32_t threads = int32_t(state.range(0));
  const int32_t effects = int32_t(state.range(1));
  JackServerFixture server;
  std::string error;
  if (!server.Start(error, 48000, kFrames)) return state.SkipWithError(error.c_str());
  auto device = plat::CreateJackCallbackAudio(server.Name());
  BridgeJackClient client;
  if (!device->Open("orvix-bridge", 0, 2, error) || !device->Start(&client, error)) {
    return state.SkipWithError(error.c_str());
  }
  constexpr int kWays = 3;
  std::vector<double> trips[kWays], jitter[kWays];
  uint64_t missed[kWays] = {};
  const double period = 1e6 * kFrames / 48000.0;
  for (auto _ : state) {
    for (int round = 0; round < 4; ++round) {
      for (int way = 0; way < kWays; ++way) {
        EffectsRig rig(kFrames, threads, false, false, 64, true, Wake(way));
        if (!LoadPassThrough(rig, effects, true)) return state.SkipWithError("the effects could not be loaded");
        BridgeJackClient::Slice slice;
        slice.starts.reserve(1000);
        slice.trips.reserve(1000);
        client.Use(&rig, &slice, effects);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        client.Use(nullptr, nullptr, 0);
        // The first periods of a slice settle the threads' pace.
        for (size_t i = 20; i < slice.starts.size(); ++i) {
          jitter[way].push_back(std::fabs(slice.starts[i] - slice.starts[i - 1] - period));
        }
        if (slice.trips.size() > 20) trips[way].insert(trips[way].end(), slice.trips.begin() + 20, slice.trips.end());
        missed[way] += rig.bridge.GetMissedBlocks();
      }
    }
  }
  device->Stop();
  device->Close();
  for (int way = 0; way < kWays; ++way) {
    const std::string w = "_" + std::to_string(way);
    for (auto* v : {&trips[way], &jitter[way]}) std::sort(v->begin(), v->end());
    if (trips[way].empty() || jitter[way].empty()) continue;
    const auto at = [](const std::vector<double>& v, size_t num, size_t den) {
      return v[std::min(v.size() - 1, v.size() * num / den)];
    };
    state.counters["p50_us" + w] = at(trips[way], 1, 2);
    state.counters["p99_us" + w] = at(trips[way], 99, 100);
    state.counters["max_us" + w] = trips[way].back();
    state.counters["jitter_p50_us" + w] = at(jitter[way], 1, 2);
    state.counters["jitter_p99_us" + w] = at(jitter[way], 99, 100);
    state.counters["missed" + w] = double(missed[way]);
  }
}
BENCHMARK(BM_EffectsPacedBlockPathUnderJack)
    ->ArgsProduct({{1, 2, 4}, {8}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
