// The class registry: the process-wide map from class name to factory.
//
// The archive reads class names from a file and must create an empty object of each
// class before the object reads its fields; several subsystems pick an
// implementation by name. The registry is filled by static DynamicNames objects
// during start-up and only read afterwards, so lookups from any thread need no lock.
#pragma once

#include "base/ClassInfo.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"

/// The registry: a sorted tree of ClassInfo records keyed by name. Built empty on
/// first use, before any registration reaches it, and never destroyed.
SortedTree<Ptr<ClassInfo>>& GetClassRegistry();

/// A new object of the named class (the name is cut to 14 characters), or an empty
/// handle when no class of that name is registered; nothing is logged either way.
Ptr<VObject> CreateObjectByClassName(const char* className);
