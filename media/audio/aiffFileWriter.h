// aiffFileWriter: writes AIFF files (big-endian samples).
//
// Integer samples go into a plain AIFF file of 54 header bytes: FORM/AIFF, a COMM
// chunk (channels, frames, bits, the rate as an 80-bit extended number) and the SSND
// chunk header with offset and block size 0; the samples follow at byte 54. Plain
// AIFF cannot hold floating-point samples, so float samples (4 bytes per sample) go
// into an AIFF-C file: FORM/AIFC, FVER, a COMM chunk with the compression type "fl32",
// and SSND, with the samples at byte 92. Data of odd length is followed by its pad
// byte when the file is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "media/audio/AudioFileWriterBase.h"

class aiffFileWriter : public AudioFileWriterBase {
 public:
  aiffFileWriter();
  /// Closes an open file as Close does.
  ~aiffFileWriter() override;

  int32_t GetBytesPerSample() const override { return m_bytesPerSample; }
  int32_t GetNumChannels() const override { return m_channels; }
  bool IsBigEndian() const override { return true; }
  bool IsUnsigned8Bit() const override { return false; }

  /// The header length for samples of that width: where the samples start.
  static int32_t HeaderLength(int32_t bytesPerSample);

  /// Creates `path` (an existing file is replaced) with the header for 0 frames.
  /// Logs "AiffWriter:Cannot write to FILE %s" and returns false when it cannot be
  /// created; a short header write closes it.
  bool Create(const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels);
  /// Writes the pad byte of odd data and the header for the frames written, and
  /// closes the file. True when all of it was written.
  bool Close();
  /// Brings the header on disk up to date, closes the file and opens it again
  /// positioned at its end.
  bool RewriteHeaderAndReopen(const char16_t* path);

  uint32_t GetSampleRate() const { return m_sampleRate; }

 protected:
  bool RefreshHeader() override;

 private:
  std::vector<uint8_t> BuildHeader(uint64_t frames) const;
  bool WriteHeaderAt0(int64_t position);

  uint32_t m_sampleRate = 0;
  int32_t m_bytesPerSample = 2;
  int32_t m_channels = 1;
};
