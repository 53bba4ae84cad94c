// The walks every edit uses, over a project of 192 tracks x 1,000 clips: the walk over
// every clip, the clip walk over the clips at a time (one per track, and every layer),
// and the clip walk over a selection of every clip. A walk over every clip should stay
// under 10 ms.
//
// Peer, in the same run: the same 192,000 clips read from one flat array of handles,
// one field each (what any walk over the clips cannot do without).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kTracks = 192;
constexpr int kClipsPerTrack = 1000;

struct WalkProject {
  WalkProject() {
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Walk";
    engine.NewProject(info);
    for (int t = 0; t < kTracks; ++t) engine.AddTrack(Ptr<VTrack>(new AudioTrack()));
    for (int t = 0; t < kTracks; ++t) {
      const Ptr<VTrack> track = engine.GetTrack(t);
      for (int i = 0; i < kClipsPerTrack; ++i) {
        Ptr<SimpleClip> clip(new SimpleClip());
        clip->SetStart(SAMPLE64(int64_t(i) * 2000));
        clip->SetDuration(SAMPLE64(int64_t(1000)));
        track->AddClipOnTop(Ptr<VClip>(clip), false);
        flat.push_back(Ptr<VClip>(clip));
      }
    }
  }
  EditEngine engine;
  std::vector<Ptr<VClip>> flat;
};

WalkProject& Project() {
  static WalkProject project;
  return project;
}

void BM_EditWalkEveryClip(benchmark::State& state) {
  EditEngine& engine = Project().engine;
  for (auto _ : state) {
    int64_t sum = 0;
    engine.ForEachClip([&sum](const Ptr<VClip>& clip) {
      sum += clip->GetStart().GetPtu();
      return false;
    }, false, false, false, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_EditWalkEveryClip)->Unit(benchmark::kMillisecond);

void BM_EditWalkPeerFlatArray(benchmark::State& state) {
  const std::vector<Ptr<VClip>>& flat = Project().flat;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Ptr<VClip>& clip : flat) sum += clip->GetStart().GetPtu();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_EditWalkPeerFlatArray)->Unit(benchmark::kMillisecond);

void BM_EditWalkClipsAtATime(benchmark::State& state) {
  EditEngine& engine = Project().engine;
  engine.SelectTrackRange(0, kTracks, 0);
  engine.SetEditDepthFlags(static_cast<int32_t>(state.range(0)), 0);
  ClipWalkOptions options;
  options.time = SAMPLE64(int64_t(kClipsPerTrack / 2) * 2000 + 500);
  for (auto _ : state) {
    int n = 0;
    ClipWalk walk(engine, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  engine.SetEditDepthFlags(0, 0);
  state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_EditWalkClipsAtATime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EditWalkSelectionOfEveryClip(benchmark::State& state) {
  EditEngine& engine = Project().engine;
  engine.SelectTrackRange(0, kTracks, 0);
  for (const Ptr<VClip>& clip : Project().flat) clip->SetSelected(true);
  for (int t = 0; t < kTracks; ++t) {
    const Ptr<VTrack> track = engine.GetTrack(t);
    const Ptr<ClipList> selected = track->GetSelectedClips();
    selected->RemoveAll();
    for (int i = 0; i < kClipsPerTrack; ++i) selected->AddTail(Project().flat[std::size_t(t) * kClipsPerTrack + i]);
  }
  ClipWalkOptions options;
  options.followLinks = false;
  for (auto _ : state) {
    int n = 0;
    ClipWalk walk(engine, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  for (int t = 0; t < kTracks; ++t) engine.GetTrack(t)->ClearSelectedClips();
  state.SetItemsProcessed(state.iterations() * kTracks * kClipsPerTrack);
}
BENCHMARK(BM_EditWalkSelectionOfEveryClip)->Unit(benchmark::kMillisecond);

}  // namespace
