// WaveChunkReader: the RIFF/WAVE header reader of the audio file probe.
//
// It walks the chunks of a RIFF/WAVE file that starts at a given offset of an open
// DFile (borrowed: the reader never closes it) and keeps what an audio file needs:
// the "fmt " body as a wave format record (18 bytes plus cbSize extra bytes), the
// position and size of the "data" chunk, the first 612 bytes of "bext" and the 44-byte
// body of the program's own "sav1" chunk (the recorder's track index).
//
// Chunks are found by a walk that honours pad bytes. A file whose "fmt " chunk the walk
// cannot find is scanned byte by byte over its first 4608 bytes; a "fmt " size stored
// big-endian (00 00 00 10, written by one old editor) marks a file whose format fields
// are all big-endian and whose "data" chunk follows "fmt " directly.
//
// Sizes from the file are bounded by the file's length: the data size reported is at
// most the bytes that follow the data offset, and cbSize at most the "fmt " body.
#pragma once

#include <cstdint>
#include <vector>

#include "media/audio/BextChunk.h"

class DFile;

class WaveChunkReader {
 public:
  /// The reader's error codes (GetLastError).
  enum Error : int32_t {
    kNoError = 0,
    kOutOfMemory = 258,
    kCannotOpen = 259,
    kCannotRead = 261,
    kCannotSeek = 263,
    kNotRiffWave = 272,
  };
  /// Wave format tags the readers tell apart.
  enum : uint16_t { kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE };

  WaveChunkReader();
  ~WaveChunkReader();
  WaveChunkReader(const WaveChunkReader&) = delete;
  WaveChunkReader& operator=(const WaveChunkReader&) = delete;

  /// Reads the header of the RIFF/WAVE file at `startOffset` of `file`, which stays
  /// open and owned by the caller. False with GetLastError set when it is not one.
  bool OpenOnFile(DFile& file, int64_t startOffset);
  /// Forgets everything read.
  void Close();

  int32_t GetLastError() const { return m_lastError; }

  int32_t GetNumChannels() const;
  int32_t GetSampleRate() const;
  /// The bits per sample field of the format (for extensible files the container).
  int32_t GetBitsPerSampleField() const;
  /// Bytes per sample of the sample containers: the bits field rounded up to bytes.
  int32_t GetBytesPerSample() const;
  /// The significant bits of each sample: the extensible valid-bits field when there
  /// is one, else the bits field.
  int32_t GetValidBitsPerSample() const;
  /// The format tag, or for an extensible file the tag of its sub-format.
  uint16_t GetFormatTag() const;
  bool IsFloat() const { return GetFormatTag() == kFormatFloat; }
  int32_t GetBlockAlign() const { return m_blockAlign; }
  int32_t GetAvgBytesPerSec() const { return m_avgBytesPerSec; }
  /// The format record: 18 bytes plus cbSize (empty before a successful open).
  const std::vector<uint8_t>& GetFormat() const { return m_format; }
  /// Sample frames: data size / bytes per sample / channels (0 when either is 0).
  uint64_t GetSampleFrames() const;

  uint64_t GetDataOffset() const { return m_dataOffset; }
  /// Bytes of sample data present in the file.
  uint64_t GetDataSize() const { return m_dataSize; }
  /// The size field of the "data" chunk as stored.
  uint32_t GetDataSizeField() const { return m_dataSizeField; }
  /// True when the format fields were stored big-endian (and have been swapped).
  bool IsAvidByteSwapped() const { return m_avid; }

  bool HasBext() const { return m_bextPresent; }
  const uint8_t* GetBextData() const { return m_bext; }
  bool HasSav1() const { return m_sav1Present; }
  const uint8_t* GetSav1Record() const { return m_sav1; }
  /// The 0-based track index of the "sav1" record.
  int32_t GetSav1TrackIndex() const;

 private:
  bool Fail(int32_t error);
  bool ReadFormat(class RiffChunkWalker& walker, int64_t fmtPosition, bool avid);

  std::vector<uint8_t> m_format;
  uint8_t m_bext[kBextBodySize];
  int32_t m_lastError = kNoError;
  int32_t m_blockAlign = 0;
  int32_t m_avgBytesPerSec = 0;
  uint64_t m_dataOffset = 0;
  uint64_t m_dataSize = 0;
  uint32_t m_dataSizeField = 0;
  int64_t m_startOffset = 0;
  bool m_bextPresent = false;
  bool m_sav1Present = false;
  bool m_avid = false;
  uint8_t m_sav1[44];
};
