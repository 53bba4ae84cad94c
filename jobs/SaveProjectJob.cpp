#include "jobs/SaveProjectJob.h"

#include "actions/Actions.h"
#include "base/Log.h"

bool SaveProjectJob::Run(const Ptr<VProgressDisplay>&) {
  m_state = running;
  bool saved = false;
  try {
    saved = Actions::GetInstance().DoAction(kSaveProjectAction);
  } catch (...) {
    m_state = finished;
    throw;  // the manager logs it and tries again
  }
  if (!saved) {
    UserWarning(u"Error - background save could not be finished");
    LogMessage("Error COULD NOT SAVE Project");
  }
  m_state = finished;
  return true;
}
