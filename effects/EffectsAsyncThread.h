// EffectsAsyncThread: the effects manager's own message thread. Every action of the
// manager and its periodic work run here, one at a time in posting order, so that
// loading a plug-in or measuring the processing threads never happens on the audio
// path or blocks the caller. Two timers: 100 ms (bridge service, factory idle time)
// and 2 s (the processing threads' loads).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class EffectsAsyncThread {
 public:
  explicit EffectsAsyncThread(std::function<void()> shortTimer, std::function<void(int64_t)> longTimer);
  /// Closes (waiting at most 5 s) when still running.
  ~EffectsAsyncThread();

  /// Runs `task` on the thread later; false after Close.
  bool Post(std::function<void()> task);
  /// Runs `task` on the thread and waits for it; at once when called on the thread.
  bool Run(const std::function<void()>& task);
  bool IsCurrent() const { return std::this_thread::get_id() == m_id; }
  /// Runs `last` on the thread, then ends it; waits at most 5 s. False on time-out.
  bool Close(std::function<void()> last);
  /// The timers run from here on (the owner is whole: they read what it made after the
  /// thread started). Tasks run at once either way.
  void StartTimers();

 private:
  void Loop();

  std::function<void()> m_shortTimer;
  std::function<void(int64_t)> m_longTimer;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_closing = false;
  bool m_timersOn = false;
  bool m_ended = false;
  std::condition_variable m_endedSignal;
  std::thread m_thread;
  std::thread::id m_id;
};
