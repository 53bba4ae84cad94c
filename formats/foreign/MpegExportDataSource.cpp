/*
 * Writes coded frames to a file back to back, with no header or index of its own. SetFrameSize
 * must come before Initialise, which checks the stored size against the format; Start then opens
 * the file, NextFrame appends to it and Stop or Abort closes it.
 */
#include "formats/foreign/MpegExportDataSource.h"

#include "base/DFile.h"
#include "base/Log.h"
#include "runtime/VUI.h"

MpegExportDataSource::MpegExportDataSource() = default;

MpegExportDataSource::~MpegExportDataSource() = default;

bool MpegExportDataSource::Initialise(const char16_t* path, int32_t pixelFormat) {
  // D-10 frames of 625 lines are 720 x 576, of 525 lines 720 x 480; anything else is
  // refused and leaves the sink as it was.
  const bool fits = (pixelFormat == kExportD10_625 && m_width == 720 && m_height == 576) ||
                    (pixelFormat == kExportD10_525 && m_width == 720 && m_height == 480);
  if (!fits) return false;
  m_pixelFormat = pixelFormat;
  // A null path becomes empty, which Start refuses; longer paths are cut to 259 UTF-16 units.
  m_path = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  return true;
}

void MpegExportDataSource::SetFrameSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void MpegExportDataSource::GetFrameSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

int32_t MpegExportDataSource::SetAudioFormat(int32_t channels, int32_t rate, double ms) {
  m_channels = channels;
  m_sampleRate = rate;
  m_bufferMs = ms;
  return 0;
}

void MpegExportDataSource::GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) {
  if (channels != nullptr) *channels = m_channels;
  if (rate != nullptr) *rate = m_sampleRate;
  if (ms != nullptr) *ms = m_bufferMs;
  // Two bytes per sample: 100 ms at 48000 Hz in 2 channels gives 19200 bytes.
  if (bytes != nullptr) *bytes = int32_t(m_bufferMs * m_sampleRate * m_channels * 2 / 1000);
}

bool MpegExportDataSource::Start(double, int32_t, FRAME, bool) {
  m_file = std::make_unique<DFile>();
  m_frames = 0;
  if (m_path.empty() || !m_file->Open(m_path.c_str(), 2)) {
    LogMessageW(u"MpegExportDataSource::Start: failed to open %s", m_path.c_str());
    // Without a file object, NextFrame answers kSinkWriteFailed instead of writing.
    m_file.reset();
    return false;
  }
  return true;
}

int32_t MpegExportDataSource::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t, int32_t,
                                        int32_t) {
  if (!m_file || !m_file->IsOpen()) return kSinkWriteFailed;
  if (pixelFormat != m_pixelFormat) return kSinkMismatch;
  if (data == nullptr || size < 0) return kSinkMismatch;
  int32_t length = size;
  const int32_t t = m_nullPadThreshold;
  // With threshold 1000, a 1200-byte frame ending in 150 zeros is written as 1050 bytes; a
  // threshold of 0 turns trimming off.
  if (t != 0 && t < size && size > 0) {
    while (length > t && data[length - 1] == 0) --length;
    if (length != size) LogMessage("Removing null pad from mpeg frame. Change frame size to %d", length);
  }
  // The limit applies to the trimmed length, and 0 means no limit.
  if (m_maxFrameSize != 0 && length > m_maxFrameSize) {
    LogMessage("MpegExportDataSource::NextFrame: Frame too large: %d", length);
    UserWarning(u"IMX Mpeg Export: Frame is too large");
    return kSinkFrameTooLarge;
  }
  if (!m_file->Write(data, uint32_t(length))) return kSinkWriteFailed;
  ++m_frames;
  return kSinkDone;
}

bool MpegExportDataSource::Stop() {
  if (m_file) m_file->Close();
  m_file.reset();
  return true;
}

void MpegExportDataSource::Abort() { Stop(); }
