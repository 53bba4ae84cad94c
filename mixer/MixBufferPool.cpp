/*
 * Lends out buffer slots, each guarded by one atomic flag that Borrow sets and GiveBack clears.
 * The release on return pairs with the acquire in TryClaim, so the next borrower sees the data
 * pointer and capacity the last one left.
 */
#include "mixer/MixBufferPool.h"

#include <chrono>
#include <new>
#include <thread>

namespace {
constexpr std::align_val_t kAlignment{64};
}  // namespace

MixBufferPool::MixBufferPool() = default;

MixBufferPool::~MixBufferPool() {
  for (Slot& slot : m_slots) {
    if (slot.data != nullptr) ::operator delete[](slot.data, kAlignment);
  }
}

int32_t MixBufferPool::TryClaim() {
  for (int32_t i = 0; i < kBuffers; ++i) {
    Slot& slot = m_slots[i];
    // The plain load passes over taken slots without writing to them; only the exchange claims.
    if (!slot.taken.load(std::memory_order_relaxed) && !slot.taken.exchange(true, std::memory_order_acquire)) return i;
  }
  return -1;
}

void* MixBufferPool::Borrow(size_t bytes, int32_t* slot) {
  *slot = -1;
  int32_t index = TryClaim();
  if (index < 0) {
    m_waits.fetch_add(1, std::memory_order_relaxed);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(m_waitLimit.load(std::memory_order_relaxed));
    while (index < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      index = TryClaim();
    }
    if (index < 0) {
      m_failures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
  }
  Slot& s = m_slots[index];
  if (s.capacity < bytes || s.data == nullptr) {
    const size_t capacity = bytes < 64 ? 64 : bytes;
    // The old buffer is freed only once the new one exists, so a failed growth leaves the slot
    // usable. Old samples are not carried over.
    auto* grown = static_cast<uint8_t*>(::operator new[](capacity, kAlignment, std::nothrow));
    if (grown == nullptr) {
      s.taken.store(false, std::memory_order_release);
      m_failures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    if (s.data != nullptr) ::operator delete[](s.data, kAlignment);
    s.data = grown;
    s.capacity = capacity;
    m_growths.fetch_add(1, std::memory_order_relaxed);
  }
  *slot = index;
  return s.data;
}

void MixBufferPool::GiveBack(int32_t slot) {
  if (slot < 0 || slot >= kBuffers) return;
  m_slots[slot].taken.store(false, std::memory_order_release);
}
