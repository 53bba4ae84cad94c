// The transport control server's hand-over: a request handed to the server's thread
// and acknowledged, beside its peer, the bare round trip of two threads through a pair
// of events (the floor of any hand-over between threads).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "actions/Actions.h"
#include "base/SyncEvent.h"
#include "engines/TransAction.h"
#include "engines/TransportControlServer.h"
#include "mixer/StudioModel.h"
#include "runtime/TimeDomain.h"

namespace {

// Transport: from the request to its acknowledgement, with the server's own timebase
// and no players. Alternate locates, so that every request changes the mode.
void BM_TransportHandOff(benchmark::State& state) {
  StudioModel model;
  model.StartUp();
  Actions actions;
  {
    TransportControlServer server(&model, &actions);
    server.Start();
    int64_t n = 0;
    for (auto _ : state) {
      const int32_t mode = (n & 1) != 0 ? TM_JOG : TM_STOP;
      const SAMPLE64 at(PTU((n % 1000) * kPtuPerSecond));
      if (!server.Transport(TransAction(mode, TP_LOCATE, at))) state.SkipWithError("refused");
      ++n;
    }
    state.SetItemsProcessed(state.iterations());
    server.Shutdown();
  }
  model.ShutDown();
}
BENCHMARK(BM_TransportHandOff)->UseRealTime();

// Peer: a request and its answer through two events between two threads.
void BM_EventRoundTrip(benchmark::State& state) {
  SyncEvent request(true);
  SyncEvent answer(true);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    while (true) {
      request.Wait(0xFFFFFFFFu);
      if (stop.load()) break;
      answer.Set();
    }
  });
  for (auto _ : state) {
    request.Set();
    answer.Wait(0xFFFFFFFFu);
  }
  stop.store(true);
  request.Set();
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

}  // namespace
