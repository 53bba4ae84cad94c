#include "base/ClassRegistry.h"

#include <gtest/gtest.h>

#include "base/DynamicNames.h"
#include "base/SortedTree.h"
#include "base/VList.h"
#include "ContainerTestSupport.h"

using testing_support::ExpectContainerError;
using testing_support::LogCapture;

namespace {

class ImporterVideoSource : public VObject {
 public:
  const char* GetClassName() const override { return "ImporterVideoSource"; }
};
class ShortName : public VObject {
 public:
  const char* GetClassName() const override { return "DVDatasink"; }
};

const DynamicNames g_importer("ImporterVideoSource", [] { return Ptr<VObject>(new ImporterVideoSource()); });
const DynamicNames g_short("DVDatasink", [] { return Ptr<VObject>(new ShortName()); });

TEST(ClassInfo, NameIsCutToFourteenCharactersAndZeroFilled) {
  ClassInfo info("ImporterVideoSource", nullptr);
  EXPECT_STREQ(info.GetName(), "ImporterVideoS");
  EXPECT_STREQ(info.GetClassName(), "ClassInfo");
  EXPECT_FALSE(info.CreateObject());
  // Equality and order look at the cut names only.
  EXPECT_TRUE(info == ClassInfo("ImporterVideoSxyz", nullptr));
  EXPECT_TRUE(ClassInfo("Abc", nullptr) < ClassInfo("Abd", nullptr));
  EXPECT_FALSE(ClassInfo("Abd", nullptr) < ClassInfo("Abc", nullptr));
  EXPECT_TRUE(ClassInfo("Ab", nullptr) < ClassInfo("Abc", nullptr));
}

TEST(ClassRegistry, ShortNameIsFoundExactly) {
  Ptr<VObject> object = CreateObjectByClassName("DVDatasink");
  ASSERT_TRUE(object);
  EXPECT_STREQ(object->GetClassName(), "DVDatasink");
  EXPECT_FALSE(CreateObjectByClassName("DVDatasin"));
  EXPECT_FALSE(CreateObjectByClassName("DVDatasinkX"));
}

TEST(ClassRegistry, LongNameIsFoundByItsFirstFourteenCharacters) {
  for (const char* request : {"ImporterVideoSource", "ImporterVideoS", "ImporterVideoSomethingElse"}) {
    Ptr<VObject> object = CreateObjectByClassName(request);
    ASSERT_TRUE(object) << request;
    EXPECT_STREQ(object->GetClassName(), "ImporterVideoSource") << request;
  }
  EXPECT_FALSE(CreateObjectByClassName("ImporterVideo"));
}

TEST(ClassRegistry, SecondClassWithTheSameFirstFourteenCharactersIsRefused) {
  const int32_t before = GetClassRegistry().GetCount();
  ExpectContainerError([] { DynamicNames again("ImporterVideoSink", [] { return Ptr<VObject>(); }); },
                       "SortedTree", 578, u"Sorted Tree - Identical item! Item name is ClassInfo");
  EXPECT_EQ(GetClassRegistry().GetCount(), before);
  EXPECT_STREQ(CreateObjectByClassName("ImporterVideoSource")->GetClassName(), "ImporterVideoSource");
}

TEST(ClassRegistry, UnknownNameGivesAnEmptyHandleAndLogsNothing) {
  LogCapture log;
  EXPECT_FALSE(CreateObjectByClassName("NoSuchClassAnywhere"));
  EXPECT_FALSE(CreateObjectByClassName(""));
  EXPECT_EQ(log.Text(), "");
}

TEST(ClassRegistry, EachCallGivesADistinctNewObject) {
  Ptr<VObject> a = CreateObjectByClassName("DVDatasink");
  Ptr<VObject> b = CreateObjectByClassName("DVDatasink");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->GetReferenceCount(), 1);
  EXPECT_EQ(a->GetArchiveId(), -1);
}

TEST(ClassRegistry, ContainerNamesCreateTheNeutralInstantiations) {
  Ptr<VObject> list = CreateObjectByClassName("VList");
  ASSERT_TRUE(list);
  EXPECT_STREQ(list->GetClassName(), "VList");
  EXPECT_EQ(PtrCast<VList<Ptr<VObject>>>(list)->GetCount(), 0);

  Ptr<VObject> tree = CreateObjectByClassName("Sorted Tree");
  ASSERT_TRUE(tree);
  EXPECT_STREQ(tree->GetClassName(), "Sorted Tree");
  EXPECT_TRUE(PtrCast<SortedTree<Ptr<VObject>>>(tree)->IsEmpty());
}

TEST(DynamicNames, RegistrationObjectReportsItsClassName) {
  EXPECT_STREQ(g_short.GetClassName(), "Dynamic Names");
}

}  // namespace
