/*
 * Checks a height-balanced tree of handles: its order, balance, error reports, copying and
 * freeing, and its faster paths FindKey, FillSorted and ForEach. Most tests build a tree with
 * Make, change it through positions, and compare the result with Walk, the plain walk by position.
 * The faster paths are held to the same answers as the plain ones, FindKey against Find and
 * ForEach against Walk. Several tests first remove elements, because removal does not rebalance
 * and later operations must cope with the shape and heights it leaves.
 */
#include "base/SortedTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::K;
using testing_support::Key;
using testing_support::LogCapture;

namespace {

using Tree = SortedTree<Ptr<Key>>;
using Pos = Tree::Position;

// The loop tests the position, not the item, because a null position marks the end of the walk.
std::vector<int> Walk(const Tree& tree) {
  std::vector<int> values;
  Pos pos;
  for (Ptr<Key> item = tree.GetFirst(pos); pos; item = tree.GetNext(pos)) values.push_back(item->value);
  return values;
}

// The order of the values matters, since it decides which rotations happen and so the shape of the
// tree. Values must be distinct: a repeated one makes Insert throw.
Ptr<Tree> Make(std::initializer_list<int> values) {
  Ptr<Tree> tree(new Tree());
  for (int v : values) tree->Insert(K(v));
  return tree;
}

// Exposes the rotations so that a tree damaged from outside can be shown to report it.
class OpenTree : public Tree {
 public:
  using Tree::RotateLeft;
  using Tree::RotateRight;
  // Returns a bare pointer while the tree keeps ownership, so it is good only as long as the tree
  // holds that node.
  VTreeNode* Root() const { return m_root.get(); }
};

// An element whose class name has a chosen length.
const std::string kName79(79, 'N');
// The two lengths sit on either side of the display limit: a name of 79 characters appears in the
// duplicate message, one of 80 is replaced by a fixed text.
const std::string kName80(80, 'L');
class NamedKey : public Key {
 public:
  NamedKey(int v, const std::string& name) : Key(v), m_name(name) {}
  const char* GetClassName() const override { return m_name.c_str(); }

 private:
  // Held by reference, so the string must outlive the element. The two constants above do, as they
  // last for the whole program; a temporary would not.
  const std::string& m_name;
};

// One misuse and the report it must cause: line and message are compared with the raised error,
// and the action runs on a tree of 1 to 5.
struct ErrorCase {
  const char* name;
  int line;
  std::u16string message;
  std::function<void(Tree&)> action;
};

TEST(SortedTree, ErrorTableNumbersAndTexts) {
  const std::u16string illegal = u"Illegal position used in list";
  const std::vector<ErrorCase> cases = {
      {"GetNext null", 289, illegal, [](Tree& t) { Pos p; t.GetNext(p); }},
      {"GetNextCircular null", 332, illegal, [](Tree& t) { Pos p; t.GetNextCircular(p); }},
      {"GetPrevCircular null", 375, illegal, [](Tree& t) { Pos p; t.GetPrevCircular(p); }},
      {"GetPrev null", 417, illegal, [](Tree& t) { Pos p; t.GetPrev(p); }},
      {"Find null", 473, u"Illegal item used to search", [](Tree& t) { Pos p; t.Find(Ptr<Key>(), p); }},
      {"Insert null", 508, u"Trying to insert an illegal value", [](Tree& t) { t.Insert(Ptr<Key>()); }},
      {"Insert duplicate", 578, u"Sorted Tree - Identical item! Item name is TestKey", [](Tree& t) { t.Insert(K(2)); }},
      {"Insert duplicate, 79-character class name", 578,
       u"Sorted Tree - Identical item! Item name is " + std::u16string(79, u'N'),
       [](Tree& t) { t.Insert(Ptr<Key>(new NamedKey(3, kName79))); }},
      {"Insert duplicate, 80-character class name", 578, u"Sorted Tree - Identical item! Item name is to long to display",
       [](Tree& t) { t.Insert(Ptr<Key>(new NamedKey(3, kName80))); }},
      {"Remove null", 782, illegal, [](Tree& t) { Pos p; t.Remove(p); }},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<Tree> tree = Make({1, 2, 3, 4, 5});
    // Taken before the misuse so that a refused insertion can be shown not to have altered the
    // height either.
    const int height = tree->Height();
    ExpectContainerError([&] { c.action(*tree); }, "SortedTree", c.line, c.message);
    EXPECT_EQ(Walk(*tree), (std::vector<int>{1, 2, 3, 4, 5}));  // unchanged after every error
    EXPECT_EQ(tree->GetCount(), 5);
    EXPECT_EQ(tree->Height(), height);
  }
}

// The log is captured after the tree is built, so the text found can come only from the second
// insertion of 1.
TEST(SortedTree, DuplicateIsLoggedBeforeItIsRaised) {
  Ptr<Tree> tree = Make({1});
  LogCapture log;
  EXPECT_THROW(tree->Insert(K(1)), NonFatalException);
  EXPECT_TRUE(log.Contains("Sorted Tree - Identical item! Item name is TestKey")) << log.Text();
}

TEST(SortedTree, RotationWithoutItsChildReportsACorruptTree) {
  Ptr<OpenTree> tree(new OpenTree());
  // A single node has no child on either side, so both rotations lack the child that would take
  // the node's place. Each must report this in the log and raise an error.
  tree->Insert(K(1));
  LogCapture log;
  ExpectContainerError([&] { OpenTree::RotateLeft(tree->Root()); }, "SortedTree", 631,
                       u"Sorted tree is corrupt - no right child");
  ExpectContainerError([&] { OpenTree::RotateRight(tree->Root()); }, "SortedTree", 665,
                       u"Sorted tree is corrupt - no left child");
  EXPECT_TRUE(log.Contains("Sorted tree of - error ? no right child"));
  EXPECT_TRUE(log.Contains("Sorted tree of - error ? no left child"));
}

TEST(SortedTree, EmptyTreeAnswersNulls) {
  Tree tree;
  Pos pos;
  EXPECT_FALSE(tree.GetFirst(pos));
  EXPECT_FALSE(pos);
  EXPECT_FALSE(tree.GetLast(pos));
  EXPECT_FALSE(tree.GetFirstPosition());
  EXPECT_FALSE(tree.Find(K(1), pos));
  EXPECT_FALSE(pos);
  EXPECT_TRUE(tree.VerifySorted());
  EXPECT_TRUE(tree.IsEmpty());
  // Emptying a tree that holds nothing must pass without an error.
  tree.RemoveAll();
  EXPECT_STREQ(tree.GetClassName(), "Sorted Tree");
}

TEST(SortedTree, AscendingInsertionsBalanceByLeftRotations) {
  Ptr<Tree> tree = Make({1, 2, 3, 4, 5, 6, 7});
  // Height counts the steps from the root to the deepest node, not the levels: seven elements fill
  // three levels, which gives 2. Without rotations, ascending insertions would form a chain of
  // height 6. MeasuredHeight must agree with Height here, since nothing has been removed.
  EXPECT_EQ(tree->Height(), 2);
  EXPECT_EQ(tree->MeasuredHeight(), 2);
  Pos root = tree->Insert(K(8));
  EXPECT_EQ(Tree::GetAt(root)->value, 4);  // Insert answers the root, not the new node
  Pos found;
  ASSERT_TRUE(tree->Find(K(8), found));
  EXPECT_EQ(Tree::GetAt(found)->value, 8);
}

TEST(SortedTree, LeftRightCaseRotatesTwice) {
  // 1 goes to the left of 3 and 2 to the right of 1, a bend that one rotation cannot level. Two
  // rotations bring 2 to the top with 1 and 3 below it.
  Ptr<Tree> tree = Make({3, 1, 2});
  // Inserting 9 is a way to read the root, which Insert returns. It hangs below 3 and leaves 2 on
  // top.
  Pos root = tree->Insert(K(9));
  EXPECT_EQ(Tree::GetAt(root)->value, 2);
  EXPECT_EQ(Walk(*tree), (std::vector<int>{1, 2, 3, 9}));
}

TEST(SortedTree, FindMissLandsOnThePredecessorOrTheLast) {
  Ptr<Tree> tree = Make({10, 20, 30});
  Pos pos;
  EXPECT_FALSE(tree->Find(K(25), pos));
  EXPECT_EQ(Tree::GetAt(pos)->value, 20);
  // A key below the first element lands on the last one, so that a circular step still reaches the
  // next greater element: from 30 it wraps to 10. After the miss on 25, a step from 20 would
  // likewise give 30.
  EXPECT_FALSE(tree->Find(K(5), pos));
  EXPECT_EQ(Tree::GetAt(pos)->value, 30);
  EXPECT_EQ(tree->GetNextCircular(pos)->value, 10);
  EXPECT_FALSE(tree->Find(K(99), pos));
  EXPECT_EQ(Tree::GetAt(pos)->value, 30);
  EXPECT_TRUE(tree->Find(K(20), pos));
  EXPECT_EQ(Tree::GetAt(pos)->value, 20);
}

TEST(SortedTree, WalksEndOrWrap) {
  Ptr<Tree> tree = Make({1, 2, 3});
  Pos pos;
  tree->GetLast(pos);
  // A step off the end nulls the position it is given, so the copy is spent on that and pos stays
  // on the last element for the circular steps.
  Pos copy = pos;
  EXPECT_FALSE(tree->GetNext(copy));
  EXPECT_FALSE(copy);
  EXPECT_EQ(tree->GetNextCircular(pos)->value, 1);
  EXPECT_EQ(tree->GetPrevCircular(pos)->value, 3);
  tree->GetFirst(pos);
  copy = pos;
  EXPECT_FALSE(tree->GetPrev(copy));
  EXPECT_FALSE(copy);
  tree->GetLast(pos);
  EXPECT_EQ(tree->GetPrev(pos)->value, 2);

  Ptr<Tree> single = Make({4});
  single->GetFirst(pos);
  // With one element, wrapping in either direction comes back to the same element.
  EXPECT_EQ(single->GetNextCircular(pos)->value, 4);
  EXPECT_EQ(single->GetPrevCircular(pos)->value, 4);
}

TEST(SortedTree, RemoveMovesThePositionToTheFollowingElement) {
  Ptr<Tree> tree = Make({1, 2, 3, 4, 5, 6, 7});
  Pos pos;
  ASSERT_TRUE(tree->Find(K(4), pos));  // the root, two children
  tree->Remove(pos);
  // The position follows the order, not the shape: after 4 is removed from the root it stands on
  // 5, the next greater element.
  EXPECT_EQ(Tree::GetAt(pos)->value, 5);
  EXPECT_EQ(tree->GetCount(), 6);
  EXPECT_EQ(Walk(*tree), (std::vector<int>{1, 2, 3, 5, 6, 7}));
  tree->GetLast(pos);
  tree->Remove(pos);  // the last: the position moves to the first
  EXPECT_EQ(Tree::GetAt(pos)->value, 1);
  // The tree now holds 1, 2, 3, 5, 6, so removing 2 must leave the position on 3.
  ASSERT_TRUE(tree->Find(K(2), pos));
  tree->Remove(pos);
  EXPECT_EQ(Tree::GetAt(pos)->value, 3);
  EXPECT_TRUE(tree->VerifySorted());

  Ptr<Tree> single = Make({9});
  single->GetFirst(pos);
  single->Remove(pos);
  // No element is left to move to, so the position becomes null.
  EXPECT_FALSE(pos);
  EXPECT_TRUE(single->IsEmpty());
}

TEST(SortedTree, RemovingAPositionTheTreeNoLongerHoldsIsRefused) {
  Ptr<Tree> tree = Make({1, 2, 3});
  Pos stale;
  ASSERT_TRUE(tree->Find(K(1), stale));
  // Two positions name the same node. Removing through remover moves that one on, while stale
  // still refers to the node that has left the tree.
  Pos remover = stale;
  tree->Remove(remover);
  ExpectContainerError([&] { tree->Remove(stale); }, "SortedTree", 782, u"Illegal position used in list");
  EXPECT_EQ(Walk(*tree), (std::vector<int>{2, 3}));

  Ptr<Tree> other = Make({7});
  // This position is not null and its node is in use, but in another tree. Remove must refuse it
  // and leave both trees as they were.
  Pos foreign = other->GetFirstPosition();
  ExpectContainerError([&] { tree->Remove(foreign); }, "SortedTree", 782, u"Illegal position used in list");
  EXPECT_EQ(Walk(*tree), (std::vector<int>{2, 3}));
  EXPECT_EQ(other->GetCount(), 1);
}

TEST(SortedTree, StaysOrderedWhenRemovalsLeaveStaleHeights) {
  Ptr<Tree> tree(new Tree());
  for (int v = 0; v < 200; ++v) tree->Insert(K(v));
  // Remove inner elements (every third), which never rebalances.
  for (int v = 1; v < 200; v += 3) {
    Pos pos;
    ASSERT_TRUE(tree->Find(K(v), pos));
    tree->Remove(pos);
  }
  EXPECT_TRUE(tree->VerifySorted());
  // These insertions rebalance using heights that the removals left out of date. Exact balance is
  // not checked here; order and count must still hold.
  for (int v = 1; v < 200; v += 3) tree->Insert(K(v));
  std::vector<int> expected;
  for (int v = 0; v < 200; ++v) expected.push_back(v);
  EXPECT_EQ(Walk(*tree), expected);
  EXPECT_EQ(tree->GetCount(), 200);
}

TEST(SortedTree, VerifySortedReportsDisorderAndEqualNeighbours) {
  Ptr<Tree> tree = Make({1, 2, 3});
  Pos pos;
  // The handle refers to the tree's own element, so changing its value disturbs the order without
  // the tree taking part.
  Ptr<Key> first = tree->GetFirst(pos);
  {
    LogCapture log;
    first->value = 2;  // equal neighbours
    // Equal neighbours are logged but do not count as disorder, so the answer stays true. A
    // descending pair, 5 before 2 in the next block, makes it false.
    EXPECT_TRUE(tree->VerifySorted());
    EXPECT_TRUE(log.Contains("VerifySorted: 2 elements are the same??"));
  }
  {
    LogCapture log;
    first->value = 5;  // descending pair
    EXPECT_FALSE(tree->VerifySorted());
    EXPECT_TRUE(log.Contains("VerifySorted: tree is not sorted"));
  }
}

TEST(SortedTree, ShallowCloneRebuildsABrokenOrderAndDropsEquals) {
  Ptr<Tree> tree = Make({1, 2, 3, 4});
  Pos pos;
  tree->GetFirst(pos)->value = 9;  // order now 9, 2, 3, 4
  Ptr<Tree> rebuilt = tree->ShallowClone();
  // The clone is sorted by the current values, so 9 moves from first to last instead of keeping
  // its old place.
  EXPECT_EQ(Walk(*rebuilt), (std::vector<int>{2, 3, 4, 9}));
  EXPECT_TRUE(rebuilt->VerifySorted());

  tree->GetFirst(pos)->value = 3;  // order now 3, 2, 3, 4: the second 3 is dropped
  LogCapture log;
  Ptr<Tree> deduplicated = tree->ShallowClone();
  EXPECT_EQ(Walk(*deduplicated), (std::vector<int>{2, 3, 4}));
  const std::string text = log.Text();
  const auto duplicate = text.find("Sorted Tree - Identical item! Item name is TestKey");
  const auto continuing = text.find("Exception caught in ShallowClone(). continuing");
  ASSERT_NE(duplicate, std::string::npos);
  ASSERT_NE(continuing, std::string::npos);
  // The duplicate is logged when it is refused and the note about continuing follows once the
  // exception is caught, so the copy goes on to 4 instead of stopping at the second 3.
  EXPECT_LT(duplicate, continuing);
  // The same element objects are shared.
  Ptr<Key> a = deduplicated->GetFirst(pos);
  Pos original;
  // The order of this tree is broken, yet the search works: inserting 1, 2, 3, 4 left 2 at the
  // root, where the search for 2 meets it first.
  ASSERT_TRUE(tree->Find(K(2), original));
  EXPECT_EQ(a.get(), Tree::GetAt(original).get());
}

TEST(SortedTree, CloneCopiesEveryElement) {
  Ptr<Tree> tree = Make({3, 1, 2});
  Ptr<Tree> copy = tree->Clone();
  EXPECT_EQ(Walk(*copy), (std::vector<int>{1, 2, 3}));
  Pos a, b;
  // The smallest elements are equal in value but must be different objects, unlike in
  // ShallowClone, which shares them.
  EXPECT_NE(copy->GetFirst(a).get(), tree->GetFirst(b).get());
}

TEST(SortedTree, NodesAndElementsAreFreedWithTheTree) {
  // The count is compared with its value at the start, not with zero, so that objects alive
  // elsewhere do not matter.
  const int64_t before = VObject::LiveCount();
  {
    Ptr<Tree> tree(new Tree());
    // 7 and 100 share no factor, so the values 0 to 99 each come up once, in mixed order, and no
    // insertion is refused as a duplicate.
    for (int v = 0; v < 100; ++v) tree->Insert(K(v * 7 % 100));
    for (int v = 0; v < 100; v += 2) {
      Pos pos;
      tree->Find(K(v), pos);
      // Half of the elements leave by removal and the other half go with the tree at the end of
      // the block, so both ways of freeing are counted.
      tree->Remove(pos);
    }
  }
  EXPECT_EQ(VObject::LiveCount(), before);
}

}  // namespace

// The search by key alone answers as Find does: for every key in the tree, between its
// elements and beyond both ends, in a balanced tree and after removals have left it
// unbalanced.
TEST(SortedTreeFindKey, AgreesWithFindEverywhere) {
  Ptr<Tree> tree(new Tree());
  // 37 and 400 share no factor, so the 200 even values from 0 to 398 each come up once: 2 gives
  // 74, and 12 gives 444, which wraps to 44.
  for (int v = 0; v < 400; v += 2) tree->Insert(K((v * 37) % 400));  // even values, scrambled order
  // FindKey orders by what this function returns, so it must rank elements as their own comparison
  // does. Otherwise the search would turn the wrong way.
  const auto keyOf = [](const Key& k) { return k.value; };
  const auto check = [&](const char* stage) {
    // The odd keys fall between elements, and the range runs past both ends, 0 and 398, so each
    // kind of miss is tried.
    for (int v = -3; v <= 403; ++v) {
      Pos pos;
      const bool found = tree->Find(K(v), pos);
      Key* byKey = tree->FindKey(v, keyOf);
      ASSERT_EQ(byKey != nullptr, found) << stage << " " << v;
      if (found) {
        // The same object is required, not merely one of equal value.
        EXPECT_EQ(byKey, Tree::GetAt(pos).get()) << stage << " " << v;
        EXPECT_EQ(byKey->value, v);
      }
    }
  };
  check("balanced");
  // Takes out 0, 6, 12 and so on up to 396, which is 67 of the 200 elements. The check is then
  // repeated on the shape this leaves.
  for (int v = 0; v < 400; v += 6) {
    Pos pos;
    ASSERT_TRUE(tree->Find(K(v), pos));
    tree->Remove(pos);
  }
  check("after removals");
  Tree empty;
  EXPECT_EQ(empty.FindKey(1, keyOf), nullptr);
}

// A tree filled from a sorted run is balanced, links its nodes both ways (so that
// later insertions and removals work on it), and refuses runs it cannot take.
TEST(SortedTreeFillSorted, BuildsABalancedTreeThatLaterEditsKeepWorking) {
  // The sizes cover the empty run, the smallest trees and the step from 7, which fills three
  // levels, to 8, which starts a fourth.
  for (int n : {0, 1, 2, 3, 7, 8, 1000}) {
    std::vector<Ptr<Key>> run;
    // Even values leave a gap after each element for the odd insertions below.
    for (int v = 0; v < n; ++v) run.push_back(K(2 * v));
    Tree tree;
    ASSERT_TRUE(tree.FillSorted(run));
    EXPECT_EQ(tree.GetCount(), n);
    // Compares the height the tree keeps with the one counted from its nodes, so a fill that links
    // nodes correctly but records wrong heights would fail.
    EXPECT_EQ(tree.Height(), tree.MeasuredHeight());
    // Finds the largest h for which 2 to the power h is at most n, the least height n elements can
    // have: 7 gives 2, 8 gives 3, 1000 gives 9. An empty tree stays at -1.
    int balancedHeight = -1;
    while ((1 << (balancedHeight + 1)) <= n) ++balancedHeight;
    EXPECT_EQ(tree.Height(), balancedHeight) << n;
    std::vector<int> expected;
    for (int v = 0; v < n; ++v) expected.push_back(2 * v);
    ASSERT_EQ(Walk(tree), expected);
    // Odd values between the even ones, then every fourth value out.
    for (int v = 1; v < 2 * n; v += 2) tree.Insert(K(v));
    for (int v = 0; v < 2 * n; v += 4) {
      Pos pos;
      ASSERT_TRUE(tree.Find(K(v), pos));
      tree.Remove(pos);
    }
    // The tree held 0 to 2n - 1 before the removals, and the multiples of 4 are gone. For n = 3
    // that leaves 1, 2, 3, 5.
    expected.clear();
    for (int v = 0; v < 2 * n; ++v) {
      if (v % 4 != 0) expected.push_back(v);
    }
    EXPECT_EQ(Walk(tree), expected);
    EXPECT_TRUE(tree.VerifySorted());
  }
  Ptr<Tree> full = Make({5});
  // A tree that already holds an element refuses the fill, even though the run itself is sorted,
  // and keeps its 5.
  EXPECT_FALSE(full->FillSorted({K(1), K(2)}));
  EXPECT_EQ(Walk(*full), std::vector<int>{5});
  Tree tree;
  // The three runs fail for different reasons: a descending pair, two equal elements and an empty
  // handle. All go to the same tree, so a part left behind by one of them would show in the last
  // check.
  EXPECT_FALSE(tree.FillSorted({K(1), K(3), K(2)}));
  EXPECT_FALSE(tree.FillSorted({K(1), K(1)}));
  EXPECT_FALSE(tree.FillSorted({K(1), Ptr<Key>()}));
  EXPECT_TRUE(tree.IsEmpty());
}

namespace {

std::vector<int> ForEachValues(Tree& tree) {
  std::vector<int> values;
  tree.ForEach([&values](const Ptr<Key>& item) {
    values.push_back(item->value);
    // Returning false tells ForEach to go on, so the walk covers the whole tree.
    return false;
  });
  return values;
}

void RemoveValue(Tree& tree, int value) {
  Pos pos;
  // On failure this macro returns from the helper but not from its caller, so the calling test
  // would carry on. It also requires the function to return void.
  ASSERT_TRUE(tree.Find(K(value), pos));
  tree.Remove(pos);
}

}  // namespace

// ForEach keeps a list of the elements between walks: every change of the tree between
// two walks must show in the second, as the position walk shows it.
TEST(SortedTreeForEach, AgreesWithThePositionWalkAcrossChanges) {
  struct Step {
    const char* name;
    std::function<void(Tree&)> change;
  };
  // The steps run in order on one tree, so each depends on what came before. The inner removals
  // take 1, 4, 7 up to 118 and spare 50, which the refused duplicate needs. The scattered
  // insertions yield 1000 to 1299 once each, since 137 and 300 share no factor, so 1299 is the
  // last element when it is removed.
  const std::vector<Step> steps = {
      {"empty", [](Tree&) {}},
      {"one element", [](Tree& t) { t.Insert(K(50)); }},
      {"descending insertions", [](Tree& t) { for (int v = 49; v >= 0; --v) t.Insert(K(v)); }},
      {"ascending insertions", [](Tree& t) { for (int v = 51; v < 120; ++v) t.Insert(K(v)); }},
      {"scattered insertions", [](Tree& t) { for (int v = 0; v < 300; ++v) t.Insert(K(1000 + (v * 137) % 300)); }},
      {"inner removals (stale heights)", [](Tree& t) { for (int v = 1; v < 120; v += 3) RemoveValue(t, v); }},
      {"refused duplicate", [](Tree& t) { EXPECT_THROW(t.Insert(K(50)), NonFatalException); }},
      {"removal of the first and last", [](Tree& t) { RemoveValue(t, 0); RemoveValue(t, 1299); }},
      {"emptied", [](Tree& t) { t.RemoveAll(); }},
      {"filled sorted", [](Tree& t) { ASSERT_TRUE(t.FillSorted({K(2), K(4), K(6), K(8)})); }},
      {"insertion after filling", [](Tree& t) { t.Insert(K(5)); }},
  };
  LogCapture log;
  Tree tree;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(tree);
    // This walk is the first since the change, so a list kept from the previous step would show
    // old contents here.
    EXPECT_EQ(ForEachValues(tree), Walk(tree));
    EXPECT_EQ(ForEachValues(tree), Walk(tree));  // from the kept list
  }
}

TEST(SortedTreeForEach, StopsAtTheFirstElementTheVisitAccepts) {
  // The insertion order is mixed, so seeing 1, 2, 3 shows that the walk follows the sorted order.
  Ptr<Tree> tree = Make({5, 1, 4, 2, 3});
  std::vector<int> seen;
  EXPECT_TRUE(tree->ForEach([&seen](const Ptr<Key>& item) {
    seen.push_back(item->value);
    return item->value == 3;
  }));
  // The accepted element is itself visited, 4 and 5 are not, and ForEach returns true. When no
  // visit accepts, as below, it returns false.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(tree->ForEach([](const Ptr<Key>&) { return false; }));
}

// A visit that changes the tree: the walk goes on from the first element ordered after
// the visited one, whatever node held it (a leaf, a node with one child, or one with
// two, whose removal moves the following element into it).
TEST(SortedTreeForEach, GoesOnAfterTheVisitedElementWhenTheVisitChangesTheTree) {
  struct Case {
    const char* name;
    int at;  // the change is made while this element is visited
    std::function<void(Tree&)> change;
    // Lists what the walk visits, not what the tree holds afterwards. An element removed during
    // its own visit has already been seen, and -1, inserted while 8 is visited, lies behind the
    // walk and is missed, while 100 lies ahead and is reached.
    std::vector<int> expected;
  };
  // Balanced 1..15: 8 heads the tree, 4 and 12 have two children, 15 is a leaf.
  const std::vector<Case> cases = {
      {"remove the visited head (two children)", 8, [](Tree& t) { RemoveValue(t, 8); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"remove the visited inner node", 4, [](Tree& t) { RemoveValue(t, 4); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"remove the visited leaf", 15, [](Tree& t) { RemoveValue(t, 15); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"remove the next element", 8, [](Tree& t) { RemoveValue(t, 9); },
       {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}},
      {"remove an element already visited", 8, [](Tree& t) { RemoveValue(t, 2); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"insert after the visited element", 8, [](Tree& t) { t.Insert(K(100)); t.Insert(K(-1)); },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 100}},
      {"empty the tree", 3, [](Tree& t) { t.RemoveAll(); }, {1, 2, 3}},
      {"remove everything from the visited element on", 5,
       [](Tree& t) { for (int v = 5; v <= 15; ++v) RemoveValue(t, v); }, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    std::vector<Ptr<Key>> items;
    for (int v = 1; v <= 15; ++v) items.push_back(K(v));
    // Fifteen elements exactly fill four levels, so a balanced fill can take one shape only. The
    // cases rely on it when they speak of the head, an inner node or a leaf.
    ASSERT_TRUE(tree.FillSorted(items));
    items.clear();  // the tree holds the only handles: a removed element lives on by the walk's
    for (int round = 0; round < 2; ++round) ForEachValues(tree);  // the kept list is in use
    std::vector<int> seen;
    tree.ForEach([&](const Ptr<Key>& item) {
      seen.push_back(item->value);
      if (item->value == c.at) {
        // The change runs inside the visit, while ForEach is still on this element, so the walk
        // must find its way on through a tree that may have lost that node.
        c.change(tree);
        EXPECT_EQ(item->value, c.at);  // still alive, though maybe no longer in the tree
      }
      return false;
    });
    EXPECT_EQ(seen, c.expected);
    // Once the interrupted walk is over, a new one must show the changed tree and not the list
    // kept from before the change.
    EXPECT_EQ(ForEachValues(tree), Walk(tree));
  }
}
