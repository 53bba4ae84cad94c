// Studio-model reads and sets against their plain peers: an atomic int load for a
// read, a std::map insert for a set (the cheapest keyed store of a value).
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>

#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"

namespace {

StudioModel& StartedModel() {
  static StudioModel* model = [] {
    auto* m = new StudioModel();
    m->StartUp();
    return m;
  }();
  return *model;
}

class NullSubscriber : public StudioModelSubscriber {
 public:
  void IntSubscriber(int32_t, int32_t, int32_t, int32_t value, int32_t) override { benchmark::DoNotOptimize(value); }
};

// Lock-free reads of an int value, on one thread and on eight.
void BM_StudioGetIntParameter(benchmark::State& state) {
  StudioModel& model = StartedModel();
  int32_t channel = state.thread_index() % 192;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.GetIntParameter(studio::MT_TRACK, channel, studio::FADER_LEVEL));
    channel = channel == 191 ? 0 : channel + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StudioGetIntParameter)->Threads(1)->Threads(8)->UseRealTime();

void BM_AtomicIntLoad(benchmark::State& state) {
  static std::atomic<int32_t> cells[192];
  int32_t channel = state.thread_index() % 192;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cells[channel].load(std::memory_order_acquire));
    channel = channel == 191 ? 0 : channel + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicIntLoad)->Threads(1)->Threads(8)->UseRealTime();

// Sets with the default handler and, first, no subscriber; then with N subscribers.
void BM_StudioSetIntParameter(benchmark::State& state) {
  StudioModel& model = StartedModel();
  const int subscribers = int(state.range(0));
  std::vector<Ptr<StudioModelSubscriber>> held;
  for (int i = 0; i < subscribers; ++i) {
    held.emplace_back(new NullSubscriber);
    model.SubscribeIntParameter(studio::MT_TRACK, 5, studio::LR_PAN, held.back());
  }
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.SetIntParameter(studio::MT_TRACK, 5, studio::LR_PAN, value));
    value = value == 1000 ? -1000 : value + 1;
  }
  for (auto& s : held) model.UnsubscribeIntParameter(studio::MT_TRACK, 5, studio::LR_PAN, s);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StudioSetIntParameter)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

void BM_StdMapInsert(benchmark::State& state) {
  std::map<int32_t, int32_t> values;
  int32_t key = 0;
  for (auto _ : state) {
    values.insert_or_assign(key, key);
    key = key == 4095 ? 0 : key + 1;
  }
  benchmark::DoNotOptimize(values.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapInsert);

}  // namespace
