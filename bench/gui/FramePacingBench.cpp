// Frame pacing: the display window's frame loop on the multimedia timer at a simulated
// 60 Hz (vertical blank and scan line from the refresh clock), with a 1920 x 1080 window
// whose present copies the back surface to the front image. Reported: p50 and p99 of the
// loop's frame interval (boundary to boundary, as the loop hands it to the frame), of the
// interval between the frames' drawing (after each present) and of the present, beside
// memcpy of the same bytes; the frames
// that missed a blank, the longest interval and whether the loop's thread ran at
// real-time priority (without it the waits are not ended by a spin).
// ORVIX_PACING_SECONDS sets the run's length (60 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/SystemInformation.h"
#include "gui/draw/CDXWin.h"
#include "platform/PreciseWait.h"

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

/// The system services with a stopwatch on them: how late each call of the loop came
/// after its deadline and how late each wait for the blank ended after the blank began
/// (the raster counts whole nanoseconds of the program's clock, the system clock here).
class TimedServices final : public FrameLoopServices {
 public:
  uint32_t ArmOneShot(uint32_t delayMs, Callback callback, uintptr_t user) override {
    return ArmOneShotFrom(CurrentClock().Counter(), delayMs, callback, user);
  }
  uint32_t ArmOneShotFrom(int64_t originCounter, uint32_t delayMs, Callback callback, uintptr_t user) override {
    // One call is armed at a time (the loop re-arms itself), so one slot holds it.
    m_deadlineNs = CounterNs(originCounter) + int64_t(delayMs) * 1000000;
    m_callback = callback;
    m_user = user;
    return m_inner.ArmOneShotFrom(originCounter, delayMs, &Fire, reinterpret_cast<uintptr_t>(this));
  }
  bool Kill(uint32_t id) override { return m_inner.Kill(id); }
  bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) override { return m_inner.GetDevCaps(minMs, maxMs); }
  void WaitForVerticalBlank(int refreshHz) override {
    const int64_t period = 1000000000LL / refreshHz;
    const int64_t now = CounterNs(CurrentClock().Counter());
    int64_t start = (now / period + 1) * period - period / 20;
    if (start <= now) start += period;
    m_inner.WaitForVerticalBlank(refreshHz);
    if (!m_recording) return;
    blankLateMs.push_back(double(CounterNs(CurrentClock().Counter()) - start) / 1e6);
    if (!calls.empty()) calls.back().blankLateMs = blankLateMs.back();
  }
  int GetScanLine(int refreshHz, int lineCount) override { return m_inner.GetScanLine(refreshHz, lineCount); }

  void Record(bool on) { m_recording = on; }
  struct CallRow {
    double callLateMs, blankLateMs;  // -1: did not wait for the blank
  };
  std::vector<double> callLateMs, blankLateMs;
  std::vector<CallRow> calls;  // one a call, in order

 private:
  static int64_t CounterNs(int64_t counter) {
    return static_cast<int64_t>(static_cast<long double>(counter) * 1e9L / CurrentClock().CounterFrequency());
  }
  static void Fire(uintptr_t self) {
    auto* s = reinterpret_cast<TimedServices*>(self);
    if (s->m_recording) {
      s->callLateMs.push_back(double(CounterNs(CurrentClock().Counter()) - s->m_deadlineNs) / 1e6);
      s->calls.push_back(CallRow{s->callLateMs.back(), -1});
    }
    s->m_callback(s->m_user);
  }
  FrameLoopServices& m_inner = SystemFrameLoopServices();
  std::atomic<bool> m_recording{false};
  int64_t m_deadlineNs = 0;
  Callback m_callback = nullptr;
  uintptr_t m_user = 0;
};

class PacedWin : public CDXWin {
 public:
  explicit PacedWin(FrameLoopServices& services) : CDXWin(services) {}
  bool DrawBackSurfaceToPrimarySurface(bool* failed) override {
    const auto begin = Clock::now();
    const bool ok = CDXWin::DrawBackSurfaceToPrimarySurface(failed);
    presents.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    return ok;
  }
  void DrawScene(double time) override {
    const auto now = Clock::now();
    if (m_last == Clock::time_point{}) realTime = plat::CurrentThreadIsRealTime();
    if (m_last != Clock::time_point{})
      sceneIntervals.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
    m_last = now;
    CDXWin::DrawScene(time);
  }
  void DrawTimeDependentObjects(double frameInterval, double time) override {
    // The loop's own frame interval: from one frame's boundary (the counter read after
    // the wait for the blank, where the present begins) to the next. The first frame's
    // counts from the loop's start.
    if (++m_frames > 1) intervals.push_back(frameInterval * 1000.0);
    CDXWin::DrawTimeDependentObjects(frameInterval, time);
  }
  // Touched by the loop's thread only while it runs; read after it stopped.
  // sceneIntervals: between the starts of the frames' drawing, after each present, so
  // the present's own spread is in them too.
  std::vector<double> intervals, sceneIntervals, presents;
  bool realTime = false;  // the loop's thread ran at real-time priority

 private:
  Clock::time_point m_last{};
  size_t m_frames = 0;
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
    TimedServices services;
    PacedWin win(services);
    win.SetView(&view);
    win.SetWindowedChild(DRect{0, 0, 1920, 1080});
    if (win.OnCreate() != 0) {
      state.SkipWithError("the display window was refused");
      return;
    }
    services.Record(true);
    std::this_thread::sleep_for(std::chrono::seconds(Seconds()));
    win.StopDrawThread();
    services.Record(false);
    state.counters["frames"] = static_cast<double>(win.sceneIntervals.size() + 1);
    state.counters["interval_p50_ms"] = Percentile(win.intervals, 0.50);
    state.counters["interval_p99_ms"] = Percentile(win.intervals, 0.99);
    state.counters["scene_interval_p50_ms"] = Percentile(win.sceneIntervals, 0.50);
    state.counters["scene_interval_p99_ms"] = Percentile(win.sceneIntervals, 0.99);
    state.counters["present_p50_ms"] = Percentile(win.presents, 0.50);
    state.counters["present_p99_ms"] = Percentile(win.presents, 0.99);
    state.counters["frame_delay_ms"] = win.FrameDelay();
    // Frames that came a whole period late or more (a call that missed its blank).
    state.counters["missed_blanks"] = static_cast<double>(
        std::count_if(win.intervals.begin(), win.intervals.end(), [](double ms) { return ms > 1.5 * 1000.0 / 60; }));
    state.counters["interval_max_ms"] = win.intervals.empty() ? 0 : *std::max_element(win.intervals.begin(), win.intervals.end());
    state.counters["timer_realtime"] = win.realTime ? 1 : 0;
    state.counters["call_late_p99_ms"] = Percentile(services.callLateMs, 0.99);
    state.counters["blank_late_p99_ms"] = Percentile(services.blankLateMs, 0.99);
    if (const char* trace = std::getenv("ORVIX_PACING_TRACE")) {
      // One line a frame: the interval before it, how late its call came, how late its
      // wait for the blank ended (-1: it did not wait) and its scene interval. The first
      // call draws the first frame.
      if (FILE* f = std::fopen(trace, "w")) {
        for (size_t i = 0; i < win.intervals.size() && i + 1 < services.calls.size() && i < win.sceneIntervals.size(); ++i)
          std::fprintf(f, "%.4f %.4f %.4f %.4f\n", win.intervals[i], services.calls[i + 1].callLateMs,
                       services.calls[i + 1].blankLateMs, win.sceneIntervals[i]);
        std::fclose(f);
      }
    }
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
