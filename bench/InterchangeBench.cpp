// The interchange audio export beside its peers in the same run.
//
// BM_InterchangeExportOfAnHour: `orvix-tool interchange export` of a project whose one
// clip plays a sox-made one-hour 24-bit 48 kHz mono sound (made in /dev/shm when it
// exists), arg 0 naming the target (0 OpenTL: a WAV file, 1 AES31: a broadcast WAV
// file, 2 QN4: a packed big-endian AIFF file), beside `sox src.wav out.wav` (out.aif for
// QN4) and `cp` of the same source. Counters: each one's wall time and MB/s of audio
// written, and the tool's time over sox's (the aim is at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchTempFolder.h"

namespace {

using InterchangeClock = std::chrono::steady_clock;

struct InterchangeHour {
  InterchangeHour()
      : temp(std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path(),
             "orvix-bench-interchange"),
        folder(temp.Path()) {
    if (folder.empty()) return;
    std::filesystem::create_directories(folder + "/drive/Audio");
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/out");
    const std::string make = "sox -D -n -r 48000 -c 1 -b 24 '" + Source() +
                             "' synth 3600 sine 440 gain -20 >/dev/null 2>&1";
    ok = std::system(make.c_str()) == 0;
  }
  std::string Source() const { return folder + "/drive/Audio/hour.wav"; }
  BenchTempFolder temp;
  std::string folder;
  bool ok = false;
};

void BM_InterchangeExportOfAnHour(benchmark::State& state) {
#ifndef ORVIX_TOOL_PATH
  state.SkipWithError("built without orvix-tool");
  return;
#else
  static const char* const kExtensions[] = {".tl", ".adl", ".qn"};
  static const char* const kAudio[] = {"Audio Files/hour_0.wav", "Aes Audio/hour_0.wav", "QN4_Audio/hour_0.aif"};
  const int kind = int(state.range(0));
  InterchangeHour f;
  if (!f.ok) {
    state.SkipWithError("sox could not make the source");
    return;
  }
  const std::string env = "HOME='" + f.folder + "/home' ";
  const std::string tool = std::string("'") + ORVIX_TOOL_PATH + "'";
  const std::string media = " --media 'M=" + f.folder + "/drive'";
  const std::string project = f.folder + "/Hour.quillon";
  const std::string setUp = env + tool + " media format --map 'M=" + f.folder + "/drive' M: >/dev/null 2>&1 && " +
                            env + tool + " edit --project '" + project + "' --new 1 0" + media +
                            " --call 'Import 0 0 M:\\Audio\\hour.wav' --save '" + project + "' >/dev/null 2>&1";
  if (std::system(setUp.c_str()) != 0) {
    state.SkipWithError("the project could not be made");
    return;
  }
  const std::string out = f.folder + "/out";
  const std::string exportLine = env + tool + " interchange export '" + project + "' '" + out + "/hour" +
                                 kExtensions[kind] + "'" + media + " >/dev/null 2>&1";
  const std::string soxLine = "sox -D '" + f.Source() + "' '" + out + "/sox" + (kind == 2 ? ".aif" : ".wav") +
                              "' >/dev/null 2>&1";
  const std::string cpLine = "cp '" + f.Source() + "' '" + out + "/cp.wav'";
  double toolMs = 0.0, soxMs = 0.0, cpMs = 0.0;
  for (auto _ : state) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const InterchangeClock::time_point t0 = InterchangeClock::now();
    const bool toolOk = std::system(exportLine.c_str()) == 0;
    const InterchangeClock::time_point t1 = InterchangeClock::now();
    const bool soxOk = std::system(soxLine.c_str()) == 0;
    const InterchangeClock::time_point t2 = InterchangeClock::now();
    const bool cpOk = std::system(cpLine.c_str()) == 0;
    const InterchangeClock::time_point t3 = InterchangeClock::now();
    std::error_code ec;
    if (!toolOk || !soxOk || !cpOk || std::filesystem::file_size(out + "/" + kAudio[kind], ec) < 3600ull * 48000 * 3) {
      state.SkipWithError("a program failed");
      break;
    }
    toolMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    soxMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    cpMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  const double mb = 3600.0 * 48000 * 3 / 1e6;
  state.counters["orvix_ms"] = toolMs / n;
  state.counters["sox_ms"] = soxMs / n;
  state.counters["cp_ms"] = cpMs / n;
  state.counters["orvix_MB_per_s"] = toolMs > 0 ? mb * 1000.0 * n / toolMs : 0;
  state.counters["sox_MB_per_s"] = soxMs > 0 ? mb * 1000.0 * n / soxMs : 0;
  state.counters["cp_MB_per_s"] = cpMs > 0 ? mb * 1000.0 * n / cpMs : 0;
  state.counters["orvix_over_sox"] = soxMs > 0 ? toolMs / soxMs : 0;
  static const char* const kLabels[] = {"OpenTL WAV", "AES31 broadcast WAV", "QN4 AIFF"};
  state.SetLabel(std::string("one hour of 24-bit mono to ") + kLabels[kind] + ", beside sox and cp");
#endif
}
BENCHMARK(BM_InterchangeExportOfAnHour)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
