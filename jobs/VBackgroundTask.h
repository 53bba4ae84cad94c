// VBackgroundTask: one job of the background task manager (a save, a clip export, a
// consolidation). Jobs run one at a time on the manager's thread, in the order queued.
//
// Every job takes its id from one process-wide counter when it is made: the first job
// of a run of the program is 1, and ids grow by one for every job of any kind.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/VUI.h"

class VBackgroundTask : public VObject {
 public:
  enum State : int32_t { pending = 0, running = 1, runningThrottled = 2, paused = 3, finished = 4 };

  VBackgroundTask();
  ~VBackgroundTask() override;

  const char* GetClassName() const override = 0;
  /// The texts of the task list's "Name", "Source" and "Destination" columns.
  virtual const char16_t* GetName() = 0;
  virtual const char16_t* GetSource() = 0;
  virtual const char16_t* GetDestination() = 0;
  /// The whole job, on the manager's thread; `progress` is the manager's display.
  virtual bool Run(const Ptr<VProgressDisplay>& progress) = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsThrottled() = 0;
  virtual State GetState() = 0;
  /// The job's weight in progress totals.
  virtual uint64_t GetSize() = 0;

  int64_t GetTaskId() const { return m_taskId; }
  /// "pending", "running", "runningThrottled", "paused", "finished"; "Unknown" else.
  static const char16_t* GetStateText(int32_t state);

 private:
  int64_t m_taskId;
};
