/*
 * Implements a track as an edit list of layered clips plus a playlist derived from it for playing.
 * Edits go to the edit list; the playlist follows when CalculatePlaylist builds a new one, and
 * several editing methods set m_playlistStale when that is put off. Selection and the safe flag
 * are passed to the group track when there is one, while mute and solo live in TrackStudioModel
 * under the track's channel. Loading restores the edit list but not the playlist or the channel,
 * so SetTrackNumber and CalculatePlaylist have to follow before the track is ready.
 */
#include "timeline/model/SimpleTrack.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "runtime/VUI.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/VClip.h"

namespace {

// A static inside the function is built on first use, so it does not depend on the order in which
// globals are set up.
const SDebug& CalcPlaylistFlag() {
  static SDebug flag("Calc Playlist", "calculatePlaylist diagnostic");
  return flag;
}

bool ClearHeard(const Ptr<VClip>& clip, int32_t, int32_t) {
  clip->SetHeardInPlaylist(false);
  return true;
}

// Both bounds are exclusive and -1 means no bound: below 5 and above 2 admits layers 3 and 4.
bool InLayerBounds(int32_t layer, int32_t belowLayer, int32_t aboveLayer) {
  return (belowLayer == -1 || layer < belowLayer) && (aboveLayer == -1 || layer > aboveLayer);
}

/// Walks the clips of every layer in start order, under the edit list's lock, from
/// the earliest clip at `time` (or the first clip after it) until `visit` answers
/// false, the walk comes round to its first clip, or the edit list changes under it.
template <typename Visit>
void WalkClipsFrom(EditList& editList, const SAMPLE64& time, Visit&& visit) {
  AutoLockCS hold(editList.GetLock());
  int32_t changeCount = 0;
  EditList::EventPosition position;
  const Ptr<VClip> first = editList.GetVeryFirstClipAtTime(time, &changeCount, nullptr, &position);
  if (!first) return;
  Ptr<VClip> clip = first;
  while (visit(clip)) {
    clip = editList.GetClipAtPosition(changeCount, &position);
    // Tested before the null check: an edit list that changed under the walk leaves the position
    // invalid and ends it quietly, whereas a missing clip at a valid position raises an exception.
    if (!position.valid) return;
    if (!clip) ORVIX_THROW_NONFATAL(u"editlistPos && !clip");
    if (clip.get() == first.get()) return;
  }
}

// Copies at most length - 1 characters and fills the rest with zeros, so the name is terminated
// and carries no remains of a longer one. With a length of 4, "Audio" becomes "Aud". A null name
// gives an empty one.
void CopyName(char16_t* target, const char16_t* name, int length) {
  int i = 0;
  if (name != nullptr) {
    for (; i < length - 1 && name[i] != 0; ++i) target[i] = name[i];
  }
  std::fill(target + i, target + length, char16_t(0));
}

}  // namespace

SimpleTrack::SimpleTrack() : m_editList(new EditList()), m_playlist(new SimplePlaylist()) {
  m_timeA = SAMPLE64::Undefined();
  SetName(u"Audio");
}

SimpleTrack::~SimpleTrack() = default;

void SimpleTrack::SetName(const char16_t* name) { CopyName(m_name, name, kNameLength); }

// Separates two kinds of refusal: a missing edit list or a null clip raises an exception, while a
// clip of the wrong media type warns the user and returns false.
bool SimpleTrack::CheckClip(const Ptr<VClip>& clip) {
  if (!m_editList) ORVIX_THROW_NONFATAL(u"Editlist for this track does not exist");
  if (!clip) ORVIX_THROW_NONFATAL(u"Trying to insert NULL clip");
  if (!IsOfMediaType(clip->GetMediaType())) {
    UserWarning(u"This track does not support this media type");
    return false;
  }
  return true;
}

// Puts a clip at a layer. Recalculating at once is allowed just for a new layer, so asking for it
// without one is logged and turned into a new-layer insert. A clip refused by CheckClip leaves the
// track and its playlist state as they were.
bool SimpleTrack::InsertClip(const Ptr<VClip>& clip, int32_t layer, bool asNewLayer, bool recalculate) {
  if (!m_editList) ORVIX_THROW_NONFATAL(u"Editlist for this track does not exist");
  if (!clip) ORVIX_THROW_NONFATAL(u"Trying to insert NULL clip");
  if (!asNewLayer && recalculate) {
    LogMessage("%s: Incompatible combination of parameters", "SimpleTrack::InsertClip");
    asNewLayer = true;
  }
  if (!CheckClip(clip)) return false;
  m_editList->InsertClipAtLayer(clip, layer, asNewLayer, false);
  clip->SetTrackIndex(GetTrackNumber());
  if (recalculate) {
    CalculatePlaylist();
    m_playlistStale = 0;
  } else {
    // The old playlist stays in place until CalculatePlaylist is called.
    m_playlistStale = 1;
  }
  return true;
}

// With recalculate false the clip is in the edit list but not yet in the playlist; the caller
// recalculates when its batch is done, as CalculatePlaylist does for the observer track.
bool SimpleTrack::AddClipOnTop(const Ptr<VClip>& clip, bool recalculate) {
  if (!CheckClip(clip)) return false;
  m_editList->AddClipOnTop(clip);
  clip->SetTrackIndex(GetTrackNumber());
  if (recalculate) CalculatePlaylist();
  return true;
}

// Adds a batch without recalculating the playlist and returns how many clips were taken. Clips
// that raise an exception are reported by their index in the input; clips of an unsupported media
// type are left out without being listed.
int32_t SimpleTrack::AddClipsOnTop(const std::vector<Ptr<VClip>>& clips, std::vector<size_t>* failed) {
  std::vector<Ptr<VClip>> checked;
  std::vector<size_t> from;
  checked.reserve(clips.size());
  from.reserve(clips.size());
  for (size_t i = 0; i < clips.size(); ++i) {
    try {
      if (!CheckClip(clips[i])) continue;
    } catch (...) {
      if (failed != nullptr) failed->push_back(i);
      continue;
    }
    checked.push_back(clips[i]);
    // Maps a place in the checked list back to the input. If clip 1 of 0 to 3 raises in the check,
    // from holds 0, 2, 3; should the edit list then report place 1, the failed input is clip 2,
    // and the method returns 2.
    from.push_back(i);
  }
  std::vector<size_t> raised;
  m_editList->AddClipsOnTop(checked, &raised);
  const int32_t number = GetTrackNumber();
  int32_t taken = 0;
  size_t next = 0;
  for (size_t j = 0; j < checked.size(); ++j) {
    // This single pass relies on the edit list reporting its failures in ascending order.
    if (next < raised.size() && raised[next] == j) {
      ++next;
      if (failed != nullptr) failed->push_back(from[j]);
      continue;
    }
    checked[j]->SetTrackIndex(number);
    ++taken;
  }
  // Failures of the check were noted before those of the edit list, so the two groups have to be
  // merged into input order.
  if (failed != nullptr) std::sort(failed->begin(), failed->end());
  return taken;
}

Ptr<SimplePlaylist> SimpleTrack::GetPlaylist() { return m_playlist; }
void SimpleTrack::SetPlaylist(const Ptr<SimplePlaylist>& playlist) { m_playlist = playlist; }

void SimpleTrack::RemoveClip(const Ptr<VClip>& clip, bool recalculate) {
  if (!m_editList) ORVIX_THROW_NONFATAL(u"Editlist for this track does not exist");
  if (!clip) return;
  bool removed = false;
  {
    // The edit list removes by start and layer: only when this very clip lies there,
    // so a clip that is not on this track never takes another clip with it.
    AutoLockCS hold(m_editList->GetLock());
    if (m_editList->GetClipAtTime(clip->GetLayer(), clip->GetStart()).get() == clip.get()) {
      removed = m_editList->RemoveClip(clip->GetStart(), clip->GetLayer(), recalculate);
    }
  }
  if (!removed) LogMessageW(u"SimpleTrack::RemoveClip - failed to remove clip %s", clip->GetName());
  // Done even if nothing was removed.
  if (recalculate) {
    CalculatePlaylist();
    m_playlistStale = 0;
  } else {
    m_playlistStale = 1;
  }
}

void SimpleTrack::RemoveClipAt(const SAMPLE64& start, int32_t layer) {
  if (!m_editList) ORVIX_THROW_NONFATAL(u"Editlist for this track does not exist");
  m_editList->RemoveClip(start, layer, true);
  CalculatePlaylist();
  m_playlistStale = 0;
}

// Builds a new playlist from the edit list and replaces the current one. It does not reset
// m_playlistStale; the callers that keep that flag do so afterwards. With no edit list the
// existing playlist is returned unchanged.
Ptr<SimplePlaylist> SimpleTrack::CalculatePlaylist() {
  CalcPlaylistFlag().Debug("SimpleTrack::CalculatePlaylist track %d", m_trackNumber);
  if (!m_editList) return m_playlist;
  m_editList->ForEachClip(ClearHeard, 0, 0);
  // Filled before it is published: readers keep the old playlist until the new one
  // is complete.
  Ptr<SimplePlaylist> fresh(new SimplePlaylist());
  m_editList->CalculatePlaylist(fresh);
  m_playlist = fresh;
  const Ptr<VTrack> observer = m_eqObserver;
  if (observer) {
    // The observer track receives a copy of what lies under the first clip with its EQ bypassed,
    // limited to that clip's span, and then calculates a playlist of its own.
    const Ptr<VClip> bypassed = m_editList->FindFirstEqBypassedClip();
    if (bypassed) {
      observer->CopyClipsFromEditList(m_editList, bypassed, bypassed->GetStart(), bypassed->GetEnd());
      observer->CalculatePlaylist();
    }
  }
  ResetCache(1, 0, 0, 0);
  return m_playlist;
}

// Selects or deselects the track, or leaves it all to its group. Deselecting also clears the
// selected clips and returns false. Selecting with a range of mode 2 returns the result of the
// region selection instead of the track's own state.
bool SimpleTrack::SetSelected(bool selected, const TrackRange* range) {
  const Ptr<GroupTrack> group = m_groupTrack;
  if (group) return group->SelectedTrack(selected, Ptr<VTrack>(this), range) != 0;
  // Has to be set before SelectTracksRegion is called, since that method picks clips just on a
  // selected track.
  m_selected = selected ? 1 : 0;
  if (!selected) {
    if (HasSelectedClips()) {
      ClearSelectedClips();
      RequestDisplayUpdate(0, false);
    }
    return false;
  }
  if (range != nullptr && range->mode == 2) {
    const bool byEditList =
        TrackStudioModel::Read(TrackStudioModel::kGlobalComponent, 0, TrackStudioModel::kEditDepth) == 0;
    return SelectTracksRegion(range->start, range->end, -1, -1, false, byEditList, true);
  }
  return m_selected != 0;
}

// Gathers the clips layer by layer under the edit list's lock, then sorts by start. The sort is
// stable, so clips with equal starts stay in layer order: 500 on layer 0 with 100 and 500 on layer
// 1 come out as 100, 500 of layer 0, 500 of layer 1.
void SimpleTrack::CollectClips(ClipList& out) {
  if (!m_editList) return;
  AutoLockCS hold(m_editList->GetLock());
  std::vector<Ptr<VClip>> clips;
  const int32_t layers = m_editList->GetLayerCount();
  for (int32_t l = 0; l < layers; ++l) {
    const Ptr<EditList::Layer> layer = m_editList->GetLayer(l);
    if (!layer) continue;
    EditList::Layer::Position position;
    // The loop runs on the position, not the clip, so an empty slot is skipped and does not end
    // the layer.
    for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
      if (clip) clips.push_back(clip);
    }
  }
  std::stable_sort(clips.begin(), clips.end(),
                   [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart() < b->GetStart(); });
  for (const Ptr<VClip>& clip : clips) out.AddTail(clip);
}

// Replaces the clip selection by the clips in a time range. False means that range selection is
// switched off, in which case the old selection is kept; true is returned even if no clip was
// found or the track is not selected.
bool SimpleTrack::SelectTracksRegion(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, int32_t belowLayer,
                                     int32_t aboveLayer, bool inside, bool byEditList, bool notify) {
  if (TrackStudioModel::Read(TrackStudioModel::kGlobalComponent, 0, TrackStudioModel::kRangeAllowed) == 0) {
    UserWarning(u"Non-range mode active. Range based clip selection disabled");
    return false;
  }
  ClearSelectedClips();
  bool any = false;
  if (IsSelected() && m_editList) {
    const Ptr<ClipList> selected = GetSelectedClips();
    if (byEditList) {
      m_editList->SelectClipsInRange(belowLayer, aboveLayer, inside, selected.get(), rangeStart, rangeEnd);
      any = selected->GetCount() > 0;
    } else {
      WalkClipsFrom(*m_editList, rangeStart, [&](const Ptr<VClip>& clip) {
        if (clip->IsInTimeRange(rangeStart, rangeEnd, inside)) {
          if (InLayerBounds(clip->GetLayer(), belowLayer, aboveLayer)) {
            clip->SetSelected(true);
            selected->AddTail(clip);
            any = true;
          }
        } else if (clip->GetStart() > rangeEnd) {
          // Clips come in start order, so the first one starting after the range ends the walk. An
          // earlier clip that misses the range is merely passed over.
          return false;
        }
        return true;
      });
    }
  }
  if (notify && any) RequestDisplayUpdate(0, false);
  return true;
}

void SimpleTrack::DeselectClipsOutsideRange(const TrackRange& range, bool inside, bool* changed) {
  if (!m_selectedClips) return;
  ClipList::Position position;
  Ptr<VClip> clip = m_selectedClips->GetFirst(position);
  while (position) {
    // The item's own position is kept for RemoveItem, and the walk steps past the item before it
    // is removed, so it does not continue from a deleted one.
    ClipList::Position here = position;
    const Ptr<VClip> next = m_selectedClips->GetNext(position);
    if (clip && !clip->IsInTimeRange(range.start, range.end, inside)) {
      clip->SetSelected(false);
      m_selectedClips->RemoveItem(here);
      // Set to true on a removal but not cleared otherwise, so one flag can gather the result of
      // several tracks.
      if (changed != nullptr) *changed = true;
    }
    clip = next;
  }
}

Ptr<VClip> SimpleTrack::GetTopLayeredClip(const SAMPLE64& time) {
  return m_editList ? m_editList->GetTopLayeredClip(time) : Ptr<VClip>();
}

void SimpleTrack::SettleLayers(int32_t fromLayer) {
  if (m_editList) m_editList->SettleLayers(fromLayer);
  CalculatePlaylist();
  m_playlistStale = 0;
}

Ptr<GroupTrack> SimpleTrack::GetGroupTrack() { return m_groupTrack; }

void SimpleTrack::SetGroupTrack(const Ptr<GroupTrack>& group) {
  m_groupTrack = group;
  // Head and tail have meaning just within a group, so leaving it resets them.
  if (!group) {
    m_groupHead = 0;
    m_groupTail = 0;
  }
}

bool SimpleTrack::IsInGroup() { return static_cast<bool>(m_groupTrack); }

void SimpleTrack::CollectTracks(TrackList& tracks) { tracks.AddTail(Ptr<VTrack>(this)); }

// Without an edit list the given time comes back unchanged and the clip output is not written.
SAMPLE64 SimpleTrack::GetNextEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) {
  return m_editList ? m_editList->GetNextEventTime(time, audibleOnly, clip) : time;
}

SAMPLE64 SimpleTrack::GetPreviousEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) {
  return m_editList ? m_editList->GetPreviousEventTime(time, audibleOnly, clip) : time;
}

// Copies the settings and clones the edit list, so edits to one track do not reach the other's
// list. Null is returned if CreateEmpty yields no SimpleTrack.
Ptr<VTrack> SimpleTrack::Duplicate() {
  Ptr<SimpleTrack> copy = PtrCast<SimpleTrack>(CreateEmpty());
  if (!copy) return Ptr<VTrack>();
  copy->m_selected = m_selected;
  std::copy(m_name, m_name + kNameLength, copy->m_name);
  copy->m_editList = m_editList ? m_editList->Clone() : Ptr<EditList>();
  copy->m_routing = m_routing;
  // The copy gets an empty playlist of its own and plays nothing until its CalculatePlaylist has
  // run.
  copy->m_playlist = new SimplePlaylist();
  copy->m_trackNumber = m_trackNumber;
  copy->m_shown = m_shown;
  copy->m_groupHead = m_groupHead;
  copy->m_groupTail = m_groupTail;
  copy->m_channel = m_channel;
  copy->m_safe = m_safe;
  copy->m_channelSource = m_channelSource;
  return Ptr<VTrack>(copy);
}

void SimpleTrack::SetEditListValue(const int32_t* value) {
  if (m_editList && value != nullptr) m_editList->SetUserValue(*value);
}

int32_t SimpleTrack::GetEditListValue() { return m_editList ? m_editList->GetUserValue() : 0; }
int32_t SimpleTrack::GetClipCount() { return m_editList ? m_editList->GetClipCount() : 0; }

void SimpleTrack::SetScroller(const Ptr<VTrackScroller>& scroller) {
  VTrack::SetScroller(scroller);
  if (scroller) scroller->SetTrackName(m_name);
}

Ptr<EditList> SimpleTrack::GetEditList() { return m_editList; }
bool SimpleTrack::IsEditListFlagSet() { return m_editList && m_editList->GetOwnerFlag(); }
void SimpleTrack::SetEditList(const Ptr<EditList>& editList) { m_editList = editList; }

Ptr<VClip> SimpleTrack::GetClipAtTime(const SAMPLE64& time, int32_t layer) {
  return m_editList ? m_editList->GetClipAtTime(layer, time) : Ptr<VClip>();
}

namespace {
// Mute and solo are kept per component and channel, so a video track and another track with the
// same channel number do not share them.
int32_t ComponentOf(VTrack& track) {
  return track.GetMediaType() == 1 ? TrackStudioModel::kVideoComponent : TrackStudioModel::kTrackComponent;
}
}  // namespace

bool SimpleTrack::IsMuted() {
  return TrackStudioModel::Read(ComponentOf(*this), m_channel, TrackStudioModel::kMute) != 0;
}
void SimpleTrack::SetMute(bool mute) {
  TrackStudioModel::Write(ComponentOf(*this), m_channel, TrackStudioModel::kMute, mute ? 1 : 0);
}
bool SimpleTrack::IsSoloed() {
  return TrackStudioModel::Read(ComponentOf(*this), m_channel, TrackStudioModel::kSolo) != 0;
}
void SimpleTrack::SetSolo(bool solo) {
  TrackStudioModel::Write(ComponentOf(*this), m_channel, TrackStudioModel::kSolo, solo ? 1 : 0);
}

void SimpleTrack::SetSafe(bool safe) {
  const Ptr<GroupTrack> group = m_groupTrack;
  if (group) {
    // The group takes over the setting; this track's own m_safe is not written here.
    group->SetSafe(safe);
    return;
  }
  m_safe = safe ? 1 : 0;
}

void SimpleTrack::SetTrackNumber(int32_t number, int32_t channel) {
  m_trackNumber = number;
  m_channel = channel;
  if (IsOfMediaType(0)) m_channelSource.Release();
  const Ptr<VTrackScroller> scroller = m_scroller;
  // The scroller is given the name again after the renumbering.
  if (scroller) scroller->SetTrackName(m_name);
}

// Refills this track with clones of the source clips that overlap a range. The test is strict at
// both ends: for 100 to 200, a clip from 50 to 100 is left out and one from 150 to 300 is cloned
// whole. Clones lose their link group and EQ, so the kept clip is heard without it.
void SimpleTrack::CopyClipsFromEditList(const Ptr<EditList>& source, const Ptr<VClip>& keptClip,
                                        const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd) {
  if (!m_editList || !source) return;
  m_editList->RemoveAll();
  std::vector<Ptr<VClip>> clones;
  {
    AutoLockCS hold(source->GetLock());
    const int32_t layers = source->GetLayerCount();
    for (int32_t l = 0; l < layers; ++l) {
      const Ptr<EditList::Layer> layer = source->GetLayer(l);
      if (!layer) continue;
      EditList::Layer::Position position;
      for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
        if (!clip || !(clip->GetEnd() > rangeStart) || !(clip->GetStart() < rangeEnd)) continue;
        Ptr<VClip> clone = clip->Clone();
        if (!clone) continue;
        clone->SetTrackIndex(m_trackNumber);
        clone->SetLinkGroup(0);
        clone->SetEqSettings(nullptr);
        clone->SetEqBypassed(false);
        // All but the kept clip are turned down to -99.0 dB; the comparison uses the source clip,
        // as the clone is a new object.
        if (clip.get() != keptClip.get()) clone->SetGainTenthsDb(-990);
        clones.push_back(clone);
      }
    }
  }
  // Added after the source's lock is released, so this method does not hold it while changing its
  // own edit list.
  for (const Ptr<VClip>& clone : clones) AddClipOnTop(clone, false);
}

bool SimpleTrack::ForEachClip(ClipFunction visit, int32_t a, int32_t b) {
  return m_editList ? m_editList->ForEachClip(visit, a, b) : false;
}

Ptr<VClip> SimpleTrack::FindFirstClip(ClipFunction test, int32_t a, int32_t b) {
  return m_editList ? m_editList->FindFirstClip(test, a, b) : Ptr<VClip>();
}

// Counts the clips that overlap a range; a filter of 0 accepts any channel count. For 100 to 200,
// a clip from 50 to 100 is outside and one from 50 to 101 is counted.
int32_t SimpleTrack::GetClipsInTimeRange(int32_t channelCountFilter, const SAMPLE64& rangeStart,
                                         const SAMPLE64& rangeEnd) {
  if (!m_editList) return 0;
  int32_t count = 0;
  WalkClipsFrom(*m_editList, rangeStart, [&](const Ptr<VClip>& clip) {
    const SAMPLE64 start = clip->GetStart();
    const SAMPLE64 end = clip->GetEnd();
    // The first clip at or after the range end ends the walk; it meets no range that
    // ends before it, even one that runs over midnight.
    if (start >= rangeEnd) return false;
    const bool outside = (start >= rangeStart && start >= rangeEnd) || (end <= rangeStart && end <= rangeEnd);
    if (!outside && (channelCountFilter == 0 || clip->GetChannelCount() == channelCountFilter)) ++count;
    return true;
  });
  return count;
}

// Counts just the clips of the track's own media type, so the result can be lower than
// GetClipCount.
int32_t SimpleTrack::CountClips() {
  ClipList clips;
  CollectClips(clips);
  const int32_t type = GetMediaType();
  int32_t count = 0;
  ClipList::Position position;
  for (Ptr<VClip> clip = clips.GetFirst(position); position; clip = clips.GetNext(position)) {
    if (clip->GetMediaType() == type) ++count;
  }
  return count;
}

void SimpleTrack::MediaGuidsReplacedVisit(const Ptr<VTrack>& track) {
  if (!track) return;
  const Ptr<EditList> editList = track->GetEditList();
  // Raising the count makes walks that hold an older one notice that the edit list is no longer as
  // they found it.
  if (editList) editList->RaiseChangeCount();
}

// Stores or loads the track through one sequence of calls, so the order here is the file layout. A
// field added in a later version is guarded by a version test and must not be moved.
void SimpleTrack::Serialize(VArchive& archive) {
  const int32_t v = archive.GetVersion();
  const bool loading = !archive.IsStoring();
  archive.Archive(m_selected);
  archive.ArchiveString(m_name, kNameLength);
  Ptr<VObject> editList(m_editList);
  editList = archive.Serialize(editList);
  Ptr<VObject> group(m_groupTrack);
  group = archive.Serialize(group);
  bool groupRefused = false;
  if (loading) {
    // The name comes from the archive and may lack its terminator.
    m_name[kNameLength - 1] = 0;
    m_editList = CheckedPtrCast<EditList>(editList);
    // A null cast of a non-null object means another class was read. An archive with no edit list
    // at all passes this test.
    if (editList && !m_editList) {
      LogMessage("SimpleTrack::Serialize - Could not read an incompatible object (%s)", editList->GetClassName());
      ORVIX_THROW_NONFATAL(u"The track's edit list is an object of another class");
    }
    // Only a group track other than this one can be a track's group: a damaged file
    // naming another class (or the track itself) leaves the track in no group.
    if (group && (!group->HasClassName("GroupTrack") || group.get() == static_cast<VObject*>(this))) {
      LogMessage("SimpleTrack::Serialize - the track's group is not a group track; left out of any group");
      group.Release();
      groupRefused = true;
    }
    m_groupTrack = CheckedPtrCast<GroupTrack>(group);
  }
  if (v > 1) archive.Archive(m_routing);
  if (loading && !m_playlist) m_playlist = new SimplePlaylist();
  if (v > 8) archive.Archive(m_trackNumber);
  if (v < 55) {
    // Older archives hold no such flag, so it is derived from the track number read just above:
    // tracks 0 and 1 are shown, 2 and up are not.
    if (loading) m_shown = m_trackNumber < 2 ? 1 : 0;
  } else {
    uint8_t shown = HasScroller() ? 1 : 0;
    archive.Archive(shown);
    if (loading) m_shown = shown;
  }
  if (v > 58) {
    Ptr<VObject> attached(m_attachedObject);
    attached = archive.Serialize(attached);
    if (loading) m_attachedObject = attached;
  }
  if (v > 71) {
    archive.Archive(m_groupHead);
    archive.Archive(m_groupTail);
    // Both values are read first even for a refused group, to keep the archive in step, and then
    // dropped.
    if (groupRefused) {
      m_groupHead = 0;
      m_groupTail = 0;
    }
  }
  // The channel is not archived; -1 stands until SetTrackNumber assigns one, and mute and solo
  // depend on it.
  if (loading) m_channel = -1;
  if (v > 74) archive.Archive(m_safe);
  // Version 85 holds this value for all classes, later ones leave it out for GroupTrack: a group
  // track reads it at 85 but not at 86, and nothing reads it at 84.
  if (v == 85 || (v > 85 && std::string_view(GetClassName()) != "GroupTrack")) archive.Archive(m_displayValue);
}
