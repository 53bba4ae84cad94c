// The metadata extension's column provider over 10,000 WAV files with an iXML chunk
// (ffmpeg's 24-bit sine of a second each, the chunk appended after the sound), with a
// cold cache (each file's pages dropped before the pass) and a warm one, beside
// `mediainfo --Output=XML` over the same folder in the same run. Items are files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "shellext/CTarvexFileViewer.h"

namespace {

constexpr int kShellextBenchFiles = 10000;

// The constructor makes the files and returns early when a step fails. Each early return comes
// before the loop that fills files, so a failed setup leaves the list empty and Ready() false.
struct ShellextBenchMaterial {
  BenchTempFolder folder{std::filesystem::temp_directory_path(), "orvix-shellext-bench"};
  std::vector<std::string> files;

  ShellextBenchMaterial() {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    const std::string base = folder.Path() + "/base.wav";
    if (std::system(("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le '" + base + "'").c_str()) != 0) return;
    std::ifstream in(base, std::ios::binary);
    std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The base file goes away before the takes are written, because mediainfo is pointed at the
    // whole folder and would otherwise read one file more than the viewer does.
    std::remove(base.c_str());
    // 12 bytes is the RIFF header with its form type. RIFF chunks start at even offsets, so a
    // chunk can be appended directly only to data of even length.
    if (wav.size() < 12 || (wav.size() & 1) != 0) return;
    for (int i = 0; i < kShellextBenchFiles; ++i) {
      const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML>\n<PROJECT>Harbour</PROJECT>\n"
                              "<TAPE>R12</TAPE>\n<SCENE>42A</SCENE>\n<TAKE>" + std::to_string(i) +
                              "</TAKE>\n<NOTE>wind noise</NOTE>\n<UBITS>00112233</UBITS>\n<CIRCLED>TRUE</CIRCLED>\n"
                              "<FILE_UID>ORVX" + std::to_string(i) + "</FILE_UID>\n<FAMILY_NAME>Harbour-42A"
                              "</FAMILY_NAME>\n</BWFXML>\n";
      std::string file(wav.begin(), wav.end());
      // The text grows with the digits of i, so its length may be odd. One zero byte then keeps
      // the chunk even, and the size field below leaves that byte out, as RIFF requires.
      const std::string pad(xml.size() & 1, '\0');
      const uint32_t size = uint32_t(xml.size());
      file += "iXML";
      // Low byte first: a size of 300 (0x12C) is stored as 2C 01 00 00.
      for (int b = 0; b < 4; ++b) file += char((size >> (8 * b)) & 0xFF);
      file += xml + pad;
      // The RIFF size counts everything after its own first 8 bytes, the new chunk and its pad
      // included, so it must be taken after the append. A file of 1000 bytes stores 992.
      const uint32_t riff = uint32_t(file.size() - 8);
      for (int b = 0; b < 4; ++b) file[4 + b] = char((riff >> (8 * b)) & 0xFF);
      char name[32];
      std::snprintf(name, sizeof name, "/take%05d.wav", i);
      files.push_back(folder.Path() + name);
      std::ofstream(files.back(), std::ios::binary).write(file.data(), std::streamsize(file.size()));
    }
  }
  bool Ready() const { return int(files.size()) == kShellextBenchFiles; }
  /// Drops the files' pages from the page cache.
  void DropCache() const {
    for (const std::string& path : files) {
      // Read-only access is enough here. POSIX_FADV_DONTNEED leaves dirty pages in the cache, so
      // the sync has to come before it; the length 0 means up to the end of the file.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
};

ShellextBenchMaterial& ShellextMaterial() {
  // Built on the first call and shared by all four benchmarks. The callers ask for it ahead of
  // their loops, so making the files is never timed.
  static ShellextBenchMaterial material;
  return material;
}

void ShellextItems(benchmark::State& state, bool cold) {
  ShellextBenchMaterial& material = ShellextMaterial();
  if (!material.Ready()) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      material.DropCache();
      state.ResumeTiming();
    }
    // Constructed anew for each pass, so its setup counts in the measured time.
    CTarvexFileViewer viewer;
    std::u16string value;
    std::size_t found = 0;
    for (const std::string& path : material.files) {
      found += viewer.GetItemData({CLSID_TarvexFileViewer, 3}, {path, 0}, &value) ? 1 : 0;
    }
    // A pass that gave up early on some files would look faster than it is, so it is reported as
    // an error.
    if (found != material.files.size()) state.SkipWithError("a file gave no data");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShellextBenchFiles);
}

void BM_ShellextItemsTenThousandWarm(benchmark::State& state) { ShellextItems(state, false); }
void BM_ShellextItemsTenThousandCold(benchmark::State& state) { ShellextItems(state, true); }

void ShellextMediainfo(benchmark::State& state, bool cold) {
  ShellextBenchMaterial& material = ShellextMaterial();
  if (!material.Ready() || std::system("command -v mediainfo >/dev/null 2>&1") != 0) {
    state.SkipWithError("no material or no mediainfo");
    return;
  }
  const std::string command = "mediainfo --Output=XML '" + material.folder.Path() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      material.DropCache();
      state.ResumeTiming();
    }
    // The time includes starting the shell and the program, once per pass over the folder.
    if (std::system(command.c_str()) != 0) state.SkipWithError("mediainfo failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShellextBenchFiles);
}

void BM_ShellextMediainfoXmlTenThousandWarm(benchmark::State& state) { ShellextMediainfo(state, false); }
void BM_ShellextMediainfoXmlTenThousandCold(benchmark::State& state) { ShellextMediainfo(state, true); }

}  // namespace

// Benchmarks run in the order of registration by default, which puts each one next to its peer.
// Wall time is needed because waiting for the disk and the work of a child process don't show in
// this process's CPU time.
BENCHMARK(BM_ShellextItemsTenThousandCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellextMediainfoXmlTenThousandCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShellextItemsTenThousandWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellextMediainfoXmlTenThousandWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
