/*
 * Checks the counted handles Ptr and WeakPtr by watching reference counts, destructor calls and
 * the numbers of live objects and live records. The fixture notes both live numbers before a test
 * and compares them afterwards, so a leak or a missing release fails even a test that doesn't look
 * for it. Conversions that must not exist are checked at compile time.
 */
#include "base/Ptr.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

class Counted : public VObject {
 public:
  static inline int destroyed = 0;
  // Runs for Derived objects too, so they add to the same counter. The counter is static and
  // outlives a test, which is why SetUp clears it.
  ~Counted() override { ++destroyed; }
  const char* GetClassName() const override { return "Counted"; }
};

class Derived : public Counted {};
class Unrelated : public VObject {};

// Forbidden conversions must not compile.
static_assert(std::is_convertible_v<Ptr<Derived>, Ptr<Counted>>, "up-conversion is implicit");
static_assert(!std::is_convertible_v<Ptr<Counted>, Ptr<Derived>>, "down-conversion needs PtrCast");
static_assert(!std::is_convertible_v<Ptr<Unrelated>, Ptr<Counted>>, "no conversion between unrelated classes");
static_assert(!std::is_convertible_v<Ptr<Counted>, Counted*>, "no silent escape to a raw pointer");

class PtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::destroyed = 0;
    objectsAtStart = VObject::LiveCount();
    recordsAtStart = VObjectPointerCount::LiveCount();
  }
  void TearDown() override {
    // The locals of the test body are gone by now, so every handle has released. Comparing with
    // the starting number, not with 0, allows for objects that live outside the test.
    EXPECT_EQ(VObject::LiveCount(), objectsAtStart);
    EXPECT_EQ(VObjectPointerCount::LiveCount(), recordsAtStart);
  }
  int64_t objectsAtStart = 0;
  int64_t recordsAtStart = 0;
};

TEST_F(PtrTest, CopyAndReleaseLeaveTheCountAndTheLastReleaseDeletesOnce) {
  Ptr<Counted> a(new Counted);
  EXPECT_EQ(a->GetReferenceCount(), 1);
  {
    Ptr<Counted> b(a);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    b.Release();
    EXPECT_TRUE(b.IsNull());
    b.Release();  // releasing an empty handle changes nothing
    EXPECT_EQ(a->GetReferenceCount(), 1);
  }
  EXPECT_EQ(Counted::destroyed, 0);
  a.Release();
  EXPECT_EQ(Counted::destroyed, 1);
  a.Release();
  EXPECT_EQ(Counted::destroyed, 1);
}

// With a count of 1, releasing the old pointer before taking the new one would delete the object
// in the middle of the assignment. All three forms must end at 1 again.
TEST_F(PtrTest, SelfAssignmentAndAssignOfTheHeldPointerKeepTheObject) {
  Ptr<Counted> a(new Counted);
  Ptr<Counted>& alias = a;
  a = alias;
  EXPECT_EQ(a->GetReferenceCount(), 1);
  a.Assign(a.get());
  EXPECT_EQ(a->GetReferenceCount(), 1);
  a = a.get();
  EXPECT_EQ(a->GetReferenceCount(), 1);
  EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(PtrTest, AssignmentMovesTheReferenceFromOldToNew) {
  Ptr<Counted> a(new Counted);
  Ptr<Counted> b(new Counted);
  Counted* first = a.get();
  a = b;
  EXPECT_EQ(Counted::destroyed, 1);  // the first object lost its only handle
  EXPECT_EQ(b->GetReferenceCount(), 2);
  EXPECT_NE(a.get(), first);
  Ptr<Counted> empty;
  a = empty;  // assigning an empty handle releases
  EXPECT_EQ(b->GetReferenceCount(), 1);
}

TEST_F(PtrTest, ConversionsCountLikeCopies) {
  Ptr<Derived> d(new Derived);
  Ptr<Counted> base = d;
  Ptr<VObject> root = base;
  // One each for d, base and root; the cast below makes the fourth.
  EXPECT_EQ(d->GetReferenceCount(), 3);
  Ptr<Derived> back = PtrCast<Derived>(root);
  EXPECT_EQ(back, d);
  EXPECT_EQ(d->GetReferenceCount(), 4);
}

TEST_F(PtrTest, ObjectNeverHeldByAHandleIsNotDeleted) {
  // Deleting this object would be an error, as it lives on the stack. It is declared before the
  // weak handle and so outlives it.
  Counted onStack;
  EXPECT_EQ(onStack.GetReferenceCount(), 0);
  EXPECT_EQ(onStack.GetArchiveId(), -1);
  {
    WeakPtr<Counted> weak(&onStack);
    EXPECT_TRUE(weak.Lock().IsNull());  // a count of 0 never turns into a handle
  }
  EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(PtrTest, WeakHandleLocksWhileHeldAndKeepsOnlyTheRecordAfterwards) {
  const int64_t records = VObjectPointerCount::LiveCount();
  WeakPtr<Counted> weak;
  {
    Ptr<Counted> strong(new Counted);
    weak = strong;
    Ptr<Counted> locked = weak.Lock();
    EXPECT_EQ(locked, strong);
    EXPECT_EQ(strong->GetReferenceCount(), 2);
    // Two strong handles and one weak one exist here, yet the record has 2 holders, so strong
    // handles don't each count as a holder.
    EXPECT_EQ(strong->GetPointerCount()->GetHolderCount(), 2);
  }
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_TRUE(weak.IsExpired());
  EXPECT_TRUE(weak.Lock().IsNull());
  EXPECT_EQ(VObjectPointerCount::LiveCount(), records + 1);  // the record waits for the weak handle
  // Assigning null gives up the weak handle's hold, which was the last one, and the record goes.
  weak = static_cast<Counted*>(nullptr);
  EXPECT_EQ(VObjectPointerCount::LiveCount(), records);
}

TEST_F(PtrTest, DefaultCompareOrdersByReferenceCount) {
  Ptr<Counted> a(new Counted), b(new Counted);
  EXPECT_EQ(a->Compare(*b), 0);
  Ptr<Counted> extra(a);
  // a is held twice and b once; the result is only a sign, -1, 0 or 1.
  EXPECT_EQ(a->Compare(*b), 1);
  EXPECT_EQ(b->Compare(*a), -1);
}

TEST_F(PtrTest, TypeTestsGoByClassName) {
  Ptr<Counted> a(new Counted);
  EXPECT_TRUE(a->HasClassName("Counted"));
  // A mere prefix must not match; the whole name is compared.
  EXPECT_FALSE(a->HasClassName("Counte"));
  EXPECT_FALSE(a->HasClassName("VList"));
  Ptr<VObject> plain(new VObject);
  EXPECT_TRUE(plain->HasClassName("VObject"));
}

// Neither the count nor the archive id (12 here) is copied. If the record were shared, releases of
// one object's handles would decide over the life of the other.
TEST_F(PtrTest, CopiedObjectGetsItsOwnIdentity) {
  Ptr<Counted> a(new Counted);
  a->SetArchiveId(12);
  Ptr<Counted> copy(new Counted(*a));
  EXPECT_NE(copy->GetPointerCount(), a->GetPointerCount());
  EXPECT_EQ(copy->GetArchiveId(), -1);
  EXPECT_EQ(copy->GetReferenceCount(), 1);
}

}  // namespace
