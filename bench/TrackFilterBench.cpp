// A track's filter slot as the audio thread reads it for every block: VTrack's
// lock-free ProcessFilter beside the way it read the slot before (a std::mutex held
// while the filter handle was copied, the copy run and let go), alone and while
// another thread puts a new filter into the slot over and over, as the GUI does while
// a user edits. The filter itself does nothing, so the rows time the slot alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/TrackFilter.h"

namespace {

class IdleTrackFilter : public VObject, public TrackFilter {
 public:
  bool Process(void*, void*, const SAMPLE64&, int32_t, int32_t) override { return true; }
};

/// The slot as it was: a handle under a mutex.
struct LockedSlot {
  std::mutex lock;
  Ptr<VObject> filter;
  void Set(const Ptr<VObject>& f) {
    Ptr<VObject> previous;
    std::lock_guard<std::mutex> hold(lock);
    previous = filter;
    filter = f;
  }
  bool Process(float* samples, const SAMPLE64& start, int32_t count) {
    Ptr<VObject> holder;
    {
      std::lock_guard<std::mutex> hold(lock);
      holder = filter;
    }
    auto* f = dynamic_cast<TrackFilter*>(holder.get());
    return f != nullptr && f->Process(samples, samples, start, count, 4);
  }
};

/// arg 0: 1 while another thread changes the filter.
void BM_TrackFilterSlotLockFree(benchmark::State& state) {
  Ptr<AudioTrack> track(new AudioTrack());
  track->SetFilter(Ptr<VObject>(new IdleTrackFilter()));
  std::atomic<bool> stop{false};
  std::thread gui;
  if (state.range(0) != 0) {
    gui = std::thread([&] {
      while (!stop.load(std::memory_order_relaxed)) track->SetFilter(Ptr<VObject>(new IdleTrackFilter()));
    });
  }
  float block[64] = {};
  for (auto _ : state) benchmark::DoNotOptimize(track->ProcessFilter(block, SAMPLE64(int64_t(0)), 64, 4));
  stop = true;
  if (gui.joinable()) gui.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackFilterSlotLockFree)->Arg(0)->Arg(1)->UseRealTime();

void BM_TrackFilterSlotMutexPeer(benchmark::State& state) {
  LockedSlot slot;
  slot.Set(Ptr<VObject>(new IdleTrackFilter()));
  std::atomic<bool> stop{false};
  std::thread gui;
  if (state.range(0) != 0) {
    gui = std::thread([&] {
      while (!stop.load(std::memory_order_relaxed)) slot.Set(Ptr<VObject>(new IdleTrackFilter()));
    });
  }
  float block[64] = {};
  for (auto _ : state) benchmark::DoNotOptimize(slot.Process(block, SAMPLE64(int64_t(0)), 64));
  stop = true;
  if (gui.joinable()) gui.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackFilterSlotMutexPeer)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
