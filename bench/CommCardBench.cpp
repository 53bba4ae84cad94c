// The host comm card's two time-critical paths, each beside its peer in the same run.
//
// Field-clock lateness: the real-time field clock at 59.94 fields a second for 3,600
// fields (a minute), wake-up lateness p50, p99 and maximum in microseconds; beside it
// cyclictest (rt-tests) with the same interval and count on the same machine (target:
// the clock's p99 within 1 ms of cyclictest's).
//
// Reply-mode round trip: the 9-pin peer (python3-serial) sends Current Time Sense
// 10,000 times to a channel in reply mode over a pty and times each whole reply
// (target: p99 below 2 ms); beside it the same peer through a socat pty whose other end
// is cat, the bare round trip of the line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "platform/HostCommCard.h"

namespace {

constexpr int kFields = 3600;

void Percentiles(benchmark::State& state, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  state.counters[std::string("p50_") + unit] = at(0.5);
  state.counters[std::string("p99_") + unit] = at(0.99);
  state.counters[std::string("max_") + unit] = v.empty() ? 0.0 : v.back();
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void BM_FieldClockLateness(benchmark::State& state) {
  for (auto _ : state) {
    plat::HostCommCard card(&SteadyUs, nullptr);
    card.SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
    card.SetFieldRate(30000, 1001);
    std::mutex lock;
    std::vector<double> late;
    late.reserve(kFields + 16);
    card.SetFieldObserver([&](uint32_t, int64_t ns) {
      std::lock_guard<std::mutex> hold(lock);
      late.push_back(double(ns) / 1000.0);
    });
    card.Open();
    while (card.GetFieldCount() < uint32_t(kFields)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    card.Close();
    std::lock_guard<std::mutex> hold(lock);
    Percentiles(state, late, "us");
  }
}
BENCHMARK(BM_FieldClockLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// cyclictest's histogram: one line "µs count" per microsecond of latency.
void BM_CyclictestLateness(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = RunCapture("cyclictest -q -t1 -i 16683 -l " + std::to_string(kFields) + " -h 20000 2>/dev/null");
    std::vector<double> late;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      long us = 0, count = 0;
      if (std::sscanf(line.c_str(), "%ld %ld", &us, &count) == 2) late.insert(late.end(), size_t(count), double(us));
    }
    if (late.empty()) {
      state.SkipWithError("cyclictest (rt-tests) is not installed");
      return;
    }
    Percentiles(state, late, "us");
  }
}
BENCHMARK(BM_CyclictestLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// tests/peers of the source tree: $ORVIX_PEERS_DIR, else found above the program.
std::string PeersDir() {
  if (const char* dir = std::getenv("ORVIX_PEERS_DIR")) return dir;
  std::error_code ec;
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (int up = 0; up < 6 && !at.empty(); ++up, at = at.parent_path()) {
    if (std::filesystem::exists(at / "tests" / "peers" / "ninepin_peer.py", ec)) return (at / "tests" / "peers").string();
    if (at == at.root_path()) break;
  }
  return "tests/peers";
}

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool ParseRoundTrips(benchmark::State& state, const std::string& out) {
  double p50, p99, worst;
  const std::size_t at = out.find("round trip p50");
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at, "round trip p50 %lf ms p99 %lf ms max %lf ms", &p50, &p99, &worst) != 3) {
    state.SkipWithError(("the 9-pin peer did not run: " + out.substr(0, 200)).c_str());
    return false;
  }
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = worst;
  return true;
}

void BM_ReplyRoundTrip(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    plat::HostCommCard card(&SteadyUs, nullptr);
    card.SetChannelPath(2, "pty");
    card.Open();
    card.CreateEvents();
    card.SetReadNotify(2, plat::kModeSonyReply);
    const std::string command = Python() + " '" + PeersDir() + "/ninepin_peer.py' " + card.GetPtyPath(2) +
                                " --round-trips " + std::to_string(trips) + " 2>&1";
    const std::string out = RunCapture(command);
    card.Close();
    if (!ParseRoundTrips(state, out)) return;
  }
}
BENCHMARK(BM_ReplyRoundTrip)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SocatCatRoundTrip(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    const std::string link = (std::filesystem::temp_directory_path() /
                              ("orvix-bench-echo-" + std::to_string(::getpid()))).string();
    const std::string command = "socat pty,raw,echo=0,link=" + link + " SYSTEM:cat & pid=$!; "
                                "for i in $(seq 100); do [ -e " + link + " ] && break; sleep 0.02; done; " +
                                Python() + " '" + PeersDir() + "/ninepin_peer.py' " + link + " --round-trips " +
                                std::to_string(trips) + " 2>&1; kill $pid 2>/dev/null; wait $pid 2>/dev/null";
    const std::string out = RunCapture(command);
    if (!ParseRoundTrips(state, out)) return;
  }
}
BENCHMARK(BM_SocatCatRoundTrip)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
