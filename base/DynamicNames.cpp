#include "base/DynamicNames.h"

#include "base/ClassRegistry.h"

DynamicNames::DynamicNames(const char* className, ClassFactory factory) {
  GetClassRegistry().Insert(Ptr<ClassInfo>(new ClassInfo(className, factory)));
}

const char* DynamicNames::GetClassName() const { return "Dynamic Names"; }
