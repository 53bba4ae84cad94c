// The DSP-card engine over a simulated card serving in real time: the card thread asks
// for play-stream data, the playback thread fills it, the v-sync thread jogs, while the
// GUI side changes tracks, mutes, monitoring and the transport.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/tests/LogCapture.h"
#include "engines/MykerinosEngine.h"
#include "engines/MykerinosMixer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/DspCard.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

TEST(MykerinosEngineStress, CardThreadsAndTheGuiSideShareTheMixerAndTransport) {
  ScopedConfigFolder config;
  ScopedMuteSoloModel studio;
  LogCapture log("orvix-dsp-stress");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  plat::SimDspCardSetup setup;
  setup.blockFrames = 256;
  setup.framesPerSecond = 200.0;  // v-syncs often, to meet the transport calls
  setup.requestWaitMs = 50;
  plat::SimDspCard* card = nullptr;
  Ptr<MykerinosEngine> engine(new MykerinosEngine([&] {
    auto made = std::make_shared<plat::SimDspCard>(setup);
    card = made.get();
    made->StartRunning();
    return made;
  }));
  ASSERT_TRUE(engine->Start());
  engine->CreateMixer(Ptr<Mixer>());
  Ptr<MykerinosMixer> mixer = PtrCast<MykerinosMixer>(engine->GetMixer());
  std::atomic<int> jogs{0};
  engine->SetVsyncCallback([&] {
    engine->Jog();
    jogs.fetch_add(1);
  });
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t i = 0; i < 20; ++i) tracks.push_back(PatternTrack(i, i, 0.1f));
  ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(1000))));
  ASSERT_TRUE(engine->Play());
  // At least 800 ms of rounds, then on (to a deadline) until the card, its play stream and
  // the v-sync have each had the turns checked below: a starved machine gives fewer.
  const auto began = std::chrono::steady_clock::now();
  const auto turnsTaken = [&] { return card->Requests() > 0u && jogs.load() > 0 && !card->GetOutput(0).empty(); };
  int round = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(120) || (elapsed >= std::chrono::milliseconds(800) && turnsTaken())) break;
    const Ptr<AudioTrack>& t = tracks[size_t(round % 20)];
    if (mixer->GetSlotOf(AsTrack(t)) < 0) {
      mixer->AddTrack(AsTrack(t));
    } else if (round % 3 == 0) {
      mixer->RemoveTrack(AsTrack(t));
    } else {
      mixer->MuteTrack(AsTrack(t), round % 2 == 0);
    }
    mixer->SetMonitorMode(round % 3);
    switch (round % 7) {
      case 0:
        engine->JogBy(500);
        break;
      case 3:
        engine->SetPlaySpeed(-5000);
        break;
      case 5:
        engine->StopAt(SAMPLE64(int64_t(20000)));
        engine->Play();
        break;
      default:
        break;
    }
    engine->PeriodicRoutine();
    (void)engine->GetCurrentTimeValue();
    (void)engine->UpdateVUData(0);
    ++round;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  engine->Stop();
  EXPECT_GT(card->Requests(), 0u);
  EXPECT_GT(card->GetOutput(0).size(), 0u);
  EXPECT_TRUE(engine->Shutdown());
  EXPECT_GT(jogs.load(), 0);
  mixer->RemoveAllTracks();
  SetGlobalUI(nullptr);
}

}  // namespace
