/*
 * Serves the sound of an import data source as a medium by passing each question on to the
 * attached source. SetDataSource comes first; until it succeeds, fills fail and the other queries
 * give neutral answers, such as rate 1/1 and zero channels.
 */
#include "formats/foreign/ImporterAudioSource.h"

bool ImporterAudioSource::SetDataSource(VAVImportDataSource* source) {
  // A refused source leaves the one attached before in place.
  if (source == nullptr || !source->HasAudio()) return false;
  m_source = source;
  return true;
}

void ImporterAudioSource::GetRate(int32_t& numerator, int32_t& denominator) {
  if (m_source == nullptr) {
    numerator = denominator = 1;
    return;
  }
  m_source->GetAudioRate(numerator, denominator);
}

int32_t ImporterAudioSource::GetNumChannels() { return m_source != nullptr ? m_source->GetAudioChannels() : 0; }

bool ImporterAudioSource::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count,
                                                int32_t channel, int32_t) {
  if (m_source == nullptr || !m_source->HasAudio()) return false;
  return m_source->FillAudio(destination, int64_t(start.GetSamples()), count, channel);
}

SAMPLE64 ImporterAudioSource::GetLengthInSampleTime() {
  if (m_source == nullptr) return SAMPLE64(int64_t(0));
  // The length is the source's picture frame count turned into sample time, not a count of its
  // audio samples.
  return SAMPLE64(FRAME(m_source->GetNumFrames()));
}

int64_t ImporterAudioSource::GetNumSamples() { return int64_t(GetLengthInSampleTime().GetSamples()); }

int32_t ImporterAudioSource::BytesPerSample() { return m_source != nullptr ? m_source->GetAudioBits() / 8 : 2; }
