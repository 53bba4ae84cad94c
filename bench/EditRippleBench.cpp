// Ripple delete over a project of 192 tracks x 500 clips: a range of ten clips in the
// middle of every track is cut out in Drag mode and the 240 later clips of each track
// move back by the range's length (the clip walk, the removal, the close-up of every
// selected track and the reselection; undo points off). Interactive budget: 200 ms.
//
// Peer, in the same run: the same clips as one flat std::vector of (start, length) per
// track, the range's clips erased and the later starts moved back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchSmoke.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "runtime/HeadlessUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

constexpr int kTracks = 192;
constexpr int kClipsPerTrack = 500;
constexpr int64_t kPitch = 2000;  // a clip of 1000 samples every 2000
constexpr int64_t kRangeFrom = 250 * kPitch;
constexpr int64_t kRangeTo = 260 * kPitch;

void FillTracks(EditEngine& engine) {
  for (int t = 0; t < kTracks; ++t) {
    const Ptr<VTrack> track = engine.GetTrack(t);
    track->ClearSelectedClips();
    track->GetEditList()->RemoveAll();
    for (int i = 0; i < kClipsPerTrack; ++i) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetStart(SAMPLE64(int64_t(i) * kPitch));
      clip->SetDuration(SAMPLE64(int64_t(1000)));
      track->AddClipOnTop(Ptr<VClip>(clip), false);
    }
    track->CalculatePlaylist();
  }
}

void BM_EditRippleDelete192x500(benchmark::State& state) {
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  int64_t left = 0;
  {
    EditEngine engine;
    engine.SetUndoEnabled(false);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Ripple";
    engine.NewProject(info);
    for (int t = 0; t < kTracks; ++t) engine.AddTrack(Ptr<VTrack>(new AudioTrack()));
    engine.SelectTrackRange(0, kTracks, 0);
    engine.SetEditMode(2);
    for (auto _ : state) {
      state.PauseTiming();
      FillTracks(engine);
      engine.SetRange(true, SAMPLE64(kRangeFrom), SAMPLE64(kRangeTo));
      state.ResumeTiming();
      engine.DeleteClips(SAMPLE64(kRangeFrom), false);
    }
    left = engine.GetTrack(0)->GetClipCount();
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  studio.reset();
  StudioModel::Instance().ShutDown();
  state.counters["clips_left_per_track"] = static_cast<double>(left);
  state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_EditRippleDelete192x500)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 1));

struct FlatClip {
  int64_t start;
  int64_t length;
};

void BM_EditRipplePeerFlatVector(benchmark::State& state) {
  std::vector<std::vector<FlatClip>> tracks(kTracks);
  std::size_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::vector<FlatClip>& track : tracks) {
      track.clear();
      for (int i = 0; i < kClipsPerTrack; ++i) track.push_back({int64_t(i) * kPitch, 1000});
    }
    state.ResumeTiming();
    for (std::vector<FlatClip>& track : tracks) {
      auto first = track.begin();
      while (first != track.end() && first->start < kRangeFrom) ++first;
      auto last = first;
      while (last != track.end() && last->start + last->length <= kRangeTo) ++last;
      const auto next = track.erase(first, last);
      for (auto it = next; it != track.end(); ++it) it->start -= kRangeTo - kRangeFrom;
    }
    benchmark::DoNotOptimize(tracks.data());
  }
  left = tracks[0].size();
  state.counters["clips_left_per_track"] = static_cast<double>(left);
  state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_EditRipplePeerFlatVector)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(10, 1));

}  // namespace
