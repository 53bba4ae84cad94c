// SimpleTrack: everything of a track that does not depend on its media: name, clips
// (an EditList), the playlist calculated from them, selection, group membership,
// record, safe, mute and solo states, numbering and archiving.
//
// Clip changes either recalculate the playlist at once or mark it stale
// (IsPlaylistStale); the owner recalculates later. A recalculation makes a new
// playlist, lets the edit list fill it and only then publishes it, so readers on
// other threads see either the old playlist or the complete new one.
//
// GetClassName and CreateEmpty are left to the concrete tracks (audio, video, group).
#pragma once

#include <atomic>
#include <cstdint>

#include "timeline/model/VTrack.h"

class SimpleTrack : public VTrack {
 public:
  static constexpr int kNameLength = 64;

  SimpleTrack();
  ~SimpleTrack() override;

  void Serialize(VArchive& archive) override;                                     // 2

  void SetName(const char16_t* name) override;                                     // 5
  const char16_t* GetName() override { return m_name; }                            // 6
  bool InsertClip(const Ptr<VClip>& clip, int32_t layer, bool asNewLayer, bool recalculate) override;
  bool AddClipOnTop(const Ptr<VClip>& clip, bool recalculate) override;
  /// AddClipOnTop(clip, false) of each clip in turn, in one placing (EditList::AddClipsOnTop).
  /// The number taken; the indices of the clips whose placing raised go to `failed`.
  int32_t AddClipsOnTop(const std::vector<Ptr<VClip>>& clips, std::vector<size_t>* failed);
  Ptr<SimplePlaylist> GetPlaylist() override;
  bool SetSelected(bool selected, const TrackRange* range) override;
  bool IsSelected() override { return m_selected != 0; }
  void RemoveClip(const Ptr<VClip>& clip, bool recalculate) override;
  void RemoveClipAt(const SAMPLE64& start, int32_t layer) override;
  bool SelectTracksRegion(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, int32_t belowLayer,
                          int32_t aboveLayer, bool inside, bool byEditList, bool notify) override;
  void DeselectClipsOutsideRange(const TrackRange& range, bool inside, bool* changed) override;
  Ptr<VClip> GetTopLayeredClip(const SAMPLE64& time) override;
  void SettleLayers(int32_t fromLayer) override;
  bool IsFolded() override { return false; }
  Ptr<GroupTrack> GetGroupTrack() override;
  void SetGroupTrack(const Ptr<GroupTrack>& group) override;
  bool IsInGroup() override;
  void CollectTracks(TrackList& tracks) override;
  void ToggleFolded() override {}
  SAMPLE64 GetNextEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) override;
  SAMPLE64 GetPreviousEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) override;
  Ptr<VTrack> Duplicate() override;
  Ptr<SimplePlaylist> CalculatePlaylist() override;
  void SetRouting(int32_t routing) override { m_routing = routing; }
  int32_t GetRouting() override { return m_routing; }
  void SetArmed(bool armed) override { m_armed.store(armed ? 1 : 0, std::memory_order_relaxed); }
  bool IsArmed() override { return m_armed.load(std::memory_order_relaxed) != 0; }
  bool IsOfMediaType(int32_t mediaType) override { return mediaType == 0; }
  int32_t GetMediaType() override { return 0; }
  void SetEditListValue(const int32_t* value) override;
  int32_t GetEditListValue() override;
  int32_t GetClipCount() override;
  void SetValueD(int32_t value) override { m_valueD = value; }
  int32_t GetValueD() override { return m_valueD; }
  void SetScroller(const Ptr<VTrackScroller>& scroller) override;
  Ptr<EditList> GetEditList() override;
  void SetEditList(const Ptr<EditList>& editList) override;
  Ptr<VClip> GetClipAtTime(const SAMPLE64& time, int32_t layer) override;
  bool IsEditListFlagSet() override;
  bool IsMuted() override;
  void SetMute(bool mute) override;
  bool CanMute() override { return true; }
  bool IsSoloed() override;
  void SetSolo(bool solo) override;
  bool CanSolo() override { return true; }
  bool IsSafe() override { return m_safe != 0; }
  void SetSafe(bool safe) override;
  void SetTrackNumber(int32_t number, int32_t channel) override;
  void SetAttachmentA(const Ptr<VObject>& object) override { m_attachmentA = object; }
  void ReleaseAttachmentA() override { m_attachmentA.Release(); }
  Ptr<VObject> GetAttachmentA() override { return m_attachmentA; }
  Ptr<VObject> GetAttachmentB() override { return m_attachmentB; }
  void SetAttachmentB(const Ptr<VObject>& object) override { m_attachmentB = object; }
  int32_t GetTrackNumber() override { return m_trackNumber; }
  int32_t GetChannel() override { return m_channel; }
  bool IsPlaylistStale() override { return m_playlistStale != 0; }
  void CopyClipsFromEditList(const Ptr<EditList>& source, const Ptr<VClip>& keptClip, const SAMPLE64& rangeStart,
                             const SAMPLE64& rangeEnd) override;
  Ptr<VTrack> GetEqObserver() override { return m_eqObserver; }
  void SetEqObserver(const Ptr<VTrack>& observer) override { m_eqObserver = observer; }
  void SetEqMirror(bool mirror) override { m_eqMirror = mirror ? 1 : 0; }
  bool IsEqMirror() override { return m_eqMirror != 0; }
  bool ForEachClip(ClipFunction visit, int32_t a, int32_t b) override;
  Ptr<VClip> FindFirstClip(ClipFunction test, int32_t a, int32_t b) override;
  int32_t GetDisplayValue() override { return m_displayValue; }
  void SetDisplayValue(int32_t value) override { m_displayValue = value; }
  Ptr<VObject> GetChannelSource() override { return m_channelSource; }

  // Slots 90 to 92 (93 to 101 draw the track and belong to the views).
  virtual void SetPlaylist(const Ptr<SimplePlaylist>& playlist);                  // 90
  virtual void SetFlagB(bool value) { m_flagB.store(value ? 1 : 0, std::memory_order_relaxed); }  // 91
  virtual bool GetFlagB() { return m_flagB.load(std::memory_order_relaxed) != 0; }  // 92

  /// Clips whose span meets the range (with a filter other than 0 only clips of that
  /// many channels).
  int32_t GetClipsInTimeRange(int32_t channelCountFilter, const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd);
  /// Clips of the edit list whose media type is the track's.
  int32_t CountClips();
  /// Visits a track after the media identities of the project's clips were replaced:
  /// positions held into its edit list become stale.
  static void MediaGuidsReplacedVisit(const Ptr<VTrack>& track);

  /// The selected flag as stored (the group sets its members' flags this way).
  bool GetSelectedFlag() const { return m_selected != 0; }
  void SetSelectedFlag(bool on) { m_selected = on ? 1 : 0; }
  void SetChannelSource(const Ptr<VObject>& source) { m_channelSource = source; }

 protected:
  /// The three checks shared by InsertClip and AddClipOnTop; false refuses the clip.
  bool CheckClip(const Ptr<VClip>& clip);
  /// The clips of the edit list (all layers), in start order.
  void CollectClips(ClipList& out);

  uint8_t m_selected = 1;
  char16_t m_name[kNameLength] = {};
  Ptr<EditList> m_editList;
  Ptr<SimplePlaylist> m_playlist;
  // The group and its members hold each other: the cycle ends when the group is
  // dissolved (Ungroup) or the member leaves it (SetGroupTrack with null), as the
  // project does to every track when it closes.
  Ptr<GroupTrack> m_groupTrack;
  int32_t m_routing = -1;
  uint8_t m_scrollReverse = 0;
  uint8_t m_emptyWarned = 0;
  int32_t m_trackNumber = 0;
  int32_t m_channel = 0;
  Ptr<VObject> m_attachmentA;
  Ptr<VObject> m_attachmentB;
  // Armed from the GUI thread, read by the meter and record threads.
  std::atomic<uint8_t> m_armed{0};
  std::atomic<uint8_t> m_flagB{0};  // the picture display's pause: set by the engine, read by the window
  // The scroller fills of one track never overlap; set and tested from several threads.
  std::atomic<uint8_t> m_fillInProgress{0};
  SAMPLE64 m_timeB = SAMPLE64::Undefined();
  uint8_t m_playlistStale = 0;
  Ptr<VTrack> m_eqObserver;
  uint8_t m_eqMirror = 0;
  int32_t m_valueD = 0;
  Ptr<VObject> m_channelSource;
  int32_t m_displayValue = 0;
};
