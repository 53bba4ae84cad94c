#include "media/audio/WaveChunkReader.h"

#include <algorithm>
#include <cstring>

#include "base/DFile.h"
#include "base/Log.h"
#include "media/audio/RiffChunkWalker.h"

namespace {
constexpr int kFmtScanBytes = 4608;
constexpr uint32_t kSav1Size = 44;
}  // namespace

WaveChunkReader::WaveChunkReader() { Close(); }

WaveChunkReader::~WaveChunkReader() = default;

void WaveChunkReader::Close() {
  m_format.clear();
  std::memset(m_bext, 0, sizeof m_bext);
  std::memset(m_sav1, 0, sizeof m_sav1);
  m_blockAlign = m_avgBytesPerSec = 0;
  m_dataOffset = m_dataSize = 0;
  m_dataSizeField = 0;
  m_startOffset = 0;
  m_bextPresent = m_sav1Present = m_avid = false;
}

bool WaveChunkReader::Fail(int32_t error) {
  m_lastError = error;
  Close();
  return false;
}

bool WaveChunkReader::OpenOnFile(DFile& file, int64_t startOffset) {
  Close();
  m_lastError = kNoError;
  if (!file.IsOpen()) return Fail(kCannotOpen);
  const int64_t fileLength = file.DFile::GetLength();
  if (startOffset < 0 || fileLength <= startOffset) return Fail(kCannotRead);
  m_startOffset = startOffset;
  RiffChunkWalker walker(file, fileLength, RiffChunkWalker::ByteOrder::kLittleEndian);

  // 1. The RIFF chunk with form type WAVE.
  uint8_t head[12];
  if (!walker.ReadAt(startOffset, head, sizeof head)) return Fail(kNotRiffWave);
  if (RiffChunkWalker::ReadBE32(head) != FourCC("RIFF") || RiffChunkWalker::ReadBE32(head + 8) != FourCC("WAVE")) {
    return Fail(kNotRiffWave);
  }
  // A RIFF size that cannot be right (unset by a streaming writer, or past the end of
  // the file) lets the walk go on to the end of the file.
  const uint32_t riffSize = RiffChunkWalker::ReadLE32(head + 4);
  int64_t end = fileLength;
  if (riffSize >= 4 && riffSize != 0xFFFFFFFFu && startOffset + 8 + int64_t(riffSize) < fileLength) {
    end = startOffset + 8 + int64_t(riffSize);
  }
  const int64_t first = startOffset + 12;

  // 2. The program's own track record.
  RiffChunk chunk;
  if (walker.FindChunk(FourCC("sav1"), first, end, &chunk)) {
    const uint32_t wanted = std::min(chunk.size, kSav1Size);
    if (!walker.ReadAt(chunk.dataPosition, m_sav1, wanted)) {
      std::memset(m_sav1, 0, sizeof m_sav1);
      return Fail(kCannotRead);
    }
    m_sav1Present = true;
  }

  // 3. The broadcast extension.
  if (walker.FindChunk(FourCC("bext"), first, end, &chunk)) {
    const uint32_t wanted = std::min(chunk.size, kBextBodySize);
    if (!walker.ReadAt(chunk.dataPosition, m_bext, wanted)) {
      std::memset(m_bext, 0, sizeof m_bext);
      return Fail(kCannotRead);
    }
    m_bextPresent = true;
  }

  // 4. The format, by the walk or else by a scan of the first bytes.
  int64_t fmtPosition = -1;
  bool scanned = false;
  if (walker.FindChunk(FourCC("fmt "), first, end, &chunk)) {
    fmtPosition = chunk.position;
  } else {
    uint8_t scan[kFmtScanBytes + 3];
    const uint32_t got = walker.ReadSomeAt(startOffset, scan, sizeof scan);
    for (uint32_t i = 0; i + 4 <= got && i < kFmtScanBytes; ++i) {
      if (std::memcmp(scan + i, "fmt ", 4) == 0) {
        fmtPosition = startOffset + i;
        break;
      }
    }
    if (fmtPosition < 0) return Fail(kCannotRead);
    scanned = true;
  }
  // A size of 16 stored big-endian: every format field is big-endian too.
  uint8_t size[4];
  if (!walker.ReadAt(fmtPosition + 4, size, 4)) return Fail(kCannotRead);
  const bool avid = size[0] == 0 && size[1] == 0 && size[2] == 0 && size[3] == 0x10;
  if (scanned || avid) LogMessage("Manually found fmt %s", avid ? "Correcting for stupid Avid MC 10.1 error" : "");
  if (!ReadFormat(walker, fmtPosition, avid)) return false;

  // 5. The samples.
  if (!avid) {
    if (!walker.FindChunk(FourCC("data"), first, end, &chunk)) return Fail(kCannotRead);
    m_dataSizeField = chunk.size;
    m_dataOffset = uint64_t(chunk.dataPosition);
  } else {
    uint8_t data[8];
    if (!walker.ReadAt(fmtPosition + 24, data, 8) || std::memcmp(data, "data", 4) != 0) return Fail(kCannotRead);
    m_dataSizeField = RiffChunkWalker::ReadLE32(data + 4);
    m_dataOffset = uint64_t(fmtPosition + 32);
  }
  const uint64_t present = uint64_t(fileLength) > m_dataOffset ? uint64_t(fileLength) - m_dataOffset : 0;
  m_dataSize = std::min<uint64_t>(m_dataSizeField, present);
  m_avid = avid;
  return true;
}

bool WaveChunkReader::ReadFormat(RiffChunkWalker& walker, int64_t fmtPosition, bool avid) {
  RiffChunk fmt;
  if (!walker.ReadHeader(fmtPosition, walker.GetFileLength(), &fmt)) return Fail(kCannotRead);
  const uint32_t bodySize = avid ? 16u : fmt.size;
  if (bodySize < 16) return Fail(kCannotRead);
  uint8_t pcm[16];
  if (!walker.ReadAt(fmt.dataPosition, pcm, sizeof pcm)) return Fail(kCannotRead);
  if (avid) SwapWaveFormatFields(pcm);
  const uint16_t tag = RiffChunkWalker::ReadLE16(pcm);
  uint16_t cbSize = 0;
  if (tag != kFormatPcm && bodySize >= 18) {
    uint8_t raw[2];
    if (!walker.ReadAt(fmt.dataPosition + 16, raw, 2)) return Fail(kCannotRead);
    // The extra bytes never reach beyond the format body.
    cbSize = uint16_t(std::min<uint32_t>(RiffChunkWalker::ReadLE16(raw), bodySize - 18));
  }
  m_format.assign(18u + cbSize, 0);
  std::memcpy(m_format.data(), pcm, sizeof pcm);
  m_format[16] = uint8_t(cbSize);
  m_format[17] = uint8_t(cbSize >> 8);
  if (cbSize != 0 && !walker.ReadAt(fmt.dataPosition + 18, m_format.data() + 18, cbSize)) return Fail(kCannotRead);
  m_blockAlign = RiffChunkWalker::ReadLE16(pcm + 12);
  m_avgBytesPerSec = int32_t(RiffChunkWalker::ReadLE32(pcm + 8));
  return true;
}

int32_t WaveChunkReader::GetNumChannels() const {
  return m_format.size() < 16 ? 0 : RiffChunkWalker::ReadLE16(m_format.data() + 2);
}

int32_t WaveChunkReader::GetSampleRate() const {
  return m_format.size() < 16 ? 0 : int32_t(RiffChunkWalker::ReadLE32(m_format.data() + 4));
}

int32_t WaveChunkReader::GetBitsPerSampleField() const {
  return m_format.size() < 16 ? 0 : RiffChunkWalker::ReadLE16(m_format.data() + 14);
}

int32_t WaveChunkReader::GetBytesPerSample() const { return (GetBitsPerSampleField() + 7) / 8; }

int32_t WaveChunkReader::GetValidBitsPerSample() const {
  if (GetFormatTag() != 0 && m_format.size() >= 18 + 22 &&
      RiffChunkWalker::ReadLE16(m_format.data()) == kFormatExtensible) {
    const int32_t valid = RiffChunkWalker::ReadLE16(m_format.data() + 18);
    if (valid > 0 && valid <= GetBitsPerSampleField()) return valid;
  }
  return GetBitsPerSampleField();
}

uint16_t WaveChunkReader::GetFormatTag() const {
  if (m_format.size() < 16) return 0;
  const uint16_t tag = RiffChunkWalker::ReadLE16(m_format.data());
  // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the plain tag.
  if (tag == kFormatExtensible && m_format.size() >= 18 + 22) return RiffChunkWalker::ReadLE16(m_format.data() + 24);
  return tag;
}

uint64_t WaveChunkReader::GetSampleFrames() const {
  const int32_t bytes = GetBytesPerSample();
  const int32_t channels = GetNumChannels();
  if (bytes == 0 || channels == 0) return 0;
  return m_dataSize / uint64_t(bytes) / uint64_t(channels);
}

int32_t WaveChunkReader::GetSav1TrackIndex() const { return int32_t(RiffChunkWalker::ReadLE32(m_sav1 + 4)); }
