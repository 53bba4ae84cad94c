/*
 * Passes exported frames and sound to a QuickTimeFileWriter, checking them against the format and
 * size agreed beforehand. Initialise opens the movie, Start makes the video track from the stored
 * size and compression settings, and SetAudioFormat makes the sound track; NextFrame and NextAudio
 * then feed them until Stop or Abort. Settings must therefore be in place before the call that
 * uses them. Writer errors are copied into the sink's last error.
 */
#include "formats/foreign/QTExportDataSource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/Log.h"
#include "platform/NativePath.h"

namespace {

std::mutex g_qtExportLock;
std::unique_ptr<QTExportDataSource> g_qtExportSink;

}  // namespace

QTExportDataSource::QTExportDataSource() : m_codecType(QuickTimeCode("2vuy")) {}

QTExportDataSource::~QTExportDataSource() { m_writer.Discard(); }

// The sink stays owned here, so the pointer is good until DeleteInstance. The lock covers making
// and deleting it, not what callers do with it.
QTExportDataSource* QTExportDataSource::GetInstance(bool create) {
  std::lock_guard<std::mutex> hold(g_qtExportLock);
  if (!g_qtExportSink && create) g_qtExportSink = std::make_unique<QTExportDataSource>();
  return g_qtExportSink.get();
}

void QTExportDataSource::DeleteInstance() {
  std::lock_guard<std::mutex> hold(g_qtExportLock);
  g_qtExportSink.reset();
}

void QTExportDataSource::SetVideoCompression(uint32_t codecType, int32_t quality, int32_t keyFrameInterval) {
  m_codecType = codecType;
  // Out-of-range settings are pulled into range, not refused; they take effect at the next Start.
  m_quality = std::clamp(quality, 0, QuickTimeFileWriter::kMaxQuality);
  m_keyFrameInterval = keyFrameInterval < 1 ? 1 : keyFrameInterval;
}

bool QTExportDataSource::Initialise(const char16_t* path, int32_t pixelFormat) {
  m_soundTrackCreated = false;
  m_failed = false;
  SetLastError("");
  if (path == nullptr || path[0] == 0 ||
      !m_writer.Open(plat::ToNativePath(std::u16string_view(path)))) {
    LogMessage("QTExportDataSource::Initialise - fileWriter failed to create the new movie file");
    SetLastError(m_writer.LastError().empty() ? std::string("No filename specified.") : m_writer.LastError());
    return false;
  }
  m_pixelFormat = pixelFormat;
  return true;
}

void QTExportDataSource::SetFrameSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void QTExportDataSource::GetFrameSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

bool QTExportDataSource::Start(double rate, int32_t, FRAME, bool) {
  // Start clears this flag, so the sound track is to be made after it: NextAudio refuses samples
  // until SetAudioFormat has set the flag again.
  m_soundTrackCreated = false;
  uint32_t pixels = 0;
  switch (m_pixelFormat) {
    case 0:
      pixels = QuickTimeCode("2vuy");
      break;
    case 5:
      pixels = QuickTimeCode("24BG");
      break;
    case 6:
      pixels = QuickTimeCode("BGRA");
      break;
    default:
      SetLastError("frames of format " + std::to_string(m_pixelFormat) + " cannot be written to a movie");
      return false;
  }
  QuickTimeRect rect;
  rect.right = m_width;
  rect.bottom = m_height;
  if (!m_writer.CreateVideoTrack(m_codecType, m_quality, m_keyFrameInterval, pixels, rate, rect)) {
    SetLastError(m_writer.LastError());
    return false;
  }
  return true;
}

int32_t QTExportDataSource::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width,
                                      int32_t height, int32_t) {
  if (width != m_width || height != m_height || pixelFormat != m_pixelFormat) return kSinkMismatch;
  const int32_t bits = m_pixelFormat == 0 ? 16 : m_pixelFormat == 5 ? 24 : 32;
  // Rows are counted without padding: 1920 x 1080 in format 0 needs 1920 * 1080 * 2 = 4,147,200
  // bytes. The 64-bit product can't overflow for large sizes, and a `size` of 0 skips the length
  // test.
  if (data == nullptr || (size > 0 && int64_t(size) < int64_t(width) * height * (bits / 8))) return kSinkMismatch;
  if (!m_writer.CompressNextFrame(data, bits)) {
    LogMessage("QTExportDataSource::CompressNextFrame - failed to compress next frame");
    SetLastError(m_writer.LastError());
    return kSinkWriteFailed;
  }
  return kSinkDone;
}

int32_t QTExportDataSource::SetAudioFormat(int32_t channels, int32_t rate, double ms) {
  // The first call makes the track, with the compress-audio choice of that moment; a later one
  // keeps the track and replaces the stored numbers.
  if (!m_soundTrackCreated) {
    if (!m_writer.CreateSoundTrack(rate, channels, m_compressAudio != 0)) {
      // No silent movie in place of one with sound: the export stops here.
      SetLastError(m_writer.LastError());
      return 1;
    }
    m_soundTrackCreated = true;
  }
  m_channels = channels;
  m_sampleRate = rate;
  m_bufferMs = ms;
  const double bytes = std::isfinite(ms) ? ms * rate * channels * 2 / 1000 : 0.0;
  // Two bytes a value: 40 ms at 48000 Hz in stereo is 40 * 48000 * 2 * 2 / 1000 = 7680 bytes. The
  // upper bound keeps the cast within int32_t.
  m_bytesPerBuffer = bytes > 0 && bytes < 1e9 ? int32_t(bytes) : 0;
  return 0;
}

void QTExportDataSource::GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) {
  if (channels != nullptr) *channels = m_channels;
  if (rate != nullptr) *rate = m_sampleRate;
  if (ms != nullptr) *ms = m_bufferMs;
  if (bytes != nullptr) *bytes = m_bytesPerBuffer;
}

int32_t QTExportDataSource::NextAudio(const int16_t* samples, int32_t values) {
  if (!m_soundTrackCreated || m_channels <= 0 || values < 0) return 1;
  // `values` counts every channel, the writer takes samples per channel: 1920 stereo values are
  // 960. The check above rules out a division by zero.
  if (!m_writer.WriteSamples(samples, values / m_channels)) {
    SetLastError(m_writer.LastError());
    return 1;
  }
  return 0;
}

bool QTExportDataSource::Stop() {
  m_writer.CloseVideoTrack();
  if (m_soundTrackCreated) m_writer.CloseSoundTrack();
  bool ok = m_writer.Close();
  // The streaming rewrite needs a finished movie, so it runs only after a successful Close.
  if (ok && m_streaming != 0) ok = m_writer.MakeStreaming();
  if (!ok) {
    m_failed = true;
    SetLastError(m_writer.LastError());
  }
  return ok;
}

void QTExportDataSource::Abort() { m_writer.Discard(); }
