// 2K Cineon film scans (2048 x 1556, made by ImageMagick): milliseconds per frame read
// through the sequence importer (24-bit, code values / 4) and through the reader with
// the film curve, beside ImageMagick converting the same file to raw RGB in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "formats/foreign/Cineon.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "platform/WinText.h"

namespace {

struct CineonBenchMaterial {
  CineonBenchMaterial() : folder(std::filesystem::temp_directory_path(), "orvix-bench-cineon") {
    if (folder.Path().empty() || std::system("command -v convert >/dev/null 2>&1") != 0) return;
    file = folder.Path() + "/scan_0001.cin";
    const std::string make = "convert -size 2048x1556 gradient:red-blue -depth 10 '" + file + "'";
    ready = std::system(make.c_str()) == 0;
  }
  BenchTempFolder folder;
  std::string file;
  bool ready = false;
};

CineonBenchMaterial& CineonFiles() {
  static CineonBenchMaterial material;
  return material;
}

void BM_CineonSequenceFrame2K(benchmark::State& state) {
  CineonBenchMaterial& m = CineonFiles();
  if (!m.ready) return state.SkipWithError("no material (convert missing?)");
  SequentialBitmapImporter sequence;
  const std::u16string path = plat::Utf8ToUtf16(m.file);
  if (!sequence.Open(path.c_str(), 5, nullptr, false)) return state.SkipWithError("cannot open the sequence");
  for (auto _ : state)
    if (sequence.GetVideoFrameWanted(0, 5) == nullptr) return state.SkipWithError("cannot read the frame");
}
BENCHMARK(BM_CineonSequenceFrame2K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CineonFilmCurve2K(benchmark::State& state) {
  CineonBenchMaterial& m = CineonFiles();
  if (!m.ready) return state.SkipWithError("no material (convert missing?)");
  std::vector<uint8_t> out(size_t(2048) * 1556 * 3);
  CineonHeader record;
  record.output = out.data();
  record.outputSize = int32_t(out.size());
  for (auto _ : state)
    if (!Cineon::Load(m.file, record, 2048, 1556, 2)) return state.SkipWithError("cannot load");
}
BENCHMARK(BM_CineonFilmCurve2K)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: ImageMagick reading the same picture and writing its raw RGB.
void BM_CineonImageMagickConvert2K(benchmark::State& state) {
  CineonBenchMaterial& m = CineonFiles();
  if (!m.ready) return state.SkipWithError("no material (convert missing?)");
  const std::string command = "convert '" + m.file + "' -depth 8 rgb:- >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("convert failed");
}
BENCHMARK(BM_CineonImageMagickConvert2K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
