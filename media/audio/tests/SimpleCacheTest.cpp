// SimpleCache: the newest bytes of the byte ring.
#include "media/audio/SimpleCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SimpleCache, KeepsTheNewestBytes) {
  SimpleCache cache(8);
  EXPECT_STREQ(cache.GetClassName(), "SimpleCache");
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  cache.Write(data.data(), 12);  // more than the size: exactly the last 8
  std::vector<uint8_t> out(8);
  cache.ReadLatest(8, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));
  cache.Write(data.data(), 3);  // 1, 2, 3 over the oldest
  cache.ReadLatest(8, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{8, 9, 10, 11, 12, 1, 2, 3}));
  std::vector<uint8_t> wide(10, 0xEE);
  cache.ReadLatest(10, wide.data());  // beyond the size: zeros in front
  EXPECT_EQ(wide, (std::vector<uint8_t>{0, 0, 8, 9, 10, 11, 12, 1, 2, 3}));
  cache.Write(data.data() + 3, 6);  // wraps: 4..8 up to the end, 9 at the start
  cache.ReadLatest(4, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{6, 7, 8, 9}));
}

}  // namespace
