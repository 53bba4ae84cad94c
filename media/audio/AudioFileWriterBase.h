// AudioFileWriterBase: what the WAV/BWF and AIFF writers share: the open file, the
// sample counters, the 4 GiB limit and the sample write.
//
// A writer writes its header when the file is created, appends raw interleaved frames
// and rewrites the header with the final sizes when the file is closed. Between the
// two, the header on disk is brought up to date after the first block and then after
// every further second of audio (SetHeaderRefreshInterval), so a recording cut short
// by a crash reads back with everything up to the last refresh.
//
// Samples arrive in the program's formats (bytes per sample 1, 2, 3 = signed
// little-endian integers, 4 = float) and are turned into the file's in place: 8-bit
// WAV samples get their sign flipped (the file holds them unsigned) and samples of a
// big-endian file are byte-swapped. The caller's buffer is modified.
//
// The virtual operations keep their slot order (docs/slots.md). A writer has no lock:
// one thread at a time uses it (a sink's writer thread or an export).
#pragma once

#include <cstdint>

#include "base/DFile.h"

class AudioFileWriterBase {
 public:
  /// The data of a file may end no further than this many bytes from its start.
  static constexpr uint64_t kMaxFileBytes = 0xFFFF0000ull;

  AudioFileWriterBase();
  virtual ~AudioFileWriterBase();
  AudioFileWriterBase(const AudioFileWriterBase&) = delete;
  AudioFileWriterBase& operator=(const AudioFileWriterBase&) = delete;

  // Slots 0 to 3 ----------------------------------------------------------------------
  virtual int32_t GetBytesPerSample() const = 0;
  virtual int32_t GetNumChannels() const = 0;
  virtual bool IsBigEndian() const = 0;
  /// 8-bit samples are stored unsigned.
  virtual bool IsUnsigned8Bit() const = 0;

  /// The most sample frames the file may hold: (0xFFFF0000 - data start) / min(bytes
  /// per sample, the writer's) / channels - 1; 0 (logged) when either is 0.
  uint64_t GetMaxSampleCount(int32_t bytesPerSample) const;
  /// Writes `frames` interleaved frames of `bytesPerSample` from `buffer` (changed in
  /// place, see above). False when closed, when the block would pass the limit (then
  /// nothing is written) or when not every byte reached the file; the counters then
  /// count the whole frames that did, and the next block follows them.
  bool WriteSamples(void* buffer, uint64_t frames, int32_t bytesPerSample);
  /// WriteSamples with the writer's own bytes per sample.
  bool WriteBlock(void* buffer, uint64_t frames);
  /// Writes `frames` silent frames through `buffer` (of `bufferSize` bytes, zeroed
  /// here) in pieces; the same limit and counting as WriteSamples.
  bool WriteSilentSamples(uint64_t frames, void* buffer, uint32_t bufferSize);
  // Writing in place, from several threads at once -----------------------------------
  // A new file whose length is known can be written by several threads, each its own
  // stretch of frames at its place: BeginWritingAt once, WriteSamplesAt from any thread
  // (stretches that do not overlap), then CountFramesWrittenAt before Close. Only for
  // samples the file takes as they are (no 8-bit WAV, no big-endian file): the
  // caller's buffer is never changed. (The room is taken as the writes go: setting it
  // aside first on one thread measured slower than the threads' own writes.)

  /// Whether WriteSamplesAt takes samples of `bytesPerSample` for this file.
  bool CanWriteSamplesAt(int32_t bytesPerSample) const;
  /// Whether `frames` frames written in place fit the file: false when the file is
  /// closed, the frames pass the limit or this file cannot be written in place.
  bool BeginWritingAt(uint64_t frames) const;
  /// Writes `frames` interleaved frames of the writer's bytes per sample at frame
  /// `frame` of the data, without moving the file position or the counters. Safe on
  /// several threads at once. False unless every byte reached the file.
  bool WriteSamplesAt(uint64_t frame, const void* buffer, uint64_t frames) const;
  /// Counts the first `frames` frames, written in place, as written and moves the
  /// file position after them (where a further WriteSamples would go).
  bool CountFramesWrittenAt(uint64_t frames);

  /// Moves the file position; true when it is at `offset` afterwards.
  bool SetCurrentFilePosition(int64_t offset, int method);
  int64_t GetFilePosition();

  bool IsOpen() const { return m_file.IsOpen(); }
  /// Frames written since the file was created, or the frame a reopened file was
  /// sought to plus those written after it.
  uint64_t GetSamplesWritten() const { return m_samplesWritten; }
  /// Every frame this writer has written to the file.
  uint64_t GetTotalSamplesWritten() const { return m_totalSamplesWritten; }
  /// The frames a reopened file held before; 0 for a new file.
  uint64_t GetExistingSampleCount() const { return m_existingSamples; }
  /// The file position of the first sample.
  int64_t GetDataStart() const { return m_dataStart; }
  /// The frames after which the header on disk is brought up to date again while the
  /// file is written; 0 never. Each new file starts with one second of its rate.
  void SetHeaderRefreshInterval(uint64_t frames) { m_headerRefreshInterval = frames; }
  uint64_t GetHeaderRefreshInterval() const { return m_headerRefreshInterval; }

 protected:
  /// Rewrites the header on disk for the frames written so far and puts the file
  /// position back where it was. Writers that can, do; the base does nothing.
  virtual bool RefreshHeader() { return true; }
  /// Bytes of one frame.
  int64_t FrameBytes() const { return int64_t(GetNumChannels()) * GetBytesPerSample(); }
  /// Frames the data holds now: the larger of the frames written and those a
  /// reopened file held.
  uint64_t DataFrames() const { return m_samplesWritten > m_existingSamples ? m_samplesWritten : m_existingSamples; }
  /// Forgets the counters of the last file (a new one is being opened).
  void ResetCounters(uint64_t existingFrames, uint32_t sampleRate);
  /// Writes `count` bytes; on a short write advances the counters by the whole frames
  /// that reached the file and moves back to the end of the last of them.
  bool WriteFrames(const void* bytes, uint64_t frames, int64_t frameBytes, const char* failure);
  void AfterWrite();

  uint64_t m_samplesWritten = 0;
  DFile m_file;
  int64_t m_dataStart = 0;
  uint64_t m_existingSamples = 0;
  uint64_t m_totalSamplesWritten = 0;
  uint64_t m_headerRefreshInterval = 0;
  uint64_t m_nextHeaderRefresh = 0;
};
