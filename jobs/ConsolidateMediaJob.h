// ConsolidateMediaJob: the background copy of one audio media into the project's own
// media (the format and folder its context wants, at a new sample rate when asked),
// after which every clip of the project and of the clipboard that played the old media
// plays the new one.
//
// "Delete source" never removes a file that an undo of the project could bring back:
// while the engine holds undo points the old media is kept, and its file is marked for
// deletion only once that history is gone (ReleaseDeferredSourceDeletions): when the
// engine opens or makes another project, or at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/KriticalSection.h"
#include "jobs/VBackgroundTask.h"
#include "media/store/MediaGuid.h"

class EditEngine;
class VContext;

class ConsolidateMediaJob : public VBackgroundTask {
 public:
  ConsolidateMediaJob(const MediaGuid& guid, int32_t rateNumerator, int32_t rateDenominator, int32_t transferOption,
                      EditEngine* engine, std::u16string name, bool deleteSource, bool removeOldRecord,
                      const Ptr<VContext>& context);
  ~ConsolidateMediaJob() override;

  const char* GetClassName() const override { return "ConsolidateMediaJob"; }
  const char16_t* GetName() override;
  const char16_t* GetSource() override;
  const char16_t* GetDestination() override;
  /// Always true; refusals and failures reach the user as warnings.
  bool Run(const Ptr<VProgressDisplay>& progress) override;
  bool IsPaused() override { return m_paused; }
  bool IsThrottled() override { return false; }
  State GetState() override;
  uint64_t GetSize() override { return 1000; }

  /// Whether the last run replaced the media in the project.
  bool Succeeded() const { return m_succeeded.load(); }
  /// Marks for deletion the old media files whose deletion waited for an undo history:
  /// with `engine`, those of its histories that are gone (another project opened or
  /// made new), unless the project now open plays them again (those stay, and are no
  /// longer deleted); without, all of them (the engine is gone). The number marked.
  static int32_t ReleaseDeferredSourceDeletions(EditEngine* engine = nullptr);
  static int32_t GetDeferredSourceDeletionCount();

 private:
  void SetTexts(const std::u16string* name, const std::u16string* source, const std::u16string* destination);

  MediaGuid m_guid;
  int32_t m_rateNumerator;
  int32_t m_rateDenominator;
  int32_t m_transferOption;
  EditEngine* m_engine;
  bool m_deleteSource;
  bool m_removeOldRecord;
  bool m_converting = false;
  Ptr<VContext> m_context;
  KriticalSection m_lock;  // the three texts
  std::u16string m_name;
  std::u16string m_source = u"non consolidated";
  std::u16string m_destination = u"consolidated";
  std::u16string m_shown[3];  // what the getters last handed out
  std::atomic<State> m_state{pending};
  bool m_paused = false;
  std::atomic<bool> m_succeeded{false};
};
