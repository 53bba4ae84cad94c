// A small fixed ring that carries requests (key words, request codes, times) from any
// thread to the GUI thread, which empties it on its timer. N slots hold at most N - 1
// entries; an entry pushed to a full ring is dropped, the older ones kept, and the
// drop is logged as "Q overflow with W" (W the write index). Entries leave in the
// order they came. One lock guards the ring; the work an entry stands for runs after
// it was popped, outside the lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "base/Log.h"

template <typename T, int N>
class RequestQueue {
  static_assert(N >= 2, "a ring of fewer than two slots holds nothing");

 public:
  static constexpr int kSlots = N;

  /// False (logged) when N - 1 entries wait and `element` was dropped.
  bool Push(const T& element) {
    std::lock_guard<std::mutex> hold(m_lock);
    const int next = (m_write + 1) % N;
    if (next == m_read) {
      ++m_overflows;
      LogMessage("Q overflow with %d", m_write);
      return false;
    }
    m_slots[static_cast<std::size_t>(m_write)] = element;
    m_write = next;
    return true;
  }

  /// The oldest entry; false, leaving `element` alone, when the ring is empty.
  bool Pop(T* element) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_read == m_write) return false;
    if (element != nullptr) *element = m_slots[static_cast<std::size_t>(m_read)];
    m_read = (m_read + 1) % N;
    return true;
  }

  int Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return (m_write - m_read + N) % N;
  }

  /// Entries dropped for a full ring since the start.
  uint64_t Overflows() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_overflows;
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_read = m_write = 0;
  }

 private:
  mutable std::mutex m_lock;
  std::array<T, N> m_slots{};
  int m_write = 0;
  int m_read = 0;
  uint64_t m_overflows = 0;
};
