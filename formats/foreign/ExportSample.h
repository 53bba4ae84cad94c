// ExportSample: one media sample a writer thread takes from an export queue
// (VIDSRCSTREAM, AUDSRCSTREAM): its memory, the bytes it holds and its time stamps in
// units of 100 ns.
#pragma once

#include <cstdint>

struct ExportSample {
  /// The sample's memory (`size` bytes). A video sample without memory borrows the
  /// queued frame itself until the queue is told it was used (VIDSRCSTREAM::ReleaseSample).
  uint8_t* data = nullptr;
  int32_t size = 0;
  /// Bytes filled.
  int32_t actualLength = 0;
  int64_t start = 0;
  int64_t end = 0;
  bool syncPoint = false;
};

/// FillBuffer answers: a sample was filled, or the stream has ended (no sample).
enum ExportFillResult : int32_t { kExportSampleFilled = 0, kExportStreamEnded = 1 };
