// The settings a caller may give the sample-rate converter wrappers.
#pragma once

#include <cstdint>

struct SampleRateConvertorSettings {
  enum Kind : int32_t {
    kDefaults = 0,     ///< keep the converter's defaults
    kHighQuality = 1,  ///< automatic passband, beta 12, 100 taps per side
    kCustom = 2,       ///< the values below
    /// libsamplerate (MultiChannelSampleRateConvertor only): the converter named by
    /// `libSampleRateConverter`, every channel of the block in one stream of floats.
    kLibSampleRate = 3,
  };
  int32_t kind = kDefaults;
  int32_t passband = 0;  ///< passband edge in Hz (kCustom; 0 = automatic)
  double beta = 12.0;    ///< Kaiser window beta (kCustom)
  int32_t taps = 50;     ///< taps per side (kCustom)
  int32_t libSampleRateConverter = 0;  ///< libsamplerate's converter type (kLibSampleRate; 0 best sinc)
};

class SampleRateConvertor;

/// Sets up one converter core for a stream of the given sample type (1, 2, 3 or 4
/// bytes per sample) and rates, with the settings or the defaults.
void SetUpSampleRateConvertorCore(SampleRateConvertor& core, int sampleType, uint32_t inputRate,
                                  uint32_t outputRate, const SampleRateConvertorSettings* settings);
