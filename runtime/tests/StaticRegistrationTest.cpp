// Static registrations survive linking: every library's class registrations are
// present in a program that links the libraries, although nothing in the program
// refers to the objects that make them.
#include <gtest/gtest.h>

#include <string>

#include "base/ClassRegistry.h"

namespace {

struct Registration {
  const char* library;
  const char* className;
};

// One row per class registered by a library linked into this program; a library that
// starts registering classes adds its rows here.
const Registration kRegistrations[] = {
    {"base", "VList"},
    {"base", "Sorted Tree"},
    {"base", "Sorted TreeSTL"},
};

TEST(StaticRegistration, ClassesOfEveryLinkedLibraryAreRegistered) {
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(std::string(r.library) + ": " + r.className);
    Ptr<VObject> object = CreateObjectByClassName(r.className);
    ASSERT_TRUE(object);
    EXPECT_STREQ(object->GetClassName(), r.className);
    EXPECT_EQ(object->GetReferenceCount(), 1);
  }
}

}  // namespace
