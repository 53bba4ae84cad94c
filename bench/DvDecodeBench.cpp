// Playing DV stream files (.dif) frame after frame into UYVY frame buffers, as the video
// cache does while the timeline plays: each frame read through the shared read-ahead
// buffer and decoded by the process-wide decoder of its flavour (arg 0 DV25 PAL, 1 DV25
// NTSC, 2 DV50 PAL, 3 DVCPRO HD 1080/50i, stretched to 1920), beside ffmpeg decoding the
// same files. "fps" is frames decoded a second; play needs 25 (29.97 for NTSC).
//
// Two ways of timing, each the same on both sides:
// - decode loops: BM_DifDecode times the frames of a file decoded one after another,
//   the file open and its decoder warm; BM_FfmpegDvDecode (argument 10 + n is file n;
//   second argument 1 for `-threads 1`, 0 for ffmpeg's default threads) takes the time
//   `ffmpeg -benchmark -i x.dif -f null -` gives its own decode loop, after the program
//   has started and opened and probed the file.
// - whole runs: BM_DvDecodeToolBesideFfmpeg runs `orvix-tool video extract x.dif
//   /dev/null` (every frame decoded into a UYVY frame buffer and written to the null
//   device) and `ffmpeg -threads 1 -i x.dif -f null -` in turn within each iteration,
//   start-up and all; its counters give each one's mean wall and processor time and
//   ffmpeg's over the tool's. Run it under `taskset -c K` for the one-core figure.
#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSmoke.h"
#include "bench/BenchBesidePeer.h"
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
  // The decoder opened and the first frame read before the loop, as ffmpeg's own loop
  // starts with its decoder open.
  if (!source->FillVideoFrameBuffer(frame, FRAME(0), false)) {
    state.SkipWithError("a frame cannot be decoded");
    return;
  }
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

/// Runs `command` (its standard error to `log`) and reads the times ffmpeg's
/// -benchmark prints there; false when the command fails or prints none.
bool RunTimed(const std::string& command, const std::string& log, double* wall, double* cpu) {
  if (std::system((command + " 2>'" + log + "'").c_str()) != 0) return false;
  std::FILE* f = std::fopen(log.c_str(), "r");
  if (f == nullptr) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    double user = 0, system = 0, real = 0;
    if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3) {
      *wall = real;
      *cpu = user + system;
      found = true;
    }
  }
  std::fclose(f);
  return found;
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
      "ffmpeg -nostdin -hide_banner -nostats -v info -benchmark" + threads + " -i '" + m.files[kind] + "' -f null - >/dev/null";
  const std::string log = m.folder.Path() + "/ffmpeg.log";
  int64_t decoded = 0;
  double cpu = 0;
  for (auto _ : state) {
    double wall = 0, seconds = 0;
    if (!RunTimed(command, log, &wall, &seconds)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(wall);
    cpu += seconds;
    decoded += kFrames;
  }
  state.SetLabel(kMaterial[kind].name);
  state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] = cpu * 1e3 / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_DvDecodeToolBesideFfmpeg(benchmark::State& state) {
#ifndef ORVIX_TOOL_PATH
  state.SkipWithError("built without orvix-tool");
  return;
#else
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const int kind = int(state.range(0));
  const std::string tool =
      std::string("'") + ORVIX_TOOL_PATH + "' video extract '" + m.files[kind] + "' /dev/null >/dev/null 2>&1";
  const std::string ffmpeg = "ffmpeg -nostdin -v error -threads 1 -i '" + m.files[kind] + "' -f null - >/dev/null 2>&1";
  BesideTimes t;
  if (!RunBeside(state, tool, "orvix-tool", ffmpeg, "ffmpeg", t)) return;
  const double toolMs = t.oursMs, ffmpegMs = t.peerMs, toolCpu = t.oursCpuMs, ffmpegCpu = t.peerCpuMs;
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel(std::string(kMaterial[kind].name) + ", orvix-tool video extract beside ffmpeg -threads 1");
  state.counters["orvix_ms"] = toolMs / n;
  state.counters["ffmpeg_ms"] = ffmpegMs / n;
  state.counters["ffmpeg_over_orvix"] = toolMs > 0 ? ffmpegMs / toolMs : 0;
  state.counters["orvix_cpu_ms"] = toolCpu / n;
  state.counters["ffmpeg_cpu_ms"] = ffmpegCpu / n;
  state.counters["cpu_ratio"] = toolCpu > 0 ? ffmpegCpu / toolCpu : 0;
#endif
}

}  // namespace

BENCHMARK(BM_DifDecode)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDvDecode)
    ->ArgsProduct({{10, 11, 12, 13}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_DvDecodeToolBesideFfmpeg)
    ->DenseRange(0, kKinds - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
