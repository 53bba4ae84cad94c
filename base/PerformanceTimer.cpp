#include "base/PerformanceTimer.h"

#include <atomic>

#include "base/Clock.h"

namespace {

constexpr int64_t kNoCounter = -1;  // all bits set: the machine has no counter

std::atomic<int64_t> g_frequency{0};
std::atomic<double> g_microsecondsPerCount{0.0};

int64_t Frequency() { return g_frequency.load(std::memory_order_acquire); }

int64_t ReadStart() {
  ClockSource& clock = CurrentClock();
  return Frequency() == kNoCounter ? clock.TickCount() : clock.Counter();
}

}  // namespace

PerformanceTimer::PerformanceTimer() {
  if (Frequency() == 0) {
    const int64_t f = CurrentClock().CounterFrequency();
    if (f <= 0) {
      g_frequency.store(kNoCounter, std::memory_order_release);
    } else {
      g_microsecondsPerCount.store(1000000.0 / static_cast<double>(f), std::memory_order_relaxed);
      g_frequency.store(f, std::memory_order_release);
    }
  }
  m_start = ReadStart();
  m_stop = -1;
}

void PerformanceTimer::Restart() {
  m_start = ReadStart();
  m_stop = -1;
}

void PerformanceTimer::Stop() {
  if (Frequency() == 0) return;
  m_stop = ReadStart();
}

int64_t PerformanceTimer::ElapsedMicroseconds() const {
  const int64_t f = Frequency();
  if (f == 0) return 0;
  const int64_t end = m_stop != -1 ? m_stop : ReadStart();
  if (f == kNoCounter) return (end - m_start) * 1000;
  return static_cast<int64_t>(static_cast<double>(end - m_start) *
                              g_microsecondsPerCount.load(std::memory_order_relaxed));
}

int64_t GetMillisecondTime() {
  const int64_t f = Frequency();
  if (f == 0) return 0;
  ClockSource& clock = CurrentClock();
  if (f == kNoCounter) return clock.TickCount();
  const int64_t c = clock.Counter();
  // Split to keep counter * 1000 inside 64 bits.
  return (c / f) * 1000 + (c % f) * 1000 / f;
}

namespace clockdetail {
void ResetFrequencyForTest() { g_frequency.store(0, std::memory_order_release); }
}  // namespace clockdetail
