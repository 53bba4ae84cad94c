// The OMF import: a composition of 200 sound tracks of 5,000 clips each (made with the
// OMF toolkit) read by the first pass, pushed by the second and placed by the seam's
// EndOfImport into a project of 200 tracks, beside the seam alone taking the same clips
// (AddClip of each, then EndOfImport) in the same run. And the folder search over 1,000
// files in a search folder (one in ten an OMF file with embedded sound), beside `ls -R`
// of the same folder. "items" are clips or files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchMediaStore.h"
#include "bench/BenchTempFolder.h"
#include "formats/omf/OmfClipPush.h"
#include "formats/omf/OmfImportDriver.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMediaLocation.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "formats/omf/OmfTrackParser.h"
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
#include "timeline/model/VClip.h"

namespace {

// Times four jobs on material the rigs make in temporary folders: a whole import, the seam's share
// of it, a folder search and `ls`. WriteComposition and the seam run build the same clip
// identities and positions, so the two figures compare like with like; change one and the other
// must follow. OmfRig sets process-wide state (sample rate, time domain, drives, media store) and
// is a local of each benchmark that needs an engine, so one rig ends before the next begins.
// SearchRig is made once and shared by both search runs. kTracks sizes the file, the project and
// the item counts alike.
constexpr int kTracks = 200;

// Writes a composition of `tracks` sound tracks of `clips` one-second clips each, at
// 25 fps, every clip from its own master mob id.
bool WriteComposition(const std::string& path, int tracks, int clips) {
  OmfSession* session = nullptr;
  if (omfsBeginSession(&session) != OM_ERR_NONE) return false;
  OmfFile* file = nullptr;
  bool ok = omfsCreateFile(session, path, kOmfRev2x, &file) == OM_ERR_NONE;
  if (ok) {
    omfObject_t sound = 0, mob = 0, head = 0;
    omfsObjectNew(file, "DDEF", &sound);
    omfsWriteString(file, sound, "OMFI:DDEF:DataKindID", kOmfDataKindSound);
    omfsObjectNew(file, "CMOB", &mob);
    omfiMobSetIdentity(file, mob, omfUID_t{7, 1, 1});
    omfsWriteString(file, mob, kOmfMobName, "Bench");
    omfsGetHeadObject(file, &head);
    // The mob is listed in the head while it still has no slots; the loop below appends them to it
    // one track at a time.
    omfsAppendObjRefArray(file, head, kOmfHeadCompositionMobs, mob);
    for (int t = 1; t <= tracks; ++t) {
      omfObject_t seq = 0, slot = 0, desc = 0;
      omfsObjectNew(file, "SEQU", &seq);
      omfsWriteObjRef(file, seq, "OMFI:CPNT:DataKind", sound);
      // Lengths are in edit units of the slot's 25/1 rate, so 100 clips of 25 units give a
      // sequence of 2,500. The sequence's length must stay the sum of its clips' lengths.
      omfsWriteLength(file, seq, "OMFI:CPNT:Length", int64_t(clips) * 25, false);
      for (int c = 0; c < clips; ++c) {
        omfObject_t clip = 0;
        omfsObjectNew(file, "SCLP", &clip);
        omfsWriteObjRef(file, clip, "OMFI:CPNT:DataKind", sound);
        omfsWriteLength(file, clip, "OMFI:CPNT:Length", 25, false);
        uint8_t id[12];
        // Track and clip number both go into the id, so no two clips share a source: the first
        // clip of track 1 is {7, 1000, 1}, the first of track 2 is {7, 1000, 2}.
        const uint32_t words[3] = {7, uint32_t(1000 + c), uint32_t(t)};
        // The toolkit formats the words one at a time for this file, at offsets 0, 4 and 8,
        // because the id is then written as 12 raw bytes.
        for (int w = 0; w < 3; ++w) omfsFormatValue(file, id + 4 * w, 4, &words[w]);
        omfsWriteRaw(file, clip, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
        omfsWriteInt32As(file, clip, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", 1);
        omfsWriteLength(file, clip, "OMFI:SCLP:StartTime", 0, true);
        omfsAppendObjRefArray(file, seq, "OMFI:SEQU:Components", clip);
      }
      omfsObjectNew(file, "MSLT", &slot);
      omfsObjectNew(file, "TRKD", &desc);
      // Track ids count from 1, while the seam run numbers its tracks from 0.
      omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", t);
      omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
      omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", seq);
      omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", omfRational_t{25, 1});
      omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
    }
    ok = omfsCloseFile(file) == OM_ERR_NONE;
  }
  // Reached also when the file could not be created, so a session that began is ended on both
  // paths.
  omfsEndSession(session);
  return ok;
}

// An engine over a freshly formatted media store in a temporary folder. The constructor returns
// early at the first step that fails and leaves Ok() false with no engine, so callers must test
// Ok() before FreshProject(). m_temp is declared before m_manager and so is destroyed after it,
// which keeps the folder until the rig's reference to the manager is gone.
class OmfRig {
 public:
  OmfRig() : m_temp("/tmp", "orvix-bench-omf") {
    if (m_temp.Path().empty()) return;
    const std::string drive = m_temp.Path() + "/drive";
    const std::string base = m_temp.Path() + "/base";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    SetSystemSampleRate(48000, 1);
    // At 25 fps and 48,000 samples a second, a clip of 25 frames in the file is the 48,000 samples
    // that the seam run passes.
    CurrentTimeDomain() = TimeDomain(kFrc25, 48000);
    SetCompanyName();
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
  ~OmfRig() {
    // The engine was made after the store started, so it goes first, while the store is still
    // running.
    engine.reset();
    EndBenchMediaStore(m_manager);
  }
  OmfRig(const OmfRig&) = delete;
  OmfRig& operator=(const OmfRig&) = delete;

  bool Ok() const { return m_ok; }
  std::string Folder() const { return m_temp.Path(); }
  // Gives an iteration a project of its own with kTracks new tracks, so clips of an earlier
  // iteration are not counted in "placed". Called with the timer paused.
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

void BM_OmfImportComposition(benchmark::State& state) {
  const int clips = int(state.range(0));
  OmfRig rig;
  const std::string path = rig.Folder() + "/bench.omf";
  // The order of the tests matters: nothing is written when the rig has failed, as its folder may
  // then be empty.
  if (!rig.Ok() || !WriteComposition(path, kTracks, clips)) {
    state.SkipWithError("cannot make the composition");
    return;
  }
  // Sums in seconds over the iterations, divided by their number for the counters.
  double firstPass = 0, push = 0, endOfImport = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.FreshProject();
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(rig.engine.get(), true, 0));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    {
      // edls ends with this block. Whatever it still holds is released after `pushed` and before
      // `placing` are taken, so that time is in the benchmark's total but in none of the three
      // counters.
      ContainerOfOmfEdls edls;
      OmfImportOptions options;
      // The file holds one composition, so a result other than 1 ends the run.
      if (OmfImportIntoEdls(path, options, {}, edls, seam.get()) != 1) {
        state.SkipWithError("the first pass failed");
        return;
      }
      const auto read = std::chrono::steady_clock::now();
      OmfImportPushClips(edls, seam.get(), options);
      const auto pushed = std::chrono::steady_clock::now();
      firstPass += std::chrono::duration<double>(read - start).count();
      push += std::chrono::duration<double>(pushed - read).count();
    }
    const auto placing = std::chrono::steady_clock::now();
    seam->EndOfImport();
    endOfImport += std::chrono::duration<double>(std::chrono::steady_clock::now() - placing).count();
  }
  // Where the time goes: the first pass (opening the file and reading the tracks), the
  // push of the clips to the seam (with the clips' release), and the seam's placing.
  state.counters["pass1_s"] = firstPass / double(state.iterations());
  state.counters["push_s"] = push / double(state.iterations());
  state.counters["end_s"] = endOfImport / double(state.iterations());
  // Counts the project as the last iteration left it. With 100 clips a track, a complete import
  // gives 200 * 100 = 20,000.
  state.counters["placed"] = rig.engine->CountClips(EditEngine::kAllMedia, 0);
  state.SetItemsProcessed(state.iterations() * int64_t(clips) * kTracks);
}
BENCHMARK(BM_OmfImportComposition)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
// The size: 200 tracks of 5,000 clips (a million clips; minutes, so not in the smoke run).
void BM_OmfImport1MClips(benchmark::State& state) { BM_OmfImportComposition(state); }
BENCHMARK(BM_OmfImport1MClips)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The seam alone: the same clips (track, position, length, foreign identity, name).
void BM_OmfSeamEndOfImport(benchmark::State& state) {
  const int clips = int(state.range(0));
  OmfRig rig;
  if (!rig.Ok()) {
    state.SkipWithError("no media store");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rig.FreshProject();
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(rig.engine.get(), true, 0));
    state.ResumeTiming();
    for (int t = 1; t <= kTracks; ++t) {
      for (int c = 0; c < clips; ++c) {
        PushClip clip;
        clip.track = t - 1;
        // Clips lie end to end, one second apart: clip 3 starts at sample 144,000.
        clip.position = SAMPLE64(int64_t(c) * 48000);
        clip.lengthPtu = SAMPLE64(int32_t(48000)).GetPtu();
        // The same three words as the id in the file, followed by the source track id 1 that
        // WriteComposition stores.
        clip.guid = OmfForeignGuid(7, uint32_t(1000 + c), uint32_t(t), 1);
        clip.sourceIn = SAMPLE64(int64_t(0));
        clip.referenceTime = SAMPLE64(int64_t(0));
        const int32_t gain = 0;
        // The pointer is to a local of this pass of the loop, valid during the AddClip call below
        // but not after the pass ends.
        clip.gain = &gain;
        seam->AddClip(clip);
      }
    }
    // Timed together with the AddClip calls, so this benchmark's time covers the collecting and
    // the placing.
    seam->EndOfImport();
  }
  state.counters["placed"] = rig.engine->CountClips(EditEngine::kAllMedia, 0);
  state.SetItemsProcessed(state.iterations() * int64_t(clips) * kTracks);
}
BENCHMARK(BM_OmfSeamEndOfImport)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_OmfSeam1MClips(benchmark::State& state) { BM_OmfSeamEndOfImport(state); }
BENCHMARK(BM_OmfSeam1MClips)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 files, one in ten a small OMF file with an embedded second of sound.
class SearchRig {
 public:
  SearchRig() : m_temp("/tmp", "orvix-bench-omf-search") {
    if (m_temp.Path().empty()) return;
    folder = m_temp.Path() + "/search";
    std::vector<int16_t> samples(48000, 100);
    for (int i = 0; i < 1000; ++i) {
      // The same remainder picks the subfolder and the kind of file, so all 100 OMF files are in
      // d0 and d1 to d9 hold 100 text files each: 20 becomes d0/f20.omf, 21 becomes d1/f21.txt.
      const std::string sub = folder + "/d" + std::to_string(i % 10);
      std::filesystem::create_directories(sub);
      const std::string path = sub + "/f" + std::to_string(i) + (i % 10 == 0 ? ".omf" : ".txt");
      if (i % 10 != 0) {
        std::ofstream(path) << "not an OMF file " << i << "\n";
        continue;
      }
      OmfSession* session = nullptr;
      omfsBeginSession(&session);
      omfmInit(session);
      OmfFile* file = nullptr;
      if (omfsCreateFile(session, path, kOmfRev2x, &file) != OM_ERR_NONE) return;
      omfObject_t fileMob = 0, masterMob = 0;
      OmfMedia* media = nullptr;
      omfmFileMobNew(file, "take", omfRational_t{48000, 1}, "WAVE", &fileMob);
      omfmMasterMobNew(file, "take", true, &masterMob);
      omfmAudioMediaCreate(file, masterMob, 1, fileMob, omfRational_t{48000, 1}, false, 16, 1, &media);
      // The size is in bytes: 48,000 samples of 16 bits are 96,000.
      omfmWriteRawData(media, 48000, samples.data(), int32_t(samples.size() * 2));
      // Closed from the inside out: the media, then the file that holds it, then the session.
      omfmMediaClose(media);
      omfsCloseFile(file);
      omfsEndSession(session);
    }
    m_ok = true;
  }
  bool Ok() const { return m_ok; }
  std::string folder;

 private:
  BenchTempFolder m_temp;
  bool m_ok = false;
};

// Built at the first call and kept until the process exits. Both search benchmarks call it before
// their loops, so making the files is not timed.
SearchRig& Search() {
  static SearchRig rig;
  return rig;
}

void BM_OmfFolderSearch1000Files(benchmark::State& state) {
  SearchRig& search = Search();
  OmfRig rig;
  if (!search.Ok() || !rig.Ok()) {
    state.SkipWithError("cannot make the folder");
    return;
  }
  const std::vector<OmfSearchFolder> folders{{search.folder, true, 1000}};
  int32_t scanned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.FreshProject();
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(rig.engine.get(), true, 0));
    state.ResumeTiming();
    // The item count below takes 1,000 files an iteration for granted, so a scan that reports
    // another number fails the run instead of giving a wrong rate. SearchRig writes no file called
    // none.omf.
    if (!ScanFoldersForOmfMedia(seam.get(), folders, search.folder + "/none.omf", &scanned) || scanned != 1000) {
      state.SkipWithError("the search failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OmfFolderSearch1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OmfFolderLsR1000Files(benchmark::State& state) {
  SearchRig& search = Search();
  if (!search.Ok()) {
    state.SkipWithError("cannot make the folder");
    return;
  }
  // wc reads the whole listing and leaves a single line for the pipe, so the benchmark itself
  // spends little time reading.
  const std::string command = "ls -R '" + search.folder + "' | wc -l";
  for (auto _ : state) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose waits for the command to end, which puts its whole run inside the iteration, and it
    // comes before the test so that the pipe is closed on failure too.
    if (pipe != nullptr) ::pclose(pipe);
    if (!read) {
      state.SkipWithError("ls failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
// The work is done in child processes, whose processor time is not the benchmark's own, so the
// rate must come from wall time.
BENCHMARK(BM_OmfFolderLsR1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
