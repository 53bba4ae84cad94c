// Identities made and named from many threads at once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/store/MediaGuid.h"
#include "media/store/tests/FakeMediaGuidServices.h"

namespace {

TEST(MediaGuidStress, ThreadsAllocatingAtOnceNeverShareACounterValue) {
  FakeMediaGuidServices services;
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<MediaGuid>> made(kThreads);
  std::vector<int> badNames(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const MediaGuid g = (i % 4 == 3) ? AllocMediaGuid(0, 2) : AllocMediaGuid(0);
        made[t].push_back(g);
        // Each thread names its files in its own buffers while others do the same.
        if (MediaGuid::FromFileName(g.MakeWavFileName(u"Take", t)) != g) ++badNames[t];
        if (t == 0 && i % 100 == 0) MediaGuid::SetHumanReadableFilenameInsert(u"X:\\Projects\\Reel.quillon");
        if (t == 1) AllocUniqueId32();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint64_t> counters;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(badNames[t], 0);
    for (const MediaGuid& g : made[t]) counters.insert(g.GetSecond() & 0xFFFF);
  }
  // 16,000 allocations, a quarter of them reserving two values, plus 2,000 unique ids:
  // 22,000 counter values; each identity took its own.
  EXPECT_EQ(counters.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(GetMediaGuidCounter(), 22000u);
  EXPECT_GE(services.counter.value_or(0), 22000u);
  EXPECT_LT(services.counter.value_or(0), 22000u + 256u);
}

}  // namespace
