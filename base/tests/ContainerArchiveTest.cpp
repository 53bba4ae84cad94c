// Containers stored through an archive and loaded back through the class registry.
#include <gtest/gtest.h>

#include <vector>

#include "base/CheckedPtrCast.h"
#include "base/DynamicNames.h"
#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"
#include "base/VList.h"
#include "ContainerTestSupport.h"
#include "TestArchive.h"

using testing_support::K;
using testing_support::Key;
using testing_support::LogCapture;

namespace {

const DynamicNames g_keyRegistration("TestKey", [] { return Ptr<VObject>(new Key()); });

// A key whose class no registry knows: loading must skip it.
class Unregistered : public Key {
 public:
  explicit Unregistered(int v) : Key(v) {}
  const char* GetClassName() const override { return "NobodyKnowsMe"; }
};

using KeyList = VList<Ptr<Key>>;
using KeyTree = SortedTree<Ptr<Key>>;
using KeySet = SortedTreeSTL<Ptr<Key>>;
// What the class registry creates for loaded containers, whatever their owners' types.
using AnyList = VList<Ptr<VObject>>;
using AnyTree = SortedTree<Ptr<VObject>>;

int ValueOf(const Ptr<VObject>& item) { return PtrCast<Key>(item)->value; }

TestArchive::Image Store(std::initializer_list<Ptr<VObject>> roots) {  // roots in order
  TestArchive out;
  for (const Ptr<VObject>& root : roots) out.AddObject(root);
  out.StoreAll();
  return out.GetImage();
}

TEST(ContainerArchive, ListKeepsSharedItemsSharedAndDropsNullItems) {
  Ptr<Key> a = K(1);
  Ptr<Key> b = K(2);
  Ptr<KeyList> list(new KeyList());
  list->AddTail(a);
  list->AddTail(b);
  KeyList::Position pos = list->AddTail(b);
  list->InsertAfter(pos, Ptr<Key>());
  list->AddTail(a);

  TestArchive out;
  out.AddObject(list);
  out.StoreAll();
  // Body: the count, then one reference per item in list order (-1 for the null).
  const int32_t ia = out.IdOf(a.get());
  const int32_t ib = out.IdOf(b.get());
  EXPECT_EQ(out.BodyInts(out.IdOf(list.get())), (std::vector<int32_t>{5, ia, ib, ib, -1, ia}));
  EXPECT_EQ(a->GetArchiveId(), -1);  // ids are given back after the store

  TestArchive in(out.GetImage());
  Ptr<VObject> root = in.GetNextObject();
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->GetClassName(), "VList");
  Ptr<AnyList> loaded = PtrCast<AnyList>(root);
  ASSERT_EQ(loaded->GetCount(), 4);
  EXPECT_EQ(ValueOf((*loaded)[0]), 1);
  EXPECT_EQ(ValueOf((*loaded)[1]), 2);
  EXPECT_EQ((*loaded)[1].get(), (*loaded)[2].get());
  EXPECT_EQ((*loaded)[0].get(), (*loaded)[3].get());
  EXPECT_NE((*loaded)[0].get(), a.get());
  EXPECT_FALSE(in.GetNextObject());
}

TEST(ContainerArchive, LoadingAppendsToAListThatHoldsItems) {
  Ptr<KeyList> stored(new KeyList());
  stored->AddTail(K(7));
  stored->AddTail(K(8));
  TestArchive out;
  out.AddObject(stored);
  out.StoreAll();

  TestArchive in(out.GetImage());
  KeyList target;
  target.AddTail(K(1));
  in.LoadBodyInto(out.IdOf(stored.get()), target);
  std::vector<int> values;
  KeyList::Position pos;
  for (Ptr<Key> item = target.GetFirst(pos); pos; item = target.GetNext(pos)) values.push_back(item->value);
  EXPECT_EQ(values, (std::vector<int>{1, 7, 8}));
}

TEST(ContainerArchive, TreeComesBackOrderedBalancedAndSharingItsElements) {
  Ptr<KeyTree> tree(new KeyTree());
  Ptr<KeyList> list(new KeyList());
  for (int v : {50, 10, 40, 20, 30, 60, 70}) {
    Ptr<Key> k = K(v);
    tree->Insert(k);
    list->AddTail(k);
  }
  TestArchive out;
  out.AddObject(tree);
  out.AddObject(list);
  out.StoreAll();
  std::vector<int32_t> body = out.BodyInts(out.IdOf(tree.get()));
  ASSERT_EQ(body.size(), 8u);
  EXPECT_EQ(body[0], 7);
  for (std::size_t i = 2; i < body.size(); ++i) EXPECT_GT(body[i], body[i - 1]);  // ascending order = discovery order

  TestArchive in(out.GetImage());
  Ptr<VObject> treeRoot = in.GetNextObject();
  ASSERT_TRUE(treeRoot);
  EXPECT_STREQ(treeRoot->GetClassName(), "Sorted Tree");
  Ptr<AnyTree> loaded = PtrCast<AnyTree>(treeRoot);
  Ptr<AnyList> loadedList = PtrCast<AnyList>(in.GetNextObject());
  EXPECT_EQ(loaded->GetCount(), 7);
  EXPECT_EQ(loaded->Height(), 2);
  EXPECT_TRUE(loaded->VerifySorted());  // the neutral tree orders by the elements' Compare
  AnyTree::Position pos;
  ASSERT_TRUE(loaded->Find(K(40), pos));
  AnyList::Position listPos;
  Ptr<VObject> forty = loadedList->GetNthItem(2, listPos);
  EXPECT_EQ(AnyTree::GetAt(pos).get(), forty.get());
}

TEST(ContainerArchive, TreeSkipsElementsOfUnknownClassesWithALogLine) {
  Ptr<KeyTree> tree(new KeyTree());
  tree->Insert(K(1));
  tree->Insert(Ptr<Key>(new Unregistered(2)));
  tree->Insert(K(3));
  const TestArchive::Image image = Store({tree});
  LogCapture log;
  TestArchive in(image);
  Ptr<AnyTree> loaded = PtrCast<AnyTree>(in.GetNextObject());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetCount(), 2);
  EXPECT_TRUE(log.Contains("SortedTree: Could not read an incompatible object"));
}

TEST(ContainerArchive, StlSetComesBackThroughTheRegistry) {
  Ptr<KeySet> set(new KeySet());
  set->Insert(K(3));
  set->Insert(K(1));
  set->Insert(K(2));
  set->Insert(Ptr<Key>(new Unregistered(4)));
  TestArchive out;
  out.AddObject(set);
  out.StoreAll();
  EXPECT_EQ(out.BodyInts(out.IdOf(set.get()))[0], 4);

  LogCapture log;
  TestArchive in(out.GetImage());
  Ptr<VObject> root = in.GetNextObject();
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->GetClassName(), "Sorted TreeSTL");
  Ptr<SortedTreeSTL<Ptr<VObject>>> loaded = PtrCast<SortedTreeSTL<Ptr<VObject>>>(root);
  EXPECT_EQ(loaded->GetCount(), 3);
  EXPECT_TRUE(log.Contains("SortedTreeSTL<class Ptr<class VObject> >::Serialize: Could not read an incompatible object"))
      << log.Text();
  std::vector<int> values;
  SortedTreeSTL<Ptr<VObject>>::Position pos;
  for (Ptr<VObject> item = loaded->GetHead(pos); item; item = loaded->GetNext(pos)) {
    values.push_back(PtrCast<Key>(item)->value);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST(ContainerArchive, RegistrationPassTransfersNoValues) {
  Ptr<KeyList> list(new KeyList());
  list->AddTail(K(1));
  TestArchive out;  // registering until StoreAll
  int32_t value = 5;
  EXPECT_FALSE(out.Archive(value));
  out.AddObject(list);
  EXPECT_TRUE(out.IsRegistering());
  EXPECT_EQ(out.IdOf((*list)[0].get()), 2);  // the root list, the list, then its item
  out.StoreAll();
  EXPECT_FALSE(out.IsRegistering());
}

TEST(ContainerArchive, BitSetTravelsAsCountAndStorageBytes) {
  class Holder : public VObject {
   public:
    const char* GetClassName() const override { return "TestBits"; }
    void Serialize(VArchive& archive) override { archive.ArchiveBitSet(bits); }
    TBitSet<196> bits;
  };
  static const DynamicNames registration("TestBits", [] { return Ptr<VObject>(new Holder()); });
  Ptr<Holder> holder(new Holder());
  holder->bits.Set(0, true);
  holder->bits.Set(195, true);
  TestArchive out;
  out.AddObject(holder);
  out.StoreAll();
  const std::vector<uint8_t>& body = out.GetImage().bodies[out.IdOf(holder.get())];
  ASSERT_EQ(body.size(), 27u);
  EXPECT_EQ(body[0], 25);
  EXPECT_EQ(body[1], 0);
  EXPECT_EQ(body[2], 0x01);
  EXPECT_EQ(body[26], 0x08);
  TestArchive in(out.GetImage());
  Ptr<Holder> loaded = PtrCast<Holder>(in.GetNextObject());
  EXPECT_TRUE(loaded->bits == holder->bits);
}

}  // namespace

namespace {

// A registered class that is no key: a damaged file may name it where keys belong.
class NotAKey : public VObject {
 public:
  const char* GetClassName() const override { return "TestNotAKey"; }
  void Serialize(VArchive& archive) override { archive.Archive(filler); }
  int32_t filler = 0x7FFFFFFF;
};

}  // namespace

TEST(ContainerArchive, CheckedCastGivesNothingForAnotherClass) {
  const Ptr<VObject> key(K(3));
  const Ptr<VObject> other(new NotAKey());
  EXPECT_EQ(CheckedPtrCast<Key>(key).get(), static_cast<Key*>(key.get()));
  EXPECT_FALSE(CheckedPtrCast<Key>(other));
  EXPECT_FALSE(CheckedPtrCast<AnyList>(other));
  EXPECT_FALSE(CheckedPtrCast<Key>(Ptr<VObject>()));
}
