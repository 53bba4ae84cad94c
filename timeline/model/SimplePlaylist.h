// VPlaylist and SimplePlaylist: the flattened, play-ready form of a track's edit list.
//
// A playlist is a set of non-overlapping entries ordered by start time, each naming
// the one clip heard or seen over its span; crossfades and dissolves are entries of
// their own whose clip renders the fade. It is filled once by the edit list's
// playlist calculation and afterwards only read (RemoveSoftEditFadeAtEdge aside):
// a track that recalculates makes a new playlist, fills it and only then publishes
// it in place of the old one. Readers on other threads keep the playlist they hold
// alive through its Ptr.
//
// Every operation that touches the entry set holds the playlist's lock. The sample
// and profile fills take it only for each lookup, never while a clip renders; the
// change counter, raised by every AddClip and Clear, tells a reader that the set
// changed under it ("Stale playlist - returning silence").
#pragma once

#include <atomic>
#include <cstdint>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/SortedTreeSTL.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"
#include "timeline/model/PlaylistClip.h"

class ClipFrameBuffer;
class VClip;

class VPlaylist : public VObject {
 public:
  using EntrySet = SortedTreeSTL<Ptr<PlaylistClip>>;
  using Position = EntrySet::Position;
  using EntryCallback = void (*)(const Ptr<PlaylistClip>& entry, intptr_t a, intptr_t b);

  VPlaylist();
  ~VPlaylist() override;

  virtual Ptr<PlaylistClip> GetClipAtTime(const SAMPLE64& time, SAMPLE64* offset, SAMPLE64* remaining,
                                          Position* position, int32_t* version) = 0;
  virtual Ptr<PlaylistClip> FindEntryForClip(const Ptr<VClip>& clip, const Position& start,
                                             const Ptr<PlaylistClip>& stop, int32_t* version) = 0;
  virtual int32_t GetCount() = 0;
  virtual bool AddClip(const SAMPLE64& start, const Ptr<PlaylistClip>& entry) = 0;
  virtual Ptr<PlaylistClip> GetFirst(SAMPLE64* start, Position* position, int32_t* version) = 0;
  virtual Ptr<PlaylistClip> GetNext(SAMPLE64* start, Position* position, int32_t version) = 0;
  virtual Ptr<PlaylistClip> GetNextNoWrap(SAMPLE64* start, Position* position, int32_t version) = 0;
  virtual Ptr<PlaylistClip> GetPrevious(SAMPLE64* start, Position* position, int32_t version) = 0;
  virtual Ptr<PlaylistClip> GetAt(SAMPLE64* start, const Position& position, int32_t version) = 0;
  virtual bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                     bool mix, bool applyGain, bool applyEq) = 0;
  virtual bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                                      int32_t* extraGainTenthsDb) = 0;
  /// The picture of the time from the clip there (a: play speed; b not 0: the format
  /// only); sets the record's status: 0 delivered, 1 no clip there, 2 the clip failed.
  virtual bool GetVideoFrame(const SAMPLE64& time, const Ptr<ClipFrameBuffer>& frame, int32_t a, int32_t b) = 0;
  virtual void Clear() = 0;
  virtual void MarkChanged() {}
  virtual bool RemoveSoftEditFadeAtEdge(const SAMPLE64& edge) = 0;
  virtual void ForEachEntry(EntryCallback callback, intptr_t a, intptr_t b) { (void)callback, (void)a, (void)b; }
  virtual KriticalSection* GetLock() { return &m_lock; }
  virtual void Dump(const char16_t* prefix) { (void)prefix; }

 protected:
  KriticalSection m_lock;
};

class SimplePlaylist : public VPlaylist {
 public:
  SimplePlaylist();
  ~SimplePlaylist() override;

  const char* GetClassName() const override;

  Ptr<PlaylistClip> GetClipAtTime(const SAMPLE64& time, SAMPLE64* offset, SAMPLE64* remaining, Position* position,
                                  int32_t* version) override;
  Ptr<PlaylistClip> FindEntryForClip(const Ptr<VClip>& clip, const Position& start, const Ptr<PlaylistClip>& stop,
                                     int32_t* version) override;
  int32_t GetCount() override;
  /// Raises NonFatalException for a null entry or one of zero length.
  bool AddClip(const SAMPLE64& start, const Ptr<PlaylistClip>& entry) override;
  Ptr<PlaylistClip> GetFirst(SAMPLE64* start, Position* position, int32_t* version) override;
  Ptr<PlaylistClip> GetNext(SAMPLE64* start, Position* position, int32_t version) override;
  Ptr<PlaylistClip> GetNextNoWrap(SAMPLE64* start, Position* position, int32_t version) override;
  Ptr<PlaylistClip> GetPrevious(SAMPLE64* start, Position* position, int32_t version) override;
  Ptr<PlaylistClip> GetAt(SAMPLE64* start, const Position& position, int32_t version) override;
  /// Renders `count` frames of `bytesPerSample` bytes; with `mix` adds into the buffer.
  /// False (the rest silenced unless mixing) when the playlist changed during the fill.
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool mix,
                             bool applyGain, bool applyEq) override;
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t* extraGainTenthsDb) override;
  bool GetVideoFrame(const SAMPLE64& time, const Ptr<ClipFrameBuffer>& frame, int32_t a, int32_t b) override;
  void Clear() override;
  void MarkChanged() override;
  bool RemoveSoftEditFadeAtEdge(const SAMPLE64& edge) override;
  void ForEachEntry(EntryCallback callback, intptr_t a, intptr_t b) override;
  void Dump(const char16_t* prefix) override;

  /// Takes every entry of `other` in place of this playlist's own in one step under
  /// the lock (one change), so a reader sees either the old or the new set whole.
  void TakeEntriesFrom(SimplePlaylist& other);

  int32_t GetChangeCount() const { return m_changeCount.load(std::memory_order_acquire); }

 private:
  EntrySet m_entries;
  /// The search key of GetClipAtTime, made once and used under the lock, so that a
  /// lookup on the play and render paths allocates nothing.
  Ptr<PlaylistClip> m_findKey;
  std::atomic<int32_t> m_changeCount{0};
};
