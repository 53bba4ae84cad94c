// Offline processing and the system plug-ins beside their peers.
//
// BM_OfflineGain600s / BM_SoxVol600s: a 10-minute stereo 24-bit 48 kHz file rendered
// through the gain process (OfflineProcess::ProcessFile: the render loop pulling the
// source through ReadInput, converting to 24 bits and writing the new file through the
// media store's data sink), beside `sox IN OUT vol -6dB`; bytes are the source's. Each
// iteration's new file is deleted after it. Skips itself without sox.
//
// BM_PinkRegenerate: the noise generator's buffer of 480,000 samples (ten seconds at
// 48 kHz) computed as pink noise, beside BM_MemcpyNoiseBuffer, a copy of as many floats.
//
// BM_PreviewerBankLateness: the previewer played at the pace of a real-time audio thread
// (512-sample blocks at 48 kHz) from a callback preview with 4,096-sample banks, while
// one busy thread per processor loads every core; counts the bank changes that found
// the next bank unfilled (underruns, target 0). Runs three seconds an iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/SystemInformation.h"
#include "bench/BenchTempFolder.h"
#include "effects/NoiseGenerator.h"
#include "effects/Previewer.h"
#include "effects/SystemOfflineProcesses.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

class OfflineBenchMaterial {
 public:
  static constexpr int64_t kFrames = int64_t(48000) * 600;
  OfflineBenchMaterial() : m_temp("/tmp", "orvix-bench-offline") {
    if (m_temp.Path().empty()) return;
    m_file = m_temp.Path() + "/ten-minutes.wav";
    std::filesystem::create_directories(m_temp.Path() + "/out");
    if (std::system(("sox -D -n -r 48000 -c 2 -b 24 '" + m_file +
                     "' synth 600 sine 100-9000 sine 200-7000 gain -6 2>/dev/null").c_str()) != 0 ||
        std::system(("cat '" + m_file + "' > /dev/null").c_str()) != 0) {
      m_file.clear();
    }
    SetSystemSampleRate(48000, 1);
    InitCPUDetails();  // as at program start: the converters choose their vector forms from it
  }
  bool Ok() const { return !m_file.empty(); }
  const std::string& File() const { return m_file; }
  std::string Out() const { return m_temp.Path() + "/out"; }

 private:
  BenchTempFolder m_temp;
  std::string m_file;
};

OfflineBenchMaterial& OfflineMaterial() {
  static OfflineBenchMaterial material;
  return material;
}

void BM_OfflineGain600s(benchmark::State& state) {
  OfflineBenchMaterial& m = OfflineMaterial();
  if (!m.Ok()) {
    state.SkipWithError("sox could not make the material");
    return;
  }
  Ptr<OfflineProcess> process(new OfflineGain(-6));
  for (auto _ : state) {
    const std::u16string made =
        process->ProcessFile(plat::Utf8ToUtf16(m.File()), plat::Utf8ToUtf16(m.Out()), false);
    if (made.empty()) {
      state.SkipWithError("the render failed");
      return;
    }
    std::error_code ec;
    std::filesystem::remove(plat::Utf16ToUtf8(made), ec);
  }
  state.SetBytesProcessed(state.iterations() * OfflineBenchMaterial::kFrames * 2 * 3);
}
BENCHMARK(BM_OfflineGain600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SoxVol600s(benchmark::State& state) {
  OfflineBenchMaterial& m = OfflineMaterial();
  if (!m.Ok()) {
    state.SkipWithError("sox could not make the material");
    return;
  }
  const std::string out = m.Out() + "/sox.wav";
  for (auto _ : state) {
    if (std::system(("sox -D '" + m.File() + "' -b 24 '" + out + "' vol -6dB").c_str()) != 0) {
      state.SkipWithError("sox failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * OfflineBenchMaterial::kFrames * 2 * 3);
}
BENCHMARK(BM_SoxVol600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PinkRegenerate(benchmark::State& state) {
  NoiseGenerator generator(nullptr);
  generator.SetPink(true);
  generator.SetSampleRate(48000);
  int32_t level = 0;
  for (auto _ : state) {
    generator.SetLevel(level);  // a level change recomputes the whole buffer
    level = level == 0 ? -10 : 0;
  }
  state.SetItemsProcessed(state.iterations() * 480000);
}
BENCHMARK(BM_PinkRegenerate)->Unit(benchmark::kMillisecond);

void BM_MemcpyNoiseBuffer(benchmark::State& state) {
  std::vector<float> from(480000, 0.25f), to(480000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
    benchmark::DoNotOptimize(to.data());
  }
  state.SetItemsProcessed(state.iterations() * 480000);
}
BENCHMARK(BM_MemcpyNoiseBuffer)->Unit(benchmark::kMillisecond);

class PreviewerBenchSource : public PreviewerProcessCallback {
 public:
  int32_t GetBlockLength(int32_t length) override { return length; }
  int32_t FillPreviewBuffers(float* const* channels, int32_t count, int32_t length) override {
    for (int32_t c = 0; c < count; ++c) {
      for (int32_t i = 0; i < length; ++i) channels[c][i] = float((m_at + i) % 1000) * 0.001f;
    }
    m_at += length;
    return length;
  }

 private:
  int64_t m_at = 0;
};

void BM_PreviewerBankLateness(benchmark::State& state) {
  uint64_t underruns = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      load.emplace_back([&stop] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
    Previewer previewer;
    previewer.SetBlockSize(512);
    PreviewerBenchSource source;
    previewer.PreviewWithCallback(&source, 2, 4096, -1);
    std::vector<float> l(512), r(512);
    float* outputs[2] = {l.data(), r.data()};
    const auto period = std::chrono::microseconds(512 * 1000000 / 48000);
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < 281; ++block) {
      next += period;
      std::this_thread::sleep_until(next);
      previewer.Process(nullptr, outputs);
    }
    previewer.StopPreview();
    underruns += previewer.GetUnderruns();
    stop.store(true);
    for (std::thread& t : load) t.join();
  }
  state.counters["underruns"] = double(underruns);
}
BENCHMARK(BM_PreviewerBankLateness)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
