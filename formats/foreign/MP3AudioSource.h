// MP3AudioSource: a sound medium that plays an MP3 file directly, decoding on demand
// through an MP3READER_IMPL of its own.
//
// Every source reads through the one process-wide MP3 component. Fills seek the
// reader to the sample asked for (libmpg123's frame index makes that exact for tagged
// and variable-bit-rate files), with a run-in of up to 9,216 frames decoded and
// dropped, unless it is already there, so consecutive fills decode straight on.
// Samples past the end of the file are silence.
//
// Registered with the class registry as "MP3AudioSource". Thread use: each source
// serialises its operations on its own lock; sources may be filled on different
// threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "base/DynamicBuffer.h"
#include "base/KriticalSection.h"
#include "media/store/VSound.h"

class MP3READER_IMPL;
class MP3RW_IMPL;

class MP3AudioSource : public VSound {
 public:
  MP3AudioSource();
  ~MP3AudioSource() override;

  static Ptr<VObject> Create();
  /// The process-wide component all sources open their readers through.
  static MP3RW_IMPL& SharedComponent();

  /// "MP3AudioSource".
  const char* GetClassName() const override;
  /// 0 (sound).
  int32_t GetMediaType() override;
  bool GetFilename(char16_t* path) override;
  /// The file's rate over 1; 48000/1 without a file.
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  /// 0 without a file.
  int32_t GetNumChannels() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  /// 2 (also without a file).
  int32_t BytesPerSample() override;
  /// Opens a reader on the file (the previous one is closed); true when it opened.
  bool SetFilename(const char16_t* path) override;
  /// Slot 31: false.
  virtual bool SetOption(int32_t value);

 private:
  /// Reads `samples` interleaved samples from frame `position` into `target`; the part
  /// past the end of the file is cleared.
  bool Decode(int64_t position, int32_t samples, uint8_t* target);

  KriticalSection m_lock;
  MP3READER_IMPL* m_reader = nullptr;
  std::u16string m_path;
  int64_t m_nextFrame = -1;  // where the reader stands; -1 unknown
  DynamicBuffer m_decoded;
  DynamicBuffer m_channel;
  DynamicBuffer m_preRoll;
};
