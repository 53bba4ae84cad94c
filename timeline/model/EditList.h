// EditList: the store of one track's clips, in layers, and the playlist calculation
// that turns the layers into what is heard.
//
// Each layer is a set of clips that never overlap, ordered by start; layers are
// stacked bottom first, and a clip on a higher layer covers the clips beneath it for
// as long as it plays. Stacking trims nothing: the covered clips stay whole, and the
// playlist calculation decides what is heard at each moment (with crossfades or
// dissolves over the material beneath every fade). The event list holds a start and
// a stop event for every clip, ordered by time; the sweep of the playlist
// calculation and the lookups by time walk it.
//
// Every public operation holds the edit list's lock (recursive) for its whole
// duration. The change counter is raised with an interlocked increment by every
// operation that changes the edit list, so that a caller holding an event position
// across calls notices changes made in between ("Edl Has changed - Goodbye").
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VEvent.h"

class PlaylistClip;
class SimpleClip;
class SimplePlaylist;
class VPlaylist;

/// Told, for each clip copied by InsertEditList, the source's and the copy's spans.
class CopyObserverTarget {
 public:
  virtual ~CopyObserverTarget() = default;
  virtual void OnClipCopied(int32_t a, int32_t b, int32_t c, const SAMPLE64& sourceStart, const SAMPLE64& sourceEnd,
                            const SAMPLE64& copyStart, const SAMPLE64& copyEnd) = 0;
};

struct CopyObserver {
  CopyObserverTarget* observer = nullptr;
  int32_t context[3] = {0, 0, 0};
};

class EditList;

/// Told when an edit list is destroyed (the views forget what they kept about its last
/// drawing); installed once by the views, called from the destructor.
using EditListGoneHook = void (*)(const EditList* list);
void SetEditListGoneHook(EditListGoneHook hook);

class EditList : public VObject {
 public:
  using Layer = SortedTree<Ptr<VClip>>;
  using LayerList = VList<Ptr<Layer>>;
  using EventSet = SortedTreeSTL<Ptr<VEvent>>;
  using EventPosition = EventSet::Position;
  using SnapshotSet = SortedTreeSTL<Ptr<ReverseOrderEvent>>;
  using ClipFunction = bool (*)(const Ptr<VClip>& clip, int32_t a, int32_t b);

  /// The deepest nesting of sweeps (depths 0 to 6).
  static constexpr int32_t kMaxSweepDepth = 7;
  static constexpr int32_t kMaxLookupLayers = 10000;

  EditList();
  ~EditList() override;

  // Virtual operations.
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  virtual Ptr<EditList> Clone();
  virtual Ptr<VClip> FindFirstEqBypassedClip();
  virtual bool ForEachClip(ClipFunction visit, int32_t a, int32_t b);
  virtual Ptr<VClip> FindFirstClip(ClipFunction test, int32_t a, int32_t b);
  /// Snaps every clip to multiples of `quantum` (PTU); false for a zero quantum.
  virtual bool Quantise(const SAMPLE64& quantum, int32_t* changedCount);

  // Copies.
  void CopyLayersTo(const Ptr<EditList>& target);

  // Placing clips.
  bool AddClipOnTop(const Ptr<VClip>& clip);
  /// Places `clips` one after another exactly as AddClipOnTop would, each on top and
  /// settled down as far as the layers below leave room, without making and removing
  /// a layer for each one (an import places a million clips). A clip of no length is
  /// logged and left out as AddClipOnTop leaves it; the indices of the clips whose
  /// placing raised go to `failed`. The number placed.
  int32_t AddClipsOnTop(const std::vector<Ptr<VClip>>& clips, std::vector<size_t>* failed);
  bool InsertClipAtLayer(const Ptr<VClip>& clip, int32_t layer, bool asNewLayer, bool intoExistingLayer);
  bool InsertEditList(const Ptr<EditList>& source, VList<Ptr<VClip>>* insertedClips, int32_t layer,
                      SAMPLE64* appliedOffset, SAMPLE64* rangeStart, SAMPLE64* rangeEnd, bool selectedOnly,
                      CopyObserver* observer, int32_t trackIndex, bool generateEvents, SAMPLE64 offset);
  bool SettleLayers(int32_t fromLayer);
  bool RemoveEmptyTopLayers();
  void SortAllLayers();

  // Removing clips.
  bool RemoveClip(const SAMPLE64& start, int32_t layer, bool settle);
  bool RemoveUntaggedClips();
  bool RemoveAll();
  bool ReleaseAllMedia();

  // Plain queries.
  bool IsEmpty();
  bool HasEvents() { return !IsEmpty(); }
  int32_t GetMediaType();
  Ptr<Layer> GetLayer(int32_t index);
  int32_t GetLayerCount();
  int32_t GetClipCount();
  int32_t GetChangeCount() const { return m_changeCount.load(std::memory_order_acquire); }
  /// Makes every position held into the edit list stale (its clips changed outside it).
  void RaiseChangeCount() { Changed(); }
  /// A flag of the owner's, false on construction; the edit list never reads it.
  bool GetOwnerFlag() const { return m_ownerFlag; }
  void SetOwnerFlag(bool on) { m_ownerFlag = on; }
  static bool Overlaps(const Ptr<VClip>& a, const Ptr<VClip>& b);
  int32_t GetUserValue() const { return m_userValue; }
  void SetUserValue(int32_t value) { m_userValue = value; }
  KriticalSection& GetLock() { return m_lock; }

  // Event list.
  void GenerateEventList();
  void RemoveClipEvents(const Ptr<VClip>& clip);
  const EventSet& GetEvents() const { return m_events; }

  // Playlist calculation.
  EventPosition GetEventListLogicalStart();
  SAMPLE64 GetLogicalStartTime() const { return m_logicalStartTime; }
  /// Fills `playlist` from the layers; it becomes the last playlist once complete.
  bool CalculatePlaylist(const Ptr<SimplePlaylist>& playlist);
  Ptr<SimplePlaylist> GetLastPlaylist();

  // Lookups by time and position.
  Ptr<VClip> GetTopLayeredClip(const SAMPLE64& t);
  Ptr<VClip> GetClipAtTime(int32_t layer, const SAMPLE64& t);
  Ptr<VClip> GetVeryFirstClipAtTime(const SAMPLE64& t, int32_t* changeCount, Ptr<VClip>* clip,
                                    EventPosition* position);
  Ptr<VClip> GetFirstClipFrom(const SAMPLE64& t, int32_t* changeCount, Ptr<VClip>* clip, EventPosition* position);
  Ptr<VClip> GetClipAtPosition(int32_t changeCount, EventPosition* position);
  void FillStartEventSnapshot(SnapshotSet& target, int32_t* changeCount);
  SAMPLE64 GetNextEventTime(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip);
  SAMPLE64 GetPreviousEventTime(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip);
  Ptr<VClip> GetTopClipEndingAt(const SAMPLE64& t);
  bool GetLongestSilence(SAMPLE64* gapLength, SAMPLE64* gapStart, bool force);
  SAMPLE64 GetStartTime();
  SAMPLE64 GetEndTime();
  bool SelectClipsInRange(int32_t belowLayer, int32_t aboveLayer, bool wholly, VList<Ptr<VClip>>* out,
                          const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd);
  Ptr<PlaylistClip> GetPlaylistEntryAt(const SAMPLE64& t);
  void DumpEvents();
  void DumpClips();
  void DumpEventCount();

  // Archiving.
  void MakeSavedLayers();
  void ReleaseSavedLayers();
  static int64_t RoundToNearestMultiple(int64_t value, int64_t quantum);
  static int64_t TruncateToMultiple(int64_t value, int64_t quantum);

 private:
  struct Sweep;

  /// Places layers read by Serialize (their clips read their fields after the edit
  /// list), then generates the event list.
  void SettleLoaded();
  void Changed() { m_changeCount.fetch_add(1, std::memory_order_acq_rel); }
  /// Index of a layer in the list, or -1.
  LayerList::Position LayerPosition(int32_t index) const;
  Ptr<Layer> TopLayer() const;
  void InsertEvents(const Ptr<VClip>& clip);
  bool LayerIsFreeFor(const Ptr<Layer>& layer, const Ptr<VClip>& clip) const;
  void RemoveEventOf(const Ptr<VClip>& clip, int32_t kind, int line);
  void RecomputeLongestSilence();
  /// The clip of `layer` playing at t, searched as the lookups do.
  static Ptr<VClip> ClipOfLayerAt(const Ptr<Layer>& layer, const SAMPLE64& t, Ptr<VClip>* endingAt);
  SAMPLE64 EdgeSearch(const SAMPLE64& t, bool audibleOnly, Ptr<VClip>* clip, bool forward);

  // Playlist calculation.
  void CalculatePlaylistX(const Ptr<VPlaylist>& output, const Ptr<VClip>* parentActive, const SAMPLE64* rangeStart,
                          const SAMPLE64* rangeEnd, int32_t maxLayer, EventPosition position, int32_t depth);
  bool JrvStyleCalculatePlaylistForFade(int32_t layer, const Ptr<VPlaylist>& output, const SAMPLE64* fadeStart,
                                        const SAMPLE64* fadeEnd, bool fadeIn);
  void CommitPlaylistEntry(const Ptr<PlaylistClip>& entry, const Ptr<VPlaylist>& output,
                           const Ptr<SimplePlaylist>& underlay, bool jrvStyle);

  EventSet m_events;
  LayerList m_layers;
  Ptr<LayerList> m_savedLayers;
  Ptr<SimplePlaylist> m_lastPlaylist;
  int32_t m_clipCount = 0;
  SAMPLE64 m_logicalStartTime;
  Ptr<SimpleClip> m_viewClip;
  int32_t m_userValue = 0;
  bool m_extentDirty = true;
  bool m_extentValid = false;
  SAMPLE64 m_gapStart;
  SAMPLE64 m_gapLength;
  Ptr<PlaylistClip> m_lastEntry;
  KriticalSection m_lock;
  std::atomic<int32_t> m_changeCount{0};
  bool m_ownerFlag = false;
  std::vector<Ptr<VObject>> m_loadedLayers;
  bool m_loadPending = false;
};
