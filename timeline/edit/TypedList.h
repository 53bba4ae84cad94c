// A list read back from an archive, taken as a list of one kind of element.
#pragma once

#include "base/Ptr.h"
#include "base/VList.h"
#include "base/VObject.h"

/// A loaded list as a list of `T`, or null when an element is of another kind.
template <typename T>
Ptr<VList<Ptr<T>>> TypedList(const Ptr<VObject>& object) {
  VListBase* base = dynamic_cast<VListBase*>(object.get());
  if (base == nullptr) return Ptr<VList<Ptr<T>>>();
  const Ptr<VList<Ptr<VObject>>> loaded(static_cast<VList<Ptr<VObject>>*>(base));
  Ptr<VList<Ptr<T>>> typed(new VList<Ptr<T>>());
  VList<Ptr<VObject>>::Position position;
  for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
    if (dynamic_cast<T*>(item.get()) == nullptr) return Ptr<VList<Ptr<T>>>();
    typed->AddTail(PtrCast<T>(item));
  }
  return typed;
}
