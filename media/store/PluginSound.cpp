#include "media/store/PluginSound.h"

#include <cstring>

#include "base/AutoLockCS.h"
#include "media/audio/SampleFormats.h"
#include "media/store/PluginHolder.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

PluginSound::PluginSound(const Ptr<PluginHolder>& holder, int32_t mediaIndex, int32_t streamIndex)
    : m_plugin(holder), m_mediaIndex(mediaIndex), m_streamIndex(streamIndex) {
  if (!m_plugin || m_plugin->GetPlugin() == nullptr) return;
  PluginStreamFormat format;
  AutoLockCS lock(m_plugin->GetLock());
  if (!m_plugin->GetPlugin()->GetStreamFormat(mediaIndex, streamIndex, format)) return;
  m_numChannels = format.channels;
  m_bitsPerSample = format.bitsPerSample;
  m_sampleRate = format.sampleRate;
  m_byteOrder = format.byteOrder;
  m_numSamples = format.numSamples;
  m_startSample = format.startSample;
  // The plug-in knows the source: it is there to be played.
  SetOnline(true);
}

PluginSound::~PluginSound() = default;

const char* PluginSound::GetClassName() const { return "PluginSound"; }

int32_t PluginSound::GetMediaType() { return 0; }

bool PluginSound::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  path[0] = 0;
  if (!m_plugin || m_plugin->GetPlugin() == nullptr) return false;
  FileFormatPlugin* plugin = m_plugin->GetPlugin();
  const char* first = plugin->GetFirstName();
  const char* second = plugin->GetSecondName();
  const std::u16string a = plat::NarrowToUtf16(first != nullptr ? first : "");
  const std::u16string b = plat::NarrowToUtf16(second != nullptr ? second : "");
  plat::FormatW(path, 260, u"%s: %s embedded media", a.c_str(), b.c_str());
  return true;
}

void PluginSound::GetRate(int32_t& numerator, int32_t& denominator) {
  FrameRate rate;
  rate.FromDouble(m_sampleRate);
  numerator = rate.GetNumerator();
  denominator = rate.GetDenominator();
}

int32_t PluginSound::GetNumChannels() { return m_numChannels; }

bool PluginSound::HasStartTime() { return m_startSample != 0; }

SAMPLE64 PluginSound::GetStartTime() { return SAMPLE64(m_startSample); }

SAMPLE64 PluginSound::GetLengthInSampleTime() { return SAMPLE64(m_numSamples); }

int64_t PluginSound::GetNumSamples() { return m_numSamples; }

int32_t PluginSound::BytesPerSample() { return (m_bitsPerSample + 7) / 8; }

bool PluginSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                        int32_t destinationBytesPerSample) {
  if (!m_plugin || m_plugin->GetPlugin() == nullptr || destination == nullptr || count < 0 ||
      destinationBytesPerSample < 1 || destinationBytesPerSample > 4)
    return false;
  const int64_t destinationBytes = int64_t(count) * destinationBytesPerSample;
  std::memset(destination, 0, size_t(destinationBytes));
  if (count == 0) return true;
  const int64_t position = CurrentTimeDomain().PtuToWholeSamples(start.IsUndefined() ? 0 : start.GetPtu());
  const int32_t width = BytesPerSample();
  FileFormatPlugin* plugin = m_plugin->GetPlugin();
  AutoLockCS lock(m_plugin->GetLock());
  if (width == destinationBytesPerSample) {
    const int32_t error =
        plugin->ReadSamples(destination, destinationBytes, m_mediaIndex, m_streamIndex, channel, position, count);
    if (m_byteOrder != 0) SwapSampleBytes(width, destinationBytes, destination);
    return error == 0;
  }
  if (width < 1 || width > 4) return false;
  const int64_t sourceBytes = int64_t(count) * width;
  uint8_t* scratch = sourceBytes <= INT32_MAX ? m_plugin->GetScratch().GetBuffer(int32_t(sourceBytes)) : nullptr;
  if (scratch == nullptr) return false;
  const int32_t error = plugin->ReadSamples(scratch, sourceBytes, m_mediaIndex, m_streamIndex, channel, position, count);
  bool clipped = false;
  const bool converted = ConvertDataType(scratch, 0, m_byteOrder == 0, m_bitsPerSample, width * 8, destination,
                                         destinationBytesPerSample == 4 ? 1 : 0, true, destinationBytesPerSample * 8,
                                         destinationBytesPerSample * 8, count, &clipped);
  return error == 0 && converted;
}
