#include "base/TArray.h"

#include <gtest/gtest.h>

#include <vector>

#include <climits>

#include "ContainerTestSupport.h"

using testing_support::K;
using testing_support::Key;
using testing_support::LogCapture;

namespace {

TEST(TArray, IndexingPastTheCapacityGrowsByStep) {
  LogCapture log;
  TArray<int> a(10);
  a[10] = 7;
  EXPECT_EQ(a.capacity, 1010);
  EXPECT_EQ(a.count, 11);
  EXPECT_EQ(a[10], 7);
  EXPECT_FALSE(a.Extend(8));
  EXPECT_EQ(log.Text(), "");
  TArray<int> b(16);
  b[5000] = 1;
  EXPECT_EQ(b.capacity, 6000);
}

TEST(TArray, SmallGrowthIsLogged) {
  TArray<int> a(2);
  LogCapture log;
  EXPECT_TRUE(a.Extend(5));
  EXPECT_TRUE(log.Contains("Extended to 5"));
  log.Clear();
  EXPECT_TRUE(a.Extend(11));
  EXPECT_EQ(log.Text(), "");
}

TEST(TArray, AddGrowsWhenFullAndStoresZeroForNull) {
  TArray<Ptr<Key>> a(2);
  Ptr<Key> one = K(1);
  a.Add(&one);
  a.Add(nullptr);
  Ptr<Key> three = K(3);
  int index = -1;
  a.Add(&three, index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(a.capacity, 1002);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a[0]->value, 1);
  EXPECT_FALSE(a[1]);
  EXPECT_EQ(a[2]->value, 3);
  TArray<int> b(4);
  b.Add(nullptr, index);
  EXPECT_EQ(index, 0);
}

TEST(TArray, SetSizeShortensCountOrGrowsExactly) {
  TArray<int> a(10);
  for (int i = 0; i < 6; ++i) a.Add(&i);
  a.SetSize(2);
  EXPECT_EQ(a.count, 2);
  EXPECT_EQ(a.capacity, 10);
  a.SetSize(6);
  EXPECT_EQ(a[5], 5);  // slots above keep their contents
  a.SetSize(25);
  EXPECT_EQ(a.capacity, 25);
  a.SetSize(-3);
  EXPECT_EQ(a.count, 0);
}

TEST(TArray, AssignmentTakesTheSourceSlotsAndCount) {
  TArray<int> small(16);
  for (int i = 0; i < 16; ++i) small[i] = i;
  small.count = 4;
  TArray<int> big(1016);
  for (int i = 0; i < 1016; ++i) big[i] = 1000 + i;
  big = small;
  EXPECT_EQ(big.capacity, 1016);
  EXPECT_EQ(big.count, 4);
  EXPECT_EQ(big[15], 15);
  EXPECT_EQ(big[16], 1016);  // above the source's capacity: kept
  TArray<int> grown(16);
  TArray<int> source(1016);
  source.step = 100;
  source[1015] = 9;
  grown = source;
  EXPECT_EQ(grown.capacity, 1016);
  EXPECT_EQ(grown.step, 100);
  EXPECT_EQ(grown[1015], 9);
}

TEST(TArray, NegativeIndexIsRefusedBeforeAnythingChanges) {
  TArray<int> a(10);
  a[3] = 1;
  EXPECT_THROW(a[-1], NonFatalException);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.capacity, 10);
}

TEST(TArray, AnIndexOrAStepThatCannotReachItsSlotIsRefusedBeforeAnythingChanges) {
  struct Case {
    int index;
    int step;
  } cases[] = {{INT_MAX, 1000}, {INT_MAX - 999, 1000}, {INT_MAX - 1, 2}, {20, 0}, {20, -5}, {10, 0}};
  for (const Case& c : cases) {
    TArray<int> a(10);
    a[3] = 1;
    a.step = c.step;
    EXPECT_THROW(a[c.index], NonFatalException) << c.index << " " << c.step;
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.capacity, 10);
  }
  // Adding to a full array with a step below 1 is refused the same way.
  TArray<int> full(2);
  full.Add(nullptr);
  full.Add(nullptr);
  full.step = 0;
  EXPECT_THROW(full.Add(nullptr), NonFatalException);
  EXPECT_EQ(full.count, 2);
  EXPECT_EQ(full.capacity, 2);
  // A slot below the capacity needs no growth, whatever the step.
  full.step = -1;
  full[1] = 5;
  EXPECT_EQ(full[1], 5);
}

TEST(TArray, LargeArraysGrowGeometrically) {
  TArray<int> a(4000);
  for (int i = 0; i < 4000; ++i) a.Add(&i);
  a.Add(nullptr);
  EXPECT_EQ(a.capacity, 6000);  // half the capacity is more than the step
  a[9000] = 1;
  EXPECT_EQ(a.capacity, 10000);  // 9000 + step
  a[10000] = 1;
  EXPECT_EQ(a.capacity, 15000);

  // Filling a million slots one by one takes a few dozen growths, not a thousand.
  TArray<Ptr<Key>> handles(10);
  Ptr<Key> k = K(7);
  int growths = 0;
  int last = handles.capacity;
  for (int i = 0; i < 1000000; ++i) {
    handles.Add(&k);
    if (handles.capacity != last) {
      ++growths;
      last = handles.capacity;
    }
  }
  EXPECT_LT(growths, 30);
  EXPECT_EQ(handles.count, 1000000);
  EXPECT_EQ(handles[999999]->value, 7);
  EXPECT_EQ(handles[0]->value, 7);
}

TEST(TArray, RemoveAllResetsEverySlot) {
  TArray<Ptr<Key>> handles(4);
  WeakPtr<Key> watch;
  {
    Ptr<Key> k = K(1);
    watch = k;
    handles.Add(&k);
  }
  handles.RemoveAll();
  EXPECT_TRUE(watch.IsExpired());
  EXPECT_EQ(handles.count, 0);
  TArray<int*> pointers(3);
  int x = 0;
  int* p = &x;
  pointers.Add(&p);
  pointers.RemoveAll(true);
  EXPECT_EQ(pointers[0], nullptr);
}

TEST(TArray, RemoveAllReleasesSlotsWrittenBelowTheCountAfterGrowthsCopiesAndEarlierResets) {
  // Each way a slot is reached, and each again after a first RemoveAll: the handle put
  // there is released by the RemoveAll that follows.
  enum Way { belowTheCount, pastTheCapacity, throughACopy };
  for (int again = 0; again < 2; ++again) {
    for (Way way : {belowTheCount, pastTheCapacity, throughACopy}) {
      SCOPED_TRACE(testing::Message() << "way " << int(way) << ", after a reset " << again);
      TArray<Ptr<Key>> handles(10000);
      handles.step = 1000;
      if (again == 1) {
        handles[3] = K(3);
        handles.RemoveAll(true);
      }
      WeakPtr<Key> watch;
      Ptr<Key> k = K(7);
      watch = k;
      int at = 0;
      if (way == belowTheCount) {
        handles.SetSize(500);
        at = 400;  // operator[] below the count leaves the count as it was
        handles[at] = k;
      } else if (way == pastTheCapacity) {
        at = 10500;
        handles[at] = k;
      } else {
        TArray<Ptr<Key>> source(20000);
        at = 15000;
        source[at] = k;
        handles = source;
      }
      k = Ptr<Key>();
      ASSERT_FALSE(watch.IsExpired());
      handles.RemoveAll(true);
      EXPECT_TRUE(watch.IsExpired());
      EXPECT_EQ(handles.count, 0);
      EXPECT_FALSE(handles[at]);
    }
  }
}

}  // namespace

TEST(TArray, AddingOneOfItsOwnElementsAcrossAGrowthCopiesItFirst) {
  TArray<Ptr<Key>> a(1);
  Ptr<Key> one = K(1);
  a.Add(&one);
  one = Ptr<Key>();  // the array holds the only reference
  a.Add(&a[0]);      // full: the growth moves the slot the argument points at
  ASSERT_EQ(a.count, 2);
  EXPECT_EQ(a[0]->value, 1);
  EXPECT_EQ(a[1]->value, 1);
}
