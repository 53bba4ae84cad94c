// EAFO: the AIFF and AIFF-C header reader of the audio file probe.
//
// It reads a FORM/AIFF or FORM/AIFC file that starts at a given offset of an open
// DFile, or a file it opens itself by path, and keeps the COMM fields (channels, sample
// frames, sample size, sample rate from its 80-bit extended form) and where the SSND
// samples begin. Chunks are walked with their pad bytes. AIFF-C files say how their
// samples are stored: "NONE" and "twos" are big-endian integers, "sowt" little-endian
// integers, "fl32"/"fl64" big-endian floats; other (compressed) kinds are refused.
//
// Sizes from the file are bounded by the file's length: the data length is at most what
// the SSND chunk holds and what the file holds after the data offset.
#pragma once

#include <cstdint>
#include <memory>

class DFile;

class EAFO {
 public:
  EAFO();
  ~EAFO();
  EAFO(const EAFO&) = delete;
  EAFO& operator=(const EAFO&) = delete;

  /// Reads the header of the file at `startOffset` of `file`, which the reader borrows
  /// until Detach or Close (then it never closes it).
  bool OpenOnFile(DFile& file, int64_t startOffset);
  /// Opens `path` for reading on a handle of its own and reads the header at 0. Logs
  /// "EAFO:Cannot read FILE %s" when the file cannot be opened.
  bool OpenPath(const char16_t* path);
  /// Lets go of a borrowed file: closing the reader leaves it open.
  void Detach();
  /// Forgets the header; closes the reader's own file.
  void Close();

  int32_t GetNumChannels() const { return m_channels; }
  uint32_t GetNumSampleFrames() const { return m_frames; }
  /// The sample size field of COMM in bits.
  int32_t GetSampleSizeBits() const { return m_sampleBits; }
  /// Bytes of each stored sample: the sample size rounded up to bytes.
  int32_t GetBytesPerSample() const { return (m_sampleBits + 7) / 8; }
  int32_t GetSampleRate() const { return m_sampleRate; }
  /// The rate as stored, before it is made an integer.
  double GetSampleRateExact() const { return m_sampleRateExact; }
  uint64_t GetDataOffset() const { return m_dataOffset; }
  /// Bytes of sample data: frames x channels x bytes per sample, bounded by the file.
  uint64_t GetDataLength() const { return m_dataLength; }
  bool IsAifc() const { return m_aifc; }
  /// The samples are little-endian ("sowt").
  bool IsSowt() const { return m_sowt; }
  bool IsFloat() const { return m_float; }
  /// The AIFF-C compression type in reading order ("NONE" for plain AIFF).
  uint32_t GetCompressionType() const { return m_compression; }
  /// The 12-byte FORM header, the COMM chunk header and its first 18 bytes, as stored.
  const uint8_t* GetHeader() const { return m_header; }

 private:
  bool ReadHeader(DFile& file, int64_t startOffset);
  bool Fail();

  uint8_t m_header[38] = {};
  std::unique_ptr<DFile> m_own;
  DFile* m_file = nullptr;
  uint64_t m_dataOffset = 0;
  uint64_t m_dataLength = 0;
  double m_sampleRateExact = 0;
  uint32_t m_frames = 0;
  uint32_t m_compression = 0;
  int32_t m_channels = 0;
  int32_t m_sampleBits = 0;
  int32_t m_sampleRate = 0;
  bool m_borrowed = false;
  bool m_aifc = false;
  bool m_sowt = false;
  bool m_float = false;
};
