// Timeline render: 16 tracks, each one audio clip over a 120 s 48 kHz 24-bit mono WAV
// file (made by sox in a temporary folder), rendered through the tracks' playlists and
// mixed block by block into a 32-bit float WAV, as `orvix-tool timeline render` does
// it. Beside it, `sox -m` mixing the same files into a float WAV. The length argument
// repeats each track's clip end to end (1, 4, 16 times) for the render's linearity in
// the timeline's length; "items" are timeline samples of one track. The wave sounds
// read their files unbuffered, so every render reads the media from the disk
// ("disk_MB_per_render"); sox reads them from the page cache. The benchmark skips
// itself without sox.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

constexpr int kTracks = 16;
constexpr int64_t kFileFrames = int64_t(48000) * 120;
constexpr int64_t kBlock = 65536;

struct Material {
  std::string folder;
  std::vector<std::string> files;
};

/// The sixteen files, made on first use and removed at exit.
const Material& Files() {
  static const Material material = [] {
    Material m;
    char pattern[] = "/tmp/orvix-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return m;
    m.folder = dir;
    for (int i = 0; i < kTracks; ++i) {
      const std::string file = m.folder + "/track" + std::to_string(i) + ".wav";
      const std::string command = "sox -r 48000 -c 1 -n -b 24 '" + file + "' synth 120 sine " +
                                  std::to_string(100 + 50 * i) + "-" + std::to_string(4000 + 500 * i) +
                                  " gain -12 2>/dev/null";
      if (std::system(command.c_str()) != 0) return Material{};
      if (std::system(("cat '" + file + "' > /dev/null").c_str()) != 0) return Material{};
      m.files.push_back(file);
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Files().folder, ec);
    });
    return m;
  }();
  return material;
}

/// Megabytes this process has read from the disk so far.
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

/// arg 0: how many times each track's clip is repeated along the timeline; arg 1: the
/// threads that fill consecutive blocks (1 is the tool's render).
void BM_TimelineRenderSixteenTracks(benchmark::State& state) {
  const Material& material = Files();
  if (material.files.size() != size_t(kTracks)) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  SetSystemSampleRate(48000, 1);
  InitCPUDetails();
  const int64_t repeats = state.range(0);
  std::vector<Ptr<SimplePlaylist>> playlists;
  for (int t = 0; t < kTracks; ++t) {
    const std::u16string path(material.files[size_t(t)].begin(), material.files[size_t(t)].end());
    Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, MediaGuid(0x100000000ull, uint64_t(t + 1)),
                                    nullptr);
    Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
    if (!sound || !sound->IsOnline()) {
      state.SkipWithError("the media factory cannot open a file");
      return;
    }
    Ptr<EditList> track(new EditList());
    for (int64_t r = 0; r < repeats; ++r) {
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      clip->SetStart(SAMPLE64(r * kFileFrames));
      track->AddClipOnTop(Ptr<VClip>(clip));
    }
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    track->CalculatePlaylist(playlist);
    playlists.push_back(playlist);
  }
  const int64_t end = repeats * kFileFrames;
  const std::string out = material.folder + "/render.wav";
  const std::u16string wideOut(out.begin(), out.end());
  const int threads = int(state.range(1));
  std::vector<std::vector<float>> mixes(static_cast<size_t>(threads), std::vector<float>(static_cast<size_t>(kBlock)));
  std::vector<std::vector<float>> fills(static_cast<size_t>(threads), std::vector<float>(static_cast<size_t>(kBlock)));
  std::atomic<bool> failed{false};
  // Mixes the block at `from` of every track into mixes[w].
  const auto renderBlock = [&](int w, int64_t from) {
    const int32_t n = int32_t(std::min(kBlock, end - from));
    std::vector<float>& mix = mixes[size_t(w)];
    std::vector<float>& one = fills[size_t(w)];
    std::fill_n(mix.begin(), n, 0.0f);
    for (const Ptr<SimplePlaylist>& playlist : playlists) {
      if (!playlist->FillBufferWithSamples(one.data(), SAMPLE64(from), n, 4, false, true, true)) failed = true;
      for (int32_t i = 0; i < n; ++i) mix[size_t(i)] += one[size_t(i)];
    }
  };
  const double readBefore = ReadMegabytes();
  for (auto _ : state) {
    waveFileWriter writer;
    if (!writer.Create(waveFileWriter::kPlain, wideOut.c_str(), 48000, 4, 1)) {
      state.SkipWithError("cannot write the render");
      break;
    }
    for (int64_t at = 0; at < end; at += kBlock * threads) {
      if (threads == 1) {
        renderBlock(0, at);
      } else {
        std::vector<std::thread> workers;
        for (int w = 0; w < threads && at + w * kBlock < end; ++w) workers.emplace_back(renderBlock, w, at + w * kBlock);
        for (std::thread& t : workers) t.join();
      }
      for (int w = 0; w < threads && at + w * kBlock < end; ++w) {
        writer.WriteSamples(mixes[size_t(w)].data(), uint64_t(std::min(kBlock, end - (at + w * kBlock))), 4);
      }
    }
    if (!writer.Close()) state.SkipWithError("cannot finish the render");
  }
  if (failed) state.SkipWithError("a track could not be rendered");
  std::remove(out.c_str());
  state.counters["disk_MB_per_render"] = (ReadMegabytes() - readBefore) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * end);
}
BENCHMARK(BM_TimelineRenderSixteenTracks)->Args({1, 1})->Args({4, 1})->Args({16, 1})->Args({1, 6})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

/// sox mixing the same sixteen files into a float WAV (one clip's length).
void BM_SoxMixSixteenTracks(benchmark::State& state) {
  const Material& material = Files();
  if (material.files.size() != size_t(kTracks)) {
    state.SkipWithError("sox could not make the files");
    return;
  }
  std::string command = "sox -m";
  for (const std::string& file : material.files) command += " '" + file + "'";
  const std::string out = material.folder + "/sox.wav";
  command += " -e floating-point -b 32 '" + out + "' 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  }
  std::remove(out.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * kFileFrames);
}
BENCHMARK(BM_SoxMixSixteenTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
