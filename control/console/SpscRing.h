// SpscRing: a fixed ring of N slots (N - 1 usable) between one writer thread and one
// reader thread, without a lock. Each index is written by its own side only and
// published with release; the other side reads it with acquire, so a slot's value is
// seen whole before its index moves on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

template <class T, uint32_t N>
class SpscRing {
  static_assert(N >= 2, "a ring needs two slots at least");

 public:
  static constexpr uint32_t kCapacity = N - 1;

  // --- Writer side. ---
  /// False (nothing written) when the ring is full.
  bool Push(const T& value) {
    const uint32_t w = m_write.load(std::memory_order_relaxed);
    const uint32_t next = (w + 1) % N;
    if (next == m_read.load(std::memory_order_acquire)) return false;
    m_slots[w] = value;
    m_write.store(next, std::memory_order_release);
    return true;
  }
  /// All `count` values, or none when they do not all fit.
  bool PushAll(const T* values, uint32_t count) {
    if (count > Free()) return false;
    uint32_t w = m_write.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
      m_slots[w] = values[i];
      w = (w + 1) % N;
    }
    m_write.store(w, std::memory_order_release);
    return true;
  }
  /// Slots free for the writer.
  uint32_t Free() const { return kCapacity - Size(); }

  // --- Reader side. ---
  bool Pop(T* value) {
    const uint32_t r = m_read.load(std::memory_order_relaxed);
    if (r == m_write.load(std::memory_order_acquire)) return false;
    *value = m_slots[r];
    m_read.store((r + 1) % N, std::memory_order_release);
    return true;
  }
  /// The oldest value without taking it; false when empty.
  bool Peek(T* value) const {
    const uint32_t r = m_read.load(std::memory_order_relaxed);
    if (r == m_write.load(std::memory_order_acquire)) return false;
    *value = m_slots[r];
    return true;
  }
  /// Drops the oldest value (after a Peek).
  void Drop() {
    const uint32_t r = m_read.load(std::memory_order_relaxed);
    if (r != m_write.load(std::memory_order_acquire)) m_read.store((r + 1) % N, std::memory_order_release);
  }

  // --- Either side (a snapshot). ---
  uint32_t Size() const {
    const uint32_t w = m_write.load(std::memory_order_acquire);
    const uint32_t r = m_read.load(std::memory_order_acquire);
    return (w + N - r) % N;
  }
  uint32_t ReadIndex() const { return m_read.load(std::memory_order_acquire); }
  uint32_t WriteIndex() const { return m_write.load(std::memory_order_acquire); }

 private:
  std::array<T, N> m_slots{};
  std::atomic<uint32_t> m_write{0};
  std::atomic<uint32_t> m_read{0};
};
