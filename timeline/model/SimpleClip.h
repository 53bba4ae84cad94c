// SimpleClip: the audio clip, a stretch of one channel of a sound on the timeline.
//
// The clip holds the sound it plays (null while the sound is offline) and always the
// sound's identity, so an offline clip finds its media again when the media store or
// a relink supplies one. It adds the per-clip EQ (ClipEqModule), the EQ-bypass and
// phase flags, soft-edit fades (an edge without a fade of its own gets the "Auto Fade
// Duration" setting's length), its description text and the tape-mode check.
//
// Sample path. FillBufferWithSamples reads the clip's channel from GetSourceOffset
// on; media at another rate than the system's goes through the clip's live converter
// (ClipLiveSrcModule) when it runs at 44.1, 48 or 96 kHz, else it is stretched (a
// reverse clip is stretched backwards). The clip gain and EQ follow; an EQ fill that
// does not continue the last one first renders up to 1000 samples before the request
// so that the filter settles. The part of a request before the clip's start is
// silence, whatever lies in the media before it. A read that fails gives silence over
// the whole request and false. Fills may come from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "timeline/model/VClip.h"

class ClipEqModule;
class ClipLiveSrcModule;
class VSound;

class SimpleClip : public VClip {
 public:
  /// Flag bits.
  static constexpr int32_t kFlagEqBypass = 1;
  static constexpr int32_t kFlagPhaseInverted = 2;
  static constexpr int32_t kFlagReserved = 4;

  /// An empty clip (the archive's class factory).
  SimpleClip();
  /// A clip of the whole sound, channel 0, at the sound's own rate.
  explicit SimpleClip(const Ptr<VSound>& sound);
  SimpleClip(const SimpleClip& other);
  ~SimpleClip() override;

  /// "SimpleClip".
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  Ptr<VMedia> GetMedia() override;
  void ReleaseMedia() override;
  bool IsMediaOffline() override;
  SAMPLE64 OriginalDuration() override;
  SAMPLE64 GetFadeInLength() override;
  SAMPLE64 GetFadeOutLength() override;
  SAMPLE64 GetPlayFadeOutLength() override;
  int32_t GetFadeInState() override;
  int32_t GetFadeOutState() override;
  ClipRate GetMediaRate() override;
  const char16_t* GetDescription() override;
  bool HasEq() override;
  void SetEqSettings(const EqSettings* settings) override;
  EqSettings* GetEqSettings() override;
  void RemoveEq() override;
  bool GetEqKeepFlag() override;
  void SetEqKeepFlag(bool keep) override;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  bool HasComponent() override;
  void SetComponent(const Ptr<VObject>& component) override;
  /// Peak values of the clip's stretch from its channel's waveform profile (the
  /// sound's component, a Profiler), scaled by the clip gain plus `extraGainTenthsDb`;
  /// zeros and false while the channel has no valid profile.
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t* extraGainTenthsDb) override;
  bool IsMediaImported() override;
  bool HasTemporaryGuid() override;
  MediaGuid GetMediaGuid() override;
  bool IsEqBypassed() override;
  void SetEqBypassed(bool bypassed) override;
  bool IsEqOverridden() override;
  bool GetIsCompatibleWithTapeMode() override;
  int32_t GetClipType() override;
  bool IsPhaseInverted() override;
  void SetPhaseInverted(bool inverted) override;

  /// Takes the sound (null allowed); a sound also gives the clip its identity.
  void SetSound(const Ptr<VSound>& sound);
  Ptr<VSound> GetSound() const;
  /// The stored identity (kept while the sound is offline).
  const MediaGuid& GetStoredMediaGuid() const { return m_mediaGuid; }
  void SetStoredMediaGuid(const MediaGuid& guid) { m_mediaGuid = guid; }
  Ptr<ClipEqModule> GetEqModule() const;
  int32_t GetFlags() const { return m_flags; }

 private:
  /// The "Auto Fade Duration" setting (0 when it is not above 0).
  static SAMPLE64 AutoFadeLength();
  SAMPLE64 SoftEditLength(const SAMPLE64& own);

  MediaGuid m_mediaGuid;
  Ptr<VSound> m_sound;
  Ptr<ClipEqModule> m_eqModule;
  Ptr<ClipLiveSrcModule> m_liveSrcModule;
  int32_t m_flags = 0;

  /// The media position of timeline time t for a clip whose first sample is at media
  /// position `offset`; a time before the clip's start counts back from `offset`, and
  /// never before the media's first sample.
  SAMPLE64 MediaPositionOf(const SAMPLE64& t, const SAMPLE64& offset) const;
  bool ReadAtSystemRate(VSound& sound, void* target, const SAMPLE64& renderStart, int64_t count, int32_t bytesPerSample);
  bool ReadConverted(VSound& sound, void* target, const SAMPLE64& renderStart, int64_t count, int32_t bytesPerSample);
  Ptr<ClipLiveSrcModule> GetLiveSrcModule();
  bool ApplyOwnFades(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                     bool applyEq, int32_t fadeBehaviour);
};

/// Whether clips apply their gain and their EQ; an export that asks for neither
/// turns them off for its render and on again afterwards.
extern std::atomic<bool> g_applyClipGain;
extern std::atomic<bool> g_applyClipEq;
/// The settings that stand in for a clip's own while its EQ is bypassed.
const EqSettings& GetDefaultEqSettings();
