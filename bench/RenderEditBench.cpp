// Audio-rendering edits beside their peers.
//
// BM_GateScan: the gate's level detector over 16 channels of 10 s of 48 kHz floats in
// memory (one pass, any channel above the threshold), beside BM_PeakScan, a plain
// magnitude-maximum pass over the same buffers (the memory-bandwidth floor).
//
// BM_ReverseRender / BM_SoxReverse: a 10-minute 24-bit 48 kHz mono file reversed by
// rendering (EditEngine::ReverseClip in a project that cannot play clips backwards:
// the clip's sound read backwards in blocks of 96,000 samples into a new file of the
// media store's data sink), beside `sox IN OUT reverse`. Each iteration's new file is
// deleted after it.
//
// BM_ExportGroup / BM_SoxConvert: an 8-channel, 60 s, 24-bit 48 kHz file exported by
// `orvix-tool export-group` as one clip group to a 24-bit WAV at 48 kHz (arg 0) or
// 44.1 kHz (arg 1), beside sox making the same file from the same input. Both run as
// child processes on a file in the system's cache. The material is made by sox in a
// temporary folder that goes at exit. The benchmarks skip themselves without sox.
// Eight channels are beyond the own converter's seven: their rate change runs through
// libsamplerate's best converter, so BM_SndfileResampleBest (libsamplerate's own tool at
// that converter) is the peer of BM_ExportGroup/1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "bench/BenchMediaStore.h"
#include "bench/BenchTempFolder.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/WaveSound.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/GateScan.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kGateChannels = 16;
constexpr int64_t kGateSamples = int64_t(48000) * 10;

std::vector<std::vector<float>> GateMaterial() {
  std::vector<std::vector<float>> channels(kGateChannels, std::vector<float>(size_t(kGateSamples), 0.0f));
  for (int c = 0; c < kGateChannels; ++c) {
    // Quiet noise with a burst a second in each channel, at its own place.
    uint32_t seed = 12345u + uint32_t(c);
    for (int64_t i = 0; i < kGateSamples; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float v = (float(seed >> 8) / float(1 << 24) - 0.5f) * 1e-4f;
      if ((i + c * 3000) % 48000 < 4800) v = 0.5f * std::sin(float(i) * 0.13f);
      channels[size_t(c)][size_t(i)] = v;
    }
  }
  return channels;
}

void BM_GateScan(benchmark::State& state) {
  static const std::vector<std::vector<float>> material = GateMaterial();
  std::vector<const void*> buffers;
  for (const auto& c : material) buffers.push_back(c.data());
  GateSettings settings;
  settings.threshold = -500;
  settings.preHandle = SAMPLE64(int64_t(4800));
  settings.postHold = SAMPLE64(int64_t(4800));
  const SAMPLE64 start(int64_t(0)), end(kGateSamples);
  size_t regions = 0;
  for (auto _ : state) {
    GateState gate;
    std::vector<GateRegion> found;
    GateScanBlock(kGateChannels, buffers.data(), 1, kGateSamples, 4, gate, found, start, start, end, settings);
    GateFlush(gate, found, end, start, end, settings);
    regions = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["regions"] = double(regions);
  state.SetItemsProcessed(state.iterations() * kGateSamples * kGateChannels);
  state.SetBytesProcessed(state.iterations() * kGateSamples * kGateChannels * 4);
}
BENCHMARK(BM_GateScan)->Unit(benchmark::kMillisecond);

void BM_PeakScan(benchmark::State& state) {
  static const std::vector<std::vector<float>> material = GateMaterial();
  for (auto _ : state) {
    float peak = 0.0f;
    for (const auto& c : material) {
      for (float v : c) peak = std::max(peak, std::fabs(v));
    }
    benchmark::DoNotOptimize(peak);
  }
  state.SetItemsProcessed(state.iterations() * kGateSamples * kGateChannels);
  state.SetBytesProcessed(state.iterations() * kGateSamples * kGateChannels * 4);
}
BENCHMARK(BM_PeakScan)->Unit(benchmark::kMillisecond);


class RenderingContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool SupportsLiveSrc() const override { return false; }
};

/// A media store on drive M: (a temporary folder, formatted as a device), an engine
/// with a project that cannot play clips backwards, and the sox-made file.
class ReverseRig {
 public:
  static constexpr int64_t kSamples = int64_t(48000) * 600;

  ReverseRig() : m_temp("/tmp", "orvix-bench-reverse") {
    if (m_temp.Path().empty()) return;
    const std::string drive = m_temp.Path() + "/drive";
    const std::string base = m_temp.Path() + "/base";
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(base);
    m_file = m_temp.Path() + "/ten-minutes.wav";
    if (std::system(("sox -D -n -r 48000 -c 1 -b 24 '" + m_file + "' synth 600 sine 100-9000 gain -6 2>/dev/null").c_str()) != 0 ||
        std::system(("cat '" + m_file + "' > /dev/null").c_str()) != 0) {
      return;
    }
    SetSystemSampleRate(48000, 1);
    SetCompanyName();
    plat::DriveTable::Get().SetMapping('M', drive);
    plat::DriveTable::Get().SetMapping('B', base);
    SetBaseDirectory(u"B:\\");
    CreateStartUpFolders();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    SetWorkstationMachineNumber(7);
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Bench");
    if (!device->Format()) return;
    m_manager = new DataSourceManager();
    SetDataSourceManager(m_manager);
    if (!m_manager->Startup(Ptr<VProgressDisplay>())) return;
    m_engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reverse";
    if (!m_engine->NewProject(info)) return;
    m_engine->GetEditProject(-1)->context = Ptr<VContext>(new RenderingContext());
    m_ok = true;
  }
  ~ReverseRig() {
    m_engine.reset();
    EndBenchMediaStore(m_manager);
  }
  ReverseRig(const ReverseRig&) = delete;
  ReverseRig& operator=(const ReverseRig&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& File() const { return m_file; }
  std::string Scratch() const { return m_temp.Path() + "/sox-reversed.wav"; }

  /// Reverses a clip of the whole file; false when the render failed.
  bool Reverse() {
    Ptr<WaveSound> sound(new WaveSound());
    if (!sound->SetFilename(plat::Utf8ToUtf16(m_file).c_str())) return false;
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetDuration(SAMPLE64(kSamples));
    if (!m_engine->ReverseClip(Ptr<VClip>(clip))) return false;
    char16_t path[DataSourceManager::kPathLength] = {};
    const bool named = clip->GetSound() && clip->GetSound()->GetFilename(path);
    clip->ReleaseMedia();
    if (named) DFile::Delete(path);
    return named;
  }

 private:
  BenchTempFolder m_temp;
  std::string m_file;
  Ptr<DataSourceManager> m_manager;
  std::unique_ptr<EditEngine> m_engine;
  bool m_ok = false;
};

ReverseRig& Reversing() {
  static ReverseRig rig;
  return rig;
}

void BM_ReverseRender(benchmark::State& state) {
  ReverseRig& rig = Reversing();
  if (!rig.Ok()) {
    state.SkipWithError("the media store or sox could not be set up");
    return;
  }
  for (auto _ : state) {
    if (!rig.Reverse()) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * ReverseRig::kSamples);
}
BENCHMARK(BM_ReverseRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SoxReverse(benchmark::State& state) {
  ReverseRig& rig = Reversing();
  if (!rig.Ok()) {
    state.SkipWithError("the media store or sox could not be set up");
    return;
  }
  for (auto _ : state) {
    if (std::system(("sox -D '" + rig.File() + "' '" + rig.Scratch() + "' reverse").c_str()) != 0) {
      state.SkipWithError("sox failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * ReverseRig::kSamples);
}
BENCHMARK(BM_SoxReverse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef ORVIX_TOOL_PATH
class ExportMaterial {
 public:
  ExportMaterial() : m_temp("/tmp", "orvix-bench-export") {
    if (m_temp.Path().empty()) return;
    m_input = m_temp.Path() + "/eight.wav";
    std::string synth = "synth 60";
    for (int c = 0; c < 8; ++c) synth += " sine " + std::to_string(200 + 150 * c);
    if (std::system(("sox -D -n -r 48000 -c 8 -b 24 '" + m_input + "' " + synth + " gain -6 2>/dev/null").c_str()) !=
            0 ||
        std::system(("cat '" + m_input + "' > /dev/null").c_str()) != 0) {
      m_input.clear();
    }
  }
  bool Ok() const { return !m_input.empty(); }
  const std::string& Input() const { return m_input; }
  std::string Output() const { return m_temp.Path() + "/out.wav"; }

 private:
  BenchTempFolder m_temp;
  std::string m_input;
};

ExportMaterial& Export() {
  static ExportMaterial material;
  return material;
}

void RunChild(benchmark::State& state, const std::string& command) {
  ExportMaterial& m = Export();
  if (!m.Ok()) {
    state.SkipWithError("sox could not make the material");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(48000) * 60 * 8);
}

void BM_ExportGroup(benchmark::State& state) {
  ExportMaterial& m = Export();
  const std::string rate = state.range(0) == 0 ? "" : " --rate 44100";
  RunChild(state, std::string(ORVIX_TOOL_PATH) + " export-group --bits 24" + rate + " --out '" + m.Output() + "' '" +
                      m.Input() + "' > /dev/null");
}
BENCHMARK(BM_ExportGroup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxConvert(benchmark::State& state) {
  ExportMaterial& m = Export();
  const std::string rate = state.range(0) == 0 ? "" : " rate 44100";
  RunChild(state, "sox -D '" + m.Input() + "' -b 24 '" + m.Output() + "'" + rate);
}
BENCHMARK(BM_SoxConvert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight channels convert through libsamplerate's best converter: its own tool beside it.
void BM_SndfileResampleBest(benchmark::State& state) {
  ExportMaterial& m = Export();
  if (std::system("command -v sndfile-resample > /dev/null") != 0) {
    state.SkipWithError("sndfile-resample is not installed");
    return;
  }
  RunChild(state, "sndfile-resample -to 44100 -c 0 '" + m.Input() + "' '" + m.Output() + "' > /dev/null");
}
BENCHMARK(BM_SndfileResampleBest)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
