// TrackFilter: what a track's audio filter offers the engines that play the track.
//
// A track keeps one filter object (VTrack::SetFilter); the playback paths read the
// track's samples into a buffer and call Process on that buffer in place before they
// hand it on. The filter objects themselves (inverse, flash, LADSPA, VST 2) live with
// the effects.
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

class TrackFilter {
 public:
  virtual ~TrackFilter() = default;
  /// `count` samples of `bytesPerSample` bytes (2: 16-bit, 4: float) from `input` into
  /// `output`, which may be the same buffer; `start` is the time of the first sample.
  virtual bool Process(void* input, void* output, const SAMPLE64& start, int32_t count, int32_t bytesPerSample) = 0;
};
