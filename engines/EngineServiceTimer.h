// EngineServiceTimer: the periodic thread that services an engine. Its ticks fall on
// the clock in force (CurrentClock), so under a test's manual clock the engine runs in
// simulated time. A tick that comes while the previous one still runs is skipped;
// ticks missed by more than a period are skipped too, never delivered in a burst.
//
// Stop waits for a running tick: when it returns the callback is not running and will
// not run again until the next Start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class EngineServiceTimer {
 public:
  EngineServiceTimer(int64_t periodMs, std::function<void()> tick);
  ~EngineServiceTimer();
  EngineServiceTimer(const EngineServiceTimer&) = delete;
  EngineServiceTimer& operator=(const EngineServiceTimer&) = delete;

  /// Starts the thread (the first tick one period from now); true when running.
  bool Start();
  void Stop();
  bool IsRunning() const { return m_running.load(); }
  /// Ticks delivered and skipped since construction.
  uint64_t Ticks() const { return m_ticks.load(); }
  uint64_t Skipped() const { return m_skipped.load(); }

 private:
  void Run(int64_t firstDeadlineNs, uint64_t generation);

  const int64_t m_periodNs;
  std::function<void()> m_tick;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::thread m_thread;
  uint64_t m_generation = 0;  // under m_lock
  std::atomic<bool> m_running{false};
  std::atomic<uint64_t> m_ticks{0};
  std::atomic<uint64_t> m_skipped{0};
};
