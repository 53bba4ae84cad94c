// Frame pacing: the display window's frame loop on the multimedia timer at a simulated
// 60 Hz (vertical blank and scan line from the refresh clock), with a 1920 x 1080 window
// whose present copies the back surface to the front image. Reported: p50 and p99 of the
// interval between frames and of the present, beside memcpy of the same bytes.
// ORVIX_PACING_SECONDS sets the run's length (60 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/SystemInformation.h"
#include "gui/draw/CDXWin.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchView : public DDWinView {
 public:
  void PostUpdate() override {}
  void PostAppMessage(uint32_t, uintptr_t, intptr_t) override {}
  void ReportThreadFailure(const std::string&, bool) override {}
  DRect ClientRect() override { return DRect{0, 0, 1920, 1080}; }
  DRect ScreenRect() override { return DRect{0, 0, 1920, 1080}; }
  int ScreenDepth() override { return 32; }
  int ScreenRefreshRate() override { return 60; }
  DPoint ClientOrigin() override { return DPoint{}; }
  void SetFullScreen(bool, const DRect&) override {}
  void ShowMessageBox(const std::string&) override {}
};

class PacedWin : public CDXWin {
 public:
  bool DrawBackSurfaceToPrimarySurface(bool* failed) override {
    const auto begin = Clock::now();
    const bool ok = CDXWin::DrawBackSurfaceToPrimarySurface(failed);
    presents.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    return ok;
  }
  void DrawScene(double time) override {
    const auto now = Clock::now();
    if (m_last != Clock::time_point{})
      intervals.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
    m_last = now;
    CDXWin::DrawScene(time);
  }
  // Touched by the loop's thread only while it runs; read after it stopped.
  std::vector<double> intervals, presents;

 private:
  Clock::time_point m_last{};
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

int Seconds() {
  const char* s = std::getenv("ORVIX_PACING_SECONDS");
  const int n = s ? std::atoi(s) : 60;
  return n > 0 ? n : 60;
}

void BM_FramePacing60Hz(benchmark::State& state) {
  InitCPUDetails();  // as at the program's start: the timer margin follows the processor's clock
  for (auto _ : state) {
    BenchView view;
    PacedWin win;
    win.SetView(&view);
    win.SetWindowedChild(DRect{0, 0, 1920, 1080});
    if (win.OnCreate() != 0) {
      state.SkipWithError("the display window was refused");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(Seconds()));
    win.StopDrawThread();
    state.counters["frames"] = static_cast<double>(win.intervals.size() + 1);
    state.counters["interval_p50_ms"] = Percentile(win.intervals, 0.50);
    state.counters["interval_p99_ms"] = Percentile(win.intervals, 0.99);
    state.counters["present_p50_ms"] = Percentile(win.presents, 0.50);
    state.counters["present_p99_ms"] = Percentile(win.presents, 0.99);
    state.counters["frame_delay_ms"] = win.FrameDelay();
  }
}
BENCHMARK(BM_FramePacing60Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the present: memcpy of one 1920 x 1080 frame of 32-bit pixels.
void BM_MemcpyFrame1080(benchmark::State& state) {
  const size_t bytes = size_t(1920) * 1080 * 4;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  std::vector<double> times;
  for (auto _ : state) {
    const auto begin = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  state.counters["copy_p50_ms"] = Percentile(times, 0.50);
  state.counters["copy_p99_ms"] = Percentile(times, 0.99);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyFrame1080)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
