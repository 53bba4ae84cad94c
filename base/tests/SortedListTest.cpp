/*
 * Checks a sorted list of handles to int-valued keys: where an insertion lands, how a walk ends,
 * which errors are raised and what emptying releases. Walk turns a list into its values by
 * stepping a position from the first element until an empty handle comes back, so one comparison
 * covers both contents and order.
 */
#include "base/SortedList.h"

#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::K;
using testing_support::Key;

namespace {

using List = SortedList<Ptr<Key>>;

std::vector<int> Walk(const List& list) {
  std::vector<int> values;
  List::Position pos;
  for (Ptr<Key> item = list.GetFirst(pos); item; item = list.GetNext(pos)) values.push_back(item->value);
  return values;
}

TEST(SortedList, InsertionsWalkInAscendingOrder) {
  List list;
  list.Insert(K(5));
  list.Insert(K(3));
  list.Insert(K(9));
  EXPECT_EQ(Walk(list), (std::vector<int>{3, 5, 9}));
  EXPECT_EQ(list.GetCount(), 3);
  list.Insert(K(1));  // new head
  list.Insert(K(12));  // walked last
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 3, 5, 9, 12}));
  EXPECT_STREQ(list.GetClassName(), "Sorted List");
}

// The two fours have the same value, so the checks compare object addresses. The walk must read 2,
// newer, older, 6.
TEST(SortedList, NewestOfEqualElementsComesFirst) {
  List list;
  Ptr<Key> older = K(4);
  Ptr<Key> newer = K(4);
  list.Insert(K(2));
  list.Insert(older);
  list.Insert(K(6));
  List::Position at = list.Insert(newer);
  EXPECT_EQ(List::Position(at)->item.get(), newer.get());
  List::Position pos;
  list.GetFirst(pos);
  EXPECT_EQ(list.GetNext(pos).get(), newer.get());
  EXPECT_EQ(list.GetNext(pos).get(), older.get());
  // Equal to the head: the new one becomes the head.
  Ptr<Key> newestTwo = K(2);
  list.Insert(newestTwo);
  EXPECT_EQ(list.GetFirst(pos).get(), newestTwo.get());
}

TEST(SortedList, WalkEndsWithANullPositionThatCannotBeStepped) {
  List list;
  List::Position pos;
  EXPECT_FALSE(list.GetFirst(pos));
  EXPECT_FALSE(pos);
  list.Insert(K(1));
  list.GetFirst(pos);
  // With one element, the first step already leaves the list: it returns an empty handle and nulls
  // the position. That null position is what the error check below then steps.
  EXPECT_FALSE(list.GetNext(pos));
  EXPECT_FALSE(pos);
  ExpectContainerError([&] { list.GetNext(pos); }, "SortedList", 150, u"Illegal position used in list");
  // An empty handle is refused before the list changes, which the walk at the end of the test
  // confirms.
  ExpectContainerError([&] { list.Insert(Ptr<Key>()); }, "SortedList", 120, u"Trying to insert an illegal value");
  EXPECT_EQ(Walk(list), (std::vector<int>{1}));
}

TEST(SortedList, RemoveAllEmptiesAndKeepsReturnedHandlesValid) {
  List list;
  list.RemoveAll();
  list.Insert(K(1));
  list.Insert(K(2));
  List::Position pos;
  Ptr<Key> held = list.GetFirst(pos);
  list.RemoveAll();
  EXPECT_EQ(held->value, 1);
  // A count of 1 shows that the list has dropped its own reference and that held is the last
  // owner.
  EXPECT_EQ(held->GetReferenceCount(), 1);
  EXPECT_FALSE(list.GetFirst(pos));
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
