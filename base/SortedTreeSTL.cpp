#include "base/SortedTreeSTL.h"

#include "base/DynamicNames.h"

namespace {

// Loaded sets of every element type are created through this name.
const DynamicNames g_setRegistration("Sorted TreeSTL",
                                     [] { return Ptr<VObject>(new SortedTreeSTL<Ptr<VObject>>()); });

}  // namespace
