// The playlist calculation of a track: 10,000 clips stacked four deep, every clip
// with a fade-in and a fade-out, so that every edge calculates the material under it
// and adds fade pieces. "items" are clips.
#include <benchmark/benchmark.h>

#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

Ptr<EditList> FourLayerTrack(int clips) {
  SetSystemSampleRate(48000, 1);
  Ptr<EditList> list(new EditList());
  for (int i = 0; i < clips; ++i) {
    // Groups of four overlapping clips, one second apart; each group fits in its second.
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetStart(SAMPLE64(int64_t(i / 4) * 48000 + int64_t(i % 4) * 6000));
    clip->SetDuration(SAMPLE64(int32_t(28000)));
    clip->SetFadeInLength(SAMPLE64(int32_t(2400)));
    clip->SetFadeOutLength(SAMPLE64(int32_t(2400)));
    list->AddClipOnTop(Ptr<VClip>(clip));
  }
  return list;
}

void BM_CalculatePlaylist(benchmark::State& state) {
  const int clips = int(state.range(0));
  Ptr<EditList> list = FourLayerTrack(clips);
  int64_t entries = 0;
  for (auto _ : state) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
    entries = playlist->GetCount();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["layers"] = list->GetLayerCount();
  state.counters["entries"] = double(entries);
  state.SetItemsProcessed(state.iterations() * clips);
}
BENCHMARK(BM_CalculatePlaylist)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
