// PluginSound: one audio stream delivered by a file-format plug-in.
//
// The sound asks the plug-in for the stream's format when it is made and passes every
// read to it, serialised by the holder's lock, converting to the caller's format when
// the widths differ. It is online when the plug-in described it; without a plug-in, or
// for a source the plug-in does not know, it is offline with its defaults (one channel,
// 16 bits, 48000 Hz, no samples).
#pragma once

#include <cstdint>

#include "media/store/VSound.h"

class PluginHolder;

class PluginSound : public VSound {
 public:
  PluginSound(const Ptr<PluginHolder>& holder, int32_t mediaIndex, int32_t streamIndex);
  ~PluginSound() override;

  const char* GetClassName() const override;
  int32_t GetMediaType() override;
  /// "first: second embedded media" with the plug-in's two names.
  bool GetFilename(char16_t* path) override;
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  bool HasStartTime() override;
  SAMPLE64 GetStartTime() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;

 private:
  Ptr<PluginHolder> m_plugin;
  int32_t m_mediaIndex;
  int32_t m_streamIndex;
  int64_t m_numSamples = 0;
  int32_t m_numChannels = 1;
  int32_t m_bitsPerSample = 16;
  double m_sampleRate = 48000.0;
  int64_t m_startSample = 0;
  int32_t m_byteOrder = 2;
};
