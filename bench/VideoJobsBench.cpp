// The video export's frame rendering in frames per second on one thread, at 720 x 576
// and 1920 x 1080, on the 4:2:2 path (UYVY to a native sink), the conversion path
// (Rec. 601/709 to 24-bit BGR) and the display path (fitted, converted, read back
// bottom up), beside `ffmpeg -threads 1 -f rawvideo -pix_fmt uyvy422 -s WxH -i RAW
// -pix_fmt bgr24 -f null -` in the same run (target: 150 fps at 576 lines, 40 at 1080);
// "allocations" counts what the renderer allocated per frame after its first (where
// operator new is counted). And the video import of a 1080-line movie into an
// uncompressed native file (orvix-tool import-video, its start included) beside
// `ffmpeg -i MOV -pix_fmt uyvy422 -f null -`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "bench/BenchSmoke.h"
#include "bench/BenchTempFolder.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "jobs/ExportFrameRenderer.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

/// Material: a UYVY picture of one size that every frame repeats.
class BenchPictureSource : public VVideoSource {
 public:
  // The buffer holds two bytes per pixel, the 4:2:2 average, so 720 x 576 takes 829,440 bytes; the
  // cast to size_t comes before the multiplications, which then run in the wider type.
  BenchPictureSource(int32_t width, int32_t height) : m_picture(size_t(width) * height * 2) {
    m_width = width, m_height = height, m_bitsPerPixel = 16, m_bytesPerLine = width * 2;
    m_numFrames = 100000;
    // In UYVY the odd bytes are luma and the even ones chroma. Luma climbs from 16 to 234 and
    // starts again (byte 437 gives 16 + 218 = 234, byte 439 gives 16), chroma runs from 128 to
    // 191, so no value wraps in uint8_t.
    for (size_t i = 0; i < m_picture.size(); ++i) m_picture[i] = uint8_t(i % 2 ? 16 + (i / 2) % 219 : 128 + (i / 7) % 64);
    SetOnline(true);
  }
  const char* GetClassName() const override { return "BenchPictureSource"; }
  // The frame number is ignored. A header-only call fills in the layout and leaves before it looks
  // at the capacity or touches pixels, so it also succeeds on a buffer that is too small for the
  // picture.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME, bool headerOnly) override {
    VVideoFrameBuffer& b = *buffer;
    b.width = m_width, b.height = m_height, b.bitsPerPixel = 16, b.lineLength = m_bytesPerLine;
    b.size = int64_t(m_bytesPerLine) * m_height;
    b.compression = 0;
    if (headerOnly) return true;
    // The picture is copied as one block without stepping from line to line, so the buffer must
    // hold it whole and use exactly this pitch; with a wider pitch the lines would land skewed.
    if (b.GetCapacity() < b.size || b.bufferLineLength != m_bytesPerLine) return false;
    std::copy(m_picture.begin(), m_picture.end(), b.GetData());
    return true;
  }

 private:
  std::vector<uint8_t> m_picture;
};

/// A sink that takes every frame and keeps nothing.
class BenchNullSink : public VAVExportDataSink {
 public:
  BenchNullSink(int32_t format, int32_t width, int32_t height) : m_format(format), m_width(width), m_height(height) {}
  bool Initialise(const char16_t*, int32_t) override { return true; }
  void SetFrameSize(int32_t, int32_t) override {}
  // The size is the one given to the constructor, because SetFrameSize ignores its arguments; the
  // picture source is built from the same width and height.
  void GetFrameSize(int32_t* w, int32_t* h) override { *w = m_width, *h = m_height; }
  int32_t GetFormat() override { return m_format; }
  bool CapabilityFlag() override { return true; }
  bool Start(double, int32_t, FRAME, bool) override { return true; }
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t, int32_t, int32_t, int32_t) override {
    // Reading the last byte makes the result count as used. It needs a size of at least 1, as size
    // 0 would read before the data.
    benchmark::DoNotOptimize(data[size - 1]);
    return 0;
  }
  void SetRangeKind(int32_t) override {}
  int32_t GetRangeKind() override { return 0; }
  bool Stop() override { return true; }
  void Abort() override {}

 private:
  int32_t m_format, m_width, m_height;
};

// The format reaches the renderer through the sink's GetFormat, while the colour is passed along
// with every ExportOneFrame call.
struct RenderKind {
  const char* name;
  int32_t format;
  int32_t colour;
};
// The position in this table is the benchmark's first argument, so a new row also needs its index
// in the ArgsProduct registration at the end. The last two rows share format 5 and differ only in
// colour.
const RenderKind kRenderKinds[] = {{"uyvy", 0, 0}, {"convert-601-709", 5, 3}, {"display", 5, 0}};

void BM_ExportFrameRender(benchmark::State& state) {
  const RenderKind& kind = kRenderKinds[state.range(0)];
  const int32_t height = int32_t(state.range(1));
  // Any height but 576 gets the width 1920, so a new height in the registration needs a case here
  // as well.
  const int32_t width = height == 576 ? 720 : 1920;
  state.SetLabel(std::string(kind.name) + " " + std::to_string(width) + "x" + std::to_string(height));
  // The clip below is given the same 25/1, so the system rate and the clip's rate agree.
  SetSystemFrameRate(FrameRate(25, 1));
  Ptr<VideoTrack> track(new VideoTrack());
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(SAMPLE64(FRAME(0)));
  clip->SetFrameRate(FrameRate(25, 1));
  clip->SetVideoSource(Ptr<VVideoSource>(new BenchPictureSource(width, height)));
  // The length equals the source's m_numFrames, and the loop asks for frames 0 to 999 only, well
  // inside the clip.
  clip->SetDuration(SAMPLE64(FRAME(100000)));
  track->AddClipOnTop(Ptr<VClip>(clip), true);
  ExportFrameRenderer renderer(Ptr<VAVEngine>(), Ptr<VTrack>(track), track->GetPlaylist());
  BenchNullSink sink(kind.format, width, height);
  // The first frame is rendered before the timed loop, which keeps its one-time costs out of both
  // the fps and the allocation count, and shows a broken set-up before anything is measured.
  if (!renderer.ExportOneFrame(FRAME(0), &sink, kind.colour)) {
    state.SkipWithError("the frame is not rendered");
    return;
  }
  int32_t frame = 1;
  uint64_t allocations = 0;
  for (auto _ : state) {
    // A new counter in each pass covers that one frame; the sum is divided by the number of passes
    // after the loop.
    AllocationCounter counter;
    // The numbers go 1, 2 ... 999, 0, 1 and so on, so successive passes never ask for the same
    // frame twice running.
    if (!renderer.ExportOneFrame(FRAME(frame++ % 1000), &sink, kind.colour)) {
      state.SkipWithError("a frame failed");
      return;
    }
    allocations += counter.GetCount();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // The counter appears only where allocations can be counted, so a missing value is not mistaken
  // for zero. The maximum with 1 keeps the division defined when there were no passes.
  if (AllocationCounter::IsAvailable())
    state.counters["allocations"] = double(allocations) / double(std::max<int64_t>(state.iterations(), 1));
}

// The frames of the movie and the raw file that ffmpeg makes for the import and the peers.
const int kMovieFrames = BenchSize(50, 10);

// Test files for one picture size, made once by ffmpeg. The flag ready stays false unless both
// files were written, and users must check it before they use the paths.
struct FfmpegMaterial {
  explicit FfmpegMaterial(int32_t height)
      : folder(std::filesystem::temp_directory_path(), "orvix-bench-vjobs"), width(height == 576 ? 720 : 1920),
        height(height) {
    // Without a folder or ffmpeg the constructor leaves both paths empty and ready false, which
    // the benchmarks turn into a skip.
    if (folder.Path().empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    raw = folder.Path() + "/frames.uyvy";
    // The raw file has no header, so whoever reads it must state pixel format and size again, as
    // BM_FfmpegUyvyToBgr24 does.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=" + std::to_string(width) + "x" +
                             std::to_string(height) + ":r=25 -frames:v " + std::to_string(kMovieFrames) + " -pix_fmt uyvy422 -f rawvideo '" + raw + "'";
    movie = folder.Path() + "/movie.mov";
    const std::string mov = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=" + std::to_string(width) + "x" +
                            std::to_string(height) + ":r=25 -frames:v " + std::to_string(kMovieFrames) + " -c:v mjpeg -q:v 3 '" + movie + "'";
    // The movie is only attempted once the raw file has succeeded.
    ready = std::system(make.c_str()) == 0 && std::system(mov.c_str()) == 0;
  }
  BenchTempFolder folder;
  int32_t width, height;
  std::string raw, movie;
  bool ready = false;
};

// Both sizes are made on the first call, whichever height it asks for, and then kept until the
// program ends. Callers fetch the material before their timed loop, so making it is not measured.
FfmpegMaterial& MaterialOf(int32_t height) {
  static FfmpegMaterial sd(576);
  static FfmpegMaterial hd(1080);
  return height == 576 ? sd : hd;
}

void BM_FfmpegUyvyToBgr24(benchmark::State& state) {
  FfmpegMaterial& m = MaterialOf(int32_t(state.range(0)));
  state.SetLabel(std::to_string(m.width) + "x" + std::to_string(m.height));
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const std::string command = "ffmpeg -nostdin -v error -threads 1 -f rawvideo -pix_fmt uyvy422 -s " +
                              std::to_string(m.width) + "x" + std::to_string(m.height) + " -i '" + m.raw +
                              "' -pix_fmt bgr24 -f null - >/dev/null 2>&1";
  // One pass is a whole ffmpeg run, its process start included, over all frames of the file.
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  // A pass handles kMovieFrames frames, so they are multiplied in: with 50 frames, 4 passes count
  // as 200.
  state.counters["fps"] = benchmark::Counter(double(kMovieFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

#ifdef ORVIX_TOOL_PATH
/// The import of the 1080-line movie through the tool, into a media device of its own.
void BM_ImportVideo1080(benchmark::State& state) {
  FfmpegMaterial& m = MaterialOf(1080);
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  const std::string root = m.folder.Path() + "/import";
  // The HOME setting stands before the tool's name and so holds for that command alone; it points
  // the tool at a home inside the temporary folder instead of the user's own.
  const std::string tool = std::string("HOME='") + root + "/home' '" + ORVIX_TOOL_PATH + "'";
  // The steps are joined by &&, so the first failure ends the set-up and gives a non-zero result.
  // The library may call this function several times while it settles the number of passes, and
  // mkdir -p accepts folders that already exist.
  const std::string setup = "mkdir -p '" + root + "/home' '" + root + "/drive' && " + tool +
                            " media format --map M='" + root + "/drive' M: >/dev/null 2>&1 && " + tool +
                            " edit --project '" + root + "/P.quillon' --new 0 1 --media M='" + root +
                            "/drive' --save '" + root + "/P.quillon' >/dev/null 2>&1";
  if (std::system(setup.c_str()) != 0) {
    state.SkipWithError("no media device");
    return;
  }
  const std::string command = tool + " import-video '" + m.movie + "' --project '" + root + "/P.quillon' --media M='" +
                              root + "/drive' >/dev/null 2>&1";
  // Each pass imports the same movie into the same project and drive, with nothing cleared in
  // between.
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the import failed");
      return;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(kMovieFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The work happens in a child process, whose time is missing from this process's CPU time; with
// UseRealTime the fps rate is taken from the wall clock.
BENCHMARK(BM_ImportVideo1080)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_FfmpegDecodeMovie1080(benchmark::State& state) {
  FfmpegMaterial& m = MaterialOf(1080);
  if (!m.ready) {
    state.SkipWithError("no material (ffmpeg missing?)");
    return;
  }
  // No -threads is given here, so ffmpeg chooses its own thread count, unlike the conversion peer
  // above, which is held to one.
  const std::string command = "ffmpeg -nostdin -v error -i '" + m.movie + "' -pix_fmt uyvy422 -f null - >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(kMovieFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The product gives six runs, each kind at both heights. Rendering runs inside this process, so
// the default CPU time serves for the rate.
BENCHMARK(BM_ExportFrameRender)->ArgsProduct({{0, 1, 2}, {576, 1080}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegUyvyToBgr24)->Arg(576)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeMovie1080)->Unit(benchmark::kMillisecond)->UseRealTime();
