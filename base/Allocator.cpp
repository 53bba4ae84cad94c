// Global allocation through the scalable allocator of Threading Building Blocks.
//
// Built only with ORVIX_USE_TBBMALLOC (off in sanitizer builds, whose own allocator
// must see every block). A request of 0 bytes asks for 1 byte; a refusal throws
// std::bad_alloc. Every form of the operators is replaced, so a block always returns
// to the allocator that gave it. Each allocation is counted for the calling thread's
// AllocationCounter, when one is installed.
#ifdef ORVIX_USE_TBBMALLOC

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <new>

#include "base/AllocationCounter.h"

namespace {

inline void Count() {
  if (uint64_t* count = allocdetail::t_allocationCount) ++*count;
}

void* Allocate(std::size_t size) {
  Count();
  void* p = scalable_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Count();
  void* p = scalable_aligned_malloc(size == 0 ? 1 : size, static_cast<std::size_t>(align));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return scalable_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return scalable_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  Count();
  return scalable_aligned_malloc(size == 0 ? 1 : size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  Count();
  return scalable_aligned_malloc(size == 0 ? 1 : size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { scalable_free(p); }
void operator delete[](void* p) noexcept { scalable_free(p); }
void operator delete(void* p, std::size_t) noexcept { scalable_free(p); }
void operator delete[](void* p, std::size_t) noexcept { scalable_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { scalable_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { scalable_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { scalable_aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { scalable_aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { scalable_aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { scalable_aligned_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { scalable_aligned_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { scalable_aligned_free(p); }

#endif
