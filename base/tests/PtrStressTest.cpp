// Handles shared between threads: copies, assignments, releases and weak locks that
// race the last release. Built and run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "base/Ptr.h"

namespace {

class Item : public VObject {
 public:
  explicit Item(int v) : value(v) {}
  int value;
};

TEST(PtrStress, EightThreadsLeaveNoLiveObjectAndNoLiveRecord) {
  const int64_t objectsBefore = VObject::LiveCount();
  const int64_t recordsBefore = VObjectPointerCount::LiveCount();
  constexpr int kThreads = 8;
  constexpr int kObjects = 64;
#if defined(ORVIX_TSAN_BUILD) || defined(ORVIX_ASAN_BUILD)
  constexpr int kRounds = 20;
  constexpr int kSteps = 2000;
#else
  constexpr int kRounds = 50;
  constexpr int kSteps = 20000;
#endif
  std::atomic<long> locksSucceeded{0};
  for (int round = 0; round < kRounds; ++round) {
    // Each thread gets its own handles to a shared set of objects and weak handles to
    // all of them; the main thread lets go of its own handles once the threads run.
    std::vector<Ptr<Item>> shared;
    std::vector<WeakPtr<Item>> weak;
    for (int i = 0; i < kObjects; ++i) {
      shared.emplace_back(new Item(i));
      weak.emplace_back(shared.back());
    }
    std::vector<std::vector<Ptr<Item>>> perThread(kThreads, shared);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(static_cast<unsigned>(round * 131 + t));
        std::vector<Ptr<Item>>& mine = perThread[t];
        // Yielding: on two cores, threads spinning here keep the main thread, which is
        // still starting the others, from the processor.
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (int step = 0; step < kSteps; ++step) {
          const int a = static_cast<int>(rng() % kObjects);
          const int b = static_cast<int>(rng() % kObjects);
          switch (rng() % 5) {
            case 0: {
              Ptr<Item> copy(mine[a]);
              if (copy) (void)copy->value;
              break;
            }
            case 1:
              mine[a] = mine[b];
              break;
            case 2:
              mine[a].Release();
              break;
            case 3: {
              Ptr<Item> locked = weak[a].Lock();
              if (locked) {
                (void)locked->value;
                locksSucceeded.fetch_add(1, std::memory_order_relaxed);
                if (rng() % 2) mine[b] = locked;
              }
              break;
            }
            default: {
              WeakPtr<Item> w(mine[a]);
              mine[b].Assign(w.Lock().get());
              break;
            }
          }
        }
        mine.clear();
      });
    }
    go.store(true, std::memory_order_release);
    shared.clear();
    for (auto& th : threads) th.join();
    weak.clear();
    EXPECT_EQ(VObject::LiveCount(), objectsBefore);
    EXPECT_EQ(VObjectPointerCount::LiveCount(), recordsBefore);
  }
  EXPECT_GT(locksSucceeded.load(), 0);
}

}  // namespace
