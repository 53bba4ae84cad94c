// Playing DV stream files (.dif) frame after frame into UYVY frame buffers, as the video
// cache does while the timeline plays: each frame read through the shared read-ahead
// buffer and decoded by the process-wide decoder of its flavour (arg 0 DV25 PAL, 1 DV25
// NTSC, 2 DV50 PAL, 3 DVCPRO HD 1080/50i, stretched to 1920). Beside it, in the same
// run, `ffmpeg -benchmark -i x.dif -f null -` decodes the same files, on one thread
// (arg 1) and on its default threads (arg 0); argument 10 + n is file n. "fps" is
// frames decoded a second; play needs 25 (29.97 for NTSC).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSmoke.h"
#include "bench/BenchTempFolder.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "video/DifVideoSource.h"

namespace {

constexpr int kKinds = 4;
const int kFrames = BenchSize(100, 10);

struct Kind {
  const char* name;
  const char* make;  // ffmpeg arguments that make the file
};
const Kind kMaterial[kKinds] = {
    {"pal", "-f lavfi -i testsrc2=s=720x576:r=25 -target pal-dv -an"},
    {"ntsc", "-f lavfi -i testsrc2=s=720x480:r=30000/1001 -target ntsc-dv -an"},
    {"dv50", "-f lavfi -i testsrc2=s=720x576:r=25 -c:v dvvideo -pix_fmt yuv422p"},
    {"hd", "-f lavfi -i testsrc2=s=1440x1080:r=25 -c:v dvvideo -pix_fmt yuv422p"},
};

struct Material {
  Material() : folder(std::filesystem::temp_directory_path(), "orvix-bench-dv") {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    ready = true;
    for (int k = 0; k < kKinds; ++k) {
      files[k] = folder.Path() + "/" + kMaterial[k].name + ".dif";
      const std::string make = "ffmpeg -v error -y " + std::string(kMaterial[k].make) + " -frames:v " +
                               std::to_string(kFrames) + " -f dv '" + files[k] + "'";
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

void BM_DifDecode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  Ptr<DifVideoSource> source(new DifVideoSource());
  if (!source->SetFilename(NativeToProgramPath(m.files[state.range(0)]).c_str())) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const int w = source->GetWidth(), h = source->GetHeight();
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * 2 * h, w, h, w * 2));
  const int frames = source->GetNumFrames().GetValue();
  int64_t decoded = 0;
  for (auto _ : state) {
    for (int f = 0; f < frames; ++f) {
      if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
        state.SkipWithError("a frame cannot be decoded");
        return;
      }
      benchmark::DoNotOptimize(frame->GetData()[w * h]);
    }
    decoded += frames;
  }
  state.SetLabel(kMaterial[state.range(0)].name);
  state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

void BM_FfmpegDvDecode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const int kind = int(state.range(0) % 10);
  const std::string threads = state.range(1) != 0 ? " -threads 1" : "";
  const std::string command =
      "ffmpeg -v error -benchmark" + threads + " -i '" + m.files[kind] + "' -f null - >/dev/null 2>&1";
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

}  // namespace

BENCHMARK(BM_DifDecode)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDvDecode)
    ->ArgsProduct({{10, 11, 12, 13}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
