/*
 * Finds out which of two header readers accepts a file and answers questions about its format from
 * that one. Open sets m_kind, and the getters choose the reader by it, falling back to fixed
 * defaults while it is kNone. The RIFF/WAVE reader works on m_file, so the two stay open together
 * until Close.
 */
#include "media/audio/AudioFormatProbe.h"

#include "base/DFile.h"
#include "media/audio/EAFO.h"
#include "media/audio/WaveChunkReader.h"

AudioFormatProbe::AudioFormatProbe()
    : m_aiff(std::make_unique<EAFO>()), m_wave(std::make_unique<WaveChunkReader>()), m_file(std::make_unique<DFile>()) {}

AudioFormatProbe::~AudioFormatProbe() { Close(); }

void AudioFormatProbe::Close() {
  // The readers are closed before m_file, which the wave reader was opened on.
  m_aiff->Close();
  m_wave->Close();
  m_file->Close();
  m_kind = kNone;
}

bool AudioFormatProbe::Open(const char16_t* path) {
  Close();
  if (m_aiff->OpenPath(path)) {
    m_kind = kAiff;
    return true;
  }
  if (path != nullptr && m_file->Open(path, 1, true) && m_wave->OpenOnFile(*m_file, 0)) {
    m_kind = kRiffWave;
    return true;
  }
  // The wave attempt may have opened m_file and then failed on its content, so everything is
  // released again.
  Close();
  return false;
}

int32_t AudioFormatProbe::GetNumChannels() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetNumChannels();
    case kAiff: return m_aiff->GetNumChannels();
    default: return 0;
  }
}

int32_t AudioFormatProbe::GetBytesPerSample() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetBytesPerSample();
    case kAiff: return m_aiff->GetBytesPerSample();
    default: return 2;
  }
}

int32_t AudioFormatProbe::GetSampleRate() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetSampleRate();
    case kAiff: return m_aiff->GetSampleRate();
    default: return 44100;
  }
}

uint64_t AudioFormatProbe::GetDataLength() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetDataSize();
    case kAiff: return m_aiff->GetDataLength();
    default: return 0;
  }
}

uint64_t AudioFormatProbe::GetDataOffset() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetDataOffset();
    case kAiff: return m_aiff->GetDataOffset();
    default: return 0;
  }
}

uint64_t AudioFormatProbe::GetNumSampleFrames() const {
  switch (m_kind) {
    case kRiffWave: return m_wave->GetSampleFrames();
    case kAiff: {
      const uint64_t frameBytes = uint64_t(m_aiff->GetNumChannels()) * uint64_t(m_aiff->GetBytesPerSample());
      // Stereo 24-bit data of 1000 bytes gives 1000 / 6 = 166 frames; a partial frame at the end
      // isn't counted.
      return frameBytes == 0 ? 0 : m_aiff->GetDataLength() / frameBytes;
    }
    default: return 0;
  }
}

bool AudioFormatProbe::IsBigEndian() const { return m_kind == kAiff && !m_aiff->IsSowt(); }

bool AudioFormatProbe::HasBext() const { return m_kind == kRiffWave && m_wave->HasBext(); }

int32_t AudioFormatProbe::GetBwfLevel() const {
  // A sav1 chunk alone doesn't count: without bext the level is 0.
  if (!HasBext()) return 0;
  return m_wave->HasSav1() ? 2 : 1;
}
