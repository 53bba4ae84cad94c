/*
 * Tests growable memory blocks, their aligned variant, and the pool that lends such blocks to
 * threads. GetBuffer may discard the old contents when it has to grow, while GrowBuffer carries
 * them over. Failures are provoked with a process-wide allocation limit, and waiting times with a
 * manual clock, so neither real memory shortage nor real delay is needed. A borrowed pool buffer
 * must be released, by hand or by the scoped allocator, before another caller can have it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "base/AlignedDynamicBuffer.h"
#include "base/Clock.h"
#include "base/DynamicBuffer.h"
#include "base/PerformanceTimer.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "base/tests/ContainerTestSupport.h"

using testing_support::LogCapture;

namespace {

// Caps allocations for one scope. The destructor lifts the cap even when a failed assertion leaves
// the test early, so later tests are not affected.
struct AllocationLimit {
  explicit AllocationLimit(int64_t bytes) { bufferdetail::SetAllocationLimitForTest(bytes); }
  ~AllocationLimit() { bufferdetail::SetAllocationLimitForTest(-1); }
};

TEST(DynamicBuffer, GetBufferKeepsTheBlockUntilItMustGrow) {
  DynamicBuffer buffer;
  EXPECT_EQ(buffer.GetCapacity(), 0);
  EXPECT_STREQ(buffer.GetClassName(), "DynamicBuffer");
  uint8_t* first = buffer.GetBuffer(100);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5A, 100);
  EXPECT_EQ(buffer.GetBuffer(50), first);
  EXPECT_EQ(buffer.GetBuffer(100), first);
  EXPECT_EQ(first[99], 0x5A);
  // A negative size counts as already satisfied and returns the current block.
  EXPECT_EQ(buffer.GetBuffer(-3), first);
  ASSERT_NE(buffer.GetBuffer(101), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 101);
}

TEST(DynamicBuffer, GrowBufferGrowsByAtLeastTheIncrementAndKeepsTheContents) {
  struct Case {
    int32_t size;
    // The new capacity is the larger of the request and the old capacity plus the increment: 1010
    // gives 1000 + 4096 = 5096, while 9000 exceeds that and is taken as it is. A request that fits
    // changes nothing.
    int64_t capacity;
  } cases[] = {{1010, 5096}, {9000, 9000}, {1000, 1000}, {5096, 5096}};
  for (const Case& c : cases) {
    DynamicBuffer buffer(1000);
    for (int i = 0; i < 1000; ++i) buffer.GetData()[i] = static_cast<uint8_t>(i * 7);
    uint8_t* grown = buffer.GrowBuffer(c.size, 4096);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.size;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(grown[i], static_cast<uint8_t>(i * 7));
  }
}

TEST(DynamicBuffer, FailedAllocationIsLoggedAndGrowKeepsTheOldBlock) {
  LogCapture log;
  DynamicBuffer buffer(64);
  std::memset(buffer.GetData(), 7, 64);
  // Set after the 64-byte block exists, so only the later requests fail.
  AllocationLimit limit(1000);
  EXPECT_EQ(buffer.GrowBuffer(5000, 0), nullptr);
  EXPECT_TRUE(log.Contains("Error - new failed"));
  ASSERT_NE(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 64);
  EXPECT_EQ(buffer.GetData()[63], 7);
  // Unlike GrowBuffer, a failed GetBuffer does not keep the old block: the capacity drops to 0,
  // and earlier pointers must not be used.
  EXPECT_EQ(buffer.GetBuffer(5000), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0);
}

TEST(AlignedDynamicBuffer, HandsOutAlignedAddressesWithTheUsableSizeAskedFor) {
  for (uint32_t alignment : {16u, 1024u, 2048u, 4096u}) {
    AlignedDynamicBuffer buffer(alignment);
    EXPECT_EQ(buffer.GetUsableSize(), 0);
    uint8_t* p = buffer.GetBuffer(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
    // The block is larger than the usable size by one full alignment, which leaves room to move
    // the start up to an aligned address.
    EXPECT_EQ(buffer.GetUsableSize(), buffer.GetCapacity() - alignment);
    EXPECT_GE(buffer.GetData() + buffer.GetCapacity() - p, 100);
    std::memset(p, 0xEE, 100);
  }
}

TEST(AlignedDynamicBuffer, GrowBufferKeepsTheUsableContents) {
  AlignedDynamicBuffer buffer(1024);
  uint8_t* p = buffer.GetBuffer(3000);
  for (int i = 0; i < 3000; ++i) p[i] = static_cast<uint8_t>(i);
  uint8_t* q = buffer.GrowBuffer(3100, 8192);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 1024, 0u);
  // The increment applies to the usable size: 3000 + 8192 = 11192 exceeds the 3100 asked for.
  EXPECT_GE(buffer.GetUsableSize(), 3000 + 8192);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(q[i], static_cast<uint8_t>(i));
  AllocationLimit limit(100);
  EXPECT_EQ(buffer.GrowBuffer(1 << 20, 0), nullptr);
  EXPECT_EQ(buffer.GetAlignedData(), q);
  EXPECT_EQ(q[2999], static_cast<uint8_t>(2999));
}

TEST(ThreadSafeDynamicBufferPool, BorrowersGetDistinctBuffersUntilThePoolIsEmpty) {
  LogCapture log;
  ThreadSafeDynamicBufferPool pool(2);
  EXPECT_TRUE(log.Contains("ThreadSafeDynamicBufferPool::ThreadSafeDynamicBufferPool constructed 2"));
  SemaphoredDynamicBuffer* a = pool.WaitForBuffer(0);
  SemaphoredDynamicBuffer* b = pool.WaitForBuffer(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // A timeout of 0 does not wait, so an empty pool answers with null at once.
  EXPECT_EQ(pool.WaitForBuffer(0), nullptr);
  ASSERT_NE(b->Release(), 0);
  // Only b was returned, so it is the one buffer that can come back.
  EXPECT_EQ(pool.WaitForBuffer(0), b);
  a->Release();
  b->Release();
}

TEST(ThreadSafeDynamicBufferPool, ScopedAllocatorReturnsItsBufferAndTheBlockPersists) {
  ThreadSafeDynamicBufferPool pool(1);
  uint8_t* block = nullptr;
  {
    AutoThreadSafeDynamicBufferPoolAllocator borrow(pool);
    block = borrow.GetBuffer(4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 1024, 0u);
    EXPECT_EQ(pool.WaitForBuffer(0), nullptr);
  }
  AutoThreadSafeDynamicBufferPoolAllocator again(pool);
  // The pool keeps the memory between borrowers, so the same size needs no new allocation.
  EXPECT_EQ(again.GetBuffer(4096), block);
}

/// A manual clock that counts how often it is read, so a test knows when a waiter
/// has taken its start time.
class CountingClock : public ManualClock {
 public:
  int64_t Counter() override {
    ++reads;
    return ManualClock::Counter();
  }
  // Atomic because the waiting thread increments it while the releasing thread polls it.
  std::atomic<int> reads{0};
};

TEST(ThreadSafeDynamicBufferPool, LongWaitIsLoggedWithItsDuration) {
  LogCapture log;
  CountingClock clock;
  InstallClock(&clock);
  PerformanceTimer startClock;  // the millisecond clock runs once a stopwatch exists
  ThreadSafeDynamicBufferPool pool(1);
  SemaphoredDynamicBuffer* held = pool.WaitForBuffer(0);
  ASSERT_NE(held, nullptr);
  const int readsBefore = clock.reads.load();
  std::thread releaser([&] {
    while (clock.reads.load() == readsBefore) std::this_thread::yield();  // the waiter took its start time
    // The clock moves before the release, so the waiter sees the 150 ms when it wakes.
    clock.AdvanceMilliseconds(150);
    held->Release();
  });
  SemaphoredDynamicBuffer* got = pool.WaitForBuffer(0xFFFFFFFFu);
  // The releasing thread uses the clock, so it has to finish before the clock is uninstalled.
  releaser.join();
  InstallClock(nullptr);
  EXPECT_EQ(got, held);
  EXPECT_TRUE(log.Contains("WARNING: ThreadSafeDynamicBufferPool::WaitForBuffer Took 150"));
  got->Release();
}

}  // namespace
