// BackgroundTaskManager: the program's background task manager. One worker thread at
// the lowest priority ("BackgroundTaskManager") runs the queued jobs one at a time,
// oldest first; the head of the queue is the running or next job.
//
// A job stays at the head while it runs and leaves the queue when its Run returns. A
// job that throws stays there and is started again on the next pass of the loop; after
// its third failed attempt it is dropped with the warning "Background task %s failed",
// so that a broken job never holds the queue (and saving) for good.
//
// The queue lock is never held while a job runs: AddTask, IsIdle, IsSaveAllowed and the
// task window stay usable meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "base/KriticalSection.h"
#include "base/PausableAutoThread.h"
#include "jobs/BackgroundTaskProgressDisplay.h"
#include "jobs/VBackgroundTaskManager.h"

/// The open task window as the manager sees it: a flag to raise when the queue changed.
class VBackgroundTaskWindow {
 public:
  virtual ~VBackgroundTaskWindow() = default;
  virtual void RaiseRefreshFlag() = 0;
};

class BackgroundTaskManager : public VBackgroundTaskManager, public PausableAutoThread {
 public:
  /// Attempts a job that throws is given before it is dropped.
  static constexpr int32_t kMostAttempts = 3;
  /// What the observer hears about a job, on the manager's thread.
  enum Event : int32_t { kJobStarted = 0, kJobEnded = 1, kJobFailed = 2, kJobDropped = 3 };
  using Observer = std::function<void(VBackgroundTask& task, Event event)>;

  /// `pollMs` is the loop's wait between passes when nothing wakes it (10 s in the
  /// program); a job that threw is retried after it.
  explicit BackgroundTaskManager(uint32_t pollMs = 10000);
  ~BackgroundTaskManager() override;

  /// "VImportManager".
  const char* GetClassName() const override { return "VImportManager"; }
  /// Refuses (false) a null job.
  bool AddTask(const Ptr<VBackgroundTask>& task) override;
  bool IsIdle() override;
  bool IsSaveAllowed() override;
  void Pause() override;
  void Resume() override;

  /// One step of the worker: runs the head job; false when the queue was empty or the
  /// job threw.
  bool DoNextJob();

  /// The lock that guards the queue (the task window reads under it).
  KriticalSection& GetLock() { return m_lock; }
  /// The queued jobs, head first.
  std::vector<Ptr<VBackgroundTask>> GetTasks();
  Ptr<BackgroundTaskProgressDisplay> GetProgressDisplay() const { return m_progress; }
  /// The open task window, or null; the manager never owns it.
  void SetWindow(VBackgroundTaskWindow* window);
  /// Set before the first job is queued.
  void SetObserver(Observer observer) { m_observer = std::move(observer); }
  int32_t GetPauseCount() const { return m_pauseCount.load(); }

 protected:
  void DoWork() override { DoNextJob(); }
  void OnThreadStart() override;
  uint32_t GetWorkInterval() override { return m_pollMs; }
  uint32_t GetPausedInterval() override { return m_pollMs; }

 private:
  void RunJob(const Ptr<VBackgroundTask>& task);
  /// Takes the job out of the queue (under the lock) and wakes the loop.
  void RemoveTask(const Ptr<VBackgroundTask>& task);
  void RaiseRefresh();  // under m_lock
  void Notify(VBackgroundTask& task, Event event);

  const uint32_t m_pollMs;
  KriticalSection m_lock;  // the queue, the window and the attempt count
  std::list<Ptr<VBackgroundTask>> m_queue;
  VBackgroundTaskWindow* m_window = nullptr;
  const VBackgroundTask* m_attemptTask = nullptr;  // the job the count is for
  int32_t m_attempts = 0;
  std::atomic<int32_t> m_pauseCount{0};
  KriticalSection m_pauseLock;
  Ptr<BackgroundTaskProgressDisplay> m_progress;
  Observer m_observer;
};
