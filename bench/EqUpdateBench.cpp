// The EQ's update thread draining a band update of every band of 100 processing
// indices (800 updates, one per 1 ms wait on hardware of version 340 on), beside its
// peer: the same number of bare 1 ms waits on an event, the floor the design sets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/SyncEvent.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEffect.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorPluginHost.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

using namespace studio;

namespace {

// Measures how long the EQ takes to work off its pending updates when EQ_TYPE is set on 100 tracks
// with 8 bands each. A stub plug-in supplies effects that answer at once, and a stub engine maps
// tracks to EQ indices and merely counts coefficient writes, so little but the EQ's own pacing is
// left to measure. The second benchmark does the same number of bare waits.
constexpr int32_t kIndices = 100;

/// An effect that answers an update with four coefficients and a gain.
class QuickEffect : public VProcessorPluginEffect {
 public:
  // The host must be set before an update is dispatched, since Dispatch calls it without a null
  // check.
  void SetHost(AudioProcessorEffect* host) override { m_host = host; }
  int32_t Dispatch(int32_t number, int32_t, PluginDispatchValue* value) override {
    if (number == 3) {
      // Kinds 0 to 4 give five notifications per update, each for the band passed in the value.
      for (int32_t kind = 0; kind <= 4; ++kind) {
        EqCoefficientMessage m{kind, 1.0, 0, value->value.i};
        m_host->Notify(1, &m);
      }
    }
    // The effect, made with new in CreateEffect, ends its own life on this number; nothing may
    // touch a member afterwards.
    if (number == 1) delete this;
    return 1;
  }

 private:
  AudioProcessorEffect* m_host = nullptr;
};

class QuickPlugin : public AudioProcessorPlugin {
 public:
  QuickPlugin() : AudioProcessorPlugin(AudioProcessorEq::kHostKind, 1, u"Bench EQ", kEffectPerBand, 0) {}
  VProcessorPluginEffect* CreateEffect() override { return new QuickEffect; }
};

class EqEngine : public AudioProcessor {
 public:
  int64_t writes = 0;
  int32_t GetEqIndex(int32_t module, int32_t channel, int32_t) override {
    return module == MT_TRACK && channel < kIndices ? channel : -1;
  }
  // The inverse of GetEqIndex: track 57 has index 57, and index 57 leads back to track 57, element
  // 0.
  bool GetEqLocation(int32_t index, int32_t& module, int32_t& channel, int32_t& element) override {
    module = MT_TRACK;
    channel = index;
    element = 0;
    return true;
  }
  int32_t GetHardwareEqBands() override { return 8; }
  void WriteEqCoefficient(int32_t, int32_t, int32_t, double, int32_t) override { ++writes; }
};

void BM_EqUpdateDrain800(benchmark::State& state) {
  // The source is set before the processors are created and taken away again at the end, so that
  // it does not outlast this benchmark.
  PluginHostRegistry::SetPluginSource([] { return std::vector<Ptr<AudioProcessorPlugin>>{new QuickPlugin}; });
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  EqEngine engine;
  engine.SetHardwareVersion(340);
  engine.CreateProcessors();
  manager.ChangeEngineConfig(0, EngineDescription{340});
  AudioProcessorEq& eq = *engine.GetEq();
  for (auto _ : state) {
    // The clock runs until the pending count is seen at zero; polling in 1 ms sleeps can add about
    // a millisecond to the result.
    for (int32_t track = 0; track < kIndices; ++track) model.SetIntParameter(MT_TRACK, track, EQ_TYPE, 1);
    while (eq.GetPendingCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["updates"] = benchmark::Counter(double(kIndices) * 8);
  engine.DestroyProcessors();
  AudioRouter::GetInstance().Clear();
  PluginHostRegistry::SetPluginSource(nullptr);
}
BENCHMARK(BM_EqUpdateDrain800)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EqUpdateDrainPeer_BareWaits800(benchmark::State& state) {
  SyncEvent event(true);
  for (auto _ : state) {
    // Nothing here signals the event, so the 100 x 8 waits run out one by one, at least about 0.8
    // s an iteration.
    for (int i = 0; i < kIndices * 8; ++i) event.Wait(1);
  }
}
BENCHMARK(BM_EqUpdateDrainPeer_BareWaits800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
