// The end of an import: N clips pushed through the seam for 48 audio tracks (in the
// order a reader might send them: track by track from the last) and placed by
// EndOfImport in one sorted pass with one undo point, beside the edit lists' own
// insertion of the same clips followed by each track's playlist. "items" are clips.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bench/BenchMediaStore.h"
#include "bench/BenchTempFolder.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

// Both benchmarks place the same generated clips, so their times can be set side by side. One
// pushes them through an EditEngineDataPushPull into a project backed by a media store on a
// temporary drive and ends with EndOfImport; the other adds them straight to bare edit lists and
// calculates a playlist from each. TrackOf and StartOf derive a clip's place from its index and
// the clip count alone, which keeps the two inputs equal.
constexpr int kTracks = 48;

// The constructor returns at the first step that fails and leaves m_ok false with engine still
// null, so callers must test Ok() before FreshProject, which dereferences engine.
class ImportRig {
 public:
  ImportRig() : m_temp("/tmp", "orvix-bench-import") {
    if (m_temp.Path().empty()) return;
    const std::string drive = m_temp.Path() + "/drive";
    const std::string base = m_temp.Path() + "/base";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    SetSystemSampleRate(48000, 1);
    SetCompanyName();
    // Both letters are mapped before a path that starts with them is used: B: for the base
    // directory, M: for the device that gets formatted.
    plat::DriveTable::Get().SetMapping('M', drive);
    plat::DriveTable::Get().SetMapping('B', base);
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Bench");
    if (!device->Format()) return;
    m_manager = new DataSourceManager();
    SetDataSourceManager(m_manager);
    if (!m_manager->Startup(Ptr<VProgressDisplay>())) return;
    engine = std::make_unique<EditEngine>();
    m_ok = true;
  }
  ~ImportRig() {
    // The engine is declared before m_temp and m_manager, so member destruction alone would end it
    // after them; resetting it here ends it while the media store still stands.
    engine.reset();
    EndBenchMediaStore(m_manager);
  }
  ImportRig(const ImportRig&) = delete;
  ImportRig& operator=(const ImportRig&) = delete;

  bool Ok() const { return m_ok; }
  /// A new project of 48 empty audio tracks.
  void FreshProject() {
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Import";
    engine->NewProject(info);
    for (int t = 0; t < kTracks; ++t) engine->AddTrack(Ptr<VTrack>(new AudioTrack()));
  }
  std::unique_ptr<EditEngine> engine;

 private:
  BenchTempFolder m_temp;
  Ptr<DataSourceManager> m_manager;
  bool m_ok = false;
};

// Clip i: track from the last down, one second apart on its track, half a second long.
int TrackOf(int i, int clips) { return kTracks - 1 - i / ((clips + kTracks - 1) / kTracks); }
// With 10000 clips the rounded-up share is 10047 / 48 = 209 a track: clip 0 is on track 47 at
// sample 0, clip 210 on track 46 at 48000, and track 0 gets the remaining 177.
int64_t StartOf(int i, int clips) { return int64_t(i % ((clips + kTracks - 1) / kTracks)) * 48000; }

void BM_EndOfImport(benchmark::State& state) {
  const int clips = int(state.range(0));
  ImportRig rig;
  if (!rig.Ok()) {
    state.SkipWithError("no media store");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rig.FreshProject();
    // The new project and the seam are made with the clock stopped; the pushes as well as
    // EndOfImport are timed.
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(rig.engine.get(), true, 0));
    state.ResumeTiming();
    for (int i = 0; i < clips; ++i) {
      PushClip clip;
      clip.track = TrackOf(i, clips);
      clip.position = SAMPLE64(StartOf(i, clips));
      clip.lengthPtu = SAMPLE64(int32_t(24000)).GetPtu();
      clip.guid = MediaGuid(0x77, uint64_t(i + 1));
      clip.name = u"Take";
      seam->AddClip(clip);
    }
    seam->EndOfImport();
  }
  state.counters["placed"] = rig.engine->CountClips(EditEngine::kAllMedia, 0);
  state.SetItemsProcessed(state.iterations() * clips);
}
BENCHMARK(BM_EndOfImport)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_EditListInsertion(benchmark::State& state) {
  const int clips = int(state.range(0));
  // No rig is made here, so the sample rate has to be set again for this benchmark to stand alone.
  SetSystemSampleRate(48000, 1);
  for (auto _ : state) {
    // The lists live inside the loop body, so creating and releasing them counts in the time.
    std::vector<Ptr<EditList>> lists;
    for (int t = 0; t < kTracks; ++t) lists.push_back(Ptr<EditList>(new EditList()));
    for (int i = 0; i < clips; ++i) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetStoredMediaGuid(MediaGuid(0x77, uint64_t(i + 1)));
      clip->SetName(u"Take");
      clip->SetStart(SAMPLE64(StartOf(i, clips)));
      clip->SetDuration(SAMPLE64(int32_t(24000)));
      lists[size_t(TrackOf(i, clips))]->AddClipOnTop(Ptr<VClip>(clip));
    }
    for (const Ptr<EditList>& list : lists) {
      Ptr<SimplePlaylist> playlist(new SimplePlaylist());
      list->CalculatePlaylist(playlist);
    }
  }
  state.SetItemsProcessed(state.iterations() * clips);
}
BENCHMARK(BM_EditListInsertion)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
