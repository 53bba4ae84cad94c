// BufferClip: a block of samples already in memory, taking part in clip operations.
//
// The audio mixdown and the recording sinks wrap rendered or recorded blocks in
// buffer clips and hand them to a crossfade as its from- and to-clips. A buffer clip
// is never placed on a track, archived or copied (Clone answers null). The block
// belongs to the caller and must outlive the clip.
#pragma once

#include <cstdint>

#include "timeline/model/VClip.h"

class BufferClip : public VClip {
 public:
  /// A clip over `sampleCount` samples of `bytesPerSample` bytes at `data`; with a
  /// lead-in, the block's first sample plays `leadIn` after the clip's start.
  BufferClip(const void* data, int32_t sampleCount, int32_t bytesPerSample, const SAMPLE64& leadIn = SAMPLE64());
  ~BufferClip() override;

  int32_t GetMediaType() override;
  /// The "Auto Fade Duration" setting (the block's own length is not used).
  SAMPLE64 OriginalDuration() override;
  /// Copies the block's samples for the request, zeros outside it; false (buffer
  /// untouched) when the request's sample width is not the block's.
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  int32_t GetClipType() override;

 private:
  const uint8_t* m_data;
  int32_t m_sampleCount;
  int32_t m_blockBytesPerSample;
};
