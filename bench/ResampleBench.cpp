// Ten minutes of 48 kHz float WAV to 44.1 kHz through `orvix-tool samples resample`
// (the float kernel of the rate converter) beside `sox rate -q` and `sox rate -h` on
// the same file, each run as a child process in the same benchmark run. The tool cuts
// the file into chunks converted on --threads threads (the result is the one-thread
// result to the bit); sox runs on one thread. The files live in /dev/shm when it
// exists, so that the programs are timed on their work rather than on the disk (the
// tool syncs its output before renaming it into place). "xRealTime" is seconds of
// audio converted per second.
//
// BM_Resample600s48To441: arg 0 channels (1 or 2); arg 1 the program (0 orvix-tool,
// 1 sox rate -q, 2 sox rate -h); arg 2 the tool's threads.
// BM_Resample600sBesideSox: arg 0 channels, arg 1 the tool's threads; the tool and sox
// rate -q run in turn within each iteration, so both see the same load on a shared
// machine; the counters give each one's mean time and sox's over the tool's, and each
// one's processor time (all threads; on a loaded machine the wall times grow with the
// load, the processor times much less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/BenchBesidePeer.h"
#include "bench/BenchTempFolder.h"

namespace {

constexpr int kSeconds = 600;

struct ResampleFiles {
  ResampleFiles()
      : temp(std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path(),
             "orvix-bench-resample"),
        folder(temp.Path()) {
    if (folder.empty()) return;
    for (int channels : {1, 2}) {
      // A sweep through the band, each channel its own (the second delayed).
      const std::string command = "sox -r 48000 -c " + std::to_string(channels) + " -n -e floating-point -b 32 '" +
                                  Input(channels) + "' synth " + std::to_string(kSeconds) +
                                  " sine 20-20000 gain -3" + (channels == 2 ? " delay 0 0.01" : "") +
                                  " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return;
    }
    ok = true;
  }
  std::string Input(int channels) const { return folder + "/in" + std::to_string(channels) + ".wav"; }
  std::string Output() const { return folder + "/out.wav"; }
  BenchTempFolder temp;  // removed with the object, or by a later run when this one was killed
  std::string folder;
  bool ok = false;
};

ResampleFiles& Files() {
  static ResampleFiles files;
  return files;
}

/// The command line of a program (0 orvix-tool, 1 sox rate -q, 2 sox rate -h), or ""
/// when the tool was not built.
std::string Command(const ResampleFiles& f, int channels, int program, int threads) {
  std::string command;
  if (program == 0) {
#ifdef ORVIX_TOOL_PATH
    command = std::string("'") + ORVIX_TOOL_PATH + "' samples resample --threads " + std::to_string(threads) + " '" +
              f.Input(channels) + "' '" + f.Output() + "' 44100";
#else
    return {};
#endif
  } else {
    command = "sox '" + f.Input(channels) + "' '" + f.Output() + "' rate " + (program == 1 ? "-q" : "-h") + " 44100";
  }
  return command + " >/dev/null 2>&1";
}

void BM_Resample600s48To441(benchmark::State& state) {
  const int channels = int(state.range(0));
  const int program = int(state.range(1));
  const int threads = int(state.range(2));
  ResampleFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("sox could not make the input files");
    return;
  }
  const std::string command = Command(f, channels, program, threads);
  if (command.empty()) {
    state.SkipWithError("built without orvix-tool");
    return;
  }
  state.SetLabel(program == 0 ? "orvix-tool, " + std::to_string(threads) + " thread(s)"
                              : (program == 1 ? "sox rate -q, 1 thread" : "sox rate -h, 1 thread"));
  const double cpuBefore = ChildCpuMs();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  state.counters["cpu_ms"] = (ChildCpuMs() - cpuBefore) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["xRealTime"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample600s48To441)
    ->Args({1, 0, 1})
    ->Args({1, 0, 4})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Args({2, 0, 1})
    ->Args({2, 0, 4})
    ->Args({2, 1, 1})
    ->Args({2, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Resample600sBesideSox(benchmark::State& state) {
  const int channels = int(state.range(0));
  const int threads = int(state.range(1));
  ResampleFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("sox could not make the input files");
    return;
  }
  const std::string tool = Command(f, channels, 0, threads);
  const std::string sox = Command(f, channels, 1, 1);
  if (tool.empty()) {
    state.SkipWithError("built without orvix-tool");
    return;
  }
  BesideTimes t;
  if (!RunBeside(state, tool, "orvix-tool", sox, "sox", t)) return;
  const double toolMs = t.oursMs, soxMs = t.peerMs, toolCpu = t.oursCpuMs, soxCpu = t.peerCpuMs;
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel("orvix-tool " + std::to_string(threads) + " thread(s), sox rate -q 1 thread");
  state.counters["orvix_ms"] = toolMs / n;
  state.counters["sox_q_ms"] = soxMs / n;
  state.counters["sox_over_orvix"] = toolMs > 0.0 ? soxMs / toolMs : 0.0;
  state.counters["orvix_cpu_ms"] = toolCpu / n;
  state.counters["sox_q_cpu_ms"] = soxCpu / n;
}
BENCHMARK(BM_Resample600sBesideSox)
    ->ArgsProduct({{1, 2}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
