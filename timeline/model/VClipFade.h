// VClipFade: the abstract fade clip, rendering its span from a clip that fades out
// (the from-clip) and a clip that fades in (the to-clip), either of which may be
// absent. CrossFadeAudioClip is the audio fade, LinearDissolve the picture dissolve.
#pragma once

#include "timeline/model/VClip.h"

class VClipFade : public VClip {
 public:
  VClipFade() = default;
  VClipFade(const VClipFade& other) = default;

  virtual Ptr<VClip> GetFromClip() = 0;  // 90
  virtual Ptr<VClip> GetToClip() = 0;    // 91
  virtual bool IsFadeIn() = 0;           // 92
  virtual bool IsFadeOut() = 0;          // 93
  /// The from-clip, unless a to-clip lies on a higher layer; with no from-clip the
  /// to-clip (or null).
  virtual Ptr<VClip> GetTopClip();       // 94
};

/// The fade clip behind `clip` when it is an audio crossfade or a dissolve, else null.
VClipFade* AsFadeClip(VClip* clip);

/// Whether the fade piece `fade` of a playlist is one of the engine's soft edges of
/// `owner`: the automatic fade that an edge of a clip without a fade of its own plays
/// with. The owner is the to-clip of a fade-in piece and the from-clip of a fade-out one.
bool IsSoftEdgeFade(VClipFade* fade, VClip* owner);
/// The clip whose edge the fade piece `fade` is (its to-clip for a fade-in), or null.
VClip* FadeOwner(VClipFade* fade);
