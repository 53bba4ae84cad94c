// The mixer matrix's full recomputations (a solo toggle, a bus format change) with 230
// inputs and the stem pool filled, beside their peer: the same number of bare pan-law
// gains (cos, cos and log10 in a plain loop), the arithmetic floor of the work.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

using namespace studio;

namespace {

/// Tracks 0..191 and lives 0..37 are the 230 matrix inputs; crosspoints are counted.
class CountingProcessor : public AudioProcessor {
 public:
  int64_t crosspoints = 0;
  void SetCrosspoint(int32_t input, int32_t stem, int32_t gain, bool, bool) override {
    crosspoints += 1;
    benchmark::DoNotOptimize(input + stem + gain);
  }
  int32_t GetMatrixChannel(int32_t module, int32_t channel) override {
    if (module == MT_TRACK && channel >= 0 && channel < 192) return channel;
    if (module == MT_LIVE && channel >= 0 && channel < 38) return 192 + channel;
    return -1;
  }
  bool GetModuleChannel(int32_t input, int32_t& module, int32_t& channel) override {
    if (input < 0 || input >= 230) return false;
    module = input < 192 ? MT_TRACK : MT_LIVE;
    channel = input < 192 ? input : input - 192;
    return true;
  }
};

/// A console with every input open and 100 stems in use: main 5.1, 8 stereo subs,
/// 24 stereo auxes, a stereo solo bus and 28 mono multitrack buses.
struct Console {
  StudioModel model;
  ResourceManager manager{&model};
  CountingProcessor processor;
  Console() {
    model.StartUp();
    processor.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{330});
    model.SetIntParameter(MT_M_BUS, 0, BUS_FORMAT, 6);
    for (int32_t n = 0; n < 8; ++n) model.SetIntParameter(MT_B_BUS, n, BUS_FORMAT, 2);
    for (int32_t n = 0; n < 24; ++n) model.SetIntParameter(MT_AUX_BUS, n, BUS_FORMAT, 2);
    model.SetIntParameter(MT_SOLO_BUS, 0, BUS_FORMAT, 2);
    for (int32_t n = 0; n < 28; ++n) model.SetIntParameter(MT_MT_BUS, n, BUS_FORMAT, 1);
    for (int32_t i = 0; i < 230; ++i) {
      const int32_t module = i < 192 ? MT_TRACK : MT_LIVE;
      const int32_t c = i < 192 ? i : i - 192;
      model.SetIntParameter(module, c, MUTE, 0);
      model.SetIntParameter(module, c, FADER_LEVEL, -100);
      model.SetIntParameter(module, c, M_ASSIGN, 0x4000 | 0x3FE);
      model.SetIntParameter(module, c, LR_PAN, (i * 37) % 2000 - 1000);
    }
  }
  ~Console() {
    processor.DestroyProcessors();
    AudioRouter::GetInstance().Clear();
  }
};

void BM_MatrixSoloToggle(benchmark::State& state) {
  Console console;
  int32_t on = 1;
  const int64_t before = console.processor.crosspoints;
  for (auto _ : state) {
    console.model.SetIntParameter(MT_TRACK, 7, SOLO, on);
    on = 1 - on;
  }
  state.counters["crosspoints"] =
      benchmark::Counter(double(console.processor.crosspoints - before) / double(state.iterations()));
}
BENCHMARK(BM_MatrixSoloToggle)->Unit(benchmark::kMillisecond);

void BM_MatrixBusFormatChange(benchmark::State& state) {
  Console console;
  int32_t format = 1;
  for (auto _ : state) {
    console.model.SetIntParameter(MT_B_BUS, 0, BUS_FORMAT, format);
    format = 3 - format;
  }
}
BENCHMARK(BM_MatrixBusFormatChange)->Unit(benchmark::kMillisecond);

// The peer: the pan-law gains of one full pass (230 inputs x 100 stems) in a bare loop.
void BM_BarePanLawPass(benchmark::State& state) {
  const double bend = 0.33;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < 230 * 100; ++i) {
      const double d = (i % 1000) / 1000.0;
      const double t = (1 - std::cos(d * M_PI / 2)) * (1 - bend) + bend * d;
      const double g = (1 + std::cos(t * M_PI)) / 2;
      sum += g > 0 ? int64_t(200 * std::log10(g)) : -10000;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BarePanLawPass)->Unit(benchmark::kMillisecond);

}  // namespace
