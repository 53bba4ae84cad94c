// ComplexMemoryCache under several threads: every hit delivers the bytes of the block
// asked for, while stores replace slots that others read.
#include "media/audio/ComplexMemoryCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBlock = 256;

// Each byte is the low 8 bits of file * 31 + offset * 7 + i, so file 1, offset 2 starts at 45. For
// files 0 to 2 and offsets 0 to 39 no two blocks share a first byte, so bytes delivered for the
// wrong key cannot compare equal to the expected ones.
void FillBlock(std::vector<uint8_t>& block, int32_t file, int32_t offset) {
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(file * 31 + offset * 7 + int32_t(i));
}

TEST(ComplexMemoryCacheStress, HitsAlwaysCarryTheirOwnBlock) {
  Ptr<ComplexMemoryCache> cache(new ComplexMemoryCache());
  cache->SetSize(16 * kBlock, kBlock);  // far fewer slots than blocks in use
  cache->SetEnabled(true);
  std::atomic<int> wrong{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> block(kBlock), expected(kBlock), out(kBlock);
      uint32_t seed = 12345u + uint32_t(t);
      for (int i = 0; i < 4000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t file = int32_t((seed >> 8) % 3);
        const int32_t offset = int32_t((seed >> 16) % 40);
        const SampleBlockKey key{MediaGuid(1, uint64_t(file) + 1), offset, 0};
        FillBlock(expected, file, offset);
        if (cache->GetItem(out.data(), kBlock, key)) {
          ++hits;
          if (out != expected) ++wrong;
        } else {
          // The result is ignored on purpose: another thread may have stored the same block since
          // the miss, and a block that is already cached is refused.
          cache->GrabItem(expected.data(), kBlock, key);
        }
      }
    });
  }
  // The counters are final only once every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0);
}

}  // namespace
