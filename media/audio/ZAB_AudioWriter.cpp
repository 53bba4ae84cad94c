#include "media/audio/ZAB_AudioWriter.h"

#include <cstdint>

#include "base/DFile.h"
#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "media/store/VSound.h"

namespace {
void NotSupported() { LogMessage("MultiChannel Recording NOT SUPPORTED"); }
}  // namespace

ZAB_AudioWriter::ZAB_AudioWriter() = default;

ZAB_AudioWriter::~ZAB_AudioWriter() { m_zab.Close(); }

int64_t ZAB_AudioWriter::SpaceAvailable() {
  if (m_zab.GetPath().empty()) return 0;
  const int64_t free = DFile::SpaceAvailableInFolder(m_zab.GetPath().c_str());
  if (free <= 0) {
    LogMessage("WindowsDevice::GetFreeDeviceSpace - Could not retrieve free drive space. Error = %d", 0);
    return -1;
  }
  return free;
}

uint64_t ZAB_AudioWriter::GetRemainingSamplesAvailable(int32_t, int32_t, int32_t*) { return 0; }

bool ZAB_AudioWriter::Open(int32_t numChannels, uint32_t sampleRate, int32_t bytesPerSample, const MediaGuid* guids,
                           int32_t, bool, int32_t trackNumber, const char16_t*) {
  if (numChannels != 1) {
    NotSupported();
    return false;
  }
  m_guid = guids != nullptr ? guids[0] : MediaGuid();
  m_writeFailed = false;
  if (!m_zab.OpenNewAudioRecording(true, sampleRate, bytesPerSample, 1, trackNumber)) return false;
  // The media store knows an entry only as the container's identity with the entry's
  // index (that is what a scan of the folder finds after a restart): the take is
  // named so, whatever identity the caller had made for it.
  m_guid = m_zab.GetGuid().WithChannel(uint32_t(m_zab.GetEntryCount() - 1));
  return true;
}

bool ZAB_AudioWriter::Close(const SinkMetadata*, const char16_t*) {
  const bool ok = CloseRecording();
  m_zab.Close();
  return ok;
}

bool ZAB_AudioWriter::CloseRecording() {
  // A take cut short by a failed write is still listed with what reached the file; the
  // result says that it was cut short.
  const bool ok = m_zab.CloseRecording();
  const bool failed = m_writeFailed;
  m_writeFailed = false;
  return ok && !failed;
}

void ZAB_AudioWriter::Abort() {
  m_zab.AbortRecording();
  m_writeFailed = false;
}

bool ZAB_AudioWriter::WriteSamples(int32_t channel, const void* samples, int64_t count, int32_t bytesPerSample,
                                   int32_t) {
  if (channel != 0) {
    NotSupported();
    return false;
  }
  if (m_writeFailed) {
    LogMessage("Cant write samples due to file error");
    return false;
  }
  const ZabEntry* entry = m_zab.GetOpenEntry();
  const int32_t e = entry != nullptr ? entry->bytesPerSample : 0;
  const void* block = samples;
  if (bytesPerSample != -1 && bytesPerSample != e && e != 0) {
    LogMessage("bit depth converting");
    uint8_t* out = count >= 0 && count * e <= INT32_MAX ? m_conversion.GetBuffer(int32_t(count * e)) : nullptr;
    if (out == nullptr) return false;
    if (!ConvertDataType(const_cast<void*>(samples), bytesPerSample == 4 ? 1 : 0, true, bytesPerSample * 8,
                         bytesPerSample * 8, out, e == 4 ? 1 : 0, true, e * 8, e * 8, count, nullptr)) {
      return false;
    }
    block = out;
  }
  if (m_zab.WriteAudio(block, count)) return true;
  if (entry != nullptr) {
    // A full disk or a failed write ends the take: later blocks are refused, and the
    // entry keeps what reached the file.
    m_writeFailed = true;
    LogPermanentMessage("ZAB_AudioWriter: writing the take failed (disk full?); it stops with the %I64d bytes "
                        "written so far",
                        m_zab.GetOpenEntry()->bytes);
  }
  return false;
}

bool ZAB_AudioWriter::WriteInterleavedSamples(const void*, int64_t, int32_t) {
  NotSupported();
  return false;
}

bool ZAB_AudioWriter::OpenChannel(const SinkChannelRecord&) {
  NotSupported();
  return false;
}

void ZAB_AudioWriter::CloseChannel(int32_t, const SAMPLE64*, const SinkMetadata*, const char16_t*) { NotSupported(); }

MediaGuid ZAB_AudioWriter::GetChannelGuid(int32_t) { return m_guid; }
