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
#include <link.h>

#include <cstdint>

namespace {
// The address sanitizer's allocator serves operator new here; it reports every block it
// hands out (operator new and malloc alike) to hooks installed before the program's
// threads start, so the counters count there too.
void CountAllocation(const volatile void*, size_t) {
  if (uint64_t* count = allocdetail::t_allocationCount) ++*count;
}
void IgnoreFree(const volatile void*) {}

/// Whether this copy of the counter is the program's own. A shared library that carries
/// one too (a module loaded later) reaches its thread-local count through
/// __tls_get_addr, which allocates on a thread's first use: a hook there would call
/// itself without end.
bool InMainProgram() {
  struct Probe {
    uintptr_t address;
    bool inside = false;
  } probe{reinterpret_cast<uintptr_t>(&CountAllocation)};
  // The first object dl_iterate_phdr reports is the program itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* p = static_cast<Probe*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& h = info->dlpi_phdr[i];
          if (h.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + h.p_vaddr;
          if (p->address >= start && p->address < start + h.p_memsz) p->inside = true;
        }
        return 1;  // the program only
      },
      &probe);
  return probe.inside;
}

const bool g_hooksInstalled =
    InMainProgram() && __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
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
