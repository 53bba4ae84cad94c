/*
 * Appends interleaved sample frames to an open file and counts the whole frames that reached it.
 * The sequential calls check the size limit, push the bytes through WriteFrames, which moves the
 * file position and the counters together, and end in AfterWrite, which now and then has the
 * header rewritten. The positioned calls go round all of that: WriteSamplesAt computes a byte
 * offset from m_dataStart and leaves position and counters alone, so CountFramesWrittenAt has to
 * follow once the stretches are written. Both paths take their limit from GetMaxSampleCount, which
 * also depends on m_dataStart.
 */
#include "media/audio/AudioFileWriterBase.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "platform/WinFile.h"

namespace {
/// The largest piece handed to one file write, a whole number of frames below this.
constexpr int64_t kMaxWriteBytes = int64_t(1) << 30;
}  // namespace

AudioFileWriterBase::AudioFileWriterBase() = default;

AudioFileWriterBase::~AudioFileWriterBase() = default;

// A next refresh of 0 makes the first write refresh the header at once. The interval is one second
// of frames; a sample rate of 0 switches refreshing off.
void AudioFileWriterBase::ResetCounters(uint64_t existingFrames, uint32_t sampleRate) {
  m_samplesWritten = 0;
  m_totalSamplesWritten = 0;
  m_existingSamples = existingFrames;
  m_headerRefreshInterval = sampleRate;
  m_nextHeaderRefresh = 0;
}

uint64_t AudioFileWriterBase::GetMaxSampleCount(int32_t bytesPerSample) const {
  const int32_t bytes = std::min(bytesPerSample, GetBytesPerSample());
  if (bytes <= 0) {
    LogMessage("AudioFileWriterBase::GetMaxSampleCount: illegal bytes per sample");
    return 0;
  }
  const int32_t channels = GetNumChannels();
  if (channels <= 0) {
    LogMessage("AudioFileWriterBase::GetMaxSampleCount: illegal channels");
    return 0;
  }
  const uint64_t start = uint64_t(std::max<int64_t>(m_dataStart, 0));
  // The subtraction below is unsigned, so a data start at or past the limit would wrap to a huge
  // count.
  if (start >= kMaxFileBytes) return 0;
  // With data at byte 44 and 16-bit stereo: (4294901760 - 44) / 2 / 2 = 1073725429, and one frame
  // less, 1073725428, is returned.
  const uint64_t frames = (kMaxFileBytes - start) / uint64_t(bytes) / uint64_t(channels);
  return frames == 0 ? 0 : frames - 1;
}

// `frameBytes` must be above 0, since it is a divisor here; the callers check it. The bytes go out
// as they are, so any sign flip or byte swap has to be done before.
bool AudioFileWriterBase::WriteFrames(const void* bytes, uint64_t frames, int64_t frameBytes, const char* failure) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Six-byte frames give 178956970 frames, or 1073741820 bytes, per piece, so no piece splits a
  // frame and its byte count fits in 32 bits.
  const int64_t framesPerPiece = std::max<int64_t>(1, kMaxWriteBytes / frameBytes);
  uint64_t left = frames;
  while (left > 0) {
    const uint64_t piece = std::min<uint64_t>(left, uint64_t(framesPerPiece));
    const uint32_t count = uint32_t(piece * uint64_t(frameBytes));
    const int64_t before = m_file.GetPosition();
    if (!m_file.Write(p, count)) {
      // errno is read before logging and the further file calls, which could change it.
      const int error = plat::WinErrorFromErrno(errno);
      LogMessage(failure, error);
      // Count what reached the file, in whole frames, and continue after them, so the
      // header never claims samples that are not there.
      const int64_t reached = std::max<int64_t>(0, m_file.GetPosition() - before) / frameBytes;
      m_samplesWritten += uint64_t(reached);
      m_totalSamplesWritten += uint64_t(reached);
      // With 6-byte frames and 1000 bytes reached, 166 frames count and the position goes to
      // `before` + 996, so the next block overwrites the broken frame.
      m_file.Seek(before + reached * frameBytes);
      return false;
    }
    m_samplesWritten += piece;
    m_totalSamplesWritten += piece;
    p += count;
    left -= piece;
  }
  return true;
}

// Runs after failed writes too, so the header can cover the part that arrived. With an interval of
// 48000 and blocks of 1000, the first block refreshes and the next refresh comes at 49000 frames.
// The result of RefreshHeader is dropped: a failed refresh doesn't fail the write.
void AudioFileWriterBase::AfterWrite() {
  if (m_headerRefreshInterval == 0 || m_totalSamplesWritten < m_nextHeaderRefresh) return;
  RefreshHeader();
  m_nextHeaderRefresh = m_totalSamplesWritten + m_headerRefreshInterval;
}

bool AudioFileWriterBase::WriteSamples(void* buffer, uint64_t frames, int32_t bytesPerSample) {
  if (!m_file.IsOpen()) return false;
  if (m_samplesWritten + frames > GetMaxSampleCount(bytesPerSample)) {
    LogMessage("AudioFileWriterBase::WriteSamples: sample count exceeded");
    return false;
  }
  const int64_t frameBytes = int64_t(GetNumChannels()) * bytesPerSample;
  if (frames == 0) return true;
  if (buffer == nullptr || frameBytes <= 0) return false;
  const int64_t byteCount = int64_t(frames) * frameBytes;
  // The conversion happens before the write and stays in the buffer even if the write fails.
  // Passing the same buffer again would convert it back, so a caller has to refill it first.
  if (bytesPerSample == 1 && IsUnsigned8Bit()) {
    FlipSign8BitSamples(buffer, byteCount);
  } else if (IsBigEndian() && bytesPerSample > 1) {
    SwapSampleBytes(bytesPerSample, byteCount, buffer);
  }
  const bool ok = WriteFrames(buffer, frames, frameBytes, "AudioFileWriterBase::WriteSamples - Failed: %d");
  AfterWrite();
  return ok;
}

bool AudioFileWriterBase::WriteBlock(void* buffer, uint64_t frames) {
  return WriteSamples(buffer, frames, GetBytesPerSample());
}

bool AudioFileWriterBase::WriteSilentSamples(uint64_t frames, void* buffer, uint32_t bufferSize) {
  if (!m_file.IsOpen()) return false;
  if (m_samplesWritten + frames > GetMaxSampleCount(GetBytesPerSample())) {
    LogMessage("AudioFileWriterBase::WriteSilentSamples: sample count exceeded");
    return false;
  }
  const int64_t frameBytes = FrameBytes();
  if (frames == 0) return true;
  if (buffer == nullptr || frameBytes <= 0) return false;
  const uint64_t framesPerPiece = bufferSize / uint64_t(frameBytes);
  // A buffer smaller than one frame would give pieces of 0 frames and a loop that never ends.
  if (framesPerPiece == 0) return false;
  // Zeroed once for all pieces, as WriteFrames only reads the buffer. With 4096 bytes and 6-byte
  // frames, 682 frames fit, so 1000 frames go out as 682 and 318.
  std::memset(buffer, 0, size_t(framesPerPiece * uint64_t(frameBytes)));
  bool ok = true;
  for (uint64_t left = frames; left > 0 && ok;) {
    const uint64_t piece = std::min(left, framesPerPiece);
    ok = WriteFrames(buffer, piece, frameBytes, "AudioFileWriterBase::WriteSilentSamples - Failed: %d");
    left -= piece;
  }
  AfterWrite();
  return ok;
}

bool AudioFileWriterBase::CanWriteSamplesAt(int32_t bytesPerSample) const {
  if (!m_file.IsOpen() || bytesPerSample != GetBytesPerSample() || bytesPerSample < 1 || bytesPerSample > 4) {
    return false;
  }
  // Unsigned 8-bit and big-endian files need their samples changed first, which a const buffer
  // doesn't allow.
  if (bytesPerSample == 1 && IsUnsigned8Bit()) return false;
  return !(IsBigEndian() && bytesPerSample > 1);
}

// Only checks; it changes no state and reserves nothing.
bool AudioFileWriterBase::BeginWritingAt(uint64_t frames) const {
  if (!CanWriteSamplesAt(GetBytesPerSample())) return false;
  if (frames > GetMaxSampleCount(GetBytesPerSample())) {
    LogMessage("AudioFileWriterBase::BeginWritingAt: sample count exceeded");
    return false;
  }
  return true;
}

bool AudioFileWriterBase::WriteSamplesAt(uint64_t frame, const void* buffer, uint64_t frames) const {
  if (!CanWriteSamplesAt(GetBytesPerSample())) return false;
  if (frames == 0) return true;
  if (buffer == nullptr || frame + frames > GetMaxSampleCount(GetBytesPerSample())) return false;
  const int64_t frameBytes = FrameBytes();
  const auto* p = static_cast<const uint8_t*>(buffer);
  // Frame 48000 of a file with 4-byte frames and data at byte 44 lies at 44 + 192000 = 192044.
  int64_t offset = m_dataStart + int64_t(frame) * frameBytes;
  for (int64_t left = int64_t(frames) * frameBytes; left > 0;) {
    // pwrite takes its own offset and leaves the descriptor's position alone, which lets threads
    // share one handle.
    const ssize_t put = ::pwrite(m_file.GetHandle(), p, size_t(std::min(left, kMaxWriteBytes)), off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A return of 0 sets no errno, so it is reported as a full disk.
      LogMessage("AudioFileWriterBase::WriteSamplesAt - Failed: %d", plat::WinErrorFromErrno(put < 0 ? errno : ENOSPC));
      return false;
    }
    p += put;
    offset += put;
    left -= put;
  }
  return true;
}

bool AudioFileWriterBase::CountFramesWrittenAt(uint64_t frames) {
  if (!m_file.IsOpen() || frames > GetMaxSampleCount(GetBytesPerSample())) return false;
  const int64_t end = m_dataStart + int64_t(frames) * FrameBytes();
  // Sought before counting, so a failed seek leaves the counters as they were. The counters only
  // grow here, while the position goes to the end of `frames` even when more were counted already.
  if (!m_file.Seek(end)) return false;
  m_samplesWritten = std::max(m_samplesWritten, frames);
  m_totalSamplesWritten = std::max(m_totalSamplesWritten, frames);
  return true;
}

bool AudioFileWriterBase::SetCurrentFilePosition(int64_t offset, int method) {
  // DFile::Seek tells "reached" for moves from the beginning only; a failed move
  // leaves the position where it was, which the comparison below shows.
  const bool moved = m_file.IsOpen() && (m_file.Seek(offset, method) || method != kFileBegin);
  if (!moved) {
    LogMessage("AudioFileWriterBase::SetCurrentFilePosition - Failed");
    return false;
  }
  return m_file.GetPosition() == offset;
}

int64_t AudioFileWriterBase::GetFilePosition() { return m_file.GetPosition(); }
