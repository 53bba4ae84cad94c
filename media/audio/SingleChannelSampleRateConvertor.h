// SingleChannelSampleRateConvertor: a mono stream in any of the system's sample
// widths (1, 2, 3 or 4 bytes per sample) through one SampleRateConvertor. 8-bit and
// 16-bit samples use the integer kernels; packed 24-bit samples are widened to floats
// of their integer value, converted in the float kernel and narrowed back with
// clamping; floats use the float kernel.
//
// Not thread-safe: owned by one stream and used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/SampleRateConvertorSettings.h"

class SingleChannelSampleRateConvertor {
 public:
  SingleChannelSampleRateConvertor();
  ~SingleChannelSampleRateConvertor();
  SingleChannelSampleRateConvertor(const SingleChannelSampleRateConvertor&) = delete;
  SingleChannelSampleRateConvertor& operator=(const SingleChannelSampleRateConvertor&) = delete;

  /// Starts a new stream; settings may be null. Always true.
  bool Init(uint32_t outputRate, uint32_t inputRate, int sampleType, const SampleRateConvertorSettings* settings);
  /// After Init, before the first Process: the stream's first sample is sample
  /// `firstSample` of a longer stream (SampleRateConvertor::SetStreamStart).
  void SetStreamStart(int64_t firstSample);
  bool IsActive() const;
  /// Output rate over input rate; 0 when the input rate is 0.
  double GetRatio() const;
  /// Converts `frames` samples; the output must hold GetRatio() x frames + 2 samples.
  /// Returns the samples written; 0 when inactive or frames is 0.
  int64_t Process(int64_t frames, const void* input, void* output);
  /// Writes the stream's tail, at most maxFrames samples; call until it returns 0.
  int64_t Drain(void* output, int64_t maxFrames);
  /// Releases the converter's buffers; inactive until the next Init.
  void Reset();

 private:
  std::unique_ptr<SampleRateConvertor> m_core;
  int m_sampleType = 2;
  uint32_t m_outputRate = 0;
  uint32_t m_inputRate = 0;
  uint32_t m_gcd = 1;
  std::vector<float> m_floatInput;   // 24-bit samples widened
  std::vector<float> m_floatOutput;  // their converted values
};
