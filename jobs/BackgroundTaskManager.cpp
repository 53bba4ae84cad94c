#include "jobs/BackgroundTaskManager.h"

#include <cxxabi.h>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "platform/ThreadIdleClass.h"
#include "platform/WinText.h"

namespace {
// The lowest of the thread priority levels; the thread asks for the idle class as well.
constexpr int kLowestPriority = -15;
}  // namespace

BackgroundTaskManager::BackgroundTaskManager(uint32_t pollMs)
    : PausableAutoThread("BackgroundTaskManager", kLowestPriority),
      m_pollMs(pollMs),
      m_progress(new BackgroundTaskProgressDisplay()) {}

BackgroundTaskManager::~BackgroundTaskManager() {
  // The loop must not call DoNextJob once this part is gone.
  PausableAutoThread::Stop();
  AutoLockCS hold(m_lock);
  m_queue.clear();
}

void BackgroundTaskManager::OnThreadStart() { plat::SetCurrentThreadIdleClass(); }

bool BackgroundTaskManager::AddTask(const Ptr<VBackgroundTask>& task) {
  if (!task) {
    LogMessage("BackgroundTaskManager::AddTask - a null task was refused");
    return false;
  }
  {
    AutoLockCS hold(m_lock);
    m_queue.push_back(task);
    RaiseRefresh();
  }
  Wake();
  return true;
}

bool BackgroundTaskManager::IsIdle() {
  AutoLockCS hold(m_lock);
  return m_queue.empty();
}

bool BackgroundTaskManager::IsSaveAllowed() {
  AutoLockCS hold(m_lock);
  return m_queue.empty() || m_queue.front()->HasClassName("SaveProjectJob");
}

void BackgroundTaskManager::Pause() {
  AutoLockCS hold(m_pauseLock);
  m_pauseCount.fetch_add(1);
  PausableAutoThread::Pause(0);
}

void BackgroundTaskManager::Resume() {
  AutoLockCS hold(m_pauseLock);
  if (m_pauseCount.load() <= 0) return;
  if (m_pauseCount.fetch_sub(1) - 1 == 0) PausableAutoThread::Start();
}

std::vector<Ptr<VBackgroundTask>> BackgroundTaskManager::GetTasks() {
  AutoLockCS hold(m_lock);
  return std::vector<Ptr<VBackgroundTask>>(m_queue.begin(), m_queue.end());
}

void BackgroundTaskManager::SetWindow(VBackgroundTaskWindow* window) {
  AutoLockCS hold(m_lock);
  m_window = window;
}

void BackgroundTaskManager::RaiseRefresh() {
  if (m_window != nullptr) m_window->RaiseRefreshFlag();
}

void BackgroundTaskManager::Notify(VBackgroundTask& task, Event event) {
  if (m_observer) m_observer(task, event);
}

bool BackgroundTaskManager::DoNextJob() {
  Ptr<VBackgroundTask> task;
  {
    AutoLockCS hold(m_lock);
    if (!m_queue.empty()) task = m_queue.front();
  }
  if (!task) return false;
  try {
    RunJob(task);
    return true;
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind
  } catch (...) {
    LogMessage("BackgroundTaskManager::DoNextJob() - Caught an exception");
  }
  Notify(*task, kJobFailed);
  bool drop = false;
  {
    AutoLockCS hold(m_lock);
    if (m_attemptTask != task.get()) {
      m_attemptTask = task.get();
      m_attempts = 0;
    }
    drop = ++m_attempts >= kMostAttempts;
  }
  if (drop) {
    const std::u16string name = task->GetName() != nullptr ? task->GetName() : u"";
    LogMessage("BackgroundTaskManager::DoNextJob() - task %s failed %d times and was dropped",
               plat::Utf16ToUtf8(name).c_str(), int(kMostAttempts));
    UserWarning(u"Background task %s failed", name.c_str());
    Notify(*task, kJobDropped);
    RemoveTask(task);
  }
  return false;
}

void BackgroundTaskManager::RunJob(const Ptr<VBackgroundTask>& task) {
  {
    AutoLockCS hold(m_lock);
    RaiseRefresh();
  }
  Notify(*task, kJobStarted);
  task->Run(Ptr<VProgressDisplay>(m_progress));  // a job reports its own failures
  Notify(*task, kJobEnded);
  RemoveTask(task);
}

void BackgroundTaskManager::RemoveTask(const Ptr<VBackgroundTask>& task) {
  {
    AutoLockCS hold(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if (it->get() == task.get()) {
        m_queue.erase(it);
        break;
      }
    }
    if (m_attemptTask == task.get()) {
      m_attemptTask = nullptr;
      m_attempts = 0;
    }
    RaiseRefresh();
  }
  Wake();
}
