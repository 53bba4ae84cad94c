// BaseWaveSound: a sound whose questions the audio file underneath answers, and the
// sample reads of every file-backed sound.
//
// FillBufferWithSamples delivers one channel of the file in the caller's sample
// format. Two debug switches choose how ("FillBuffer - Diagnose", then "FillBuffer -
// Use NoCache", which is on by default): the direct read from the file, the cached
// read through the block cache of sample data (SampleBlockCache.h), or the comparing
// read, which runs both and reports any difference. All three deliver the same
// samples.
//
// Working buffers come from four process-wide pools of five buffers, always taken in
// the same order (the two comparison pools, then the read pool, then the extraction
// pool), so readers on many threads never wait on each other in a circle.
//
// Thread use: reads may run on any number of threads at once; the file serialises
// its own seeks and reads.
#pragma once

#include <cstdint>

#include "media/store/VSound.h"

class AudioFile;

class BaseWaveSound : public VSound {
 public:
  BaseWaveSound();
  ~BaseWaveSound() override;

  /// "VSound".
  const char* GetClassName() const override;

  bool GetFilename(char16_t* path) override;
  bool GetSoundFileInfo(SoundFileInfo& info) override;
  /// The file's rate over 1; 48000/1 without a file.
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  uint64_t GetLastWriteTime() override;
  int64_t GetFileLength() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  /// 3 for 20-bit files, else bits per sample / 8.
  int32_t BytesPerSample() override;
  bool IsOpen() override;

  // Slot 31 ------------------------------------------------------------------------
  /// The file under the sound, or null.
  virtual AudioFile* GetAudioFile() = 0;

  /// Every channel of `count` frames from frame `position` with one read of the file:
  /// channel c into `destinations[c]`, each as FillBufferWithSamples delivers it (the
  /// direct read). For readers of all channels at once (an export), which would
  /// otherwise read the file once per channel. False as FillBufferWithSamples.
  bool ReadAllChannels(uint8_t* const* destinations, int64_t position, int32_t count,
                       int32_t destinationBytesPerSample);

  /// The three reads, for tests and the comparing read. `position` is a sample frame.
  enum class ReadPath { kDirect, kCached, kCompare };
  bool ReadSamples(ReadPath path, void* destination, int64_t position, int32_t count, int32_t channel,
                   int32_t destinationBytesPerSample);

 protected:
  /// 8-bit samples of the file are stored unsigned (WAV); AIFF stores them signed.
  bool m_unsigned8Bit = true;

 private:
  struct Format;
  bool GetFormat(Format& format);
  /// The byte that codes silence in the file: 0x80 for unsigned 8-bit samples, else 0.
  static uint8_t SilenceByte(const Format& format);
  bool DirectRead(const Format& format, uint8_t* destination, int64_t position, int32_t count, int32_t channel,
                  int32_t destinationBytesPerSample);
  bool CachedRead(const Format& format, uint8_t* destination, int64_t position, int32_t count, int32_t channel,
                  int32_t destinationBytesPerSample);
  bool CompareRead(const Format& format, uint8_t* destination, int64_t position, int32_t count, int32_t channel,
                   int32_t destinationBytesPerSample);
  /// Reads `count` frames in pieces and converts them, without the cache.
  bool ReadInPieces(const Format& format, uint8_t* destination, int64_t position, int32_t count, int32_t channel,
                    int32_t destinationBytesPerSample);
};
