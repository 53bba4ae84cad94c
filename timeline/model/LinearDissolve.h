// LinearDissolve: the picture fade clip, mixing a from-clip and a to-clip (pictures,
// or sounds when asked) along a curve of straight segments; with one clip absent it
// fades that clip from or to black (silence for sound).
#pragma once

#include <cstdint>

#include "base/SortedTree.h"
#include "timeline/model/VClipFade.h"

/// One piece of a dissolve curve over [startPos, endPos] (fractions of the dissolve),
/// giving the share of the to-clip from startValue to endValue.
class VDissolveSegment : public VObject {
 public:
  void Serialize(VArchive& archive) override;
  /// Writes `count` samples: from × (1 − v) + to × v, v starting at fraction `x`.
  virtual bool ApplyToSamples(void* out, const void* from, const void* to, double durationSamples, double x,
                              int32_t count, int32_t bytesPerSample, bool negate) = 0;
  virtual bool ApplyToProfiles(int16_t* out, const int16_t* from, const int16_t* to, double valuesInDuration,
                               double x, int32_t count, int32_t bytesPerValue, bool negate) = 0;
  virtual Ptr<VDissolveSegment> Clone() = 0;

  /// The curve value at fraction x.
  double ValueAt(double x) const;
  float SortKey() const { return startPos; }

  float startPos = 0.0f;
  float endPos = 1.0f;
  float startValue = 0.0f;
  float endValue = 1.0f;
};

class LinearSegment : public VDissolveSegment {
 public:
  LinearSegment() = default;
  LinearSegment(float start, float end, float fromValue, float toValue);
  const char* GetClassName() const override;
  bool ApplyToSamples(void* out, const void* from, const void* to, double durationSamples, double x, int32_t count,
                      int32_t bytesPerSample, bool negate) override;
  bool ApplyToProfiles(int16_t* out, const int16_t* from, const int16_t* to, double valuesInDuration, double x,
                       int32_t count, int32_t bytesPerValue, bool negate) override;
  Ptr<VDissolveSegment> Clone() override;
};

using DissolveSegments = SortedTree<Ptr<VDissolveSegment>>;

class LinearDissolve : public VClipFade {
 public:
  LinearDissolve();
  LinearDissolve(const Ptr<VClip>& fromClip, const Ptr<VClip>& toClip, bool fadeOut);
  LinearDissolve(const LinearDissolve& other);
  ~LinearDissolve() override;

  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  int32_t GetMediaType() override;
  SAMPLE64 OriginalDuration() override;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t* extraGainTenthsDb) override;
  /// The picture of the time: the two clips' pictures blended at the curve's value, or
  /// a lone clip's picture faded toward black. With `b` not 0 only the format and the
  /// frame are delivered.
  bool GetVideoFrame(const SAMPLE64& time, Ptr<ClipFrameBuffer> frame, int32_t a, int32_t b) override;
  int32_t GetClipType() override;
  Ptr<VClip> GetFromClip() override;
  Ptr<VClip> GetToClip() override;
  bool IsFadeIn() override;
  bool IsFadeOut() override;
  /// A dissolve whose curve plays the other way round: a preset loaded into it is
  /// mirrored in time.
  bool IsMirrored() const { return m_isFadeIn == 0; }

  Ptr<DissolveSegments> GetSegments() const;
  void SetSegments(const Ptr<DissolveSegments>& segments);
  void SetFromClip(const Ptr<VClip>& clip) { m_fromClip = clip; }
  void SetToClip(const Ptr<VClip>& clip) { m_toClip = clip; }
  /// A dissolve with one straight segment (0 → 1, or 1 → 0 when falling).
  static Ptr<DissolveSegments> StraightCurve(bool falling);
  /// The segment for fraction x: the greatest start not above it, else the first.
  Ptr<VDissolveSegment> FindSegment(double x, SortedTreeBase::Position& position) const;

 private:
  /// The curve, a loaded one settled first; taken under the curve lock.
  Ptr<DissolveSegments> Curve() const;
  /// Moves a loaded curve into the typed tree; the caller holds the curve lock.
  void SettleSegments() const;
  static Ptr<VDissolveSegment> FindSegmentIn(const Ptr<DissolveSegments>& curve, double x,
                                             SortedTreeBase::Position& position);

  mutable Ptr<DissolveSegments> m_segments;
  mutable Ptr<SortedTree<Ptr<VObject>>> m_loadedSegments;
  Ptr<VClip> m_fromClip;
  Ptr<VClip> m_toClip;
  uint8_t m_isFadeIn = 0;
};
