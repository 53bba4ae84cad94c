// The metering thread's tick with all 511 meters read, beside its peer: a plain peak
// pass over the same readings (clamp, dB, scale index and running peak per meter), the
// arithmetic floor of the work. The tick is driven by hand on a manual clock 16 ms
// apart, so "load%" is the share of one core the metering thread needs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "base/Clock.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMetering.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"

using namespace studio;

namespace {

constexpr int kMeters = 511;
constexpr int kRows = 64;

/// 64 ticks of readings for 511 meters: levels that move like programme material.
std::vector<float> MakeReadings() {
  std::mt19937 random(55);
  std::normal_distribution<float> step(0.0f, 3.0f);
  std::vector<float> rows(std::size_t(kRows) * kMeters);
  std::vector<float> db(kMeters, -20.0f);
  for (int t = 0; t < kRows; ++t) {
    for (int m = 0; m < kMeters; ++m) {
      db[std::size_t(m)] = std::clamp(db[std::size_t(m)] + step(random), -90.0f, 3.0f);
      rows[std::size_t(t) * kMeters + std::size_t(m)] = std::pow(10.0f, db[std::size_t(m)] / 20.0f);
    }
  }
  return rows;
}

/// The share of one core a tick every 16 ms costs, in percent.
double LoadPercent(double seconds, double ticks) { return ticks > 0 ? seconds / ticks / 0.016 * 100.0 : 0.0; }

class MeterEngine : public AudioProcessor {
 public:
  std::vector<float> rows = MakeReadings();
  int row = 0;
  bool ReadMeterLevels(int32_t count, float* levels, int32_t& read, const int32_t*) override {
    read = std::min(count, kMeters);
    std::copy_n(rows.begin() + std::ptrdiff_t(row) * kMeters, read, levels);
    row = (row + 1) % kRows;
    return true;
  }
  bool ReadVuMeters(float& left, float& right) override {
    left = rows[std::size_t(row) * kMeters];
    right = rows[std::size_t(row) * kMeters + 1];
    return true;
  }
};

/// Counts what the meters publish, as a console surface subscribed to them would.
class CountingSubscriber : public StudioModelSubscriber {
 public:
  int64_t sets = 0;
  void IntSubscriber(int32_t, int32_t, int32_t, int32_t, int32_t) override { ++sets; }
};

void BM_MeteringTick511(benchmark::State& state) {
  ScopedManualClock clock;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  MeterEngine engine;
  {
    AudioProcessorMetering metering(&engine, false);
    Ptr<CountingSubscriber> counter(new CountingSubscriber);
    for (int32_t p : {METER_LED, PEAK_LEVEL, PEAK_LED, AVERAGE_LEVEL}) model.SubscribeIntParameter(MT_METERING, -1, p, counter);
    // 16-segment bars, peak LEDs held 2.5 s, every fourth meter averaged.
    for (int32_t m = 0; m < kMeters; ++m) {
      model.SetIntParameter(MT_METERING, m, SEGMENT_COUNT, 16);
      if (m % 4 == 0) {
        metering.SetMeterMap(m, m);
        model.SetIntParameter(MT_METERING, m, AVERAGING_TIME, 1);
      }
    }
    model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, 1);
    counter->sets = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      clock->AdvanceMilliseconds(AudioProcessorMetering::kTickMilliseconds);
      metering.UpdateMeters();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ticks = double(state.iterations());
    state.counters["sets/tick"] = benchmark::Counter(double(counter->sets) / ticks);
    // Seconds per tick over 16 ms, in percent of one core.
    state.counters["load%"] = benchmark::Counter(LoadPercent(seconds, ticks));
    for (int32_t p : {METER_LED, PEAK_LEVEL, PEAK_LED, AVERAGE_LEVEL}) model.UnsubscribeIntParameter(MT_METERING, -1, p, counter);
  }
  AudioRouter::GetInstance().Clear();
}
BENCHMARK(BM_MeteringTick511);

void BM_MeteringPeer_PlainPeakPass511(benchmark::State& state) {
  const std::vector<float> rows = MakeReadings();
  std::vector<float> levels(kMeters);
  std::vector<int32_t> peaks(kMeters, -200);
  std::vector<int32_t> positions(kMeters, 0);
  int row = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::copy_n(rows.begin() + std::ptrdiff_t(row) * kMeters, kMeters, levels.begin());
    row = (row + 1) % kRows;
    for (int m = 0; m < kMeters; ++m) {
      const float x = std::clamp(levels[std::size_t(m)], 1e-6f, 12.0f);
      const float db = float(20.0 * std::log10(double(x)));
      peaks[std::size_t(m)] = std::max(peaks[std::size_t(m)], int32_t(db * 10.0f));
      positions[std::size_t(m)] = AudioProcessorMetering::LevelToScaleIndex(db);
    }
    benchmark::DoNotOptimize(peaks.data());
    benchmark::DoNotOptimize(positions.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["load%"] = benchmark::Counter(LoadPercent(seconds, double(state.iterations())));
}
BENCHMARK(BM_MeteringPeer_PlainPeakPass511);

}  // namespace
