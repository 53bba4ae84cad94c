// The one way a container reports misuse: a NonFatalException naming the container's
// header (VList, SortedTree, SortedTreeSTL, hashtable, SortedList) as its source file
// and the fixed line number of the error, which callers and support staff match on.
#pragma once

[[noreturn]] void RaiseContainerError(const char* container, int line, const char16_t* message);
