/*
 * Takes 16-bit sample values in blocks and passes them to a WAV writer as whole sample frames.
 * Initialise only keeps the path, and Start creates the file from that path and the stored format,
 * so the path has to come first. NextAudio needs an open writer. A failed write is remembered
 * until the next Start, and Stop reports it.
 */
#include "formats/foreign/AudioOnlyExporter.h"

#include <cmath>

#include "base/Log.h"

AudioOnlyExporter::AudioOnlyExporter() = default;

AudioOnlyExporter::~AudioOnlyExporter() { m_writer.Close(); }

bool AudioOnlyExporter::Initialise(const char16_t* path, int32_t) {
  // Cut to 259 characters; a null path becomes an empty one, which Start refuses.
  m_path = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  return true;
}

bool AudioOnlyExporter::Start(double, int32_t, FRAME, bool) { return Start(); }

bool AudioOnlyExporter::Start() {
  if (m_path.empty()) {
    LogMessage("No filename");
    return false;
  }
  m_writer.Close();
  m_writeFailed = false;
  if (m_channels <= 0 || m_sampleRate <= 0 ||
      !m_writer.Create(waveFileWriter::kPlain, m_path.c_str(), uint32_t(m_sampleRate), m_bytesPerSample, m_channels)) {
    LogMessage("Couldnt open file for audio export");
    SetLastError("the sound file cannot be created");
    return false;
  }
  return true;
}

int32_t AudioOnlyExporter::SetAudioFormat(int32_t channels, int32_t rate, double ms) {
  // A format change during a recording closes the file and creates it again at the same path with
  // the new format; 1 means that failed.
  const bool wasOpen = m_writer.IsOpen();
  if (wasOpen) m_writer.Close();
  m_channels = channels;
  m_sampleRate = rate;
  // NaN, infinite, negative and huge lengths become 0, which also keeps the conversion to int32_t
  // in range.
  m_bufferMs = std::isfinite(ms) && ms > 0 && ms < 1e6 ? int32_t(ms) : 0;
  if (wasOpen) return Start() ? 0 : 1;
  return 0;
}

void AudioOnlyExporter::GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) {
  if (channels != nullptr) *channels = m_channels;
  if (rate != nullptr) *rate = m_sampleRate;
  if (ms != nullptr) *ms = m_bufferMs;
  // 48000 Hz, 100 ms and 2 channels give 48000 x 100 x 2 x 2 / 1000 = 19200 bytes; the product is
  // formed in 64 bits.
  if (bytes != nullptr)
    *bytes = m_sampleRate == 0 ? 0 : int32_t(int64_t(m_sampleRate) * m_bufferMs * m_channels * 2 / 1000);
}

int32_t AudioOnlyExporter::NextAudio(const int16_t* samples, int32_t values) {
  if (m_channels == 0) {
    LogMessage("ERROR - no channels");
    return 1;
  }
  if (!m_writer.IsOpen() || values < 0 || (values > 0 && samples == nullptr)) return 1;
  // Start refuses a channel count below 1, so the divisor is positive while the writer is open.
  // Five values in two channels make 2 frames; the odd value is not written.
  const uint64_t frames = uint64_t(values / m_channels);
  if (frames == 0) return 0;
  if (!m_writer.WriteBlock(const_cast<int16_t*>(samples), frames)) {
    m_writeFailed = true;
    SetLastError("the sound file cannot be written");
    return 1;
  }
  return 0;
}

bool AudioOnlyExporter::Stop() {
  // Without an open file the answer rests on the remembered write failure alone.
  if (!m_writer.IsOpen()) return !m_writeFailed;
  const bool closed = m_writer.Close();
  return closed && !m_writeFailed;
}

void AudioOnlyExporter::Abort() { m_writer.Close(); }
