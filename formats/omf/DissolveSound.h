// DissolveSound: a one-channel sound that plays a crossfade's mixed output, for OMF
// exports that render crossfades into media of their own ("Clips" in place of virtual
// fades). Sample 0 is the crossfade playlist entry's start on the timeline.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "media/store/VSound.h"
#include "runtime/Sample64.h"

class VClip;

class DissolveSound : public VSound {
 public:
  DissolveSound(const Ptr<VClip>& crossfade, int32_t rateNumerator, int32_t rateDenominator, const SAMPLE64& offset,
                const SAMPLE64& length);
  ~DissolveSound() override;
  const char* GetClassName() const override { return "DissolveSound"; }
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  /// The channel is ignored; 4 bytes give floats straight from the crossfade.
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override { return m_length; }
  int64_t GetNumSamples() override;
  /// The narrower of the two clips' media (2 when neither has one).
  int32_t BytesPerSample() override;

  /// The process-wide flag: set when converting a rendering to integers clipped.
  static void ClearClipping();
  static bool Clipped();

 private:
  Ptr<VClip> m_crossfade;
  int32_t m_rateNumerator = 48000;
  int32_t m_rateDenominator = 1;
  SAMPLE64 m_offset;
  SAMPLE64 m_length;
};
