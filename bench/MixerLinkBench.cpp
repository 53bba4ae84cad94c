// The mixer link against the simulated broker over a Unix socket, each beside the bare
// socket doing the same work in the same run.
//
// Parameter events: the broker sets a subscribed parameter 10,000 times and the client
// hands each event to its callback through KelsoDispatchEvents (target: at least 10,000
// events a second); beside it 10,000 frames of the same size read off a socketpair.
//
// SetParameter round trip: 10,000 KelsoSetParameter calls, p50 and p99 in microseconds
// (target: p99 below 0.5 ms); beside it a bare framed request and reply over a
// socketpair with an echoing thread.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamFrame.h"
#include "mixerlink/KelsoApi.h"
#include "mixerlink/SimulatedBroker.h"

namespace {

constexpr int kMixerLinkEvents = 10000;
constexpr int kMixerLinkCalls = 10000;
// A plain int is enough: the callback runs inside KelsoDispatchEvents, on the same thread that
// resets and reads the count.
int g_mixerLinkBenchCalls = 0;

int32_t CountMixerLinkEvent(int32_t, int32_t, int32_t, double) {
  ++g_mixerLinkBenchCalls;
  return 0;
}

// Broker, client connection and socket folder for one benchmark run. The Kelso calls take no
// connection handle, so the connection is shared by the process and two of these must not live at
// once. The constructor can't report failure, so callers test `ok` before using the link.
struct MixerLinkBenchBroker {
  std::string folder;
  SimulatedBroker broker;
  bool ok = false;
  MixerLinkBenchBroker() {
    char pattern[] = "/tmp/orvix-mixerlink-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    const std::string host = "unix:" + folder + "/broker";
    std::string error;
    // The && chain keeps the order: the broker must be up before the client connects, and the
    // connection must stand before KelsoOpen. The first failure skips the rest and leaves `ok`
    // false.
    ok = broker.Start(host, "", &error) && KelsoConnect(host.c_str()) == 0 && KelsoOpen(1) == 0;
  }
  // Runs after a failed start too, since the constructor returns normally then. The client lets go
  // before its broker stops, and rmdir comes last because it only removes an empty folder.
  ~MixerLinkBenchBroker() {
    KelsoDisconnect();
    broker.Stop();
    ::rmdir(folder.c_str());
  }
};

// Takes the samples by value, so sorting doesn't disturb the caller's order.
void MixerLinkPercentiles(benchmark::State& state, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Nearest sample by rank, without interpolation: with 10,000 samples p50 is v[5000] and p99 is
  // v[9900]. The min keeps the index inside the vector, and no samples give 0.
  auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

void BM_MixerLinkParameterEvents(benchmark::State& state) {
  MixerLinkBenchBroker b;
  // The first three arguments are the ones the console thread passes to SetParameter below; they
  // have to stay in step or nothing is counted.
  if (!b.ok || KelsoSubscribeParameter(9, 0, 1, 0, CountMixerLinkEvent) != 0) {
    state.SkipWithError("no broker");
    return;
  }
  for (auto _ : state) {
    g_mixerLinkBenchCalls = 0;
    std::thread console([&b] {
      // The value changes with each set, so no event repeats the value before it.
      for (int i = 1; i <= kMixerLinkEvents; ++i) b.broker.SetParameter(9, 0, 1, i);
    });
    // Bounds the wait, so that a lost event can't hang the run. The 100 ms poll timeout below lets
    // the loop come back to this check even when nothing arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_mixerLinkBenchCalls < kMixerLinkEvents && std::chrono::steady_clock::now() < deadline) {
      pollfd p{KelsoGetEventFd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      KelsoDispatchEvents();
    }
    console.join();
  }
  state.SetItemsProcessed(state.iterations() * kMixerLinkEvents);
}
BENCHMARK(BM_MixerLinkParameterEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixerLinkBareSocketEvents(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  const std::vector<uint8_t> event(32, 7);
  for (auto _ : state) {
    // Writing needs a thread of its own: 10,000 payloads of 32 bytes are 320,000 bytes before
    // framing, which could fill the socket's buffer and block a writer that is also the reader.
    std::thread console([&] {
      for (int i = 0; i < kMixerLinkEvents; ++i) stream_frame::WriteFrame(fds[0], event.data(), event.size());
    });
    std::vector<uint8_t> payload;
    for (int i = 0; i < kMixerLinkEvents; ++i) stream_frame::ReadFrame(fds[1], 1024, &payload);
    console.join();
  }
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetItemsProcessed(state.iterations() * kMixerLinkEvents);
}
BENCHMARK(BM_MixerLinkBareSocketEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixerLinkSetParameterRoundTrip(benchmark::State& state) {
  MixerLinkBenchBroker b;
  if (!b.ok) {
    state.SkipWithError("no broker");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < kMixerLinkCalls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      KelsoSetParameter(9, 0, 2, i);
      // The clock is read before push_back runs, so growth of the vector stays out of the sample.
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  MixerLinkPercentiles(state, us);
}
BENCHMARK(BM_MixerLinkSetParameterRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MixerLinkBareSocketRoundTrip(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  // Answers each 28-byte request with its first 16 bytes. The loop ends when ReadFrame fails,
  // which the shutdown after the timed loop brings about.
  std::thread echo([&] {
    std::vector<uint8_t> payload;
    while (stream_frame::ReadFrame(fds[1], 1024, &payload)) stream_frame::WriteFrame(fds[1], payload.data(), 16);
  });
  const std::vector<uint8_t> request(28, 1);
  std::vector<uint8_t> reply;
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < kMixerLinkCalls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      stream_frame::WriteFrame(fds[0], request.data(), request.size());
      stream_frame::ReadFrame(fds[0], 1024, &reply);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  // Without the shutdown before it this join would wait forever in ReadFrame. The descriptors are
  // closed only after it, when the thread no longer uses them.
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  MixerLinkPercentiles(state, us);
}
BENCHMARK(BM_MixerLinkBareSocketRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
