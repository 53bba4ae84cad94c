// Ten minutes of 48 kHz float WAV to 44.1 kHz through `orvix-tool samples resample`
// (the float kernel of the rate converter) beside `sox rate -q` on the same file, each
// run as a child process in the same benchmark run. arg 0: channels (1 or 2); arg 1:
// 0 = orvix-tool, 1 = sox rate -q, 2 = sox rate -h. The files live in /dev/shm when it
// exists, so that both programs are timed on their work rather than on the disk (the
// tool syncs its output before renaming it into place). "xRealTime" is seconds of audio
// converted per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int kSeconds = 600;

struct ResampleFiles {
  ResampleFiles() {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (base / "orvix-bench-resample-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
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
  ~ResampleFiles() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string Input(int channels) const { return folder + "/in" + std::to_string(channels) + ".wav"; }
  std::string Output() const { return folder + "/out.wav"; }
  std::string folder;
  bool ok = false;
};

ResampleFiles& Files() {
  static ResampleFiles files;
  return files;
}

void BM_Resample600s48To441(benchmark::State& state) {
  const int channels = int(state.range(0));
  const int program = int(state.range(1));
  ResampleFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("sox could not make the input files");
    return;
  }
  std::string command;
  if (program == 0) {
#ifdef ORVIX_TOOL_PATH
    command = std::string("'") + ORVIX_TOOL_PATH + "' samples resample '" + f.Input(channels) + "' '" + f.Output() +
              "' 44100";
#else
    state.SkipWithError("built without orvix-tool");
    return;
#endif
  } else {
    command = "sox '" + f.Input(channels) + "' '" + f.Output() + "' rate " + (program == 1 ? "-q" : "-h") + " 44100";
  }
  command += " >/dev/null 2>&1";
  state.SetLabel(program == 0 ? "orvix-tool" : (program == 1 ? "sox rate -q" : "sox rate -h"));
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  state.counters["xRealTime"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample600s48To441)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
