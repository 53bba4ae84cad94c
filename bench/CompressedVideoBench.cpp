// Playing a 1080p Huffyuv native file (".vmh") frame after frame, as the video cache
// does while the timeline plays: each frame read through the block cache and decoded,
// the next one decoded ahead on the decode thread (arg 1) or not (arg 0). Beside it,
// in the same run, ffmpeg decodes the same pictures coded by its own huffyuv encoder
// (an AVI of the same test pattern) to UYVY, on one thread (arg 1) and on its default
// threads (arg 0). "fps" is frames decoded a second; the target for play is 25.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchTempFolder.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/GenericCompressedFormatFileSink.h"
#include "video/GenericCompressedFormatVideoSource.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 60;
constexpr int64_t kFrameBytes = int64_t(kW) * 2 * kH;

const char* Pattern() { return "testsrc2=size=1920x1080:rate=25"; }

/// The two files of the run, made once: the .vmh through our writer from ffmpeg's
/// pictures, and ffmpeg's own huffyuv AVI of the same pictures.
struct Material {
  Material() : folder(std::filesystem::temp_directory_path(), "orvix-bench-vmh") {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    vmh = folder.Path() + "/play.vmh";
    avi = folder.Path() + "/play.avi";
    const std::string make = "ffmpeg -v error -f lavfi -i " + std::string(Pattern()) + " -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt uyvy422 -f rawvideo -";
    FILE* pipe = ::popen(make.c_str(), "r");
    if (pipe == nullptr) return;
    Ptr<HuffmanDataSink> sink(new HuffmanDataSink());
    MediaGuid guid;
    guid.Set(5, 6, 7, 8);
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kFrameBytes, kW, kH, kW * 2));
    frame->isYuv = 1;
    int stored = 0;
    if (sink->OpenFile(NativeToProgramPath(vmh).c_str(), FrameRate(25, 1), kW, kH, 16, 1, 3, guid, 0)) {
      while (std::fread(frame->GetData(), 1, std::size_t(kFrameBytes), pipe) == std::size_t(kFrameBytes))
        stored += sink->StoreVideoFrameBuffer(frame, 0, 10000) ? 1 : 0;
      if (!sink->Close(0)) stored = 0;
    }
    ::pclose(pipe);
    const std::string peer = "ffmpeg -v error -y -f lavfi -i " + std::string(Pattern()) + " -frames:v " +
                             std::to_string(kFrames) + " -c:v huffyuv -pix_fmt yuv422p '" + avi + "'";
    ready = stored == kFrames && std::system(peer.c_str()) == 0;
  }
  BenchTempFolder folder;
  std::string vmh, avi;
  bool ready = false;
};

Material& Files() {
  static Material material;
  return material;
}

void BM_VmhPlay1080p(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kFrameBytes, kW, kH, kW * 2));
  int64_t frames = 0;
  for (auto _ : state) {
    Ptr<HuffmanVideoSource> source(new HuffmanVideoSource());
    if (!source->SetFilename(NativeToProgramPath(m.vmh).c_str())) {
      state.SkipWithError("cannot open the file");
      return;
    }
    source->SetDecodeAhead(state.range(0) != 0);
    for (int f = 0; f < kFrames; ++f) {
      if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
        state.SkipWithError("a frame cannot be read");
        return;
      }
      benchmark::DoNotOptimize(frame->GetData()[kFrameBytes / 2]);
    }
    frames += kFrames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_FfmpegHuffyuvDecode1080p(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const std::string threads = state.range(0) != 0 ? " -threads 1" : "";
  const std::string command = "ffmpeg -v error" + threads + " -i '" + m.avi + "' -pix_fmt uyvy422 -f null -";
  int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames += kFrames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_VmhPlay1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegHuffyuvDecode1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
