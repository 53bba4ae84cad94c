// MIDI timecode sent by the host card on its real-time field clock, beside its peer in
// the same run.
//
// Quarter-frame spacing: a MIDI unit switched on at 25 fps sends a quarter frame every
// 10 ms on its channel's pty for 60 s; a reader on the pty's far end stamps each one as
// it arrives (at a real-time priority above the card's, where the system allows it). The
// deviation of each spacing from 10 ms, p50, p99 and maximum in
// milliseconds (target: p99 below 1 ms). Beside it the bare line: a thread of the same
// priority that sleeps to absolute 10 ms marks with clock_nanosleep and writes the same
// two bytes to a pty, read and stamped the same way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostCommCard.h"

namespace {

constexpr double kSpacingMs = 10.0;  // 25 fps: four quarter frames a 40 ms frame

double MtcNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int OpenRawPeer(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

/// Stamps every quarter-frame status byte (F1) read from `fd` until `stop`.
void StampQuarterFrames(int fd, std::atomic<bool>* stop, std::vector<double>* stamps) {
  // Above the senders, so the stamps measure the sending rather than the reader's wake-ups.
  sched_param p{};
  p.sched_priority = 85;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
  uint8_t buffer[256];
  while (!stop->load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    const double now = MtcNowMs();
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 0xF1) stamps->push_back(now);
    }
  }
}

void SpacingFigures(benchmark::State& state, const std::vector<double>& stamps) {
  std::vector<double> deviation;
  for (std::size_t i = 1; i < stamps.size(); ++i) deviation.push_back(std::fabs(stamps[i] - stamps[i - 1] - kSpacingMs));
  std::sort(deviation.begin(), deviation.end());
  auto at = [&](double q) {
    return deviation.empty() ? 0.0 : deviation[std::min(deviation.size() - 1, std::size_t(q * double(deviation.size())))];
  };
  state.counters["quarter_frames"] = double(stamps.size());
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = deviation.empty() ? 0.0 : deviation.back();
}

void BM_MtcQuarterFrameLateness(benchmark::State& state) {
  const double seconds = double(state.range(0));
  std::vector<double> stamps;
  for (auto _ : state) {
    plat::HostCommCard card(nullptr, nullptr);
    card.SetChannelPath(7, "pty");
    card.SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
    card.SetFieldRate(25, 1);
    if (!card.Open()) {
      state.SkipWithError("the host card did not open");
      return;
    }
    const int peer = OpenRawPeer(card.GetPtyPath(7));
    card.SetReadNotify(7, plat::kModeMidiSync2);
    // MIDI unit 1 on channel 7 at 25 fps, from 01:00:00:00.
    uint8_t io[16] = {};
    io[0] = 1;
    io[2] = 1 | 2 | 4;
    io[4] = 7;
    io[6] = 25;
    io[10] = 1;
    card.MidiSync(io);
    std::atomic<bool> stop{false};
    stamps.clear();
    stamps.reserve(std::size_t(seconds * 100) + 100);
    std::thread reader(StampQuarterFrames, peer, &stop, &stamps);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    reader.join();
    card.Close();
    ::close(peer);
  }
  SpacingFigures(state, stamps);
}
BENCHMARK(BM_MtcQuarterFrameLateness)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BarePtyQuarterFrameLateness(benchmark::State& state) {
  const double seconds = double(state.range(0));
  std::vector<double> stamps;
  for (auto _ : state) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
      state.SkipWithError("no pty");
      return;
    }
    termios t{};
    if (tcgetattr(master, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(master, TCSANOW, &t);
    }
    const int peer = OpenRawPeer(name);
    std::atomic<bool> stop{false};
    stamps.clear();
    stamps.reserve(std::size_t(seconds * 100) + 100);
    std::thread reader(StampQuarterFrames, peer, &stop, &stamps);
    std::thread writer([&] {
      sched_param p{};
      p.sched_priority = 80;  // the card's clock thread asks for the same
      (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
      timespec next{};
      clock_gettime(CLOCK_MONOTONIC, &next);
      const uint8_t qf[2] = {0xF1, 0x00};
      while (!stop.load()) {
        next.tv_nsec += 10000000;
        if (next.tv_nsec >= 1000000000) {
          next.tv_nsec -= 1000000000;
          ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        [[maybe_unused]] const ssize_t n = ::write(master, qf, 2);
      }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    writer.join();
    reader.join();
    ::close(peer);
    ::close(master);
  }
  SpacingFigures(state, stamps);
}
BENCHMARK(BM_BarePtyQuarterFrameLateness)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
