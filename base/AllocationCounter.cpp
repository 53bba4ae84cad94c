#include "base/AllocationCounter.h"

namespace allocdetail {
thread_local uint64_t* t_allocationCount = nullptr;
}  // namespace allocdetail

AllocationCounter::AllocationCounter() : m_previous(allocdetail::t_allocationCount) {
  allocdetail::t_allocationCount = &m_count;
}

AllocationCounter::~AllocationCounter() { allocdetail::t_allocationCount = m_previous; }

bool AllocationCounter::IsAvailable() {
#ifdef ORVIX_USE_TBBMALLOC
  return true;
#else
  return false;
#endif
}
