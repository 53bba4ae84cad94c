// CrossFadeAudioClip: the audio fade clip. It renders its span as the sum of the
// from-clip fading out and the to-clip fading in along the fade shape of its fade
// record (level at the middle, curve bend); with one clip absent it is a plain fade
// in or out over silence.
#pragma once

#include <cstdint>
#include <vector>

#include "media/audio/SampleProcessing.h"
#include "timeline/model/VClipFade.h"

class CrossFadeAudioClip : public VClipFade {
 public:
  /// The archive's class factory: no clips, the default fade record.
  CrossFadeAudioClip();
  /// `isFadeIn` becomes the opposite of `fadeOut`.
  CrossFadeAudioClip(const Ptr<VClip>& fromClip, const Ptr<VClip>& toClip, bool fadeOut);
  /// Copies the clip fields, the fade and the flags; shares the two clips.
  CrossFadeAudioClip(const CrossFadeAudioClip& other);
  ~CrossFadeAudioClip() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  int32_t GetMediaType() override;
  SAMPLE64 OriginalDuration() override;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  uint32_t GetColour() override;
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t* extraGainTenthsDb) override;
  int32_t GetClipType() override;
  Ptr<VClip> GetFromClip() override;
  Ptr<VClip> GetToClip() override;
  bool IsFadeIn() override;
  bool IsFadeOut() override;

  void SetFromClip(const Ptr<VClip>& clip) { m_fromClip = clip; }
  void SetToClip(const Ptr<VClip>& clip) { m_toClip = clip; }
  void SetJrvStyle(bool jrvStyle) { m_jrvStyle = jrvStyle ? 1 : 0; }
  bool IsJrvStyle() const { return m_jrvStyle != 0; }
  FadeRecord& Fade() { return m_fade; }
  void SetFade(const FadeRecord& fade) { m_fade = fade; }

  /// Mixes `count` values of `bytesPerValue` (4 float, 2 int16) from the two blocks
  /// into `out`, for the fill starting at `time`, with step factor `step` samples per
  /// value. Any other width leaves `out` untouched.
  void Mix(void* out, const void* from, const void* to, const SAMPLE64& time, int32_t count, int32_t bytesPerValue,
           double step);
  /// The block lengths that Mix works in for a fill of `count` values.
  static std::vector<int32_t> MixBlocks(int32_t count, double step);

 private:
  FadeRecord m_fade;
  uint8_t m_isFadeIn = 0;
  uint8_t m_jrvStyle = 0;
  Ptr<VClip> m_fromClip;
  Ptr<VClip> m_toClip;
};
