/*
 * Translates a track number and media type into one bit position, so that video and audio tracks
 * share a single set. Writing and reading both go through SlotOf, which keeps their layout and
 * range checks identical.
 */
#include "timeline/model/TrackSets.h"

#include "base/Log.h"

namespace {

constexpr int32_t kVideoTracks = 4;
constexpr int32_t kAudioTracks = 192;

/// The bit of (number, mediaType), or -1 (which the bit set refuses).
int32_t SlotOf(int32_t number, int32_t mediaType) {
  if (mediaType == 1) {
    if (number < 0 || number >= kVideoTracks) {
      LogMessage("Error - invalid video track %d", number);
      return -1;
    }
    return number;
  }
  if (mediaType == 0) {
    if (number < 0 || number >= kAudioTracks) {
      LogMessage("Error - invalid audio track %d", number);
      return -1;
    }
    // Audio follows the video bits: track 0 gets bit 4, track 191 bit 195, the last of the 196.
    return number + kVideoTracks;
  }
  return -1;
}

}  // namespace

int32_t TracksPerTypeInSet(int32_t mediaType) {
  if (mediaType == 1) return kVideoTracks;
  if (mediaType == 0) return kAudioTracks;
  return 0;
}

void SetTrackInSet(int32_t number, int32_t mediaType, bool value, TrackSet& set) {
  const int32_t slot = SlotOf(number, mediaType);
  // A refused track leaves the set unchanged.
  if (slot >= 0) set.Set(slot, value);
}

bool IsTrackInSet(int32_t number, int32_t mediaType, const TrackSet& set) {
  const int32_t slot = SlotOf(number, mediaType);
  return slot >= 0 && set.Get(slot);
}
