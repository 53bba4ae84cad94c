// MP3 decoding: a 10-minute 128 kbit/s MP3 converted into a new medium by the MP3 file
// decoder (times real time), beside mpg123 -t decoding the same file in the same run
// (and mpg123 -w writing it as a WAV file);
// and an MP3 source's fills of 2,048 samples at random positions (CPU per fill, beside
// the 42.7 ms the fill plays at 48 kHz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "formats/foreign/MP3AudioSource.h"
#include "formats/foreign/Mp3FileDecoder.h"
#include "media/audio/SimpleDataSink.h"
#include "runtime/AppFolders.h"

namespace {

constexpr double kMp3Seconds = 600.0;

struct Mp3BenchMaterial {
  Mp3BenchMaterial() : folder(std::filesystem::temp_directory_path(), "orvix-bench-mp3") {
    if (folder.Path().empty()) return;
    file = folder.Path() + "/long.mp3";
    const std::string make = "cd '" + folder.Path() +
                             "' && sox -n -r 44100 -c 2 long.wav synth 600 sine 440 pinknoise vol 0.5 && "
                             "lame --quiet -b 128 long.wav long.mp3 && rm -f long.wav";
    ready = std::system(make.c_str()) == 0 && std::filesystem::exists(file);
  }
  BenchTempFolder folder;
  std::string file;
  bool ready = false;
};

Mp3BenchMaterial& Mp3Material() {
  static Mp3BenchMaterial material;
  return material;
}

std::u16string Mp3BenchProgramPath(const std::string& native) { return NativeToProgramPath(native); }

void BM_Mp3FileDecoder600s(benchmark::State& state) {
  Mp3BenchMaterial& m = Mp3Material();
  if (!m.ready) {
    state.SkipWithError("no material (sox or lame missing?)");
    return;
  }
  const std::filesystem::path sinkFolder = m.folder.Path() + "/sink";
  double seconds = 0.0;
  for (auto _ : state) {
    std::filesystem::create_directories(sinkFolder);
    Ptr<SimpleDataSink> sink(new SimpleDataSink(Mp3BenchProgramPath(sinkFolder.string()).c_str()));
    Mp3FileDecoder decoder;
    const auto start = std::chrono::steady_clock::now();
    if (!decoder.DecodeToSink(Mp3BenchProgramPath(m.file).c_str(), sink)) state.SkipWithError("decode failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    sink = Ptr<SimpleDataSink>();
    std::filesystem::remove_all(sinkFolder);
    state.ResumeTiming();
  }
  state.counters["x_real_time"] = kMp3Seconds * double(state.iterations()) / seconds;
}
BENCHMARK(BM_Mp3FileDecoder600s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Mpg123Decode600s(benchmark::State& state) {
  Mp3BenchMaterial& m = Mp3Material();
  if (!m.ready) {
    state.SkipWithError("no material (sox or lame missing?)");
    return;
  }
  const std::string command = "mpg123 -q -t '" + m.file + "'";
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mpg123 failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_real_time"] = kMp3Seconds * double(state.iterations()) / seconds;
}
BENCHMARK(BM_Mpg123Decode600s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// mpg123 writing the same file as a WAV file, as the conversion does.
void BM_Mpg123ToWav600s(benchmark::State& state) {
  Mp3BenchMaterial& m = Mp3Material();
  if (!m.ready) {
    state.SkipWithError("no material (sox or lame missing?)");
    return;
  }
  const std::string out = m.folder.Path() + "/mpg123.wav";
  const std::string command = "mpg123 -q -w '" + out + "' '" + m.file + "'";
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mpg123 failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    std::filesystem::remove(out);
    state.ResumeTiming();
  }
  state.counters["x_real_time"] = kMp3Seconds * double(state.iterations()) / seconds;
}
BENCHMARK(BM_Mpg123ToWav600s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Time per fill of one channel, 2,048 samples as floats, at a random position each time
// (the reader decodes on its own thread while the caller waits, so wall time is CPU).
void BM_Mp3SourceRandomFill600s(benchmark::State& state) {
  Mp3BenchMaterial& m = Mp3Material();
  if (!m.ready) {
    state.SkipWithError("no material (sox or lame missing?)");
    return;
  }
  Ptr<MP3AudioSource> source(new MP3AudioSource());
  if (!source->SetFilename(Mp3BenchProgramPath(m.file).c_str())) {
    state.SkipWithError("cannot open the file");
    return;
  }
  const int64_t frames = source->GetNumSamples();
  std::mt19937_64 random(42);
  std::vector<float> out(2048);
  for (auto _ : state) {
    const int64_t at = int64_t(random() % uint64_t(frames - 2048));
    benchmark::DoNotOptimize(source->FillBufferWithSamples(out.data(), SAMPLE64(at), 2048, 0, 4));
  }
  state.counters["budget_ms"] = 2048.0 / 48.0;
}
BENCHMARK(BM_Mp3SourceRandomFill600s)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
