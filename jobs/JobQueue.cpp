#include "jobs/JobQueue.h"

#include "jobs/ConsolidateMediaJob.h"
#include "jobs/VBackgroundTaskManager.h"

int64_t JobQueue::PendingBytes() {
  const Ptr<VBackgroundTaskManager> manager = GetBackgroundTaskManager();
  return manager ? int64_t(manager->GetReservedBytes()) : 0;
}

bool JobQueue::QueueConsolidation(const MediaGuid& guid, int32_t rateNumerator, int32_t rateDenominator, int32_t mode,
                                  const char16_t* text, bool option, const Ptr<VContext>& context) {
  const Ptr<VBackgroundTaskManager> manager = GetBackgroundTaskManager();
  if (!manager) return false;
  Ptr<VBackgroundTask> job(new ConsolidateMediaJob(guid, rateNumerator, rateDenominator, mode, m_engine,
                                                   text != nullptr ? text : u"Consolidate", option, true, context));
  return manager->AddTask(job);
}
