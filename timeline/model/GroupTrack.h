// GroupTrack: several tracks tied into one unit of the timeline.
//
// Selecting, protecting (safe), range-selecting and clearing the selection act on
// every member; the group's number, channel, media type and display value are those
// of its first member (the head). The group plays nothing itself: it has no playlist,
// cache or scroller. Membership is kept on both sides: each member's group link
// points here, the head carries the group-head flag and the member added last the
// group-tail flag. Only the first eight members can be marked as selected by
// themselves.
//
// The group holds its members and each member holds its group, so a group that a
// project file reaches only through its members lives as long as they do. The cycle
// is broken where the group is dissolved (Ungroup) or a member leaves it
// (SetGroupTrack with null on the member, as a project does for every track when it
// closes).
#pragma once

#include <cstdint>

#include "timeline/model/SimpleTrack.h"

class GroupTrack : public SimpleTrack {
 public:
  static constexpr int kExplicitFlags = 8;

  GroupTrack();
  ~GroupTrack() override;

  const char* GetClassName() const override { return "GroupTrack"; }
  void Serialize(VArchive& archive) override;
  Ptr<VTrack> CreateEmpty() override;
  bool IsSelected() override { return m_groupSelected != 0; }
  bool SelectTracksRegion(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, int32_t belowLayer,
                          int32_t aboveLayer, bool inside, bool byEditList, bool notify) override;
  void DeselectClipsOutsideRange(const TrackRange& range, bool inside, bool* changed) override;
  bool IsFolded() override { return m_unfolded == 0; }
  void CollectTracks(TrackList& tracks) override;
  void ToggleFolded() override { m_unfolded = m_unfolded ? 0 : 1; }
  SAMPLE64 GetNextEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) override;
  Ptr<SimplePlaylist> CalculatePlaylist() override;
  bool IsOfMediaType(int32_t) override { return false; }
  int32_t GetMediaType() override;
  bool SetupScroller(const SAMPLE64&, int32_t) override { return false; }
  bool ScrollerBufFill(const SAMPLE64&, int32_t, int32_t, bool) override { return false; }
  bool RefreshScroller() override { return false; }
  bool MoveScroller(const SAMPLE64&) override { return false; }
  int32_t SetupCache(const Ptr<VObject>&, bool, bool) override { return 0; }
  int32_t UpdateCache(const Ptr<VObject>&, const SAMPLE64&) override { return 0; }
  bool GetCachedSamples(void*, const SAMPLE64&, int32_t, SAMPLE64*, int32_t*) override { return false; }
  void ResetCache(int32_t, int32_t, int32_t, int32_t) override {}
  bool IsCacheBusy() override { return false; }
  void ClearSelectedClips() override;
  void SetSafe(bool safe) override;
  int32_t GetTrackNumber() override;
  int32_t GetChannel() override;
  int32_t GetDisplayValue() override;
  void SetDisplayValue(int32_t value) override;

  // Slots 102 to 105.
  /// Adds a track that is in no group; the first becomes the head, the latest the tail.
  virtual void AddMember(const Ptr<VTrack>& track);                               // 102
  /// Releases every member and clears its channel link in the studio model.
  virtual void Ungroup(const Ptr<VObject>& originator);                          // 103
  /// Called by a member's SetSelected: selects or deselects all members.
  virtual int32_t SelectedTrack(bool selected, const Ptr<VTrack>& member, const TrackRange* range);  // 104
  virtual bool WasTrackExplicitlySelected(const Ptr<VTrack>& member);             // 105

  const TrackList& GetMembers() const { return m_members; }
  Ptr<VTrack> GetHead() const;

 private:
  /// The member's position among the first eight, or -1.
  int32_t FlagIndexOf(const Ptr<VTrack>& member) const;

  TrackList m_members;
  uint8_t m_unfolded = 1;
  uint8_t m_groupSelected = 1;
  uint8_t m_explicitlySelected[kExplicitFlags] = {};
};
