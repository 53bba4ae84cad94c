/*
 * Runs a procedure on a platform thread and ties its thread object to the caller's record.
 * Starting stores the object in the record before resuming it, and Entry then calls the procedure
 * with that record as parameter. An auto-deleting thread deletes its own object at the end;
 * otherwise StopWorkerThread sets the flag, notifies, waits and deletes.
 */
#include "base/WorkerThread.h"

#include "base/Log.h"
#include "base/SyncEvent.h"
#include "platform/OsThread.h"

namespace {
constexpr uint32_t kStopReportMs = 5000;
}  // namespace

WorkerThreadInfo::~WorkerThreadInfo() = default;

struct WorkerThread::Impl {
  Procedure procedure;
  void* parameter;
  plat::OsThread thread;
  Impl(Procedure p, void* param, int priority, WorkerThread* owner)
      : procedure(p), parameter(param), thread(&WorkerThread::Entry, owner, priority) {}
};

WorkerThread::WorkerThread(Procedure procedure, void* parameter, int priority)
    : m_impl(new Impl(procedure, parameter, priority, this)) {}

WorkerThread::~WorkerThread() { delete m_impl; }

uint32_t WorkerThread::Entry(void* self) {
  WorkerThread* w = static_cast<WorkerThread*>(self);
  // The result goes into a local first, because m_impl no longer exists after the delete below.
  const uint32_t code = w->m_impl->procedure(w->m_impl->parameter);
  if (w->m_autoDelete.load()) delete w;  // the platform thread lets itself go
  return code;
}

bool WorkerThread::IsValid() const { return m_impl->thread.IsValid(); }
bool WorkerThread::Resume() { return m_impl->thread.Resume(); }
uint32_t WorkerThread::GetExitCode() const { return m_impl->thread.ExitCode(); }
bool WorkerThread::HasEnded() const { return m_impl->thread.HasEnded(); }
bool WorkerThread::Join(uint32_t ms) { return m_impl->thread.Join(ms); }
uint32_t WorkerThread::GetThreadId() const { return m_impl->thread.ThreadId(); }

bool StartWorkerThread(WorkerThread::Procedure procedure, WorkerThreadInfo* info, int priority,
                       bool selfDeleting) {
  if (info == nullptr) return false;
  if (!selfDeleting) delete info->thread;
  info->thread = nullptr;
  // A record can be started again, so the stop request of an earlier run must be cleared before
  // the new procedure looks at it.
  info->stop.store(false);
  if (info->event != nullptr) info->event->Reset();
  WorkerThread* thread = new WorkerThread(procedure, info, priority);
  if (!thread->IsValid()) {
    delete thread;
    LogMessage("StartWorkerThread - Failed to create worker thread");
    return false;
  }
  info->thread = thread;
  // Must come before Resume: the flag starts as true, and Entry reads it as soon as the procedure
  // returns.
  thread->SetAutoDelete(selfDeleting);
  thread->Resume();
  return true;
}

bool StopWorkerThread(WorkerThreadInfo* info, bool* wasRunning) {
  if (info == nullptr || info->thread == nullptr) return true;
  if (wasRunning != nullptr) *wasRunning = false;
  try {
    // Whether the thread has ended is asked directly, not read from its exit code, so
    // a procedure that happens to return 259 is not taken for a running thread.
    if (!info->thread->HasEnded()) {
      // Set ahead of the notification, so a procedure woken by NotifyStop already finds the flag
      // true.
      info->stop.store(true);
      info->NotifyStop();
      if (wasRunning != nullptr) *wasRunning = true;
      uint32_t waited = 0;
      // The wait has no upper limit. A thread that needs 12 seconds causes two reports, with 5000
      // and 10000 ms.
      while (!info->thread->Join(kStopReportMs)) {
        waited += kStopReportMs;
        LogMessage("StopWorkerThread - worker thread %u has not ended after %u ms; still waiting",
                   info->thread->GetThreadId(), waited);
      }
    }
  } catch (...) {
    LogMessage("StopWorkerThread: Caught an exception trying to check if worker thread was still going");
    return false;
  }
  delete info->thread;
  info->thread = nullptr;
  return true;
}
