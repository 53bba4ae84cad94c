// The per-thread allocation counter: what it counts, on which thread, and nesting.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/AllocationCounter.h"

namespace {

TEST(AllocationCounter, CountsTheAllocationsOfItsOwnThreadWhileItLives) {
  if (!AllocationCounter::IsAvailable()) GTEST_SKIP() << "operator new is not the program's own in this build";
  AllocationCounter outer;
  auto a = std::make_unique<int>(1);
  std::vector<int> v(100);
  auto aligned = std::make_unique<std::aligned_storage_t<64, 64>>();
  EXPECT_EQ(outer.GetCount(), 3u);
  {
    AllocationCounter inner;
    auto b = std::make_unique<int>(2);
    std::thread other([] { auto c = std::make_unique<int[]>(10); });  // another thread's: not counted
    other.join();
    EXPECT_GE(inner.GetCount(), 1u);  // the thread object's own state is allocated here too
    const uint64_t before = inner.GetCount();
    auto d = std::make_unique<char[]>(5000);
    EXPECT_EQ(inner.GetCount(), before + 1);
  }
  const uint64_t after = outer.GetCount();
  EXPECT_EQ(after, 3u);  // the inner counter took its allocations
  auto e = std::make_unique<int>(3);
  EXPECT_EQ(outer.GetCount(), after + 1);
}

}  // namespace
