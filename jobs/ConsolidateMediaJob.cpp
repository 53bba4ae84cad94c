#include "jobs/ConsolidateMediaJob.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/model/VClip.h"

namespace {
/// An old media file kept for the undo history that could bring it back.
struct DeferredDeletion {
  Ptr<VMedia> media;
  EditEngine* engine = nullptr;
  uint32_t history = 0;  // the engine's undo history when the file was kept
};

std::mutex g_deferredMutex;
std::vector<DeferredDeletion>& Deferred() {
  static std::vector<DeferredDeletion> media;
  return media;
}

uint32_t CurrentHistory(EditEngine& engine) {
  const EditProject* project = engine.GetEditProject(-1);
  return project != nullptr ? project->history : 0;
}

std::u16string Number(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}
}  // namespace

ConsolidateMediaJob::ConsolidateMediaJob(const MediaGuid& guid, int32_t rateNumerator, int32_t rateDenominator,
                                         int32_t transferOption, EditEngine* engine, std::u16string name,
                                         bool deleteSource, bool removeOldRecord, const Ptr<VContext>& context)
    : m_guid(guid),
      m_rateNumerator(rateNumerator),
      m_rateDenominator(rateDenominator == 0 ? 1 : rateDenominator),
      m_transferOption(transferOption),
      m_engine(engine),
      m_deleteSource(deleteSource),
      m_removeOldRecord(removeOldRecord),
      m_context(context),
      m_name(std::move(name)) {}

ConsolidateMediaJob::~ConsolidateMediaJob() = default;

// The getters hand out a copy kept per column, so that a text changed by the run does
// not pull the characters from under a reader.
const char16_t* ConsolidateMediaJob::GetName() {
  AutoLockCS hold(m_lock);
  m_shown[0] = m_name;
  return m_shown[0].c_str();
}

const char16_t* ConsolidateMediaJob::GetSource() {
  AutoLockCS hold(m_lock);
  m_shown[1] = m_source;
  return m_shown[1].c_str();
}

const char16_t* ConsolidateMediaJob::GetDestination() {
  AutoLockCS hold(m_lock);
  m_shown[2] = m_destination;
  return m_shown[2].c_str();
}

VBackgroundTask::State ConsolidateMediaJob::GetState() {
  const State state = m_state.load();
  if (m_paused && state != finished) return paused;
  return state;
}

void ConsolidateMediaJob::SetTexts(const std::u16string* name, const std::u16string* source,
                                   const std::u16string* destination) {
  AutoLockCS hold(m_lock);
  if (name) m_name = *name;
  if (source) m_source = *source;
  if (destination) m_destination = *destination;
}

bool ConsolidateMediaJob::Run(const Ptr<VProgressDisplay>& progress) {
  m_state = running;
  m_succeeded = false;
  struct Finish {
    std::atomic<State>& state;
    ~Finish() { state = finished; }
  } finish{m_state};

  const Ptr<DataSourceManager> store = GetDataSourceManager();
  Ptr<VMedia> media = store ? store->GetMediaFromGuid(m_guid, nullptr, false) : Ptr<VMedia>();
  if (!media) {
    UserWarning(u"Background Task: Consolidated guid %s not found", m_guid.ToString());
    return true;
  }
  if (!m_context) {
    UserWarning(u"Background Task: no context");
    return true;
  }
  if (!media->IsOnline()) {
    UserWarning(u"Consolidated media %s is not online", m_guid.ToString());
    return true;
  }
  if (media->GetMediaType() != 0) {
    UserWarning(u"Consolidated media %s is not audio", m_guid.ToString());
    return true;
  }
  int32_t numerator = 0, denominator = 1;
  media->GetRate(numerator, denominator);
  const int32_t mediaHz = denominator > 0 ? numerator / denominator : numerator;
  const std::u16string source = Number(mediaHz) + u" audio";
  SetTexts(nullptr, &source, nullptr);
  const bool rateSet = m_rateNumerator != 0;
  const int32_t targetHz = m_rateNumerator / m_rateDenominator;
  if (rateSet && int64_t(m_rateNumerator) * denominator != int64_t(numerator) * m_rateDenominator) {
    m_converting = true;
    const std::u16string name = u"Sample Rate Conversion";
    const std::u16string destination = Number(targetHz);
    SetTexts(&name, nullptr, &destination);
  }
  if (progress) {
    int64_t samples = 0, bytes = 2;
    if (auto* sound = dynamic_cast<VSound*>(media.get()); sound != nullptr) {
      samples = sound->GetNumSamples();
      bytes = sound->BytesPerSample();
    }
    progress->Start(samples * bytes * media->GetNumChannels(), u"Consolidating");
  }

  const MediaGuid oldGuid = media->GetGuid();
  MediaTransferMap transfers;
  const bool native = m_context->StoresAudioInZabFiles();
  // Option 2 asks for the word size too: one the context takes.
  const int32_t bytesPerSample = m_transferOption == 2 ? (m_context->IsBitDepthSupported(24) ? 3 : 2) : 0;
  bool transferred = false;
  try {
    transferred = native ? store->TransferAudioMediaToZabFile(media, m_converting ? m_rateNumerator : 0,
                                                              m_converting ? m_rateDenominator : 1, bytesPerSample,
                                                              m_context, progress, &transfers)
                         : store->TransferAudioMediaToContext(media, m_converting ? m_rateNumerator : 0,
                                                              m_converting ? m_rateDenominator : 1, bytesPerSample,
                                                              m_context, progress, true, &transfers);
  } catch (const NonFatalException& e) {
    LogMessageW(u"ConsolidateMediaJob: %s", e.GetMessage());
    transferred = false;
  }
  // Every channel of the media must have its new place: one entry for all of them (a
  // new file of as many channels), or one per channel (the native containers keep a
  // channel an entry). A transfer that left a channel behind replaces nothing.
  const int32_t channels = std::max(media->GetNumChannels(), 1);
  bool complete = transfers.Find(oldGuid, -1) != nullptr;
  if (!complete) {
    complete = true;
    for (int32_t c = 0; c < channels; ++c) complete = complete && transfers.Find(oldGuid, c) != nullptr;
  }
  if (!transferred || (native && transfers.IsEmpty()) || (!transfers.IsEmpty() && !complete)) {
    LogMessage("TransferAudioMediaToZabFile Failed");
    UserWarning(u"Consolidation of %s failed; the project keeps its media", m_guid.ToString());
    return true;
  }
  if (!transfers.IsEmpty()) {
    bool updated = false;
    if (m_engine != nullptr) {
      AutoLockCS hold(m_engine->GetLock());
      updated = m_engine->UpdateMediaGuidsInProject(transfers);
      updated = m_engine->UpdateMediaGuidsInClipboard(transfers) && updated;
    }
    if (!updated) {
      LogMessage("ConsolidateMediaJob: the project's media could not be updated");
      UserWarning(u"Consolidation of %s failed; the project keeps its media", m_guid.ToString());
      return true;
    }
  }
  if (m_deleteSource) {
    // An undo point may bring back a clip that plays the old file: its deletion waits
    // until the history that could is dropped.
    if (m_engine != nullptr && m_engine->GetUndoCount() > 0) {
      const uint32_t history = CurrentHistory(*m_engine);
      std::lock_guard<std::mutex> hold(g_deferredMutex);
      Deferred().push_back(DeferredDeletion{media, m_engine, history});
    } else {
      media->SetDeleteSourceFile(true);
    }
  }
  media = Ptr<VMedia>();
  if (m_removeOldRecord) store->ForgetMedia(oldGuid);
  m_succeeded = true;
  return true;
}

int32_t ConsolidateMediaJob::ReleaseDeferredSourceDeletions(EditEngine* engine) {
  std::set<MediaGuid> used;
  uint32_t history = 0;
  if (engine != nullptr) {
    history = CurrentHistory(*engine);
    engine->ForEachClip([&used](const Ptr<VClip>& clip) {
      used.insert(clip->GetMediaGuid());
      return false;
    }, false, false, false, 0);
  }
  std::vector<Ptr<VMedia>> released;
  {
    std::lock_guard<std::mutex> hold(g_deferredMutex);
    std::vector<DeferredDeletion>& deferred = Deferred();
    for (auto it = deferred.begin(); it != deferred.end();) {
      bool release = engine == nullptr;
      if (engine != nullptr && it->engine == engine && it->history != history) {
        // The history that kept it is gone. A project opened since that plays the file
        // again (one saved before the consolidation) keeps it for good.
        if (used.count(it->media->GetGuid()) != 0) {
          LogMessage("ConsolidateMediaJob: the open project plays a replaced media again; its file stays");
          it = deferred.erase(it);
          continue;
        }
        release = true;
      }
      if (release) {
        released.push_back(it->media);
        it = deferred.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Ptr<VMedia>& m : released) m->SetDeleteSourceFile(true);
  return int32_t(released.size());
}

int32_t ConsolidateMediaJob::GetDeferredSourceDeletionCount() {
  std::lock_guard<std::mutex> hold(g_deferredMutex);
  return int32_t(Deferred().size());
}
