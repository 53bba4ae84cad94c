// Long randomised runs of mixed operations on the sorted containers, checked against
// the standard library's ordered sets: same contents and the same order at every check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/HashTable.h"
#include "base/SortedList.h"
#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"
#include "ContainerTestSupport.h"

using testing_support::K;
using testing_support::Key;

namespace {

#if defined(ORVIX_ASAN_BUILD) || defined(ORVIX_TSAN_BUILD)
constexpr int kOperations = 100000;  // the sanitizer builds run unoptimised
#else
constexpr int kOperations = 1000000;
#endif
constexpr int kCheckEvery = 10000;
constexpr int kKeys = 4096;

// The element that a miss leaves the position on: the greatest element below the
// key, or the last element when none is below.
int ExpectedLanding(const std::set<int>& oracle, int key) {
  auto it = oracle.lower_bound(key);
  if (it == oracle.begin()) return *oracle.rbegin();
  return *std::prev(it);
}

// The element that follows `key` circularly (the first after the last).
int Following(const std::set<int>& oracle, int key) {
  auto it = oracle.upper_bound(key);
  return it == oracle.end() ? *oracle.begin() : *it;
}

TEST(ContainerOracle, SortedTreeMatchesStdSet) {
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> keyOf(0, kKeys - 1);
  std::uniform_int_distribution<int> opOf(0, 99);
  using Tree = SortedTree<Ptr<Key>>;
  Ptr<Tree> tree(new Tree());
  std::set<int> oracle;
  for (int step = 1; step <= kOperations; ++step) {
    const int key = keyOf(rng);
    const int op = opOf(rng);
    Tree::Position pos;
    if (op < 40) {
      if (oracle.count(key) != 0) {
        if (op == 0) {
          EXPECT_THROW(tree->Insert(K(key)), NonFatalException);
        }
      } else {
        tree->Insert(K(key));
        oracle.insert(key);
      }
    } else if (op < 70) {
      const bool found = tree->Find(K(key), pos);
      ASSERT_EQ(found, oracle.count(key) != 0) << "step " << step;
      if (oracle.empty()) {
        ASSERT_FALSE(pos);
      } else {
        ASSERT_EQ(Tree::GetAt(pos)->value, found ? key : ExpectedLanding(oracle, key)) << "step " << step;
      }
    } else if (op < 98) {
      if (tree->Find(K(key), pos)) {
        tree->Remove(pos);
        oracle.erase(key);
        if (oracle.empty()) {
          ASSERT_FALSE(pos);
        } else {
          ASSERT_EQ(Tree::GetAt(pos)->value, Following(oracle, key)) << "step " << step;
        }
      }
    } else if (!oracle.empty()) {
      // A short walk backwards and forwards from an element.
      tree->Find(K(key), pos);
      int here = Tree::GetAt(pos)->value;
      auto it = oracle.find(here);
      for (int i = 0; i < 8 && pos; ++i) {
        Ptr<Key> prev = tree->GetPrev(pos);
        if (it == oracle.begin()) {
          ASSERT_FALSE(pos);
        } else {
          --it;
          ASSERT_EQ(prev->value, *it);
        }
      }
    }
    if (step % kCheckEvery == 0) {
      ASSERT_EQ(tree->GetCount(), static_cast<int32_t>(oracle.size())) << "step " << step;
      auto expected = oracle.begin();
      for (Ptr<Key> item = tree->GetFirst(pos); pos; item = tree->GetNext(pos), ++expected) {
        ASSERT_NE(expected, oracle.end());
        ASSERT_EQ(item->value, *expected) << "step " << step;
      }
      ASSERT_EQ(expected, oracle.end());
    }
  }
}

TEST(ContainerOracle, SortedTreeHeightAfterInsertionsStaysLogarithmic) {
  std::mt19937 rng(7);
  using Tree = SortedTree<Ptr<Key>>;
  Ptr<Tree> tree(new Tree());
  std::set<int> seen;
  const int n = kOperations / 10;
  while (static_cast<int>(seen.size()) < n) {
    const int key = static_cast<int>(rng() & 0x7FFFFFFF);
    if (seen.insert(key).second) tree->Insert(K(key));
  }
  EXPECT_EQ(tree->MeasuredHeight(), tree->Height());
  EXPECT_LE(tree->Height(), 1.45 * std::log2(static_cast<double>(n) + 2));
  Ptr<Tree> ascending(new Tree());
  for (int i = 0; i < n; ++i) ascending->Insert(K(i));
  EXPECT_LE(ascending->Height(), 1.45 * std::log2(static_cast<double>(n) + 2));
}

TEST(ContainerOracle, SortedTreeSTLMatchesStdSet) {
  std::mt19937 rng(1216);
  std::uniform_int_distribution<int> keyOf(0, kKeys - 1);
  std::uniform_int_distribution<int> opOf(0, 99);
  using Set = SortedTreeSTL<Ptr<Key>>;
  Ptr<Set> set(new Set());
  std::set<int> oracle;
  for (int step = 1; step <= kOperations; ++step) {
    const int key = keyOf(rng);
    const int op = opOf(rng);
    Set::Position pos;
    if (op < 40) {
      pos = set->Insert(K(key));
      oracle.insert(key);
      ASSERT_EQ(set->GetAt(pos)->value, key);
    } else if (op < 70) {
      const bool found = set->Find(K(key), pos);
      ASSERT_EQ(found, oracle.count(key) != 0) << "step " << step;
      if (!oracle.empty()) {
        ASSERT_EQ(set->GetAt(pos)->value, found ? key : ExpectedLanding(oracle, key));
      }
    } else if (op < 98) {
      if (set->Find(K(key), pos)) {
        set->Remove(pos);
        oracle.erase(key);
        if (oracle.empty()) {
          ASSERT_FALSE(pos.valid);
        } else {
          ASSERT_EQ(set->GetAt(pos)->value, Following(oracle, key)) << "step " << step;
        }
      }
    } else if (!oracle.empty()) {
      set->Find(K(key), pos);
      auto it = oracle.find(set->GetAt(pos)->value);
      for (int i = 0; i < 8; ++i) {
        Ptr<Key> next = set->GetNextWrap(pos);
        if (++it == oracle.end()) it = oracle.begin();
        ASSERT_EQ(next->value, *it);
      }
    }
    if (step % kCheckEvery == 0) {
      ASSERT_EQ(set->GetCount(), static_cast<int32_t>(oracle.size()));
      auto expected = oracle.begin();
      for (Ptr<Key> item = set->GetHead(pos); item; item = set->GetNext(pos), ++expected) {
        ASSERT_NE(expected, oracle.end());
        ASSERT_EQ(item->value, *expected) << "step " << step;
      }
      ASSERT_EQ(expected, oracle.end());
    }
  }
}

// An element with a serial number, to check the order among equal keys.
class Tagged : public Key {
 public:
  Tagged(int value, int serial) : Key(value), serial(serial) {}
  int serial;
};

TEST(ContainerOracle, SortedListMatchesStdMultiset) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> keyOf(0, 63);
  using List = SortedList<Ptr<Tagged>>;
  List list;
  // Ordered by key, the most recent first among equal keys.
  std::multiset<std::pair<int, int>> oracle;
  constexpr int kLimit = 256;
  for (int step = 1; step <= kOperations; ++step) {
    const int key = keyOf(rng);
    if (static_cast<int>(oracle.size()) >= kLimit) {
      list.RemoveAll();
      oracle.clear();
    }
    List::Position at = list.Insert(Ptr<Tagged>(new Tagged(key, step)));
    oracle.insert({key, -step});
    ASSERT_EQ(PtrCast<Tagged>(at->item)->serial, step);
    if (step % 1000 == 0) {
      ASSERT_EQ(list.GetCount(), static_cast<int32_t>(oracle.size()));
      auto expected = oracle.begin();
      List::Position pos;
      for (Ptr<Tagged> item = list.GetFirst(pos); item; item = list.GetNext(pos), ++expected) {
        ASSERT_NE(expected, oracle.end());
        ASSERT_EQ(item->value, expected->first) << "step " << step;
        ASSERT_EQ(-item->serial, expected->second) << "step " << step;
      }
      ASSERT_EQ(expected, oracle.end());
    }
  }
}

TEST(ContainerOracle, HashTableMatchesStdSet) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> keyOf(0, 3 * kKeys);
  std::uniform_int_distribution<int> opOf(0, 99);
  using Table = HashTable<Ptr<Key>, 1000>;
  Ptr<Table> table(new Table());
  std::set<int> oracle;
  for (int step = 1; step <= kOperations; ++step) {
    const int key = keyOf(rng);
    const int op = opOf(rng);
    Table::Position pos;
    if (op < 45) {
      if (oracle.insert(key).second) table->Insert(K(key));
    } else if (op < 75) {
      ASSERT_EQ(table->Find(K(key), pos), oracle.count(key) != 0) << "step " << step;
      if (oracle.count(key) != 0) {
        ASSERT_EQ(table->GetAt(pos)->value, key);
      }
    } else if (op < 99) {
      if (table->Find(K(key), pos)) {
        ASSERT_TRUE(table->Remove(pos));
        oracle.erase(key);
      }
    } else if (step % 97 == 0) {
      table->RemoveAll();
      oracle.clear();
    }
    if (step % (kCheckEvery * 10) == 0) {
      int32_t total = 0;
      std::set<int> seen;
      for (int b = 0; b < 1000; ++b) {
        const SortedTree<Ptr<Key>>& bucket = table->GetBucket(b);
        total += bucket.GetCount();
        SortedTree<Ptr<Key>>::Position p;
        int last = -1;
        for (Ptr<Key> item = bucket.GetFirst(p); p; item = bucket.GetNext(p)) {
          ASSERT_EQ(Table::BucketIndex(item->GetHashValue()), b);
          ASSERT_GT(item->value, last);
          last = item->value;
          seen.insert(item->value);
        }
      }
      ASSERT_EQ(total, static_cast<int32_t>(oracle.size())) << "step " << step;
      ASSERT_EQ(seen, oracle) << "step " << step;
    }
  }
}

}  // namespace
