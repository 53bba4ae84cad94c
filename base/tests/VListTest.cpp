#include "base/VList.h"

#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::K;
using testing_support::Key;
using testing_support::LogCapture;

namespace {

using List = VList<Ptr<Key>>;
using Pos = List::Position;

std::vector<int> Walk(const List& list) {
  std::vector<int> values;
  Pos pos;
  for (Ptr<Key> item = list.GetFirst(pos); pos; item = list.GetNext(pos)) values.push_back(item ? item->value : -1);
  return values;
}

Ptr<List> Make(std::initializer_list<int> values) {
  Ptr<List> list(new List());
  for (int v : values) list->AddTail(K(v));
  return list;
}

struct ErrorCase {
  const char* name;
  int line;
  const char16_t* message;
  std::function<void(List&)> action;
};

TEST(VList, ErrorTableNumbersAndTexts) {
  const std::u16string illegal = u"Illegal position used in list";
  const std::vector<ErrorCase> cases = {
      {"GetNext null", 221, u"Illegal position used in list", [](List& l) { Pos p; l.GetNext(p); }},
      {"GetNextCircular null", 245, u"Illegal position used in list", [](List& l) { Pos p; l.GetNextCircular(p); }},
      {"GetPrev null", 261, u"Illegal position used in list", [](List& l) { Pos p; l.GetPrev(p); }},
      {"AddTail null item", 289, u"Trying to add a NULL item to list", [](List& l) { l.AddTail(Ptr<Key>()); }},
      {"InsertBefore null", 330, u"Illegal position used in list", [](List& l) { l.InsertBefore(Pos(), K(1)); }},
      {"SetAt null", 356, u"Illegal position used in list", [](List& l) { l.SetAt(Pos(), K(1)); }},
      {"InsertAfter null", 371, u"Illegal position used in list", [](List& l) { Pos p; l.InsertAfter(p, K(1)); }},
      {"RemoveItem null", 437, u"Illegal position used in list", [](List& l) { Pos p; l.RemoveItem(p); }},
      {"operator[] negative", 512, u"Index out of range in VList::operator[]", [](List& l) { l[-1]; }},
      {"operator[] count", 512, u"Index out of range in VList::operator[]", [](List& l) { l[l.GetCount()]; }},
      {"GetNthItem count", 533, u"Index out of range in VList::GetNthItem",
       [](List& l) { Pos p; l.GetNthItem(l.GetCount(), p); }},
      {"GetNthItem negative", 533, u"Index out of range in VList::GetNthItem", [](List& l) { Pos p; l.GetNthItem(-1, p); }},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<List> list = Make({1, 2, 3});
    ExpectContainerError([&] { c.action(*list); }, "VList", c.line, c.message);
    EXPECT_EQ(Walk(*list), (std::vector<int>{1, 2, 3}));  // unchanged after every error
    EXPECT_EQ(list->GetCount(), 3);
  }
  // On an empty list, a position from elsewhere meets the empty-list check.
  Ptr<List> empty(new List());
  Ptr<List> other = Make({9});
  Pos foreign = other->GetHeadPosition();
  ExpectContainerError([&] { empty->RemoveItem(foreign); }, "VList", 452,
                       u"List is empty but we have a valid position. VList::RemoveItem");
  ExpectContainerError([&] { (*empty)[0]; }, "VList", 512, u"Index out of range in VList::operator[]");
  EXPECT_EQ(other->GetCount(), 1);
}

// A list whose count disagrees with its ring, as only outside damage can make it.
class DamagedList : public List {
 public:
  Pos TakeHead() {
    Pos head = m_head;
    m_head.Release();
    return head;
  }
  void PutHead(const Pos& head) { m_head = head; }
};

TEST(VList, CountThatDisagreesWithTheRingIsReported) {
  Ptr<DamagedList> list(new DamagedList());
  list->AddTail(K(1));
  Pos head = list->TakeHead();
  ExpectContainerError([&] { list->AddTail(K(2)); }, "VList", 295,
                       u"No head position, but list contains elements.");
  ExpectContainerError([&] { (*list)[0]; }, "VList", 518, u"No valid head position exists");
  list->PutHead(head);
  EXPECT_EQ(Walk(*list), (std::vector<int>{1}));
}

TEST(VList, EmptyListAnswersNullsWithoutErrors) {
  List list;
  Pos pos = Make({5})->GetHeadPosition();
  EXPECT_FALSE(list.GetFirst(pos));
  EXPECT_FALSE(pos);
  pos = Make({5})->GetHeadPosition();
  EXPECT_FALSE(list.GetLast(pos));
  EXPECT_FALSE(pos);
  EXPECT_FALSE(list.GetHeadPosition());
  EXPECT_FALSE(list.GetAt(Pos()));
  EXPECT_EQ(list.GetCount(), 0);
  list.RemoveAll();
  EXPECT_STREQ(list.GetClassName(), "VList");
}

TEST(VList, ForwardWalkVisitsEveryItemOnceThenEnds) {
  Ptr<List> list = Make({1, 2, 3, 4});
  EXPECT_EQ(Walk(*list), (std::vector<int>{1, 2, 3, 4}));
  Pos pos;
  list->GetLast(pos);
  EXPECT_FALSE(list->GetNext(pos));
  EXPECT_FALSE(pos);
}

TEST(VList, CircularStepsWrapAndNeverEnd) {
  Ptr<List> list = Make({1, 2, 3});
  Pos pos = list->GetHeadPosition();
  EXPECT_EQ(list->GetPrev(pos)->value, 3);  // head's prev is the last node
  EXPECT_EQ(list->GetNextCircular(pos)->value, 1);
  for (int i = 0; i < 7; ++i) {
    list->GetNextCircular(pos);
    ASSERT_TRUE(pos);
  }
  Ptr<List> single = Make({8});
  Pos only = single->GetHeadPosition();
  EXPECT_EQ(single->GetNextCircular(only)->value, 8);
  EXPECT_EQ(single->GetPrev(only)->value, 8);
}

TEST(VList, NullItemsAreAcceptedWhereverAPositionIsGiven) {
  Ptr<List> list = Make({1, 2});
  Pos head = list->GetHeadPosition();
  EXPECT_TRUE(list->InsertBefore(head, Ptr<Key>()));
  Pos last;
  list->GetLast(last);
  EXPECT_TRUE(list->InsertAfter(last, Ptr<Key>()));
  Pos second = list->GetHeadPosition();
  list->GetNext(second);
  list->SetAt(second, Ptr<Key>());
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_EQ(Walk(*list), (std::vector<int>{-1, -1, 2, -1}));
}

TEST(VList, AddHeadOnEmptyListBehavesAsAddTail) {
  List list;
  ExpectContainerError([&] { list.AddHead(Ptr<Key>()); }, "VList", 289, u"Trying to add a NULL item to list");
  Pos pos = list.AddHead(K(2));
  EXPECT_EQ(pos, list.GetHeadPosition());
  Pos head = list.AddHead(Ptr<Key>());  // accepted on a non-empty list
  EXPECT_EQ(head, list.GetHeadPosition());
  EXPECT_FALSE(list.GetAt(head));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(VList, InsertBeforeHeadAndAfterLast) {
  Ptr<List> list = Make({2, 3});
  Pos head = list->GetHeadPosition();
  list->InsertBefore(head, K(1));
  EXPECT_EQ(list->GetAt(head)->value, 2);  // the position stays on the old head
  EXPECT_EQ(list->GetAt(list->GetHeadPosition())->value, 1);
  Pos last;
  list->GetLast(last);
  list->InsertAfter(last, K(4));
  EXPECT_EQ(list->GetAt(last)->value, 4);  // the position moves onto the new node
  Pos check;
  EXPECT_EQ(list->GetLast(check)->value, 4);
  EXPECT_EQ(Walk(*list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(VList, RemoveItemMovesThePosition) {
  Ptr<List> list = Make({1, 2, 3});
  Pos pos = list->GetHeadPosition();
  list->RemoveItem(pos);  // the head: the next node becomes the head
  EXPECT_EQ(list->GetAt(pos)->value, 2);
  EXPECT_EQ(list->GetHeadPosition(), pos);
  Pos last;
  list->GetLast(last);
  list->RemoveItem(last);  // the last: the position moves to the head
  EXPECT_EQ(last, list->GetHeadPosition());
  EXPECT_EQ(Walk(*list), (std::vector<int>{2}));
  list->RemoveItem(last);  // the only item
  EXPECT_FALSE(last);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->GetHeadPosition());
}

TEST(VList, KeptPositionOfARemovedNodeReadsNullAndEndsTheWalk) {
  Ptr<List> list = Make({1, 2, 3});
  Pos kept = list->GetHeadPosition();
  list->GetNext(kept);
  Pos remover = kept;
  list->RemoveItem(remover);
  EXPECT_FALSE(list->GetAt(kept));
  EXPECT_FALSE(list->GetNext(kept));
  EXPECT_FALSE(kept);
}

TEST(VList, RemovingADetachedOrForeignPositionIsRefused) {
  Ptr<List> list = Make({1, 2, 3});
  Pos stale = list->GetHeadPosition();
  list->GetNext(stale);
  Pos remover = stale;
  list->RemoveItem(remover);
  ExpectContainerError([&] { list->RemoveItem(stale); }, "VList", 437, u"Illegal position used in list");
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(Walk(*list), (std::vector<int>{1, 3}));

  Ptr<List> other = Make({7, 8});
  Pos foreign = other->GetHeadPosition();
  ExpectContainerError([&] { list->RemoveItem(foreign); }, "VList", 437, u"Illegal position used in list");
  ExpectContainerError([&] { list->InsertBefore(foreign, K(0)); }, "VList", 330, u"Illegal position used in list");
  ExpectContainerError([&] { list->InsertAfter(foreign, K(0)); }, "VList", 371, u"Illegal position used in list");
  EXPECT_EQ(Walk(*list), (std::vector<int>{1, 3}));
  EXPECT_EQ(Walk(*other), (std::vector<int>{7, 8}));
  EXPECT_EQ(other->GetCount(), 2);

  // With one item left, a foreign position must not empty the list.
  Ptr<List> single = Make({5});
  ExpectContainerError([&] { single->RemoveItem(foreign); }, "VList", 437, u"Illegal position used in list");
  EXPECT_EQ(Walk(*single), (std::vector<int>{5}));
}

TEST(VList, IndexAndNthItemAgree) {
  Ptr<List> list = Make({10, 11, 12, 13});
  EXPECT_EQ((*list)[3]->value, 13);
  Pos pos;
  EXPECT_EQ(list->GetNthItem(3, pos)->value, 13);
  EXPECT_EQ(list->GetAt(pos)->value, 13);
  EXPECT_EQ(list->GetNthItem(0, pos)->value, 10);
}

TEST(VList, NthItemWalkStoppedByANullItemIsLogged) {
  Ptr<List> list = Make({1, 2, 3});
  Pos second = list->GetHeadPosition();
  list->GetNext(second);
  list->SetAt(second, Ptr<Key>());
  LogCapture log;
  Pos pos;
  EXPECT_FALSE(list->GetNthItem(2, pos));
  EXPECT_TRUE(log.Contains("VList<class Ptr<class testing_support::Key> >::GetNthItem: failed to get nth item 2"))
      << log.Text();
}

TEST(VList, AppendListSharesTheItems) {
  Ptr<List> target = Make({1});
  Ptr<List> source = Make({2, 3});
  List::AppendList(*target, *source);
  EXPECT_EQ(Walk(*target), (std::vector<int>{1, 2, 3}));
  Pos a, b;
  target->GetLast(a);
  source->GetLast(b);
  EXPECT_EQ(target->GetAt(a).get(), source->GetAt(b).get());
  // Appending a list to itself appends the items it held once.
  List::AppendList(*source, *source);
  EXPECT_EQ(Walk(*source), (std::vector<int>{2, 3, 2, 3}));
}

TEST(VList, AssignmentReplacesContentsWithClones) {
  Ptr<List> target = Make({9, 9, 9});
  Ptr<List> source = Make({1, 2});
  *target = *source;
  EXPECT_EQ(Walk(*target), (std::vector<int>{1, 2}));
  Pos a, b;
  target->GetFirst(a);
  source->GetFirst(b);
  EXPECT_NE(target->GetAt(a).get(), source->GetAt(b).get());
}

TEST(VList, ItemsAreReleasedWhenTheListGoes) {
  WeakPtr<Key> watch;
  Pos kept;
  {
    Ptr<List> list = Make({1, 2});
    Ptr<Key> item = K(3);
    watch = item;
    kept = list->AddTail(item);
  }
  EXPECT_TRUE(watch.IsExpired());
  EXPECT_FALSE(kept->item);  // the kept node was detached by the destructor
}

}  // namespace
