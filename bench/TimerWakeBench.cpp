// Where a timer thread's lateness comes from on this machine: one run of the ways a
// thread can wait for an absolute 10 ms mark, side by side, so that all see the same
// load (BM_TimerWakeLatenessSideBySide), and the same two bytes sent on such marks
// through a pty and through a pipe, stamped at the far end (BM_TimerWakeLatenessOfLines).
//
// Each way is a thread of its own, started together and waiting for the same grid of
// marks. Counters, in milliseconds past the mark (p50, p99, p999, max):
//   other_*      normal scheduling, default timer slack (50 us)
//   nice_*       normal scheduling at nice -15 with 1 ns slack (what a refused real-time
//                request falls back to)
//   fifo_*       SCHED_FIFO 80, clock_nanosleep to the mark
//   timerfd_*    SCHED_FIFO 80, an absolute timerfd
//   spin_*       SCHED_FIFO 80, sleeping to 1 ms before the mark, then spinning to it
//                (spin_cpu_pct: the share of one core the spinning costs)
//   spin02_*     the same, waking 0.2 ms early (spin02_cpu_pct)
//   otherspin_*  the same spin at normal scheduling
//   mmtimer_*    the program's multimedia timer service, periodic 10 ms
// and steal_pct: the share of the machine's time the host took from it (/proc/stat).
// Where the system refuses SCHED_FIFO, the fifo ways run at normal priority and
// fifo_granted is 0.
//
// Lines: a SCHED_FIFO writer sends F1 00 at 10 ms marks into a pty and into a pipe;
// readers at a higher priority stamp each F1 on arrival. Counters: the spacing's
// deviation from 10 ms at the far end (pty_*, pipe_*) and the writer's own lateness
// (pty_writer_*). A pty hands the bytes on through a kernel work item of normal
// priority, a pipe wakes the reader directly.
//
// ORVIX_WAKE_SECONDS sets the length of each run (60 by default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MmTimer.h"

namespace {

constexpr int64_t kMarkNs = 10000000;  // 10 ms
constexpr int64_t kSpinNs = 1000000;   // the spin ways wake 1 ms early

double WakeSeconds() {
  const char* env = std::getenv("ORVIX_WAKE_SECONDS");
  const double s = env != nullptr ? std::atof(env) : 60.0;
  return s > 0 ? s : 60.0;
}

int64_t WakeNowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec WakeTs(int64_t ns) {
  timespec t{};
  t.tv_sec = ns / 1000000000LL;
  t.tv_nsec = ns % 1000000000LL;
  return t;
}

void WakeSleepUntilNs(int64_t ns) {
  const timespec t = WakeTs(ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

bool WakeAskFifo(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

void WakeFigures(benchmark::State& state, const std::string& prefix, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
  state.counters[prefix + "_p50_ms"] = at(0.50);
  state.counters[prefix + "_p99_ms"] = at(0.99);
  state.counters[prefix + "_p999_ms"] = at(0.999);
  state.counters[prefix + "_max_ms"] = ms.empty() ? 0.0 : ms.back();
}

/// The steal and total jiffies of /proc/stat's first line.
std::pair<double, double> StealAndTotal() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  double v[10] = {};
  in >> cpu;
  double total = 0;
  for (double& x : v) {
    in >> x;
    total += x;
  }
  return {v[7], total};
}

struct WakeWay {
  std::string name;
  bool fifo = false;
  int nice = 0;
  bool slack1 = false;
  bool timerfd = false;
  int64_t spinNs = 0;
  std::vector<double> late;
  int64_t spunNs = 0;
  bool granted = false;
};

void RunWakeWay(WakeWay* w, int64_t start, const std::atomic<bool>* stop) {
  if (w->fifo) w->granted = WakeAskFifo(80);
  if (w->nice != 0) (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), w->nice);
  if (w->slack1) (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int tfd = w->timerfd ? timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC) : -1;
  for (int64_t mark = start + kMarkNs; !stop->load(); mark += kMarkNs) {
    const int64_t wake = mark - w->spinNs;
    if (tfd >= 0) {
      itimerspec it{};
      it.it_value = WakeTs(wake);
      timerfd_settime(tfd, TFD_TIMER_ABSTIME, &it, nullptr);
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(tfd, &expirations, sizeof expirations);
    } else {
      WakeSleepUntilNs(wake);
    }
    int64_t now = WakeNowNs();
    if (w->spinNs > 0) {
      const int64_t spinFrom = now;
      while (now < mark) now = WakeNowNs();
      w->spunNs += now - spinFrom;
    }
    w->late.push_back(double(now - mark) / 1e6);
    if (now - mark > 4 * kMarkNs) mark = now - now % kMarkNs + start % kMarkNs;  // a long stall: rejoin the grid
  }
  if (tfd >= 0) ::close(tfd);
}

struct MmTimerProbe {
  std::mutex lock;
  std::vector<int64_t> ticks;
};

void MmTimerWakeTick(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  const int64_t now = WakeNowNs();
  auto* p = reinterpret_cast<MmTimerProbe*>(user);
  std::lock_guard<std::mutex> hold(p->lock);
  p->ticks.push_back(now);
}

void BM_TimerWakeLatenessSideBySide(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<WakeWay> ways(7);
    ways[0].name = "other";
    ways[1].name = "nice";
    ways[1].nice = -15;
    ways[1].slack1 = true;
    ways[2].name = "fifo";
    ways[2].fifo = ways[2].slack1 = true;
    ways[3].name = "timerfd";
    ways[3].fifo = ways[3].slack1 = ways[3].timerfd = true;
    ways[4].name = "spin";
    ways[4].fifo = ways[4].slack1 = true;
    ways[4].spinNs = kSpinNs;
    ways[5].name = "otherspin";
    ways[5].slack1 = true;
    ways[5].spinNs = kSpinNs;
    ways[6].name = "spin02";
    ways[6].fifo = ways[6].slack1 = true;
    ways[6].spinNs = kSpinNs / 5;
    for (WakeWay& w : ways) w.late.reserve(std::size_t(WakeSeconds() * 100) + 100);
    MmTimerProbe probe;
    probe.ticks.reserve(std::size_t(WakeSeconds() * 100) + 100);

    std::atomic<bool> stop{false};
    const auto [steal0, total0] = StealAndTotal();
    const int64_t start = WakeNowNs() + 20000000;  // all ways begin on the same grid
    std::vector<std::thread> threads;
    for (WakeWay& w : ways) threads.emplace_back(RunWakeWay, &w, start, &stop);
    WakeSleepUntilNs(start);
    const int64_t mmStart = WakeNowNs();
    const uint32_t id = plat::mmtimer::SetEvent(10, 1, &MmTimerWakeTick, reinterpret_cast<uintptr_t>(&probe),
                                                plat::mmtimer::kPeriodic);
    std::this_thread::sleep_for(std::chrono::duration<double>(WakeSeconds()));
    plat::mmtimer::KillEvent(id);
    stop = true;
    for (std::thread& t : threads) t.join();
    const auto [steal1, total1] = StealAndTotal();

    for (WakeWay& w : ways) WakeFigures(state, w.name, w.late);
    // The service's marks are t0 + k * 10 ms, with t0 taken inside SetEvent (after
    // mmStart, and after starting the service's thread on the first call): the grid is
    // anchored at the least late tick.
    std::vector<double> mmLate;
    int64_t anchor = kMarkNs;
    for (const int64_t t : probe.ticks) anchor = std::min(anchor, (t - mmStart) % kMarkNs);
    for (const int64_t t : probe.ticks) mmLate.push_back(double((t - mmStart - anchor) % kMarkNs) / 1e6);
    WakeFigures(state, "mmtimer", mmLate);
    const double seconds = WakeSeconds();
    state.counters["spin_cpu_pct"] = 100.0 * double(ways[4].spunNs) / (seconds * 1e9);
    state.counters["spin02_cpu_pct"] = 100.0 * double(ways[6].spunNs) / (seconds * 1e9);
    state.counters["fifo_granted"] = ways[2].granted ? 1 : 0;
    state.counters["steal_pct"] = total1 > total0 ? 100.0 * (steal1 - steal0) / (total1 - total0) : 0.0;
  }
}
BENCHMARK(BM_TimerWakeLatenessSideBySide)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// A writer on 10 ms marks and a reader stamping the far end, over one descriptor pair.
class WakeLine {
 public:
  ~WakeLine() {
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
  }
  bool OpenPty() {
    m_out = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (m_out < 0 || grantpt(m_out) != 0 || unlockpt(m_out) != 0 || ptsname_r(m_out, name, sizeof name) != 0) {
      return false;
    }
    MakeRaw(m_out);
    m_in = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    MakeRaw(m_in);
    return m_in >= 0;
  }
  bool OpenPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    m_in = fds[0];
    m_out = fds[1];
    return ::fcntl(m_in, F_SETFL, O_NONBLOCK) == 0;
  }
  void Start(int64_t start) {
    m_reader = std::thread([this] {
      (void)WakeAskFifo(85);
      uint8_t buffer[256];
      while (!m_stop.load()) {
        pollfd p{m_in, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        const int64_t now = WakeNowNs();
        const ssize_t n = ::read(m_in, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] == 0xF1) m_arrived.push_back(now);
        }
      }
    });
    m_writer = std::thread([this, start] {
      (void)WakeAskFifo(80);
      (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
      const uint8_t qf[2] = {0xF1, 0x00};
      for (int64_t mark = start + kMarkNs; !m_stop.load(); mark += kMarkNs) {
        WakeSleepUntilNs(mark);
        const int64_t now = WakeNowNs();
        [[maybe_unused]] const ssize_t n = ::write(m_out, qf, sizeof qf);
        m_late.push_back(double(now - mark) / 1e6);
      }
    });
  }
  void Stop() {
    m_stop = true;
    if (m_writer.joinable()) m_writer.join();
    if (m_reader.joinable()) m_reader.join();
  }
  std::vector<double> Spacing() const {
    std::vector<double> deviation;
    for (std::size_t i = 1; i < m_arrived.size(); ++i) {
      deviation.push_back(std::abs(double(m_arrived[i] - m_arrived[i - 1] - kMarkNs)) / 1e6);
    }
    return deviation;
  }
  const std::vector<double>& WriterLateness() const { return m_late; }

 private:
  static void MakeRaw(int fd) {
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  int m_in = -1;
  int m_out = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_writer, m_reader;
  std::vector<int64_t> m_arrived;
  std::vector<double> m_late;
};

void BM_TimerWakeLatenessOfLines(benchmark::State& state) {
  for (auto _ : state) {
    WakeLine pty, pipe;
    if (!pty.OpenPty() || !pipe.OpenPipe()) return state.SkipWithError("no pty or pipe");
    const int64_t start = WakeNowNs() + 20000000;
    pty.Start(start);
    pipe.Start(start);
    std::this_thread::sleep_for(std::chrono::duration<double>(WakeSeconds()));
    pty.Stop();
    pipe.Stop();
    WakeFigures(state, "pty", pty.Spacing());
    WakeFigures(state, "pipe", pipe.Spacing());
    WakeFigures(state, "pty_writer", pty.WriterLateness());
  }
}
BENCHMARK(BM_TimerWakeLatenessOfLines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
