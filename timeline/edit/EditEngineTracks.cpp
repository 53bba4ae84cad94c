// Track management: adding and renumbering tracks, mute and solo, track selection,
// paging of the displayed tracks, showing video, renaming, display levels and the
// clipboard's per-track edit lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "media/audio/AudioCache.h"
#include "media/store/VContext.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

namespace {
void ClearTrackSetNames(EditProject& project) {
  std::memset(project.trackSetNames, 0, sizeof(project.trackSetNames));
  project.trackSetA = TBitSet<EditEngine::kTrackBitLimit>();
  project.trackSetB = TBitSet<EditEngine::kTrackBitLimit>();
}
}  // namespace

// Adding and numbering ------------------------------------------------------------------

bool EditEngine::AddTrack(const Ptr<VTrack>& track) {
  if (!track) return false;
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (project.readOnly) {
    UserWarning(u"Read only project. Cant add track");
    return false;
  }
  if (track->IsOfMediaType(kVideo)) {
    if (m_videoTrackCount == 0 && m_videoCaches != nullptr) {
      if (VideoTrack* video = dynamic_cast<VideoTrack*>(track.get())) video->SetVideoCache(Ptr<VCache>(m_videoCaches));
    }
    track->SetAttachedObject(Ptr<VObject>((*project.recordSeedNames)[0]));
    if (!m_multipleVideoTracks && HasVideoTrack()) {
      UserWarning(u"Only one video is currently supported.");
      return false;
    }
    if (m_mixer && m_mixer->AddTrack(track) == -1) return false;
    project.tracks->AddHead(track);
    project.displayedTracks->AddHead(track);
    // First in the set as in the displayed list, so that a restore of the set shows
    // the video track on top.
    project.displaySet.AddVideoAtFront(0);
    const int32_t oldVideoCount = m_videoTrackCount;
    RenumberTracks();
    (void)oldVideoCount;
    GrowClipboard();
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      StampClipsWithTrackIndex(t);
    }
    PublishTrackSelectionStates();
    PublishTrackSafeStates();
    return true;
  }
  const int32_t v = m_videoTrackCount;
  TrackList members;
  track->CollectTracks(members);
  // The project's format is asked first: a project must open again whole.
  if (const Ptr<VContext> context = project.context) {
    const int32_t limit = context->GetAudioTrackLimit();
    if (limit > 0 && project.tracks->GetCount() - v + members.GetCount() > limit) {
      UserWarning(u"The %s format holds at most %d audio tracks", context->GetName().c_str(), limit);
      return false;
    }
  }
  track->SetAttachedObject(Ptr<VObject>((*project.recordSeedNames)[1]));
  TrackList::Position position;
  for (Ptr<VTrack> t = members.GetFirst(position); position; t = members.GetNext(position)) {
    int32_t n = project.tracks->GetCount();
    t->SetTrackNumber(n, n - v);
    if (std::strcmp(t->GetClassName(), "SimpleTrack") == 0) {
      if (AudioTrack* audio = dynamic_cast<AudioTrack*>(t.get())) {
        const Ptr<AudioCache> cache = GetAudioCache(n - v);
        if (cache) cache->Clear();
        audio->SetCache(cache);
      }
    }
    if (m_mixer && m_mixer->AddTrack(t) == -1) {
      // The members already taken stay (the mixer has them); they are numbered and
      // given clipboard lists like any other track, so the counts stay true.
      if (project.tracks->GetCount() > v + m_audioTrackCount) {
        RenumberTracks();
        GrowClipboard();
      }
      return false;
    }
    project.tracks->AddTail(t);
    n = project.tracks->GetCount() - 1;
    t->SetTrackNumber(n, n - v);
    project.displayedTracks->AddTail(t);
    project.displaySet.Add(kAudio, n - v);
  }
  RenumberTracks();
  GrowClipboard();
  return true;
}

void EditEngine::RenumberTracks() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  int32_t video = 0, audio = 0, at = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position), ++at) {
    if (track->IsOfMediaType(kVideo)) {
      track->SetTrackNumber(at, video++);
    } else {
      track->SetTrackNumber(at, audio++);
    }
  }
  m_videoTrackCount = video;
  m_audioTrackCount = audio;
  PublishTrackCounts();
}

void EditEngine::PublishTrackCounts() {
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kNumberVideoTracks,
                          m_videoTrackCount);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kNumberAudioTracks,
                          m_audioTrackCount);
}

// Mute and solo -------------------------------------------------------------------------

void EditEngine::MuteTrack(int32_t index, int16_t mode) {
  const Ptr<VTrack> track = GetTrack(index);
  if (index < 0 || index >= GetTrackCount() || !track) {
    ORVIX_THROW_NONFATAL(u"EditEngine::MuteTrack - Track index is invalid");
  }
  const Ptr<EditEngineMixer> mixer = m_mixer;
  if (!mixer) return;
  const bool mute = mode == 2 ? !track->IsMuted() : mode == 1;
  mixer->MuteTrack(track, mute);
}

void EditEngine::SoloTrack(int32_t index, int16_t mode) {
  const Ptr<VTrack> track = GetTrack(index);
  if (index < 0 || index >= GetTrackCount() || !track) {
    ORVIX_THROW_NONFATAL(u"EditEngine::SoloTrack - Track index is invalid");
  }
  const Ptr<EditEngineMixer> mixer = m_mixer;
  if (!mixer) return;
  const bool solo = mode == 2 ? !track->IsSoloed() : mode == 1;
  mixer->SoloTrack(track, solo);
}


void EditEngine::RemoveAllTracks() {
  AutoLockCS lock(m_lock);
  if (m_mixer) m_mixer->RemoveAllTracks();
  EditProject& project = Current();
  if (project.tracks) {
    TrackList::Position position;
    for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
         track = project.tracks->GetNext(position)) {
      track->SetGroupTrack(Ptr<GroupTrack>());
    }
    project.tracks->RemoveAll();
  }
  if (project.displayedTracks) project.displayedTracks->RemoveAll();
  project.displaySet.Clear();
  m_videoTrackCount = 0;
  m_audioTrackCount = 0;
}

// Selection -----------------------------------------------------------------------------

void EditEngine::SetCurrentTrack(int32_t index) {
  AutoLockCS lock(m_lock);
  Current().currentTrack = index;
  int32_t type = -1;
  const int32_t number = TrackIndexToTypeIndex(index, type);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kCurrentTrack,
                          number >= 0 && type == kAudio ? number : -1);
}

int32_t EditEngine::GetCurrentTrackIndex() {
  AutoLockCS lock(m_lock);
  return Current().currentTrack;
}

void EditEngine::PublishTrackSelectionStates() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const int32_t component =
        track->IsOfMediaType(kVideo) ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
    const int32_t value = track->IsSelected() ? 1 : 0;
    if (EditEngineStudio::ReadInt(component, track->GetChannel(), EditEngineStudio::kModuleIsSelected) != value) {
      EditEngineStudio::Write(component, track->GetChannel(), EditEngineStudio::kModuleIsSelected, value);
    }
  }
}

void EditEngine::PublishTrackSafeStates() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    const int32_t component =
        track->IsOfMediaType(kVideo) ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
    const int32_t value = track->IsSafe() ? 1 : 0;
    if (EditEngineStudio::ReadInt(component, track->GetChannel(), EditEngineStudio::kTrackSafe) != value) {
      EditEngineStudio::Write(component, track->GetChannel(), EditEngineStudio::kTrackSafe, value);
    }
  }
}

bool EditEngine::SelectTrack(int32_t type, int32_t number, int32_t mode, bool withRange) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  ClearTrackSetNames(project);
  int32_t found = -1;
  const Ptr<VTrack> track = GetNthTrackOfType(type, number, found);
  if (!track) {
    LogMessage("Track number %d of media type %d does not exist: Cannot select", number, type);
    return false;
  }
  bool state;
  if (track->IsOfMediaType(kVideo) && m_videoTrackDisplayed == 0) {
    LogMessage("EditEngine::SelectTrack: cant select video track");
    state = false;
  } else if (mode == 2) {
    state = !track->IsSelected();
  } else {
    state = mode != 0;
  }
  EditRange range;
  const TrackRange* handed = nullptr;
  TrackRange trackRange;
  if (state && withRange && GetCurrentRange(GetCurrentTime(), range) && range.on == 2) {
    trackRange.mode = 2;
    trackRange.start = range.start;
    trackRange.end = range.end;
    handed = &trackRange;
  }
  track->SetSelected(state, handed);
  const int32_t index = TypeIndexToTrackIndex(type, number);
  if (index < 0) {
    LogMessage("ERR: globalTrackIndex=%d", index);
  } else {
    SetTrackSelectState(index, state, true);
    if (state) {
      SetCurrentTrack(index);
    } else if (project.currentTrack == index) {
      SetCurrentTrack(MostRecentlySelectedTrack());
    }
  }
  if (m_allowMultipleTrackSelection == 0) SelectOnlyCurrentTrack();
  if (CountSelectedTracks(kAllMedia) == 1) {
    if (const Ptr<VTrack> only = GetFirstSelectedTrack(false)) SetDestinationTrackIndex(only->GetTrackNumber());
  }
  return true;
}

void EditEngine::SelectOnlyCurrentTrack() {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  ClearTrackSetNames(project);
  if (CountSelectedTracks(kAllMedia) == 1) return;
  int32_t target = project.currentTrack;
  if (!GetTrack(target) || DisplayedPositionOfTrack(target) < 0) target = GetFirstDisplayedTrackIndex();
  EditRange range;
  const bool hasRange = GetCurrentRange(GetCurrentTime(), range) && range.on == 2;
  int32_t at = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
       track = project.tracks->GetNext(position), ++at) {
    const bool on = at == target;
    TrackRange trackRange;
    trackRange.mode = 2;
    trackRange.start = range.start;
    trackRange.end = range.end;
    track->SetSelected(on, on && hasRange ? &trackRange : nullptr);
    SetTrackSelectState(at, on, false);
  }
}

// Paging --------------------------------------------------------------------------------

void EditEngine::ShowTrackPage(int32_t first, int32_t count, bool deselectHidden) {
  if (count < 1) return;
  AutoLockCS lock(m_lock);
  AutoLockCS displayLock(m_loadLock);
  EditProject& project = Current();
  project.displayedTracks->RemoveAll();
  project.displaySet.Clear();
  const int32_t v = m_videoTrackCount;
  const int32_t t = project.tracks->GetCount();
  if (first == -1) {
    const int32_t c = project.currentTrack;
    if (m_videoTrackDisplayed) {
      first = c < 0 ? 0 : count * (c / count);
    } else {
      int32_t type = -1;
      const int32_t k = TrackIndexToTypeIndex(c, type);
      if (type == kVideo) {
        first = v;
      } else {
        first = k < 0 ? 0 : v + count * (k / count);
      }
    }
  }
  if (first + count > t) first = t - count;
  if (m_videoTrackDisplayed == 0 && first < v) first = v;
  if (first < 0) first = 0;

  std::vector<GroupTrack*> shownGroups;
  int32_t rows = 0;
  int32_t at = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
       track = project.tracks->GetNext(position), ++at) {
    const Ptr<GroupTrack> group = track->GetGroupTrack();
    const bool folded = group && group->IsFolded();
    if (at >= first && folded &&
        std::find(shownGroups.begin(), shownGroups.end(), group.get()) != shownGroups.end()) {
      continue;  // shown through its group, which already has its row
    }
    if (at < first || rows >= count) {
      if (deselectHidden) {
        track->SetSelected(false, nullptr);
        SetTrackSelectState(at, false, false);
      }
      continue;
    }
    const int32_t e = track->GetTrackNumber();
    const int32_t type = e < v ? kVideo : kAudio;
    const int32_t number = e < v ? e : e - v;
    if (folded) {
      shownGroups.push_back(group.get());
      project.displaySet.Add(type, number);
      project.displayedTracks->AddTail(Ptr<VTrack>(group));
    } else {
      project.displaySet.Add(type, number);
      project.displayedTracks->AddTail(track);
    }
    ++rows;
  }
  project.topDisplayedTrack = 0;
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kTrackView,
                          static_cast<int32_t>(project.displaySet.GetCount()));
}

void EditEngine::RestoreDisplaySet(const OrderedMediaTrackSet& set, bool deselectHidden, int32_t top) {
  if (set.GetCount() < 1) return;
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  project.displayedTracks->RemoveAll();
  project.displaySet.Clear();
  std::vector<GroupTrack*> shownGroups;
  for (const OrderedMediaTrackSet::Entry& entry : set.GetEntries()) {
    int32_t index = -1;
    const Ptr<VTrack> track = GetNthTrackOfType(entry.mediaType, entry.track, index);
    if (!track) continue;
    const Ptr<GroupTrack> group = track->GetGroupTrack();
    if (group && group->IsFolded()) {
      if (std::find(shownGroups.begin(), shownGroups.end(), group.get()) != shownGroups.end()) continue;
      shownGroups.push_back(group.get());
      project.displaySet.Add(entry.mediaType, entry.track);
      project.displayedTracks->AddTail(Ptr<VTrack>(group));
    } else {
      project.displaySet.Add(entry.mediaType, entry.track);
      project.displayedTracks->AddTail(track);
    }
  }
  if (deselectHidden) {
    int32_t at = 0;
    TrackList::Position position;
    for (Ptr<VTrack> track = project.tracks->GetFirst(position); position;
         track = project.tracks->GetNext(position), ++at) {
      bool shown = false;
      TrackList::Position row;
      for (Ptr<VTrack> d = project.displayedTracks->GetFirst(row); row; d = project.displayedTracks->GetNext(row)) {
        if (d.get() == track.get()) shown = true;
      }
      if (!shown) {
        track->SetSelected(false, nullptr);
        SetTrackSelectState(at, false, false);
      }
    }
  }
  project.topDisplayedTrack = top;
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kTrackView,
                          static_cast<int32_t>(project.displaySet.GetCount()) + top * 65536);
}

void EditEngine::SetIfVideoTrackIsDisplayed(int32_t flag) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  m_videoTrackDisplayed = flag;
  const int32_t v = m_videoTrackCount;
  bool videoShown = false;
  for (int32_t i = 0; i < v; ++i) videoShown = videoShown || project.displaySet.Contains(kVideo, i);
  if (flag == 0) {
    for (int32_t n = 0; n < v; ++n) SelectTrack(kVideo, n, 0, true);
    if (v > 0) PublishTrackSelectionStates();
    if (videoShown) {
      if (project.topDisplayedTrack != 0) {
        OrderedMediaTrackSet remaining = project.displaySet;
        for (int32_t i = 0; i < v; ++i) remaining.Remove(kVideo, i);
        RestoreDisplaySet(remaining, false, project.topDisplayedTrack);
      } else {
        int32_t n = std::max(GetDisplayedTrackCount(), 1);
        n = std::min(n, m_audioTrackCount);
        ShowTrackPage(-1, n, false);
      }
    }
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  } else if (flag == 1) {
    if (v > 0 && !videoShown) {
      if (project.topDisplayedTrack != 0) {
        OrderedMediaTrackSet withVideo = project.displaySet;
        for (int32_t i = 0; i < v; ++i) withVideo.AddVideoAtFront(i);
        RestoreDisplaySet(withVideo, false, project.topDisplayedTrack);
        RequestDisplayUpdate(0xFFFFFFFFu, false);
      } else if (project.displaySet.Contains(kAudio, 0)) {
        ShowTrackPage(0, static_cast<int32_t>(project.displaySet.GetCount()) + v, false);
        RequestDisplayUpdate(0xFFFFFFFFu, false);
      } else {
        LogMessage("Cant display video track");
      }
    }
  }
}

void EditEngine::MakeCurrentTrackVisible() {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const int32_t d = GetDisplayedTrackCount();
  const int32_t c = project.currentTrack;
  if (d == 0 || project.topDisplayedTrack != 0 || c < 0) return;
  if (IsShown(c)) return;
  LogMessage("EditEngine::MakeCurrentTrackVisible Track %d is current and not visible", c);
  int32_t start;
  if (m_videoTrackDisplayed) {
    start = d * (c / d);
  } else {
    int32_t type = -1;
    const int32_t k = TrackIndexToTypeIndex(c, type);
    start = type == kVideo ? m_videoTrackCount : m_videoTrackCount + d * (k / d);
  }
  if (start != GetFirstDisplayedTrackIndex()) {
    ShowTrackPage(start, d, false);
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  }
}

// Editable checks, renaming, display level ---------------------------------------------

bool EditEngine::CheckSelected(bool) {
  int32_t selected = 0, safe = 0;
  {
    AutoLockCS lock(m_lock);
    const Ptr<TrackList> tracks = Current().tracks;
    TrackList::Position position;
    for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
      if (!track->IsSelected()) continue;
      ++selected;
      if (track->IsSafe()) ++safe;
    }
  }
  // The user is told after the lock is released: a question on another thread's
  // screen never holds up the engine.
  if (selected == 0) {
    UserWarning(u"No tracks are selected");
    return false;
  }
  if (safe == selected) {
    UserWarning(selected == 1 ? u"Track is safe" : u"All selected tracks are safe");
    return false;
  }
  if (safe > 0) UserWarning(u"Some selected tracks are safe");
  return true;
}

bool EditEngine::CheckSelectedTracksEditable() { return CheckSelected(false); }
bool EditEngine::CheckSelectedTracks() { return CheckSelected(true); }

void EditEngine::RenameCurrentTrack() {
  if (!CheckSelectedTracksEditable()) return;
  if (CountSelectedTracks(kAllMedia) == 0) return;
  // The length the user may give: the context's track-name limit, at most 17 (the
  // buffer holds 16 characters and the end); no context names a smaller limit.
  constexpr int kLimit = 17;
  char16_t name[kLimit + 1] = {};
  if (!GetUserString(u"Enter the new track name", name, kLimit, false, 0)) return;
  name[kLimit] = 0;
  CreateUndo(103);
  AutoLockCS lock(m_lock);
  const int32_t current = Current().currentTrack;
  const Ptr<VTrack> track = GetTrack(current);
  if (!track || !track->IsSelected() || track->IsSafe()) return;
  track->SetName(name);
  const int32_t component =
      track->IsOfMediaType(kVideo) ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent;
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    studio->SetText(component, track->GetChannel(), EditEngineStudio::kUserName, name, false);
  }
}

void EditEngine::SetTracksDisplayLevel(int32_t level, bool relative) {
  if (!CheckSelectedTracksEditable()) return;
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (!track->IsSelected() || track->IsSafe()) continue;
    const int32_t value = relative ? level + track->GetEditListValue() : level;
    track->SetEditListValue(&value);
  }
}

// Clipboard alignment -------------------------------------------------------------------

namespace {
bool AnyClip(const Ptr<VClip>&, int32_t, int32_t) { return true; }
Ptr<VClip> FirstClipOf(const Ptr<EditList>& list) {
  return list ? list->FindFirstClip(&AnyClip, 0, 0) : Ptr<VClip>();
}
bool ListStartsWithVideo(const Ptr<EditList>& list) {
  const Ptr<VClip> first = FirstClipOf(list);
  return first && first->GetMediaType() == 1;
}
bool ListHasClips(const Ptr<EditList>& list) { return list && !list->IsEmpty(); }

std::vector<Ptr<EditList>> ToVector(const VList<Ptr<EditList>>& lists) {
  std::vector<Ptr<EditList>> out;
  VList<Ptr<EditList>>::Position position;
  for (Ptr<EditList> list = lists.GetFirst(position); position; list = lists.GetNext(position)) out.push_back(list);
  return out;
}
void FromVector(VList<Ptr<EditList>>& lists, const std::vector<Ptr<EditList>>& items) {
  lists.RemoveAll();
  for (const Ptr<EditList>& list : items) lists.AddTail(list);
}
}  // namespace

Ptr<EditList> EditEngine::GetClipboardList(int32_t position) {
  if (position < 0 || position >= m_clipboard.GetCount()) return Ptr<EditList>();
  return m_clipboard[position];
}

void EditEngine::GrowClipboard() {
  const int32_t count = GetTrackCount();
  while (m_clipboard.GetCount() < count) m_clipboard.AddTail(Ptr<EditList>(new EditList()));
}

int32_t EditEngine::CountVideoClipboardLists() {
  int32_t count = 0;
  for (const Ptr<EditList>& list : ToVector(m_clipboard)) {
    if (ListStartsWithVideo(list)) ++count;
  }
  return count;
}

bool EditEngine::FindClipboardAudioRange(int32_t& first, int32_t& last) {
  first = -1;
  last = -1;
  const std::vector<Ptr<EditList>> lists = ToVector(m_clipboard);
  for (int32_t at = 0; at < static_cast<int32_t>(lists.size()); ++at) {
    if (!ListHasClips(lists[at]) || ListStartsWithVideo(lists[at])) continue;
    if (first < 0) first = at;
    last = at;
  }
  return first >= 0 && last >= 0;
}

void EditEngine::AdjustClipboardForVideoTrackCount(int32_t oldVideoCount) {
  const int32_t v = m_videoTrackCount;
  std::vector<Ptr<EditList>> lists = ToVector(m_clipboard);
  for (int32_t i = v; i < oldVideoCount && !lists.empty(); ++i) {
    if (lists.front()) lists.front()->RemoveAll();
    lists.erase(lists.begin());
  }
  for (int32_t i = oldVideoCount; i < v; ++i) lists.insert(lists.begin(), Ptr<EditList>(new EditList()));
  FromVector(m_clipboard, lists);
  GrowClipboard();
}

void EditEngine::NormaliseClipboard() {
  const int32_t t = GetTrackCount();
  const int32_t v = m_videoTrackCount;
  std::vector<Ptr<EditList>> lists = ToVector(m_clipboard);
  // (1) No more lists of video clips than video tracks: the head lists go.
  auto videoLists = [&lists] {
    int32_t n = 0;
    for (const Ptr<EditList>& list : lists) n += ListStartsWithVideo(list) ? 1 : 0;
    return n;
  };
  while (videoLists() > v && !lists.empty()) {
    if (lists.front()) lists.front()->RemoveAll();
    lists.erase(lists.begin());
  }
  // (2) Audio lists that lie past the last track move up over the empty lists before them.
  int32_t lastAudio = -1;
  for (int32_t at = 0; at < static_cast<int32_t>(lists.size()); ++at) {
    if (ListHasClips(lists[at]) && !ListStartsWithVideo(lists[at])) lastAudio = at;
  }
  if (lastAudio >= t) {
    int32_t passed = 0;
    for (std::size_t at = 0; at < lists.size();) {
      if (ListStartsWithVideo(lists[at])) {
        ++at;
        continue;
      }
      if (passed < v) {
        ++passed;
        ++at;
        continue;
      }
      if (ListHasClips(lists[at])) break;
      lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  // (3) Lists beyond the track count are emptied (they stay).
  for (std::size_t at = static_cast<std::size_t>(std::max(t, 0)); at < lists.size(); ++at) {
    if (lists[at]) lists[at]->RemoveAll();
  }
  FromVector(m_clipboard, lists);
  GrowClipboard();
}

void EditEngine::ResetClipboardRange() {
  m_clipboardRangeOffset = SAMPLE64(int64_t(0));
  m_clipboardLength = SAMPLE64(int64_t(0));
  ++m_clipboardChangeCount;
}

namespace {
thread_local int64_t t_shiftPtu = 0;
bool ShiftClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  SAMPLE64 start = clip->GetStart();
  start.SubtractPtu(t_shiftPtu);
  clip->SetStart(start);
  return false;
}
}  // namespace

void EditEngine::ShiftEditListClips(const Ptr<EditList>& list, const SAMPLE64& amount) {
  if (!list || list->IsEmpty() || amount.GetPtu() == 0) return;
  t_shiftPtu = amount.GetPtu();
  list->ForEachClip(&ShiftClip, 0, 0);
  list->SortAllLayers();
  list->GenerateEventList();
}
