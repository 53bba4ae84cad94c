// The metering thread and the EQ's update thread running while other threads change
// the parameters their handlers serve, and the engine's configuration changes. The two
// threads on the EQ take at most a hundred turns each for each reading of the metering
// thread (base/tests/StressPace.h): looping freely on the studio model, they kept the
// metering and EQ threads from it for seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEffect.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorMetering.h"
#include "mixer/AudioProcessorPluginHost.h"
#include "mixer/AudioRouter.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

using namespace studio;

namespace {

std::chrono::milliseconds RunTime() {
  const char* seconds = std::getenv("ORVIX_STRESS_SECONDS");
  return std::chrono::milliseconds(seconds != nullptr ? std::atoi(seconds) * 1000 : 3000);
}

std::atomic<int64_t> g_dispatches{0};

/// An effect that answers every update with a coefficient and a gain message.
class BusyEffect : public VProcessorPluginEffect {
 public:
  void SetHost(AudioProcessorEffect* host) override { m_host = host; }
  int32_t Dispatch(int32_t number, int32_t, PluginDispatchValue* value) override {
    ++g_dispatches;
    if (number == 3) {
      EqCoefficientMessage coefficient{1, 0.5, 1, value->value.i};
      m_host->Notify(1, &coefficient);
      EqCoefficientMessage gain{0, 1.5, 2, value->value.i};
      m_host->Notify(1, &gain);
    }
    if (number == 1) delete this;
    return 1;
  }

 private:
  AudioProcessorEffect* m_host = nullptr;
};

class BusyPlugin : public AudioProcessorPlugin {
 public:
  using AudioProcessorPlugin::AudioProcessorPlugin;
  VProcessorPluginEffect* CreateEffect() override { return new BusyEffect; }
};

/// Readings from the metering thread, indices and locations for tracks 0..31.
class BusyEngine : public AudioProcessor {
 public:
  std::atomic<int64_t> reads{0}, writes{0};
  StressPace readPace{100};  // a step for each reading
  bool ReadMeterLevels(int32_t count, float* levels, int32_t& read, const int32_t*) override {
    thread_local std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 1.5f);
    read = count;
    for (int32_t i = 0; i < count; ++i) levels[i] = level(random);
    ++reads;
    readPace.Step();
    return true;
  }
  bool ReadVuMeters(float& left, float& right) override {
    left = 0.3f;
    right = 0.2f;
    return true;
  }
  bool ReadGainReduction(int32_t, float& c, float& g, float& l) override {
    c = 0.5f;
    g = 1.0f;
    l = 0.1f;
    return true;
  }
  int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t) override {
    return module == MT_TRACK && channel < 32 ? channel : -1;
  }
  int32_t GetEqIndex(int32_t module, int32_t channel, int32_t) override {
    return module == MT_TRACK && channel < 32 ? channel : -1;
  }
  bool GetEqLocation(int32_t index, int32_t& module, int32_t& channel, int32_t& element) override {
    module = MT_TRACK;
    channel = index;
    element = 0;
    return true;
  }
  int32_t GetHardwareEqBands() override { return 8; }
  void WriteEqCoefficient(int32_t, int32_t, int32_t, double, int32_t) override { ++writes; }
};

}  // namespace

TEST(ConsoleProcessorsStress, HandlersAgainstTheMeteringAndEqThreads) {
  PluginHostRegistry::SetPluginSource([] {
    return std::vector<Ptr<AudioProcessorPlugin>>{new BusyPlugin(1, 1, u"Per band", 1, 0),
                                                  new BusyPlugin(1, 2, u"Shared", 0, 6)};
  });
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  BusyEngine engine;
  engine.SetHardwareVersion(340);
  engine.CreateProcessors();
  manager.ChangeEngineConfig(0, EngineDescription{320});
  model.SetIntParameter(MT_SYSTEM, 0, CURR_SEL_MODULE, (MT_TRACK << 16) | 3);
  for (int32_t m = 0; m < 64; ++m) model.SetIntParameter(MT_METERING, m, SEGMENT_COUNT, 12);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Two threads on the EQ: types, band values, in switches and levels.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(unsigned(100 + t));
      StressPace::Turns turns(engine.readPace);
      while (!stop.load() && turns.Take()) {
        const int32_t track = int32_t(random() % 32);
        switch (random() % 5) {
          case 0:
            model.SetIntParameter(MT_TRACK, track, EQ_TYPE, 1 + int32_t(random() % 2));
            break;
          case 1:
            model.SetIntParameter(MT_TRACK, track, BAND_GAIN_0 + int32_t(random() % 8), int32_t(random() % 300) - 150);
            break;
          case 2:
            model.SetIntParameter(MT_TRACK, track, EQ_IN, int32_t(random() % 2));
            break;
          case 3:
            model.SetIntParameter(MT_TRACK, track, EQ_LEVEL, int32_t(random() % 200) - 100);
            break;
          default:
            model.SetIntParameter(MT_TRACK, track, COMP_IN, int32_t(random() % 2));
            model.SetIntParameter(MT_TRACK, track, DYN_GAIN, int32_t(random() % 100));
            break;
        }
      }
    });
  }
  // One thread on the meters' settings.
  threads.emplace_back([&] {
    std::mt19937 random(300);
    AudioProcessorMetering* metering = engine.GetMetering();
    float level = 0;
    while (!stop.load()) {
      const int32_t meter = int32_t(random() % 64);
      switch (random() % 6) {
        case 0:
          model.SetIntParameter(MT_METERING, meter, SEGMENT_COUNT, 8 + int32_t(random() % 16));
          break;
        case 1:
          model.SetIntParameter(MT_METERING, 0, PEAK_HOLD_MODE, int32_t(random() % 4));
          break;
        case 2:
          model.SetIntParameter(MT_METERING, meter, AVERAGING_TIME, int32_t(random() % 2));
          break;
        case 3:
          metering->SetMeterMap(meter, int32_t(random() % 3) - 1);
          break;
        case 4:
          model.SetIntParameter(MT_SYSTEM, 0, VU_TRIM_LEFT, int32_t(random() % 60));
          break;
        default:
          engine.GetAverageLevel(meter, level);
          model.SetIntParameter(MT_METERING, meter, PEAK_LEVEL, -1000);
          break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  // Meanwhile the rate and the configuration change on this thread: for the run time at
  // least, then on (to a deadline) until every side has had the turns checked below, as a
  // starved machine may give the threads fewer than a quiet one.
  const auto began = std::chrono::steady_clock::now();
  const auto turnsTaken = [&] { return engine.reads.load() > 5 && engine.writes.load() > 0 && g_dispatches.load() > 0; };
  int changes = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(120) || (elapsed >= RunTime() && turnsTaken())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.SetSampleRate(changes % 2 == 0 ? 96000 : 48000);
    manager.ChangeEngineConfig(changes % 2, EngineDescription{320});
    ++changes;
  }
  stop.store(true);
  engine.readPace.End();
  for (std::thread& t : threads) t.join();

  EXPECT_GT(engine.reads.load(), 5);
  EXPECT_GT(engine.writes.load(), 0);
  EXPECT_GT(g_dispatches.load(), 0);
  engine.DestroyProcessors();
  AudioRouter::GetInstance().Clear();
  PluginHostRegistry::SetPluginSource(nullptr);
}
