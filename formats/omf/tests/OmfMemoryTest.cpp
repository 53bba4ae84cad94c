/*
 * Exercises the memory helpers behind OMF reading: a container pool for small requests, an arena
 * for records, and a table of fixed-size records that grows in steps. The pool tests follow blocks
 * from allocation through freeing to reuse, on both sides of the size limit. The arena tests write
 * patterns and read them back later, and the table tests watch count and capacity separately as
 * indexes pass the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/omf/ContainerMemoryPool.h"
#include "formats/omf/GrowableRecordTable.h"
#include "formats/omf/OmfRecordArena.h"

namespace {

TEST(ContainerMemoryPoolTest, SmallRequestsArePooledAndReusedBySize) {
  OmfContainerMemory container;
  // The total is the request plus 8 bytes, and only totals below 100 are pooled: 91 gives 99 and
  // fits, 92 gives 100 and does not.
  void* small = OmfAllocMemory(&container, 91);  // total 99
  ASSERT_NE(small, nullptr);
  ASSERT_NE(container.pool, nullptr);
  EXPECT_TRUE(container.pool->Owns(small));
  void* large = OmfAllocMemory(&container, 92);  // total 100
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(container.pool->Owns(large));
  void* forty = OmfAllocMemory(&container, 40);
  std::memset(forty, 0xAB, 40);
  OmfFreeMemory(&container, forty);
  // A freed block goes to the next request of its size; the request after that finds it taken and
  // must get another.
  EXPECT_EQ(OmfAllocMemory(&container, 40), forty);
  EXPECT_NE(OmfAllocMemory(&container, 40), forty);
  void* empty1 = OmfAllocMemory(&container, 0);
  void* empty2 = OmfAllocMemory(&container, 0);
  OmfFreeMemory(&container, empty1);
  OmfFreeMemory(&container, empty2);
  // Zero-size requests get real blocks too, and the block freed last is handed out first.
  EXPECT_EQ(OmfAllocMemory(&container, 0), empty2);
  OmfFreeMemory(&container, large);
  OmfFreeMemory(&container, small);
  // Many small blocks take new pool blocks.
  for (int i = 0; i < 3000; ++i) ASSERT_NE(OmfAllocMemory(&container, 50), nullptr);
  EXPECT_GE(container.pool->blockCount(), 2u);
  // Many blocks are still outstanding here; they go with the pool, without being freed one by one.
  OmfFreeCtrMemory(&container);
  EXPECT_EQ(container.pool, nullptr);
}

TEST(ContainerMemoryPoolTest, LargeOnlyContainersHaveNoPool) {
  OmfContainerMemory container;
  void* a = OmfAllocMemory(&container, 92);
  void* b = OmfAllocMemory(&container, 5000);
  // Both requests reach the limit of 100, so no pool was ever created.
  EXPECT_EQ(container.pool, nullptr);
  OmfFreeMemory(&container, a);
  OmfFreeMemory(&container, b);
  // Ten bytes would be pooled in a container; with null there is none to hold a pool, and the
  // block is freed with null as well.
  void* session = OmfAllocMemory(nullptr, 10);
  ASSERT_NE(session, nullptr);
  OmfFreeMemory(nullptr, session);
}

TEST(OmfRecordArenaTest, RequestsAreAlignedDisjointAndLargeOnesTakeABlockOfTheirOwn) {
  OmfRecordArena arena;
  arena.Begin();
  std::vector<std::pair<uint8_t*, size_t>> taken;
  // The sizes include one byte more than half the first block, three whole first blocks, and zero.
  const size_t sizes[] = {1, 16, 48, 64, 1000, OmfRecordArena::kFirstBlock / 2 + 1, 3 * OmfRecordArena::kFirstBlock, 0};
  for (int round = 0; round < 200; ++round) {
    for (const size_t size : sizes) {
      uint8_t* at = static_cast<uint8_t*>(arena.Take(size));
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % OmfRecordArena::kAlignment, 0u);
      // The 200 rounds fit in one byte, so each round has its own fill value.
      std::memset(at, round & 0xFF, size);
      taken.emplace_back(at, size);
    }
  }
  // Every request kept its own bytes.
  for (size_t i = 0; i < taken.size(); ++i) {
    const auto& [at, size] = taken[i];
    // Each round added eight entries, so the index divided by eight gives the round: entry 17
    // belongs to round 2.
    const uint8_t expected = uint8_t((i / std::size(sizes)) & 0xFF);
    for (size_t b = 0; b < size; b += 97) ASSERT_EQ(at[b], expected) << i;
    // Steps of 97 can miss the last byte, where a neighbour's overwrite would show, so it is
    // checked separately; an empty request has none.
    if (size != 0) {
      ASSERT_EQ(at[size - 1], expected) << i;
    }
  }
  // Blocks grow to their largest size, so a million small records take few of them.
  const size_t before = arena.blockCount();
  // This asks for 64,000,000 bytes, which must fit in fewer than 16 further blocks.
  for (int i = 0; i < 1000000; ++i) arena.Take(64);
  EXPECT_LT(arena.blockCount() - before, 16u);
  EXPECT_LT(arena.reservedBytes(), size_t(200) << 20);
  // Adding more than 8 to this size wraps round to a small number, which must not pass for a
  // request that fits.
  EXPECT_THROW(arena.Take(SIZE_MAX - 8), std::bad_alloc) << "a hostile size takes nothing";
}

TEST(OmfRecordArenaTest, AllocatorsUseTheHeapUntilTheArenaBegins) {
  OmfRecordArena arena;
  using Map = std::map<int, std::vector<int, OmfArenaAllocator<int>>, std::less<int>,
                       OmfArenaAllocator<std::pair<const int, std::vector<int, OmfArenaAllocator<int>>>>>;
  {
    // Before: every node and list is the heap's and goes back to it one by one.
    Map map{Map::allocator_type(&arena)};
    for (int i = 0; i < 100; ++i) map[i].push_back(i);
    map.erase(5);
    EXPECT_EQ(arena.blockCount(), 0u);
  }
  // The first map is already destroyed, so none of its heap memory is left when the arena takes
  // over.
  arena.Begin();
  Map map{Map::allocator_type(&arena)};
  for (int i = 0; i < 1000; ++i) {
    // A map does not pass its allocator on to its values; map[i] would default-construct the list,
    // so the arena is handed over explicitly.
    auto& list = map.emplace(std::piecewise_construct, std::forward_as_tuple(i),
                             std::forward_as_tuple(OmfArenaAllocator<int>(&arena)))
                     .first->second;
    // List i gets i % 7 + 1 values: list 111 holds seven, 1110 to 1116.
    for (int j = 0; j <= i % 7; ++j) list.push_back(i * 10 + j);
  }
  EXPECT_GE(arena.blockCount(), 1u);
  for (int i = 0; i < 1000; i += 111) {
    ASSERT_EQ(map[i].size(), size_t(i % 7 + 1));
    EXPECT_EQ(map[i].back(), i * 10 + i % 7);
  }
}

TEST(GrowableRecordTableTest, SearchPrefixesAppendAndGrow) {
  GrowableRecordTable& table = OmfImportSearchPrefixes();
  // The table lives outside this test, so it is emptied before use and again at the end.
  table.Reset();
  char16_t folder[256] = u"/media/omf";
  ASSERT_TRUE(table.Append(folder));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(table.Record(0))), u"/media/omf");
  EXPECT_EQ(table.Record(1), nullptr);
  EXPECT_EQ(table.Record(-1), nullptr);
  table.Reset();
  for (int i = 0; i < 101; ++i) {
    char16_t record[256] = {};
    record[0] = char16_t(u'A' + i % 26);
    // The letters repeat after 26 records, so the index is stored too and identifies each record
    // after growth.
    record[1] = char16_t(i);
    ASSERT_TRUE(table.Append(record));
  }
  // The last append went to index 100, and growing makes the capacity that index plus 1000.
  EXPECT_EQ(table.capacity(), 1100u);
  EXPECT_EQ(table.count(), 101u);
  EXPECT_EQ(static_cast<const char16_t*>(table.Record(99))[1], 99);
  EXPECT_EQ(static_cast<const char16_t*>(table.Record(100))[1], 100);
  // Appending null adds a record that starts with zero, and it still counts.
  ASSERT_TRUE(table.Append(nullptr));
  EXPECT_EQ(static_cast<const char16_t*>(table.Record(101))[0], 0);
  table.Reset();
}

TEST(GrowableRecordTableTest, SetAtBeyondTheStepGrowsToIndexPlusStep) {
  GrowableRecordTable table(536, 50, 1000, true);
  uint8_t record[536];
  std::memset(record, 7, sizeof(record));
  ASSERT_TRUE(table.SetAt(record, 1500));
  EXPECT_EQ(table.capacity(), 2500u);
  // The count runs to the highest index set, so skipped records such as 3 exist and read as zero.
  EXPECT_EQ(table.count(), 1501u);
  EXPECT_EQ(static_cast<const uint8_t*>(table.Record(1500))[535], 7);
  EXPECT_EQ(static_cast<const uint8_t*>(table.Record(3))[0], 0);
  // Index 2500 is the first one past the capacity, so the table grows again, to 2500 + 1000.
  ASSERT_TRUE(table.SetAt(nullptr, 2500));
  EXPECT_EQ(table.capacity(), 3500u);
  EXPECT_FALSE(table.SetAt(record, -1));
  // At 536 bytes a record this index would need over a terabyte.
  EXPECT_FALSE(table.SetAt(record, 2000000000)) << "a hostile index takes no huge allocation";
  // The capacity is already 3500, so a request for 100 is refused.
  EXPECT_FALSE(table.Grow(100));
  // With growth off, the two initial records are the limit, and a refused append leaves the count
  // alone.
  GrowableRecordTable fixed(8, 2, 10, false);
  ASSERT_TRUE(fixed.Append(nullptr));
  ASSERT_TRUE(fixed.Append(nullptr));
  EXPECT_FALSE(fixed.Append(nullptr));
  EXPECT_EQ(fixed.count(), 2u);
}

}  // namespace
