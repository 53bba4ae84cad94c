// ImporterAudioSource: the sound of an import data source as a sound medium; every
// query goes to the data source (not owned).
#pragma once

#include "formats/foreign/VAVImportDataSource.h"
#include "media/store/VSound.h"

class ImporterAudioSource : public VSound {
 public:
  ImporterAudioSource() = default;
  const char* GetClassName() const override { return "ImporterAudioSource"; }

  /// Attaches `source` when it has sound; answers that.
  bool SetDataSource(VAVImportDataSource* source);

  int32_t GetMediaType() override { return 0; }
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t bytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;

 private:
  VAVImportDataSource* m_source = nullptr;
};
