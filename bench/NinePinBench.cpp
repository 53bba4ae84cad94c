// A 9-pin master machine in a rack on the host card driving the Python deck
// (tests/peers/ninepin_deck.py) over the card's pty, the field clock stepped in real
// time for 10,000 fields: the time from the field to the Current Time Sense leaving
// the port (the request is allowed only while the field is under 9 ms old), and from
// each message sent to the deck's reply arriving, p50, p99 and maximum in ms. Beside it
// the same Python deck answering the Python 9-pin peer directly over a socat pty pair,
// the round trip of the line and the deck without the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/NinePinMasterMachine.h"
#include "platform/HostCommCard.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

namespace {

int64_t NinePinBenchUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NinePinPercentiles(benchmark::State& state, std::vector<double> v, const std::string& name) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  state.counters[name + "_p50_ms"] = at(0.5);
  state.counters[name + "_p99_ms"] = at(0.99);
  state.counters[name + "_max_ms"] = v.empty() ? 0.0 : v.back();
}

std::string NinePinPeersDir() {
  if (const char* dir = std::getenv("ORVIX_PEERS_DIR")) return dir;
  std::error_code ec;
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (int up = 0; up < 6 && !at.empty(); ++up, at = at.parent_path()) {
    if (std::filesystem::exists(at / "tests" / "peers" / "ninepin_deck.py", ec)) return (at / "tests" / "peers").string();
    if (at == at.root_path()) break;
  }
  return "tests/peers";
}

std::string NinePinPython() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

void NinePinTick(void* data, int32_t, uint32_t fieldOne, int32_t numerator, int32_t denominator, int32_t flag,
                 uint32_t, uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
  static_cast<MachineControlGroup*>(data)->ProcessTick(true, fieldOne != 0, numerator, denominator, false,
                                                       uint8_t(flag), ms, int32_t(count));
}

void BM_NinePinDeckMaster(benchmark::State& state) {
  const int fields = int(state.range(0));
  for (auto _ : state) {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
    auto made = std::make_unique<plat::HostCommCard>(&NinePinBenchUs, nullptr);
    plat::HostCommCard* card = made.get();
    card->SetChannelPath(0, "pty");
    TheCommsCardDriver().InstallDevice(std::move(made));
    PciCommsCard().SetVsyncThreadRuns(false);
    if (!PciCommsCard().Initialise(false)) {
      state.SkipWithError("the host card did not start");
      return;
    }
    // The Python deck on the card's pty, for the length of the run.
    const std::string ready = (std::filesystem::temp_directory_path() /
                               ("orvix-bench-deck-" + std::to_string(::getpid()))).string();
    const std::string command = NinePinPython() + " '" + NinePinPeersDir() + "/ninepin_deck.py' " +
                                card->GetPtyPath(0) + " --seconds " + std::to_string(fields / 50 + 10) + " > " +
                                ready + " 2>&1 &";
    if (std::system(command.c_str()) != 0) state.SkipWithError("the Python deck did not start");
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(ready);
      std::string line;
      if (std::getline(in, line) && line.find("ready") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Ptr<MachineControlGroup> rack(new MachineControlGroup());
    Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
    SinglePortConnection* port = PciCommsCard().ConnectPort(0);
    std::mutex lock;
    int64_t fieldUs = 0, sentUs = 0;
    std::vector<double> toSense, toReply;
    toSense.reserve(size_t(fields));
    toReply.reserve(size_t(fields));
    machine->SetMessageObserver([&](bool sent, const uint8_t* b, int) {
      const int64_t now = NinePinBenchUs();
      std::lock_guard<std::mutex> hold(lock);
      if (sent) {
        if (b[0] == 0x61 && b[1] == 0x0C) toSense.push_back(double(now - fieldUs) / 1000.0);
        sentUs = now;
      } else if (sentUs != 0) {
        toReply.push_back(double(now - sentUs) / 1000.0);
        sentUs = 0;
      }
    });
    machine->SetConnection(port);
    rack->AddMachine(machine);
    PciCommsCard().SetVsyncCallback(&NinePinTick, rack.get());
    auto next = std::chrono::steady_clock::now();
    for (int f = 0; f < fields; ++f) {
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      {
        std::lock_guard<std::mutex> hold(lock);
        fieldUs = NinePinBenchUs();
      }
      card->StepField();
      PciCommsCard().ProcessVsyncEvent();
    }
    PciCommsCard().SetVsyncCallback(nullptr, nullptr);
    rack->RemoveMachine(0);
    machine->SetMessageObserver(nullptr);
    machine->SetConnection(nullptr);
    port->Close();
    delete port;
    PciCommsCard().Shutdown();
    TheCommsCardDriver().CloseDevice();
    std::filesystem::remove(ready);
    std::lock_guard<std::mutex> hold(lock);
    NinePinPercentiles(state, toSense, "field_to_sense");
    NinePinPercentiles(state, toReply, "command_to_reply");
    state.counters["time_requests"] = double(toSense.size());
  }
}
BENCHMARK(BM_NinePinDeckMaster)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peer beside it: the 9-pin peer's round trips to the same Python deck over socat.
void BM_NinePinDeckPeerRoundTrip(benchmark::State& state) {
  const int trips = int(state.range(0));
  for (auto _ : state) {
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("orvix-bench-ninepin-" + std::to_string(::getpid()))).string();
    const std::string peers = NinePinPeersDir();
    const std::string command =
        "socat pty,raw,echo=0,link=" + base + "-a pty,raw,echo=0,link=" + base + "-b & s=$!; " +
        "for i in $(seq 100); do [ -e " + base + "-a ] && [ -e " + base + "-b ] && break; sleep 0.02; done; " +
        NinePinPython() + " '" + peers + "/ninepin_deck.py' " + base + "-b --seconds " +
        std::to_string(trips / 100 + 30) + " > /dev/null 2>&1 & d=$!; sleep 1; " + NinePinPython() + " '" + peers +
        "/ninepin_peer.py' " + base + "-a --round-trips " + std::to_string(trips) +
        " 2>&1; kill $d $s 2>/dev/null; wait $d $s 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    double p50, p99, worst;
    const std::size_t at = out.find("round trip p50");
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "round trip p50 %lf ms p99 %lf ms max %lf ms", &p50, &p99, &worst) != 3) {
      state.SkipWithError(("the 9-pin peer did not run: " + out.substr(0, 200)).c_str());
      return;
    }
    state.counters["round_trip_p50_ms"] = p50;
    state.counters["round_trip_p99_ms"] = p99;
    state.counters["round_trip_max_ms"] = worst;
  }
}
BENCHMARK(BM_NinePinDeckPeerRoundTrip)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
