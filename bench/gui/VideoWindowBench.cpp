// The video window's frame display: a decoded 8-bit 4:2:2 frame converted and
// stretched into the display window's back surface, 1920 x 1080 into a 960 x 540 view
// and 720 x 576 over a 1920 x 1080 screen, through the video window's painter; beside it
// in the same run, ffmpeg's scale filter on the same frames, one thread, as
// `ffmpeg -benchmark` times it (counter "ms_per_frame"). Target: 5 ms a frame or less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "gui/views/VideoFramePainter.h"

namespace {

constexpr int kFrames = 100;

struct Size {
  int width, height;
};

/// ffmpeg's test pictures of a size, made once as raw 8-bit 4:2:2 frames.
class VideoMaterial {
 public:
  VideoMaterial() : folder(std::filesystem::temp_directory_path(), "orvix-bench-videowindow") {}
  const std::vector<uint8_t>& Frames(Size size) {
    const std::string key = std::to_string(size.width) + "x" + std::to_string(size.height);
    auto found = m_frames.find(key);
    if (found != m_frames.end()) return found->second;
    std::vector<uint8_t>& frames = m_frames[key];
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return frames;
    const std::string file = (std::filesystem::path(folder.Path()) / (key + ".uyvy")).string();
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + key + ":rate=25 -frames:v " +
                             std::to_string(kFrames) + " -pix_fmt uyvy422 -f rawvideo '" + file + "'";
    if (std::system(make.c_str()) != 0) return frames;
    std::ifstream in(file, std::ios::binary);
    frames.assign(std::istreambuf_iterator<char>(in), {});
    return frames;
  }
  std::string File(Size size) const {
    return (std::filesystem::path(folder.Path()) / (std::to_string(size.width) + "x" + std::to_string(size.height) + ".uyvy")).string();
  }
  BenchTempFolder folder;

 private:
  std::map<std::string, std::vector<uint8_t>> m_frames;
};

VideoMaterial& Material() {
  static VideoMaterial material;
  return material;
}

const Size kSources[] = {{1920, 1080}, {720, 576}};
const Size kViews[] = {{960, 540}, {1920, 1080}};

void BM_VideoWindowFrame(benchmark::State& state) {
  const Size source = kSources[state.range(0)], view = kViews[state.range(0)];
  const std::vector<uint8_t>& frames = Material().Frames(source);
  const std::size_t bytes = std::size_t(source.width) * source.height * 2;
  if (frames.size() < bytes * kFrames) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  PixelImage back(1920, 1080);
  VideoFramePainter painter;
  int64_t shown = 0;
  for (auto _ : state) {
    const uint8_t* frame = frames.data() + std::size_t(shown % kFrames) * bytes;
    painter.Paint(FramePixels{frame, source.width * 2, source.width, source.height, 16}, back,
                  DRect{0, 0, view.width, view.height}, 0);
    benchmark::DoNotOptimize(back.Line(view.height / 2)[view.width / 2]);
    ++shown;
  }
  state.SetItemsProcessed(shown);
}

/// ffmpeg's user time (seconds) over one run of `command`.
double FfmpegUserSeconds(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  double seconds = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double utime = 0;
    if (std::sscanf(line, "bench: utime=%lfs", &utime) == 1) seconds = utime;
  }
  ::pclose(pipe);
  return seconds;
}

/// The peer: ffmpeg's scale filter (nearest pixel, as ours, and its default bicubic) to
/// BGRA of the same frames, timed by ffmpeg itself: its user time over the frames, less
/// that of the same run without the filter (reading the frames and starting up).
void BM_FfmpegScaleFrame(benchmark::State& state) {
  const Size source = kSources[state.range(0)], view = kViews[state.range(0)];
  if (Material().Frames(source).empty()) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const char* flags = state.range(1) == 0 ? "neighbor" : "bicubic";
  const std::string base = "ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 -f rawvideo -pix_fmt uyvy422 -s " +
                              std::to_string(source.width) + "x" + std::to_string(source.height) + " -i '" +
                              Material().File(source) + "'";
  const std::string scale = base + " -vf scale=" + std::to_string(view.width) + ":" + std::to_string(view.height) +
                            ":flags=" + flags + " -pix_fmt bgra -f null - 2>&1";
  const std::string plain = base + " -pix_fmt uyvy422 -f null - 2>&1";
  double userSeconds = 0;
  int runs = 0;
  for (auto _ : state) {
    const double scaled = FfmpegUserSeconds(scale), read = FfmpegUserSeconds(plain);
    if (scaled < 0 || read < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    userSeconds += std::max(scaled - read, 0.0);
    ++runs;
  }
  state.counters["ms_per_frame"] = runs > 0 ? userSeconds * 1000.0 / (double(runs) * kFrames) : 0.0;
}

}  // namespace

BENCHMARK(BM_VideoWindowFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegScaleFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
