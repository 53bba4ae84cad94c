/*
 * Maps positions in a virtual stream onto byte ranges of an open file. Open or Attach sets the
 * format and the file length first, because AddSegment checks its ranges against that length; the
 * order of the AddSegment calls is the order of the stream. The stream position counts frames: the
 * readers turn it into a byte or bit offset, and ReadStream walks the segments to find the bytes.
 * Packed 20-bit data takes a detour through a shared pool buffer, where it is widened sample by
 * sample.
 */
#include "media/audio/SegmentedAudioFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "media/audio/SampleFormats.h"
#include "platform/WinText.h"

namespace {

/// The work buffers of the 20-bit reader, shared by every file and thread.
ThreadSafeDynamicBufferPool& TwentyBitPool() {
  // Built on first use; the language makes this initialisation thread-safe, so readers arriving
  // together share one pool.
  static ThreadSafeDynamicBufferPool pool(5);
  return pool;
}

}  // namespace

SegmentedAudioFile::SegmentedAudioFile() { m_segments.reserve(40); }

SegmentedAudioFile::~SegmentedAudioFile() = default;

void SegmentedAudioFile::SetFormat(int32_t sampleRate, int32_t bitsPerSample, bool byteSwap, int32_t channels) {
  m_sampleRate = sampleRate;
  m_bitsPerSample = bitsPerSample;
  m_validBits = bitsPerSample;
  m_byteSwap = byteSwap;
  m_channels = channels;
  m_timeReference = -1;
  // Stored last and with release order, so a thread that loads the flag as true with acquire order
  // also sees the format fields set above.
  m_headerValid.store(true, std::memory_order_release);
}

bool SegmentedAudioFile::Open(const char16_t* path, int32_t sampleRate, int32_t bitsPerSample, bool byteSwap,
                              int32_t channels, uint16_t startBit) {
  if (path == nullptr) return false;
  AutoLockCS lock(m_lock);
  SetFormat(sampleRate, bitsPerSample, byteSwap, channels);
  plat::WideCopy(m_path, 260, path);
  const bool opened = DFile::Open(path, 1);
  // A negative length becomes 0 here; cast as it is, it would turn into a huge limit and let wrong
  // ranges pass AddSegment.
  if (opened) m_fileLength = uint64_t(std::max<int64_t>(DFile::GetLength(), 0));
  m_position = 0;
  m_startBit = startBit;
  return opened;
}

bool SegmentedAudioFile::Attach(FileHandle handle, int32_t sampleRate, int32_t bitsPerSample, bool byteSwap,
                                int32_t channels) {
  AutoLockCS lock(m_lock);
  SetFormat(sampleRate, bitsPerSample, byteSwap, channels);
  const bool attached = AttachRead(handle);
  if (attached) m_fileLength = uint64_t(std::max<int64_t>(DFile::GetLength(), 0));
  m_position = 0;
  return attached;
}

bool SegmentedAudioFile::AddSegment(int64_t fileOffset, int64_t byteCount) {
  bool ok = true;
  if (fileOffset < 0) {
    LogMessage("Error fileOffset less than 0");
    ok = false;
  } else if (uint64_t(fileOffset) > m_fileLength) {
    LogMessage("Error fileOffset greater than fileSize");
    ok = false;
  }
  // In a file of 1000 bytes, offset 900 with 200 bytes ends at 1100 and is reported, while 100
  // bytes end exactly at 1000 and pass.
  if (byteCount < 0 || fileOffset + byteCount < fileOffset || fileOffset + byteCount > int64_t(m_fileLength)) {
    LogMessage("Data not contained within file");
    ok = false;
  }
  AutoLockCS lock(m_lock);
  try {
    m_segments.push_back(SoundFileSegment{fileOffset, byteCount});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ok;
}

int64_t SegmentedAudioFile::GetNumSamples() {
  if (m_segments.empty()) return AudioFile::GetNumSamples();
  if (m_channels <= 0 || m_bitsPerSample <= 0) return 0;
  uint64_t bytes = 0;
  for (const SoundFileSegment& s : m_segments) bytes += uint64_t(std::max<int64_t>(s.byteLength, 0));
  // Multiplying by 8 before dividing keeps packed widths exact: 1000 bytes of 20-bit stereo are
  // 8000 bits, / 2 / 20 = 200 frames.
  return int64_t(bytes * 8 / uint64_t(m_channels) / uint64_t(m_bitsPerSample));
}

// Keeps the stream offset of the current segment in segmentStart. With segments of 100 and 50
// bytes, 30 bytes from position 90 come as 10 from the end of the first and 20 from the start of
// the second.
uint32_t SegmentedAudioFile::ReadStream(uint64_t streamPosition, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  uint64_t segmentStart = 0;
  for (const SoundFileSegment& s : m_segments) {
    if (done == count) break;
    const uint64_t length = uint64_t(std::max<int64_t>(s.byteLength, 0));
    const uint64_t segmentEnd = segmentStart + length;
    // A segment with a negative file offset is not read, yet its length still takes up room in the
    // stream.
    if (streamPosition >= segmentStart && streamPosition < segmentEnd && s.fileOffset >= 0) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(count - done, segmentEnd - streamPosition));
      uint32_t got = 0;
      {
        // ReadSamplesAt already holds this lock when it gets here, so the lock has to be
        // re-entrant.
        AutoLockCS lock(m_lock);
        if (DFile::Seek(s.fileOffset + int64_t(streamPosition - segmentStart))) got = Read(buffer + done, piece);
      }
      done += got;
      streamPosition += got;
      // Going on to the next segment after a short piece would close the gap and shift the later
      // samples, so the read ends here.
      if (got < piece) break;
    }
    segmentStart = segmentEnd;
  }
  return done;
}

uint32_t SegmentedAudioFile::ReadBytes(void* buffer, uint32_t count) {
  if (m_segments.empty()) return AudioFile::ReadBytes(buffer, count);
  if (m_bitsPerSample == 20) return Read20BitSamples(buffer, count);
  const uint64_t frameBytes = uint64_t(m_channels) * uint64_t(OutputBytesPerSample());
  if (frameBytes == 0 || buffer == nullptr) return 0;
  // Frame 100 of 16-bit stereo with a start bit of 16 lies at 100 * 2 * 16 / 8 + 2 = byte 402.
  const uint64_t stream = m_position * uint64_t(m_channels) * uint64_t(m_bitsPerSample) / 8 + m_startBit / 8;
  const uint32_t got = ReadStream(stream, static_cast<uint8_t*>(buffer), count);
  // Counts whole frames: 10 bytes of 4-byte frames move the position by 2, so the next read starts
  // again at byte 8.
  m_position += got / frameBytes;
  return got;
}

int32_t SegmentedAudioFile::ReadSamplesAt(int64_t position, void* buffer, int32_t count) {
  if (m_segments.empty()) return AudioFile::ReadSamplesAt(position, buffer, count);
  // 20-bit data needs a pool buffer, taken before the file's lock.
  std::optional<AutoThreadSafeDynamicBufferPoolAllocator> holder;
  if (m_bitsPerSample == 20) holder.emplace(TwentyBitPool());
  AutoLockCS lock(m_lock);
  const int32_t b = OutputBytesPerSample();
  if (m_channels <= 0 || m_bitsPerSample <= 0 || buffer == nullptr || count <= 0 || position < 0) return 0;
  const uint64_t wanted = uint64_t(count) * uint64_t(m_channels) * uint64_t(b);
  // ReadBytes and the unpacking take a 32-bit byte count, so a larger request is refused instead
  // of being cut.
  if (wanted > 0xFFFFFFFFull) return 0;
  // Sequential reading goes on from here too, since both kinds of reading share this position.
  m_position = uint64_t(position);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint32_t got = holder ? Unpack20BitLocked(*holder, out, uint32_t(wanted)) : ReadBytes(out, uint32_t(wanted));
  // Clears what the read did not fill; the return value counts just the frames that were read.
  std::memset(out + got, 0, size_t(wanted - got));
  if (m_byteSwap && b > 1) SwapSampleBytes(b, got, out);
  return int32_t(got / uint32_t(m_channels) / uint32_t(b));
}

bool SegmentedAudioFile::SeekToSample(int64_t position) {
  if (m_segments.empty()) return AudioFile::SeekToSample(position);
  m_position = uint64_t(std::max<int64_t>(position, 0));
  return true;
}

bool SegmentedAudioFile::GetSoundFileInfo(SoundFileInfo* info) {
  if (!AudioFile::GetSoundFileInfo(info)) return false;
  if (m_segments.empty()) return true;
  info->length = GetNumSamples();
  info->segments = m_segments;
  info->segmentCount = int32_t(m_segments.size());
  return true;
}

uint32_t SegmentedAudioFile::Read20BitSamples(void* buffer, uint32_t count) {
  // The pool buffer is taken before the file's lock: nobody waits for the pool while
  // holding a file.
  AutoThreadSafeDynamicBufferPoolAllocator holder(TwentyBitPool());
  AutoLockCS lock(m_lock);
  return Unpack20BitLocked(holder, buffer, count);
}

uint32_t SegmentedAudioFile::Unpack20BitLocked(AutoThreadSafeDynamicBufferPoolAllocator& holder, void* buffer,
                                               uint32_t count) {
  if (buffer == nullptr || m_channels <= 0) return 0;
  if (count % 3 != 0) LogMessage("WARNING = Reading 20bit audio, not a multiple of 3 bytes");
  const uint64_t n = count / 3;
  if (n == 0) return 0;
  // Frame 1 of a mono file with start bit 0 begins at bit 20, which is byte 2 with 4 bits to skip.
  const uint64_t bitPosition = m_position * 20 * uint64_t(m_channels) + m_startBit;
  const uint64_t firstByte = bitPosition / 8;
  const uint32_t nibble = uint32_t(bitPosition % 8);  // 0 or 4
  uint64_t sourceBytes = n * 20 / 8;
  // Covers the half byte at either end: 3 samples are 60 bits, so 7 whole bytes become 8; 2
  // samples starting on a low nibble span 44 bits, so 5 become 6.
  if (nibble != 0 || n % 2 != 0) ++sourceBytes;
  // Each sample is taken from 4 bytes; the last ones may look past the source.
  const uint64_t workBytes = sourceBytes + 4;
  if (workBytes > 0x7FFFFFFFull) return 0;

  if (holder.GetBorrowed() == nullptr) return 0;
  uint8_t* source = holder.GetBuffer(int32_t(workBytes));
  if (source == nullptr) {
    LogMessage("Serious error - cant alloc buffer");
    return 0;
  }
  // Zeros stand in for the bytes past the source and for those a short read leaves out.
  std::memset(source, 0, size_t(workBytes));
  const uint32_t got = ReadStream(firstByte, source, uint32_t(sourceBytes));
  if (got < sourceBytes) LogMessage("Not all source bytes could be read !");
  m_position += n / uint64_t(m_channels);

  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t bit = nibble + 20 * i;
    const uint8_t* p = source + bit / 8;
    uint8_t w[4] = {p[0], p[1], p[2], p[3]};
    if (bit % 8 != 0) {
      // Up by one nibble in reading order: low nibble of byte j, then high nibble of j + 1.
      for (int j = 0; j < 3; ++j) w[j] = uint8_t((w[j] << 4) | (w[j + 1] >> 4));
      w[3] = 0;
    }
    out[3 * i] = w[0];
    out[3 * i + 1] = w[1];
    // Clears the nibble that belongs to the next sample. From the bytes 12 34 56 78 (hex), a
    // sample starting at the low nibble shifts to 23 45 67 and is stored as 23 45 60.
    out[3 * i + 2] = uint8_t(w[2] & 0xF0);
  }
  return uint32_t(n * 3);
}
