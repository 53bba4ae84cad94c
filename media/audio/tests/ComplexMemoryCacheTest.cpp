// ComplexMemoryCache: stores, hits, least-recently-used replacement, refusals, the
// process-wide cache and the wave sounds reading through it.
#include "media/audio/ComplexMemoryCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "media/store/WaveSound.h"
#include "base/tests/LogCapture.h"
#include "media/audio/tests/SoundTestSupport.h"

namespace {

SampleBlockKey Key(uint64_t file, int32_t offset) { return SampleBlockKey{MediaGuid(1, file), offset, 0}; }

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Blocks with different
// seeds differ in every byte, which lets a comparison tell whose data was read.
std::vector<uint8_t> Block(int32_t size, uint8_t seed) {
  std::vector<uint8_t> block(static_cast<size_t>(size));
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(seed + i * 7);
  return block;
}

// Makes a cache that is ready to store. Both calls are needed, since an unsized or a disabled
// cache refuses blocks. The product is formed in 64 bits because SetSize takes the total in bytes:
// 4 slots of 64 give 256.
Ptr<ComplexMemoryCache> SmallCache(int32_t slots, int32_t blockSize = 64) {
  Ptr<ComplexMemoryCache> cache(new ComplexMemoryCache());
  cache->SetSize(int64_t(slots) * blockSize, blockSize);
  cache->SetEnabled(true);
  return cache;
}

// True only if the block is found and its bytes match. The 0xCD fill makes a hit that copied
// nothing compare unequal. A successful read also counts as a use, so calling this changes which
// block a full cache replaces next.
bool Hits(ComplexMemoryCache& cache, const SampleBlockKey& key, const std::vector<uint8_t>& expected) {
  std::vector<uint8_t> out(expected.size(), 0xCD);
  return cache.GetItem(out.data(), int32_t(out.size()), key) && out == expected;
}

TEST(ComplexMemoryCache, StoredBlockIsReadBackAndCounted) {
  Ptr<ComplexMemoryCache> cache = SmallCache(4);
  const auto a = Block(64, 1);
  EXPECT_TRUE(cache->GrabItem(a.data(), 64, Key(5, 0)));
  EXPECT_TRUE(Hits(*cache, Key(5, 0), a));
  // Same offset of another file, another offset of the same file: misses.
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(6, 0)));
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(5, 1)));
  // Only the successful read counts as a hit; the two misses above leave both counters alone.
  EXPECT_EQ(cache->GetStoreCount(), 1);
  EXPECT_EQ(cache->GetHitCount(), 1);
  // A wait of 0 does not block, so the event must already be signalled by the activity above.
  EXPECT_TRUE(cache->GetActivityEvent().Wait(0));
  EXPECT_STREQ(cache->GetClassName(), "ComplexMemoryCache");
}

TEST(ComplexMemoryCache, StoringACachedBlockAgainIsRefusedAndChangesNothing) {
  Ptr<ComplexMemoryCache> cache = SmallCache(4);
  const auto a = Block(64, 1);
  const auto b = Block(64, 9);
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(5, 3)));
  // The second block has other bytes under the same key, so the read that follows proves that the
  // first data stayed in place and was not overwritten.
  EXPECT_FALSE(cache->GrabItem(b.data(), 64, Key(5, 3)));
  EXPECT_TRUE(Hits(*cache, Key(5, 3), a));
  EXPECT_EQ(cache->GetStoreCount(), 1);
}

// With every slot filled a store replaces the block used longest ago; a read counts as
// a use.
TEST(ComplexMemoryCache, FullCacheReplacesTheLeastRecentlyUsedBlock) {
  Ptr<ComplexMemoryCache> cache = SmallCache(3);
  const auto a = Block(64, 1), b = Block(64, 2), c = Block(64, 3), d = Block(64, 4);
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(1, 0)));
  ASSERT_TRUE(cache->GrabItem(b.data(), 64, Key(1, 1)));
  ASSERT_TRUE(cache->GrabItem(c.data(), 64, Key(1, 2)));
  ASSERT_TRUE(Hits(*cache, Key(1, 0), a));  // a is now the newest
  // The order of use is now b, c, a from oldest to newest, so this store takes the slot of b.
  ASSERT_TRUE(cache->GrabItem(d.data(), 64, Key(1, 3)));
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(1, 1)));  // b was used longest ago
  EXPECT_TRUE(Hits(*cache, Key(1, 0), a));
  EXPECT_TRUE(Hits(*cache, Key(1, 2), c));
  EXPECT_TRUE(Hits(*cache, Key(1, 3), d));
  // b can be stored again; a, read first of the three just now, is the oldest.
  ASSERT_TRUE(cache->GrabItem(b.data(), 64, Key(1, 1)));
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(1, 0)));
  EXPECT_TRUE(Hits(*cache, Key(1, 1), b));
}

TEST(ComplexMemoryCache, ShortBlockIsStoredWithAMessageAndReadBack) {
  LogCapture log;
  Ptr<ComplexMemoryCache> cache = SmallCache(2, ComplexMemoryCache::kBlockSize);
  // 100 bytes go into a slot of 196608. The message is a notice and not a refusal: the store
  // succeeds, and a read that asks for the same 100 bytes gets them back.
  const auto shortBlock = Block(100, 42);
  EXPECT_TRUE(cache->GrabItem(shortBlock.data(), 100, Key(7, 0)));
  EXPECT_TRUE(Hits(*cache, Key(7, 0), shortBlock));
  EXPECT_TRUE(log.Contains("ComplexMemoryCache::GrabItem() - dataSize 100 is not the same 196608"));
}

// Refusals: more than a block, a disabled cache, an unsized cache, a null identity.
TEST(ComplexMemoryCache, RefusesWhatItCannotHold) {
  LogCapture log;
  Ptr<ComplexMemoryCache> cache = SmallCache(2);
  const auto big = Block(65, 1);
  EXPECT_FALSE(cache->GrabItem(big.data(), 65, Key(1, 0)));
  EXPECT_TRUE(log.Contains("ComplexMemoryCache::GrabItem() - Error dataSize 65 is bigger than 64"));
  const auto a = Block(64, 1);
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(1, 0)));
  std::vector<uint8_t> out(65);
  // The key is cached, but a read of 65 bytes asks for more than the 64-byte block can hold.
  EXPECT_FALSE(cache->GetItem(out.data(), 65, Key(1, 0)));

  cache->SetEnabled(false);
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(1, 0)));
  EXPECT_FALSE(cache->GrabItem(a.data(), 64, Key(1, 1)));
  cache->SetEnabled(true);
  EXPECT_TRUE(Hits(*cache, Key(1, 0), a));  // disabling touched nothing

  Ptr<ComplexMemoryCache> unsized(new ComplexMemoryCache());
  unsized->SetEnabled(true);
  // A size of 0 is not refused as too big, so the store gets as far as looking for a slot and
  // fails there, as the message shows.
  EXPECT_FALSE(unsized->GrabItem(a.data(), 0, Key(1, 0)));
  EXPECT_TRUE(log.Contains("ComplexMemoryCache::GrabItem() Invalid slot"));
  EXPECT_FALSE(cache->GrabItem(a.data(), 64, SampleBlockKey{}));
}

TEST(ComplexMemoryCache, SetSizeForgetsEveryBlock) {
  Ptr<ComplexMemoryCache> cache = SmallCache(4);
  const auto a = Block(64, 1);
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(1, 0)));
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(1, 1)));
  // The sizes are the ones already in use: even a call that changes nothing in the layout empties
  // the cache.
  cache->SetSize(cache->GetTotalBytes(), cache->GetBlockSize());
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(1, 0)));
  EXPECT_FALSE(cache->GetItem(out.data(), 64, Key(1, 1)));
  // 96 bytes in blocks of 32 make three slots. The store below then takes just the first 32 bytes
  // of the 64-byte source.
  cache->SetSize(3 * 32, 32);
  EXPECT_EQ(cache->GetSlotCount(), 3);
  EXPECT_FALSE(cache->GetItem(out.data(), 32, Key(1, 0)));
  EXPECT_TRUE(cache->GrabItem(a.data(), 32, Key(1, 0)));
}

// Block numbers far apart that share an index bucket stay apart.
TEST(ComplexMemoryCache, BlocksSharingABucketAreToldApart) {
  // Four slots for three blocks: nothing is replaced here, so a miss or wrong bytes could only
  // come from looking up the wrong key.
  Ptr<ComplexMemoryCache> cache = SmallCache(4);
  const auto a = Block(64, 1), b = Block(64, 2), c = Block(64, 3);
  ASSERT_TRUE(cache->GrabItem(a.data(), 64, Key(1, 5)));
  ASSERT_TRUE(cache->GrabItem(b.data(), 64, Key(1, 1005)));
  ASSERT_TRUE(cache->GrabItem(c.data(), 64, Key(2, 5)));
  EXPECT_TRUE(Hits(*cache, Key(1, 5), a));
  EXPECT_TRUE(Hits(*cache, Key(1, 1005), b));
  EXPECT_TRUE(Hits(*cache, Key(2, 5), c));
}

TEST(ComplexMemoryCache, ConfigureInstallsAWholeNumberOfBlocks) {
  LogCapture log;
  ComplexMemoryCache::Configure(1);
  Ptr<ComplexMemoryCache> cache = ComplexMemoryCache::GetCache();
  ASSERT_TRUE(cache);
  // 1 MiB is 5 1/3 blocks of 192 KiB: six blocks.
  EXPECT_EQ(cache->GetTotalBytes(), 6 * 196608);
  EXPECT_EQ(cache->GetSlotCount(), 6);
  EXPECT_EQ(cache->GetBlockSize(), 196608);
  EXPECT_TRUE(cache->IsEnabled());
  EXPECT_EQ(GetSampleBlockCache(), static_cast<SampleBlockCache*>(cache.get()));
  EXPECT_TRUE(log.Contains("Cache Configure finished"));
  // Takes the cache out of the process-wide place again, so that tests running later in this
  // process do not read through it.
  ComplexMemoryCache::Remove();
  EXPECT_EQ(GetSampleBlockCache(), nullptr);
  EXPECT_FALSE(ComplexMemoryCache::GetCache());
}

// A sox-made file read through the cache gives sox's samples, and the second read
// comes from the cache.
TEST(ComplexMemoryCache, WaveSoundReadsThroughTheCache) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-blockcache");
  const auto path = folder.Path() / "sweep.wav";
  ASSERT_TRUE(sound_test::MakeSoxFile(path, 48000, 2, 16, "3"));
  Ptr<ComplexMemoryCache> cache = SmallCache(8, ComplexMemoryCache::kBlockSize);
  // Declared after the cache and before the sound, so on leaving the test the sound goes first,
  // then this object, and the cache last.
  sound_test::ScopedBlockCache installed(cache.get());
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
  // Gives the sound a non-null identity, since the cache refuses blocks without one.
  sound->SetGuid(MediaGuid(0x11, 0x22));
  const std::vector<uint8_t> expected = sound_test::SoxChannel(path, 1, 16, folder.Path());
  ASSERT_FALSE(expected.empty());
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint8_t> out(expected.size());
    const int64_t frames = sound->GetNumSamples();
    // Samples are 2 bytes wide, hence the byte offset at * 2. The last read is cut to the frames
    // that remain, so nothing is written past the end of the buffer.
    for (int64_t at = 0; at < frames; at += 10000) {
      const int32_t n = int32_t(std::min<int64_t>(10000, frames - at));
      ASSERT_TRUE(sound->ReadSamples(BaseWaveSound::ReadPath::kCached, out.data() + at * 2, at, n, 1, 2));
    }
    EXPECT_EQ(out, expected) << "pass " << pass;
  }
  // Both counters must have moved. Matching samples alone would also result from reads that went
  // straight to the file.
  EXPECT_GT(cache->GetStoreCount(), 0);
  EXPECT_GT(cache->GetHitCount(), 0);
}

}  // namespace
