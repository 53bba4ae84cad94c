#include "base/AllocationCounter.h"

#if defined(ORVIX_ASAN_BUILD) && defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define ORVIX_COUNT_THROUGH_SANITIZER 1
#endif
#endif

namespace allocdetail {
thread_local uint64_t* t_allocationCount = nullptr;
}  // namespace allocdetail

#ifdef ORVIX_COUNT_THROUGH_SANITIZER
namespace {
// The address sanitizer's allocator serves operator new here; it reports every block it
// hands out (operator new and malloc alike) to hooks installed before the program's
// threads start, so the counters count there too.
void CountAllocation(const volatile void*, size_t) {
  if (uint64_t* count = allocdetail::t_allocationCount) ++*count;
}
void IgnoreFree(const volatile void*) {}

const bool g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
}  // namespace
#endif

AllocationCounter::AllocationCounter() : m_previous(allocdetail::t_allocationCount) {
  allocdetail::t_allocationCount = &m_count;
}

AllocationCounter::~AllocationCounter() { allocdetail::t_allocationCount = m_previous; }

bool AllocationCounter::IsAvailable() {
#if defined(ORVIX_USE_TBBMALLOC)
  return true;
#elif defined(ORVIX_COUNT_THROUGH_SANITIZER)
  return g_hooksInstalled;
#else
  return false;
#endif
}
