// Threads borrowing from one buffer pool at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/ThreadSafeDynamicBufferPool.h"

namespace {

TEST(ThreadSafeDynamicBufferPool, ThreadsNeverShareABuffer) {
  // Six threads compete for three buffers, so some must wait and every buffer passes from thread
  // to thread.
  ThreadSafeDynamicBufferPool pool(3);
  std::atomic<bool> clash{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        AutoThreadSafeDynamicBufferPoolAllocator borrow(pool);
        uint8_t* block = borrow.GetBuffer(256);
        if (block == nullptr) {
          clash = true;
          return;
        }
        // Each thread fills the block with its own number and yields, giving others a chance to
        // run. A foreign value found afterwards proves the block was shared.
        std::memset(block, t, 256);
        std::this_thread::yield();
        for (int k = 0; k < 256; ++k) {
          if (block[k] != t) clash = true;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(clash.load());
}

}  // namespace
