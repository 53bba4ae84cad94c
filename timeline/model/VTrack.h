// VTrack: one horizontal lane of the timeline, the interface through which the edit
// engine, the mixer, the engines, the views and the project formats use every kind of
// track.
//
// A track owns the clips placed on it (in an EditList), the playlist calculated from
// them, its selection of clips, its record, safe, mute and solo states, its place in a
// group and the scroller that draws it. SimpleTrack implements everything that does
// not depend on the media; GroupTrack, AudioTrack and VideoTrack derive from it.
// Neither VTrack nor SimpleTrack is made on its own.
//
// The virtual operations keep the order of the track interface (slots 0 to 89, listed
// in docs/slots.md); callers use the names, never the numbers.
//
// Thread use: track operations run on the edit engine's thread (the GUI thread and
// background jobs); the track has no lock of its own. The scroller and cache
// operations are also called from the display and cache threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class EditList;
struct EditRegion;
class GroupTrack;
class SimplePlaylist;
class TrackFilter;
class VClip;
class VTrack;

/// What a track needs of the scroller that draws it; the views implement it.
class VTrackScroller : public VObject {
 public:
  /// The title the scroller shows (at most 64 characters).
  virtual void SetTrackName(const char16_t* name) = 0;
  /// A value handed on by the track's ForwardToScroller.
  virtual void ForwardValue(int32_t value) = 0;
};

/// A time range handed to SetSelected and DeselectClipsOutsideRange; mode 2 is a time
/// range.
struct TrackRange {
  int32_t mode = 0;
  SAMPLE64 start;
  SAMPLE64 end;
};

using ClipList = VList<Ptr<VClip>>;
using TrackList = VList<Ptr<VTrack>>;

class VTrack : public VObject {
 public:
  using ClipFunction = bool (*)(const Ptr<VClip>& clip, int32_t a, int32_t b);

  VTrack();
  ~VTrack() override;                                                              // 0

  virtual Ptr<VTrack> CreateEmpty() = 0;                                           // 4
  virtual void SetName(const char16_t* name) = 0;                                  // 5
  virtual const char16_t* GetName() = 0;                                           // 6
  virtual bool InsertClip(const Ptr<VClip>& clip, int32_t layer, bool asNewLayer, bool recalculate) = 0;  // 7
  virtual bool AddClipOnTop(const Ptr<VClip>& clip, bool recalculate) = 0;         // 8
  virtual Ptr<SimplePlaylist> GetPlaylist() = 0;                                   // 9
  virtual bool SetSelected(bool selected, const TrackRange* range) = 0;            // 10
  virtual bool IsSelected() = 0;                                                   // 11
  virtual void RemoveClip(const Ptr<VClip>& clip, bool recalculate) = 0;           // 12
  virtual void RemoveClipAt(const SAMPLE64& start, int32_t layer) = 0;             // 13
  virtual bool SelectTracksRegion(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, int32_t belowLayer,
                                  int32_t aboveLayer, bool inside, bool byEditList, bool notify) = 0;  // 14
  virtual void DeselectClipsOutsideRange(const TrackRange& range, bool inside, bool* changed) = 0;  // 15
  virtual Ptr<VClip> GetTopLayeredClip(const SAMPLE64& time) = 0;                  // 16
  virtual void SettleLayers(int32_t fromLayer) = 0;                                // 17
  virtual bool IsFolded() = 0;                                                     // 18
  virtual Ptr<GroupTrack> GetGroupTrack() = 0;                                     // 19
  virtual void SetGroupTrack(const Ptr<GroupTrack>& group) = 0;                    // 20
  virtual bool IsInGroup();                                                        // 21
  virtual bool IsGroupHead();                                                      // 22
  virtual bool IsGroupTail();                                                      // 23
  virtual void CollectTracks(TrackList& tracks) = 0;                               // 24
  virtual void ToggleFolded() = 0;                                                 // 25
  virtual SAMPLE64 GetNextEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) = 0;      // 26
  virtual SAMPLE64 GetPreviousEventTime(const SAMPLE64& time, bool audibleOnly, Ptr<VClip>* clip) = 0;  // 27
  virtual Ptr<VTrack> Duplicate();                                                 // 28
  virtual Ptr<SimplePlaylist> CalculatePlaylist() = 0;                             // 29
  virtual void SetRouting(int32_t routing) = 0;                                    // 30
  virtual int32_t GetRouting() = 0;                                                // 31
  virtual void SetArmed(bool armed) = 0;                                           // 32
  virtual bool IsArmed() = 0;                                                      // 33
  virtual bool IsOfMediaType(int32_t mediaType) = 0;                               // 34
  virtual int32_t GetMediaType() = 0;                                              // 35
  virtual void SetEditListValue(const int32_t* value);                             // 36
  virtual int32_t GetEditListValue();                                              // 37
  virtual int32_t GetClipCount() = 0;                                              // 38
  virtual void SetValueD(int32_t value) = 0;                                       // 39
  virtual int32_t GetValueD() = 0;                                                 // 40
  virtual bool SetupScroller(const SAMPLE64& time, int32_t direction) = 0;         // 41
  virtual bool ScrollerBufFill(const SAMPLE64& time, int32_t bytesPerSample, int32_t direction,
                               bool updateDirection) = 0;                          // 42
  virtual void SetScroller(const Ptr<VTrackScroller>& scroller);                   // 43
  virtual Ptr<VTrackScroller> GetScroller();                                       // 44
  virtual bool HasScroller();                                                      // 45
  virtual void ReleaseScroller();                                                  // 46
  virtual bool RefreshScroller() = 0;                                              // 47
  virtual bool MoveScroller(const SAMPLE64& time) = 0;                             // 48
  virtual void ForwardToScroller(int32_t value);                                   // 49
  virtual int32_t SetupCache(const Ptr<VObject>& engine, bool force, bool partial) = 0;  // 50
  virtual int32_t UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) = 0;  // 51
  virtual bool GetCachedSamples(void* buffer, const SAMPLE64& time, int32_t count, SAMPLE64* outTime,
                                int32_t* outCount);                                // 52
  virtual void ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) = 0;    // 53
  virtual bool IsCacheBusy() = 0;                                                  // 54
  virtual bool TakeCacheReloaded();                                                // 55
  virtual Ptr<EditList> GetEditList();                                             // 56
  virtual void SetEditList(const Ptr<EditList>& editList);                         // 57
  virtual Ptr<VClip> GetClipAtTime(const SAMPLE64& time, int32_t layer);           // 58
  virtual bool IsEditListFlagSet();                                                // 59
  /// The selected clips, made empty on first use.
  virtual Ptr<ClipList> GetSelectedClips();                                        // 60
  virtual void ClearSelectedClips();                                               // 61
  virtual bool HasSelectedClips();                                                 // 62
  virtual bool IsMuted() = 0;                                                      // 63
  virtual void SetMute(bool mute) = 0;                                             // 64
  virtual bool CanMute() = 0;                                                      // 65
  virtual bool IsSoloed() = 0;                                                     // 66
  virtual void SetSolo(bool solo) = 0;                                             // 67
  virtual bool CanSolo() = 0;                                                      // 68
  virtual bool IsSafe() = 0;                                                       // 69
  virtual void SetSafe(bool safe) = 0;                                             // 70
  virtual void SetTrackNumber(int32_t number, int32_t channel) = 0;                // 71
  virtual void SetAttachmentA(const Ptr<VObject>& object) = 0;                     // 72
  virtual void ReleaseAttachmentA() = 0;                                           // 73
  virtual Ptr<VObject> GetAttachmentA() = 0;                                       // 74
  virtual Ptr<VObject> GetAttachmentB() = 0;                                       // 75
  virtual void SetAttachmentB(const Ptr<VObject>& object) = 0;                     // 76
  virtual int32_t GetTrackNumber() = 0;                                            // 77
  virtual int32_t GetChannel() = 0;                                                // 78
  virtual bool IsPlaylistStale();                                                  // 79
  virtual void CopyClipsFromEditList(const Ptr<EditList>& source, const Ptr<VClip>& keptClip,
                                     const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd);  // 80
  virtual Ptr<VTrack> GetEqObserver();                                             // 81
  virtual void SetEqObserver(const Ptr<VTrack>& observer);                         // 82
  virtual void SetEqMirror(bool mirror);                                           // 83
  virtual bool IsEqMirror();                                                       // 84
  virtual bool ForEachClip(ClipFunction visit, int32_t a, int32_t b) = 0;          // 85
  virtual Ptr<VClip> FindFirstClip(ClipFunction test, int32_t a, int32_t b) = 0;   // 86
  virtual int32_t GetDisplayValue();                                               // 87
  virtual void SetDisplayValue(int32_t value);                                     // 88
  virtual Ptr<VObject> GetChannelSource();                                         // 89

  /// The track's record-seed name record (archived from version 59).
  const Ptr<VObject>& GetAttachedObject() const { return m_attachedObject; }
  void SetAttachedObject(const Ptr<VObject>& object) { m_attachedObject = object; }
  bool IsShown() const { return m_shown != 0; }
  /// Group flags and the safe flag as stored, set by the group that owns the track.
  void SetGroupHeadFlag(bool on) { m_groupHead = on ? 1 : 0; }
  void SetGroupTailFlag(bool on) { m_groupTail = on ? 1 : 0; }
  bool GetSafeFlag() const { return m_safe != 0; }
  void SetSafeFlag(bool on) { m_safe = on ? 1 : 0; }
  /// The track's colour index into the edit engine's track palette: the display value
  /// (stored with the track; a group track answers and sets its head's).
  int32_t GetColourIndex() { return GetDisplayValue(); }
  void SetColourIndex(int32_t index) { SetDisplayValue(index); }
  int32_t GetSamplesPerValue() const { return m_samplesPerValue; }
  void SetSamplesPerValue(int32_t spv) { m_samplesPerValue = spv; }
  /// The list the edit engine gives every track at each undo point.
  const Ptr<VList<Ptr<VObject>>>& GetUndoEvents() const { return m_undoEvents; }
  void SetUndoEvents(const Ptr<VList<Ptr<VObject>>>& events) { m_undoEvents = events; }
  /// The band the track view draws behind the clips (the tracks of group edit mode show
  /// the group clip's extent in its colour); a track has none until it is given one.
  void SetEditRegion(const EditRegion& region);
  bool HasEditRegion() const { return m_regionKind != 0; }
  /// The region given last (kind 0 and length 0 when none was).
  EditRegion GetEditRegion() const;

  /// The view that draws the track's automation over its clips (none until the views
  /// give one; never stored).
  Ptr<VObject> GetAutomationView() const;
  void SetAutomationView(const Ptr<VObject>& view);

  /// Recording: the time the track's running take starts at (undefined while none
  /// runs), kept by the mixer's record side.
  void SetRecordStart(const SAMPLE64& start) { m_recordStart.store(start.GetPtu(), std::memory_order_relaxed); }
  SAMPLE64 GetRecordStart() const;
  bool IsRecording() const { return m_recordStart.load(std::memory_order_relaxed) != SAMPLE64::kUndefinedPtu; }
  /// The name the clip of the track's next take gets (empty: the usual naming); set
  /// while the track records, taken (and cleared) when the take's clip is named.
  void SetNextClipName(const std::u16string& name);
  std::u16string TakeNextClipName();
  std::u16string GetNextClipName();

  /// The track's audio filter slot: an object that also implements TrackFilter (any
  /// other object empties the slot). The filter is published to the audio side by an
  /// atomic pointer: HasFilter and ProcessFilter take no lock and no reference, so the
  /// audio thread neither waits for the slot nor frees a filter. A replaced filter is
  /// kept until no ProcessFilter that could have seen it is still running, and freed by
  /// SetFilter (or the track's destruction), never by the audio side.
  void SetFilter(const Ptr<VObject>& filter);
  Ptr<VObject> GetFilter() const;
  void RemoveFilter();
  /// True while the slot holds a filter; lock-free.
  bool HasFilter() const { return m_publishedFilter.load(std::memory_order_acquire) != nullptr; }
  /// Runs the track's filter (if any) over a block in place; false when there is none
  /// or it failed. Lock-free: a filter replaced meanwhile stays alive until the call
  /// returns.
  bool ProcessFilter(void* samples, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) const;

 protected:
  Ptr<VTrackScroller> m_scroller;
  int32_t m_samplesPerValue = 0;
  uint8_t m_shown = 0;
  Ptr<ClipList> m_selectedClips;
  SAMPLE64 m_timeA;
  uint8_t m_unusedFlags[3] = {1, 1, 1};
  int32_t m_unusedValue = -1;
  Ptr<VList<Ptr<VObject>>> m_undoEvents;
  Ptr<VObject> m_attachedObject;
  uint8_t m_groupHead = 0;
  uint8_t m_groupTail = 0;
  uint8_t m_safe = 0;
  SAMPLE64 m_regionStart;
  SAMPLE64 m_regionLength;
  int32_t m_regionKind = 0;
  uint32_t m_regionColour = 0;
  std::atomic<int64_t> m_recordStart{SAMPLE64::kUndefinedPtu};
  std::mutex m_nextClipNameLock;  // a leaf: nothing else is taken under it
  std::u16string m_nextClipName;
  mutable std::mutex m_automationViewLock;  // a leaf, as the name's
  Ptr<VObject> m_automationView;
  mutable std::mutex m_filterLock;  // a leaf, as the name's; the audio side never takes it
  Ptr<VObject> m_filter;            // under m_filterLock
  std::vector<Ptr<VObject>> m_retiredFilters;  // under m_filterLock; replaced, maybe still in use
  std::atomic<TrackFilter*> m_publishedFilter{nullptr};  // m_filter's filter, for the audio side
  mutable std::atomic<int32_t> m_filterReaders{0};       // ProcessFilter calls running
  /// Frees the retired filters once no ProcessFilter runs, waiting a little for one
  /// that does; what is still in use is left for the next call.
  void ReclaimFilters();
};
