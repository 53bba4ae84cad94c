// Timeline render: 16 tracks, each one audio clip over a 120 s 48 kHz 24-bit mono WAV
// file (made by sox in a temporary folder), rendered through the tracks' playlists and
// mixed into a 32-bit float WAV, as `orvix-tool timeline render` does it: media opened
// by the media factory and read through the system's cache (an offline render), the
// tracks filled in blocks of 65536 samples on `threads` threads by a PlaylistMixdown,
// two blocks of a track at a time, each request written while the next is filled.
// Beside it, `sox -m` mixing the same files into a float WAV (sox runs on one thread). The length argument repeats each track's clip
// end to end (1, 4, 16 times) for the render's linearity in the timeline's length;
// "items" are timeline samples of one track; "disk_MB_per_render" is what the render
// read from the disk rather than from memory.
//
// BM_TimelineRenderBesideSox runs the product and sox in turn within each iteration, so
// both see the same load on a shared machine, and gives each one's processor time
// beside its wall time; BM_TimelineRenderTool runs the tool
// itself as sox runs, as a child process. The benchmarks skip themselves without sox.
// Every temporary folder is removed at exit, whatever failed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/SystemInformation.h"
#include "bench/BenchTempFolder.h"
#include "media/audio/AudioFile.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/BaseWaveSound.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

constexpr int kTracks = 16;
constexpr int64_t kFileFrames = int64_t(48000) * 120;
constexpr int64_t kBlock = 65536;
/// Blocks of each track that one thread fills at a time, as the tool does.
constexpr int32_t kBlocksPerRender = 2;
/// Threads of the multi-threaded rows (the machine's eight processors are shared).
constexpr int kThreads = 4;

/// The sixteen files in a temporary folder, made on first use; the folder goes when
/// the object does (at exit), also when making the files failed half-way, and a later
/// run removes it when this one was killed.
class Material {
 public:
  Material() : m_temp("/tmp", "orvix-bench-render"), m_folder(m_temp.Path()) {
    if (m_folder.empty()) return;
    for (int i = 0; i < kTracks; ++i) {
      const std::string file = m_folder + "/track" + std::to_string(i) + ".wav";
      const std::string command = "sox -r 48000 -c 1 -n -b 24 '" + file + "' synth 120 sine " +
                                  std::to_string(100 + 50 * i) + "-" + std::to_string(4000 + 500 * i) +
                                  " gain -12 2>/dev/null";
      if (std::system(command.c_str()) != 0) return;
      // Into the system's cache, as for sox.
      if (std::system(("cat '" + file + "' > /dev/null").c_str()) != 0) return;
      m_files.push_back(file);
    }
  }
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  bool Ok() const { return m_files.size() == size_t(kTracks); }
  const std::vector<std::string>& Files() const { return m_files; }
  const std::string& Folder() const { return m_folder; }

 private:
  BenchTempFolder m_temp;
  std::string m_folder;
  std::vector<std::string> m_files;
};

Material& TheMaterial() {
  static Material material;
  return material;
}

/// Megabytes this process and its finished children have read from the disk so far.
double ReadMegabytes() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  double megabytes = 0.0;
  char line[128];
  while (io != nullptr && std::fgets(line, sizeof line, io) != nullptr) {
    long long v = 0;
    if (std::sscanf(line, "read_bytes: %lld", &v) == 1) megabytes = double(v) / 1e6;
  }
  if (io != nullptr) std::fclose(io);
  return megabytes;
}

/// Processor time (user and system) so far, in ms: of this process's threads, or of its
/// finished children.
double CpuMs(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
         (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-3;
}

/// The sixteen tracks of `repeats` clips each, over media opened as the render tool
/// opens them.
bool MakePlaylists(const Material& material, int64_t repeats, std::vector<Ptr<VPlaylist>>& playlists) {
  SetSystemSampleRate(48000, 1);
  InitCPUDetails();
  playlists.clear();
  for (int t = 0; t < kTracks; ++t) {
    const std::u16string path(material.Files()[size_t(t)].begin(), material.Files()[size_t(t)].end());
    Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, MediaGuid(0x100000000ull, uint64_t(t + 1)),
                                    nullptr);
    Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
    if (!sound || !sound->IsOnline()) return false;
    if (auto* wave = dynamic_cast<BaseWaveSound*>(sound.get()); wave != nullptr && wave->GetAudioFile() != nullptr) {
      wave->GetAudioFile()->UseSystemCache();
    }
    Ptr<EditList> track(new EditList());
    for (int64_t r = 0; r < repeats; ++r) {
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      clip->SetStart(SAMPLE64(r * kFileFrames));
      track->AddClipOnTop(Ptr<VClip>(clip));
    }
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    track->CalculatePlaylist(playlist);
    playlists.push_back(Ptr<VPlaylist>(playlist));
  }
  return true;
}

/// One render of [0, end) into a float WAV at `out`; false when anything failed.
bool RenderOnce(PlaylistMixdown& mixdown, int64_t end, const std::string& out) {
  const std::u16string wideOut(out.begin(), out.end());
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, wideOut.c_str(), 48000, 4, 1)) return false;
  // As the tool renders: each request written while the next is filled.
  const bool ok = mixdown.RenderAll(SAMPLE64(int64_t(0)), end,
                                    [&](float* m, int32_t n) { return writer.WriteSamples(m, uint64_t(n), 4); });
  return writer.Close() && ok;
}

std::string SoxMixCommand(const Material& material, const std::string& out) {
  std::string command = "sox -m";
  for (const std::string& file : material.Files()) command += " '" + file + "'";
  return command + " -e floating-point -b 32 '" + out + "' 2>/dev/null";
}

/// arg 0: how many times each track's clip is repeated along the timeline; arg 1: the
/// threads that fill each block's tracks.
void BM_TimelineRenderSixteenTracks(benchmark::State& state) {
  Material& material = TheMaterial();
  if (!material.Ok()) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  const int64_t repeats = state.range(0);
  std::vector<Ptr<VPlaylist>> playlists;
  if (!MakePlaylists(material, repeats, playlists)) {
    state.SkipWithError("the media factory cannot open a file");
    return;
  }
  const int64_t end = repeats * kFileFrames;
  const std::string out = material.Folder() + "/render.wav";
  PlaylistMixdown mixdown(playlists, int32_t(kBlock), int(state.range(1)), kBlocksPerRender);
  const double readBefore = ReadMegabytes();
  for (auto _ : state) {
    if (!RenderOnce(mixdown, end, out)) {
      state.SkipWithError("the render failed");
      break;
    }
  }
  std::remove(out.c_str());
  state.SetLabel(std::to_string(mixdown.GetThreads()) + " thread(s)");
  state.counters["disk_MB_per_render"] = (ReadMegabytes() - readBefore) / double(std::max<int64_t>(state.iterations(), 1));
  state.SetItemsProcessed(int64_t(state.iterations()) * end);
}
BENCHMARK(BM_TimelineRenderSixteenTracks)
    ->ArgsProduct({{1, 4, 16}, {1, kThreads}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

/// sox mixing the same sixteen files into a float WAV (one clip's length).
void BM_SoxMixSixteenTracks(benchmark::State& state) {
  Material& material = TheMaterial();
  if (!material.Ok()) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  const std::string out = material.Folder() + "/sox.wav";
  const std::string command = SoxMixCommand(material, out);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  }
  std::remove(out.c_str());
  state.SetLabel("sox -m, 1 thread");
  state.SetItemsProcessed(int64_t(state.iterations()) * kFileFrames);
}
BENCHMARK(BM_SoxMixSixteenTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// The product's render (one clip's length, kThreads threads) and sox -m in turn in
/// every iteration; the counters give each one's mean time and sox's over ours.
void BM_TimelineRenderBesideSox(benchmark::State& state) {
  Material& material = TheMaterial();
  if (!material.Ok()) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  std::vector<Ptr<VPlaylist>> playlists;
  if (!MakePlaylists(material, 1, playlists)) {
    state.SkipWithError("the media factory cannot open a file");
    return;
  }
  const std::string out = material.Folder() + "/render.wav";
  const std::string soxOut = material.Folder() + "/sox.wav";
  const std::string command = SoxMixCommand(material, soxOut);
  PlaylistMixdown mixdown(playlists, int32_t(kBlock), int(state.range(0)), kBlocksPerRender);
  using Clock = std::chrono::steady_clock;
  double ours = 0.0, sox = 0.0, oursCpu = 0.0, soxCpu = 0.0;
  for (auto _ : state) {
    const double self0 = CpuMs(RUSAGE_SELF);
    const Clock::time_point t0 = Clock::now();
    if (!RenderOnce(mixdown, kFileFrames, out)) {
      state.SkipWithError("the render failed");
      break;
    }
    const Clock::time_point t1 = Clock::now();
    oursCpu += CpuMs(RUSAGE_SELF) - self0;
    const double children0 = CpuMs(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
    const Clock::time_point t2 = Clock::now();
    soxCpu += CpuMs(RUSAGE_CHILDREN) - children0;
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    sox += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  std::remove(out.c_str());
  std::remove(soxOut.c_str());
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel("orvix " + std::to_string(mixdown.GetThreads()) + " thread(s), sox -m 1 thread");
  state.counters["orvix_ms"] = ours / n;
  state.counters["sox_ms"] = sox / n;
  state.counters["sox_over_orvix"] = ours > 0.0 ? sox / ours : 0.0;
  state.counters["orvix_cpu_ms"] = oursCpu / n;
  state.counters["sox_cpu_ms"] = soxCpu / n;
}
BENCHMARK(BM_TimelineRenderBesideSox)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(5);

#ifdef ORVIX_TOOL_PATH
/// `orvix-tool timeline render` of the sixteen tracks as a child process, as sox runs;
/// arg 0: its threads. Its new media identities come from a settings store of its own.
void BM_TimelineRenderTool(benchmark::State& state) {
  Material& material = TheMaterial();
  if (!material.Ok()) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  const std::string config = material.Folder() + "/config";
  std::error_code ec;
  std::filesystem::create_directories(config, ec);
  const std::string script = material.Folder() + "/render.txt";
  {
    std::ofstream f(script);
    f << "rate 48000\n";
    for (const std::string& file : material.Files()) f << "track\nclip " << file << " 0 120\n";
  }
  const std::string out = material.Folder() + "/tool.wav";
  const std::string command = "QUILLON_CONFIG_DIR='" + config + "' '" + ORVIX_TOOL_PATH +
                              "' timeline render --threads " + std::to_string(state.range(0)) + " '" + script +
                              "' '" + out + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the tool failed");
      break;
    }
  }
  std::remove(out.c_str());
  state.SetLabel("orvix-tool, " + std::to_string(state.range(0)) + " thread(s)");
  state.SetItemsProcessed(int64_t(state.iterations()) * kFileFrames);
}
BENCHMARK(BM_TimelineRenderTool)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
