// The network media protocol over loopback: MB/s of reads of 64 KiB, 1 MiB and 12 MiB
// through TcpNetClient from the reference server, beside iperf3 on the same loopback
// (its client's rate, when iperf3 is installed), and the round trip of a 64 KiB read
// (p50 and p99 in microseconds). The debug stream: LogMessage at 100,000 lines a second
// with the stream off and on (a listener reading 1 KB/s), p99 of the call in
// microseconds, beside each other.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/LogRing.h"
#include "bench/BenchTempFolder.h"
#include "control/net/DebugServer.h"
#include "control/net/MediaFileServer.h"
#include "control/net/ServerTcpSocket.h"
#include "control/net/TcpNetClient.h"

namespace {

constexpr int64_t kFileBytes = 24 * 1024 * 1024;

struct MediaFixture {
  MediaFixture() : folder(std::filesystem::temp_directory_path(), "orvix-netbench") {
    std::ofstream out(std::filesystem::path(folder.Path()) / "media.bin", std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    for (int64_t i = 0; i < kFileBytes; i += block.size()) out.write(block.data(), block.size());
    out.close();
    server = std::make_unique<MediaFileServer>(folder.Path(), false, 4096);
    ServerSettings settings;
    settings.listen = NetAddress::Loopback(0);
    settings.acceptWaitMs = 200;
    settings.connectionPauseMs = 0;
    server->Start(settings, 1);
    client.SetServer("127.0.0.1", server->Port());
    client.Start(false);
    client.Connect();
  }
  BenchTempFolder folder;
  std::unique_ptr<MediaFileServer> server;
  TcpNetClient client;
};

void BM_NetMediaRead(benchmark::State& state) {
  MediaFixture fixture;
  const int32_t count = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buffer(static_cast<std::size_t>(count));
  std::vector<double> micros;
  int64_t offset = 0;
  for (auto _ : state) {
    int32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    const int32_t got = fixture.client.ReadFile(u"media.bin", offset, buffer.data(), count, &status);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (got != count || status != 0) {
      state.SkipWithError("read failed");
      break;
    }
    offset = (offset + count) % (kFileBytes - count);
  }
  state.SetBytesProcessed(state.iterations() * count);
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_NetMediaRead)->Arg(64 * 1024)->Arg(1 << 20)->Arg(12 * 1024 * 1024)->UseRealTime();

// iperf3's client over loopback for two seconds: its rate in MB/s as a counter.
void BM_Iperf3Loopback(benchmark::State& state) {
  if (std::system("command -v iperf3 >/dev/null 2>&1") != 0) {
    state.SkipWithError("iperf3 is not installed");
    return;
  }
  double rate = 0;
  for (auto _ : state) {
    const int port = 45201;
    std::system(("iperf3 -s -1 -p " + std::to_string(port) + " >/dev/null 2>&1 &").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FILE* p = ::popen(("iperf3 -c 127.0.0.1 -p " + std::to_string(port) + " -t 2 -f M 2>&1").c_str(), "r");
    char line[512];
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
      double value = 0;
      if (std::strstr(line, "receiver") != nullptr) {
        const char* at = std::strstr(line, "MBytes/sec");
        if (at != nullptr) {
          const char* begin = at;
          while (begin > line && begin[-1] == ' ') --begin;
          while (begin > line && begin[-1] != ' ') --begin;
          value = std::atof(begin);
          rate = value;
        }
      }
    }
    if (p != nullptr) ::pclose(p);
  }
  state.counters["MB_per_s"] = rate;
}
BENCHMARK(BM_Iperf3Loopback)->Iterations(1)->UseRealTime();

// LogMessage at 100,000 lines a second for a second, the debug stream off (0) or on (1)
// with a listener that reads 1 KB a second; p99 of the call.
void BM_LogWithDebugStream(benchmark::State& state) {
  const bool streamOn = state.range(0) != 0;
  StartDebugBuffering(true);
  ServerTcpSocket listener;
  listener.SetAddress(NetAddress::Loopback(0));
  listener.Open();
  DebugServer server;
  std::thread reader;
  std::atomic<bool> stop{false};
  if (streamOn) {
    ServerSettings settings;
    settings.listen = NetAddress::Loopback(0);
    settings.acceptWaitMs = 200;
    settings.connectionPauseMs = 0;
    server.Begin(settings, listener.BoundPort());
    TcpNetClient hello;
    hello.SetServer("127.0.0.1", server.Port());
    hello.Start(false);
    hello.Connect();
    hello.Hello();
    NetAddress peer;
    const int fd = listener.Accept(&peer, 5000);
    reader = std::thread([fd, &stop] {
      char buffer[100];
      while (!stop) {
        ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ::close(fd);
    });
    for (int i = 0; i < 500 && !server.Stream().IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) {
      const auto due = begin + std::chrono::microseconds(10 * i);
      std::this_thread::sleep_until(due);
      const auto start = std::chrono::steady_clock::now();
      LogMessage("bench line %d of the debug stream benchmark", i);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["dropped_bytes"] = static_cast<double>(server.Stream().BytesDropped());
  stop = true;
  if (reader.joinable()) reader.join();
  server.End();
  StopDebugBuffering();
}
BENCHMARK(BM_LogWithDebugStream)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

}  // namespace
