// IMX (intra-only 4:2:2 MPEG-2, 50 Mbit/s, 720x576) played frame after frame through
// the direct MPEG reader, as the video cache does while the timeline plays, beside
// ffmpeg decoding the same stream to UYVY on one thread; and IMX coding through the
// compressor beside ffmpeg coding the same pictures. "fps" is frames a second; the
// target for play is 25.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "video/IMXMpegCompressor.h"
#include "video/MpegDirectReader.h"

namespace {

constexpr int kW = 720, kH = 576, kFrames = 50;
// Two bytes a pixel in UYVY: 720 * 2 * 576 = 829,440 bytes a picture.
constexpr int64_t kFrameBytes = int64_t(kW) * 2 * kH;

/// The stream and the raw pictures of the run, made once by ffmpeg.
struct Material {
  // Any failing step leaves `ready` false, and the benchmarks then skip instead of measuring
  // partial material.
  Material() : folder(std::filesystem::temp_directory_path(), "orvix-bench-imx") {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    stream = folder.Path() + "/imx.m2v";
    raw = folder.Path() + "/imx.uyvy";
    // Both commands below start with this, so the coded stream and the raw file hold the same 50
    // pictures, two seconds at 25 fps.
    const std::string source = "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                               std::to_string(kFrames);
    // -g 1 makes every picture intra. Equal target, minimum and maximum rates hold the stream at
    // 50 Mbit/s, and the buffer of 2,000,000 bits is one picture's share: 50,000,000 / 25, or
    // 250,000 bytes.
    ready = std::system((source + " -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                                  "-bufsize 2000000 -rc_init_occupancy 2000000 '" + stream + "'")
                            .c_str()) == 0 &&
            std::system((source + " -pix_fmt uyvy422 -f rawvideo '" + raw + "'").c_str()) == 0;
    if (ready) {
      pictures.resize(std::size_t(kFrameBytes) * kFrames);
      FILE* f = std::fopen(raw.c_str(), "rb");
      // With an element size of 1 fread returns bytes, so a raw file shorter than 50 * 829,440 =
      // 41,472,000 bytes is caught here.
      ready = f != nullptr && std::fread(pictures.data(), 1, pictures.size(), f) == pictures.size();
      if (f != nullptr) std::fclose(f);
    }
  }
  BenchTempFolder folder;
  std::string stream, raw;
  std::vector<uint8_t> pictures;
  bool ready = false;
};

// Built on the first call and kept for the process. Each benchmark calls this before its timed
// loop, so ffmpeg's preparation isn't measured, and a failed preparation isn't tried again.
Material& Files() {
  static Material material;
  return material;
}

void BM_ImxPlayDirect(benchmark::State& state) {
  Material& m = Files();
  MpegDirectVideoSource source;
  // The source is opened once, outside the timing; `ready` is tested first so that a missing
  // stream is never opened.
  if (!m.ready || !source.OpenWithReader(NativeToProgramPath(m.stream).c_str())) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // One buffer serves all frames, with a line pitch of 720 * 2 = 1,440 bytes.
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kFrameBytes, kW, kH, kW * 2));
  int64_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      if (!source.FillVideoFrameBuffer(frame, FRAME(f), false)) {
        state.SkipWithError("a frame cannot be decoded");
        return;
      }
      benchmark::DoNotOptimize(frame->GetData()[kFrameBytes / 2]);
    }
    frames += kFrames;
  }
  // kIsRate divides the count by the elapsed time, which is wall time here because of UseRealTime.
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_FfmpegImxDecode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // Each iteration starts a new process, so the figure includes ffmpeg's start-up and opening the
  // stream. The null output discards the pictures after the conversion to UYVY.
  const std::string command = "ffmpeg -v error -threads 1 -i '" + m.stream + "' -pix_fmt uyvy422 -f null -";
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

void BM_ImxEncode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // One compressor, set up before the timing, takes every picture of every iteration.
  Ptr<IMXMpegCompressor> compressor(new IMXMpegCompressor());
  compressor->SetOutputPath(u"");
  compressor->SetCloseAfterFrame(false);
  if (!compressor->Init(kSubtypeUYVY, kW, kH)) {
    state.SkipWithError("no encoder");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      const uint8_t* out = nullptr;
      int32_t size = 0;
      // Pictures lie end to end, so picture f starts at f * 829,440; the last, 49, runs from
      // 40,642,560 to the end of the vector. A result other than 0 is a refusal.
      if (compressor->Compress(m.pictures.data() + std::size_t(f) * kFrameBytes, int32_t(kFrameBytes), &out, &size,
                               nullptr) != 0) {
        state.SkipWithError("a frame was refused");
        return;
      }
      benchmark::DoNotOptimize(out);
    }
    frames += kFrames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_FfmpegImxEncode(benchmark::State& state) {
  Material& m = Files();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // Raw video has no header, so size, pixel format and rate must be given before -i. The coding
  // options repeat those used for the stream in Material and should change together with them.
  const std::string command = "ffmpeg -v error -threads 2 -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i '" + m.raw +
                              "' -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                              "-bufsize 2000000 -rc_init_occupancy 2000000 -f null -";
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

// Wall time matters for all four: the processor time of an ffmpeg child isn't counted in the
// benchmark thread's own.
BENCHMARK(BM_ImxPlayDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegImxDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImxEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegImxEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
