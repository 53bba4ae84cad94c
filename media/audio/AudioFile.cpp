/*
 * Serves sample frames and format details of WAV and AIFF sound files, reading the header only
 * when something first needs it. Opening records the path and start offset; LoadHeader later runs
 * ProbeLocked under m_lock, which fills the header fields and sets m_headerValid last. The format
 * queries and sample reads go through LoadHeader first, so after a failed probe they answer 0 or
 * false. A frame position becomes a byte position as m_dataOffset plus the position times
 * FrameBytes(). The positioned reads hold m_lock across the seek and the read, since all threads
 * share one file position.
 */
#include "media/audio/AudioFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/audio/EAFO.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/WaveChunkReader.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"

namespace {
constexpr uint32_t kReadFlag = 1;
constexpr uint32_t kUnbufferedReadFlags = 0x11;
/// The largest piece of one read call.
constexpr int64_t kReadPiece = int64_t(1) << 30;
constexpr int64_t kSecondsPerDay = 86400;

/// Big-endian samples of `width` bytes to little-endian, in place (64-bit floats too).
void SwapToLittleEndian(int width, int64_t byteCount, uint8_t* samples) {
  if (width <= 4) {
    SwapSampleBytes(width, byteCount, samples);
    return;
  }
  // Handles 8-byte samples, and stops before an incomplete last one: with width 8 and 20 bytes,
  // two samples are reversed and the last 4 bytes stay as they are.
  for (int64_t i = 0; i + width <= byteCount; i += width) std::reverse(samples + i, samples + i + width);
}
}  // namespace

AudioFile::AudioFile() = default;

AudioFile::~AudioFile() { DFile::Close(); }

bool AudioFile::OpenFile(const char16_t* path) { return OpenAtOffset(path, 0); }

// Keeps the path because the probe may close the file and open it again by name. A negative offset
// is accepted here and only makes the probe fail later.
bool AudioFile::OpenAtOffset(const char16_t* path, int32_t startOffset) {
  if (path == nullptr) return false;
  AutoLockCS lock(m_lock);
  if (!DFile::Open(path, kReadFlag)) return false;
  m_startOffset = startOffset;
  plat::WideCopy(m_path, 260, path);
  return true;
}

bool AudioFile::LoadHeader() {
  // The first test avoids the lock once the header is known. The second, made under the lock,
  // keeps a thread that waited for another's probe from probing again.
  if (IsHeaderValid()) return true;
  AutoLockCS lock(m_lock);
  return IsHeaderValid() || ProbeLocked();
}

// The caller holds m_lock. A file of unknown or unusable format is closed, so later queries stop
// at the IsOpen test instead of parsing the file again.
bool AudioFile::ProbeLocked() {
  if (!IsOpen() || m_startOffset < 0) return false;
  int32_t bytesPerSample = 0;
  WaveChunkReader wave;
  EAFO aiff;
  bool isWave = false;
  // A plain file must begin with RIFF to be read as WAV.
  if (m_startOffset == 0) {
    char first[4] = {};
    // The base class is called by name because this class's own Read calls LoadHeader, which would
    // start the probe again from inside itself.
    if (!DFile::Seek(0) || DFile::Read(first, 4) != 4) {
      LogMessage("cant read first 4 bytes of file");
    } else if (std::memcmp(first, "RIFF", 4) == 0) {
      isWave = wave.OpenOnFile(*this, 0);
    }
  } else {
    isWave = wave.OpenOnFile(*this, m_startOffset);
  }
  if (isWave) {
    bytesPerSample = wave.GetBytesPerSample();
    m_channels = wave.GetNumChannels();
    m_sampleRate = wave.GetSampleRate();
    m_byteSwap = false;
    m_dataOffset = wave.GetDataOffset();
    m_dataLength = wave.GetDataSize();
    m_validBits = wave.GetValidBitsPerSample();
    m_float = wave.IsFloat();
  } else if (aiff.OpenOnFile(*this, m_startOffset)) {
    aiff.Detach();
    bytesPerSample = aiff.GetBytesPerSample();
    m_channels = aiff.GetNumChannels();
    m_sampleRate = aiff.GetSampleRate();
    // "sowt" marks AIFF-C samples stored little-endian; other AIFF data is big-endian and must be
    // swapped on reading. WAV data under RIFF is little-endian already.
    m_byteSwap = !aiff.IsSowt();
    m_dataOffset = aiff.GetDataOffset();
    m_dataLength = aiff.GetDataLength();
    m_validBits = aiff.GetSampleSizeBits();
    m_float = aiff.IsFloat();
  } else {
    LogMessage("AudioFile::LoadHeader - %s is not a WAV, AIFF or AIFF-C file", plat::Utf16ToUtf8(m_path).c_str());
    DFile::Close();
    return false;
  }
  // This is the container width, not the significant bits: a 20-bit sample in 3 bytes gives 24
  // here, while m_validBits keeps 20. FrameBytes() depends on this being a multiple of 8.
  m_bitsPerSample = 8 * bytesPerSample;
  // A header the samples cannot be read by is refused here rather than divided by.
  if (m_channels <= 0 || bytesPerSample <= 0 || bytesPerSample > 8 || m_sampleRate <= 0) {
    LogMessage("AudioFile::LoadHeader - unusable format in %s: %d channels, %d bits, %d Hz",
               plat::Utf16ToUtf8(m_path).c_str(), m_channels, m_bitsPerSample, m_sampleRate);
    m_channels = m_bitsPerSample = m_sampleRate = 0;
    m_dataOffset = m_dataLength = 0;
    DFile::Close();
    return false;
  }
  // Whole frames only.
  m_dataLength -= m_dataLength % uint64_t(FrameBytes());

  m_timeReference = -1;
  m_trackNumber = -1;
  if (isWave && wave.HasBext()) {
    uint64_t reference = GetBextTimeReference(wave.GetBextData());
    // The number of samples in a day bounds a time counted from midnight. At 48000 Hz it is
    // 4147200000, so a reference of 4147248000 wraps to 48000, one second after midnight.
    const uint64_t day = uint64_t(m_sampleRate) * kSecondsPerDay;
    if (reference > day) {
      LogMessage("Illegal sampleReference");
      reference %= day;
    }
    m_timeReference = int64_t(reference);
  }
  if (isWave && wave.HasSav1()) m_trackNumber = wave.GetSav1TrackIndex() + 1;

  if (m_systemCache) {
    AdviseSequential();
  } else {
    // From now on the cache reads sector-aligned blocks straight from the disk.
    DFile::Close();
    // If this fails, m_headerValid stays false although the fields above are already filled, so
    // the queries do not hand them out.
    if (!DFile::Open(m_path, kUnbufferedReadFlags)) return false;
  }
  // Must come after every header field is written: the release store pairs with the acquire load
  // in IsHeaderValid, so a thread that sees true without taking the lock also sees the finished
  // fields.
  m_headerValid.store(true, std::memory_order_release);
  return true;
}

void AudioFile::UseSystemCache() {
  AutoLockCS lock(m_lock);
  m_systemCache = true;
  // Before the probe the file is open buffered, and the probe keeps it so.
  if (!IsHeaderValid() || !IsOpen()) return;
  // Clears O_DIRECT on the open descriptor rather than reopening, which keeps the handle and the
  // file position.
  if (m_unbuffered) {
    const int flags = ::fcntl(m_handle, F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT) != 0 && ::fcntl(m_handle, F_SETFL, flags & ~O_DIRECT) != 0) {
      // Read() still falls back by itself should an unaligned read be refused.
      LogMessage("AudioFile::UseSystemCache - the file stays unbuffered: %s", std::strerror(errno));
    }
    m_unbuffered = false;
  }
  AdviseSequential();
}

void AudioFile::AdviseSequential() {
  // Offset 0 with length 0 covers the whole file. The result is ignored because the advice affects
  // only speed, not what a read returns.
  if (IsOpen()) (void)::posix_fadvise(m_handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

uint32_t AudioFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) {
    LogMessage("DFile::Read reading a file with null handle");
    return 0;
  }
  if (m_mode != 1 && m_mode != 3 && m_mode != 5) {
    LogMessage("DFile::Read reading on a non read mode file");
    return 0;
  }
  // By the time ReadAtLocked gets here the header is valid, so this returns at once without
  // touching the lock its caller holds.
  if (!LoadHeader()) return 0;
  return DFile::Read(buffer, count);
}

int32_t AudioFile::GetBitsPerSample() { return LoadHeader() ? m_bitsPerSample : 0; }

int64_t AudioFile::GetNumSamples() {
  if (!LoadHeader() || FrameBytes() == 0) return 0;
  // Divides without remainder because the probe cut the data to whole frames: 1000 bytes of 6-byte
  // frames were trimmed to 996, giving 166.
  return int64_t(m_dataLength / uint64_t(FrameBytes()));
}

int32_t AudioFile::GetNumChannels() { return LoadHeader() ? m_channels : 0; }

int32_t AudioFile::GetSampleRate() { return LoadHeader() ? m_sampleRate : 0; }

bool AudioFile::SetSampleRate(int32_t rate) {
  // Probing first matters: a probe run after the override would write the file's own rate over it.
  // The time reference is a count of samples and is not rescaled.
  if (!LoadHeader()) return false;
  m_sampleRate = rate;
  return true;
}

uint32_t AudioFile::ReadBytes(void* buffer, uint32_t count) {
  if (!LoadHeader()) return 0;
  return Read(buffer, count);
}

uint32_t AudioFile::ReadCdSectors(void*, uint32_t) { return 0; }

// The caller holds m_lock. Pieces are needed because Read takes a 32-bit count: 2.5 GiB is read as
// 1, 1 and 0.5 GiB. A short piece is taken as the end of the data, and the bytes gathered so far
// are returned.
int64_t AudioFile::ReadAtLocked(int64_t position, uint8_t* buffer, int64_t count) {
  if (count <= 0 || !DFile::Seek(position)) return 0;
  int64_t done = 0;
  while (done < count) {
    const uint32_t piece = uint32_t(std::min(count - done, kReadPiece));
    const uint32_t got = Read(buffer + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

int32_t AudioFile::ReadSamplesAt(int64_t position, void* buffer, int32_t count) {
  if (!LoadHeader() || buffer == nullptr || count <= 0) return 0;
  const int64_t frameBytes = FrameBytes();
  if (frameBytes == 0) return 0;
  const int64_t wanted = int64_t(count) * frameBytes;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Only the samples: bytes after the data (other chunks) are never audio.
  const int64_t frames = GetNumSamples();
  // With 1000 frames in the file, asking for 20 from frame 990 leaves 10 available. For 4-byte
  // frames that reads 40 bytes, zeros the other 40 and returns 10. A position outside the data
  // reads nothing and yields only zeros.
  const int64_t available = (position < 0 || position >= frames) ? 0 : std::min<int64_t>(count, frames - position);
  int64_t got = 0;
  if (available > 0) {
    AutoLockCS lock(m_lock);
    got = ReadAtLocked(int64_t(m_dataOffset) + position * frameBytes, out, available * frameBytes);
  }
  std::memset(out + got, 0, size_t(wanted - got));
  // One-byte samples have no byte order, so they are skipped. Only the bytes that were read are
  // swapped, not the zeros after them.
  if (m_byteSwap && m_bitsPerSample > 8) SwapToLittleEndian(m_bitsPerSample / 8, got, out);
  return int32_t(got / frameBytes);
}

int32_t AudioFile::FillBufferWithSamplesUnbuffered(int64_t position, int32_t count, void* buffer, uint32_t bufferSize,
                                                   uint32_t sectorSize, uint32_t* offset) {
  if (offset != nullptr) *offset = 0;
  if (!LoadHeader() || buffer == nullptr || count < 0) return 0;
  const int64_t frameBytes = FrameBytes();
  const int64_t frames = GetNumSamples();
  if (position < 0 || position >= frames) {
    std::memset(buffer, 0, bufferSize);
    return 0;
  }
  const int32_t asked = count;
  // The sum is 64-bit because position is, so a large count does not overflow it. The original
  // count stays in asked, which later sets how far the zeros reach.
  if (position + count > frames) {
    count = int32_t(frames - position);
    LogMessage("AudioFile::FillBufferWithSamplesUnbuffered: reading past the end of file. Samples reduced to %d from %d",
               count, asked);
  }
  if (!IsUnbuffered()) {
    LogMessage("ERROR FillBufferWithSamplesUnbuffered - file is not unbuffered");
    return 0;
  }
  const int64_t bytes = int64_t(count) * frameBytes;
  // ReadAligned takes its byte count in 32 bits; a larger request is refused rather than cut by
  // the cast.
  if (bytes > 0xFFFFFFFFLL) return 0;
  uint32_t start = 0;
  uint32_t got;
  {
    AutoLockCS lock(m_lock);
    got = ReadAligned(buffer, bufferSize, sectorSize, int64_t(m_dataOffset) + position * frameBytes, uint32_t(bytes),
                      &start);
  }
  // Drops a partly read last frame, so the clearing below overwrites its bytes and the returned
  // count covers whole frames only.
  got -= got % uint32_t(frameBytes);
  uint8_t* samples = static_cast<uint8_t*>(buffer) + start;
  // Zeros after the samples, to the end of what was asked (within the buffer).
  const int64_t askedEnd = std::min<int64_t>(int64_t(start) + int64_t(asked) * frameBytes, bufferSize);
  // With start 44, 1000 frames of 4 bytes asked and 3000 bytes read, askedEnd is 4044 and the 1000
  // bytes from buffer offset 3044 are cleared. Bytes before start and beyond askedEnd are left
  // alone.
  if (int64_t(start) + got < askedEnd) std::memset(samples + got, 0, size_t(askedEnd - start - got));
  if (m_byteSwap && m_bitsPerSample > 8) SwapToLittleEndian(m_bitsPerSample / 8, got, samples);
  if (offset != nullptr) *offset = start;
  return int32_t(got / frameBytes);
}

bool AudioFile::SeekToSample(int64_t position) {
  if (!LoadHeader()) return false;
  return DFile::Seek(int64_t(m_dataOffset) + position * FrameBytes());
}

bool AudioFile::GetSoundFileInfo(SoundFileInfo* info) {
  if (info == nullptr || !LoadHeader()) return false;
  info->bigEndian = m_byteSwap;
  info->bitsPerSample = m_bitsPerSample;
  info->isFloat = m_float;
  info->channels = m_channels;
  info->rateNumerator = m_sampleRate;
  info->rateDenominator = 1;
  info->length = GetNumSamples();
  // A missing reference is held as -1 but reported as 0, so a caller of this method cannot tell it
  // from a recording that starts at midnight. GetTimeReference keeps the difference.
  info->startTime = m_timeReference >= 0 ? SAMPLE64(m_timeReference) : SAMPLE64(int64_t(0));
  info->trackNumber = m_trackNumber;
  info->segmentCount = 1;
  info->segments.assign(1, SoundFileSegment{int64_t(m_dataOffset), int64_t(m_dataLength)});
  return true;
}

uint64_t AudioFile::GetFileTime() {
  FILETIME time{};
  if (!IsOpen() || !DFile::GetFileTime(&time)) return 0;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int64_t AudioFile::GetFileLength() { return IsOpen() ? DFile::GetLength() : 0; }
