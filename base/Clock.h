// The clock under every stopwatch, time stamp, timer and frame loop of the program.
//
// All of them read time through the current ClockSource. The system clock counts
// nanoseconds of CLOCK_MONOTONIC; tests install a ManualClock and move time by hand,
// so that real-time behaviour is tested in simulated time.
#pragma once

#include <atomic>
#include <cstdint>

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  /// A monotonic counter.
  virtual int64_t Counter() = 0;
  /// Counts per second of Counter(); 0 means the machine has no such counter.
  virtual int64_t CounterFrequency() = 0;
  /// Milliseconds since an arbitrary start (the tick-count fallback).
  virtual int64_t TickCount() = 0;
  /// Seconds since 1970-01-01 UTC.
  virtual int64_t WallSeconds() = 0;
};

/// The clock in force (the system clock unless a test installed another).
ClockSource& CurrentClock();
/// Installs `clock` (not owned); nullptr restores the system clock.
void InstallClock(ClockSource* clock);

/// A clock that moves only when told. Its counter runs in nanoseconds, like the
/// system clock's, so stopwatches started under either read the same units.
class ManualClock : public ClockSource {
 public:
  explicit ManualClock(int64_t wallSeconds = 1700000000) : m_wall(wallSeconds) {}
  int64_t Counter() override { return m_ns.load(); }
  int64_t CounterFrequency() override { return 1000000000; }
  int64_t TickCount() override { return m_ns.load() / 1000000; }
  int64_t WallSeconds() override { return m_wall.load() + m_ns.load() / 1000000000; }

  void AdvanceMicroseconds(int64_t us) { m_ns.fetch_add(us * 1000); }
  void AdvanceMilliseconds(int64_t ms) { m_ns.fetch_add(ms * 1000000); }

 private:
  std::atomic<int64_t> m_ns{1000000000};
  std::atomic<int64_t> m_wall;
};

/// Installs a ManualClock for the lifetime of the object.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(int64_t wallSeconds = 1700000000) : m_clock(wallSeconds) {
    InstallClock(&m_clock);
  }
  ~ScopedManualClock() { InstallClock(nullptr); }
  ManualClock& operator*() { return m_clock; }
  ManualClock* operator->() { return &m_clock; }

 private:
  ManualClock m_clock;
};
