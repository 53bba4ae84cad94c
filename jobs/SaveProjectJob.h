// SaveProjectJob: the background save of the open project. It dispatches the program's
// "SaveProject" action on the manager's thread.
#pragma once

#include <atomic>

#include "jobs/VBackgroundTask.h"

class SaveProjectJob : public VBackgroundTask {
 public:
  /// The action that saves the open project.
  static constexpr int32_t kSaveProjectAction = 14;

  const char* GetClassName() const override { return "SaveProjectJob"; }
  const char16_t* GetName() override { return u"Saving Project"; }
  const char16_t* GetSource() override { return u"Saving Project"; }
  const char16_t* GetDestination() override { return u"Saving Project"; }
  /// Warns "Error - background save could not be finished" when the save was refused
  /// or nothing handles it; ends finished either way.
  bool Run(const Ptr<VProgressDisplay>& progress) override;
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return m_state.load(); }
  uint64_t GetSize() override { return 1000; }

 private:
  std::atomic<State> m_state{pending};
};
