// ClipMetadata: what a new audio file says about the take it holds, for the
// broadcast-wave and iXML metadata of recorded and rendered files.
#pragma once

#include <cstdint>
#include <string>

/// The speed and time-stamp values of a take, as the iXML document carries them.
/// Rates are fractions (numerator / denominator).
struct ClipMetadataTiming {
  int32_t timecodeRateNumerator = 25;
  int32_t timecodeRateDenominator = 1;
  int32_t nonDropFrame = 1;  ///< non-zero: the timecode counts every frame ("NDF")
  int32_t fileSampleRateNumerator = 48000;
  int32_t fileSampleRateDenominator = 1;
  int32_t digitizerSampleRateNumerator = 48000;
  int32_t digitizerSampleRateDenominator = 1;
  int32_t timestampSampleRateNumerator = 48000;
  int32_t timestampSampleRateDenominator = 1;
  uint64_t timestampSamplesSinceMidnight = 0;
  int32_t bitDepth = 24;
};

struct ClipMetadata {
  std::u16string project;
  std::u16string tape;
  std::u16string scene;
  std::u16string take;
  std::u16string note;
  ClipMetadataTiming timing;
};
