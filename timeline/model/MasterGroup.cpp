#include "timeline/model/MasterGroup.h"

#include <cstring>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VList.h"
#include "base/VException.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/EditList.h"

namespace {
const DynamicNames g_masterGroupName("MasterGroup", [] { return Ptr<VObject>(new MasterGroup()); });
}  // namespace

MasterGroup::MasterGroup() { m_members.reserve(5); }

MasterGroup::~MasterGroup() = default;

const char* MasterGroup::GetClassName() const { return "MasterGroup"; }

int32_t MasterGroup::Find(const GroupClip* clip) const {
  for (size_t i = 0; i < m_members.size(); ++i) {
    if (m_members[i].identity == clip) return int32_t(i);
  }
  return -1;
}

void MasterGroup::AddClipWithTrackNumber(GroupClip* clip, int32_t number) {
  Member member;
  member.clip = clip;
  member.identity = clip;
  member.trackNumber = number;
  m_members.push_back(member);
}

void MasterGroup::AddClip(GroupClip* clip, const Ptr<VTrack>& track) {
  AddClipWithTrackNumber(clip, track ? track->GetTrackNumber() : -1);
}

void MasterGroup::RemoveClip(const GroupClip* clip) {
  const int32_t index = Find(clip);
  if (index >= 0) m_members.erase(m_members.begin() + index);
  if (clip != nullptr && m_pendingClip.Lock().get() == clip) m_pendingClip = WeakPtr<GroupClip>();
  // A member that is being destroyed can no longer be locked: drop the pending mark
  // when it has gone.
  if (m_pendingClip.IsExpired()) m_pendingClip = WeakPtr<GroupClip>();
}

Ptr<GroupClip> MasterGroup::GetClip(int32_t index) const {
  if (index < 0 || index >= int32_t(m_members.size())) return Ptr<GroupClip>();
  return m_members[size_t(index)].clip.Lock();
}

int32_t MasterGroup::GetTrackNumber(int32_t index) const {
  if (index < 0 || index >= int32_t(m_members.size())) return -1;
  return m_members[size_t(index)].trackNumber;
}

void MasterGroup::RegisterClone(GroupClip* newClip, const GroupClip* sourceClip, int32_t) {
  if (!m_cloneGroup) m_cloneGroup = new MasterGroup();
  const int32_t index = Find(sourceClip);
  if (index < 0) {
    ORVIX_THROW_NONFATAL(u"Group clip is being cloned, but I cant find it in the multi-group clip");
  }
  m_cloneGroup->AddClipWithTrackNumber(newClip, m_members[size_t(index)].trackNumber);
  if (newClip != nullptr && std::strcmp(newClip->GetClassName(), "GroupClip") == 0) {
    newClip->SetMasterGroup(m_cloneGroup);
  }
}

Ptr<MasterGroup> MasterGroup::TakeCloneGroup() {
  Ptr<MasterGroup> group = m_cloneGroup;
  m_cloneGroup.Release();
  return group;
}

void MasterGroup::NoteTrackChange(GroupClip* clip, int32_t oldTrackNumber) {
  if (m_pendingClip.Lock()) return;
  m_pendingClip = clip;
  m_pendingOldTrack = oldTrackNumber;
}

namespace {
/// True when the track holds this very clip (at its start, on its layer).
bool TrackHolds(VTrack& track, const Ptr<GroupClip>& clip) {
  return track.GetClipAtTime(clip->GetStart(), clip->GetLayer()).get() == clip.get();
}
}  // namespace

Ptr<VTrack> MasterGroup::TrackOf(const VList<Ptr<VTrack>>& tracks, const Ptr<GroupClip>& clip,
                                 int32_t storedNumber) const {
  const int32_t count = tracks.GetCount();
  // The track the clip was last placed on, then the one the group remembers, then
  // any track of the list: the clip itself decides, never a number alone.
  for (const int32_t number : {clip->GetTrackIndex(), storedNumber}) {
    if (number < 0 || number >= count) continue;
    const Ptr<VTrack> track = tracks[number];
    if (track && TrackHolds(*track, clip)) return track;
  }
  VList<Ptr<VTrack>>::Position position;
  for (Ptr<VTrack> track = tracks.GetFirst(position); position; track = tracks.GetNext(position)) {
    if (track && TrackHolds(*track, clip)) return track;
  }
  return Ptr<VTrack>();
}

bool MasterGroup::FollowMove(const VList<Ptr<VTrack>>& tracks) {
  Ptr<GroupClip> pending = m_pendingClip.Lock();
  if (!pending) return false;
  const SAMPLE64 start = pending->GetStart();
  const SAMPLE64 end = pending->GetEnd();
  const SAMPLE64 offset = pending->GetSourceOffset();
  // Every member's track is found before any member moves (the tracks may change the
  // membership while members move, so the members are a snapshot too).
  struct Move {
    Ptr<GroupClip> clip;
    Ptr<VTrack> track;
  };
  std::vector<Move> moves;
  for (const Member& member : m_members) {
    Ptr<GroupClip> clip = member.clip.Lock();
    if (!clip) continue;
    Ptr<VTrack> track = TrackOf(tracks, clip, member.trackNumber);
    if (!track) {
      // On no track of the list: the number it carries (members read from a project
      // carry none; their clips know their track) must still name one, else the list
      // raises; a member that lies on no track is not put on one.
      const int32_t number = member.trackNumber >= 0 ? member.trackNumber : clip->GetTrackIndex();
      (void)tracks[number];
      LogMessageW(u"MasterGroup::FollowMove - group clip %s is on no track; it stays where it is", clip->GetName());
      continue;
    }
    moves.push_back({clip, track});
  }
  for (const Move& move : moves) {
    move.track->RemoveClip(Ptr<VClip>(move.clip), false);
    move.clip->SetStart(start);
    move.clip->SetEnd(end);
    move.clip->SetSourceOffset(offset);
    move.track->AddClipOnTop(Ptr<VClip>(move.clip), true);
    const int32_t index = Find(move.clip.get());
    if (index >= 0) m_members[size_t(index)].trackNumber = move.track->GetTrackNumber();
  }
  m_pendingClip = WeakPtr<GroupClip>();
  return true;
}

void MasterGroup::MarkVisited(const GroupClip* clip) {
  if (!m_walking) {
    for (Member& member : m_members) member.visited = false;
  }
  m_walking = true;
  const int32_t index = Find(clip);
  if (index >= 0) m_members[size_t(index)].visited = true;
}

int32_t MasterGroup::NextUnvisited(Ptr<GroupClip>& out) {
  out.Release();
  if (!m_walking) return -1;
  for (Member& member : m_members) {
    if (member.visited) continue;
    member.visited = true;
    Ptr<GroupClip> clip = member.clip.Lock();
    if (!clip) continue;
    out = clip;
    return clip->GetTrackIndex();
  }
  for (Member& member : m_members) member.visited = false;
  m_walking = false;
  return -1;
}

SAMPLE64 MasterGroup::GetExtent() {
  bool any = false;
  SAMPLE64 earliest;
  SAMPLE64 latest;
  for (const Member& member : m_members) {
    Ptr<GroupClip> clip = member.clip.Lock();
    if (!clip) continue;
    if (std::strcmp(clip->GetClassName(), "GroupClip") != 0) break;
    Ptr<EditList> editList = clip->GetEditList();
    if (!editList || editList->IsEmpty()) continue;
    const SAMPLE64 start = editList->GetStartTime();
    const SAMPLE64 end = editList->GetEndTime();
    if (!any || start < earliest) earliest = start;
    if (!any || end > latest) latest = end;
    any = true;
  }
  return any ? latest - earliest : SAMPLE64();
}
