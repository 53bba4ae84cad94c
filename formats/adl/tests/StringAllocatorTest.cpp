#include "formats/adl/StringAllocator.h"

#include <gtest/gtest.h>

TEST(StringAllocatorTest, AllocationsEndingAtTheCapacitySucceedAndOneMoreByteThrows) {
  StringAllocator pool(StringAllocator::kOpenTlCapacity);
  EXPECT_FALSE(pool.HasBuffer());
  char* all = pool.Allocate(16384);
  ASSERT_NE(all, nullptr);
  all[16383] = 'x';
  EXPECT_THROW(pool.Allocate(1), StringPoolExhausted);
  // A huge request never wraps the use count.
  StringAllocator other(StringAllocator::kAes31Capacity);
  other.Allocate(10);
  EXPECT_THROW(other.Allocate(size_t(-8)), StringPoolExhausted);
  EXPECT_EQ(other.GetMark(), 10u);
}

TEST(StringAllocatorTest, ReleaseGivesBackEverythingAfterTheMark) {
  StringAllocator pool(StringAllocator::kAes31Capacity);
  pool.Copy("head", 4);
  const uint32_t mark = pool.GetMark();
  char* first = pool.Allocate(7);
  pool.Allocate(100);
  pool.Release(mark);
  EXPECT_EQ(pool.Allocate(3), first);
  // A mark from before a reset is ignored rather than moving the pool forward.
  pool.Reset();
  pool.Release(mark);
  EXPECT_EQ(pool.GetMark(), 0u);
}

TEST(StringAllocatorTest, FreeThenAllocateMakesAFreshBufferOfTheSameCapacity) {
  StringAllocator pool(StringAllocator::kOpenTlCapacity);
  pool.Allocate(16000);
  pool.Free();
  EXPECT_FALSE(pool.HasBuffer());
  EXPECT_EQ(pool.GetMark(), 0u);
  EXPECT_NE(pool.Allocate(16384), nullptr);
  EXPECT_TRUE(pool.HasBuffer());
  EXPECT_STREQ(StringAllocator(8).Copy("abc", 3), "abc") << "copies are terminated";
}
