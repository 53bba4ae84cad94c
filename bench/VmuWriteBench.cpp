// Writing 1080p UYVY frames into an uncompressed native video file, unbuffered with
// 512- and 4096-byte sectors (arg), beside `dd oflag=direct` writing the same number of
// bytes on the same disk in the same run. On a file system of 4096-byte blocks, frames
// on 512-byte boundaries are unaligned direct writes, which the system serialises. "bytes_per_second" is the write rate; the target is at
// least 100 MB/s (a 1080p frame at 25 frames per second needs 104 MB/s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/ConstantStreamDatasink.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 60;
constexpr int64_t kFrameBytes = int64_t(kW) * 2 * kH;

/// A folder beside the other temporary files, on the disk under test.
struct BenchFolder {
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-bench-vmu-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_VmuWrite1080p(benchmark::State& state) {
  BenchFolder folder;
  if (folder.path.empty()) {
    state.SkipWithError("no folder");
    return;
  }
  const std::u16string file = NativeToProgramPath(folder.path + "/bench.vmu");
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kFrameBytes, kW, kH, kW * 2));
  frame->size = kFrameBytes;
  for (int64_t i = 0; i < kFrameBytes; ++i) frame->GetData()[i] = uint8_t(i * 7);
  MediaGuid guid;
  for (auto _ : state) {
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    if (!sink->OpenFile(file.c_str(), FrameRate(25, 1), kW, kH, 16, kW * 2, 1, 0, guid, int32_t(state.range(0)))) {
      state.SkipWithError("cannot create the file");
      return;
    }
    for (int f = 0; f < kFrames; ++f) sink->StoreVideoFrameBuffer(frame, 1, -1);
    sink->Close(0);
  }
  state.SetBytesProcessed(state.iterations() * kFrames * kFrameBytes);
}

void BM_DdDirect1080p(benchmark::State& state) {
  BenchFolder folder;
  if (folder.path.empty() || std::system("command -v dd >/dev/null 2>&1") != 0) {
    state.SkipWithError("no dd");
    return;
  }
  // The same bytes in 8 MiB blocks.
  const int64_t blocks = kFrames * kFrameBytes / (8 << 20);
  const std::string command = "dd if=/dev/zero of='" + folder.path + "/dd.raw' bs=8M count=" +
                              std::to_string(blocks) + " oflag=direct status=none";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("dd failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * blocks * (8 << 20));
}

}  // namespace

BENCHMARK(BM_VmuWrite1080p)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdDirect1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
