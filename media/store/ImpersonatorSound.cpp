/*
 * Answers sound queries from a stored format description, without opening a file. Setup fills the
 * name, description, tag and identity that later queries draw on; until then the defaults answer.
 * Sample reads yield silence in the caller's layout.
 */
#include "media/store/ImpersonatorSound.h"

#include <cstring>

#include "platform/WinText.h"

ImpersonatorSound::ImpersonatorSound() = default;

ImpersonatorSound::~ImpersonatorSound() = default;

void ImpersonatorSound::Setup(const char16_t* name, const SoundFileInfo* info, int32_t tag, const MediaGuid& guid) {
  plat::WideCopy(m_name, 260, name != nullptr ? name : u"");
  m_info = info != nullptr ? *info : SoundFileInfo();
  m_tag = tag;
  m_guid = guid;
  SetOnline(false);
}

const char* ImpersonatorSound::GetClassName() const { return "ImpersonatorSound"; }

int32_t ImpersonatorSound::GetMediaType() { return 0; }

bool ImpersonatorSound::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  plat::WideCopy(path, 260, m_name);
  return true;
}

bool ImpersonatorSound::GetSoundFileInfo(SoundFileInfo& info) {
  info = m_info;
  return true;
}

void ImpersonatorSound::GetRate(int32_t& numerator, int32_t& denominator) {
  numerator = m_info.rateNumerator;
  denominator = m_info.rateDenominator;
}

int32_t ImpersonatorSound::GetNumChannels() { return m_info.channels; }

bool ImpersonatorSound::FillBufferWithSamples(void* destination, const SAMPLE64&, int32_t count, int32_t,
                                              int32_t destinationBytesPerSample) {
  // The product is taken in 64 bits because count times sample size can exceed 32 bits; an empty
  // or null request still succeeds.
  if (destination != nullptr && count > 0 && destinationBytesPerSample > 0)
    std::memset(destination, 0, size_t(int64_t(count) * destinationBytesPerSample));
  return true;
}

SAMPLE64 ImpersonatorSound::GetLengthInSampleTime() { return SAMPLE64(GetNumSamples()); }

int64_t ImpersonatorSound::GetNumSamples() { return m_info.length; }

// Rounds up to whole bytes: 12 bits give 19 / 8 = 2, 24 bits give 31 / 8 = 3.
int32_t ImpersonatorSound::BytesPerSample() { return (m_info.bitsPerSample + 7) / 8; }
