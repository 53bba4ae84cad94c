// SegmentedAudioFile: audio that lies in one or more byte ranges ("segments") of a
// larger file, read as if the ranges were one continuous stream of interleaved frames:
// entries of the native container, media of older projects, audio inside other
// containers.
//
// The opener gives the format (rate, width, channels, byte order); nothing is probed.
// Packed 20-bit samples (bits per sample 20, possibly starting half-way into a byte,
// see the start bit) are widened to 3 bytes per sample. Without segments the file
// reads as a plain AudioFile.
//
// Thread safety: each segment piece is a seek and a read under the file's lock, and
// ReadSamplesAt sets the stream position under it. Sequential readers (ReadBytes) of
// one file must not interleave.
#pragma once

#include <cstdint>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/SoundFileInfo.h"

class AutoThreadSafeDynamicBufferPoolAllocator;

class SegmentedAudioFile : public AudioFile {
 public:
  SegmentedAudioFile();
  ~SegmentedAudioFile() override;

  /// Sets the format (no time reference), opens `path` for reading and records its
  /// length; the stream starts at frame 0 and `startBit` bits in.
  bool Open(const char16_t* path, int32_t sampleRate, int32_t bitsPerSample, bool byteSwap, int32_t channels,
            uint16_t startBit = 0);
  /// The same on the file behind another open handle.
  bool Attach(FileHandle handle, int32_t sampleRate, int32_t bitsPerSample, bool byteSwap, int32_t channels);
  /// Appends a byte range. False (with a log line) when the range does not lie within
  /// the file as it was when opened, although it is appended all the same; false
  /// without appending when the list cannot grow.
  bool AddSegment(int64_t fileOffset, int64_t byteCount);

  int64_t GetNumSamples() override;
  uint32_t ReadBytes(void* buffer, uint32_t count) override;
  int32_t ReadSamplesAt(int64_t position, void* buffer, int32_t count) override;
  bool SeekToSample(int64_t position) override;
  bool GetSoundFileInfo(SoundFileInfo* info) override;
  /// Unpacks packed 20-bit samples at the stream position into 3-byte samples;
  /// `count` is the output size (a multiple of 3). The bytes delivered.
  virtual uint32_t Read20BitSamples(void* buffer, uint32_t count);

  int32_t GetSegmentCount() const { return int32_t(m_segments.size()); }
  uint64_t GetPosition64() const { return m_position; }
  uint16_t GetStartBit() const { return m_startBit; }

 private:
  void SetFormat(int32_t sampleRate, int32_t bitsPerSample, bool byteSwap, int32_t channels);
  /// Reads stream bytes [streamPosition, + count) across the segments; the bytes read.
  uint32_t ReadStream(uint64_t streamPosition, uint8_t* buffer, uint32_t count);
  /// The 20-bit unpacking with a pool buffer in hand, under the file's lock.
  uint32_t Unpack20BitLocked(AutoThreadSafeDynamicBufferPoolAllocator& holder, void* buffer, uint32_t count);
  /// Bytes of one sample in the delivered stream (3 for packed 20-bit).
  int32_t OutputBytesPerSample() const { return (m_bitsPerSample + 7) / 8; }

  std::vector<SoundFileSegment> m_segments;
  uint64_t m_position = 0;
  uint64_t m_fileLength = 0;
  uint16_t m_startBit = 0;
};
