/*
 * Serves movie frames from a QuickTimeFile, either in order through a range or by number, and can
 * decode one frame ahead on a shared thread. GetNextFrameVideo advances the position and goes
 * through GetVideoFrameWanted to Decode, which picks the direct or the read-ahead path. With
 * read-ahead, the file, the two buffers and m_done are shared with the job, so Decode waits for
 * the thread to be idle before it touches them.
 */
#include "formats/foreign/QTImportDataSource.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "video/PixelConversion.h"

namespace {

std::atomic<bool> g_async{false};

}  // namespace

void QTImportDataSource::SetAsync(bool on) { g_async = on; }

// Either switch is enough to turn the read-ahead on.
bool QTImportDataSource::IsAsync() { return g_async || debugflags::QuicktimeDoAsync.IsOn(); }

QTImportDataSource::QTImportDataSource()
    : m_file(std::make_unique<QuickTimeFile>()), m_decodeThread(QuicktimeDecodeThread::Instance()) {}

QTImportDataSource::~QTImportDataSource() {
  // A job on our file must end before the file goes.
  while (!m_decodeThread->WaitIdle(1000)) LogMessage("Decode thread not idle after 1000 ms");
}

int32_t QTImportDataSource::GetNumFrames() { return m_file->durationPerSample == 0 ? 0 : m_file->numFrames; }

int32_t QTImportDataSource::GetFramesLeft() {
  // Both counters are unsigned; the comparison stops the difference from wrapping when the
  // position is past the end.
  return m_rangeEnd > m_currentFrame ? int32_t(m_rangeEnd - m_currentFrame) : 0;
}

bool QTImportDataSource::Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool) {
  uint32_t format = 0;
  switch (pixelFormat) {
    case 0: format = kQt2vuy, m_bitsPerPixel = 16; break;
    case 5: format = kQt24BG, m_bitsPerPixel = 24; break;
    case 6: format = kQtBGRA, m_bitsPerPixel = 32; break;
    default: return false;
  }
  // A source is opened once; a second open starts from a new file.
  if (m_attributes != 0) {
    m_decodeThread->WaitIdle(1000);
    m_file = std::make_unique<QuickTimeFile>();
  }
  int32_t rect[4] = {};
  if (size != nullptr) rect[0] = size->left, rect[1] = size->top, rect[2] = size->right, rect[3] = size->bottom;
  m_attributes = m_file->Open(path, format, size != nullptr ? rect : nullptr);
  if (m_attributes == 0) return false;
  m_fileName = path;
  // At most 259 characters and the terminator are kept, so a buffer of 260 char16_t is enough for
  // GetSourceFileName.
  if (m_fileName.size() > 259) m_fileName.resize(259);
  m_width = m_file->width;
  m_height = m_file->height;
  m_currentFrame = 0;
  m_rangeEnd = uint32_t(GetNumFrames());
  return true;
}

bool QTImportDataSource::GetSourceFileName(char16_t* path) {
  std::memcpy(path, m_fileName.c_str(), (m_fileName.size() + 1) * sizeof(char16_t));
  return !m_fileName.empty();
}

int32_t QTImportDataSource::GetBytesPerLine() {
  // Without a row size from the file, rows are taken as unpadded: 16 bits * 1920 / 8 = 3840 bytes.
  return m_file->rowBytes != 0 ? m_file->rowBytes : m_bitsPerPixel * m_width / 8;
}

bool QTImportDataSource::SupportsFormat(int32_t pixelFormat) {
  switch (pixelFormat) {
    // Format 1 depends on the file, not on the format chosen at Open, so a 10-bit movie offers it
    // beside the opened one.
    case 1: return m_file->is10Bit;
    case 0: return m_bitsPerPixel == 16;
    case 5: return m_bitsPerPixel == 24;
    case 6: return m_bitsPerPixel == 32;
    default: return false;
  }
}

void QTImportDataSource::SetRange(int32_t first, int32_t end) {
  if (end < first || first < 0) {
    m_currentFrame = m_rangeEnd = 0;
    return;
  }
  m_currentFrame = uint32_t(first);
  // `end` is exclusive and cut to the movie: SetRange(10, 50) on 30 frames leaves 20, frames 10 to
  // 29.
  m_rangeEnd = std::min<uint32_t>(uint32_t(end), uint32_t(GetNumFrames()));
  m_file->Reader().ResetRepeatCount();
}

const uint8_t* QTImportDataSource::GetNextFrameVideo(int32_t pixelFormat) {
  if (!SupportsFormat(pixelFormat) || m_currentFrame >= m_rangeEnd) return nullptr;
  // The position moves on before decoding, so a frame that fails is not tried again by the next
  // call.
  const int32_t frame = int32_t(m_currentFrame++);
  return GetVideoFrameWanted(frame, pixelFormat);
}

const uint8_t* QTImportDataSource::GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) {
  // Checks the end of the range but not its start, and leaves the current position alone.
  if (!SupportsFormat(pixelFormat) || frame < 0 || uint32_t(frame) >= m_rangeEnd) return nullptr;
  return Decode(frame, pixelFormat == 1);
}

const uint8_t* QTImportDataSource::Decode(int32_t frame, bool keep10Bit) {
  // Without read-ahead the result is the file's own buffer, with no copy made.
  if (!IsAsync()) return m_file->ExportFrameFromMovieToBuffer(unsigned(frame), keep10Bit);

  // The file is ours again only once no job runs on it.
  while (!m_decodeThread->WaitIdle(500)) LogMessage("Decode thread not idle after 500 ms");
  const int pitch = keep10Bit ? CalculateYUV422Pitch(m_width, 10) : GetBytesPerLine();
  const size_t bytes = size_t(pitch) * size_t(m_height);
  const uint8_t* result = nullptr;
  // A finished job for this very frame is used by swapping buffers. Say frame 5 was decoded here
  // into buffer 0 and frame 6 ahead into buffer 1: a request for 6 returns buffer 1 and sends 7
  // into buffer 0. The pointer for 5 is overwritten then, so a result lasts only until the next
  // request.
  if (m_done.IsSet() && m_pendingFrame == frame) {
    bool ok = false;
    {
      std::lock_guard<std::mutex> hold(m_done.lock);
      ok = m_done.ok;
    }
    m_done.Reset();
    m_pendingFrame = -1;
    if (ok) {
      m_resultBuffer = 1 - m_resultBuffer;
      result = m_buffers[m_resultBuffer].data();
      if (debugflags::QuicktimeAsyncTiming.IsOn()) LogMessage("Got frame async");
    }
  } else if (m_done.IsSet()) {
    LogMessage("QTImportDataSource::GetVideoFrameWanted %d got %d", frame, m_pendingFrame);
  } else {
    LogMessage("Wait flag not clear");
  }
  if (result == nullptr) {
    // Decoded here, then kept in our own buffer: the read-ahead reuses the file's.
    const uint8_t* decoded = m_file->ExportFrameFromMovieToBuffer(unsigned(frame), keep10Bit);
    if (decoded == nullptr) return nullptr;
    std::vector<uint8_t>& keep = m_buffers[m_resultBuffer];
    if (keep.size() < bytes) keep.resize(bytes);
    std::memcpy(keep.data(), decoded, bytes);
    result = keep.data();
  }
  // Read the next frame ahead into the other buffer.
  std::vector<uint8_t>& next = m_buffers[1 - m_resultBuffer];
  if (next.size() < bytes) next.resize(bytes);
  // Cleared before scheduling, so that a set flag can only come from the job about to start.
  m_done.Reset();
  // The limit is the movie's length, not the range's end, so the read-ahead may decode one frame
  // past the range.
  if (frame + 1 < GetNumFrames() &&
      m_decodeThread->Schedule(m_file.get(), frame + 1, next.data(), pitch, m_width, m_height, keep10Bit, &m_done)) {
    m_pendingFrame = frame + 1;
  } else {
    m_pendingFrame = -1;
  }
  return result;
}

bool QTImportDataSource::FinishAudio(const char16_t* path, VProgressDisplay* progress) {
  m_decodeThread->WaitIdle(1000);
  return m_file->ExportAudioFromMovieToFile(path, progress);
}

void QTImportDataSource::GetAudioRate(int32_t& numerator, int32_t& denominator) {
  const auto& sounds = m_file->Reader().SoundStreams();
  // The first sound stream speaks for the movie; 48000 is reported when there is none.
  numerator = sounds.empty() ? 48000 : sounds[0].rate;
  denominator = 1;
}

int32_t QTImportDataSource::GetAudioChannels() {
  int32_t channels = 0;
  // Channels add up over the streams: two stereo streams give 4, and no sound gives 0.
  for (const MovieSoundStream& s : m_file->Reader().SoundStreams()) channels += s.channels;
  return channels;
}
