#include "media/store/MediaGuidIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

VMedia* FakeMedia(uintptr_t n) { return reinterpret_cast<VMedia*>(n * 16); }

// Random entries, replacements and removals over a few hundred identities (the null
// one, identities that differ in one half only, and many that share a home slot as the
// table grows and shrinks in use), checked against std::map after every step: removal
// must move back the slots after a freed one, across the end of the table too.
TEST(MediaGuidIndex, AgreesWithAnOrderedMapThroughEntriesAndRemovals) {
  std::vector<MediaGuid> keys = {MediaGuid()};
  for (uint64_t i = 1; i <= 100; ++i) keys.emplace_back(0, i);
  for (uint64_t i = 1; i <= 100; ++i) keys.emplace_back(i << 32, 0);
  for (uint64_t i = 1; i <= 100; ++i) keys.emplace_back(0x0000000F00000000ull | i, i * 2654435761u);
  std::mt19937 random(86);
  MediaGuidIndex index;
  std::map<MediaGuid, VMedia*> model;
  for (int step = 0; step < 40000; ++step) {
    const MediaGuid& key = keys[random() % keys.size()];
    const unsigned what = random() % 10;
    if (what < 5) {
      VMedia* media = what == 0 ? nullptr : FakeMedia(uintptr_t(step) + 1);
      ASSERT_TRUE(index.Insert(key, media, media));
      model[key] = media;
    } else if (what < 9) {
      index.Remove(key);
      model.erase(key);
    } else if (step % 1000 == 999) {
      index.Clear();
      model.clear();
    }
    ASSERT_EQ(index.GetCount(), model.size()) << step;
    if (step % 97 == 0 || what >= 5) {
      for (const MediaGuid& k : keys) {
        VMedia* found = FakeMedia(7);
        const auto it = model.find(k);
        VMedia* fetched = FakeMedia(7);
        ASSERT_EQ(index.Find(k, &found), it != model.end()) << step;
        ASSERT_EQ(index.FindAndFetch(k, &fetched), it != model.end()) << step;
        if (it != model.end()) {
          ASSERT_EQ(found, it->second) << step;
          ASSERT_EQ(fetched, it->second) << step;
        }
      }
    }
  }
}

TEST(MediaGuidIndex, HoldsAHundredThousandIdentitiesAndReservesAhead) {
  MediaGuidIndex index;
  ASSERT_TRUE(index.Reserve(100000));
  for (uint32_t n = 0; n < 100000; ++n) ASSERT_TRUE(index.Insert(MediaGuid(0x0000000F00000000ull, n * 2654435761u + 1), FakeMedia(n + 1)));
  EXPECT_EQ(index.GetCount(), 100000u);
  for (uint32_t n = 0; n < 100000; n += 7) {
    VMedia* media = nullptr;
    ASSERT_TRUE(index.Find(MediaGuid(0x0000000F00000000ull, n * 2654435761u + 1), &media));
    EXPECT_EQ(media, FakeMedia(n + 1));
  }
  EXPECT_FALSE(index.Find(MediaGuid(0x0000000E00000000ull, 1), nullptr));
}

}  // namespace
