// What the mixer asks of the objects it mixes through: the beep source of the ADR
// edit list, and the processors that work on one track's samples in place (the
// track's filter and its insert processors).
#pragma once

#include <cstdint>

#include "base/VObject.h"
#include "runtime/Sample64.h"

/// Where the beeps (cue tones) lie on the timeline; installed while the ADR edit list
/// is open.
class BeepSource {
 public:
  virtual ~BeepSource() = default;
  /// Whether some beep overlaps (from, to).
  virtual bool AnyBeepIn(const SAMPLE64& from, const SAMPLE64& to) = 0;
  /// The beep at or after `from`: its kind (0: none), its start and end, and the time
  /// from which to ask again (`next` undefined when nothing follows).
  virtual int32_t NextBeep(const SAMPLE64& from, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) = 0;
};

/// A processor of one track's samples: the track's filter (the track's attachment A)
/// or one of its three insert processors. It runs on the audio thread.
class MixProcessor : public VObject {
 public:
  /// Processes `count` samples of `bytesPerSample` (4: float) from `input` into
  /// `output`; the mixer passes one buffer as both.
  virtual void Process(const void* input, void* output, const SAMPLE64& time, int32_t count,
                       int32_t bytesPerSample) = 0;
};

/// What moves a track's insert through the real-time effects (the engine's bridge).
/// The mixer hands it each track's samples after the track's insert processors; it
/// works only while the engine's audio thread is inside one of its pieces.
class TrackInsertBridge {
 public:
  virtual ~TrackInsertBridge() = default;
  /// The installed bridge, none until one is.
  static TrackInsertBridge* GetInstance();
  static void SetInstance(TrackInsertBridge* bridge);
  virtual void ProcessTrackInsert(int32_t track, void* samples, int32_t count, int32_t bytesPerSample) = 0;
  /// Samples ahead of the mix time at which the mixer reads the track, so that what its
  /// insert returns after the effects' latency lines up with the timeline (0: none).
  virtual int32_t GetInsertDelay(int32_t track) const {
    (void)track;
    return 0;
  }
};
