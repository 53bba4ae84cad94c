// AudioFile: the reader behind every file-backed sound.
//
// An AudioFile is a DFile that knows where the samples of a WAV/BWF, AIFF or AIFF-C
// file lie and how they are stored: sample rate, sample width, channels, byte order,
// the BWF time reference and the recorder track of the program's own "sav1" chunk. It
// learns them lazily: the first query probes the header (RIFF/WAVE first, then
// AIFF/AIFF-C) and reopens the file unbuffered for the audio cache's sector-aligned
// reads. Playback wants those: its reads never wait behind the system's cache. Offline
// work (renders, exports) that reads files from end to end asks for the system's cache
// instead (UseSystemCache): reads then come from memory when the file was read before,
// with read-ahead when it was not.
//
// Samples are delivered as stored, in frames of interleaved channels, except that
// big-endian samples are byte-swapped to little-endian. Bits per sample is always the
// width of the stored sample containers, a multiple of 8 (a 20-bit WAV is read in its
// 3-byte containers; GetValidBitsPerSample tells 20). The format tag is not examined
// beyond telling float samples (IsFloat); 8-bit WAV samples stay unsigned.
//
// Thread safety: the probe and every positioned read (ReadSamplesAt,
// FillBufferWithSamplesUnbuffered) are a seek and a read under the file's own lock,
// so one file serves the cache, engine and profile threads at once. Sequential reads
// (Read, ReadBytes, SeekToSample) belong to one thread.
//
// The virtual operations keep the order of the file interface: slots 0 to 14 are
// DFile's, 15 to 27 follow (see docs/slots.md).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/DFile.h"
#include "base/KriticalSection.h"

struct SoundFileInfo;

class AudioFile : public DFile {
 public:
  AudioFile();
  ~AudioFile() override;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  /// Opens `path` for reading; the header is probed when first needed.
  bool OpenFile(const char16_t* path);
  /// Opens `path` for reading with the audio file beginning `startOffset` bytes in.
  bool OpenAtOffset(const char16_t* path, int32_t startOffset);
  /// Probes the header if that has not been done; true when it is valid.
  bool LoadHeader();
  bool IsHeaderValid() const { return m_headerValid.load(std::memory_order_acquire); }
  /// Reads from now on go through the system's cache, with sequential read-ahead,
  /// rather than unbuffered: for offline work. Called before the file is shared with
  /// other threads (the readers ask IsUnbuffered without the lock).
  void UseSystemCache();
  bool UsesSystemCache() const { return m_systemCache; }

  // Slot 1 --------------------------------------------------------------------------
  /// Reads at the current position (probing first); the bytes read.
  uint32_t Read(void* buffer, uint32_t count) override;

  // Slots 15 to 27 ------------------------------------------------------------------
  virtual int32_t GetBitsPerSample();
  /// Sample frames: data length / channels / (bits / 8); 0 when either is 0.
  virtual int64_t GetNumSamples();
  virtual int32_t GetNumChannels();
  virtual int32_t GetSampleRate();
  /// Overrides the sample rate; true.
  virtual bool SetSampleRate(int32_t rate);
  /// Slot 1 under another name.
  virtual uint32_t ReadBytes(void* buffer, uint32_t count);
  /// Raw audio-CD sectors: never used on this system; 0.
  virtual uint32_t ReadCdSectors(void* buffer, uint32_t count);
  /// Reads `count` frames from frame `position` into `buffer`, which holds count
  /// frames. Frames beyond the samples are zeros. Returns the frames read.
  virtual int32_t ReadSamplesAt(int64_t position, void* buffer, int32_t count);
  /// Reads `count` frames from frame `position` with sector-aligned reads into
  /// `buffer` (of `bufferSize` bytes); `*offset` tells where the first sample lies in
  /// the buffer. Returns the frames read; the rest of the asked range is zeros.
  virtual int32_t FillBufferWithSamplesUnbuffered(int64_t position, int32_t count, void* buffer, uint32_t bufferSize,
                                                  uint32_t sectorSize, uint32_t* offset);
  /// Moves the file position to frame `position`.
  virtual bool SeekToSample(int64_t position);
  virtual bool GetSoundFileInfo(SoundFileInfo* info);
  /// The last-write time of the open file (100 ns units since 1601), 0 when closed.
  virtual uint64_t GetFileTime();
  using DFile::GetFileTime;
  /// The file's length when open, else 0.
  virtual int64_t GetFileLength();

  // Header fields --------------------------------------------------------------------
  uint64_t GetDataOffset() const { return m_dataOffset; }
  uint64_t GetDataLength() const { return m_dataLength; }
  /// BWF time reference in samples since midnight; -1 when the file has none.
  int64_t GetTimeReference() const { return m_timeReference; }
  /// 1-based recorder track from the "sav1" chunk; -1 when none.
  int32_t GetTrackNumber() const { return m_trackNumber; }
  /// The samples are stored big-endian (reads swap them).
  bool IsByteSwapped() const { return m_byteSwap; }
  bool IsFloat() const { return m_float; }
  /// Significant bits of each sample (20 for a 20-bit file in 3-byte containers).
  int32_t GetValidBitsPerSample() const { return m_validBits; }
  int32_t GetStartOffset() const { return m_startOffset; }
  const char16_t* GetPath() const { return m_path; }

 protected:
  /// Bytes of one frame, 0 when the format is unknown.
  int64_t FrameBytes() const { return int64_t(m_channels) * (m_bitsPerSample / 8); }
  /// Reads through slot 1 at `position` until `count` bytes came or nothing more does.
  int64_t ReadAtLocked(int64_t position, uint8_t* buffer, int64_t count);

  bool ProbeLocked();
  /// Tells the system that the file is read from end to end (more read-ahead).
  void AdviseSequential();

  // The header, in the order of the file interface.
  std::atomic<bool> m_headerValid{false};
  uint64_t m_dataOffset = 0;
  uint64_t m_dataLength = 0;
  int32_t m_sampleRate = 0;
  int32_t m_bitsPerSample = 0;
  bool m_byteSwap = false;
  int32_t m_channels = 0;
  int64_t m_timeReference = -1;
  char16_t m_path[260] = {};
  int32_t m_startOffset = 0;
  int32_t m_trackNumber = -1;
  mutable KriticalSection m_lock;
  // Beyond the original header.
  int32_t m_validBits = 0;
  bool m_float = false;
  bool m_systemCache = false;
};
