// LogMessage in direct mode: lines per second into a debug log on disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/WinText.h"
#include "base/Log.h"

namespace {

void BM_LogMessageDirect(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "orvix-logbench";
  std::filesystem::create_directories(dir);
  const std::u16string path = plat::Utf8ToUtf16((dir / "Debugs.log").string());
  OpenDebugLog(path.c_str(), 0);
  SetLogTimestamps(true);
  int i = 0;
  for (auto _ : state) LogMessage("BenchClass::Operation: line %d value %s", ++i, "text");
  state.SetItemsProcessed(state.iterations());
  CloseLogs();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogMessageDirect);

}  // namespace
