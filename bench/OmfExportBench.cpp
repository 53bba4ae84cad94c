// The OMF export of eight tracks of ten minutes of 24-bit audio: embedded, beside dd
// writing the same number of bytes in the same run; and resampled from 44.1 kHz to
// 48 kHz, beside sox converting the same channels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchMediaStore.h"
#include "bench/BenchTempFolder.h"
#include "formats/omf/OmfExportContext.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/WaveSound.h"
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
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kOmfBenchChannels = 8;
constexpr int kOmfBenchSeconds = 600;

/// A media store on drive M:, a project of eight tracks each playing one channel of a
/// sox-made eight-channel file at `rate`.
class OmfExportRig {
 public:
  explicit OmfExportRig(int rate) : m_temp("/tmp", "orvix-bench-omf-export"), m_rate(rate) {
    if (m_temp.Path().empty()) return;
    const std::string drive = m_temp.Path() + "/drive";
    const std::string base = m_temp.Path() + "/base";
    std::filesystem::create_directories(drive + "/out");
    std::filesystem::create_directories(base);
    m_file = drive + "/eight.wav";
    std::string synth = "synth " + std::to_string(kOmfBenchSeconds);
    for (int c = 0; c < kOmfBenchChannels; ++c) synth += " sine " + std::to_string(200 + 150 * c);
    if (std::system(("sox -D -n -r " + std::to_string(rate) + " -c 8 -b 24 '" + m_file + "' " + synth +
                     " gain -6 2>/dev/null")
                        .c_str()) != 0) {
      return;
    }
    SetSystemSampleRate(48000, 1);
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
    m_engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Bench";
    if (!m_engine->NewProject(info)) return;
    Ptr<WaveSound> sound(new WaveSound());
    if (!sound->SetFilename(plat::Utf8ToUtf16(m_file).c_str())) return;
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    for (int c = 0; c < kOmfBenchChannels; ++c) {
      Ptr<VTrack> track(new AudioTrack());
      if (!m_engine->AddTrack(track)) return;
      Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
      clip->SetChannel(int16_t(c), 1);
      clip->SetStart(SAMPLE64(int64_t(0)));
      if (!track->InsertClip(Ptr<VClip>(clip), 0, true, true)) return;
    }
    m_ok = true;
  }
  ~OmfExportRig() {
    m_engine.reset();
    EndBenchMediaStore(m_manager);
  }
  OmfExportRig(const OmfExportRig&) = delete;
  OmfExportRig& operator=(const OmfExportRig&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& File() const { return m_file; }
  std::string Scratch() const { return m_temp.Path() + "/scratch"; }
  int64_t Bytes() const { return int64_t(kOmfBenchChannels) * kOmfBenchSeconds * m_rate * 3; }

  bool Export(int32_t resample) {
    OmfExportOptions options;
    options.resampleRate = resample;
    const bool ok = ExportOmfFromProject(*m_engine, u"M:\\out\\bench.omf", &options);
    std::filesystem::remove(m_temp.Path() + "/drive/out/bench.omf");
    return ok;
  }

 private:
  BenchTempFolder m_temp;
  int m_rate;
  std::string m_file;
  Ptr<DataSourceManager> m_manager;
  std::unique_ptr<EditEngine> m_engine;
  bool m_ok = false;
};

void BM_OmfEmbeddedExport8Ch600s(benchmark::State& state) {
  OmfExportRig rig(48000);
  if (!rig.Ok()) {
    state.SkipWithError("the media store or sox could not be set up");
    return;
  }
  for (auto _ : state) {
    if (!rig.Export(-1)) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * rig.Bytes());
}
BENCHMARK(BM_OmfEmbeddedExport8Ch600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DdWriteBesideOmfExport8Ch600s(benchmark::State& state) {
  BenchTempFolder temp("/tmp", "orvix-bench-omf-dd");
  const int64_t bytes = int64_t(kOmfBenchChannels) * kOmfBenchSeconds * 48000 * 3;
  const std::string out = temp.Path() + "/dd.raw";
  for (auto _ : state) {
    if (std::system(("dd if=/dev/zero of='" + out + "' bs=98304 count=" + std::to_string(bytes / 98304) +
                     " conv=fdatasync status=none")
                        .c_str()) != 0) {
      state.SkipWithError("dd failed");
      return;
    }
    std::filesystem::remove(out);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DdWriteBesideOmfExport8Ch600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_OmfResampledExport8Ch600s(benchmark::State& state) {
  OmfExportRig rig(44100);
  if (!rig.Ok()) {
    state.SkipWithError("the media store or sox could not be set up");
    return;
  }
  for (auto _ : state) {
    if (!rig.Export(48000)) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * rig.Bytes());
}
BENCHMARK(BM_OmfResampledExport8Ch600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SoxResampleBesideOmfExport8Ch600s(benchmark::State& state) {
  OmfExportRig rig(44100);
  if (!rig.Ok()) {
    state.SkipWithError("the media store or sox could not be set up");
    return;
  }
  for (auto _ : state) {
    if (std::system(("sox -D '" + rig.File() + "' -r 48000 '" + rig.Scratch() + ".wav'").c_str()) != 0) {
      state.SkipWithError("sox failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * rig.Bytes());
}
BENCHMARK(BM_SoxResampleBesideOmfExport8Ch600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
