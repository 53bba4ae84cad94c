// The remote-mixer server: one client's request and reply round trips over the
// server's socket (a track gain set; a reading of 16 output levels of a mixer with a
// track on each output), beside the peer: the same request and reply sizes passed back
// and forth over a bare Unix socket pair between two threads, with no decoding and no
// mixer. Items are round trips.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "mixer/Mixer.h"
#include "mixer/RemoteMixerServer.h"

namespace {

class BenchHost : public RemoteMixerHost {
 public:
  Ptr<Mixer> mixer{new Mixer()};
  int64_t now = 0;
  Ptr<Mixer> GetMixer() override { return mixer; }
  SAMPLE64 GetCurrentTime() override { return SAMPLE64(now += 480); }
};

std::string SocketPath() {
  return (std::filesystem::temp_directory_path() / ("orvix-rmx-bench-" + std::to_string(::getpid()))).string();
}

void RoundTrips(benchmark::State& state, int32_t procedure) {
  BenchHost host;
  host.mixer->PhysicalOutputsChanged(0, 16);
  RemoteMixerServer server(host);
  if (!server.Start(SocketPath())) {
    state.SkipWithError("cannot start the server");
    return;
  }
  RemoteMixerClient client;
  client.Connect(server.GetPath());
  remote_mixer::Request request;
  request.procedure = procedure;
  request.args[0].l = 3;
  request.args[1].f = 0.5f;
  if (procedure == 19) request.args[1].l = 16;
  remote_mixer::Reply reply;
  for (auto _ : state) {
    if (!client.Call(request, &reply)) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RemoteMixerSetTrackGain(benchmark::State& state) { RoundTrips(state, 5); }
void BM_RemoteMixerOutputLevels(benchmark::State& state) { RoundTrips(state, 19); }

// The peer: 16 bytes out (a frame of the longest request), 72 bytes back.
void BM_UnixSocketPairPingPong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char in[16], out[72] = {};
    for (;;) {
      size_t got = 0;
      while (got < sizeof in) {
        const ssize_t n = ::recv(fd, in + got, sizeof in - got, 0);
        if (n <= 0) return;
        got += size_t(n);
      }
      if (::send(fd, out, sizeof out, MSG_NOSIGNAL) != ssize_t(sizeof out)) return;
    }
  });
  char request[16] = {}, reply[72];
  for (auto _ : state) {
    ::send(fds[0], request, sizeof request, MSG_NOSIGNAL);
    size_t got = 0;
    while (got < sizeof reply) {
      const ssize_t n = ::recv(fds[0], reply + got, sizeof reply - got, 0);
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RemoteMixerSetTrackGain)->UseRealTime();
BENCHMARK(BM_RemoteMixerOutputLevels)->UseRealTime();
BENCHMARK(BM_UnixSocketPairPingPong)->UseRealTime();

}  // namespace
