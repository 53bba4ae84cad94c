// OS threads for the program's thread classes: created suspended behind a start
// gate, resumed explicitly, joined with or without a time limit.
//
// Priorities use the Windows levels of the program (-15 idle, -2 lowest, -1 below
// normal, 0 normal, 1 above normal, 2 highest, 15 time-critical) mapped to nice
// values per thread: -15 -> 19, -2 -> 10, -1 -> 5, 0 -> 0, 1 -> -5, 2 -> -10,
// 15 -> SCHED_FIFO 80 when allowed, else nice -15, else unchanged. A refused raise
// leaves the thread at its current priority (logged once per process on the
// debugger channel).
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

namespace plat {

/// The exit code a thread reports while it still runs.
constexpr uint32_t kStillActive = 259;

struct OsThreadState;

class OsThread {
 public:
  using Procedure = uint32_t (*)(void* argument);

  /// Creates the thread suspended: it runs `procedure(argument)` once resumed.
  OsThread(Procedure procedure, void* argument, int priority);
  /// A thread never resumed is cancelled, released and joined; a thread that still
  /// runs is left to finish on its own (detached).
  ~OsThread();
  OsThread(const OsThread&) = delete;
  OsThread& operator=(const OsThread&) = delete;

  /// False when the system refused the thread.
  bool IsValid() const;
  /// Lets the thread run. False when it was resumed before or is not valid.
  bool Resume();
  /// Before Resume: the thread will end with exit code 0 without calling its procedure.
  void CancelBeforeStart();
  /// Waits up to `ms` milliseconds (0xFFFFFFFF: no limit) for the thread to end;
  /// true when it has ended (it is then joined). A thread never resumed does not end.
  bool Join(uint32_t ms);
  /// Resumed and not yet ended.
  bool IsAlive() const;
  bool HasEnded() const;
  /// The procedure's result, or kStillActive while the thread has not ended.
  uint32_t ExitCode() const;
  /// The kernel's id of the thread.
  uint32_t ThreadId() const;
  /// True when called on this thread.
  bool IsCurrent() const;

 private:
  std::shared_ptr<OsThreadState> m_state;
  std::thread m_thread;
};

/// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

/// Applies a Windows priority level to the calling thread (see the table above).
/// False when the system refused it.
bool SetCurrentThreadPriority(int priority);

/// Names a thread for debuggers and system tools: `threadId` 0xFFFFFFFF (-1) is the
/// calling thread. The kernel keeps at most 15 bytes of the name. No result; an
/// unknown thread is ignored.
void SetThreadName(uint32_t threadId, const char* name);

}  // namespace plat
