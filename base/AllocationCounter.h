// AllocationCounter: counts the global allocations (operator new in every form) that
// the calling thread makes while the counter lives, so that tests and benchmarks can
// show that a real-time path allocates nothing.
//
// Counting needs the program's own allocator behind operator new (the builds that
// serve it from tbbmalloc) or an allocator that reports to hooks (the address-sanitizer
// build, where malloc is counted as well); elsewhere, as in the thread-sanitizer build,
// IsAvailable() is false and the count stays 0. Counters nest per thread: the inner one
// counts while it lives, then the outer one counts again.
#pragma once

#include <cstdint>

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  /// Allocations of this thread since the counter was made.
  uint64_t GetCount() const { return m_count; }
  /// Whether operator new reports to counters in this build.
  static bool IsAvailable();

 private:
  uint64_t m_count = 0;
  uint64_t* m_previous = nullptr;
};

namespace allocdetail {
/// The count that operator new adds to on this thread; null when none is installed.
extern thread_local uint64_t* t_allocationCount;
}  // namespace allocdetail
