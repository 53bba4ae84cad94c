// Ties between clips and tracks: link groups of clips edited together, group clips
// (with master groups across tracks), and folding of group tracks in the track view.
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

// Linking stamps one new link id on clips that stay where they are, while grouping takes the clips
// off each track and puts a single group clip there in their place. Group clips made on several
// tracks in one action share a master group and are stretched to one common extent. Linking and
// grouping check the selected tracks and create their undo point before the first clip changes.
// The fold methods create no undo point: they toggle a group track and then ask ShowTrackPage for
// a page with a matching row count.
constexpr int32_t kMaxLinkedClips = 1024;
constexpr uint32_t kGroupClipColour = 0xFF64FF89u;

// Returns a snapshot in track order, so callers can edit the tracks without disturbing a list
// walk.
std::vector<Ptr<VTrack>> EditableSelected(const Ptr<TrackList>& tracks) {
  std::vector<Ptr<VTrack>> out;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (track->IsSelected() && !track->IsSafe()) out.push_back(track);
  }
  return out;
}

}  // namespace

bool EditEngine::MultichannelLinkClips(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracks()) return true;
  CreateUndo(201);
  const int32_t group = NewLinkGroupId();
  std::vector<Ptr<VClip>> clips;
  for (const Ptr<VTrack>& track : EditableSelected(Current().tracks)) {
    if (static_cast<int32_t>(clips.size()) >= kMaxLinkedClips) break;
    // A track with no clip at this time takes no channel. If the first and third of three tracks
    // have one, those clips become channels 0 and 1 of 2.
    if (const Ptr<VClip> clip = track->GetTopLayeredClip(time)) clips.push_back(clip);
  }
  if (clips.size() < 2) {
    LogMessage("Insufficient clips for linking !");
    return true;
  }
  // The narrowing cannot overflow, because the gathering loop stops at kMaxLinkedClips, 1024.
  const int16_t count = static_cast<int16_t>(clips.size());
  for (int16_t j = 0; j < count; ++j) {
    clips[std::size_t(j)]->SetLinkGroup(group);
    clips[std::size_t(j)]->SetChannel(j, count);
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::LinkSelectedClips(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracks()) return true;
  CreateUndo(202);
  const int32_t group = NewLinkGroupId();
  for (const Ptr<VTrack>& track : EditableSelected(Current().tracks)) {
    // The clip under the time joins the link even when it is not selected. If it is selected as
    // well, the loop below merely gives it the same id again.
    if (const Ptr<VClip> clip = track->GetTopLayeredClip(time)) clip->SetLinkGroup(group);
    const Ptr<ClipList> selected = track->GetSelectedClips();
    ClipList::Position at;
    for (Ptr<VClip> clip = selected->GetFirst(at); at; clip = selected->GetNext(at)) clip->SetLinkGroup(group);
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

// Groups the track's selected clips or, with none selected, the top clip at the given time;
// returns null when there is neither. GroupClips calls this with the engine lock already held, so
// that lock has to be re-entrant.
Ptr<GroupClip> EditEngine::MakeGroupClipOnTrack(const Ptr<VTrack>& track, const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!track) ORVIX_THROW_NONFATAL(u"Invalid track in trackList");
  try {
    std::vector<Ptr<VClip>> clips;
    {
      // Copied out first, because the clips are removed and deselected further down, which must
      // not happen during a walk of the selection.
      const Ptr<ClipList> selected = track->GetSelectedClips();
      ClipList::Position at;
      for (Ptr<VClip> clip = selected->GetFirst(at); at; clip = selected->GetNext(at)) clips.push_back(clip);
    }
    if (clips.empty()) {
      LogMessage("Track %d no selection list or empty", track->GetTrackNumber());
      const Ptr<VClip> under = track->GetTopLayeredClip(time);
      if (!under) return Ptr<GroupClip>();
      clips.push_back(under);
    }
    // The extent comes first: each clip moves into group time by the group's final start,
    // whatever the order the clips were selected in.
    SAMPLE64 start = clips.front()->GetStart();
    SAMPLE64 end = clips.front()->GetEnd();
    // Clips at 500 to 900 and 200 to 400 give a group from 200 to 900; any gap between them is
    // covered too.
    for (const Ptr<VClip>& clip : clips) {
      if (clip->GetStart() < start) start = clip->GetStart();
      if (clip->GetEnd() > end) end = clip->GetEnd();
    }
    Ptr<GroupClip> group(new GroupClip());
    group->SetStart(start);
    group->SetEnd(end);
    group->SetColour(kGroupClipColour);
    group->SetName(u"Group Clip");
    for (const Ptr<VClip>& clip : clips) {
      // Read before the clip leaves the track, so that the stacking order carries over into the
      // group; a negative layer goes in as 0.
      const int32_t layer = clip->GetLayer();
      track->RemoveClip(clip, false);
      clip->SetSelected(false);
      group->AddClip(clip, layer < 0 ? 0 : layer);
    }
    group->Rebuild();
    track->AddClipOnTop(Ptr<VClip>(group), false);
    track->SettleLayers(0);
    track->ClearSelectedClips();
    return group;
  } catch (const VException&) {
    ORVIX_THROW_NONFATAL(u"Error occured while grouping clips");
  }
}

bool EditEngine::GroupClips(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  if (!CheckSelectedTracks()) return true;
  Ptr<MasterGroup> master(new MasterGroup());
  CreateUndo(121);
  std::vector<Ptr<GroupClip>> made;
  std::vector<Ptr<VTrack>> homes;
  // Undefined means that no group clip has been made yet. The test comes before the comparison, so
  // the first group sets both bounds and later ones can only widen them.
  SAMPLE64 start = SAMPLE64::Undefined();
  SAMPLE64 end = SAMPLE64::Undefined();
  for (const Ptr<VTrack>& track : EditableSelected(Current().displayedTracks)) {
    const Ptr<GroupClip> group = MakeGroupClipOnTrack(track, time);
    if (!group) continue;
    if (start.IsUndefined() || group->GetStart() < start) start = group->GetStart();
    if (end.IsUndefined() || group->GetEnd() > end) end = group->GetEnd();
    group->SetMasterGroup(master);
    master->AddClip(group.get(), track);
    made.push_back(group);
    homes.push_back(track);
  }
  // A group on one track needs no tie across tracks: its master is dropped again and never enters
  // m_masterGroups.
  if (made.size() == 1) {
    made.front()->SetMasterGroup(Ptr<MasterGroup>());
  } else if (made.size() > 1) {
    if (!m_masterGroups) m_masterGroups = Ptr<VList<Ptr<MasterGroup>>>(new VList<Ptr<MasterGroup>>());
    m_masterGroups->AddTail(master);
    // Every group clip of one grouping covers the same extent.
    for (std::size_t i = 0; i < made.size(); ++i) {
      const Ptr<GroupClip>& group = made[i];
      if (group->GetStart() == start && group->GetEnd() == end) continue;
      const Ptr<VTrack>& track = homes[i];
      // The group clip is off its track while its extent changes, and the track takes it back with
      // the new start and end.
      track->RemoveClip(Ptr<VClip>(group), false);
      // Must come before SetStart, which overwrites the old start. For groups at 200 to 900 and
      // 500 to 1200 the common extent is 200 to 1200; the second one's contents move by 300 in
      // group time, so they still sound from 500 on the timeline.
      if (group->GetStart() != start) group->MoveContents(group->GetStart() - start);
      group->SetStart(start);
      group->SetEnd(end);
      track->AddClipOnTop(Ptr<VClip>(group), true);
    }
  }
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::ExpandSelectedGroupedTracks() {
  AutoLockCS lock(m_lock);
  int32_t added = 0;
  TrackList::Position position;
  std::vector<Ptr<VTrack>> rows;
  const Ptr<TrackList> displayed = Current().displayedTracks;
  for (Ptr<VTrack> track = displayed->GetFirst(position); position; track = displayed->GetNext(position)) {
    rows.push_back(track);
  }
  for (const Ptr<VTrack>& track : rows) {
    if (!track->IsFolded() || !track->IsSelected()) continue;
    track->ToggleFolded();
    const GroupTrack* group = dynamic_cast<GroupTrack*>(track.get());
    // A folded group fills one row and an unfolded one a row per member, so opening a group of
    // four adds three rows.
    if (group != nullptr) added += group->GetMembers().GetCount() - 1;
  }
  ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount() + added, false);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::DeflateSelectedGroupedTracks() {
  AutoLockCS lock(m_lock);
  TrackList::Position position;
  std::vector<Ptr<VTrack>> rows;
  const Ptr<TrackList> displayed = Current().displayedTracks;
  for (Ptr<VTrack> track = displayed->GetFirst(position); position; track = displayed->GetNext(position)) {
    rows.push_back(track);
  }
  for (const Ptr<VTrack>& track : rows) {
    if (!track->IsSelected()) continue;
    const Ptr<GroupTrack> group = track->GetGroupTrack();
    // Several selected rows can lead to the same group track. The folded test keeps the second of
    // them from opening the group again.
    if (group && !group->IsFolded()) group->ToggleFolded();
  }
  // Asks for as many rows as before, whereas FoldGroupOfDisplayedTrack asks for fewer.
  ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount(), false);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::ToggleGroupAtDisplayedTrack(int32_t row) {
  AutoLockCS lock(m_lock);
  if (row < 0 || row >= GetDisplayedTrackCount()) ORVIX_THROW_NONFATAL(u"Track index is invalid");
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) {
    LogMessage("track not found");
    return true;
  }
  GroupTrack* group = dynamic_cast<GroupTrack*>(track.get());
  // Only a folded group track is opened here. Any other row goes to the fold method, which finds
  // the group through the track, so a member's row can close its group as well.
  if (group == nullptr || !group->IsFolded()) return FoldGroupOfDisplayedTrack(row);
  group->ToggleFolded();
  ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount() + group->GetMembers().GetCount() - 1, false);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}

bool EditEngine::FoldGroupOfDisplayedTrack(int32_t row) {
  AutoLockCS lock(m_lock);
  if (row < 0 || row >= GetDisplayedTrackCount()) ORVIX_THROW_NONFATAL(u"Track index is invalid");
  const Ptr<VTrack> track = GetDisplayedTrack(row);
  if (!track) {
    LogMessage("track not found");
    return true;
  }
  const Ptr<GroupTrack> group = track->GetGroupTrack();
  if (!group) {
    LogMessage("this track is not expandable");
    return false;
  }
  group->ToggleFolded();
  // The members' rows shrink to one: with ten rows shown, folding a group of four asks for 10 - 4
  // + 1 = 7, and opening it again in ToggleGroupAtDisplayedTrack asks for 7 + 4 - 1 = 10.
  ShowTrackPage(GetFirstDisplayedTrackIndex(), GetDisplayedTrackCount() - group->GetMembers().GetCount() + 1, false);
  RequestDisplayUpdate(kAllDisplay, false);
  return true;
}
