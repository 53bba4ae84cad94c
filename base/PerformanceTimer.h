// PerformanceTimer: a stopwatch on the high-resolution counter, and the
// millisecond clock that log time stamps read.
//
// The counter's frequency is read once, by the first stopwatch made in the process;
// until then GetMillisecondTime answers 0 and elapsed times are 0. A stopwatch
// belongs to one thread.
#pragma once

#include <cstdint>

class PerformanceTimer {
 public:
  PerformanceTimer();
  /// Starts again from now.
  void Restart();
  /// Freezes the reading at now.
  void Stop();
  /// Microseconds from start to stop, or to now while running.
  int64_t ElapsedMicroseconds() const;
  int64_t ElapsedMilliseconds() const { return ElapsedMicroseconds() / 1000; }

 private:
  int64_t m_start = 0;
  int64_t m_stop = -1;  // all bits set while running
};

/// The current time in milliseconds on the stopwatch clock (0 before any stopwatch).
int64_t GetMillisecondTime();

namespace clockdetail {
/// Forgets the process-wide frequency, as at process start (tests only).
void ResetFrequencyForTest();
}  // namespace clockdetail
