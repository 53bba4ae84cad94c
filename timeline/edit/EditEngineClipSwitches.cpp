// Switches of the selected clips: phase inversion, the left/right swap of stereo
// pairs, and the clip of the current track at a time.
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {
constexpr int32_t kPhaseInvertAction = 252;
constexpr int32_t kSwapAction = 253;
constexpr int32_t kSimpleClip = 2;
constexpr int32_t kGainCacheReset = 3;
}  // namespace

// Brings the selected simple clips to one common phase instead of toggling each. With phases on,
// off, on, the first clip sets the target to off: clips one and three change, and clip two returns
// false as unchanged.
bool EditEngine::PhaseInvertSelectedAudioClips() {
  AutoLockCS lock(m_lock);
  CreateUndo(kPhaseInvertAction);
  bool decided = false;
  bool inverted = false;
  ForEachSelectedAudioClip(
      [&decided, &inverted](const Ptr<VClip>& clip) {
        // A clip of another type is left as it is and cannot be the one that decides.
        if (clip->GetClipType() != kSimpleClip) return false;
        if (!decided) {
          // The first clip decides: every clip ends with the opposite of its phase.
          inverted = !clip->IsPhaseInverted();
          decided = true;
        }
        if (clip->IsPhaseInverted() == inverted) return false;
        clip->SetPhaseInverted(inverted);
        return true;
      },
      false, true, kGainCacheReset, true);
  return true;
}

bool EditEngine::LRSwitchSelectedAudioClips() {
  AutoLockCS lock(m_lock);
  MultiChannelClipGroups groups;
  // Tested before the undo step, so a call without selected clips leaves nothing to undo.
  if (!GetSelectedClipGroups(groups, false)) {
    UserWarning(u"No clips selected");
    return false;
  }
  CreateUndo(kSwapAction);
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    // Only complete pairs are swapped; sets of another size are passed over without a warning.
    if (group->size() != 2 || !group->AllChannelsPresent()) continue;
    const Ptr<VClip> left = group->GetClipForChannel(0);
    const Ptr<VClip> right = group->GetClipForChannel(1);
    if (!left || !right || left.get() == right.get()) continue;
    // Read before either clip is written, so the right clip gets the value from before the swap.
    const int16_t leftChannel = left->GetChannel();
    left->SetMediaChannel(right->GetChannel());
    right->SetMediaChannel(leftChannel);
  }
  return true;
}

// Prefers the top clip at the time and otherwise takes the next one to the right. With clips at 40
// to 80 and 150 to 200, time 100 gives the clip that starts at 150. The user gets a message
// whenever the result is null.
Ptr<VClip> EditEngine::GetClipOnCurrentTrack(const SAMPLE64& time) {
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> track = GetCurrentTrack();
  if (!track) {
    UserMessage(u"No Track Selected");
    return Ptr<VClip>();
  }
  const Ptr<EditList> list = track->GetEditList();
  Ptr<VClip> clip = list ? list->GetTopLayeredClip(time) : Ptr<VClip>();
  if (!clip && list) {
    // The first clip to the right of the time.
    int32_t changeCount = 0;
    Ptr<VClip> next = list->GetFirstClipFrom(time, &changeCount, nullptr, nullptr);
    if (next && next->GetStart() > time) clip = next;
  }
  if (!clip) {
    UserMessage(u"No Clip on Current Track");
    return Ptr<VClip>();
  }
  return clip;
}
