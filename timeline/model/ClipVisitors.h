// Clip visitors: small functions that the edit engine's walks call once per clip.
//
// A visitor is given one clip and up to two context pointers and returns whether it
// acted; the walk recalculates the playlists of tracks on which a visitor acted. The
// visitors here exchange media identities (media replaced or relinked), count clips,
// clear the EQ-bypass and tag flags, keep the selection bookkeeping of loading and
// pasting, and SetDefaultColour gives a clip its colour by kind.
#pragma once

#include <cstdint>
#include <map>

#include "base/Ptr.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

class VClip;

/// One clip, two contexts (either may be null) → whether the visitor acted.
using ClipVisitor = bool (*)(const Ptr<VClip>& clip, void* data, void* data2);

/// Key of the media identity map: an old identity and the channel it plays; channel
/// -1 matches a clip whatever channel it plays.
struct MediaGuidChannel {
  MediaGuid guid;
  int32_t channel = -1;
  bool operator<(const MediaGuidChannel& other) const {
    if (guid < other.guid) return true;
    if (other.guid < guid) return false;
    return channel < other.channel;
  }
};

/// Value of the media identity map: the new identity, the new channel (-1 keeps the
/// clip's) and the new rate (numerator 0 keeps the clip's).
struct MediaGuidExchange {
  MediaGuid guid;
  int32_t channel = -1;
  int32_t rateNumerator = 0;
  int32_t rateDenominator = 1;
};

using MediaGuidExchangeMap = std::map<MediaGuidChannel, MediaGuidExchange>;

/// Optional filter of CountClipsVisitor.
struct CountClipsFilter {
  int32_t mediaType = -1;  ///< -1 any
  int32_t channelLimit = 1;
};

/// data: MediaGuidExchangeMap*. True when the clip's identity was in the map.
bool ExchangeMultiMediaGuids(const Ptr<VClip>& clip, void* map, void* unused = nullptr);
/// data: int32_t* counter; data2: CountClipsFilter* or null. Always false.
bool CountClipsVisitor(const Ptr<VClip>& clip, void* counter, void* filter);
/// True when the clip's EQ bypass was set (and is now cleared).
bool ClearEqBypassVisitor(const Ptr<VClip>& clip, void* unused = nullptr, void* unused2 = nullptr);
/// True when the clip was tagged (and is now untagged).
bool ClearTagVisitor(const Ptr<VClip>& clip, void* unused = nullptr, void* unused2 = nullptr);
/// Tags a clip exactly when it is selected; returns the selected flag.
bool TagSelectedVisitor(const Ptr<VClip>& clip, void* unused = nullptr, void* unused2 = nullptr);
/// data, data2: SAMPLE64* start and end (undefined = not yet set); widened to cover
/// each selected clip. True for a selected clip.
bool SelectedExtentVisitor(const Ptr<VClip>& clip, void* start, void* end);

/// Gives a clip its default colour: a video clip by the coding kind of its first
/// frame, any other by its marked flag.
void SetDefaultColour(VClip& clip);
