// The project slots: their paths, switching the current slot (with the studio rates
// adapted to the slot's project), resetting it, giving it its project context, and a
// diagnostic comparing a track's audio cache with the clip it should hold.
//
// Slot paths come from project files and settings: they are only compared and handed
// on, never used to build a command.
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kTcsComponent = 17;
constexpr int32_t kSampleRateValue = 443;
constexpr int32_t kFrameRateValue = 444;

int32_t RoundedRate(int32_t numerator, int32_t denominator) {
  return denominator <= 0 ? 0 : static_cast<int32_t>(std::llround(double(numerator) / double(denominator)));
}

}  // namespace

std::u16string EditEngine::GetProjectSlotPath(int32_t index) {
  AutoLockCS lock(m_lock);
  if (index < 0 || index >= kProjectSlots) return std::u16string();
  const Ptr<VProjectInfo> info = m_projects[index].projectInfo;
  if (!info) return std::u16string();
  if (const QuillonProjectInfo* native = dynamic_cast<const QuillonProjectInfo*>(info.get());
      native != nullptr && !native->path.empty()) {
    return native->path;
  }
  // A project whose information keeps no path of its own: the current one has the
  // engine's project path.
  return index == m_currentProject ? m_projectPath : std::u16string();
}

void EditEngine::MapProjectPathsToSlots(std::map<std::u16string, int32_t>& slots, bool includeSlot0) {
  AutoLockCS lock(m_lock);
  slots.clear();
  for (int32_t i = includeSlot0 ? 0 : 1; i < kProjectSlots; ++i) slots.emplace(GetProjectSlotPath(i), i);
}

bool EditEngine::SwitchProjectSlot(int32_t index, bool requireLoaded, bool keepClipboard) {
  AutoLockCS lock(m_lock);
  m_videoWindowProject = -1;
  if (index < 0 || index >= kProjectSlots) return false;
  if (requireLoaded && !m_projects[index].projectInfo) return false;
  const int32_t previousVideoTracks = GetTrackCountByType(kVideo);
  const std::u16string path = GetProjectSlotPath(index);
  m_currentProject = index;
  m_projectPath = path;
  EditProject& project = Current();

  if (const Ptr<VProjectInfo> info = project.projectInfo) {
    // The slot's project stands in the day of its own rates: the program takes them,
    // nothing of the project moves, and the project is not marked changed.
    m_rateSwitchInProgress = 1;
    EditEngineStudio* studio = EditEngineStudio::Get();
    const TimeDomain& domain = CurrentTimeDomain();
    const FRC code = FrameRate(info->frameRateNumerator, info->frameRateDenominator, info->dropFrame).GetFRC();
    if (code != domain.GetFRC() || (studio != nullptr && code != studio->GetInt(kTcsComponent, 0, kFrameRateValue))) {
      if (!SetProjectFrameRate(code)) UserWarning(u"ERROR: Cant switch Frame Rate");
    }
    const int32_t rate = RoundedRate(info->sampleRateNumerator, info->sampleRateDenominator);
    const int32_t domainRate = RoundedRate(domain.GetSampleRateNumerator(), domain.GetSampleRateDenominator());
    if (rate != domainRate ||
        (studio != nullptr && SRateToEnum(rate) != studio->GetInt(kTcsComponent, 0, kSampleRateValue))) {
      if (!SetProjectSampleRate(rate)) UserWarning(u"ERROR: Cant switch Sample Rate");
    }
    m_rateSwitchInProgress = 0;
  }

  if (m_mixer) {
    m_mixer->RemoveAllTracks();
  }
  if (m_mixer && project.tracks) {
    TrackList::Position position;
    for (Ptr<VTrack> track = project.tracks->GetFirst(position); position; track = project.tracks->GetNext(position)) {
      m_mixer->AddTrack(track);
    }
  }
  RenumberTracks();
  if (keepClipboard) {
    AdjustClipboardForVideoTrackCount(previousVideoTracks);
  } else {
    NormaliseClipboard();
    if (!IsClipboardEmpty()) SetDestinationTrackIndex(project.storedDestinationTrack);
  }
  SyncChannelLink(true);
  SyncTrackNames();
  SyncTrackSelection(true);
  SyncTrackSafe();
  RefreshCurrentTrack();
  if (project.readOnly == 0 && !m_guidMap.empty()) UpdateMediaGuidsInProject(m_guidMap);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kEditWorkspace, index);
  return true;
}

void EditEngine::ResetCurrentProjectSlot() {
  AutoLockCS lock(m_lock);
  Current().Reset();
  RenumberTracks();  // no tracks: NUMBER_AUDIO_TRACKS and NUMBER_VIDEO_TRACKS read 0
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->SetContext(Ptr<VContext>());
}

void EditEngine::SetProjectContext(const Ptr<VContext>& context) {
  AutoLockCS lock(m_lock);
  Current().context = context;
  if (m_currentProject != 0 || (context && context->AllowsStudioParameter535())) return;
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    studio->SetInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kTapeMode, EditEngineStudio::kSetOff,
                   true);
  }
}

void EditEngine::CheckTrackCacheAgainstClip(int32_t number, const SAMPLE64& time) {
  const Ptr<VTrack> track = GetNthTrackOfType(kAudio, number);
  if (!track) {
    LogMessage("EditEngine::CheckTrackCacheAgainstClip - no audio track %d", number);
    return;
  }
  const Ptr<VClip> clip = track->GetTopLayeredClip(time);
  float cached[4] = {};
  float fromClip[4] = {};
  track->GetCachedSamples(cached, time, 4, nullptr, nullptr);
  if (clip) clip->FillBufferWithSamples(fromClip, time, 4, 4, false, false, 0);
  if (std::memcmp(cached, fromClip, sizeof cached) == 0) {
    LogMessage("..... cache is same as vclip");
  } else {
    LogMessage("!!!!!! cache is not same as vclip");
  }
  int32_t integral[4];
  for (int i = 0; i < 4; ++i) {
    const float sample = std::isfinite(cached[i]) ? cached[i] : 0.0f;
    const long value = std::lround(double(sample) * 32768.0);
    integral[i] = static_cast<int32_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
  }
  const double samples = time.IsUndefined() ? 0.0 : time.GetSamples();
  const double whole = std::floor(samples);
  LogMessageW(u"TR %d@%s, integral sample = %lld, remainder %f, clip %s data = %f, %d", number, time.ToString(),
              static_cast<long long>(whole), samples - whole, clip ? clip->GetName() : u"", double(cached[0]),
              integral[0]);
}
