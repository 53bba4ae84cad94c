/*
 * Drives a DiskCache against a real file in a temporary folder and checks its file size rules, its
 * replacement order and the cases in which it refuses work. Build configures and enables a cache
 * and then waits, since the file is made in the background; Store offers blocks and waits until
 * the write is over. Both waits poll through WaitFor, because a store or read made while the cache
 * is building or busy is refused. Block gives contents that depend on a seed, so a read can be
 * checked against the block that was stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/DiskCache.h"

namespace {

// Polls every 2 ms and gives up with false once `ms` has passed. The condition is tested before
// the deadline, so one that already holds succeeds without sleeping.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

MediaGuid Media(uint32_t n) {
  MediaGuid g;
  g.Set(n, 0x100, 0x200, 0x300);
  return g;
}

// Values wrap at 256. Seed 0 starts 0, 7, 14 and seed 1 starts 31, 38, 45, so blocks of
// neighbouring seeds differ at every byte.
std::vector<uint8_t> Block(int size, int seed) {
  std::vector<uint8_t> b(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) b[std::size_t(i)] = uint8_t(i * 7 + seed * 31);
  return b;
}

class DiskCacheTest : public ::testing::Test {
 protected:
  std::u16string Path() { return NativeToProgramPath((dir / "cache.ccc").string()); }
  /// A cache of `blocks` slots of `blockSize`, built and enabled.
  void Build(DiskCache& cache, int32_t blockSize, int32_t blocks) {
    cache.SetBuildPauses(0, 0);
    // ASSERT_TRUE needs a function returning void; a failure here leaves Build, while the calling
    // test goes on.
    ASSERT_TRUE(cache.Configure(blockSize, Path().c_str(), int64_t(blockSize) * blocks));
    cache.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return cache.IsFileReady(); }));
  }
  /// Offers blocks and waits until they are written.
  bool Store(DiskCache& cache, const MediaGuid& media, int32_t first, int32_t count, int32_t blockSize, int seed) {
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < count; ++i) {
      // Block first + i is filled from seed + i, so a reader must expect Block(blockSize, seed +
      // i) for it.
      const auto b = Block(blockSize, seed + i);
      data.insert(data.end(), b.begin(), b.end());
    }
    // False here means the cache refused the offer, so there is no write to wait for.
    if (!cache.GrabItem(data.data(), int32_t(data.size()), count, media, first, 0)) return false;
    return WaitFor([&] { return !cache.IsBusy(); });
  }

  ScopedTempFolder dir{"orvix-dcache"};
};

// The limit is exclusive: an excess of 8,388,607 bytes keeps the file at its length, while
// 8,388,608 (8 x 1,048,576) has it deleted and built at the wanted size. A file that is too short
// ends at the wanted size without a "too big" line.
TEST_F(DiskCacheTest, AnExistingFileIsKeptWhenAtMostAlmost8MiBTooBigAndBuiltAgainOtherwise) {
  const int32_t block = DiskCache::kCompressedBlockSize;
  const int64_t size = int64_t(block) * 4;  // 1 MiB: whole 64 KiB chunks
  struct Case {
    const char* name;
    int64_t existing;  // -1: no file
    int64_t after;
    const char* line;  // null: no "too big" line
  };
  const Case cases[] = {
      {"none", -1, size, nullptr},
      {"exact", size, size, nullptr},
      {"100,000 longer", size + 100000, size + 100000, "Cache file too big by 100000 - but we're going with it"},
      {"just under 8 MiB longer", size + 8388607, size + 8388607, "Cache file too big by 8388607 - but we're going with it"},
      {"8 MiB longer", size + 8388608, size, "Cache file too big by 8388608 - deleting it"},
      {"9,000,000 longer", size + 9000000, size, "Cache file too big by 9000000 - deleting it"},
      {"shorter", size - 100000, size, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LogCapture log;
    // All cases share one path, so the file left by the case before must go first; the "none" case
    // depends on it.
    std::filesystem::remove(dir / "cache.ccc");
    if (k.existing >= 0) {
      // The temporary stream creates the file and closes it at the end of the statement, before
      // resize_file sets the length.
      std::ofstream(dir / "cache.ccc").put('x');
      std::filesystem::resize_file(dir / "cache.ccc", std::uintmax_t(k.existing));
    }
    DiskCache cache;
    Build(cache, block, 4);
    EXPECT_EQ(int64_t(std::filesystem::file_size(dir / "cache.ccc")), k.after);
    EXPECT_EQ(log.Contains("Cache file too big"), k.line != nullptr);
    if (k.line != nullptr) {
      EXPECT_TRUE(log.Contains(k.line));
    }
    EXPECT_EQ(cache.GetState(), DiskCache::kIdle);
    EXPECT_EQ(cache.GetNumBlocks(), 4);
  }
}

TEST_F(DiskCacheTest, SizesAreWholeBlocksAndTheBuiltFileIsWholeChunks) {
  // 1024 MiB of DV slots: 7437 blocks, written as 16,385 chunks, 23,552 bytes more.
  const int64_t dv = DiskCache::RoundedSize(1024, DiskCache::kDvBlockSize);
  EXPECT_EQ(dv, 1073783808);
  EXPECT_EQ(dv / DiskCache::kDvBlockSize, 7437);
  EXPECT_EQ((dv + DiskCache::kChunkSize - 1) / DiskCache::kChunkSize, 16385);
  EXPECT_EQ(DiskCache::RoundedSize(1, DiskCache::kCompressedBlockSize), 1048576);
  // The same rounding on a small DV cache: three slots, seven chunks; a second start
  // keeps the file with the "too big" line.
  {
    // The inner scope destroys this cache before the file is measured and opened by a second one.
    DiskCache cache;
    Build(cache, DiskCache::kDvBlockSize, 3);
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "cache.ccc"), 7u * 65536u);
  LogCapture log;
  DiskCache again;
  Build(again, DiskCache::kDvBlockSize, 3);
  // Three slots of 144,384 bytes make 433,152; seven chunks make 458,752, which is 25,600 more.
  EXPECT_TRUE(log.Contains("Cache file too big by 25600 - but we're going with it"));
  EXPECT_STREQ(DiskCache::StateName(2), "Building Cache File");
  EXPECT_STREQ(DiskCache::StateName(9), "Error");
}

TEST_F(DiskCacheTest, BlocksComeBackAsStoredAndTheSlotUsedLongestAgoIsReplaced) {
  ScopedManualClock clock;
  const int32_t size = 4096;
  DiskCache cache;
  Build(cache, size, 4);
  const MediaGuid a = Media(1), b = Media(2);
  std::vector<uint8_t> out(size);
  // Each step moves the clock on, so every use has its own time.
  struct Step {
    const char* what;
    char op;  // 'g' store one block, 'r' read one block
    MediaGuid media;
    int32_t block;
    bool result;
    std::vector<std::pair<int32_t, bool>> aFound;  // block of media a, present
  };
  const std::vector<Step> steps = {
      {"a0..a3 fill the four slots", 'G', a, 0, true, {{0, true}, {1, true}, {2, true}, {3, true}}},
      {"a0 is read: a1 is now the oldest", 'r', a, 0, true, {}},
      {"b0 replaces a1", 'g', b, 0, true, {{0, true}, {1, false}, {2, true}, {3, true}}},
      {"a1 is gone", 'r', a, 1, false, {}},
      {"b1 replaces a2, the next oldest", 'g', b, 1, true, {{0, true}, {2, false}, {3, true}}},
      {"a cached block is not taken again", 'g', a, 3, false, {{3, true}}},
      {"b0 is read back", 'r', b, 0, true, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    clock->AdvanceMilliseconds(10);
    if (s.op == 'G') {
      // One call stores blocks 0 to 3 with seeds 0 to 3, which is why a block of media a is later
      // expected under its own number as seed.
      EXPECT_EQ(Store(cache, s.media, 0, 4, size, 0), s.result);
    } else if (s.op == 'g') {
      EXPECT_EQ(Store(cache, s.media, s.block, 1, size, 100 + s.block), s.result);
    } else {
      ASSERT_EQ(cache.GetItem(s.media, s.block, 0, out.data(), size), s.result);
      if (s.result) {
        EXPECT_EQ(out, Block(size, s.media == a ? s.block : 100 + s.block));
      }
    }
    for (const auto& [block, present] : s.aFound) EXPECT_EQ(cache.FindSlot(a, block) >= 0, present) << block;
  }
  // The reads of a0 and b0 hit; the read of a1, already replaced, does not count.
  EXPECT_EQ(cache.GetHits(), 2);
  // Counts accepted offers and not single blocks: the four blocks of the first step add one, b0
  // and b1 one each, and the refused a3 nothing.
  EXPECT_EQ(cache.GetBlocksStored(), 3);
}

TEST_F(DiskCacheTest, ReadsAndStoresAreRefusedWhileBuildingWhilePendingAndForOversizedData) {
  LogCapture log;
  const int32_t size = 4096;
  const MediaGuid a = Media(1);
  const std::vector<uint8_t> data = Block(size, 0);
  std::vector<uint8_t> out(size);
  {
    // Still building: both calls miss.
    DiskCache cache;
    // The long pause keeps the build unfinished while the two calls below run.
    cache.SetBuildPauses(60000, 0);
    ASSERT_TRUE(cache.Configure(size, Path().c_str(), size * 4));
    cache.SetEnabled(true);
    EXPECT_FALSE(cache.GrabItem(data.data(), size, 1, a, 0, 0));
    EXPECT_FALSE(cache.GetItem(a, 0, 0, out.data(), size));
  }
  DiskCache cache;
  Build(cache, size, 4);
  // Too much data for the blocks offered, and a read longer than a block.
  EXPECT_FALSE(cache.GrabItem(data.data(), size, 0, a, 0, 0));
  std::vector<uint8_t> two(size * 2);
  // 8,192 bytes are offered as one block of 4,096.
  EXPECT_FALSE(cache.GrabItem(two.data(), size * 2, 1, a, 0, 0));
  EXPECT_FALSE(cache.GetItem(a, 0, 0, two.data(), size * 2));
  EXPECT_TRUE(log.Contains("DiskCache::GrabItem() - Error dataSize 8192 is bigger than 4096"));
  // A write pending: another store and every read are refused.
  cache.HoldWrites(true);
  ASSERT_TRUE(cache.GrabItem(data.data(), size, 1, a, 0, 0));
  // Offers block 1 and not block 0 again, so the refusal comes from the pending write and not from
  // a block already taken.
  EXPECT_FALSE(cache.GrabItem(data.data(), size, 1, a, 1, 0));
  EXPECT_FALSE(cache.GetItem(a, 0, 0, out.data(), size));
  EXPECT_TRUE(log.Contains("Retrieve cancelled because file busy"));
  cache.HoldWrites(false);
  ASSERT_TRUE(WaitFor([&] { return !cache.IsBusy(); }));
  // A part of a block is copied from the whole slot.
  std::vector<uint8_t> part(1000);
  ASSERT_TRUE(cache.GetItem(a, 0, 0, part.data(), 1000));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
  // A disabled cache serves nothing.
  cache.SetEnabled(false);
  // Block 0 was read just above, so only the disabling can explain this miss.
  EXPECT_FALSE(cache.GetItem(a, 0, 0, out.data(), size));
}

}  // namespace
