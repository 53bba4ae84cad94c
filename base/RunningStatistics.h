// RunningStatistics: count, minimum, maximum, average and a smoothed value of a
// stream of integer samples. Belongs to one thread.
#pragma once

#include <cstdint>
#include <limits>

class RunningStatistics {
 public:
  void Add(int32_t value) {
    ++m_count;
    if (value < m_minimum) m_minimum = value;
    if (value > m_maximum) m_maximum = value;
    m_total += value;
    m_smoothed = m_smoothed * 3 / 4 + value / 4;
    m_last = value;
  }
  /// Total / count, truncated; 0 before the first value.
  int32_t GetAverage() const { return m_count == 0 ? 0 : static_cast<int32_t>(m_total / m_count); }
  int32_t GetCount() const { return m_count; }
  int32_t GetMinimum() const { return m_minimum; }
  int32_t GetMaximum() const { return m_maximum; }
  int64_t GetTotal() const { return m_total; }
  /// smoothed × 3/4 + value / 4 after each value, in integer arithmetic.
  int32_t GetSmoothed() const { return m_smoothed; }
  int32_t GetLast() const { return m_last; }

 private:
  int32_t m_count = 0;
  int32_t m_minimum = std::numeric_limits<int32_t>::max();
  int32_t m_maximum = 0;
  int64_t m_total = 0;
  int32_t m_smoothed = 0;
  int32_t m_last = 0;
};
