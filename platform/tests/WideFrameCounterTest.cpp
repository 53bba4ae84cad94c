// The 32-bit frame counter of a device widened to the cycles' 64-bit counter: through
// its wrap after 2^32 frames, and a counter that steps back, from the first reading on.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/CallbackAudio.h"

TEST(WideFrameCounter, GoesOnThroughTheWrapAndFollowsStepsBackAndForth) {
  struct Reading {
    uint32_t now;
    int64_t fromFirst;  // the wide counter's distance from its first value
  };
  const uint32_t top = 0xFFFFFF00u;
  const Reading readings[] = {
      {top - 512, 0},    {top - 256, 256},    {top, 512},
      {0x00000000u, 768},  // wrapped
      {0x00000100u, 1024},
      {uint32_t(0x00000200u - 1900u), 1280 - 1900},  // stepped back across the wrap
      {uint32_t(0x00000200u - 1900u + 0x7FFFFF00u), 1280 - 1900 + 0x7FFFFF00ll},  // almost half the counter on
  };
  plat::WideFrameCounter counter;
  const uint64_t first = counter.Widen(readings[0].now);
  EXPECT_GE(first, uint64_t(1) << 32) << "room below for steps back";
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.now);
    const uint64_t wide = r.now == readings[0].now && r.fromFirst == 0 ? first : counter.Widen(r.now);
    EXPECT_EQ(int64_t(wide - first), r.fromFirst);
    EXPECT_EQ(uint32_t(wide), r.now) << "the low bits are the device's";
    // Another thread's later reading, seen beside the last cycle's wide value.
    EXPECT_EQ(plat::WideFrameCounter::Beside(wide, r.now + 100u), wide + 100);
    EXPECT_EQ(plat::WideFrameCounter::Beside(wide, r.now - 100u), wide - 100);
  }
  // A device that starts at 0 and steps back at once stays above zero.
  plat::WideFrameCounter fresh;
  const uint64_t start = fresh.Widen(0);
  EXPECT_EQ(fresh.Widen(uint32_t(0) - 1900u), start - 1900);
}
