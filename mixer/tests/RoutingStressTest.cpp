// Patching from several threads while sources come and go and the patch table is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/RoutingTestSupport.h"

using namespace studio;

namespace {

std::chrono::milliseconds RouteRunTime() {
  const char* seconds = std::getenv("ORVIX_STRESS_SECONDS");
  return std::chrono::milliseconds(seconds != nullptr ? std::atoi(seconds) * 1000 : 5000);
}

}  // namespace

TEST(RoutingStress, PatchersRegistrarsAndReadersTogether) {
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  manager.ChangeEngineConfig(0, EngineDescription{330});  // unregistering patched sources warns
  AudioProcessor processor;                               // neutral: the processor inputs connect to nothing
  AudioRouter& router = AudioRouter::GetInstance();
  constexpr int kSources = 6;
  constexpr int kPatchers = 4;
  std::vector<int32_t> sources;
  for (int i = 0; i < kSources; ++i) {
    sources.push_back(model.GetIntParameter(MT_AUDIO_IN, i, AUDIO_INPUT));
    router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(sources.back(), i)));
  }
  for (int t = 0; t < kPatchers; ++t) {
    router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(
                                   model.EncodeParameterCode(-1, MT_TRACK, t, CH_INPUT), 1, t)),
                               false);
  }

  std::atomic<bool> stop{false};
  std::atomic<int64_t> patches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPatchers; ++t) {
    threads.emplace_back([&, t] {
      unsigned n = unsigned(t);
      while (!stop.load()) {
        n = n * 1103515245u + 12345u;
        const int32_t value = (n >> 8) % 4 == 0 ? 0 : sources[(n >> 12) % kSources];
        if (model.SetIntParameter(MT_TRACK, t, CH_INPUT, value)) patches.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {  // sources come and go
    unsigned n = 99;
    while (!stop.load()) {
      n = n * 1103515245u + 12345u;
      const int i = int((n >> 10) % kSources);
      router.UnregisterSource(sources[std::size_t(i)]);
      router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(sources[std::size_t(i)], i)));
    }
  });
  threads.emplace_back([&] {  // the patch table is read
    while (!stop.load()) {
      for (int32_t s : sources) {
        model.CountPatches(s);
        for (int32_t m = -1, c = 0, p = 0; model.NextPatchedDestination(s, m, c, p);) {
        }
      }
      model.GetPatchTable();
      router.CountSources();
    }
  });
  // The run time at least, then on (to a deadline) until a patch was made: starved
  // patchers may not have made one yet.
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(RouteRunTime());
  while (patches.load() == 0 && std::chrono::steady_clock::now() - began < RouteRunTime() + std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_GT(patches.load(), 0);

  // Every destination is in the table under the source it holds, and only there.
  for (int t = 0; t < kPatchers; ++t) {
    const int32_t value = model.GetIntParameter(MT_TRACK, t, CH_INPUT);
    const int32_t code = model.EncodeParameterCode(-1, MT_TRACK, t, CH_INPUT);
    for (int32_t s : sources) {
      const std::vector<int32_t> ds = model.GetPatchedDestinations(s);
      const bool listed = std::find(ds.begin(), ds.end(), code) != ds.end();
      EXPECT_EQ(listed, s == value) << t;
    }
  }
  router.Clear();
  model.ShutDown();
}
