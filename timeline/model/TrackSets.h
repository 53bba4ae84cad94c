// Track sets: one bit per track of a project in a 196-bit set (selections, armed and
// recording tracks, action arguments). Video track n (0..3) has bit n, audio track n
// (0..191) bit n + 4. A number outside its media type's range, or another media type,
// is logged and refused.
#pragma once

#include <cstdint>

#include "base/TBitSet.h"

using TrackSet = TBitSet<196>;

/// The tracks of `mediaType` a set can hold: 4 video (1), 192 audio (0), else 0.
int32_t TracksPerTypeInSet(int32_t mediaType);
/// Sets or clears the bit of track `number` of `mediaType`.
void SetTrackInSet(int32_t number, int32_t mediaType, bool value, TrackSet& set);
/// The bit of track `number` of `mediaType`; false for a number that has none.
bool IsTrackInSet(int32_t number, int32_t mediaType, const TrackSet& set);
