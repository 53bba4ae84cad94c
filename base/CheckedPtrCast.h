// CheckedPtrCast<Derived>(base): the cast for objects this process did not make itself.
//
// Every object that came out of a file (a project, an undo file, a folder database,
// any archive) or from another program is of whatever class the file names, so it is
// seen as a Derived only after its class was checked: the cast gives an empty handle
// when the object is not a Derived, and the reader turns that into its own
// "incompatible object" refusal. PtrCast (base/Ptr.h) does not look; it is only for
// objects made in this process as the class it names.
#pragma once

#include "base/Ptr.h"

/// The handle `from` as a To, or an empty handle when its object is not a To.
template <typename To, typename From>
Ptr<To> CheckedPtrCast(const Ptr<From>& from) noexcept {
  return Ptr<To>(dynamic_cast<To*>(from.get()));
}
