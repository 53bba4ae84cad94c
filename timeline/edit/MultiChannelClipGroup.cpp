#include "timeline/edit/MultiChannelClipGroup.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/store/VSound.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {
constexpr int32_t kSimpleClip = 2;
}

MultiChannelClipGroup::MultiChannelClipGroup() = default;
MultiChannelClipGroup::~MultiChannelClipGroup() = default;

Ptr<VClip> MultiChannelClipGroup::GetClipForChannel(int32_t channel) const {
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetChannelIndex() == -1 || clip->GetChannelCount() == 1 || clip->GetChannelIndex() == channel) return clip;
  }
  return Ptr<VClip>();
}

Ptr<VSound> MultiChannelClipGroup::GetSoundForChannel(int32_t channel) const {
  const Ptr<VClip> clip = GetClipForChannel(channel);
  if (!clip || clip->GetClipType() != kSimpleClip) return Ptr<VSound>();
  const SimpleClip* simple = dynamic_cast<const SimpleClip*>(clip.get());
  return simple == nullptr ? Ptr<VSound>() : simple->GetSound();
}

bool MultiChannelClipGroup::AllClipsAudio() const {
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetMediaType() != 0) return false;
  }
  return true;
}

bool MultiChannelClipGroup::AllClipsSimple() const {
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetClipType() != kSimpleClip) return false;
  }
  return true;
}

bool MultiChannelClipGroup::AllMediaOnline() const {
  for (const Ptr<VClip>& clip : *this) {
    if (clip->IsMediaOffline()) return false;
  }
  return true;
}

bool MultiChannelClipGroup::AllChannelsPresent() const {
  if (empty()) return true;
  // Every channel of the set as its clips declare it: a linked clip whose partners
  // are gone is not a whole unit, even alone.
  int32_t channels = static_cast<int32_t>(size());
  for (const Ptr<VClip>& clip : *this) channels = std::max(channels, clip->GetChannelCount());
  for (int32_t channel = 0; channel < channels; ++channel) {
    if (!GetClipForChannel(channel)) return false;
  }
  return true;
}

bool MultiChannelClipGroup::AllClipsMonoSimpleAudio() const {
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetMediaType() != 0 || clip->GetClipType() != kSimpleClip ||
        std::strcmp(clip->GetClassName(), "SimpleClip") != 0) {
      return false;
    }
    const SimpleClip* simple = dynamic_cast<const SimpleClip*>(clip.get());
    const Ptr<VSound> sound = simple == nullptr ? Ptr<VSound>() : simple->GetSound();
    if (!sound || sound->GetNumChannels() != 1) return false;
  }
  return true;
}

int32_t MultiChannelClipGroup::GetLowestTrackIndex() const {
  int32_t lowest = -1;
  for (const Ptr<VClip>& clip : *this) {
    const int32_t index = clip->GetTrackIndex();
    if (lowest == -1 || index < lowest) lowest = index;
  }
  return lowest;
}

SAMPLE64 MultiChannelClipGroup::GetStart() const {
  if (empty()) return SAMPLE64(int64_t(0));
  SAMPLE64 start = front()->GetStart();
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetStart() < start) start = clip->GetStart();
  }
  return start;
}

SAMPLE64 MultiChannelClipGroup::GetEnd() const {
  if (empty()) return SAMPLE64(int64_t(0));
  SAMPLE64 end = front()->GetEnd();
  for (const Ptr<VClip>& clip : *this) {
    if (clip->GetEnd() > end) end = clip->GetEnd();
  }
  return end;
}

SAMPLE64 MultiChannelClipGroup::GetDuration() const {
  if (empty()) return SAMPLE64(int64_t(0));
  return GetEnd() - GetStart();
}

void MultiChannelClipGroup::Diagnostic() const {
  LogMessage("%s: %d clips", "MultiChannelClipGroup::Diagnostic", static_cast<int>(size()));
  for (const Ptr<VClip>& clip : *this) {
    LogMessageW(u"   Channel: %d: %s", clip->GetChannelIndex(), clip->GetStart().ToString());
  }
}

SAMPLE64 MultiChannelClipGroups::CountDuration(const MultiChannelClipGroups& groups) {
  SAMPLE64 total(int64_t(0));
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    const Ptr<VClip> clip = group ? group->GetClipForChannel(0) : Ptr<VClip>();
    if (!clip) {
      LogMessage("MultiChannelClipGroups::CountDuration: Error no clip for channel 0");
      continue;
    }
    total += clip->GetDuration();
  }
  return total;
}

int32_t MultiChannelClipGroups::CountGroupsOfSize(const MultiChannelClipGroups& groups, std::size_t size) {
  int32_t count = 0;
  for (const Ptr<MultiChannelClipGroup>& group : groups) count += group && group->size() == size ? 1 : 0;
  return count;
}

int32_t MultiChannelClipGroups::CountStereoClipsOnTrack(const MultiChannelClipGroups& groups, int32_t trackIndex) {
  int32_t count = 0;
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    if (!group || group->size() != 2) continue;
    for (const Ptr<VClip>& clip : *group) count += clip->GetTrackIndex() == trackIndex ? 1 : 0;
  }
  return count;
}

int32_t MultiChannelClipGroups::GetStereoChannelOnTrack(const MultiChannelClipGroups& groups, int32_t trackIndex) {
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    if (!group || group->size() != 2) continue;
    for (const Ptr<VClip>& clip : *group) {
      if (clip->GetTrackIndex() == trackIndex) return clip->GetChannelIndex();
    }
  }
  return -1;
}

void MultiChannelClipGroups::ForEachClip(EditEngine& engine, const MultiChannelClipGroups& groups,
                                         const std::function<bool(const Ptr<VClip>&)>& visit, bool rebuild,
                                         int32_t cacheReset, bool displayUpdate) {
  AutoLockCS lock(engine.GetLock());
  std::set<int32_t> changed;
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    if (!group) continue;
    for (const Ptr<VClip>& clip : *group) {
      if (visit(clip)) changed.insert(clip->GetTrackIndex());
    }
  }
  for (int32_t index : changed) {
    const Ptr<VTrack> track = engine.GetTrack(index);
    if (!track) continue;
    if (rebuild) track->CalculatePlaylist();
    if (cacheReset != 0) track->ResetCache(cacheReset, 0, 0, 0);
  }
  if (displayUpdate) RequestDisplayUpdate(0xFFFFFFFFu, false);
}
