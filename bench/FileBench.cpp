// Fast memory copy against memcpy on a video frame (4,147,200 bytes: 1920 x 1080
// 4:2:2 10-bit packed), and buffered sequential file I/O of 1 GiB.
//
// The file benchmarks write into $ORVIX_BENCH_DIR (default /var/tmp); compare them
// with dd on the same folder:
//   dd if=/dev/zero of=$DIR/dd.bin bs=2M count=512       (write)
//   dd if=$DIR/dd.bin of=/dev/null bs=2M                 (read)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/AlignedDynamicBuffer.h"
#include "base/BufferedFileReader.h"
#include "base/BufferedFileWriter.h"
#include "base/FastMemory.h"
#include "base/SystemInformation.h"
#include "platform/WinText.h"

namespace {

constexpr std::size_t kFrameBytes = 4147200;

void CopyBench(benchmark::State& state, bool fast) {
  InitCPUDetails();
  const std::size_t offset = static_cast<std::size_t>(state.range(0));  // 0: 16-byte aligned
  AlignedDynamicBuffer source(64), destination(64);
  uint8_t* s = source.GetBuffer(kFrameBytes + 64);
  uint8_t* d = destination.GetBuffer(kFrameBytes + 64);
  std::memset(s, 0x5A, kFrameBytes + 64);
  std::memset(d, 0, kFrameBytes + 64);
  for (auto _ : state) {
    if (fast) FastMemCopy(d + offset, s + offset, kFrameBytes);
    else std::memcpy(d + offset, s + offset, kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}

void BM_FastMemCopyFrame(benchmark::State& state) { CopyBench(state, true); }
void BM_MemcpyFrame(benchmark::State& state) { CopyBench(state, false); }
BENCHMARK(BM_FastMemCopyFrame)->Arg(0)->Arg(3);
BENCHMARK(BM_MemcpyFrame)->Arg(0)->Arg(3);

std::filesystem::path BenchDir() {
  const char* dir = std::getenv("ORVIX_BENCH_DIR");
  std::string pattern = std::string(dir != nullptr ? dir : "/var/tmp") + "/orvix-filebench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

constexpr int64_t kFileBytes = int64_t(1) << 30;
constexpr uint32_t kBufferBytes = 2 * 1024 * 1024;
constexpr uint32_t kChunk = 64 * 1024;

void WriteFile(const std::u16string& path, uint32_t alignment, uint8_t* buffer, const uint8_t* chunk) {
  BufferedFileWriter writer;
  if (!writer.Open(path.c_str(), buffer, kBufferBytes, alignment)) return;
  for (int64_t done = 0; done < kFileBytes; done += kChunk) writer.Write(chunk, kChunk);
  writer.Close();
}

/// Sequential write of 1 GiB in 64 KiB writes through a 2 MiB buffer; argument:
/// the alignment (0 buffered, 1024 unbuffered as the object archive writes).
void BM_BufferedWrite1GiB(benchmark::State& state) {
  const std::filesystem::path dir = BenchDir();
  if (dir.empty()) {
    state.SkipWithError("no benchmark folder");
    return;
  }
  AlignedDynamicBuffer buffer(4096), chunk(64);
  uint8_t* b = buffer.GetBuffer(kBufferBytes);
  uint8_t* c = chunk.GetBuffer(kChunk);
  std::memset(c, 0x33, kChunk);
  const std::u16string path = plat::Utf8ToUtf16((dir / "write.bin").string());
  for (auto _ : state) WriteFile(path, static_cast<uint32_t>(state.range(0)), b, c);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BufferedWrite1GiB)->Arg(0)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Sequential read of 1 GiB in 64 KiB reads through a 2 MiB buffer (the file was
/// just written, so it comes largely from the page cache, as dd's read does).
void BM_BufferedRead1GiB(benchmark::State& state) {
  const std::filesystem::path dir = BenchDir();
  if (dir.empty()) {
    state.SkipWithError("no benchmark folder");
    return;
  }
  AlignedDynamicBuffer buffer(4096), chunk(64);
  uint8_t* b = buffer.GetBuffer(kBufferBytes);
  uint8_t* c = chunk.GetBuffer(kChunk);
  std::memset(c, 0x33, kChunk);
  const std::u16string path = plat::Utf8ToUtf16((dir / "read.bin").string());
  WriteFile(path, 0, b, c);
  for (auto _ : state) {
    BufferedFileReader reader;
    if (!reader.Open(path.c_str(), b, kBufferBytes)) break;
    int64_t total = 0;
    while (uint32_t n = reader.Read(c, kChunk)) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BufferedRead1GiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
