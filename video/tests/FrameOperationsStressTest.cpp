// Line flips and field swaps on several threads at once: each call has its own scratch,
// so frames of different threads never mix (the thread sanitizer runs this program).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "video/FrameOperations.h"

TEST(FrameOperationsStressTest, FlipsOnFourThreadsKeepTheirOwnLines) {
  constexpr int kLines = 64;
  constexpr std::size_t kLineBytes = 3840;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      std::vector<uint8_t> frame(kLineBytes * kLines);
      for (int line = 0; line < kLines; ++line)
        std::fill_n(frame.begin() + std::ptrdiff_t(line * kLineBytes), kLineBytes, uint8_t(t * 64 + line));
      for (int round = 0; round < 200; ++round) {
        FlipLinesInPlace(kLines, kLineBytes, frame.data());
        SwapFields(frame.data(), kLineBytes, kLines);
      }
      // An even number of flips and swaps: the frame is as it was.
      for (int line = 0; line < kLines; ++line)
        for (std::size_t i = 0; i < kLineBytes; ++i)
          if (frame[line * kLineBytes + i] != uint8_t(t * 64 + line)) ++wrong[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
}
