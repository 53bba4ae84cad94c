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
/// the round trip of each block ("p99_us"; a missed block counts as a period and a
/// quarter) beside the period jitter of that same callback ("jitter_p99_us"), so that
/// what keeping the threads awake costs the audio thread shows in the same run.
class BridgeJackClient : public plat::CallbackAudioClient {
 public:
  BridgeJackClient(EffectsRig& rig, int32_t tracks) : m_rig(rig), m_tracks(tracks), m_samples(8192, 0.25f) {
    starts.assign(4000, 0.0);
    trips.assign(4000, 0.0);
  }
  void ProcessCycle(const plat::CallbackCycle&, const float* const*, uint32_t, float* const* outputs,
                    uint32_t outputCount, uint32_t frames) override {
    for (uint32_t o = 0; o < outputCount; ++o) std::fill_n(outputs[o], frames, 0.0f);
    const size_t k = count.load(std::memory_order_relaxed);
    if (k >= starts.size() || frames > m_samples.size()) return;
    starts[k] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const uint64_t missed = m_rig.bridge.GetMissedBlocks();
    m_rig.bridge.BeginPiece(m_at, int32_t(frames), int64_t(frames) * 250000000LL / 48000);
    if (k > 0) {
      trips[k - 1] = m_rig.bridge.GetMissedBlocks() != missed ? 1250000.0 * frames / 48000.0
                                                              : double(m_rig.bridge.GetLastRoundTripNs()) / 1000.0;
    }
    for (int32_t t = 0; t < m_tracks; ++t) m_rig.bridge.ProcessTrackInsert(t, m_samples.data(), int32_t(frames), 4);
    m_rig.bridge.EndPiece();
    m_at += frames;
    count.store(k + 1, std::memory_order_release);
  }
  std::vector<double> starts, trips;
  std::atomic<size_t> count{0};

 private:
  EffectsRig& m_rig;
  int32_t m_tracks;
  std::vector<float> m_samples;
  int64_t m_at = 0;
};

void BM_EffectsPacedBlockPathUnderJack(benchmark::State& state) {
  if (JackServerFixture::FindJackd().empty()) return state.SkipWithError("jackd is not installed");
  const int32_t threads = int32_t(state.range(0));
  const int32_t effects = int32_t(state.range(1));
  EffectsRig rig(kFrames, threads, false, false, 64, true, Wake(state.range(2)));
  if (!LoadPassThrough(rig, effects, true)) return state.SkipWithError("the effects could not be loaded");
  JackServerFixture server;
  std::string error;
  if (!server.Start(error, 48000, kFrames)) return state.SkipWithError(error.c_str());
  auto device = plat::CreateJackCallbackAudio(server.Name());
  BridgeJackClient client(rig, effects);
  if (!device->Open("orvix-bridge", 0, 2, error) || !device->Start(&client, error)) {
    return state.SkipWithError(error.c_str());
  }
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(6));
  device->Stop();
  device->Close();
  const size_t n = client.count.load(std::memory_order_acquire);
  const double period = 1e6 * kFrames / 48000.0;
  std::vector<double> jitter;
  // The first periods settle the server and the threads' pace.
  for (size_t i = 20; i < n; ++i) jitter.push_back(std::fabs(client.starts[i] - client.starts[i - 1] - period));
  std::vector<double> trips(client.trips.begin() + std::min<size_t>(20, n), client.trips.begin() + (n > 0 ? n - 1 : 0));
  Percentiles(state, trips);
  std::sort(jitter.begin(), jitter.end());
  if (!jitter.empty()) {
    state.counters["jitter_p50_us"] = jitter[jitter.size() / 2];
    state.counters["jitter_p99_us"] = jitter[std::min(jitter.size() - 1, jitter.size() * 99 / 100)];
    state.counters["jitter_max_us"] = jitter.back();
  }
  state.counters["missed"] = double(rig.bridge.GetMissedBlocks());
}

BENCHMARK(BM_EffectsPacedBlockPathUnderJack)
    ->ArgsProduct({{1, 2, 4}, {8}, {int(Wake::kOnSignal), int(Wake::kEarly), int(Wake::kEarlySpin)}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
