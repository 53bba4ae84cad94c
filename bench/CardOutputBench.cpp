// The simulated output card. "CardPlayFrame": one frame period of play-out at 720 x 576
// 8-bit: the card's video cache loads the frame ahead into the card ring (black,
// barcode stamped, display entry), the card takes one picture and one frame of sound
// into a sink that keeps nothing. Its peer "CardFrameMemcpy" copies the same 829,440
// bytes once; the frame period (40 ms) is the limit. "CardSyncMinute": 60 simulated
// seconds of play with the card's clock 0.1 % fast and a v-sync every 40 ms; the
// counters give the largest measured offset (ms) and the nudges made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engines/VAudioEngine.h"
#include "mixer/Mixer.h"
#include "platform/VideoOutputDevice.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "video/DecklinkVideoCache.h"

namespace {

class StillEngine : public VAudioEngine {
 public:
  SAMPLE64 time;
  bool SetSampleRate(const EngineSampleRate&) override { return true; }
  EngineSampleRate GetSampleRate() override { return {}; }
  bool SetBytesPerSample(int32_t) override { return true; }
  int32_t GetBytesPerSample() override { return 2; }
  bool Start() override { return true; }
  bool Shutdown() override { return true; }
  bool Reinitialise() override { return true; }
  int32_t GetNumInputChannels() override { return 0; }
  int32_t GetNumOutputChannels() override { return 2; }
  bool RecordAt(const SAMPLE64&) override { return false; }
  bool SetPlaySpeed(int32_t) override { return true; }
  bool Play() override { return true; }
  bool PlayReverse() override { return true; }
  bool Stop() override { return true; }
  bool StopAt(const SAMPLE64&) override { return true; }
  int32_t GetPlaySpeed() override { return 10000; }
  bool IsPlaying() override { return true; }
  bool IsRecording() override { return false; }
  void PeriodicRoutine() override {}
  void Jog() override {}
  void JogBy(int64_t) override {}
  void GetJogTarget(SAMPLE64& target) override { target = time; }
  void JogTo(const SAMPLE64& t) override { time = t; }
  void GetCurrentTime(SAMPLE64& t) override { t = time; }
  bool SetCurrentTime(const SAMPLE64& t) override {
    time = t;
    return true;
  }
  void CreateMixer(const Ptr<Mixer>&) override {}
  Ptr<Mixer> GetMixer() override { return Ptr<Mixer>(); }
  int32_t GetMaxPlaySpeed() override { return 80000; }
};

struct Rig {
  Rig() {
    // One settings folder for the process, removed when it ends (the settings store
    // may still write to it after the last rig).
    static const std::string folder = [] {
      char pattern[] = "/tmp/orvix-cardbench-XXXXXX";
      if (mkdtemp(pattern) == nullptr) return std::string();
      static std::string made = pattern;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
      });
      return made;
    }();
    if (!folder.empty()) setenv("QUILLON_CONFIG_DIR", folder.c_str(), 1);
    SetSystemFrameRate(FrameRate(25, 1));
    SetSystemSampleRate(48000, 1);
    SetConfigCommandLine(u"-BARCODE");
    cache = std::make_unique<DecklinkVideoCache>(&card, &engine);
    cache->GetGraph().SetSleeper([](int32_t) {});
    cache->CreateCache(0, 0);
    cache->SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
    std::string error;
    card.SetSink(&sink, error);
    cache->SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
  }
  ~Rig() { cache.reset(); }
  ScopedManualClock clock;
  StillEngine engine;
  plat::VideoOutputDevice card{[] { return CurrentClock().Counter(); }};
  plat::NullVideoSink sink;
  std::unique_ptr<DecklinkVideoCache> cache;
};

void CardPlayFrame(benchmark::State& state) {
  Rig rig;
  int64_t f = 0;
  for (auto _ : state) {
    rig.clock->AdvanceMilliseconds(40);
    rig.engine.time = SAMPLE64(int64_t(f * 1920));
    rig.cache->LoadVideoFrameIntoCache(FRAME(int32_t(f + 8)), 10000, false);
    benchmark::DoNotOptimize(rig.card.Service());
    ++f;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_ms_limit"] = 40;
}
BENCHMARK(CardPlayFrame)->Unit(benchmark::kMicrosecond);

void CardFrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(720 * 576 * 2, 0x80), to(720 * 576 * 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CardFrameMemcpy)->Unit(benchmark::kMicrosecond);

void CardSyncMinute(benchmark::State& state) {
  double worst = 0.0;
  int nudges = 0;
  for (auto _ : state) {
    Rig rig;
    rig.card.SetDrift(1000.0);
    const int64_t start = rig.clock->Counter();
    for (int64_t ms = 1; ms <= 60000; ++ms) {
      rig.clock->AdvanceMilliseconds(1);
      rig.engine.time = SAMPLE64(int64_t((rig.clock->Counter() - start) * 48 / 1000000));
      if (ms % 40 == 0) {
        rig.cache->UpdateSync(uint32_t(ms / 40), rig.clock->Counter() / 1000000, 0, rig.engine.time, rig.engine.time);
        worst = std::max(worst, std::fabs(rig.cache->GetLastMeasurement()));
      }
      rig.card.Service();
    }
    nudges = rig.cache->GetNudges();
  }
  state.counters["worst_offset_ms"] = worst * 1000.0;
  state.counters["nudges"] = nudges;
}
BENCHMARK(CardSyncMinute)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
