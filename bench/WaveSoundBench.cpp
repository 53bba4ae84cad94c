// Wave-sound reads: one channel of a one-hour 48 kHz 24-bit stereo WAV read through
// WaveSound (into 24-bit and float samples, direct and through a block cache), beside
// sox extracting the same channel to /dev/null. The file is made once by sox in a
// temporary folder (about 1 GB) and read from the page cache; "bytes" are the file's
// sample bytes. The benchmark skips itself without sox.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/DebugFlags.h"
#include "media/audio/SampleBlockCache.h"
#include "media/store/WaveSound.h"

namespace {

constexpr int64_t kFrames = int64_t(48000) * 3600;

/// The one-hour file, made on first use and removed at exit.
const std::string& HourFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/orvix-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return std::string();
    std::string file = std::string(dir) + "/hour.wav";
    const std::string command =
        "sox -r 48000 -c 2 -n -b 24 '" + file + "' synth 3600 sine 100-8000 gain -3 delay 0 0.001 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(HourFile()).parent_path(), ec);
    });
    // Into the page cache, as the comparison with sox reads it from there too.
    if (std::system(("cat '" + file + "' > /dev/null").c_str()) != 0) return std::string();
    return file;
  }();
  return path;
}

/// A simple cache of whole blocks for the cached read: a map under one lock.
class BenchCache : public SampleBlockCache {
 public:
  bool IsEnabled() const override { return true; }
  void SetEnabled(bool) override {}
  int32_t GetBlockSize() const override { return 196608; }
  int64_t GetTotalBytes() const override { return 0; }
  bool GetItem(void* destination, int32_t bytes, const SampleBlockKey& key) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_blocks.find(key.offset);
    if (it == m_blocks.end()) return false;
    std::memcpy(destination, it->second.data(), size_t(bytes));
    return true;
  }
  bool GrabItem(const void* source, int32_t bytes, const SampleBlockKey& key) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_blocks.size() > 2048) m_blocks.clear();  // about 400 MB at most
    m_blocks[key.offset].assign(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + bytes);
    return true;
  }
  bool SetSize(int64_t, int32_t) override { return true; }

 private:
  std::mutex m_mutex;
  std::map<int32_t, std::vector<uint8_t>> m_blocks;
};

/// arg 0: destination bytes per sample; arg 1: 0 direct, 1 cached (each block read
/// once from the file and stored).
void BM_WaveSoundReadOneChannelOfAnHour(benchmark::State& state) {
  const std::string& file = HourFile();
  if (file.empty()) {
    state.SkipWithError("sox could not make the one-hour file");
    return;
  }
  const int bytes = int(state.range(0));
  const auto path = state.range(1) == 0 ? BaseWaveSound::ReadPath::kDirect : BaseWaveSound::ReadPath::kCached;
  BenchCache cache;
  SetSampleBlockCache(&cache);
  Ptr<WaveSound> sound(new WaveSound());
  const std::u16string wide(file.begin(), file.end());
  if (!sound->SetFilename(wide.c_str())) {
    state.SkipWithError("cannot open the file");
    return;
  }
  sound->SetGuid(MediaGuid(1, 2));
  constexpr int32_t kBlock = 48000;
  std::vector<uint8_t> out(size_t(kBlock) * size_t(bytes));
  for (auto _ : state) {
    for (int64_t at = 0; at < kFrames; at += kBlock) {
      if (!sound->ReadSamples(path, out.data(), at, kBlock, 1, bytes)) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetSampleBlockCache(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 6);
}
BENCHMARK(BM_WaveSoundReadOneChannelOfAnHour)
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

/// sox extracting the same channel: arg 0 = 1 for 24-bit raw, 2 for 32-bit float.
void BM_SoxExtractOneChannelOfAnHour(benchmark::State& state) {
  const std::string& file = HourFile();
  if (file.empty()) {
    state.SkipWithError("sox could not make the one-hour file");
    return;
  }
  const std::string type = state.range(0) == 1 ? "-t raw" : "-t f32";
  const std::string command = "sox '" + file + "' " + type + " /dev/null remix 2";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 6);
}
BENCHMARK(BM_SoxExtractOneChannelOfAnHour)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
