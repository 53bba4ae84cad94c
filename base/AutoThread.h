// AutoThread: a system thread created suspended, started explicitly and ended by
// waiting for it.
//
// The owner drives it from one thread: construct (the thread exists but does not
// run), StartThread, and WaitForThreadEnd, which joins it and disposes of it. A
// thread that was created but never started can still be disposed of cleanly: it is
// cancelled, released and ends without running its procedure.
#pragma once

#include <cstdint>
#include <memory>

namespace plat {
class OsThread;
}

class AutoThread {
 public:
  using Procedure = uint32_t (*)(void* userData);

  /// Creates the thread suspended with the given Windows priority level.
  AutoThread(void* userData, Procedure procedure, int priority);
  /// A thread never started is cancelled and released (it runs nothing). A started
  /// thread not yet waited for is left to end on its own.
  virtual ~AutoThread();
  AutoThread(const AutoThread&) = delete;
  AutoThread& operator=(const AutoThread&) = delete;

  /// Lets the thread run.
  virtual void StartThread();
  /// Ends and disposes of the thread: a thread never started is cancelled, released
  /// and given 100 ms; a started one is waited for until it ends (see
  /// docs/locking.md: the wait is logged every 5 s while it lasts). Called on the
  /// thread itself it only lets go of the thread. Clears the started flag.
  virtual void WaitForThreadEnd();

  /// Started and not yet ended.
  bool IsRunning() const;
  /// A thread never started is cancelled and released, so it ends at once. A running
  /// thread cannot be killed safely here: that is logged and it runs on.
  void Terminate();
  /// The system id of the thread, 0 when there is none.
  uint32_t GetThreadId() const;
  bool HasThread() const { return m_thread != nullptr; }
  bool IsStarted() const { return m_started; }

 private:
  static uint32_t Entry(void* self);

  std::unique_ptr<plat::OsThread> m_thread;  // null once disposed of
  bool m_started = false;
  bool m_cancelled = false;  // written before the thread is released, read by it after
  void* m_userData;
  Procedure m_procedure;
};

/// Names a thread for debuggers and system tools (threadId 0xFFFFFFFF: the calling
/// thread). No effect on a thread that does not exist.
void SetThreadName(uint32_t threadId, const char* name);
