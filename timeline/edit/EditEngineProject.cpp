// Project-level services of the engine: the questions other parts of the program ask
// about the current project (clip count, audio cache reach, the ADR cue at the play
// position), clearing every ADR cue, recalculating every playlist, and the listing and
// clearing of the project slots.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/AutoLockCS.h"
#include "base/SortedTree.h"
#include "media/audio/AudioCache.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "base/Log.h"
#include "base/VException.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kRemoveAllADRNodesUndo = 178;

// True when `time` lies inside the cue's reach: strictly between its start less the
// pre-roll and its end, or, for a cue without an end, from its start less the pre-roll on.
bool CueReaches(const ADRNode& cue, const SAMPLE64& time, const SAMPLE64& preRoll) {
  const SAMPLE64 from = cue.GetStart() - preRoll;
  if (cue.GetEnd().IsUndefined()) return time >= from;
  return time.IsInside(from, cue.GetEnd());
}

}  // namespace

int32_t EditEngine::GetTotalClipCount() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return 0;
  int32_t count = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    count += track->GetClipCount();
  }
  return count;
}

bool EditEngine::HasVideoScroller() {
  const Ptr<VTrack> first = GetTrack(0);
  return first && first->IsOfMediaType(kVideo) && first->HasScroller();
}

bool EditEngine::GetVideoFrameSize(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  VCache* cache = m_videoCaches;
  if (cache == nullptr) return false;
  cache->GetDimensions(&width, &height);
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  return true;
}

bool EditEngine::GetMaxVideoFrameSize(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  const Ptr<VTrack> first = GetTrack(0);
  VideoTrack* video = first ? dynamic_cast<VideoTrack*>(first.get()) : nullptr;
  if (video == nullptr || !first->IsOfMediaType(kVideo)) return false;
  video->GetLargestFrameSize(&width, &height);
  return true;
}

bool EditEngine::HasTemporaryClips() {
  // The project-wide walk keeps its place in the engine: the lock is held across it.
  AutoLockCS lock(m_lock);
  for (Ptr<VClip> clip = GetFirstProjectClip(); clip; clip = GetNextProjectClip()) {
    const MediaGuid guid = clip->GetMediaGuid();
    if (guid.GetFirst() == 0 && static_cast<uint32_t>(guid.GetSecond() >> 32) == 0xEEEEEEEEu) return true;
  }
  return false;
}

bool EditEngine::RecalculateAllPlaylists() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return true;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    track->CalculatePlaylist();
  }
  return true;
}

void EditEngine::GetAudioCacheSpan(SAMPLE64& start, SAMPLE64& end) {
  AutoLockCS lock(m_lock);
  start.SetUndefined();
  end.SetUndefined();
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks) return;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (std::string_view(track->GetClassName()) != "SimpleTrack") continue;
    const AudioTrack* audio = dynamic_cast<const AudioTrack*>(track.get());
    if (audio == nullptr) continue;
    const Ptr<AudioCache> cache = audio->GetCache();
    if (!cache) continue;
    SAMPLE64 first;
    SAMPLE64 last;
    cache->GetRange(first, last);
    // A cache that holds nothing keeps an empty range (start equal to end): it reaches nowhere.
    if (first.IsUndefined() || last.IsUndefined() || first.GetPtu() == last.GetPtu()) continue;
    if (start.IsUndefined() || first < start) start = first;
    if (end.IsUndefined() || end < last) end = last;
  }
}

Ptr<ADRNode> EditEngine::FindAdrNodeAtTime(const SAMPLE64& time, const SAMPLE64& preRoll) {
  const Ptr<SortedTree<Ptr<ADRNode>>> tree = GetADRTree();
  if (!tree || tree->IsEmpty()) return Ptr<ADRNode>();
  // A probe starting at the time orders after every cue that starts there: it takes
  // the next id.
  const Ptr<ADRNode> probe(new ADRNode());
  probe->SetStart(time);
  probe->SetEnd(SAMPLE64(int64_t(0)));
  SortedTree<Ptr<ADRNode>>::Position position;
  Ptr<ADRNode> candidate = tree->GetFirst(position);
  if (!(*probe < *candidate)) {
    tree->Find(probe, position);
    candidate = SortedTree<Ptr<ADRNode>>::GetAt(position);
  }
  if (!candidate) return Ptr<ADRNode>();
  if (CueReaches(*candidate, time, preRoll)) return candidate;
  const Ptr<ADRNode> next = tree->GetNext(position);
  if (next && CueReaches(*next, time, preRoll)) return next;
  return Ptr<ADRNode>();
}

void EditEngine::RemoveAllADRNodes() {
  AutoLockCS lock(m_lock);
  CreateUndo(kRemoveAllADRNodesUndo);
  Current().adrTree = Ptr<SortedTree<Ptr<ADRNode>>>(new SortedTree<Ptr<ADRNode>>());
}

void EditEngine::ClearOtherProjectSlots() {
  AutoLockCS lock(m_lock);
  for (int32_t i = 0; i < kProjectSlots; ++i) {
    if (i != m_currentProject) m_projects[i].Reset();
  }
}

int32_t EditEngine::GetNextUsedProjectSlot() {
  AutoLockCS lock(m_lock);
  for (int32_t step = 1; step <= kProjectSlots; ++step) {
    const int32_t index = (m_currentProject + step) % kProjectSlots;
    if (m_projects[index].projectInfo) return index;
  }
  return 0;
}

std::u16string EditEngine::DescribeProjectSlot(int32_t index) {
  AutoLockCS lock(m_lock);
  if (index < 0 || index >= kProjectSlots || !m_projects[index].projectInfo) return u"Empty";
  const EditProject& project = m_projects[index];
  const bool current = index == m_currentProject;
  char text[160];
  std::snprintf(text, sizeof text, "%d: %s%s %s%s", index, current ? ">" : " ", project.readOnly ? "LIB:" : "PROJ:",
                plat::Utf16ToUtf8(project.projectInfo->name).c_str(), current ? "<" : " ");
  return plat::Utf8ToUtf16(text);
}

// Project rates ------------------------------------------------------------------------

bool EditEngine::HasClipsOnTracksOfType(int32_t type) {
  for (int32_t n = 0;; ++n) {
    const Ptr<VTrack> track = GetNthTrackOfType(type, n);
    if (!track) return false;
    if (track->GetClipCount() > 0) return true;
  }
}

bool EditEngine::ProjectHasClips() { return HasClipsOnTracksOfType(kAudio) || HasClipsOnTracksOfType(kVideo); }

namespace {

// 12:00:00 and 23:00:00 as raw time units, one unit past the hour.
constexpr int64_t kMidday = 609638400000000001LL;
constexpr int64_t kElevenPm = 1168473600000000001LL;
constexpr int32_t kChangeProjectFrameRateUndo = 10028;
constexpr int32_t kTcs = 17;
constexpr int32_t kRecInTime = 450;
constexpr int32_t kRecOutTime = 451;

// How a new day length moves the project's times: not at all (0), the part from the
// pivot to midnight (1, a project spanning midnight), or everything (2).
struct DayShift {
  int64_t shift = 0;
  SAMPLE64 pivot;
  const TimeDomain* domain = nullptr;
  int32_t mode = 0;

  void ChooseMode(const SAMPLE64& start, const SAMPLE64& end) {
    const bool endSet = end.GetPtu() != 0;
    // Raw times: a project spanning midnight ends at a smaller time of day than it starts.
    if (endSet && start.GetPtu() > end.GetPtu()) {
      pivot = start;
      mode = 1;
      LogMessageW(u"adjust from %s to midnight", start.ToString());
      return;
    }
    mode = start.GetPtu() < kMidday || (endSet && end.GetPtu() < kElevenPm) ? 0 : 2;
  }
  void Apply(SAMPLE64& time) const {
    if (mode == 0 || (mode == 1 && time.GetPtu() < pivot.GetPtu())) return;
    time.FromPtu(time.GetPtu() + shift, *domain);
  }
};

}  // namespace

bool EditEngine::ShiftProjectForDayLength(int64_t shift, const TimeDomain& domain) {
  if (shift == 0) return true;
  AutoLockCS lock(m_lock);
  SAMPLE64 start;
  SAMPLE64 end;
  if (!GetProjectExtent(start, end, true) || start.GetPtu() == end.GetPtu()) {
    LogMessage("Cannot change framerate - no gap in EDL");
    return false;
  }
  if (shift < 0) {
    const SAMPLE64 gap = start - end;
    LogMessageW(u"gap %s %lld", gap.ToString(), static_cast<long long>(gap.GetPtu()));
    if (gap.GetPtu() <= -shift) {
      LogMessage("Cannot change framerate - gap in EDL too small");
      return false;
    }
  }
  DayShift day;
  day.shift = shift;
  day.domain = &domain;
  day.ChooseMode(start, end);
  if (m_currentProject == 0) CreateUndo(kChangeProjectFrameRateUndo);
  if (day.mode != 0) {
    ForEachClip(
        [&day](const Ptr<VClip>& clip) {
          SAMPLE64 time = clip->GetStart();
          day.Apply(time);
          if (time.GetPtu() == clip->GetStart().GetPtu()) return false;
          clip->SetStartPtu(time.GetPtu(), *day.domain);
          return true;
        },
        false, false, false, 1);
  }
  if (m_razorTime.IsDefined() && m_razorTime.GetPtu() != 0) m_razorTime.FromPtu(m_razorTime.GetPtu() + shift, domain);
  if (const Ptr<SortedTree<Ptr<Locator>>> locators = GetLocators()) {
    SortedTree<Ptr<Locator>>::Position position;
    for (Ptr<Locator> locator = locators->GetFirst(position); position; locator = locators->GetNext(position)) {
      SAMPLE64 time = locator->GetTime();
      if (!time.IsInsideInclusive(start, end)) continue;
      day.Apply(time);
      locator->SetTime(time);
    }
  }
  // The last record times (in and out) of the studio model move by their own place in the day.
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    const int64_t in = studio->GetPtu(kTcs, 0, kRecInTime);
    const int64_t out = studio->GetPtu(kTcs, 0, kRecOutTime);
    if (in > 0 && out > 0) {
      SAMPLE64 recordIn;
      SAMPLE64 recordOut;
      recordIn.FromPtu(in, CurrentTimeDomain());
      recordOut.FromPtu(out, CurrentTimeDomain());
      DayShift record = day;
      record.ChooseMode(recordIn, recordOut);
      record.Apply(recordIn);
      record.Apply(recordOut);
      studio->SetPtu(kTcs, 0, kRecInTime, recordIn.GetPtu());
      studio->SetPtu(kTcs, 0, kRecOutTime, recordOut.GetPtu());
    }
  }
  return true;
}

bool EditEngine::ChangeFrameRate(FrameRate rate) { return ChangeFrameRate(static_cast<int32_t>(rate.GetFRC())); }

bool EditEngine::ChangeFrameRate(int32_t code) {
  const FRC frc = static_cast<FRC>(code);
  if (!IsValidFRC(frc)) return false;
  AutoLockCS lock(m_lock);
  TimeDomain& domain = CurrentTimeDomain();
  const bool unchanged = frc == domain.GetFRC() && (m_projectDropFrame != 0) == domain.IsDropFrame() &&
                         m_projectFrameRateDenominator != 0 && domain.GetRateDenominator() != 0 &&
                         double(m_projectFrameRateNumerator) / m_projectFrameRateDenominator ==
                             double(domain.GetRateNumerator()) / domain.GetRateDenominator();
  EditProject& project = Current();
  if (!unchanged) {
    const int32_t sampleRate = domain.GetSampleRateDenominator() == 0
                                   ? 48000
                                   : static_cast<int32_t>(double(domain.GetSampleRateNumerator()) /
                                                              domain.GetSampleRateDenominator() +
                                                          0.5);
    const TimeDomain next(frc, sampleRate);
    const int64_t shift = next.GetPtuPerDay() - domain.GetPtuPerDay();
    const bool moveMaterial = shift != 0 && m_rateSwitchInProgress == 0 && ProjectHasClips();
    if (moveMaterial) {
      if (!ShiftProjectForDayLength(shift, next)) {
        UserWarning(u"Cannot Change Frame Rate to %s", GetFRCName(frc));
        return false;
      }
    } else if (shift != 0 && m_razorTime.GetPtu() != 0 && m_razorTime.IsDefined()) {
      m_razorTime.FromPtu(m_razorTime.GetPtu() + shift, next);
    }
    domain.SetFRC(frc);
    m_projectFrameRateNumerator = domain.GetRateNumerator();
    m_projectFrameRateDenominator = domain.GetRateDenominator();
    m_projectDropFrame = domain.IsDropFrame() ? 1 : 0;
    if (moveMaterial) {
      const Ptr<TrackList> tracks = project.tracks;
      TrackList::Position position;
      for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
        if (const Ptr<EditList> list = track->GetEditList()) list->GenerateEventList();
        track->CalculatePlaylist();
        track->ResetCache(1, 0, 0, 0);
      }
      // The moved locators are sorted again under the new day.
      if (project.locators) {
        const Ptr<SortedTree<Ptr<Locator>>> sorted(new SortedTree<Ptr<Locator>>());
        SortedTree<Ptr<Locator>>::Position at;
        for (Ptr<Locator> l = project.locators->GetFirst(at); at; l = project.locators->GetNext(at)) {
          try {
            sorted->Insert(l);
          } catch (const VException&) {
            LogMessage("Exception caught in ShallowClone(). continuing");
          }
        }
        project.locators = sorted;
      }
    }
    if (project.projectInfo && m_rateSwitchInProgress == 0) project.modified = 1;
    if (m_currentProject == 0 && m_rateSwitchInProgress == 0) ClearOtherProjectSlots();
  }
  if (project.projectInfo) {
    project.projectInfo->frameRateNumerator = m_projectFrameRateNumerator;
    project.projectInfo->frameRateDenominator = m_projectFrameRateDenominator;
    project.projectInfo->dropFrame = m_projectDropFrame != 0;
  }
  if (VCache* cache = m_videoCaches) {
    cache->SetFrameRate(m_projectFrameRateNumerator, m_projectFrameRateDenominator, m_projectDropFrame != 0);
  }
  return true;
}

bool EditEngine::ChangeSampleRate(int32_t numerator, int32_t denominator) {
  FrameRate rate(numerator, denominator, false);
  return ChangeSampleRate(rate.GetRoundedRate());
}

bool EditEngine::ChangeSampleRate(int32_t rate) {
  if (!IsValidSampleRate(rate)) return false;
  AutoLockCS lock(m_lock);
  TimeDomain& domain = CurrentTimeDomain();
  const int32_t numerator = domain.GetSampleRateNumerator();
  const int32_t denominator = domain.GetSampleRateDenominator();
  const double domainRate = denominator == 0 ? 0.0 : double(numerator) / denominator;
  const double engineRate =
      m_projectSampleRateDenominator == 0 ? 0.0 : double(m_projectSampleRateNumerator) / m_projectSampleRateDenominator;
  if (rate == static_cast<int32_t>(domainRate + 0.5) && engineRate == domainRate) return true;
  if (!domain.SetSampleRate(rate)) return false;
  m_projectSampleRateNumerator = domain.GetSampleRateNumerator();
  m_projectSampleRateDenominator = domain.GetSampleRateDenominator();
  EditProject& project = Current();
  if (project.projectInfo) {
    if (m_rateSwitchInProgress == 0) project.modified = 1;
    project.projectInfo->sampleRateNumerator = m_projectSampleRateNumerator;
    project.projectInfo->sampleRateDenominator = m_projectSampleRateDenominator;
  }
  if (m_currentProject == 0 && m_rateSwitchInProgress == 0) ClearOtherProjectSlots();
  return true;
}

// The rates of an opened or imported project --------------------------------------------

namespace {

constexpr int32_t kTcsComponent = 17;
constexpr int32_t kSampleRateValue = 443;
constexpr int32_t kFrameRateValue = 444;

}  // namespace

bool EditEngine::SetProjectFrameRate(int32_t code) {
  AutoLockCS lock(m_lock);
  if (m_currentProject == 0 || m_importOptionA != 0) {
    // The studio value shows the project's rate; a handler of it may make the change.
    if (EditEngineStudio* studio = EditEngineStudio::Get()) studio->SetInt(kTcsComponent, 0, kFrameRateValue, code, false);
  }
  // Made here in any case (a change already made by the handler leaves nothing to do):
  // the time domain must hold the rate the project's times were written in.
  return ChangeFrameRate(code);
}

bool EditEngine::SetProjectSampleRate(int32_t rate) {
  AutoLockCS lock(m_lock);
  if (m_currentProject == 0 || m_importOptionA != 0) {
    const int32_t code = SRateToEnum(rate);
    if (EditEngineStudio* studio = EditEngineStudio::Get(); studio != nullptr && code >= 0) {
      studio->SetInt(kTcsComponent, 0, kSampleRateValue, code, false);
    }
  }
  return ChangeSampleRate(rate);
}

bool EditEngine::ApplyImportedProjectRates() {
  AutoLockCS lock(m_lock);
  if (m_currentProject <= 0) return true;
  if (m_importOptionA != 0) {
    LogMessage("Warning: Import Option A is selected!");
    return true;
  }
  // Without a studio model there are no studio rates to apply (its neutral 0 would read
  // as 23.98 fps and 44100 Hz).
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr) return true;
  ChangeFrameRate(studio->GetInt(kTcsComponent, 0, kFrameRateValue));
  const int32_t rate = EnumToSRate(studio->GetInt(kTcsComponent, 0, kSampleRateValue));
  if (rate != 0) ChangeSampleRate(rate);
  return true;
}

// New project ----------------------------------------------------------------------------

void EditEngine::NewProject(bool withVideo, uint32_t audioTracks) {
  AutoLockCS lock(m_lock);
  const double frameRate =
      m_projectFrameRateDenominator == 0 ? 0.0 : double(m_projectFrameRateNumerator) / m_projectFrameRateDenominator;
  const double sampleRate =
      m_projectSampleRateDenominator == 0 ? 0.0 : double(m_projectSampleRateNumerator) / m_projectSampleRateDenominator;
  LogMessage("Creating new Project");
  LogMessage("--------------------");
  LogMessage("\tFrame rate: %g Drop = %d", frameRate, m_projectDropFrame);
  LogMessage("\tSample rate: %g", sampleRate);
  m_mediaGuidTable.clear();
  Ptr<VProjectInfo> info(new QuillonProjectInfo());
  info->frameRateNumerator = m_projectFrameRateNumerator;
  info->frameRateDenominator = m_projectFrameRateDenominator;
  info->dropFrame = m_projectDropFrame != 0;
  info->sampleRateNumerator = m_projectSampleRateNumerator;
  info->sampleRateDenominator = m_projectSampleRateDenominator;
  NewProject(info);
  Current().readOnly = 0;
  m_nudgeSize = SAMPLE64(frameRate == 0.0 ? 0.0 : sampleRate / frameRate);
  if (withVideo) {
    try {
      Ptr<VTrack> video(new VideoTrack());
      video->SetName(u"Video");
      if (!AddTrack(video)) LogMessage("EditEngine::NewProject - the video track was refused");
    } catch (const VException& e) {
      UserWarning(u"Insufficient Video Card Memory for Video Track");
      LogMessage("EditEngine::NewProject - Caught Exception when creating and adding video track");
      e.WriteToLog();
    }
  }
  for (uint32_t i = 1; i <= audioTracks; ++i) {
    Ptr<VTrack> audio(new AudioTrack());
    audio->SetName(plat::Utf8ToUtf16("Track " + std::to_string(i)).c_str());
    AddTrack(audio);
  }
  SyncTrackSelection(true);
  SyncTrackSafe();
  SyncTrackNames();
  SyncChannelLink(true);
  Current().lockFile.Close();
  Current().modified = 0;
}
