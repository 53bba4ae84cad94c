// The pace of a stress test's competing threads against the thread whose progress the
// test waits for (the driving thread).
//
// A thread that takes a lock again and again in a tight loop keeps it from the threads
// that wait for it: the locks are not fair, and a waiter woken when the lock is let go
// finds it taken again before it runs. With a core for every thread nothing preempts the
// looping thread, and the driving thread can wait for minutes. Paced, a competing thread
// takes at most a few turns for each step the driving thread makes, then waits for its
// next step: the turns still run beside the step (the interleavings the test looks for
// remain), and each of the driving thread's waits is bounded by a few of them. The pace
// regulates itself: a driving thread that runs freely gives the competing threads their
// turns at once, and one that is held up holds them back.
//
// The step count is a relaxed atomic and a competing thread waits for it by sleeping, so
// the pace adds no ordering between the threads: the thread sanitizer sees the same
// races as without it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class StressPace {
 public:
  explicit StressPace(int turnsPerStep) : m_turnsPerStep(turnsPerStep < 1 ? 1 : turnsPerStep) {}
  StressPace(const StressPace&) = delete;
  StressPace& operator=(const StressPace&) = delete;

  /// The driving thread (or one of them): one step made.
  void Step() { m_steps.fetch_add(1, std::memory_order_relaxed); }
  /// The driving thread: the steps are over, and so are the competing threads' turns.
  void End() { m_ended.store(true, std::memory_order_relaxed); }

  /// One competing thread's turns; each thread keeps its own.
  class Turns {
   public:
    explicit Turns(const StressPace& pace) : m_pace(pace) {}

    /// Before each turn: true once it may be taken (at once while the current step has
    /// turns left, else when the driving thread makes its next step), false once the
    /// pace has ended.
    bool Take() {
      auto nap = std::chrono::microseconds(20);
      for (;;) {
        if (m_pace.m_ended.load(std::memory_order_relaxed)) return false;
        const uint64_t step = m_pace.m_steps.load(std::memory_order_relaxed);
        if (step != m_step) {
          m_step = step;
          m_taken = 0;
        }
        if (m_taken < m_pace.m_turnsPerStep) break;
        std::this_thread::sleep_for(nap);
        nap = std::min(nap * 2, std::chrono::microseconds(400));
      }
      ++m_taken;
      return true;
    }

   private:
    const StressPace& m_pace;
    uint64_t m_step = 0;
    int m_taken = 0;
  };

 private:
  const int m_turnsPerStep;
  std::atomic<uint64_t> m_steps{0};
  std::atomic<bool> m_ended{false};
};
