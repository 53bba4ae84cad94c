// VBackgroundTaskManager: the queue of background jobs as its users see it, and the
// program's one manager, reached through a process-wide handle that start-up sets and
// exit clears. Every user checks that the handle is set first.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "jobs/VBackgroundTask.h"

class VBackgroundTaskManager : public VObject {
 public:
  const char* GetClassName() const override = 0;
  /// Queues the job at the tail and wakes the worker; true.
  virtual bool AddTask(const Ptr<VBackgroundTask>& task) = 0;
  /// Nothing running and nothing waiting.
  virtual bool IsIdle() = 0;
  /// The queue is empty or a save is at its head.
  virtual bool IsSaveAllowed() = 0;
  /// Pauses nest; a running job finishes first.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  /// Disk space held back for queued work. Here: 0.
  virtual uint64_t GetReservedBytes() { return 0; }
};

/// The program's manager, or an empty handle.
Ptr<VBackgroundTaskManager> GetBackgroundTaskManager();
/// Installs the manager (an empty handle clears it; the last reference destroys it).
void SetBackgroundTaskManager(const Ptr<VBackgroundTaskManager>& manager);
