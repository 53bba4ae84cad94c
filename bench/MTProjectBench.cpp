// MT project files: loading and fully saving a 96-track version-0x6000 project (EDL
// 4 MiB, WAVE table 8 MiB) beside `cat FILE > /dev/null` of the same file; embedding
// and extracting a 512 MiB object beside `dd bs=1M` of the same source; the cookies
// of 1,000 WAV files beside `cksum` of the same 64 KiB files. Every file lives in a
// private folder under /tmp, removed at exit, and is read from the page cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "formats/project/MTFileCookies.h"
#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "platform/WinText.h"

namespace {

constexpr int kWavFiles = 1000;
constexpr uint64_t kObjectBytes = uint64_t(512) << 20;

std::u16string Wide(const std::string& path) { return plat::Utf8ToUtf16(path); }

// The folder's name outlives every static object, so the exit handler can remove it.
char g_folder[64];

const std::string& Folder() {
  static const std::string dir = [] {
    std::snprintf(g_folder, sizeof(g_folder), "/tmp/orvix-mtbench-XXXXXX");
    if (mkdtemp(g_folder) == nullptr) return std::string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_folder, ec);
    });
    return std::string(g_folder);
  }();
  return dir;
}

/// A 96-track project whose WAVE table is full size, so load and save move it whole.
const std::string& LargeProject() {
  static const std::string path = [] {
    const std::string p = Folder() + "/large.MT";
    {
      DFile file;
      if (!file.Open(Wide(p).c_str(), 3)) return std::string();
      MTProject project(&file);
      if (!project.InitialiseProject(96)) return std::string();
      mt::Put16(project.Header(), mt::header::kWaveCount, 16384);
      if (!project.SaveProject(MTProject::kAll)) return std::string();
    }
    if (std::system(("cat '" + p + "' > /dev/null").c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

void BM_MTLoadAndFullSave96Tracks(benchmark::State& state) {
  const std::string& path = LargeProject();
  if (path.empty()) {
    state.SkipWithError("cannot make the project");
    return;
  }
  DFile file;
  file.Open(Wide(path).c_str(), 5);
  MTProject project(&file);
  for (auto _ : state) {
    if (!project.LoadProject(MTProject::kAll) || !project.SaveProject(MTProject::kAll)) {
      state.SkipWithError("load or save failed");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_MTLoadAndFullSave96Tracks)->Unit(benchmark::kMillisecond);

void BM_MTLoadAndFullSave96TracksCatPeer(benchmark::State& state) {
  const std::string& path = LargeProject();
  if (path.empty()) {
    state.SkipWithError("cannot make the project");
    return;
  }
  const std::string command = "cat '" + path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_MTLoadAndFullSave96TracksCatPeer)->Unit(benchmark::kMillisecond);

const std::string& HalfGiBSource() {
  static const std::string path = [] {
    const std::string p = Folder() + "/object.bin";
    std::ofstream out(p, std::ios::binary);
    std::mt19937_64 random(5);
    std::vector<uint64_t> piece(1 << 17);
    for (uint64_t done = 0; done < kObjectBytes; done += piece.size() * 8) {
      for (uint64_t& v : piece) v = random();
      out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size() * 8));
    }
    return out ? p : std::string();
  }();
  return path;
}

void BM_MTEmbedAndExtract512MiB(benchmark::State& state) {
  const std::string& source = HalfGiBSource();
  if (source.empty()) {
    state.SkipWithError("cannot make the source");
    return;
  }
  const std::string project = Folder() + "/objects.MT";
  const std::string out = Folder() + "/extracted.bin";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(project);
    std::filesystem::remove(out);
    DFile file;
    file.Open(Wide(project).c_str(), 3);
    MTProject p(&file);
    const bool made = p.InitialiseProject(24) && p.SaveProject(MTProject::kAll);
    state.ResumeTiming();
    if (!made || !p.EmbedObject("object", Wide(source).c_str(), 0) ||
        !p.SaveProject(MTProject::kHeader | MTProject::kSat | MTProject::kAux | MTProject::kObject) ||
        !p.ExtractObject(p.FindObject("object"), Wide(out).c_str())) {
      state.SkipWithError("embed or extract failed");
      return;
    }
  }
  // Bytes copied: in and out.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kObjectBytes));
  std::filesystem::remove(project);
  std::filesystem::remove(out);
}
BENCHMARK(BM_MTEmbedAndExtract512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MTEmbedAndExtract512MiBDdPeer(benchmark::State& state) {
  const std::string& source = HalfGiBSource();
  if (source.empty()) {
    state.SkipWithError("cannot make the source");
    return;
  }
  const std::string copy = Folder() + "/dd1.bin";
  const std::string back = Folder() + "/dd2.bin";
  const std::string command = "dd if='" + source + "' of='" + copy + "' bs=1M status=none && dd if='" + copy +
                              "' of='" + back + "' bs=1M status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kObjectBytes));
  std::filesystem::remove(copy);
  std::filesystem::remove(back);
}
BENCHMARK(BM_MTEmbedAndExtract512MiBDdPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

/// 1,000 files of exactly 64 KiB, so the cookie and cksum read the same bytes.
const std::vector<std::string>& ThousandWavs() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> names;
    std::filesystem::create_directories(Folder() + "/wavs");
    std::mt19937 random(9);
    std::vector<char> data(65536);
    for (int i = 0; i < kWavFiles; ++i) {
      for (char& c : data) c = char(random());
      names.push_back(Folder() + "/wavs/take" + std::to_string(i) + ".wav");
      std::ofstream(names.back(), std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    return names;
  }();
  return files;
}

void BM_MTCookiesOfThousandWavs(benchmark::State& state) {
  const std::vector<std::string>& files = ThousandWavs();
  std::vector<std::u16string> wide;
  for (const std::string& f : files) wide.push_back(Wide(f));
  uint32_t sum = 0;
  for (auto _ : state) {
    for (const std::u16string& f : wide) {
      uint32_t cookie = 0;
      if (!ReadFileCookieByType(f.c_str(), cookie)) state.SkipWithError("cookie failed");
      sum += cookie;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWavFiles * 65536);
}
BENCHMARK(BM_MTCookiesOfThousandWavs)->Unit(benchmark::kMillisecond);

void BM_MTCookiesOfThousandWavsCksumPeer(benchmark::State& state) {
  ThousandWavs();
  const std::string command = "cksum '" + Folder() + "'/wavs/*.wav > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cksum failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWavFiles * 65536);
}
BENCHMARK(BM_MTCookiesOfThousandWavsCksumPeer)->Unit(benchmark::kMillisecond);

}  // namespace
