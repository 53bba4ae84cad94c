// JobQueue: the background jobs of imports and recordings, as the edit engine and the
// mixer ask for them: each queued consolidation becomes a ConsolidateMediaJob on the
// program's background task manager.
#pragma once

#include "timeline/edit/ImportClips.h"

class EditEngine;

class JobQueue : public ImportJobQueue {
 public:
  explicit JobQueue(EditEngine* engine) : m_engine(engine) {}
  /// Nothing is held back for queued work.
  int64_t PendingBytes() override;
  /// False when no manager is installed. `option` is the job's delete-source choice;
  /// the old record is removed after a consolidation.
  bool QueueConsolidation(const MediaGuid& guid, int32_t rateNumerator, int32_t rateDenominator, int32_t mode,
                          const char16_t* text, bool option, const Ptr<VContext>& context) override;

 private:
  EditEngine* m_engine;
};
