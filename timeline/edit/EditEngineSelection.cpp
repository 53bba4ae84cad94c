// The track selection: the selection table, the current track, selected-track sets and
// their copy in the studio model, shifting the selection, selecting runs, sets and the
// armed tracks; the destination track and the audition block; rows of the display.
#include <algorithm>
#include <cstring>
#include <vector>

#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

constexpr uint32_t kSelectionDisplay = 10;

int32_t ModuleOf(const Ptr<VTrack>& track) {
  return track->GetMediaType() == EditEngine::kVideo ? EditEngineStudio::kVideoComponent
                                                    : EditEngineStudio::kAudioComponent;
}

int32_t ChannelCount(int32_t module) {
  EditEngineStudio* studio = EditEngineStudio::Get();
  return studio == nullptr ? 0 : studio->GetChannelCount(module);
}

/// The bit of a track in the 196-bit track set, or -1 (logged) when its channel lies
/// outside the set.
int32_t TrackSetBit(const Ptr<VTrack>& track) {
  const int32_t channel = track->GetChannel();
  if (track->GetMediaType() == EditEngine::kVideo) {
    if (channel >= 0 && channel < 4) return channel;
    LogMessage("Error - invalid video track %d", channel);
    return -1;
  }
  if (channel >= 0 && channel < 192) return channel + 4;
  LogMessage("Error - invalid audio track %d", channel);
  return -1;
}

}  // namespace

// The selection table ------------------------------------------------------------------

void EditEngine::GrowTrackSelectStates(int32_t count) {
  AutoLockCS lock(m_trackSelectStatesLock);
  // A table that has to grow starts again from nothing: every time and flag is lost.
  if (static_cast<int32_t>(m_trackSelectStates.size()) < count) m_trackSelectStates.assign(count, TrackSelectState());
}

std::vector<TrackSelectState> EditEngine::GetTrackSelectStates() {
  AutoLockCS lock(m_lock);
  const int32_t count = Current().tracks->GetCount();
  GrowTrackSelectStates(count);
  AutoLockCS states(m_trackSelectStatesLock);
  return std::vector<TrackSelectState>(m_trackSelectStates.begin(), m_trackSelectStates.begin() + count);
}

void EditEngine::SetTrackSelectState(int32_t index, bool selected, bool stamp) {
  if (index < 0) return;
  GrowTrackSelectStates(std::max(index + 1, Current().tracks->GetCount()));
  AutoLockCS lock(m_trackSelectStatesLock);
  TrackSelectState& state = m_trackSelectStates[index];
  state.selected = selected ? 1 : 0;
  if (selected && stamp) {
    // Two selections one after the other within one millisecond still keep their order.
    uint64_t now = static_cast<uint64_t>(GetMillisecondTime());
    for (const TrackSelectState& other : m_trackSelectStates) {
      if (&other != &state && other.selectedAtMs >= now) now = other.selectedAtMs + 1;
    }
    state.selectedAtMs = now;
  }
}

void EditEngine::StampTrackSelectState(int32_t index, uint64_t stamp) {
  if (index < 0) return;
  GrowTrackSelectStates(std::max(index + 1, Current().tracks->GetCount()));
  AutoLockCS lock(m_trackSelectStatesLock);
  m_trackSelectStates[index].selected = 1;
  m_trackSelectStates[index].selectedAtMs = stamp;
}

int32_t EditEngine::MostRecentlySelectedTrack() {
  AutoLockCS engine(m_lock);
  GrowTrackSelectStates(Current().tracks->GetCount());
  AutoLockCS lock(m_trackSelectStatesLock);
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(m_trackSelectStates.size()); ++i) {
    const TrackSelectState& state = m_trackSelectStates[i];
    if (!state.selected) continue;
    if (best < 0 || state.selectedAtMs > m_trackSelectStates[best].selectedAtMs) best = i;
  }
  return best;
}

void EditEngine::ClearRememberedTrackSets() {
  EditProject& project = Current();
  std::memset(project.trackSetNames, 0, sizeof(project.trackSetNames));
  project.trackSetA = TBitSet<kTrackBitLimit>();
  project.trackSetB = TBitSet<kTrackBitLimit>();
}

bool EditEngine::FixedRangeForTracks(const SAMPLE64& time, TrackRange& range) {
  EditRange edit;
  if (!GetRange(edit, time) || edit.on != 2) return false;
  range.mode = 2;
  range.start = edit.start;
  range.end = edit.end;
  return true;
}

// The current track ----------------------------------------------------------------------

void EditEngine::SetLastTrackSelected(int32_t index) {
  AutoLockCS lock(m_lock);
  const char* const name = "EditEngine::SetLastTrackSelected";
  if (index < 0 || index >= Current().tracks->GetCount()) {
    LogMessage("%s illegal track %d", name, index);
    return;
  }
  LogMessage("%s track %d", name, index);
  SetCurrentTrack(index);
  GrowTrackSelectStates(Current().tracks->GetCount());
  AutoLockCS states(m_trackSelectStatesLock);
  m_trackSelectStates[index].selectedAtMs = static_cast<uint64_t>(GetMillisecondTime());
}

Ptr<VTrack> EditEngine::GetCurrentTrack() {
  AutoLockCS lock(m_lock);
  const int32_t index = Current().currentTrack;
  if (index < 0 || index >= Current().tracks->GetCount()) return Ptr<VTrack>();
  const Ptr<VTrack> track = GetTrack(index);
  if (!track) return Ptr<VTrack>();
  const bool selected = track->IsSelected();
  GrowTrackSelectStates(Current().tracks->GetCount());
  uint8_t table = 0;
  {
    AutoLockCS states(m_trackSelectStatesLock);
    table = m_trackSelectStates[index].selected;
  }
  if ((table != 0) != selected) {
    LogMessage("ERROR track selection flags out of sync: %d %d ", selected ? 1 : 0, int(table));
  }
  return selected ? track : Ptr<VTrack>();
}

Ptr<VClip> EditEngine::GetTopClipOnCurrentTrack(const SAMPLE64& time) {
  const Ptr<VTrack> track = GetCurrentTrack();
  return track ? track->GetTopLayeredClip(time) : Ptr<VClip>();
}

// Selected-track sets and the studio model ---------------------------------------------------

void EditEngine::GetSelectedTracksSet(TBitSet<kTrackBitLimit>& set, bool groupAware) {
  AutoLockCS lock(m_lock);
  set = TBitSet<kTrackBitLimit>();
  int32_t i = 0;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position), ++i) {
    if (!track->IsSelected()) continue;
    if (groupAware && track->IsInGroup()) {
      const Ptr<GroupTrack> group = track->GetGroupTrack();
      if (!group || std::strcmp(group->GetClassName(), "GroupTrack") != 0) {
        LogMessage("EditEngine::GetSelectedTracksSet - Warning a track is part of a group without a parent");
        continue;
      }
      if (group->WasTrackExplicitlySelected(track)) set.Set(i, true);
      continue;
    }
    set.Set(i, true);
  }
}

void EditEngine::SyncTrackSelection(bool modelFromTracks) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  if (modelFromTracks) {
    int32_t videoCursor = 0, audioCursor = 0;
    for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
      const int32_t channel = track->GetChannel();
      if (!track->IsSelected() || channel < 0) continue;
      const int32_t module = ModuleOf(track);
      int32_t& cursor = module == EditEngineStudio::kVideoComponent ? videoCursor : audioCursor;
      for (int32_t c = cursor; c < channel; ++c) {
        EditEngineStudio::Write(module, c, EditEngineStudio::kModuleIsSelected, 0);
      }
      EditEngineStudio::Write(module, channel, EditEngineStudio::kModuleIsSelected, 1);
      cursor = channel + 1;
    }
    for (const auto& [module, cursor] : {std::pair{EditEngineStudio::kVideoComponent, videoCursor},
                                          std::pair{EditEngineStudio::kAudioComponent, audioCursor}}) {
      const int32_t count = ChannelCount(module);
      for (int32_t c = cursor; c < count; ++c) EditEngineStudio::Write(module, c, EditEngineStudio::kModuleIsSelected, 0);
    }
    return;
  }
  for (const int32_t type : {kVideo, kAudio}) {
    const int32_t module = type == kVideo ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
    const int32_t count = std::min(GetTrackCountByType(type), ChannelCount(module));
    for (int32_t c = 0; c < count; ++c) {
      const bool wanted = EditEngineStudio::ReadInt(module, c, EditEngineStudio::kModuleIsSelected) != 0;
      const Ptr<VTrack> track = GetNthTrackOfType(type, c);
      if (track && track->IsSelected() != wanted) track->SetSelected(wanted, nullptr);
    }
  }
}

void EditEngine::SyncTrackSafe() { PublishTrackSafeStates(); }

TBitSet<196> EditEngine::ToTrackSet(const TBitSet<kTrackBitLimit>& tracks) {
  TBitSet<196> set;
  const int32_t video = m_videoTrackCount;
  const int32_t audio = m_audioTrackCount;
  for (int32_t k = 0; k < video; ++k) {
    if (k < 4) {
      set.Set(k, tracks.Get(k));
    } else {
      LogMessage("Error - invalid video track %d", k);
    }
  }
  for (int32_t i = 0; i < audio; ++i) {
    if (i < 192) {
      set.Set(i + 4, tracks.Get(video + i));
    } else {
      LogMessage("Error - invalid audio track %d", i);
    }
  }
  return set;
}

bool EditEngine::ShiftTrackSelection(int32_t n, bool passRange) {
  if (n == 0) return true;
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const int32_t total = project.tracks->GetCount();
  const bool audition = IsInAuditionMode();
  const bool audioOnly = m_videoTrackDisplayed == 0 || audition;
  const int32_t limit = audioOnly ? m_audioTrackCount : total;
  const int32_t base = audioOnly ? m_videoTrackCount : 0;
  TBitSet<kTrackBitLimit> selected;
  GetSelectedTracksSet(selected, true);
  int32_t current = project.currentTrack;
  if (current == -1) {
    const int32_t first = selected.FindNextSet(0);
    current = first < 0 ? 0 : first;
  }
  int32_t newCurrent = current + n;
  if (audioOnly && newCurrent < base) newCurrent = base;
  if (newCurrent < 0) newCurrent = 0;
  if (newCurrent >= total) newCurrent = total - 1;
  if (audition) {
    const int32_t first = selected.FindNextSet(0);
    const int32_t last = selected.FindPreviousSet(kTrackBitLimit - 1);
    if (first >= 0) {
      if (n < 0 && first + n < base) n = base - first;
      if (n > 0 && last + n > total - 1) n = total - 1 - last;
    }
    if (n == 0) {
      SetLastTrackSelected(newCurrent);
      RequestDisplayUpdate(kSelectionDisplay, false);
      return true;
    }
  }
  TBitSet<588> work;
  for (int32_t i = 0; i < limit; ++i) {
    work.Set(i, project.trackSetA.Get(i));
    work.Set(limit + i, selected.Get(base + i));
    work.Set(2 * limit + i, project.trackSetB.Get(i));
  }
  if (!selected.IsAnySet()) {
    SetLastTrackSelected(newCurrent);
    RequestDisplayUpdate(kSelectionDisplay, false);
    return true;
  }
  if (n > 0) {
    work.ShiftUp(n);
  } else {
    work.ShiftDown(-n);
  }
  for (int32_t i = 0; i < limit; ++i) selected.Set(base + i, work.Get(limit + i));
  if (!selected.IsAnySet()) return false;
  for (int32_t i = 0; i < limit; ++i) {
    project.trackSetA.Set(i, work.Get(i));
    project.trackSetB.Set(i, work.Get(2 * limit + i));
  }
  TBitSet<196> set = ToTrackSet(selected);
  if (audioOnly) {
    for (int32_t k = 0; k < 4; ++k) set.Set(k, false);
  }
  SelectTracksFromTrackSet(set, false, passRange);
  if (newCurrent != -1) SetLastTrackSelected(newCurrent);
  RequestDisplayUpdate(kSelectionDisplay, false);
  return true;
}

// Replacing the whole selection --------------------------------------------------------------

void EditEngine::SelectTrackRange(int32_t first, int32_t end, int32_t current) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  ClearRememberedTrackSets();
  int32_t i = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
       track = project.tracks->GetNext(position), ++i) {
    track->SetSelected(false, nullptr);
    SetTrackSelectState(i, false, false);
  }
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    for (int32_t module = 1; module <= 7; ++module) studio->ClearModuleSelection(module);
  }
  TrackRange range;
  const bool fixed = FixedRangeForTracks(GetCurrentTime(), range);
  const uint64_t stamp = static_cast<uint64_t>(GetMillisecondTime());
  bool currentMet = false;
  i = 0;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position && i < end;
       track = project.tracks->GetNext(position), ++i) {
    if (i < first) continue;
    if (track->GetMediaType() == kVideo && m_videoTrackDisplayed == 0) {
      LogMessage("EditEngine::SelectTrackRange: cant select video track");
      continue;
    }
    track->SetSelected(true, fixed ? &range : nullptr);
    StampTrackSelectState(i, stamp);
    if (i == current) {
      currentMet = true;
    } else {
      SetCurrentTrack(i);
    }
  }
  if (currentMet) SetCurrentTrack(current);
  SyncTrackSelection(true);
}

void EditEngine::SelectTracksFromTrackSet(const TBitSet<196>& set, bool clearRemembered, bool passRange) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (clearRemembered) ClearRememberedTrackSets();
  std::vector<Ptr<VTrack>> members;
  int32_t i = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
       track = project.tracks->GetNext(position), ++i) {
    const int32_t bit = TrackSetBit(track);
    const bool inSet = bit >= 0 && set.Get(bit);
    const bool hiddenVideo = track->GetMediaType() == kVideo && m_videoTrackDisplayed == 0;
    if (track->IsSelected() && (!inSet || hiddenVideo)) track->SetSelected(false, nullptr);
    SetTrackSelectState(i, false, false);
    if (inSet) members.push_back(track);
  }
  TrackRange range;
  const bool fixed = passRange && FixedRangeForTracks(GetCurrentTime(), range);
  const uint64_t stamp = static_cast<uint64_t>(GetMillisecondTime());
  for (const Ptr<VTrack>& track : members) {
    if (track->GetMediaType() == kVideo && m_videoTrackDisplayed == 0) {
      LogMessage("EditEngine::SelectTracksFromTrackSet: cant select video track");
      continue;
    }
    track->SetSelected(true, fixed ? &range : nullptr);
    const int32_t number = track->GetTrackNumber();
    StampTrackSelectState(number, stamp);
    if (number != -1) SetCurrentTrack(number);
  }
  SyncTrackSelection(true);
}

void EditEngine::SelectArmedTracks(int32_t current) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const int32_t count = project.tracks->GetCount();
  if (current >= count) current = -1;
  TBitSet<kTrackBitLimit> selectedNotArmed, armedNotSelected;
  bool anyArmed = false;
  int32_t candidate = current;
  int32_t i = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
       track = project.tracks->GetNext(position), ++i) {
    const bool selected = track->IsSelected();
    const bool armed = track->IsArmed();
    SetTrackSelectState(i, selected, false);
    if (selected && !armed) selectedNotArmed.Set(i, true);
    if (armed && !selected) {
      armedNotSelected.Set(i, true);
      if (current == -1 && candidate == -1) candidate = i;
    }
    anyArmed = anyArmed || armed;
  }
  if (!anyArmed) return;
  for (int32_t k = selectedNotArmed.FindNextSet(0); k >= 0; k = selectedNotArmed.FindNextSetAfter(k)) {
    const Ptr<VTrack> track = GetTrack(k);
    if (!track) continue;
    track->SetSelected(false, nullptr);
    SetTrackSelectState(k, false, false);
    EditEngineStudio::Write(ModuleOf(track), track->GetChannel(), EditEngineStudio::kModuleIsSelected, 0);
  }
  if (armedNotSelected.IsAnySet()) {
    ClearRememberedTrackSets();
    TrackRange range;
    const bool fixed = FixedRangeForTracks(GetCurrentTime(), range);
    const uint64_t stamp = static_cast<uint64_t>(GetMillisecondTime());
    for (int32_t k = armedNotSelected.FindNextSet(0); k >= 0; k = armedNotSelected.FindNextSetAfter(k)) {
      const Ptr<VTrack> track = GetTrack(k);
      if (!track) continue;
      track->SetSelected(true, fixed ? &range : nullptr);
      StampTrackSelectState(k, stamp);
      EditEngineStudio::Write(ModuleOf(track), track->GetChannel(), EditEngineStudio::kModuleIsSelected, 1);
    }
  }
  const std::vector<TrackSelectState> table = GetTrackSelectStates();
  auto isSelected = [&table](int32_t k) {
    return k >= 0 && k < static_cast<int32_t>(table.size()) && table[k].selected != 0;
  };
  int32_t made = -1;
  if (isSelected(candidate)) {
    made = candidate;
  } else if (const int32_t c = GetCurrentTrackIndex(); GetTrack(c) && GetTrack(c)->IsSelected()) {
    made = c;
  } else {
    made = GetLastSelectedTrack();
  }
  SetCurrentTrack(made);
}

// Destination and audition ---------------------------------------------------------------

void EditEngine::SetDestinationTrackIndex(int32_t index) {
  if (IsInAuditionMode()) {
    MoveAuditionClipsTrack();
    return;
  }
  AutoLockCS lock(m_lock);
  m_destinationTrack = index;
  Current().storedDestinationTrack = index;
  // The clipboard ghost is drawn from the destination on.
  if (IsClipboardGhostOn()) {
    BuildClipboardGhost();
    RequestDisplayUpdate(kAllDisplay, false);
  }
}

bool EditEngine::IsInAuditionMode() {
  return EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kInAuditionMode) != 0;
}

void EditEngine::SetAuditionBlock(int32_t first, int32_t count) {
  AutoLockCS lock(m_lock);
  m_auditionFirst = first;
  m_auditionCount = count < 0 ? 0 : count;
}

void EditEngine::GetAuditionBlock(int32_t& first, int32_t& count) {
  AutoLockCS lock(m_lock);
  first = m_auditionFirst;
  count = m_auditionCount;
}

void EditEngine::MoveAuditionClipsTrack() {
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> selected = GetFirstSelectedTrack(true);
  if (!selected) {
    LogMessage("EditEngine::MoveAuditionClipsTrack - No tracks Selected");
    return;
  }
  const int32_t target = selected->GetTrackNumber();
  if (target == m_auditionFirst) return;
  const int32_t total = Current().tracks->GetCount();
  if (target < 0 || target >= total) {
    LogMessage("EditEngine::MoveAuditionClipsTrack - called with invalid track number %d", target);
    return;
  }
  if (target + m_auditionCount > total) return;
  const bool upwards = target < m_auditionFirst;
  for (int32_t step = 0; step < m_auditionCount; ++step) {
    const int32_t i = upwards ? step : m_auditionCount - 1 - step;
    const Ptr<VTrack> source = GetTrack(m_auditionFirst + i);
    const Ptr<VTrack> destination = GetTrack(target + i);
    if (!source || !destination || !source->GetEditList() || !destination->GetEditList()) continue;
    int32_t changeCount = 0;
    const Ptr<VClip> clip = source->GetEditList()->GetFirstClipFrom(SAMPLE64(int64_t(0)), &changeCount, nullptr, nullptr);
    if (!clip) continue;
    const int32_t layer = clip->GetLayer();
    source->RemoveClip(clip, true);
    destination->GetEditList()->InsertClipAtLayer(clip, layer, true, false);
    clip->SetTrackIndex(destination->GetTrackNumber());
    source->CalculatePlaylist();
    destination->CalculatePlaylist();
  }
  m_auditionFirst = target;
  RequestDisplayUpdate(kAllDisplay, false);
}

bool EditEngine::IsActionAllowedDuringAudition(int32_t actionId) {
  const ActionTableEntry* row = GetMacroFromAction(actionId);
  if (row == nullptr) return false;
  if (row->allowedDuringAudition) return true;
  UserWarning(u"This action can not be performed during Audition");
  LogMessageW(u"Action is %s", row->name);
  return false;
}

// Rows of the display ------------------------------------------------------------------------

int32_t EditEngine::DisplayedTrackToTrackIndex(int32_t row) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!displayed || row < 0 || row >= displayed->GetCount()) return 0;
  TrackList members;
  (*displayed)[row]->CollectTracks(members);
  if (members.GetCount() == 0) return 0;
  const Ptr<VTrack> first = members[0];
  int32_t index = 0;
  TrackList::Position position;
  const Ptr<TrackList> tracks = Current().tracks;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position), ++index) {
    if (track.get() == first.get()) return index;
  }
  return 0;
}

int32_t EditEngine::TrackIndexToDisplayedRow(int32_t index) {
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> track = GetTrack(index);
  if (!track) return -1;
  const Ptr<TrackList> displayed = Current().displayedTracks;
  int32_t row = 0;
  TrackList::Position position;
  for (Ptr<VTrack> shown = displayed->GetFirst(position); position; shown = displayed->GetNext(position), ++row) {
    if (shown.get() == track.get()) return row;
    if (!shown->IsFolded()) continue;
    TrackList members;
    shown->CollectTracks(members);
    TrackList::Position at;
    for (Ptr<VTrack> member = members.GetFirst(at); at; member = members.GetNext(at)) {
      if (member.get() == track.get()) return row;
    }
  }
  return -1;
}

Ptr<VClip> EditEngine::GetTopClipOnDisplayedTrack(int32_t row, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!displayed || row < 0 || row >= displayed->GetCount()) return Ptr<VClip>();
  return (*displayed)[row]->GetTopLayeredClip(time);
}

int32_t EditEngine::GetClipTopPoint(int32_t row, int32_t layer) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!displayed || row < 0 || row >= displayed->GetCount()) {
    LogMessage("EditEngine::GetClipTopPoint: Illegal track %d", row);
    return -1;
  }
  const Ptr<VTrack> track = (*displayed)[row];
  if (std::strcmp(track->GetClassName(), "GroupTrack") == 0) return -1;
  const Ptr<EditList> list = track->GetEditList();
  if (!list) return -1;
  LayerGeometrySource* source = m_layerGeometry.load();
  int32_t top = 0, span = 0;
  double height = 0;
  if (source == nullptr || !source->GetLayerGeometry(*list, top, span, height)) return -1;
  if (!m_showLayerInformation) return top;
  const double y = top + double(span - layer) * height;
  return static_cast<int32_t>(y < 0 ? y - 0.5 : y + 0.5);
}
