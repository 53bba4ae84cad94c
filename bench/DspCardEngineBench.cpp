// The DSP-card engine: what one block of the simulated card costs with 16 tracks, each
// on its own play stream: the card's data requests, the engine's playback thread
// filling every stream from the mixer and submitting it, and the card summing the
// streams through its gain matrix. "block_share" is the wall time per block over the
// block's own length (1024 samples at 48 kHz, 21.3 ms): it must stay well under 1.
// Beside it, its peer: the same mixer mixing the same tracks offline, output by output
// (MixOutput), with nothing around it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engines/MykerinosEngine.h"
#include "engines/MykerinosMixer.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/DspCard.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kBlock = 1024;

/// Seconds per iteration over the block's own length.
benchmark::Counter BlockShare() {
  return benchmark::Counter(double(kBlock) / 48000.0,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DspCardBlock16Tracks(benchmark::State& state) {
  HeadlessUI ui;
  SetGlobalUI(&ui);
  plat::SimDspCardSetup setup;
  setup.blockFrames = kBlock;
  plat::SimDspCard* card = nullptr;
  Ptr<MykerinosEngine> engine(new MykerinosEngine([&] {
    auto made = std::make_shared<plat::SimDspCard>(setup);
    card = made.get();
    return made;
  }));
  if (!engine->Start()) {
    state.SkipWithError("the engine did not start");
    SetGlobalUI(nullptr);
    return;
  }
  engine->SetBytesPerSample(4);
  engine->CreateMixer(Ptr<Mixer>());
  Ptr<MykerinosMixer> mixer = PtrCast<MykerinosMixer>(engine->GetMixer());
  std::vector<Ptr<AudioTrack>> tracks;
  for (int i = 0; i < kTracks; ++i) {
    tracks.push_back(PatternTrack(i, i, 0.05f));
    mixer->AddTrack(AsTrack(tracks.back()));
  }
  int64_t blocks = 0;
  for (auto _ : state) {
    // The tracks' caches hold 2 s: play them again from the start when used up.
    if (blocks % 80 == 0) {
      engine->StopAt(SAMPLE64(int64_t(0)));
      engine->Play();
    }
    card->RunBlocks(1);
    ++blocks;
  }
  state.counters["block_share"] = BlockShare();
  state.counters["late"] = double(card->LateRequests());
  engine->Shutdown();
  mixer->RemoveAllTracks();
  SetGlobalUI(nullptr);
}
BENCHMARK(BM_DspCardBlock16Tracks)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DspCardPeerOfflineMix16Tracks(benchmark::State& state) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int i = 0; i < kTracks; ++i) {
    tracks.push_back(PatternTrack(i, i, 0.05f));
    mixer->AddTrack(AsTrack(tracks.back()));
  }
  std::vector<float> out(kBlock);
  int64_t blocks = 0;
  for (auto _ : state) {
    const SAMPLE64 t(int64_t((blocks % 80) * kBlock));
    for (int32_t o = 0; o < 2; ++o) {
      mixer->MixOutput(o, out.data(), t, int32_t(kBlock), 4, false, nullptr, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
    ++blocks;
  }
  state.counters["block_share"] = BlockShare();
  mixer->RemoveAllTracks();
}
BENCHMARK(BM_DspCardPeerOfflineMix16Tracks)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
