// Whole MT projects through the MT context: a 48-track project of 7,680 clips (in linked
// stereo pairs) on one WAV
// (the most a 48-track file holds is 8,142) written as a new MT file by the Export
// menu's command, and opened and loaded into a fresh project as the context's load does
// (with the engine's end of import),
// beside `cat FILE > /dev/null` of the written file (the I/O floor, from the page cache).
// "items" are clips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchMediaStore.h"
#include "bench/BenchTempFolder.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/MTContext.h"
#include "formats/project/MTProjectCommands.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"

namespace {

constexpr int kMtcTracks = 48;
constexpr int kMtcClipsPerTrack = 160;
constexpr int kMtcClips = kMtcTracks * kMtcClipsPerTrack;

/// One second of silence as a 16-bit mono 48 kHz WAV.
bool MtcWriteWav(const std::string& path) {
  const uint32_t bytes = 96000;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  const std::string silence(bytes, '\0');
  out.write(silence.data(), bytes);
  return bool(out);
}

class MtcRig {
 public:
  MtcRig() : m_temp("/tmp", "orvix-bench-mtcontext") {
    if (m_temp.Path().empty()) return;
    drive = m_temp.Path() + "/drive";
    const std::string base = m_temp.Path() + "/base";
    std::filesystem::create_directories(drive + "/Audio");
    std::filesystem::create_directories(base);
    SetSystemSampleRate(48000, 1);
    CurrentTimeDomain().SetFRC(kFrc25);
    SetCompanyName();
    plat::DriveTable::Get().SetMapping('M', drive);
    plat::DriveTable::Get().SetMapping('B', base);
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Bench");
    if (!device->Format() || !MtcWriteWav(drive + "/Audio/Tone.wav")) return;
    m_manager = new DataSourceManager();
    SetDataSourceManager(m_manager);
    if (!m_manager->Startup(Ptr<VProgressDisplay>())) return;
    engine = std::make_unique<EditEngine>();
    m_ok = BuildProject();
  }
  ~MtcRig() {
    engine.reset();
    EndBenchMediaStore(m_manager);
  }
  MtcRig(const MtcRig&) = delete;
  MtcRig& operator=(const MtcRig&) = delete;

  bool Ok() const { return m_ok; }

  static void NewProject(EditEngine& e) {
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Bench";
    e.NewProject(info);
  }

  std::unique_ptr<EditEngine> engine;
  std::string drive;

 private:
  /// Every track holds clips of a quarter second, one a second, with fades and gains;
  /// the tracks are linked in stereo pairs.
  bool BuildProject() {
    NewProject(*engine);
    for (int t = 0; t < kMtcTracks; ++t) {
      if (!engine->AddTrack(Ptr<VTrack>(new AudioTrack()))) return false;
    }
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(engine.get(), true, 0));
    seam->NewProject(nullptr, 0, kMtcTracks, nullptr);
    const MediaGuid tone = seam->GetMediaGuidForFile(u"M:\\Audio\\Tone.wav", nullptr);
    if (tone.IsNull()) return false;
    FadeRecord fade;
    fade.length = SAMPLE64(int32_t(2400));
    fade.level = -60;
    fade.curve = 30;
    int32_t gain = -30;
    // The tracks in linked pairs, two mono clips of one tone a pair.
    for (int t = 0; t < kMtcTracks; t += 2) {
      for (int i = 0; i < kMtcClipsPerTrack; ++i) {
        PushClip clip;
        clip.track = t;
        clip.position = SAMPLE64(int64_t(i) * 48000);
        clip.lengthPtu = SAMPLE64(int32_t(12000)).GetPtu();
        clip.guid = tone;
        clip.sourceIn = SAMPLE64(int32_t(i % 4) * 6000);
        clip.name = u"Take";
        clip.gain = &gain;
        clip.fadeIn = &fade;
        seam->AddStereoClip(clip, tone, 0);
      }
    }
    seam->EndOfImport();
    return engine->CountClips(EditEngine::kAudio, 0) == kMtcClips;
  }

  BenchTempFolder m_temp;
  Ptr<DataSourceManager> m_manager;
  bool m_ok = false;
};

// Each benchmark makes its own rig: the others of the run set up and take down the
// media store and the drive mappings between them.

void BM_MtContextExport7680Clips(benchmark::State& state) {
  MtcRig rig;
  if (!rig.Ok()) {
    state.SkipWithError("no project");
    return;
  }
  const std::string native = rig.drive + "/Export.MT";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(native);
    state.ResumeTiming();
    if (!ExportMtFromProject(*rig.engine, u"M:\\Export.MT")) {
      state.SkipWithError("export failed");
      break;
    }
  }
  state.counters["bytes"] = double(std::filesystem::file_size(native));
  state.SetItemsProcessed(state.iterations() * kMtcClips);
}
BENCHMARK(BM_MtContextExport7680Clips)->Unit(benchmark::kMillisecond);

void BM_MtContextLoad7680Clips(benchmark::State& state) {
  MtcRig rig;
  if (!rig.Ok() || !ExportMtFromProject(*rig.engine, u"M:\\Written.MT")) {
    state.SkipWithError("no MT file");
    return;
  }
  std::unique_ptr<EditEngine> engine = std::make_unique<EditEngine>();
  for (auto _ : state) {
    state.PauseTiming();
    MtcRig::NewProject(*engine);
    state.ResumeTiming();
    Ptr<MTContext> context(new MTContext());
    context->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(engine.get(), false, 0)));
    const bool ok = context->OpenExisting(u"M:\\Written.MT") && context->Load();
    context->Close();
    context->SetDataPushPull(Ptr<VObject>());
    if (!ok) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.counters["clips"] = engine->CountClips(EditEngine::kAudio, 0);
  state.SetItemsProcessed(state.iterations() * kMtcClips);
}
BENCHMARK(BM_MtContextLoad7680Clips)->Unit(benchmark::kMillisecond);

void BM_CatMtFile(benchmark::State& state) {
  MtcRig rig;
  if (!rig.Ok() || !ExportMtFromProject(*rig.engine, u"M:\\Written.MT")) {
    state.SkipWithError("no MT file");
    return;
  }
  const std::string command = "cat '" + rig.drive + "/Written.MT' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.counters["bytes"] = double(std::filesystem::file_size(rig.drive + "/Written.MT"));
}
BENCHMARK(BM_CatMtFile)->Unit(benchmark::kMillisecond);

}  // namespace
