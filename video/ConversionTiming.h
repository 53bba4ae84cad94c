// Per-routine timing statistics of the frame conversions: a call count, the minimum,
// maximum and total duration and a running average (three quarters of the old plus a
// quarter of the last), all in the unit the routine measures. They only feed the log,
// so they are updated with relaxed atomics and no lock.
#pragma once

#include <atomic>
#include <cstdint>

class ConversionTiming {
 public:
  /// Adds one call that took `elapsed`; true on every `every`-th call.
  bool Add(int64_t elapsed, int every) {
    const int64_t n = m_count.fetch_add(1, std::memory_order_relaxed) + 1;
    m_last.store(elapsed, std::memory_order_relaxed);
    m_total.fetch_add(elapsed, std::memory_order_relaxed);
    int64_t v = m_max.load(std::memory_order_relaxed);
    while (elapsed > v && !m_max.compare_exchange_weak(v, elapsed, std::memory_order_relaxed)) {
    }
    v = m_min.load(std::memory_order_relaxed);
    while ((n == 1 || elapsed < v) && !m_min.compare_exchange_weak(v, elapsed, std::memory_order_relaxed)) {
    }
    const int64_t average = m_average.load(std::memory_order_relaxed);
    m_average.store(n == 1 ? elapsed : average * 3 / 4 + elapsed / 4, std::memory_order_relaxed);
    return every > 0 && n % every == 0;
  }
  int64_t Count() const { return m_count.load(std::memory_order_relaxed); }
  int64_t Last() const { return m_last.load(std::memory_order_relaxed); }
  int64_t Minimum() const { return m_min.load(std::memory_order_relaxed); }
  int64_t Maximum() const { return m_max.load(std::memory_order_relaxed); }
  int64_t Total() const { return m_total.load(std::memory_order_relaxed); }
  int64_t Average() const { return m_average.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> m_count{0};
  std::atomic<int64_t> m_last{0};
  std::atomic<int64_t> m_min{0};
  std::atomic<int64_t> m_max{0};
  std::atomic<int64_t> m_total{0};
  std::atomic<int64_t> m_average{0};
};
