// Track caches: a complete set-up of 64 default-size rings (860,160 float samples
// each) and the forward extensions of 64 rings while playing, from a playlist stand-in
// whose render is a plain fill, so the figures are the cache's own cost (ring writes,
// bookkeeping); samples/s counts rendered samples. GetSamples: one 512-sample read.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/Ptr.h"
#include "media/audio/AudioCache.h"

namespace {

class RampSource : public AudioCacheSource {
 public:
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t, bool, bool, bool) override {
    float* out = static_cast<float*>(buffer);
    const float base = float(time.GetSamples());
    for (int32_t i = 0; i < count; ++i) out[i] = base + float(i);
    return true;
  }
};

class BenchEngine : public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return velocity; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  double velocity = 1;
  int64_t position = 1000000;
};

void BM_SetupSixtyFourTracks(benchmark::State& state) {
  std::vector<Ptr<AudioCache>> caches;
  for (int t = 0; t < 64; ++t) caches.emplace_back(new AudioCache());
  RampSource source;
  BenchEngine engine;
  for (auto _ : state) {
    for (auto& cache : caches) benchmark::DoNotOptimize(cache->SetupCache(source, engine, true, false, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * 64 * int64_t(caches[0]->GetCapacity()));
}
BENCHMARK(BM_SetupSixtyFourTracks)->Unit(benchmark::kMillisecond);

void BM_RefillSixtyFourTracksPlaying(benchmark::State& state) {
  std::vector<Ptr<AudioCache>> caches;
  for (int t = 0; t < 64; ++t) caches.emplace_back(new AudioCache());
  RampSource source;
  BenchEngine engine;
  for (auto& cache : caches) cache->SetupCache(source, engine, true, false, nullptr);
  int64_t rendered = 0;
  for (auto _ : state) {
    engine.position += 48000;  // one second of play per pass: 48,000 samples per track
    for (auto& cache : caches) benchmark::DoNotOptimize(cache->UpdateCache(source, engine, false, nullptr));
    rendered += 64 * 48000;
  }
  state.SetItemsProcessed(rendered);
}
BENCHMARK(BM_RefillSixtyFourTracksPlaying)->Unit(benchmark::kMillisecond);

void BM_GetSamples512(benchmark::State& state) {
  Ptr<AudioCache> cache(new AudioCache());
  RampSource source;
  BenchEngine engine;
  cache->SetupCache(source, engine, true, false, nullptr);
  std::vector<float> out(512);
  int64_t at = engine.position;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache->GetSamples(out.data(), 512, nullptr, nullptr, SAMPLE64(at)));
    at += 512;
    if (at > engine.position + 600000) at = engine.position;
  }
}
BENCHMARK(BM_GetSamples512);

}  // namespace
