// Foreign movies read through the importer video source, beside ffmpeg decoding the
// same files to UYVY in the same run: DV25, DV50, DVCPRO HD, Motion JPEG A and long-GOP
// MPEG-2 (1080 lines where the codec has them), frames per second of a sequential read;
// and the time to a random frame of a 12-frame GOP, beside the frame period (40 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/BenchSmoke.h"
#include "bench/BenchTempFolder.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"

namespace {

// Two GOPs and a frame of the long-GOP file in the smoke pass.
const int kFrames = BenchSize(100, 25);
constexpr int kKinds = 5;
struct Kind {
  const char* name;
  const char* file;
  const char* make;  // ffmpeg arguments that make the file
};
const Kind kMaterial[kKinds] = {
    {"dv25", "dv25.avi", "-f lavfi -i testsrc2=s=720x576:r=25 -c:v dvvideo -pix_fmt yuv420p"},
    {"dv50", "dv50.mov", "-f lavfi -i testsrc2=s=720x576:r=25 -c:v dvvideo -pix_fmt yuv422p"},
    {"dvcprohd", "dvhd.mov", "-f lavfi -i testsrc2=s=1440x1080:r=25 -c:v dvvideo -pix_fmt yuv422p"},
    {"mjpega", "mjpa.mov", "-f lavfi -i testsrc2=s=1920x1080:r=25 -c:v mjpeg -vtag mjpa -q:v 3"},
    {"lgop1080", "lgop.mpg", "-f lavfi -i testsrc2=s=1920x1080:r=25 -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 50M"},
};

struct Material {
  Material() : folder(std::filesystem::temp_directory_path(), "orvix-bench-foreign") {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    ready = true;
    for (int k = 0; k < kKinds; ++k) {
      files[k] = folder.Path() + "/" + kMaterial[k].file;
      const std::string make = "ffmpeg -nostdin -v error -y " + std::string(kMaterial[k].make) + " -frames:v " +
                               std::to_string(kFrames) + " '" + files[k] + "'";
      ready = ready && std::system(make.c_str()) == 0;
    }
  }
  BenchTempFolder folder;
  std::string files[kKinds];
  bool ready = false;
};

Material& Files() {
  static Material material;
  return material;
}

Ptr<ImporterVideoSource> OpenSource(benchmark::State& state, int kind) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return Ptr<ImporterVideoSource>();
  }
  Ptr<ImporterVideoSource> source(new ImporterVideoSource());
  if (!source->SetFilename(NativeToProgramPath(m.files[kind]).c_str())) {
    state.SkipWithError("cannot open the file");
    return Ptr<ImporterVideoSource>();
  }
  return source;
}

void BM_ForeignFrames(benchmark::State& state) {
  const int kind = int(state.range(0));
  Ptr<ImporterVideoSource> source = OpenSource(state, kind);
  if (!source) return;
  const int w = source->GetWidth(), h = source->GetHeight();
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * 2 * h, w, h, w * 2));
  frame->bufferBitsPerPixel = 16;
  const int frames = source->GetNumFrames().GetValue();
  int64_t decoded = 0;
  for (auto _ : state) {
    for (int f = 0; f < frames; ++f) {
      if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
        state.SkipWithError("a frame cannot be read");
        return;
      }
      benchmark::DoNotOptimize(frame->GetData()[w * h]);
    }
    decoded += frames;
  }
  state.SetLabel(kMaterial[kind].name);
  state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

void BM_FfmpegForeignDecode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const int kind = int(state.range(0));
  const std::string command = "ffmpeg -nostdin -v error -benchmark -i '" + m.files[kind] +
                              "' -pix_fmt uyvy422 -f null - >/dev/null 2>&1";
  int64_t decoded = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    decoded += kFrames;
  }
  state.SetLabel(kMaterial[kind].name);
  state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

/// One random frame of the long-GOP file per iteration (the time per iteration is the
/// latency; the frame period is 40 ms).
void BM_ForeignRandomFrameLongGop(benchmark::State& state) {
  Ptr<ImporterVideoSource> source = OpenSource(state, kKinds - 1);
  if (!source) return;
  const int w = source->GetWidth(), h = source->GetHeight();
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * 2 * h, w, h, w * 2));
  frame->bufferBitsPerPixel = 16;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, source->GetNumFrames().GetValue() - 1);
  for (auto _ : state) {
    if (!source->FillVideoFrameBuffer(frame, FRAME(pick(random)), false)) {
      state.SkipWithError("a frame cannot be read");
      return;
    }
  }
  state.counters["frame_periods"] =
      benchmark::Counter(double(state.iterations()) * 0.040, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ForeignFrames)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegForeignDecode)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForeignRandomFrameLongGop)->Unit(benchmark::kMillisecond)->UseRealTime();
