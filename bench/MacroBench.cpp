// Macro lines: reading one line into an action, writing an action as a line, and
// loading a 100 000-line macro file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "actions/ActionMacro.h"
#include "platform/WinText.h"

namespace {

void BM_ParseMacroLine(benchmark::State& state) {
  const std::u16string line = u"MuteTrack 3 1 0 -- a comment";
  for (auto _ : state) {
    Ptr<Action> action;
    benchmark::DoNotOptimize(ActionMacro::ParseMacroLine(line, action));
  }
}
BENCHMARK(BM_ParseMacroLine);

void BM_FormatMacroLine(benchmark::State& state) {
  Ptr<Action> action;
  ActionMacro::ParseMacroLine(u"SelectTracksFromTrackSet x.x.x.x", action);
  std::u16string line;
  for (auto _ : state) benchmark::DoNotOptimize(ActionMacro::FormatMacroLine(*action, line));
}
BENCHMARK(BM_FormatMacroLine);

void BM_LoadMacroFile(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orvix-bench-macro-" + std::to_string(::getpid()) + ".mcr");
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100000; ++i) out << "ZoomIn " << (i % 90) << "\r\nMuteTrack " << (i % 48) << " 1\r\n";
  }
  const std::u16string program = plat::Utf8ToUtf16(path.string());
  for (auto _ : state) {
    ActionMacro macro;
    macro.Load(program.c_str());
    benchmark::DoNotOptimize(macro.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * 200000);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadMacroFile)->Unit(benchmark::kMillisecond);

}  // namespace
