// Threads of one program and two store objects over one file (two programs) write at
// once; every value written must be in the file at the end.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

using plat::reg::Hive;
using plat::reg::Store;

std::u16string Name(int thread, int i) {
  std::string n = "t" + std::to_string(thread) + " v" + std::to_string(i);
  return std::u16string(n.begin(), n.end());
}

TEST(RegistryStoreStress, ConcurrentWritersLoseNothing) {
  ScopedTempFolder dir;
  constexpr int kThreads = 4;
  constexpr int kValues = 60;
  Store first(Hive::Machine, dir / "machine.reg");
  Store second(Hive::Machine, dir / "machine.reg");  // as another program would
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Store& store = t % 2 == 0 ? first : second;
      for (int i = 0; i < kValues; ++i) {
        if (i % 10 == 0) {
          Store::Batch batch(store);
          store.SetDword(u"Software\\Quillon\\GUID", Name(t, i), static_cast<uint32_t>(i));
          store.SetString(u"Software\\Quillon\\Threads", Name(t, i), u"x");
        } else {
          ASSERT_TRUE(store.SetDword(u"Software\\Quillon\\GUID", Name(t, i), static_cast<uint32_t>(i)));
        }
        store.GetDword(u"Software\\Quillon\\GUID", Name((t + 1) % kThreads, i));
      }
    });
  }
  for (auto& th : threads) th.join();
  Store reader(Hive::Machine, dir / "machine.reg");
  EXPECT_EQ(reader.Values(u"Software\\Quillon\\GUID").size(), static_cast<std::size_t>(kThreads * kValues));
  EXPECT_EQ(reader.Values(u"Software\\Quillon\\Threads").size(), static_cast<std::size_t>(kThreads * kValues / 10));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(reader.GetDword(u"Software\\Quillon\\GUID", Name(t, i)), static_cast<uint32_t>(i)) << t << " " << i;
}

// Counters advanced by threads of two programs at once: every update starts from the
// value the one before it stored, so each hands out a value of its own.
TEST(RegistryStoreStress, UpdatesOfOneValueNeverStartFromTheSameValue) {
  ScopedTempFolder dir;
  constexpr int kThreads = 4;
  constexpr int kUpdates = 100;
  Store first(Hive::Machine, dir / "machine.reg");
  Store second(Hive::Machine, dir / "machine.reg");
  std::vector<std::vector<uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Store& store = t % 2 == 0 ? first : second;
      for (int i = 0; i < kUpdates; ++i) {
        uint32_t taken = 0;
        ASSERT_TRUE(store.UpdateDword(u"Software\\Quillon\\GUID", u"SoundIndex", [&](std::optional<uint32_t> v) {
          taken = v.value_or(0);
          return taken + 1;
        }));
        seen[size_t(t)].push_back(taken);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& values : seen) all.insert(values.begin(), values.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kUpdates));
  Store third(Hive::Machine, dir / "machine.reg");
  EXPECT_EQ(third.GetDword(u"Software\\Quillon\\GUID", u"SoundIndex"), uint32_t(kThreads * kUpdates));
}

}  // namespace
