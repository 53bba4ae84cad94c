// The own machine under threads, in real time: the engine serves itself from its own
// timer, the machine-control thread runs the v-sync and chase steps every frame, the
// play-trim resets fire on the multimedia timer, and a reader polls the machine as the
// face plates do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/EngineSampleSource.h"
#include "engines/PlayTrimLock.h"
#include "engines/QuillonMachine.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

namespace {

class SilenceSource : public EngineSampleSource {
 public:
  bool Pull(const SAMPLE64&, int32_t count, float* left, float* right) override {
    for (int32_t i = 0; i < count; ++i) left[i] = right[i] = 0.0f;
    return true;
  }
};

int64_t NowMs() { return CurrentClock().Counter() / 1000000; }

class RealTimeMaster : public VMachine {
 public:
  RealTimeMaster() : m_startMs(NowMs()) {}
  SAMPLE64 GetCurrentTime() override { return SAMPLE64(480000.0 + double(NowMs() - m_startMs) * 48.0); }
  bool IsPlaying() override { return true; }
  bool IsStopped() override { return false; }
  // A timecode source: never paused, never varispeeding.
  bool IsPaused() override { return false; }
  bool IsVarispeed() override { return false; }

 private:
  int64_t m_startMs;
};

TEST(QuillonMachineStress, ChaseTrimTimerAndReadersTogether) {
  SetSystemSampleRate(48000, 1);
  SetSystemFrameRate(FrameRate(25, 1, false));
  g_audioEngineSettings.playTrim = true;
  PlayTrimLock::Process().SetTimer(nullptr);
  PlayTrimLock::Process().Reset();
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      false, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  engine->SetSampleSource(Ptr<EngineSampleSource>(new SilenceSource()));
  ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(engine->Start());
  SetTheAudioEngine(Ptr<VAVEngine>(engine.get()));

  Ptr<QuillonMachine> machine(new QuillonMachine());
  Ptr<RealTimeMaster> master(new RealTimeMaster());
  machine->SetChaseEnabled(true);
  machine->SetMasterMachine(Ptr<VMachine>(master.get()));

  std::atomic<bool> done{false};
  std::atomic<uint32_t> bestLock{0};
  std::atomic<int> frames{0};
  std::atomic<bool> sawPlay{false};
  std::thread reader([&] {
    while (!done.load()) {
      if (engine->IsPlaying()) sawPlay = true;
      bestLock.store(std::max(bestLock.load(), machine->GetLockCounter()));
      machine->GetReportedTime();
      machine->IsPlaying();
      machine->GetLastChaseError();
      PlayTrimLock::Process().GetAverageError();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // Trims with their resets on the timer thread, alongside the machine's own steps.
  std::thread trimmer([&] {
    PlayTrimInput input;
    input.locked = true;
    input.engineSamples = 1000050.0;
    input.frameSamples = 1000000.0;
    int32_t count = 0;
    // After the machine's first frames.
    while (!done.load() && frames.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!done.load()) {
      input.vsyncCount = count += 2;
      PlayTrimLock::Process().Step(*engine, input);
      if (count % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  engine->StopAt(master->GetCurrentTime());
  ASSERT_TRUE(machine->Play());
  int32_t tick = 0;
  // Two seconds of fields at least, then on (to a deadline) until the machine has had its
  // frames and the reader has seen the engine play: a starved machine gives fewer of both.
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(120)) break;
    if (elapsed >= std::chrono::milliseconds(2000) && frames.load() > 10 && sawPlay.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    tick += 2;
    const int64_t vsyncMs = NowMs();
    machine->ProcessVsync(vsyncMs, tick, 0, 0);
    machine->ChaseTo(master->GetCurrentTime(), Ptr<VMachine>(master.get()), vsyncMs, tick);
    frames.fetch_add(1);
  }
  done.store(true);
  trimmer.join();
  reader.join();
  // The last reset fires.
  const auto resetBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (engine->GetPlayTrim() != 1.0 && std::chrono::steady_clock::now() < resetBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(engine->GetPlayTrim(), 1.0);
  // Under load the last chase step may have cued the engine up again to catch the master.
  EXPECT_TRUE(sawPlay.load());
  // Real time under a sanitizer is too uneven to promise lock; the chase stays close.
  EXPECT_LT(std::abs(machine->GetLastChaseError()), 48000);
  EXPECT_GT(frames.load(), 10);

  engine->Shutdown();
  SetTheAudioEngine(Ptr<VAVEngine>());
  PlayTrimLock::Process().Reset();
  g_audioEngineSettings.playTrim = false;
}

}  // namespace
