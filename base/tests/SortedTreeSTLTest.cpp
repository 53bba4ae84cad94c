/*
 * Checks the set-backed sorted container through positions that carry a valid flag beside their
 * place in the set. Make builds a set, a test moves or damages a position, and Walk reads the
 * contents back to show what the operation left behind. Error cases run from one table, each on
 * its own set of 1, 2, 3. The remaining tests cover the empty set, equal elements, missed
 * searches, wrapping steps, removal and the order of empty handles.
 */
#include "base/SortedTreeSTL.h"

#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::K;
using testing_support::Key;

namespace {

using Set = SortedTreeSTL<Ptr<Key>>;
using Pos = Set::Position;

std::vector<int> Walk(const Set& set) {
  std::vector<int> values;
  Pos pos;
  for (Ptr<Key> item = set.GetHead(pos); item; item = set.GetNext(pos)) values.push_back(item->value);
  return values;
}

// Inserts in the order given, so the argument list need not be sorted. A repeated value would add
// nothing, because an equal element is not inserted twice.
Ptr<Set> Make(std::initializer_list<int> values) {
  Ptr<Set> set(new Set());
  for (int v : values) set->Insert(K(v));
  return set;
}

// One misuse and the report it must cause: line and message are compared with the raised error,
// and name labels the trace when a case fails.
struct ErrorCase {
  const char* name;
  int line;
  std::u16string message;
  std::function<void(Set&)> action;
};

// A position past the last element: at the end, flag cleared.
Pos PastEnd(const Set& s) {
  Pos p;
  // The loop ends on the empty handle that GetNext returns when it steps off the last element.
  // That step also clears the flag, yet the table expects the end to be reported ahead of the
  // flag: 191 for GetNext, not 192.
  s.GetHead(p);
  while (s.GetNext(p)) {
  }
  return p;
}
// A position on an element with its flag cleared.
Pos Invalidated(const Set& s) {
  Pos p;
  s.GetHead(p);
  // The place in the set is still the first element, so the cleared flag is the sole reason for a
  // refusal.
  p.valid = false;
  return p;
}

TEST(SortedTreeSTL, ErrorTableNumbersAndTexts) {
  const std::u16string list = u"Illegal position used in list";
  const std::u16string tree = u"Illegal position used in tree";
  const std::vector<ErrorCase> cases = {
      {"Find empty handle", 87, u"Illegal item used to search", [](Set& s) { Pos p; s.Find(Ptr<Key>(), p); }},
      {"Insert empty handle", 142, u"Trying to insert an illegal value", [](Set& s) { s.Insert(Ptr<Key>()); }},
      {"GetNext at end", 191, list, [](Set& s) { Pos p = PastEnd(s); s.GetNext(p); }},
      {"GetNext flag cleared", 192, tree, [](Set& s) { Pos p = Invalidated(s); s.GetNext(p); }},
      {"GetPrev at end", 213, list, [](Set& s) { Pos p = PastEnd(s); s.GetPrev(p); }},
      {"GetPrev flag cleared", 214, tree, [](Set& s) { Pos p = Invalidated(s); s.GetPrev(p); }},
      {"GetNextWrap at end", 241, list, [](Set& s) { Pos p = PastEnd(s); s.GetNextWrap(p); }},
      {"GetNextWrap flag cleared", 242, tree, [](Set& s) { Pos p = Invalidated(s); s.GetNextWrap(p); }},
      {"GetPrevWrap at end", 261, list, [](Set& s) { Pos p = PastEnd(s); s.GetPrevWrap(p); }},
      {"GetPrevWrap flag cleared", 262, tree, [](Set& s) { Pos p = Invalidated(s); s.GetPrevWrap(p); }},
      {"Remove at end", 283, tree, [](Set& s) { Pos p = PastEnd(s); s.Remove(p); }},
      {"Remove flag cleared", 284, tree, [](Set& s) { Pos p = Invalidated(s); s.Remove(p); }},
      {"Remove position of another set", 284, tree, [](Set& s) {
         // The other set stays alive during the call and its position has the flag set, so the
         // refusal must come from the position belonging elsewhere.
         Ptr<Set> other = Make({2});
         Pos p;
         other->GetHead(p);
         s.Remove(p);
       }},
      {"GetNext default position", 192, tree, [](Set& s) { Pos p; s.GetNext(p); }},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for each case keeps one misuse from affecting the next, and the walk below shows
    // that the refused call changed nothing.
    Ptr<Set> set = Make({1, 2, 3});
    ExpectContainerError([&] { c.action(*set); }, "SortedTreeSTL", c.line, c.message);
    EXPECT_EQ(Walk(*set), (std::vector<int>{1, 2, 3}));
  }
}

// On an empty set, stepping with a cleared flag returns an empty handle. The same kind of position
// on a filled set raises an error, as the default position case in the table shows, so emptiness
// takes precedence over the flag.
TEST(SortedTreeSTL, StepsOnAnEmptySetEndQuietly) {
  Set set;
  Pos pos;
  EXPECT_FALSE(set.GetHead(pos));
  EXPECT_FALSE(pos.valid);
  EXPECT_FALSE(set.GetNext(pos));
  EXPECT_FALSE(set.GetPrev(pos));
  EXPECT_FALSE(set.GetNextWrap(pos));
  EXPECT_FALSE(set.GetPrevWrap(pos));
  EXPECT_FALSE(pos.valid);
  EXPECT_FALSE(set.Find(K(1), pos));
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_STREQ(set.GetClassName(), "Sorted TreeSTL");
}

TEST(SortedTreeSTL, SecondInsertOfAnEqualElementDesignatesTheFirst) {
  Ptr<Set> set(new Set());
  Ptr<Key> first = K(5);
  set->Insert(first);
  Pos pos = set->Insert(K(5));
  EXPECT_TRUE(pos.valid);
  // The returned position leads to the object inserted first. The second five is not stored, so
  // the count stays at 1.
  EXPECT_EQ(set->GetAt(pos).get(), first.get());
  EXPECT_EQ(set->GetCount(), 1);
}

TEST(SortedTreeSTL, FindMissLandsOnThePredecessorOrTheLast) {
  Ptr<Set> set = Make({10, 20, 30});
  Pos pos;
  EXPECT_FALSE(set->Find(K(25), pos));
  EXPECT_EQ(set->GetAt(pos)->value, 20);
  // Nothing precedes 5, so the position wraps backwards to the last element, 30.
  EXPECT_FALSE(set->Find(K(5), pos));
  EXPECT_EQ(set->GetAt(pos)->value, 30);
  EXPECT_TRUE(set->Find(K(30), pos));
  EXPECT_EQ(set->GetAt(pos)->value, 30);
}

TEST(SortedTreeSTL, WalksEndOrWrap) {
  Ptr<Set> set = Make({1, 2, 3});
  Pos pos;
  set->Find(K(3), pos);
  EXPECT_EQ(set->GetNextWrap(pos)->value, 1);
  EXPECT_EQ(set->GetPrevWrap(pos)->value, 3);
  set->GetHead(pos);
  EXPECT_FALSE(set->GetPrev(pos));
  EXPECT_FALSE(pos.valid);
  set->Find(K(3), pos);
  EXPECT_FALSE(set->GetNext(pos));
  EXPECT_FALSE(pos.valid);
  // Reading through an ended position returns an empty handle, whereas stepping from one raises an
  // error.
  EXPECT_FALSE(set->GetAt(pos));
}

TEST(SortedTreeSTL, RemoveMovesThePositionToTheFollowingElement) {
  Ptr<Set> set = Make({1, 2, 3});
  Pos pos;
  set->Find(K(2), pos);
  // Removing 2 from 1, 2, 3 leaves the position on 3, so a caller can go on removing without
  // searching again.
  set->Remove(pos);
  EXPECT_EQ(set->GetAt(pos)->value, 3);
  set->Remove(pos);  // the last: the position wraps to the first
  EXPECT_EQ(set->GetAt(pos)->value, 1);
  set->Remove(pos);  // the only element
  EXPECT_FALSE(pos.valid);
  EXPECT_TRUE(set->IsEmpty());
}

TEST(SortedTreeSTL, EmptyHandleSortsFirst) {
  GenericComparer<Ptr<Key>> less;
  EXPECT_TRUE(less(Ptr<Key>(), K(-100)));
  EXPECT_FALSE(less(K(-100), Ptr<Key>()));
  // Two empty handles are equivalent. A strict order must not put an item before itself, or the
  // set could not recognise equal elements.
  EXPECT_FALSE(less(Ptr<Key>(), Ptr<Key>()));
  EXPECT_TRUE(less(K(1), K(2)));
}

}  // namespace
