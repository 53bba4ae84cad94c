// Lookups in the class registry from many threads at once, without a lock: the
// registry is only read after start-up and handle counts change atomically.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/VList.h"

namespace {

TEST(ClassRegistryStress, ConcurrentLookupsCreateDistinctObjects) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  const char* const names[] = {"VList", "Sorted Tree", "Sorted TreeSTL", "NotRegisteredAnywhere"};
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const char* name = names[(i + t) % 4];
        Ptr<VObject> object = CreateObjectByClassName(name);
        const bool known = (i + t) % 4 != 3;
        if (known != static_cast<bool>(object) || (object && !object->HasClassName(name)) ||
            (object && object->GetReferenceCount() != 1)) {
          wrong.fetch_add(1);
        }
        if (object && object->HasClassName("VList")) {
          // Exercise the list a little on this thread.
          Ptr<VList<Ptr<VObject>>> list = PtrCast<VList<Ptr<VObject>>>(object);
          list->AddTail(CreateObjectByClassName("Sorted Tree"));
          if (list->GetCount() != 1) wrong.fetch_add(1);
        }
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
