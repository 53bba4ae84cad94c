// Track filters over a 10-minute file, beside Debian's own LADSPA host:
//
// BM_LadspaFilter600s / BM_ApplypluginAmp600s: `orvix-tool filter apply --ladspa amp_mono
// --param 0=0.5 --block 2048` (16-bit path) and `--bits float` over a 10-minute 16-bit
// 48 kHz mono file, beside `applyplugin IN OUT amp.so amp_mono 0.5` on the same file.
// BM_VstFilter600s / BM_ApplypluginEq600s: the 3-band equaliser of dpf-plugins as a VST 2
// filter (one instance per channel, 16-bit and float paths) over a 10-minute stereo file,
// beside its LADSPA build (one stereo instance) run by applyplugin.
// The tool's runs also count the seconds the filters' blocks alone took (filter_s) and
// the allocations they made after the first block.
// All run as child processes on files in the system's cache; the material is made by
// sox in a temporary folder. They skip themselves without sox, the SDK tools or the
// plug-ins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench/BenchTempFolder.h"

#ifdef ORVIX_TOOL_PATH
namespace {

class PluginFilterMaterial {
 public:
  PluginFilterMaterial() : m_temp("/tmp", "orvix-bench-filter") {
    if (m_temp.Path().empty()) return;
    m_mono = m_temp.Path() + "/mono.wav";
    m_stereo = m_temp.Path() + "/stereo.wav";
    const bool made =
        std::system(("sox -D -n -r 48000 -b 16 -c 1 '" + m_mono + "' synth 600 sine 440 gain -6 2>/dev/null").c_str()) ==
            0 &&
        std::system(("sox -D -n -r 48000 -b 16 -c 2 '" + m_stereo +
                     "' synth 600 sine 440 sine 3000 gain -6 2>/dev/null && cat '" + m_mono + "' '" + m_stereo +
                     "' > /dev/null")
                        .c_str()) == 0;
    if (!made) m_mono.clear();
  }
  bool Ok() const { return !m_mono.empty(); }
  const std::string& Mono() const { return m_mono; }
  const std::string& Stereo() const { return m_stereo; }
  std::string Output() const { return m_temp.Path() + "/out.wav"; }

 private:
  BenchTempFolder m_temp;
  std::string m_mono;
  std::string m_stereo;
};

PluginFilterMaterial& FilterMaterial() {
  static PluginFilterMaterial material;
  return material;
}

bool PluginFilterReady(benchmark::State& state, const char* plugin) {
  if (!FilterMaterial().Ok() || ::access(plugin, R_OK) != 0 || std::system("command -v applyplugin >/dev/null") != 0) {
    state.SkipWithError("sox, applyplugin or the plug-in is not installed");
    return false;
  }
  return true;
}

/// Runs the command once per iteration. The tool's runs also report the seconds its
/// filters' blocks took ("process-seconds") and the allocations they made after the
/// first block, as the counters filter_s and allocations (the last run's).
void PluginFilterRun(benchmark::State& state, const std::string& command, int64_t samples) {
  double filterSeconds = -1.0;
  double allocations = -1.0;
  for (auto _ : state) {
    FILE* pipe = ::popen(("LADSPA_PATH=/usr/lib/ladspa " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (const char* at = std::strstr(line, "process-seconds ")) filterSeconds = std::atof(at + 16);
      if (std::strncmp(line, "allocations after the first block ", 34) == 0) allocations = std::atof(line + 34);
    }
    if (::pclose(pipe) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * samples);
  if (filterSeconds >= 0.0) state.counters["filter_s"] = filterSeconds;
  if (allocations >= 0.0) state.counters["allocations"] = allocations;
}

constexpr int64_t kFilterSamples = 600LL * 48000;

void BM_LadspaFilter600s(benchmark::State& state) {
  if (!PluginFilterReady(state, "/usr/lib/ladspa/amp.so")) return;
  const PluginFilterMaterial& m = FilterMaterial();
  PluginFilterRun(state,
                  std::string(ORVIX_TOOL_PATH) + " filter apply --ladspa amp_mono --param 0=0.5 --block 2048 '" +
                      m.Mono() + "' '" + m.Output() + "'" + (state.range(0) == 1 ? " --bits float" : ""),
                  kFilterSamples);
}
BENCHMARK(BM_LadspaFilter600s)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ApplypluginAmp600s(benchmark::State& state) {
  if (!PluginFilterReady(state, "/usr/lib/ladspa/amp.so")) return;
  const PluginFilterMaterial& m = FilterMaterial();
  PluginFilterRun(state, "applyplugin '" + m.Mono() + "' '" + m.Output() + "' amp.so amp_mono 0.5", kFilterSamples);
}
BENCHMARK(BM_ApplypluginAmp600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VstFilter600s(benchmark::State& state) {
  if (!PluginFilterReady(state, "/usr/lib/vst/3BandEQ-vst.so")) return;
  const PluginFilterMaterial& m = FilterMaterial();
  PluginFilterRun(state,
                  std::string(ORVIX_TOOL_PATH) + " filter apply --vst 3BandEQ-vst --param 0=0.625 --block 2048 '" +
                      m.Stereo() + "' '" + m.Output() + "'" + (state.range(0) == 1 ? " --bits float" : ""),
                  2 * kFilterSamples);
}
BENCHMARK(BM_VstFilter600s)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ApplypluginEq600s(benchmark::State& state) {
  if (!PluginFilterReady(state, "/usr/lib/ladspa/3BandEQ-ladspa.so")) return;
  const PluginFilterMaterial& m = FilterMaterial();
  PluginFilterRun(state, "applyplugin '" + m.Stereo() + "' '" + m.Output() + "' 3BandEQ-ladspa.so 3BandEQ 6 0 0 0 440 1000",
                  2 * kFilterSamples);
}
BENCHMARK(BM_ApplypluginEq600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
#endif
