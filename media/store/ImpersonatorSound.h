// ImpersonatorSound: a silent stand-in for media that a project names but that is
// not there. It reports the format of the absent media (its SoundFileInfo), reads
// zeros and stays offline.
#pragma once

#include <cstdint>

#include "media/audio/SoundFileInfo.h"
#include "media/store/VSound.h"

class ImpersonatorSound : public VSound {
 public:
  ImpersonatorSound();
  ~ImpersonatorSound() override;

  /// Takes the name, the description (null: the default one), a tag and the
  /// identity; the sound is offline.
  void Setup(const char16_t* name, const SoundFileInfo* info, int32_t tag, const MediaGuid& guid);

  const char* GetClassName() const override;
  int32_t GetMediaType() override;
  bool GetFilename(char16_t* path) override;
  bool GetSoundFileInfo(SoundFileInfo& info) override;
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  /// Zeros; true.
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;

  int32_t GetTag() const { return m_tag; }

 private:
  SoundFileInfo m_info;
  char16_t m_name[260] = {};
  int32_t m_tag = 0;
};
