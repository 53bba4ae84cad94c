// `orvix-tool play --engine jack` live: the engine's period mixes every track from its
// cache inside a dummy JACK server's process callback (jackd -P 70 -d dummy -r 48000
// -p P, a server of the run's own at real-time priority 70, its client threads at 65),
// while the tool's cache thread keeps the caches filled ahead of the play head, for 60 s
// of play. The tracks are mono 24-bit 48 kHz WAV files made
// by sox (eight distinct files of 70 s, each track a clip of one of them from its own
// offset), one clip a track, every track on both outputs.
//
// BM_PlayToolJackLive: arg 0 the tracks, arg 1 the server's period; one track is the
// peer of the others, the xruns that the server and the machine's load alone give on
// the same server. The counters:
// "xruns" the server counted, "callback_share" the mean time of the period's work over
// the period's length (the share of one core the callback takes), "callback_p99" and
// "callback_max" those of the periods, "callback_over" the periods whose work took
// longer than a period (an xrun of the tool's own), "mix_failures" the periods in which a track's
// samples were not in its cache, "process_share" the tool's whole processor time (the
// cache thread, the server's client thread) over the play's length. Beside it, on the
// same script and for as long: "sim_share", the processor time of the simulated
// engine's play (`play --engine sim`, the tracks' playlists mixed straight from the
// files, in simulated time) over the seconds played. The mixer numbers at most 256
// tracks, so larger counts are refused by the tool. The smoke run plays 4 tracks for
// half a second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "bench/BenchSmoke.h"
#include "bench/BenchTempFolder.h"
#include "platform/tests/JackServerFixture.h"

namespace {

constexpr int kDistinctFiles = 8;
constexpr int kServerPriority = 70;
constexpr double kFileSeconds = 70.0;

struct PlayFiles {
  PlayFiles() : temp(std::filesystem::temp_directory_path(), "orvix-bench-playjack"), folder(temp.Path()) {
    if (folder.empty()) return;
    for (int i = 0; i < kDistinctFiles; ++i) {
      const std::string command = "sox -D -n -r 48000 -c 1 -b 24 '" + File(i) + "' synth " +
                                  std::to_string(BenchSize(kFileSeconds, 2.0)) + " sine " +
                                  std::to_string(100 + 37 * i) + " gain -40 >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return;
    }
    ok = true;
  }
  std::string File(int i) const { return folder + "/t" + std::to_string(i) + ".wav"; }
  /// A script of `tracks` tracks, each one clip of `seconds` from the start.
  std::string Script(int tracks, double seconds) const {
    const std::string path = folder + "/play" + std::to_string(tracks) + ".txt";
    std::ofstream out(path);
    out << "rate 48000\n";
    for (int t = 0; t < tracks; ++t) {
      const double offset = double(t / kDistinctFiles) * 0.01;
      out << "track\nclip t" << (t % kDistinctFiles) << ".wav 0 " << seconds << " offset " << offset << "\n";
    }
    return out ? path : std::string();
  }
  BenchTempFolder temp;
  std::string folder;
  bool ok = false;
};

PlayFiles& Files() {
  static PlayFiles files;
  return files;
}

/// Runs `command`, its standard output into `out`; the processor time it took (user and
/// system, all its threads) into `cpu`. False when it failed.
bool RunTimed(const std::string& command, std::string& out, double& cpu) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  out.clear();
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  return status == 0;
}

double Value(const std::string& out, const std::string& key) {
  const std::regex line("(^|\n)" + key + ": ([-0-9.]+)");
  std::smatch m;
  return std::regex_search(out, m, line) ? std::atof(m[2].str().c_str()) : -1.0;
}

void BM_PlayToolJackLive(benchmark::State& state) {
#ifndef ORVIX_TOOL_PATH
  return state.SkipWithError("the tool is not built");
#else
  const int tracks = int(BenchSize<int64_t>(state.range(0), 4));
  const int period = int(state.range(1));
  const double seconds = BenchSize(60.0, 0.5);
  if (JackServerFixture::FindJackd().empty()) return state.SkipWithError("jackd is not installed");
  PlayFiles& files = Files();
  if (!files.ok) return state.SkipWithError("sox could not make the tracks");
  const std::string script = files.Script(tracks, seconds + 1.0);
  if (script.empty()) return state.SkipWithError("the script could not be written");
  JackServerFixture server;
  // Above the servers of other programs on the machine (jackd's own 10): the server's
  // period and the tool's client thread are not kept waiting by theirs.
  server.SetRealtimePriority(kServerPriority);
  std::string error;
  if (!server.Start(error, 48000, period)) return state.SkipWithError(error.c_str());
  // A settings folder of the run's own (its driver name empty): the tool plays through
  // JACK's default server, which the environment names.
  const std::string config = files.folder + "/config";
  std::filesystem::create_directories(config);
  const std::string env = "QUILLON_CONFIG_DIR='" + config + "' JACK_DEFAULT_SERVER='" + server.Name() + "' ";
  const std::string tool = std::string("'") + ORVIX_TOOL_PATH + "' play '" + script + "' --seconds " +
                           std::to_string(seconds);
  std::string out;
  double cpu = 0.0, simCpu = 0.0;
  for (auto _ : state) {
    if (!RunTimed(env + tool + " --engine jack 2>&1", out, cpu)) {
      return state.SkipWithError(("the tool's play failed: " + out.substr(0, 200)).c_str());
    }
    std::string sim;
    if (!RunTimed(env + tool + " --engine sim 2>&1", sim, simCpu)) {
      return state.SkipWithError(("the simulated play failed: " + sim.substr(0, 200)).c_str());
    }
  }
  if (Value(out, "period") != double(period)) return state.SkipWithError("the server ran another period");
  state.counters["xruns"] = Value(out, "xruns");
  state.counters["callback_share"] = Value(out, "callback share");
  state.counters["callback_p99"] = Value(out, "callback p99");
  state.counters["callback_max"] = Value(out, "callback max");
  state.counters["callback_over"] = Value(out, "callback over");
  state.counters["mix_failures"] = Value(out, "mix failures");
  state.counters["process_share"] = cpu / seconds;
  state.counters["sim_share"] = simCpu / seconds;
  state.counters["tracks"] = tracks;
#endif
}
BENCHMARK(BM_PlayToolJackLive)
    ->Args({1, 256})
    ->Args({1, 64})
    ->Args({64, 256})
    ->Args({256, 256})
    ->Args({256, 64})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
