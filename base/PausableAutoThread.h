// PausableAutoThread: an AutoThread that runs a named work loop.
//
// The loop calls DoWork, then waits GetWorkInterval milliseconds or until woken,
// and goes round again while the thread runs. Pause asks the loop to stop working and
// waits for its acknowledgement; Start resumes it (and starts the thread the first
// time). Exceptions that leave DoWork are caught and logged so the loop survives them.
//
// A derived class must call Stop in its own destructor: once the derived part is
// destroyed the loop must no longer call its overrides.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/AutoThread.h"
#include "base/KriticalSection.h"
#include "base/SyncEvent.h"

class PausableAutoThread : public AutoThread {
 public:
  static constexpr std::size_t kNameLength = 260;

  /// Creates the thread suspended; `name` (may be null) is cut to 259 characters.
  PausableAutoThread(const char* name, int priority);
  /// Asks a running loop to pause (waiting up to 1 s), then stops and joins it.
  ~PausableAutoThread() override;

  /// Clears any pause and wakes the loop; the first call starts the thread.
  void Start();
  /// Asks the loop to pause; true when it acknowledged within `ms` milliseconds
  /// (at once when the thread is not running). A request not acknowledged in time
  /// stays: the loop pauses when it next looks.
  bool Pause(uint32_t ms);
  bool IsPaused();
  bool IsPauseRequested();
  /// Ends the loop: no waiting for a pause, clears the running flag, wakes the loop
  /// and waits for the thread to end.
  void Stop();

  const char* GetName() const { return m_name; }
  /// The loop runs while this is set (between the first Start and Stop).
  bool IsLoopRunning() const { return m_running.load(std::memory_order_acquire); }

 protected:
  /// One step of work, on the thread. Default: nothing.
  virtual void DoWork() {}
  /// On the thread before the loop. Default: nothing.
  virtual void OnThreadStart() {}
  /// On the thread after the loop. Default: nothing.
  virtual void OnThreadEnd() {}
  /// Milliseconds to wait after a work step. Default 10000.
  virtual uint32_t GetWorkInterval() { return 10000; }
  /// Milliseconds between checks while paused. Default 10000.
  virtual uint32_t GetPausedInterval() { return 10000; }

  /// Cuts a wait of the loop short (one wait per call).
  void Wake() { m_wake.Set(); }

 private:
  static uint32_t WorkLoop(void* self);
  void RunLoop();

  std::atomic<bool> m_running{false};
  SyncEvent m_pauseRequest{false};
  SyncEvent m_paused{false};
  SyncEvent m_startedEvent{false};
  SyncEvent m_wake{true};
  KriticalSection m_lock;  // guards the pause request / acknowledgement pair
  char m_name[kNameLength] = {};
  uint32_t m_reserved = 0;
};
