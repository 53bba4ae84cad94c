// The background task manager and the mixdown, each beside its peer in the same run.
//
// BM_JobQueueEmptyJobs: arg 0 jobs queued at once on a manager polling every 10 s (only
// the wake event starts the next job); jobs a second and the p99 and largest gap
// between one job's end and the next one's start, beside the same hand-over between two
// threads through a plain condition variable.
//
// BM_MixdownBesideSox: `orvix-tool mixdown` of 32 sox-made 24-bit 48 kHz tracks (arg 0
// seconds each, made in /dev/shm when it exists) to a stereo 24-bit file beside
// `sox -m` of the same files; arg 1 = 1 converts to 44.1 kHz, beside `sox -m ... rate -v
// 44100`. Counters: each one's wall time, times real time and MB/s of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTempFolder.h"
#include "jobs/BackgroundTaskManager.h"

namespace {

using Clock = std::chrono::steady_clock;

class EmptyJob : public VBackgroundTask {
 public:
  const char* GetClassName() const override { return "EmptyJob"; }
  const char16_t* GetName() override { return u"empty"; }
  const char16_t* GetSource() override { return u""; }
  const char16_t* GetDestination() override { return u""; }
  bool Run(const Ptr<VProgressDisplay>&) override { return true; }
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return pending; }
  uint64_t GetSize() override { return 1; }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_JobQueueEmptyJobs(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<double> gaps, peerGaps;
  double queueSeconds = 0.0, peerSeconds = 0.0;
  for (auto _ : state) {
    Ptr<BackgroundTaskManager> manager(new BackgroundTaskManager(10000));
    std::vector<Clock::time_point> starts, ends;
    starts.reserve(size_t(count));
    ends.reserve(size_t(count));
    manager->SetObserver([&](VBackgroundTask&, BackgroundTaskManager::Event e) {
      if (e == BackgroundTaskManager::kJobStarted) starts.push_back(Clock::now());
      if (e == BackgroundTaskManager::kJobEnded) ends.push_back(Clock::now());
    });
    manager->Start();
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < count; ++i) manager->AddTask(Ptr<VBackgroundTask>(new EmptyJob()));
    while (!manager->IsIdle()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    queueSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    manager = Ptr<BackgroundTaskManager>();
    for (size_t i = 1; i < starts.size() && i <= ends.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(starts[i] - ends[i - 1]).count());
    }

    // The peer: one thread hands each item to the next through a condition variable.
    std::mutex mutex;
    std::condition_variable wake;
    int queued = 0, done = 0;
    std::vector<Clock::time_point> peerEnds;
    peerEnds.reserve(size_t(count));
    std::thread worker([&] {
      std::unique_lock<std::mutex> hold(mutex);
      while (done < count) {
        wake.wait(hold, [&] { return queued > done; });
        if (!peerEnds.empty()) peerGaps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - peerEnds.back()).count());
        ++done;
        peerEnds.push_back(Clock::now());
        wake.notify_all();
      }
    });
    const Clock::time_point p0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      std::lock_guard<std::mutex> hold(mutex);
      ++queued;
      wake.notify_all();
    }
    worker.join();
    peerSeconds += std::chrono::duration<double>(Clock::now() - p0).count();
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["jobs_per_s"] = queueSeconds > 0 ? count * n / queueSeconds : 0;
  state.counters["next_start_p99_ms"] = Percentile(gaps, 0.99);
  state.counters["next_start_max_ms"] = Percentile(gaps, 1.0);
  state.counters["peer_items_per_s"] = peerSeconds > 0 ? count * n / peerSeconds : 0;
  state.counters["peer_p99_ms"] = Percentile(peerGaps, 0.99);
  state.SetLabel("background task manager beside a condition-variable hand-over");
}
BENCHMARK(BM_JobQueueEmptyJobs)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MixdownFiles {
  explicit MixdownFiles(int seconds)
      : temp(std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path(),
             "orvix-bench-mixdown"),
        folder(temp.Path()) {
    if (folder.empty()) return;
    std::filesystem::create_directories(folder + "/drive/Audio");
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/out");
    for (int i = 0; i < 32; ++i) {
      const std::string command =
          i < 8 ? "sox -D -n -r 48000 -c 1 -b 24 '" + Input(i) + "' synth " + std::to_string(seconds) + " sine " +
                      std::to_string(100 + 37 * i) + " gain -30 >/dev/null 2>&1"
                : "cp '" + Input(i % 8) + "' '" + Input(i) + "'";
      if (std::system(command.c_str()) != 0) return;
    }
    ok = true;
  }
  std::string Input(int i) const { return folder + "/drive/Audio/t" + std::to_string(i) + ".wav"; }
  BenchTempFolder temp;
  std::string folder;
  bool ok = false;
};

void BM_MixdownBesideSox(benchmark::State& state) {
#ifndef ORVIX_TOOL_PATH
  state.SkipWithError("built without orvix-tool");
  return;
#else
  const int seconds = int(state.range(0));
  const bool convert = state.range(1) != 0;
  MixdownFiles f(seconds);
  if (!f.ok) {
    state.SkipWithError("sox could not make the input files");
    return;
  }
  const std::string env = "HOME='" + f.folder + "/home' ";
  const std::string tool = std::string("'") + ORVIX_TOOL_PATH + "'";
  if (std::system((env + tool + " media format --map 'M=" + f.folder + "/drive' M: >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError("the media device could not be formatted");
    return;
  }
  std::string mixdown = env + tool + " mixdown '" + f.folder + "/P.quillon' --media 'M=" + f.folder +
                        "/drive' --new 32 --range project --mode 4 --bits 24 --overwrite --folder '" + f.folder +
                        "/out' --prefix mix" + (convert ? " --rate 44100" : "");
  std::string sox = "sox -D -m";
  for (int i = 0; i < 32; ++i) {
    mixdown += " --import '" + std::to_string(i) + " 0 M:\\Audio\\t" + std::to_string(i) + ".wav'";
    sox += " -v 0.70795 '" + f.Input(i) + "'";
  }
  mixdown += " >/dev/null 2>&1";
  sox += " -b 24 -c 2 '" + f.folder + "/sox.wav'" + (convert ? " rate -v 44100" : "") + " >/dev/null 2>&1";
  double toolMs = 0.0, soxMs = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const bool toolOk = std::system(mixdown.c_str()) == 0;
    const Clock::time_point t1 = Clock::now();
    const bool soxOk = std::system(sox.c_str()) == 0;
    const Clock::time_point t2 = Clock::now();
    if (!toolOk || !soxOk) {
      state.SkipWithError("a program failed");
      break;
    }
    toolMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    soxMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  const double outMb = double(seconds) * (convert ? 44100 : 48000) * 2 * 3 / 1e6;
  state.counters["orvix_ms"] = toolMs / n;
  state.counters["sox_ms"] = soxMs / n;
  state.counters["orvix_x_realtime"] = toolMs > 0 ? seconds * 1000.0 * n / toolMs : 0;
  state.counters["sox_x_realtime"] = soxMs > 0 ? seconds * 1000.0 * n / soxMs : 0;
  state.counters["orvix_MB_per_s"] = toolMs > 0 ? outMb * 1000.0 * n / toolMs : 0;
  state.counters["sox_MB_per_s"] = soxMs > 0 ? outMb * 1000.0 * n / soxMs : 0;
  state.SetLabel(std::string("32 tracks, orvix-tool mixdown beside sox -m") + (convert ? ", to 44.1 kHz" : ""));
#endif
}
BENCHMARK(BM_MixdownBesideSox)->Args({60, 0})->Args({60, 1})->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
