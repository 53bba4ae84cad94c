// AudioCache: the ring of already rendered samples of one audio track around the play
// position.
//
// Rendering a track's playlist reads many media files, which is too slow and too
// irregular for the engine's mixing callback. The cache threads therefore keep each
// track's ring filled ahead of the play head in the direction of play (SetupCache,
// which hands over to UpdateCache near its last position); the mixer copies what it
// needs out of the ring (GetSamples) and gets silence for whatever the ring does not
// hold. Samples are of one channel in the CacheBytesPerSample format.
//
// The valid range [validStart, validEnd) never spans more than the capacity; its
// samples lie in the ring from ringOffset on, wrapping at the end. Both bounds
// undefined mark a ring being reloaded.
//
// Thread use: set-up and update (cache threads, exporters) are serialised among
// themselves by the fill lock and render without the cache lock; ResetCacheAC, Clear
// and TakeReloadedFlag hold the cache lock for their whole short work. The readers
// (GetSamples and ReadSamples, on the mixing thread) take no lock and never wait: every
// change of the range is published, under the cache lock, into the older of two slots
// whose generation then names it, and a reader that sees the generation move while it
// took the range takes it again. A render only ever writes ring bytes outside the
// published range: before an extension reuses bytes of the oldest samples, the range
// is first shrunk so that they are no longer offered, and the render waits until no
// reader that may still have the older range is reading (a reader counts itself in
// before it takes the range).
//
// Clear (the GUI thread, when a track is added or a project loaded) never waits for a
// render: it empties the range and counts itself, and a set-up or update that began
// before it publishes nothing of what it rendered. A read meanwhile gets a clean miss,
// never a sample of the playlist the clear was meant to drop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/KriticalSection.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

/// What the cache renders from: a track's playlist.
class AudioCacheSource {
 public:
  virtual ~AudioCacheSource() = default;
  /// Renders `count` samples from `time` into `buffer` in the format `bytesPerSample`.
  virtual bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                     bool mix, bool applyGain, bool applyEq) = 0;
};

/// What the cache asks of the engine.
class AudioCacheEngine {
 public:
  virtual ~AudioCacheEngine() = default;
  /// Signed play velocity: negative in reverse, 0 when stopped.
  virtual double GetPlayVelocity() = 0;
  virtual SAMPLE64 GetPlayPosition() = 0;
  /// Above this magnitude of velocity the caches are not filled.
  virtual double GetCacheVelocityLimit() = 0;
};

/// What reads a span of a ring where it lies (AudioCache::ReadSamples).
class AudioCacheReader {
 public:
  virtual ~AudioCacheReader() = default;
  /// `count` samples of the ring, in the cache's format, that belong at `offset` within
  /// the span read.
  virtual void Read(const void* samples, int32_t offset, int32_t count) = 0;
};

/// The sample format code of every track cache: 4 (float), or 2 with "-cache2".
int32_t CacheBytesPerSample();
/// Reads "-cache2" and "-SMALL_TRACK_CACHES" from the command line, once at start-up.
void ConfigureTrackCaches(const char16_t* commandLine);

class AudioCache : public VObject {
 public:
  /// Samples of a ring of the default size.
  static constexpr int32_t kDefaultCapacity = 860160;
  static constexpr int32_t kSmallRingBytes = 2097152;
  /// Extensions smaller than this are not worth a render (except when stopped).
  static constexpr int64_t kMinimumExtension = 20000;

  /// Sizes and clears the ring; raises NonFatalException "Could not allocate physical
  /// memory" when it cannot be had. `ringBytes` 0 takes the configured size.
  explicit AudioCache(int32_t ringBytes = 0);
  ~AudioCache() override;

  /// "AudioCache".
  const char* GetClassName() const override;

  /// Fills the ring around `position` (null: the engine's play position). Returns 1
  /// filled, 0 nothing done, -1 failed.
  int SetupCache(AudioCacheSource& source, AudioCacheEngine& engine, bool forceReload, bool partial,
                 const SAMPLE64* position);
  /// Extends the ring ahead of the play head. Returns 1 extended, else 0 (or the
  /// result of a reload it started).
  int UpdateCache(AudioCacheSource& source, AudioCacheEngine& engine, bool force, const SAMPLE64* position);
  /// Copies `count` samples from `time`; the whole destination is always written,
  /// silence where the ring holds nothing. `firstTime` and `gotCount` (may be null)
  /// tell which samples came from the ring; true when any did.
  bool GetSamples(void* destination, int32_t count, SAMPLE64* firstTime, int32_t* gotCount, const SAMPLE64& time);
  /// Hands the samples of [time, time + count) to `reader` where they lie in the ring,
  /// in one piece or two (where the ring wraps), without a lock: the mixer reads
  /// them without copying them out. False when the ring does not hold the whole span
  /// (the reader is not called; GetSamples gives such a span with its silence).
  bool ReadSamples(const SAMPLE64& time, int32_t count, AudioCacheReader& reader);
  /// Asks the processor to bring this object's own fields into its caches (a mix walks
  /// many tracks and asks ahead of the one it reads).
  void PrefetchFields() const;
  /// Asks the processor to bring the ring bytes of [time, time + count) into its caches
  /// when the ring holds them; reads nothing and counts no reader.
  void PrefetchSamples(const SAMPLE64& time, int32_t count) const;
  /// Arms a complete reload for the next set-up or update when `status` is not 0.
  void ResetCacheAC(int32_t status, int32_t word1, int32_t word2, int32_t word3);
  void Clear();
  /// Whether a reload forced by the status completed since the last call.
  bool TakeReloadedFlag();
  bool IsBusy() const { return m_busy.load(std::memory_order_acquire); }
  /// Whether the clips rendered into this ring apply their gain and their EQ (both, as
  /// the timeline plays, unless an export's own ring asks otherwise).
  void SetClipRendering(bool applyGain, bool applyEq) {
    m_applyClipGain.store(applyGain, std::memory_order_relaxed);
    m_applyClipEq.store(applyEq, std::memory_order_relaxed);
  }
  bool CheckForSilence(const SAMPLE64& time, int32_t count);
  void ZeroBuffer();
  void FillWithTestTone();

  int32_t GetSize() const { return m_size; }
  int32_t GetCapacity() const { return m_size / m_bytesPerSample; }
  /// The published range and anchor (under the lock).
  void GetRange(SAMPLE64& validStart, SAMPLE64& validEnd) const;
  SAMPLE64 GetAnchor() const;
  int32_t GetStatus() const;

 private:
  struct Window {
    SAMPLE64 start;
    int64_t count = 0;
  };
  /// What an update works from, taken together under the cache lock.
  struct Bounds {
    SAMPLE64 validStart;
    SAMPLE64 validEnd;
    int32_t ringOffset = 0;
    double lastDirection = 0;
    uint64_t clears = 0;
  };
  Bounds TakeBounds() const;
  Window CalculateFillWindow(const SAMPLE64& position, double velocity, bool partial, bool quarter) const;
  int ExtendForward(AudioCacheSource& source, AudioCacheEngine& engine, int64_t n, const SAMPLE64& p,
                    const Bounds& bounds);
  int ExtendBackward(AudioCacheSource& source, AudioCacheEngine& engine, int64_t n, const SAMPLE64& p,
                     const Bounds& bounds);
  bool Render(AudioCacheSource& source, int32_t byteOffset, const SAMPLE64& time, int64_t count);
  bool IsEmptyLocked() const { return m_validStart == m_validEnd; }

  /// The range as the readers take it.
  struct Range {
    SAMPLE64 start;
    SAMPLE64 end;
    int32_t ringOffset = 0;
  };
  struct RangeSlot {
    std::atomic<SAMPLE64> start{SAMPLE64()};
    std::atomic<SAMPLE64> end{SAMPLE64()};
    std::atomic<int32_t> ringOffset{0};
  };
  /// After every change of the bounds or the ring offset, under the cache lock.
  void PublishRangeLocked();
  /// The newest published range; false when it kept moving (a reader's miss).
  bool TakeRange(Range& range) const;
  /// Returns once no reader that counted itself in before the call is reading.
  void WaitForReaders() const;
  /// Counts a reader in for its scope.
  class Reading;

  const int32_t m_bytesPerSample;
  int32_t m_size = 0;
  struct FreeBuffer {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], FreeBuffer> m_buffer;  // m_size bytes
  SAMPLE64 m_anchor;
  SAMPLE64 m_validEnd;
  SAMPLE64 m_validStart;
  int32_t m_ringOffset = 0;
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_applyClipGain{true};
  std::atomic<bool> m_applyClipEq{true};
  std::atomic<int32_t> m_status{0};
  int32_t m_statusWords[3] = {};
  double m_lastDirection = 0;
  uint64_t m_clears = 0;               // Clear calls so far
  mutable KriticalSection m_lock;      // the bounds, ringOffset, lastDirection, clears, status words, reloaded
  RangeSlot m_slots[2];                // written under m_lock
  std::atomic<uint64_t> m_generation{0};  // the newest slot: m_slots[generation % 2]
  mutable std::atomic<int32_t> m_readers{0};
  KriticalSection m_fillLock;          // one set-up or update at a time
  bool m_reloaded = false;
};
