#include "base/KriticalSection.h"

#include <immintrin.h>

namespace {
constexpr uint32_t kWellFormed = 0x4B435354;  // "KCST"
}

KriticalSection::KriticalSection(uint32_t spinCount) : m_magic(kWellFormed), m_spinCount(spinCount) {}

KriticalSection::~KriticalSection() { m_magic.store(0, std::memory_order_release); }

void KriticalSection::Lock() {
  for (uint32_t i = 0; i < m_spinCount; ++i) {
    if (m_mutex.try_lock()) return;
    _mm_pause();
  }
  m_mutex.lock();
}

void KriticalSection::Unlock() { m_mutex.unlock(); }

bool KriticalSection::TryLock() { return m_mutex.try_lock(); }

bool KriticalSection::IsWellFormed() const noexcept {
  return m_magic.load(std::memory_order_acquire) == kWellFormed;
}
