/*
 * Picks which side of a fade counts: the higher clip for the top, or the fading-in or fading-out
 * clip as owner.
 */
#include "timeline/model/VClipFade.h"

Ptr<VClip> VClipFade::GetTopClip() {
  Ptr<VClip> from = GetFromClip();
  Ptr<VClip> to = GetToClip();
  if (!from) return to;
  // A tie keeps the from-clip: layers 2 and 2 return from, 2 and 3 return to.
  if (to && to->GetLayer() > from->GetLayer()) return to;
  return from;
}

VClipFade* AsFadeClip(VClip* clip) {
  if (clip == nullptr) return nullptr;
  const int32_t type = clip->GetClipType();
  if (type != kClipTypeAudioCrossfade && type != kClipTypeDissolve) return nullptr;
  return dynamic_cast<VClipFade*>(clip);
}

VClip* FadeOwner(VClipFade* fade) {
  if (fade == nullptr) return nullptr;
  return (fade->IsFadeIn() ? fade->GetToClip() : fade->GetFromClip()).get();
}

bool IsSoftEdgeFade(VClipFade* fade, VClip* owner) {
  if (fade == nullptr || owner == nullptr || FadeOwner(fade) != owner) return false;
  // The VClip:: qualifier bypasses overrides in derived clips.
  return (fade->IsFadeIn() ? owner->VClip::GetFadeInLength() : owner->VClip::GetFadeOutLength()).GetPtu() == 0;
}
