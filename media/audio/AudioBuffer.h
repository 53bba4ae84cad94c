// AudioBuffer: a block of samples that knows its shape: how many samples (frames), how
// many interleaved channels and how many bytes each sample takes (the sample format
// code: 1, 2, 3 signed integers, 4 float).
//
// Thread use: no lock; its owner serialises access.
#pragma once

#include <cstdint>

#include "base/DynamicBuffer.h"

class AudioBuffer : public DynamicBuffer {
 public:
  AudioBuffer(int32_t sampleCount, int32_t channels, int32_t bytesPerSample);
  /// "AudioBuffer".
  const char* GetClassName() const override;

  int32_t GetSampleCount() const { return m_sampleCount; }
  int32_t GetChannels() const { return m_channels; }
  int32_t GetBytesPerSample() const { return m_bytesPerSample; }
  /// The bytes the shape asks for (64-bit: it may not fit one block).
  int64_t GetShapeBytes() const { return int64_t(m_sampleCount) * m_channels * m_bytesPerSample; }

 protected:
  int32_t m_sampleCount = 0;
  int32_t m_channels = 1;
  int32_t m_bytesPerSample = 4;
};
