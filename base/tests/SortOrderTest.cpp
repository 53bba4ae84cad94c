#include "base/SortOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/HashTable.h"
#include "base/SortedList.h"
#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"

namespace {

constexpr int64_t kDay = 86400;

// A position on a circular day whose "ahead of" relation is the circular one the
// program's time values use: a is before b when b is ahead of a by less than half a
// day.
struct DayPosition {
  int64_t raw;
  bool operator<(const DayPosition& other) const {
    const int64_t ahead = ((other.raw - raw) % kDay + kDay) % kDay;
    return ahead != 0 && ahead < kDay / 2;
  }
};

// An element keyed by a day position: its own operator< is the circular one, and it
// gives the sorted containers its raw count through SortKey.
class Cue : public VObject {
 public:
  explicit Cue(int64_t at) : at{at} {}
  int64_t SortKey() const { return at.raw; }
  bool operator<(const Cue& other) const { return at < other.at; }
  bool operator==(const Cue& other) const { return at.raw == other.at.raw; }
  uint32_t GetHashValue() const { return static_cast<uint32_t>(at.raw % 7); }
  DayPosition at;
};

const std::vector<int64_t> kAcrossTheDay = {80000, 0, 43200, 21600, 64800, 100, 86399, 43199};

std::vector<int64_t> Sorted() {
  std::vector<int64_t> v = kAcrossTheDay;
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SortOrder, CircularDayOrderIsNotAStrictWeakOrdering) {
  const DayPosition a{0}, b{kDay / 3}, c{2 * kDay / 3};
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_TRUE(c < a);  // a cycle: no ordered container can hold these consistently
}

TEST(SortOrder, SortedContainersOrderTimeKeysByRawValue) {
  SortedTree<Ptr<Cue>> tree;
  SortedTreeSTL<Ptr<Cue>> set;
  SortedList<Ptr<Cue>> list;
  HashTable<Ptr<Cue>, 1> table;  // one bucket: the whole order in one tree
  for (int64_t at : kAcrossTheDay) {
    tree.Insert(Ptr<Cue>(new Cue(at)));
    set.Insert(Ptr<Cue>(new Cue(at)));
    list.Insert(Ptr<Cue>(new Cue(at)));
    table.Insert(Ptr<Cue>(new Cue(at)));
  }
  std::vector<int64_t> fromTree, fromSet, fromList, fromTable;
  SortedTree<Ptr<Cue>>::Position tp;
  for (Ptr<Cue> c = tree.GetFirst(tp); tp; c = tree.GetNext(tp)) fromTree.push_back(c->at.raw);
  SortedTreeSTL<Ptr<Cue>>::Position sp;
  for (Ptr<Cue> c = set.GetHead(sp); c; c = set.GetNext(sp)) fromSet.push_back(c->at.raw);
  SortedList<Ptr<Cue>>::Position lp;
  for (Ptr<Cue> c = list.GetFirst(lp); c; c = list.GetNext(lp)) fromList.push_back(c->at.raw);
  const SortedTree<Ptr<Cue>>& bucket = table.GetBucket(0);
  for (Ptr<Cue> c = bucket.GetFirst(tp); tp; c = bucket.GetNext(tp)) fromTable.push_back(c->at.raw);
  EXPECT_EQ(fromTree, Sorted());
  EXPECT_EQ(fromSet, Sorted());
  EXPECT_EQ(fromList, Sorted());
  EXPECT_EQ(fromTable, Sorted());
  EXPECT_TRUE(tree.VerifySorted());
  for (int64_t at : kAcrossTheDay) {
    SortedTree<Ptr<Cue>>::Position p;
    EXPECT_TRUE(tree.Find(Ptr<Cue>(new Cue(at)), p)) << at;
    SortedTreeSTL<Ptr<Cue>>::Position q;
    EXPECT_TRUE(set.Find(Ptr<Cue>(new Cue(at)), q)) << at;
  }
}

}  // namespace
