// `orvix-tool mix` end to end beside `sox -D -m` on the same files, in the same run:
// 16, 64, 192 or 256 mono 24-bit 48 kHz WAV files of 60 s each (made by sox in
// /dev/shm when it exists, so that both programs are timed on their work rather than
// on the disk), mixed into one float WAV of one channel by both (the tool with
// --outputs 1), written into the same folder.
//
// BM_MixToolBesideSox: arg 0 the file count; arg 1 (1) both held to one processor, the
// first this process may use (taskset), or (0) free to use them all. The tool and sox
// run in turn within each iteration, so both see the same load on a shared machine.
// The counters give each one's mean wall time, sox's over the tool's, and each one's
// processor time.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/BenchBesidePeer.h"
#include "bench/BenchTempFolder.h"

namespace {

constexpr int kMaxFiles = 256;
/// Files sox makes; the others are copies of them (the content does not change the work).
constexpr int kDistinctFiles = 16;

struct MixFiles {
  MixFiles()
      : temp(std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path(),
             "orvix-bench-mixtool"),
        folder(temp.Path()) {
    if (folder.empty()) return;
    for (int i = 0; i < kMaxFiles; ++i) {
      std::string command;
      if (i < kDistinctFiles) {
        command = "sox -D -n -r 48000 -c 1 -b 24 '" + Input(i) + "' synth 60 sine " + std::to_string(100 + 37 * i) +
                  " gain -30 >/dev/null 2>&1";
      } else {
        command = "cp '" + Input(i % kDistinctFiles) + "' '" + Input(i) + "'";
      }
      if (std::system(command.c_str()) != 0) return;
    }
    ok = true;
  }
  std::string Input(int i) const { return folder + "/t" + std::to_string(i) + ".wav"; }
  std::string Inputs(int count) const {
    std::string list;
    for (int i = 0; i < count; ++i) list += " '" + Input(i) + "'";
    return list;
  }
  BenchTempFolder temp;  // removed with the object, or by a later run when this one was killed
  std::string folder;
  bool ok = false;
};

MixFiles& Files() {
  static MixFiles files;
  return files;
}

void BM_MixToolBesideSox(benchmark::State& state) {
#ifndef ORVIX_TOOL_PATH
  state.SkipWithError("built without orvix-tool");
  return;
#else
  const int count = int(state.range(0));
  MixFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("sox could not make the input files");
    return;
  }
  const std::string inputs = f.Inputs(count);
  std::string pin;
  if (state.range(1) != 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0 || std::system("taskset -V >/dev/null 2>&1") != 0) {
      state.SkipWithError("no taskset or no processor set");
      return;
    }
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &set)) ++core;
    pin = "taskset -c " + std::to_string(core) + " ";
  }
  const std::string tool = pin + "'" + ORVIX_TOOL_PATH + "' mix '" + f.folder + "/tool.wav'" + inputs +
                           " --outputs 1 >/dev/null 2>&1";
  const std::string sox =
      pin + "sox -D -m" + inputs + " -e floating-point -b 32 '" + f.folder + "/sox.wav' >/dev/null 2>&1";
  BesideTimes t;
  if (!RunBeside(state, tool, "orvix-tool", sox, "sox", t)) return;
  const double toolMs = t.oursMs, soxMs = t.peerMs, toolCpu = t.oursCpuMs, soxCpu = t.peerCpuMs;
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.SetLabel(std::to_string(count) + " files x 60 s, orvix-tool mix beside sox -D -m" +
                 (pin.empty() ? "" : ", one processor"));
  state.counters["orvix_ms"] = toolMs / n;
  state.counters["sox_ms"] = soxMs / n;
  state.counters["sox_over_orvix"] = toolMs > 0.0 ? soxMs / toolMs : 0.0;
  state.counters["orvix_cpu_ms"] = toolCpu / n;
  state.counters["sox_cpu_ms"] = soxCpu / n;
#endif
}
BENCHMARK(BM_MixToolBesideSox)
    ->Args({16, 0})
    ->Args({64, 0})
    ->Args({192, 0})
    ->Args({256, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
