// MxfToWave: every sound track of an MXF file copied into its own WAV file, named
// OUTBASE_00.wav, OUTBASE_01.wav ... across all packages of the file in order.
// Each file is written beside its name and renamed into place when whole; when a
// package fails, the files made for it are removed and no later package is copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MxfToWaveResult {
  bool ok = false;
  int32_t files = 0;  // files written
  std::vector<std::u16string> paths;
  std::string error;
};

MxfToWaveResult MxfToWave(const char16_t* mxfPath, const std::u16string& outputBase);
