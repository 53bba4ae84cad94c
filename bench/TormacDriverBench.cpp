// The driver card (the comm-card driver over the simulated PCI card), each figure
// beside its peer in the same run.
//
// 9-pin answer latency: a controller on a pty at 38,400 baud sends Current Time Sense to
// a channel in reply mode, 10,000 times; the time from the request's last byte to the
// answer's checksum byte, p50, p99 and maximum (target: p99 under 2 ms). Beside it the
// host card answering the same controller, and the bare pty: a thread that writes the
// seven answer bytes back as soon as it has read the four request bytes.
//
// Receive throughput: twelve channels in mode 2, each fed by a writer on its pty, the
// program taking the bytes with receive requests on each port event; bytes a second
// through all twelve. Beside it the host card on the same twelve ptys.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/TormacCommCard.h"
#include "platform/HostCommCard.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t BenchSteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
}

void TormacPercentiles(benchmark::State& state, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = v.empty() ? 0.0 : v.back();
}

/// The controller's end of a channel's pty, 38,400 baud, 8 bits, odd parity.
int OpenController(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, B38400);
    t.c_cflag |= PARENB | PARODD;
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

/// Sends Current Time Sense `trips` times and times each answer's last byte.
std::vector<double> TimeSenses(int fd, int trips) {
  static const uint8_t kRequest[4] = {0x61, 0x0C, 0x01, 0x6E};
  std::vector<double> ms;
  ms.reserve(size_t(trips));
  for (int i = 0; i < trips; ++i) {
    if (::write(fd, kRequest, 4) != 4) break;
    const auto sent = SteadyClock::now();
    uint8_t answer[16];
    std::size_t got = 0;
    while (got < 7) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) != 1) return ms;  // an answer that never comes ends the run
      const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
      if (n > 0) got += size_t(n);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
  }
  return ms;
}

void BM_TormacAnswerLatency(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    tormac::TormacCommCard card;
    if (!card.SetChannel(2, "pty") || !card.Open()) {
      state.SkipWithError("the driver card did not open");
      return;
    }
    auto block = std::make_unique<plat::CardSharedBlock>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof *block);
    block->size = plat::kSharedBlockSize;
    block->signature = plat::kSharedSignature;
    block->reply[2].currentFrame = 900000;
    block->reply[2].currentFps = 25;
    card.ShareMemory(block.get(), plat::kSharedBlockSize);
    card.SetReadNotify(2, plat::kModeSonyReply);
    const int fd = OpenController(card.ChannelPath(2));
    const std::vector<double> ms = TimeSenses(fd, trips);
    ::close(fd);
    card.CancelMemoryShare();
    card.WaitMemoryShareEnded(5000);
    card.Close();
    if (int(ms.size()) != trips) state.SkipWithError("an answer did not come");
    TormacPercentiles(state, ms);
  }
}
BENCHMARK(BM_TormacAnswerLatency)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TormacHostCardAnswerLatency(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    plat::HostCommCard card(&BenchSteadyUs, nullptr);
    card.SetChannelPath(2, "pty");
    card.Open();
    card.CreateEvents();
    card.SetReadNotify(2, plat::kModeSonyReply);
    const int fd = OpenController(card.GetPtyPath(2));
    const std::vector<double> ms = TimeSenses(fd, trips);
    ::close(fd);
    card.Close();
    if (int(ms.size()) != trips) state.SkipWithError("an answer did not come");
    TormacPercentiles(state, ms);
  }
}
BENCHMARK(BM_TormacHostCardAnswerLatency)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TormacBarePtyAnswerLatency(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    std::string error;
    std::unique_ptr<plat::PtyUartLine> line = plat::PtyUartLine::Open(&error);
    if (!line) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
      static const uint8_t kAnswer[7] = {0x74, 0x04, 0x00, 0x00, 0x00, 0x10, 0x88};
      uint8_t in[16];
      std::size_t have = 0;
      while (!stop.load()) {
        pollfd p{line->ReadDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        have += line->Receive(in, sizeof in);
        for (; have >= 4; have -= 4) line->Send(kAnswer, sizeof kAnswer);
      }
    });
    const int fd = OpenController(line->Path());
    const std::vector<double> ms = TimeSenses(fd, trips);
    ::close(fd);
    stop.store(true);
    answerer.join();
    TormacPercentiles(state, ms);
  }
}
BENCHMARK(BM_TormacBarePtyAnswerLatency)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// Twelve writers feed a card's twelve ptys for `seconds`; the program side takes the
/// bytes with receive requests as each port event comes. Bytes a second taken.
void ReceiveThroughput(benchmark::State& state, plat::CommCardDevice& card,
                       const std::function<std::string(int)>& path, double seconds) {
  card.CreateEvents();
  std::vector<std::shared_ptr<plat::CardEvent>> events;
  for (int c = 0; c < plat::kCardChannels; ++c) {
    card.SetReadNotify(c, plat::kModeEvery);
    events.push_back(card.OpenEvent(plat::CardPortEventName(c)));
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> taken{0};
  std::vector<std::thread> writers;
  for (int c = 0; c < plat::kCardChannels; ++c) {
    writers.emplace_back([&, c] {
      const int fd = OpenController(path(c));
      std::vector<uint8_t> bytes(256, uint8_t(c));
      while (!stop.load()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) == 1) [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
      }
      ::close(fd);
    });
  }
  std::vector<pollfd> fds;
  for (const auto& e : events) fds.push_back({e ? e->Descriptor() : -1, POLLIN, 0});
  std::vector<uint8_t> out(8192);
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (SteadyClock::now() < end) {
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (int c = 0; c < plat::kCardChannels; ++c) {
      if ((fds[size_t(c)].revents & POLLIN) == 0) continue;
      uint8_t in[16] = {};
      in[12] = uint8_t(c);
      uint32_t n = 0;
      card.Receive(in, out.data(), uint32_t(out.size()), &n);
      taken += n;
    }
  }
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  stop.store(true);
  for (auto& w : writers) w.join();
  state.counters["bytes_per_s"] = double(taken.load()) / elapsed;
}

void BM_TormacTwelveChannelReceive(benchmark::State& state) {
  for (auto _ : state) {
    tormac::TormacCommCard card;
    for (int c = 0; c < plat::kCardChannels; ++c) card.SetChannel(c, "pty");
    if (!card.Open()) {
      state.SkipWithError("the driver card did not open");
      return;
    }
    ReceiveThroughput(state, card, [&](int c) { return card.ChannelPath(c); }, 3.0);
    card.Close();
  }
}
BENCHMARK(BM_TormacTwelveChannelReceive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_TormacHostCardTwelveChannelReceive(benchmark::State& state) {
  for (auto _ : state) {
    plat::HostCommCard card(&BenchSteadyUs, nullptr);
    for (int c = 0; c < plat::kCardChannels; ++c) card.SetChannelPath(c, "pty");
    card.Open();
    ReceiveThroughput(state, card, [&](int c) { return card.GetPtyPath(c); }, 3.0);
    card.Close();
  }
}
BENCHMARK(BM_TormacHostCardTwelveChannelReceive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
