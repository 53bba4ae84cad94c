// Recording through the data sink: the caller hands blocks of 480 frames (10 ms at
// 48 kHz) of 24-bit samples for every channel, one file per channel, while the sink's
// writer thread writes them into a temporary folder; each iteration is a take of two
// seconds, opened and closed. "bytes" are the sample bytes recorded; the counter
// "x_realtime" is how many times faster than real time the take went.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "media/audio/SimpleDataSink.h"
#include "platform/WinText.h"

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kTakeFrames = 2 * kRate;
constexpr int64_t kBlock = 480;

/// A private temporary folder, removed at the end of the benchmark.
class BenchFolder {
 public:
  BenchFolder() {
    char pattern[] = "/tmp/orvix-sinkbench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }
  /// The folder in the program's path form, as devices give it.
  std::u16string ProgramPath() const {
    std::u16string out = u"Z:" + plat::Utf8ToUtf16(m_path.string());
    for (char16_t& c : out)
      if (c == u'/') c = u'\\';
    return out;
  }
  void Empty() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ec)) std::filesystem::remove(entry.path(), ec);
  }

 private:
  std::filesystem::path m_path;
};

std::vector<uint8_t> Block24() {
  std::vector<uint8_t> block(size_t(kBlock) * 3);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 37);
  return block;
}

void BM_DataSinkTake(benchmark::State& state) {
  const int32_t channels = int32_t(state.range(0));
  const BenchFolder folder;
  if (folder.Path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::u16string target = folder.ProgramPath();
  const std::vector<uint8_t> block = Block24();
  std::vector<MediaGuid> guids;
  for (int32_t c = 0; c < channels; ++c) guids.emplace_back(uint64_t(0x5151000000000000ull) + uint64_t(c), 77);
  for (auto _ : state) {
    Ptr<SimpleDataSink> sink(new SimpleDataSink(target.c_str()));
    if (!sink->Open(channels, uint32_t(kRate), 3, guids.data(), 0, false, 1, nullptr)) {
      state.SkipWithError("the sink did not open");
      return;
    }
    for (int64_t at = 0; at < kTakeFrames; at += kBlock) {
      for (int32_t c = 0; c < channels; ++c) {
        if (!sink->WriteSamples(c, block.data(), kBlock)) {
          state.SkipWithError("the sink refused samples");
          return;
        }
      }
    }
    if (!sink->Close(nullptr, nullptr)) state.SkipWithError("the take did not close");
    state.PauseTiming();
    folder.Empty();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * channels * kTakeFrames * 3);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * double(kTakeFrames) / double(kRate),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataSinkTake)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
