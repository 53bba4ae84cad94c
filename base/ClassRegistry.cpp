#include "base/ClassRegistry.h"

SortedTree<Ptr<ClassInfo>>& GetClassRegistry() {
  // Held by a handle that is never released: registrations and lookups made by other
  // static objects' constructors and destructors always find it.
  static Ptr<SortedTree<Ptr<ClassInfo>>>* const registry =
      new Ptr<SortedTree<Ptr<ClassInfo>>>(new SortedTree<Ptr<ClassInfo>>());
  return **registry;
}

Ptr<VObject> CreateObjectByClassName(const char* className) {
  Ptr<ClassInfo> record(new ClassInfo(className, nullptr));
  SortedTree<Ptr<ClassInfo>>::Position position;
  if (!GetClassRegistry().Find(record, position)) return Ptr<VObject>();
  record = SortedTree<Ptr<ClassInfo>>::GetAt(position);
  return record->CreateObject();
}
