// The driver card's time, each figure beside its peer in the same run.
//
// Field stamp lateness: the card's video reference (its clock thread sleeps to each
// edge with clock_nanosleep(TIMER_ABSTIME)) raises the video-line interrupt and the
// driver's interrupt routine stamps the field; how late each stamp is against the
// edge's ideal time, p50, p99 and maximum (target: p99 under 0.5 ms). Beside it a bare
// thread sleeping to the same edges with clock_nanosleep(TIMER_ABSTIME): how late it
// wakes.
//
// Quarter-frame lateness: the card sends MIDI timecode on a pty at 25 fps (50 fields)
// and 30 fps (60 fields), two quarter-frames a field, the odd one on a one-shot a
// quarter frame after the even one; the spacing of the messages as they arrive against
// the ideal 10 and 8.33 ms, p50, p99 and maximum of the deviation (target: p99 under
// 1 ms). Beside it a bare thread writing the same messages into a pty at the ideal
// times with clock_nanosleep(TIMER_ABSTIME), read the same way. The pty's own delivery
// dominates both on a busy machine, so the same spacing is also taken at the card's
// line (the moment its UART hands each message to the line), beside a bare thread
// sleeping to the ideal quarter-frame times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/TimecodeEngine.h"
#include "driver/TormacCommCard.h"
#include "platform/UartBackEnd.h"

namespace {

int64_t TimecodeBenchNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t ns) {
  timespec at{};
  at.tv_sec = time_t(ns / 1000000000);
  at.tv_nsec = long(ns % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void TimecodePercentiles(benchmark::State& state, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = v.empty() ? 0.0 : v.back();
  state.counters["samples"] = double(v.size());
}

/// The driver card with its reference in real time and the video line switched on.
std::unique_ptr<tormac::TormacCommCard> OpenTimedCard(int64_t fieldsNumerator, int64_t fieldsDenominator,
                                                      int midiChannel) {
  tormac::TormacDriver::Options options;
  options.calibrationRounds = 1000;
  options.eventLogLevel = 0;
  auto card = std::make_unique<tormac::TormacCommCard>(options);
  card->Driver().SetTraceSink({});
  if (midiChannel >= 0 && !card->SetChannel(midiChannel, "pty")) return nullptr;
  card->Card().SetFieldClock(plat::SimTormacCard::FieldClockMode::kRealTime);
  card->Card().SetFieldRate(fieldsNumerator, fieldsDenominator);
  if (!card->Open() || card->CreateEvents() != plat::kCardDone) return nullptr;
  uint8_t io[8] = {7, 0, 0x38, 0, 129, 50, 0, 0};
  if (card->VideoModeExchange(io) != plat::kCardDone) return nullptr;
  return card;
}

void BM_TormacFieldStampLateness(benchmark::State& state) {
  const int64_t seconds = state.range(0);
  for (auto _ : state) {
    auto card = OpenTimedCard(50, 1, -1);
    if (!card) {
      state.SkipWithError("the driver card did not open");
      return;
    }
    std::mutex lock;
    std::vector<int64_t> edges, stamps;
    card->Card().SetFieldObserver([&](const plat::FieldEdge& e) {
      std::lock_guard<std::mutex> l(lock);
      edges.push_back(e.idealNs);
    });
    card->Driver().Timecode().SetFieldObserver([&](uint32_t, int64_t interruptNs, bool) {
      std::lock_guard<std::mutex> l(lock);
      stamps.push_back(interruptNs);
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    card->Driver().Timecode().SetFieldObserver(nullptr);
    card->Card().SetFieldObserver(nullptr);
    std::lock_guard<std::mutex> l(lock);
    std::vector<double> late;
    std::sort(edges.begin(), edges.end());
    for (int64_t s : stamps) {
      // The edge the stamp belongs to: the last one at or before it.
      auto it = std::upper_bound(edges.begin(), edges.end(), s);
      if (it == edges.begin()) continue;
      late.push_back(double(s - *(it - 1)) / 1e6);
    }
    TimecodePercentiles(state, late);
  }
}
BENCHMARK(BM_TormacFieldStampLateness)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BareNanosleepFieldLateness(benchmark::State& state) {
  const int64_t seconds = state.range(0);
  for (auto _ : state) {
    std::vector<double> late;
    const int64_t period = 20000000, start = TimecodeBenchNs();
    for (int64_t k = 1; k <= seconds * 50; ++k) {
      const int64_t edge = start + k * period;
      SleepUntilNs(edge);
      late.push_back(double(TimecodeBenchNs() - edge) / 1e6);
    }
    TimecodePercentiles(state, late);
  }
}
BENCHMARK(BM_BareNanosleepFieldLateness)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// Arrival times (ns) of each two-byte message read from `fd` for `seconds`.
std::vector<int64_t> MessageArrivals(int fd, int64_t seconds) {
  std::vector<int64_t> at;
  const int64_t end = TimecodeBenchNs() + seconds * 1000000000;
  int half = 0;
  while (TimecodeBenchNs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    uint8_t b[256];
    const ssize_t n = ::read(fd, b, sizeof b);
    const int64_t now = TimecodeBenchNs();
    for (ssize_t i = 0; i < n; ++i) {
      if (b[i] == 0xF1) {
        half = 1;
      } else if (half == 1) {
        at.push_back(now);  // the message is whole with its data byte
        half = 0;
      }
    }
  }
  return at;
}

std::vector<double> SpacingDeviations(const std::vector<int64_t>& at, double idealMs) {
  std::vector<double> d;
  for (std::size_t i = 1; i < at.size(); ++i) d.push_back(std::fabs(double(at[i] - at[i - 1]) / 1e6 - idealMs));
  return d;
}

void BM_TormacQuarterFrameLateness(benchmark::State& state) {
  const int fps = int(state.range(0));
  const int64_t seconds = state.range(1);
  for (auto _ : state) {
    auto card = OpenTimedCard(2 * fps, 1, 7);
    if (!card) {
      state.SkipWithError("the driver card did not open");
      return;
    }
    const int fd = ::open(card->PtyPath(7).c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
      state.SkipWithError("the MIDI channel's pty did not open");
      return;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
    uint8_t io[16] = {1, 0, 0x0F, 0, 7, 1, uint8_t(fps), 0, 0, 0, 1};
    if (card->MidiSync(io) != plat::kCardDone) {
      ::close(fd);
      state.SkipWithError("the generator did not start");
      return;
    }
    const std::vector<int64_t> at = MessageArrivals(fd, seconds);
    ::close(fd);
    TimecodePercentiles(state, SpacingDeviations(at, 1000.0 / (4.0 * fps)));
  }
}
BENCHMARK(BM_TormacQuarterFrameLateness)
    ->Args({25, 10})
    ->Args({30, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// A line that notes when each whole two-byte message leaves the UART.
class TimingLine final : public plat::UartBackEnd {
 public:
  std::size_t Receive(uint8_t*, std::size_t) override { return 0; }
  std::size_t Send(const uint8_t* bytes, std::size_t n) override {
    const int64_t now = TimecodeBenchNs();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == 0xF1) {
        m_half = true;
      } else if (m_half) {
        m_at.push_back(now);
        m_half = false;
      }
    }
    return n;
  }
  std::string Describe() const override { return "timing"; }
  std::vector<int64_t> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::move(m_at);
  }

 private:
  std::mutex m_lock;
  std::vector<int64_t> m_at;
  bool m_half = false;
};

void BM_TormacQuarterFrameLineLateness(benchmark::State& state) {
  const int fps = int(state.range(0));
  const int64_t seconds = state.range(1);
  for (auto _ : state) {
    auto card = OpenTimedCard(2 * fps, 1, -1);
    if (!card) {
      state.SkipWithError("the driver card did not open");
      return;
    }
    auto line = std::make_unique<TimingLine>();
    TimingLine* timing = line.get();
    card->Card().AttachChannel(7, std::move(line));
    uint8_t io[16] = {1, 0, 0x0F, 0, 7, 1, uint8_t(fps), 0, 0, 0, 1};
    if (card->MidiSync(io) != plat::kCardDone) {
      state.SkipWithError("the generator did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    TimecodePercentiles(state, SpacingDeviations(timing->Take(), 1000.0 / (4.0 * fps)));
  }
}
BENCHMARK(BM_TormacQuarterFrameLineLateness)
    ->Args({25, 10})
    ->Args({30, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_BareNanosleepQuarterFrameLateness(benchmark::State& state) {
  const int fps = int(state.range(0));
  const int64_t seconds = state.range(1);
  for (auto _ : state) {
    std::vector<int64_t> at;
    const double quarter = 1e9 / (4.0 * fps);
    const int64_t start = TimecodeBenchNs();
    for (int64_t k = 1; k <= seconds * 4 * fps; ++k) {
      SleepUntilNs(start + int64_t(double(k) * quarter));
      at.push_back(TimecodeBenchNs());
    }
    TimecodePercentiles(state, SpacingDeviations(at, 1000.0 / (4.0 * fps)));
  }
}
BENCHMARK(BM_BareNanosleepQuarterFrameLateness)
    ->Args({25, 10})
    ->Args({30, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_BarePtyQuarterFrameLateness(benchmark::State& state) {
  const int fps = int(state.range(0));
  const int64_t seconds = state.range(1);
  for (auto _ : state) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("no pty");
      return;
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      const double quarter = 1e9 / (4.0 * fps);
      const int64_t start = TimecodeBenchNs();
      for (int64_t k = 1; !stop.load(); ++k) {
        SleepUntilNs(start + int64_t(double(k) * quarter));
        const uint8_t m[2] = {0xF1, uint8_t((k % 8) << 4)};
        if (::write(master, m, 2) != 2) break;
      }
    });
    const std::vector<int64_t> at = MessageArrivals(slave, seconds);
    stop.store(true);
    writer.join();
    ::close(master);
    ::close(slave);
    TimecodePercentiles(state, SpacingDeviations(at, 1000.0 / (4.0 * fps)));
  }
}
BENCHMARK(BM_BarePtyQuarterFrameLateness)
    ->Args({25, 10})
    ->Args({30, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
