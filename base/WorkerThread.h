// Worker threads started and stopped through a caller-owned record.
//
// StartWorkerThread runs a procedure on a new thread with a WorkerThreadInfo as its
// parameter; the procedure watches the record's stop flag (or reacts to its stop
// notification) and returns. StopWorkerThread asks a running thread to stop, waits
// for it to end and disposes of its thread object.
#pragma once

#include <atomic>
#include <cstdint>

class SyncEvent;
class WorkerThread;

/// The record shared by a caller and its worker thread. Derive from it to add the
/// thread's own data and a stop notification.
class WorkerThreadInfo {
 public:
  WorkerThreadInfo() = default;
  virtual ~WorkerThreadInfo();
  WorkerThreadInfo(const WorkerThreadInfo&) = delete;
  WorkerThreadInfo& operator=(const WorkerThreadInfo&) = delete;

  /// Called by StopWorkerThread on the stopping thread when the worker still runs,
  /// after the stop flag is set. Default: nothing.
  virtual void NotifyStop() {}

  /// The worker's thread object, null when none.
  WorkerThread* thread = nullptr;
  /// Set when the thread is asked to end.
  std::atomic<bool> stop{false};
  /// Optional; reset before each start.
  SyncEvent* event = nullptr;
};

/// A worker's thread object (stands for the platform's worker-thread class).
class WorkerThread {
 public:
  using Procedure = uint32_t (*)(void* parameter);
  WorkerThread(Procedure procedure, void* parameter, int priority);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool IsValid() const;
  bool Resume();
  /// When set, the object deletes itself as the thread ends.
  void SetAutoDelete(bool on) { m_autoDelete.store(on); }
  /// The procedure's result, 259 while the thread runs.
  uint32_t GetExitCode() const;
  bool HasEnded() const;
  /// Waits up to `ms` milliseconds for the end; true when ended.
  bool Join(uint32_t ms);
  uint32_t GetThreadId() const;

 private:
  static uint32_t Entry(void* self);
  struct Impl;
  Impl* m_impl;
  std::atomic<bool> m_autoDelete{true};
};

/// Starts `procedure(info)` on a new thread with the given Windows priority level.
/// Unless self-deleting, the previous thread object of `info` is deleted first and the
/// new one is kept until StopWorkerThread. Logs and returns false when the system
/// refuses the thread. A self-deleting thread must not be stopped with
/// StopWorkerThread.
bool StartWorkerThread(WorkerThread::Procedure procedure, WorkerThreadInfo* info, int priority,
                       bool selfDeleting);

/// Stops the worker of `info`: when it still runs, sets the stop flag, calls the
/// stop notification, reports that through `wasRunning` and waits until the thread
/// has ended (see docs/locking.md); then deletes the thread object. True, or false
/// when the notification threw (the thread object is then kept).
bool StopWorkerThread(WorkerThreadInfo* info, bool* wasRunning = nullptr);
