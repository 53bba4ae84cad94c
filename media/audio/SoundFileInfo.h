// SoundFileInfo: the description of a file-backed sound that its file gives the media
// store: format, length, start time, recorder track and the byte ranges of its samples.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Sample64.h"

/// One byte range of sample data in a file.
struct SoundFileSegment {
  int64_t fileOffset = 0;
  int64_t byteLength = 0;
};

struct SoundFileInfo {
  bool bigEndian = false;
  int32_t bitsPerSample = 16;
  bool isFloat = false;
  int32_t channels = 1;
  int32_t rateNumerator = 48000;
  int32_t rateDenominator = 1;
  int64_t length = 0;           ///< sample frames
  int32_t reserved = 0;         ///< left 0 by the audio files
  SAMPLE64 startTime;           ///< the time of the first sample, 0 when the file has none
  int32_t trackNumber = -1;     ///< 1-based recorder track, -1 when none
  int32_t segmentCount = 0;
  std::vector<SoundFileSegment> segments;
};
