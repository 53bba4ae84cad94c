// MasterGroup: the group clips of one multi-track group, one per track.
//
// The master group remembers the track number of each member, lets the edit engine
// walk the members (visited marks), makes them follow when one was moved, and
// collects the copies of its members into a new master group while they are cloned.
// It archives no content: its members add themselves again when they are read.
//
// Members are held weakly: a group clip holds its master group, never the other way
// round, and a member that is destroyed leaves the group (and stops being the pending
// member) in its destructor.
//
// Thread use: no lock; the edit engine calls it on the thread that edits the project.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class GroupClip;
class VTrack;
template <typename T>
class VList;

class MasterGroup : public VObject {
 public:
  MasterGroup();
  ~MasterGroup() override;

  /// "MasterGroup".
  const char* GetClassName() const override;

  /// Appends the clip with no track (number -1), as a member read from a project.
  void AddClip(GroupClip* clip) { AddClipWithTrackNumber(clip, -1); }
  /// Appends the clip with the number of its track (-1: no track).
  void AddClip(GroupClip* clip, const Ptr<VTrack>& track);
  /// Appends the clip with its track's number (-1: no track).
  void AddClipWithTrackNumber(GroupClip* clip, int32_t number);
  /// Removes the clip's entry (found by identity); it stops being the pending member.
  void RemoveClip(const GroupClip* clip);
  /// Null outside the array or when the member has gone.
  Ptr<GroupClip> GetClip(int32_t index) const;
  int32_t GetClipCount() const { return int32_t(m_members.size()); }
  int32_t GetTrackNumber(int32_t index) const;

  /// Run by a member's copy constructor: adds the copy to the clone group.
  void RegisterClone(GroupClip* newClip, const GroupClip* sourceClip, int32_t mediaType);
  Ptr<MasterGroup> TakeCloneGroup();

  /// Remembers the first member whose track changes, with its old track number.
  void NoteTrackChange(GroupClip* clip, int32_t oldTrackNumber);
  /// Moves every member to the pending member's start, end and source offset on the
  /// track of `tracks` (the project's tracks by absolute index) that holds it: the
  /// member is found by the clip itself, so a member that changed track follows from
  /// there, and the group remembers that track's number. A member on no track stays
  /// off every track; when the number it carries lies outside the list, the list's
  /// exception is raised before any member moves. False when no member is pending.
  bool FollowMove(const VList<Ptr<VTrack>>& tracks);

  void MarkVisited(const GroupClip* clip);
  /// The first unvisited member (marked) and its track index; -1 and null when none.
  int32_t NextUnvisited(Ptr<GroupClip>& out);

  /// Latest end minus earliest start over the members' edit lists.
  SAMPLE64 GetExtent();

 private:
  struct Member {
    WeakPtr<GroupClip> clip;
    const GroupClip* identity = nullptr;
    int32_t trackNumber = -1;
    bool visited = false;
  };
  int32_t Find(const GroupClip* clip) const;
  /// The track of `tracks` that holds the clip, or null.
  Ptr<VTrack> TrackOf(const VList<Ptr<VTrack>>& tracks, const Ptr<GroupClip>& clip, int32_t storedNumber) const;

  std::vector<Member> m_members;
  WeakPtr<GroupClip> m_pendingClip;
  int32_t m_pendingOldTrack = -1;
  bool m_walking = false;
  Ptr<MasterGroup> m_cloneGroup;
};
