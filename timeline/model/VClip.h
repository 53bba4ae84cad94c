// VClip: one piece of media placed on a track, the abstract clip of the timeline.
//
// A clip shows a stretch of a sound or video source from a timeline position, with
// its own gain, fades, playback rate, name and colour. Every track, edit list,
// playlist, editing operation and exporter works with clips through this class;
// SimpleClip (audio), VideoClip, BufferClip, the fade clips and GroupClip fill in
// what depends on the media.
//
// Geometry. All times are SAMPLE64 positions on the circular day. `start` is the
// timeline position of the first sample and `duration` the length; the media position
// of the first sample is always GetSourceOffset(), whatever the direction of play. A
// clip whose rate ratio is negative plays its media backwards, and for it the stored
// `sourceOffset` counts from the media's end (GetSourceOffset answers the tail
// length), so shortening a reverse clip from its end moves the stored offset.
//
// Fades. Each edge has a FadeRecord; the lengths are kept inside the clip's duration
// by ClampFades whenever a length or the duration changes.
//
// The virtual operations keep the order of the clip interface (slots 0 to 89, listed
// in docs/slots.md); callers use the names, never the numbers.
//
// Thread use: clips are edited under their track's edit-list lock; readers on other
// threads hold them through Ptr and read fields without a lock of the clip's own.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/SortOrder.h"
#include "base/VObject.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

class ClipFrameBuffer;
class VMedia;
class TimeDomain;
struct EqSettings;

/// A playback rate as a fraction; numerator -1 means not set (the system rate).
struct ClipRate {
  int32_t numerator = -1;
  int32_t denominator = 1;
  bool operator==(const ClipRate&) const = default;
};

/// Clip types answered by GetClipType.
enum ClipType : int32_t {
  kClipTypeBuffer = 0,
  kClipTypeVideo = 1,
  kClipTypeAudio = 2,
  kClipTypeDissolve = 3,
  kClipTypeAudioCrossfade = 4,
  kClipTypeGroup = 5,
};

class VClip : public VObject {
 public:
  static constexpr int kNameLength = 64;

  VClip();
  /// Copies every field; the cached fade clips are shared, not copied.
  VClip(const VClip& other);
  VClip& operator=(const VClip&) = delete;

  // Slots 0 to 3 --------------------------------------------------------------------
  ~VClip() override;
  const char* GetClassName() const override;
  /// The shared part of every clip's archive form.
  void Serialize(VArchive& archive) override;

  // Slots 4 to 89 -------------------------------------------------------------------
  virtual int32_t GetMediaType();                                    // 4
  virtual Ptr<VMedia> GetMedia();                                 // 5
  virtual void ReleaseMedia();                                       // 6
  virtual bool IsMediaOffline();                                     // 7
  virtual void SetStart(const SAMPLE64& start);                      // 8
  /// `start` = a raw PTU count wrapped into the day of `domain`.
  virtual void SetStartPtu(int64_t ptu, const TimeDomain& domain);   // 9
  virtual SAMPLE64 GetEnd();                                         // 10
  virtual void SetEnd(const SAMPLE64& end);                          // 11
  virtual void SetDuration(const SAMPLE64& duration);                // 12
  /// The media position of the clip's first sample.
  virtual SAMPLE64 GetSourceOffset();                                // 13
  virtual void SetSourceOffset(const SAMPLE64& offset);              // 14
  /// The whole media's length at the clip's rate.
  virtual SAMPLE64 OriginalDuration();                               // 15
  /// The media after the clip's end: OriginalDuration - duration - sourceOffset.
  virtual SAMPLE64 GetTailLength();                                  // 16
  virtual void SetOriginTime(const SAMPLE64& time);                  // 17
  virtual SAMPLE64 GetOriginTime();                                  // 18
  virtual SAMPLE64 GetOriginTimeAtStart();                           // 19
  virtual void SetFadeInLength(const SAMPLE64& length);              // 20
  virtual void SetFadeOutLength(const SAMPLE64& length);             // 21
  /// Keeps the fade lengths within the duration: mode 0 the fade-in wins, 1 the
  /// fade-out wins, 2 both shrink in proportion.
  virtual void ClampFades(int32_t mode);                             // 22
  virtual void SetFadeIn(const FadeRecord& fade);                    // 23
  virtual void SetFadeOut(const FadeRecord& fade);                   // 24
  virtual void SetFades(const FadeRecord& fadeIn, const FadeRecord& fadeOut);  // 25
  virtual FadeRecord* GetFadeIn();                                   // 26
  virtual FadeRecord* GetFadeOut();                                  // 27
  /// The fade record whose span holds `time`, or null.
  virtual FadeRecord* GetFadeAt(const SAMPLE64& time);               // 28
  virtual SAMPLE64 GetFadeInLength();                                // 29
  virtual SAMPLE64 GetFadeOutLength();                               // 30
  virtual SAMPLE64 GetPlayFadeOutLength();                           // 31
  virtual int32_t GetFadeInState();                                  // 32
  virtual int32_t GetFadeOutState();                                 // 33
  /// The fade clip of the edge: the stored one unless `rebuild`, else a new fade
  /// clip (crossfade for sound, dissolve for pictures) over the edge's fade span.
  virtual Ptr<VClip> GetFadeInClip(bool rebuild);                    // 34
  virtual Ptr<VClip> GetFadeOutClip(bool rebuild);                   // 35
  virtual void SetFadeInClip(const Ptr<VClip>& clip);                // 36
  virtual void SetFadeOutClip(const Ptr<VClip>& clip);               // 37
  virtual ClipRate GetMediaRate();                                   // 38
  virtual ClipRate GetRate();                                        // 39
  virtual void SetRate(const ClipRate& rate);                        // 40
  virtual double GetRateRatio();                                     // 41
  virtual void SetRateRatio(double ratio);                           // 42
  virtual bool NeedsLiveSrc();                                       // 43
  virtual SAMPLE64 GetSyncPointTime();                               // 44
  virtual void SetSyncPointTime(const SAMPLE64& time);               // 45
  /// Moves the clip; returns how far it actually moved.
  virtual SAMPLE64 MoveBy(const SAMPLE64& delta);                    // 46
  virtual void MoveTo(const SAMPLE64& time);                         // 47
  virtual void MoveSyncPointTo(const SAMPLE64& time);                // 48
  virtual const char16_t* GetName();                                 // 49
  /// Copies at most 63 characters.
  virtual void SetName(const char16_t* name);                        // 50
  /// The name as shown; may live in a rotating temporary text buffer.
  virtual const char16_t* GetDescription();                          // 51
  virtual float GetGain();                                           // 52
  virtual int32_t GetGainTenthsDb();                                 // 53
  virtual void SetGainTenthsDb(int32_t gain);                        // 54
  virtual bool HasEq();                                              // 55
  virtual void SetEqSettings(const EqSettings* settings);            // 56
  virtual EqSettings* GetEqSettings();                               // 57
  virtual void RemoveEq();                                           // 58
  virtual bool GetEqKeepFlag();                                      // 59
  virtual void SetEqKeepFlag(bool keep);                             // 60
  /// Renders `count` samples from `time` in the format `bytesPerSample`.
  virtual bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                                     bool applyGain, bool applyEq, int32_t fadeBehaviour);  // 61
  /// A copy made by the copy constructor (null for clips that cannot be copied).
  virtual Ptr<VClip> Clone() = 0;                                    // 62
  virtual void SetTrackIndex(int32_t index);                         // 63
  virtual int32_t GetTrackIndex();                                   // 64
  virtual uint32_t GetColour();                                      // 65
  virtual bool HasComponent();                                       // 66
  virtual void SetComponent(const Ptr<VObject>& component);          // 67
  virtual bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                                      int32_t* extraGainTenthsDb);   // 68
  virtual bool GetVideoFrame(const SAMPLE64& time, Ptr<ClipFrameBuffer> frame, int32_t a, int32_t b);  // 69
  virtual bool IsMediaImported();                                    // 70
  virtual bool HasTemporaryGuid();                                   // 71
  virtual void SetSelected(bool selected);                           // 72
  virtual bool IsSelected();                                         // 73
  virtual void SetTagged(bool tagged);                               // 74
  virtual bool IsTagged();                                           // 75
  virtual MediaGuid GetMediaGuid();                                  // 76
  virtual void SetChannel(int16_t index, int16_t count);             // 77
  virtual int32_t GetChannelIndex();                                 // 78
  virtual int32_t GetChannelCount();                                 // 79
  virtual bool IsEqBypassed();                                       // 80
  virtual void SetEqBypassed(bool bypassed);                         // 81
  virtual void SetMarked(bool marked);                               // 82
  virtual bool IsMarked();                                           // 83
  virtual bool IsEqOverridden();                                     // 84
  virtual bool GetIsCompatibleWithTapeMode();                        // 85
  virtual int32_t GetClipType();                                     // 86
  virtual int32_t ResetFadeCaches();                                 // 87
  virtual bool IsPhaseInverted();                                    // 88
  virtual void SetPhaseInverted(bool inverted);                      // 89

  /// Tape-mode recording may record over an overwriteable clip: the marked flag (stored
  /// with the clip), which also gives the clip its default colour.
  bool IsOverwriteable() { return IsMarked(); }
  void SetOverwriteable(bool overwriteable) { SetMarked(overwriteable); }

  /// With `inside`, the clip lies within the range; without, it overlaps it.
  bool IsInTimeRange(const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, bool inside);

  // Plain field access ---------------------------------------------------------------
  SAMPLE64 GetStart() const { return m_start; }
  SAMPLE64 GetDuration() const { return m_duration; }
  /// The stored offset (for a reverse clip, counted from the media's end).
  SAMPLE64 GetStoredSourceOffset() const { return m_sourceOffset; }
  SAMPLE64 GetSyncPoint() const { return m_syncPoint; }
  void SetSyncPoint(const SAMPLE64& syncPoint) { m_syncPoint = syncPoint; }
  int16_t GetChannel() const { return m_channel; }
  void SetMediaChannel(int16_t channel) { m_channel = channel; }
  int16_t GetLayer() const { return m_layer; }
  void SetLayer(int16_t layer) { m_layer = layer; }
  bool IsMuted() const { return m_muted != 0; }
  void SetMuted(bool muted) { m_muted = muted ? 1 : 0; }
  bool IsTransparent() const { return m_transparent != 0; }
  void SetTransparent(bool transparent) { m_transparent = transparent ? 1 : 0; }
  void SetColour(uint32_t colour) { m_colour = colour; }
  int32_t GetLinkGroup() const { return m_linkGroup; }
  void SetLinkGroup(int32_t group) { m_linkGroup = group; }
  /// The stored fade clips of the edges (null when none is kept).
  Ptr<VClip> GetCachedFadeInClip() const { return m_fadeInClip; }
  Ptr<VClip> GetCachedFadeOutClip() const { return m_fadeOutClip; }
  /// The name of the effect the clip carries (empty: none); the timeline shows its
  /// icon. Kept in memory only, never stored with the clip; set and read under the
  /// lock of the clip's edit list, as every other field.
  std::u16string GetEffectName() const;
  void SetEffectName(const std::u16string& name);
  bool IsHeardInPlaylist() const { return m_heardInPlaylist != 0; }
  void SetHeardInPlaylist(bool heard) { m_heardInPlaylist = heard ? 1 : 0; }

 protected:
  /// True when GetRateRatio is below 0.
  bool IsReverse() { return GetRateRatio() < 0.0; }
  /// Step 3 of SetEnd: raw clamps of the fade lengths against the duration.
  void ClampFadesToDuration();
  /// The archive's time form of a fade length, wrapped into the day.
  static SAMPLE64 Wrapped(const SAMPLE64& t);

  SAMPLE64 m_duration;
  SAMPLE64 m_sourceOffset;
  SAMPLE64 m_start;
  SAMPLE64 m_originTime;
  SAMPLE64 m_syncPoint;
  int16_t m_channel = 0;
  int16_t m_layer = 0;
  uint8_t m_muted = 0;
  uint8_t m_transparent = 0;
  char16_t m_name[kNameLength] = {};
  int32_t m_trackIndex = 0;
  uint32_t m_colour = 0;
  int32_t m_gainTenthsDb = 0;
  Ptr<VClip> m_fadeOutClip;
  Ptr<VClip> m_fadeInClip;
  ClipRate m_rate;
  int32_t m_linkGroup = 0;
  int16_t m_channelIndex = -1;
  int16_t m_channelCount = 1;
  uint8_t m_marked = 0;
  FadeRecord m_fadeIn;
  FadeRecord m_fadeOut;
  uint8_t m_selected = 0;
  uint8_t m_tagged = 0;
  uint8_t m_heardInPlaylist = 0;
  std::u16string m_effectName;
};

/// The system sample rate of the current time domain, in Hz.
double SystemSampleRate();

/// The archive version from which the clip EQ's trim and a video clip's field switch
/// travel with the clip (written after every field of earlier versions).
constexpr int32_t kClipUndoFieldsVersion = 87;

/// While set, clips in layer trees compare their starts on the circular day instead
/// of as plain signed PTU counts (set only while layers are copied for older project
/// formats).
void SetCircularClipOrder(bool circular);
bool IsCircularClipOrder();

/// Clips are ordered inside a layer by their start times.
template <>
struct SortOrder<VClip> {
  static bool Less(const VClip& a, const VClip& b) {
    if (IsCircularClipOrder()) return a.GetStart() < b.GetStart();
    return a.GetStart().GetPtu() < b.GetStart().GetPtu();
  }
  static bool Greater(const VClip& a, const VClip& b) { return Less(b, a); }
  static bool Equal(const VClip& a, const VClip& b) { return a.GetStart().GetPtu() == b.GetStart().GetPtu(); }
};
