// MultiChannelClipGroup: the clips of one multichannel unit (one mono clip per
// channel, tied by a link-group number), in the order they were added.
//
// MultiChannelClipGroups is a list of such groups: what the engine hands out for the
// selected clips (EditEngine::GetSelectedClipGroups) and what export, mixdown and
// gate analysis work on. Neither carries a lock; one thread uses them at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class EditEngine;
class VClip;
class VSound;

class MultiChannelClipGroup : public VObject, public std::vector<Ptr<VClip>> {
 public:
  MultiChannelClipGroup();
  ~MultiChannelClipGroup() override;
  const char* GetClassName() const override { return "MultiChannelClipGroup"; }

  /// The first clip with no channel (-1), of a one-channel set, or on `channel`;
  /// null when none (a mono or unlinked clip answers for every channel).
  Ptr<VClip> GetClipForChannel(int32_t channel) const;
  /// The sound of that clip when it is a simple clip.
  Ptr<VSound> GetSoundForChannel(int32_t channel) const;
  bool AllClipsAudio() const;
  bool AllClipsSimple() const;
  bool AllMediaOnline() const;
  /// True for no clip; else every channel from 0 up to the larger of the clip count
  /// and the channel count the clips declare has its clip.
  bool AllChannelsPresent() const;
  /// Every clip a simple audio clip ("SimpleClip") on a one-channel sound.
  bool AllClipsMonoSimpleAudio() const;
  /// The smallest track index of the clips; -1 for an empty group.
  int32_t GetLowestTrackIndex() const;
  /// The earliest start, the latest end and their distance; time 0 for an empty group.
  SAMPLE64 GetStart() const;
  SAMPLE64 GetEnd() const;
  SAMPLE64 GetDuration() const;
  void Diagnostic() const;
};

class MultiChannelClipGroups : public std::vector<Ptr<MultiChannelClipGroup>> {
 public:
  /// The summed duration of each group's channel-0 clip.
  static SAMPLE64 CountDuration(const MultiChannelClipGroups& groups);
  static int32_t CountGroupsOfSize(const MultiChannelClipGroups& groups, std::size_t size);
  /// Over the groups of two clips: the clips on the track with that index.
  static int32_t CountStereoClipsOnTrack(const MultiChannelClipGroups& groups, int32_t trackIndex);
  /// Over the groups of two clips: the channel of the first clip on that track, or -1.
  static int32_t GetStereoChannelOnTrack(const MultiChannelClipGroups& groups, int32_t trackIndex);
  /// Under the engine lock: `visit` for every clip of every group in order; the
  /// tracks of the clips it changed get the asked rebuild and cache reset, then the
  /// display update when asked.
  static void ForEachClip(EditEngine& engine, const MultiChannelClipGroups& groups,
                          const std::function<bool(const Ptr<VClip>&)>& visit, bool rebuild, int32_t cacheReset,
                          bool displayUpdate);
};
