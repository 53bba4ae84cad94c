// The callback engine under threads: a device thread runs periods back to back while
// the transport changes speed, stops, loops, jogs and records, a reader samples the
// play head, and the mixer and the sample source are replaced under the periods. Every
// period writes every output, and everything ends stopped. The reader takes a few turns
// for each step of the transport (base/tests/StressPace.h), so that its locks never keep
// the transport waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "base/tests/StressPace.h"
#include "engines/AsioAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "mixer/Mixer.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

class RampSource : public EngineSampleSource {
 public:
  const char* GetClassName() const override { return "RampSource"; }
  bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) override {
    const double t0 = time.GetSamples();
    for (int32_t i = 0; i < count; ++i) left[i] = right[i] = float(std::fmod(t0 + i, 1000.0)) / 1000.0f;
    return true;
  }
};

TEST(CallbackEngineStress, PeriodsTransportReaderAndReplacementsTogether) {
  SetSystemSampleRate(48000, 1);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  g_audioEngineSettings.bufferSize = 9600;
  plat::SimCallbackAudio* device = nullptr;
  std::atomic<uint64_t> unwritten{0};
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([&] {
    auto d = std::make_unique<plat::SimCallbackAudio>(48000, 64);
    d->SetSink([&](uint32_t, const float* samples, uint32_t frames) {
      for (uint32_t i = 0; i < frames; ++i) {
        if (samples[i] > 1e8f) unwritten.fetch_add(1);
      }
    });
    device = d.get();
    return d;
  }));
  ASSERT_TRUE(engine->IsReady());
  ASSERT_TRUE(engine->Start());
  engine->CreateMixer(Ptr<Mixer>());
  ASSERT_TRUE(device->ConnectOutputToInput(0, 0));

  std::atomic<bool> done{false};
  std::thread periods([&] {
    while (!done.load()) {
      device->RunCycles(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::atomic<uint64_t> reads{0};
  StressPace pace(2);
  std::thread reader([&] {
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      SAMPLE64 t;
      engine->GetCurrentTime(t);
      SAMPLE64 target;
      engine->GetJogTarget(target);
      (void)engine->GetPlaySpeed();
      (void)engine->UpdateVUData(0);
      (void)engine->GetStatistics();
      reads.fetch_add(1);
    }
  });
  std::thread replacer([&] {
    for (int i = 0; i < 60 && !done.load(); ++i) {
      if (i % 2 == 0) {
        engine->SetSampleSource(Ptr<EngineSampleSource>(new RampSource()));
      } else {
        engine->SetSampleSource(Ptr<EngineSampleSource>());
        engine->CreateMixer(engine->GetMixer());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::mt19937 random(58);
  for (int step = 0; step < 400; ++step) {
    pace.Step();
    switch (random() % 9) {
      case 0: engine->Play(); break;
      case 1: engine->SetPlaySpeed(int32_t(random() % 160001) - 80000); break;
      case 2: engine->Stop(); break;
      case 3: engine->PlayRange(SAMPLE64(int64_t(1000)), SAMPLE64(int64_t(3000))); break;
      case 4: engine->ClearLoopRange(); break;
      case 5: engine->JogBy(int64_t(random() % 2001) - 1000); break;
      case 6: engine->Jog(); break;
      case 7: engine->StopAt(SAMPLE64(int64_t(random() % 100000))); break;
      case 8:
        engine->RecordAt(SAMPLE64::Undefined());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        engine->Stop();
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  replacer.join();
  // The periods and the reader run on (to a deadline) until each has had its turns: a
  // starved machine may have run fewer periods than the transport's steps took.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((engine->GetStatistics().cycles <= 100u || reads.load() == 0u) && std::chrono::steady_clock::now() < deadline) {
    pace.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine->Stop();
  done = true;
  pace.End();
  periods.join();
  reader.join();
  EXPECT_EQ(unwritten.load(), 0u) << "every period writes every output";
  EXPECT_GT(reads.load(), 0u);
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_EQ(engine->GetPlaySpeed(), 0);
  EXPECT_GT(engine->GetStatistics().cycles, 100u);
  engine->Shutdown();
  SetGlobalUI(nullptr);
}

}  // namespace
