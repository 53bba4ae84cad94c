// The video export sinks at 1080 lines, frames per second of a whole export (Initialise
// to close, the file written), each beside ffmpeg coding the same frames with the same
// encoder in the same run (`ffmpeg -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -i RAW
// -c:v ENCODER -f null -`); and the D-10 wrap of an IMX stream and a WAV in MB/s beside
// `ffmpeg -i M2V -i WAV -c copy -f mxf_d10`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSmoke.h"
#include "bench/BenchTempFolder.h"
#include "formats/foreign/AVIEXPFILT.h"
#include "formats/foreign/MxfWrapper.h"
#include "formats/foreign/QTExportDataSource.h"
#include "formats/foreign/VmuExporter.h"
#include "media/store/MediaGuid.h"
#include "runtime/AppFolders.h"
#include "video/IMXMpegCompressor.h"

namespace {

// The raw file, the sink's loop and ffmpeg's frame total all use this one count, so the two fps
// figures of a kind rest on equal numbers of frames.
const int kExportFrames = BenchSize(25, 5);
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One row is one pair of benchmark runs: the benchmark argument is the row's index, and the sink
// run and its ffmpeg peer look up the same row.
struct ExportKind {
  const char* name;
  const char* sink;      // avi, mov, vmu
  const char* codec;     // the sink's compressor
  int32_t format;        // frames handed over: 0 UYVY (as ffmpeg's input), 6 BGRA (the AVI sink's only)
  const char* ffmpeg;    // the same encoder in ffmpeg
};
const ExportKind kExportBenchKinds[] = {
    {"avi-raw", "avi", "", 6, "-c:v rawvideo -pix_fmt bgra"},
    {"avi-mjpeg", "avi", "mjpeg", 6, "-c:v mjpeg -pix_fmt yuvj422p -q:v 6"},
    {"avi-huffyuv", "avi", "huffyuv", 6, "-c:v huffyuv -pix_fmt bgra"},
    {"mov-2vuy", "mov", "2vuy", 0, "-c:v rawvideo -pix_fmt uyvy422"},
    {"mov-mjpa", "mov", "mjpa", 0, "-c:v mjpeg -pix_fmt yuvj422p -q:v 9"},
    {"mov-apch", "mov", "apch", 0, "-c:v prores_ks -profile:v hq -pix_fmt yuv422p10le"},
    {"vmu", "vmu", "", 0, "-c:v rawvideo -pix_fmt uyvy422"},
};
constexpr int kExportBenchKindCount = int(sizeof kExportBenchKinds / sizeof kExportBenchKinds[0]);

// Built once and shared by both export benchmarks. ready stays false on an early return or a
// failed step, and each benchmark tests it before using the frames.
struct ExportBenchMaterial {
  ExportBenchMaterial() : folder(std::filesystem::temp_directory_path(), "orvix-bench-export") {
    if (folder.Path().empty()) return;
    uyvy.resize(size_t(kWidth) * kHeight * 2);
    bgra.resize(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t p = size_t(y) * kWidth + size_t(x);
        // UYVY holds two bytes a pixel: even pixels carry U and odd ones V, each followed by its
        // own luma. Luma stays within 16 to 234; at x = 3, y = 0 the pair is V 125, luma 19.
        uyvy[p * 2] = uint8_t(x % 2 == 0 ? 128 + (y % 64) : 128 - (x % 64));
        uyvy[p * 2 + 1] = uint8_t(16 + (x + y) % 219);
        // Blue, green and red wrap at 256 through the cast, and alpha is fully opaque.
        bgra[p * 4] = uint8_t(x), bgra[p * 4 + 1] = uint8_t(y), bgra[p * 4 + 2] = uint8_t(x + y), bgra[p * 4 + 3] = 255;
      }
    raw = folder.Path() + "/frames.uyvy";
    std::ofstream out(raw, std::ios::binary);
    for (int f = 0; f < kExportFrames; ++f) out.write(reinterpret_cast<const char*>(uyvy.data()), std::streamsize(uyvy.size()));
    // ffmpeg is needed only by the peer, but without it the sink's run is skipped too, so no
    // figure appears without its neighbour.
    ready = bool(out) && std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
  }
  BenchTempFolder folder;
  std::vector<uint8_t> uyvy, bgra;
  std::string raw;
  bool ready = false;
};

// The material is made at the first call, whichever benchmark comes first. Both call this ahead of
// their timed loop, so generating the frames is not in the figures.
ExportBenchMaterial& ExportBenchFrames() {
  static ExportBenchMaterial material;
  return material;
}

// Gives back an initialised sink, or null if the sink or its codec is refused. The pointer is to a
// shared instance, so the caller closes it and must not delete it.
VAVExportDataSink* PrepareExportSink(const ExportKind& k, const std::u16string& path) {
  if (std::string(k.sink) == "avi") {
    AVIEXPFILT& avi = AVIEXPFILT::Instance();
    // An empty codec, as in avi-raw, is passed as null rather than as an empty string. The
    // compressor is looked up only once Initialise has succeeded.
    if (!avi.Initialise(path.c_str(), 5) || !AVIEXPFILT::FindCompressor(*k.codec ? k.codec : nullptr)) return nullptr;
    return &avi;
  }
  if (std::string(k.sink) == "mov") {
    QTExportDataSource* mov = QTExportDataSource::GetInstance(true);
    const std::string c = k.codec;
    // Packs the four characters with the first in the top byte: "apch" gives 0x61706368. The
    // uint8_t casts keep a negative char from spreading its sign over the other bytes. Every mov
    // row therefore needs a codec of four characters.
    const uint32_t type = uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                          uint32_t(uint8_t(c[3]));
    mov->SetVideoCompression(type, 768, 1);
    return mov->Initialise(path.c_str(), k.format) ? mov : nullptr;
  }
  VmuExporter& vmu = VmuExporter::Instance();
  return vmu.Initialise(path.c_str(), 0) ? &vmu : nullptr;
}

void BM_ExportSink1080(benchmark::State& state) {
  ExportBenchMaterial& m = ExportBenchFrames();
  const ExportKind& k = kExportBenchKinds[state.range(0)];
  state.SetLabel(k.name);
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
  LoadMediaGuidCounter();
  const std::u16string path = NativeToProgramPath(m.folder.Path() + "/export." + k.sink);
  // The buffer must agree with k.format, which goes to NextFrame with the byte count: 4,147,200
  // bytes for UYVY, 8,294,400 for BGRA.
  const std::vector<uint8_t>& frame = k.format == 0 ? m.uyvy : m.bgra;
  int64_t frames = 0;
  for (auto _ : state) {
    VAVExportDataSink* sink = PrepareExportSink(k, path);
    if (sink == nullptr) {
      state.SkipWithError("the sink refuses the export");
      return;
    }
    sink->SetFrameSize(kWidth, kHeight);
    if (!sink->Start(25.0, 25, FRAME(0), false)) {
      state.SkipWithError("the export does not start");
      return;
    }
    for (int f = 0; f < kExportFrames; ++f) {
      if (sink->NextFrame(frame.data(), int32_t(frame.size()), k.format, kWidth, kHeight, 0) != 0) {
        state.SkipWithError("a frame was refused");
        return;
      }
    }
    // Stop does not end the measurement: the loop waits until the sink is no longer busy, so work
    // finished after the last frame is counted. The polling sleep makes the end coarse by about a
    // millisecond.
    sink->Stop();
    while (sink->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before close, so that the result does not depend on what closing does to the sink's
    // state.
    const bool failed = sink->HasFailed();
    sink->close();
    if (failed) {
      state.SkipWithError("the export failed");
      return;
    }
    frames += kExportFrames;
  }
  QTExportDataSource::DeleteInstance();
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_FfmpegEncode1080(benchmark::State& state) {
  ExportBenchMaterial& m = ExportBenchFrames();
  const ExportKind& k = kExportBenchKinds[state.range(0)];
  state.SetLabel(k.name);
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // Every kind reads the same UYVY file, so a row asking for another pixel format includes
  // ffmpeg's conversion. Starting the process and reading the file are timed too, while the null
  // output writes no coded file.
  const std::string command = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i '" + m.raw +
                              "' " + k.ffmpeg + " -f null - >/dev/null 2>&1";
  int64_t frames = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames += kExportFrames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The D-10 wrap ---------------------------------------------------------------------------

struct WrapBenchData {
  WrapBenchData() : folder(std::filesystem::temp_directory_path(), "orvix-bench-wrap") {
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    m2v = folder.Path() + "/imx.m2v";
    wav = folder.Path() + "/imx.wav";
    IMXMpegCompressor imx;
    imx.SetOutputPath(u"");
    imx.SetBitRate(50000000);
    imx.SetCloseAfterFrame(false);
    imx.Init(kSubtypeUYVY, 720, 576);
    std::vector<uint8_t> picture(720 * 576 * 2);
    std::ofstream out(m2v, std::ios::binary);
    // 250 pictures make ten seconds at 25 fps, matching the length of the tone made below; change
    // both together.
    for (int f = 0; f < 250; ++f) {
      // Even bytes are neutral chroma and odd bytes a luma ramp from 16 to 234. The ramp moves by
      // 5 each frame, so successive pictures differ: the first luma is 16 in frame 0 and 21 in
      // frame 1.
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i % 2 ? 16 + (i / 2 + size_t(f) * 5) % 219 : 128);
      const uint8_t* coded = nullptr;
      int32_t size = 0;
      if (imx.Compress(picture.data(), int32_t(picture.size()), &coded, &size, nullptr) != 0) return;
      out.write(reinterpret_cast<const char*>(coded), size);
    }
    // Closing flushes the stream, so the test of out below also covers the last write, and
    // file_size sees the whole file.
    out.close();
    const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000 -ac 2 -t 10 -c:a pcm_s16le '" + wav + "'";
    ready = bool(out) && std::system(tone.c_str()) == 0;
    // Both wraps divide these input bytes by their time, so a difference in the size of the MXF
    // files does not affect the comparison.
    bytes = double(std::filesystem::file_size(m2v) + std::filesystem::file_size(wav));
  }
  BenchTempFolder folder;
  std::string m2v, wav;
  double bytes = 0;
  bool ready = false;
};

WrapBenchData& WrapBenchMaterial() {
  static WrapBenchData material;
  return material;
}

void BM_MxfWrapD10(benchmark::State& state) {
  WrapBenchData& m = WrapBenchMaterial();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const std::u16string out = NativeToProgramPath(m.folder.Path() + "/ours.mxf");
  const std::u16string m2v = NativeToProgramPath(m.m2v), wav = NativeToProgramPath(m.wav);
  for (auto _ : state) {
    MxfWrapper wrapper;
    // The wrap counts as done only when WaitTermination also succeeds, so the wait is part of the
    // measured time.
    if (!wrapper.WrapMpegAndWaveToMxf(out.c_str(), m2v.c_str(), wav.c_str(), true) || !wrapper.WaitTermination()) {
      state.SkipWithError("the wrap failed");
      return;
    }
  }
  state.counters["MB/s"] = benchmark::Counter(m.bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_FfmpegWrapD10(benchmark::State& state) {
  WrapBenchData& m = WrapBenchMaterial();
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // -y is needed because each iteration writes the same file name; with -nostdin ffmpeg could not
  // ask and would stop at the existing file. -c copy keeps coding out of the figure.
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + m.m2v + "' -i '" + m.wav +
                              "' -c copy -f mxf_d10 '" + m.folder.Path() + "/ffmpeg.mxf' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.counters["MB/s"] = benchmark::Counter(m.bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// DenseRange includes its upper end, hence the count less one: seven kinds run as 0 to 6. Real
// time is used because work in other threads or in ffmpeg's process would be missing from this
// thread's CPU time, and the rates would come out too high.
BENCHMARK(BM_ExportSink1080)->DenseRange(0, kExportBenchKindCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegEncode1080)->DenseRange(0, kExportBenchKindCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MxfWrapD10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegWrapD10)->Unit(benchmark::kMillisecond)->UseRealTime();
