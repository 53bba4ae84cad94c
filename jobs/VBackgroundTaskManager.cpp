#include "jobs/VBackgroundTaskManager.h"

#include <mutex>

namespace {
std::mutex& HandleMutex() {
  static std::mutex mutex;
  return mutex;
}
Ptr<VBackgroundTaskManager>& Handle() {
  static Ptr<VBackgroundTaskManager> handle;
  return handle;
}
}  // namespace

Ptr<VBackgroundTaskManager> GetBackgroundTaskManager() {
  std::lock_guard<std::mutex> hold(HandleMutex());
  return Handle();
}

void SetBackgroundTaskManager(const Ptr<VBackgroundTaskManager>& manager) {
  Ptr<VBackgroundTaskManager> old;
  {
    std::lock_guard<std::mutex> hold(HandleMutex());
    old = Handle();
    Handle() = manager;
  }
  // The old manager (its thread joined by its destructor) goes outside the lock.
}
