// OMF JPEG pictures: two-field 720x576 frames (cjpeg compressed from ffmpeg's fields)
// decoded to interleaved UYVY and to BGRA through the OMF video import source, frames
// per second, beside libjpeg-turbo decoding the same two fields in the same process and
// djpeg decoding them from files, in the same run. The target is 50 frames a second.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formats/omf/OMFVideoImportDataSource.h"
#include "formats/omf/tests/OmfPictureFixtures.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"

namespace {

using namespace omf_picture_fixtures;

struct OmfPicturesBenchMaterial {
  OmfPicturesBenchMaterial() {
    if (std::system("command -v cjpeg >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0) return;
    PictureMob mob = JpegFrames(1, 4);
    if (mob.data.empty()) return;
    top = JpegField(1, "top");
    bottom = JpegField(1, "bottom");
    path = PathOf("bench.omf");
    for (const char* field : {"top", "bottom"}) {
      const std::string jpg = PathOf(std::string(field) + ".jpg");
      FILE* f = std::fopen(jpg.c_str(), "wb");
      const std::vector<uint8_t>& bytes = field[0] == 't' ? top : bottom;
      if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return;
      std::fclose(f);
    }
    ready = WritePictureOmf(path, {mob});
  }
  std::string path;
  std::vector<uint8_t> top, bottom;
  bool ready = false;
};

OmfPicturesBenchMaterial& Material() {
  static OmfPicturesBenchMaterial material;
  return material;
}

void DecodeFrames(benchmark::State& state, int32_t format) {
  OmfPicturesBenchMaterial& m = Material();
  if (!m.ready) return state.SkipWithError("no material (ffmpeg or cjpeg missing?)");
  g_fullQualityAvidJpeg = true;
  OMFVideoImportDataSource source;
  const std::u16string path = plat::Utf8ToUtf16(m.path);
  if (!source.Open(path.c_str(), 0, nullptr, true)) return state.SkipWithError("cannot open the OMF file");
  int32_t frame = 0;
  for (auto _ : state) {
    // Frames in turn, so that no request is served from the last one read.
    if (source.GetVideoFrameWanted(frame, format) == nullptr) return state.SkipWithError("cannot read a frame");
    frame = (frame + 1) % source.GetNumFrames();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OmfJpegTwoFieldsToUyvy(benchmark::State& state) { DecodeFrames(state, 0); }
BENCHMARK(BM_OmfJpegTwoFieldsToUyvy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OmfJpegTwoFieldsToBgra(benchmark::State& state) { DecodeFrames(state, 6); }
BENCHMARK(BM_OmfJpegTwoFieldsToBgra)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer in process: libjpeg-turbo decoding the two fields to Y'CbCr lines.
void BM_LibjpegTwoFields(benchmark::State& state) {
  OmfPicturesBenchMaterial& m = Material();
  if (!m.ready) return state.SkipWithError("no material (ffmpeg or cjpeg missing?)");
  std::vector<uint8_t> line(720 * 3);
  for (auto _ : state) {
    for (const std::vector<uint8_t>* field : {&m.top, &m.bottom}) {
      jpeg_decompress_struct info;
      jpeg_error_mgr errors;
      info.err = jpeg_std_error(&errors);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, field->data(), static_cast<unsigned long>(field->size()));
      jpeg_read_header(&info, TRUE);
      info.out_color_space = JCS_YCbCr;
      info.dct_method = JDCT_ISLOW;
      info.do_fancy_upsampling = FALSE;
      jpeg_start_decompress(&info);
      while (info.output_scanline < info.output_height) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
      }
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
    }
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibjpegTwoFields)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer from the command line: djpeg decoding both fields' files.
void BM_DjpegTwoFields(benchmark::State& state) {
  OmfPicturesBenchMaterial& m = Material();
  if (!m.ready || std::system("command -v djpeg >/dev/null 2>&1") != 0) return state.SkipWithError("no djpeg");
  const std::string command =
      "djpeg '" + PathOf("top.jpg") + "' >/dev/null && djpeg '" + PathOf("bottom.jpg") + "' >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("djpeg failed");
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DjpegTwoFields)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
