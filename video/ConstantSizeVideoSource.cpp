#include "video/ConstantSizeVideoSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "media/store/MediaServerFiles.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "video/FrameOperations.h"
#include "video/PixelConversion.h"

namespace {

const DynamicNames g_registration("ConstantSizeVideoSource",
                                  [] { return Ptr<VObject>(new ConstantSizeVideoSource()); });

constexpr int64_t kSector = 512;
// Unbuffered reads start and end on this boundary, which every volume's sector divides.
constexpr int64_t kReadAlignment = 4096;
constexpr int32_t kMaxSide = 16384;

bool KnownDepth(int32_t bits) { return bits == 16 || bits == 20 || bits == 24 || bits == 32; }

}  // namespace

ConstantSizeVideoSource::ConstantSizeVideoSource() = default;

ConstantSizeVideoSource::~ConstantSizeVideoSource() { std::free(m_bounce); }

std::unique_ptr<DFile> ConstantSizeVideoSource::OpenMediaFile(const char16_t* path, uint32_t flags) {
  MediaServerFiles* server = m_serverHost.empty() ? nullptr : MediaServerFiles::Get();
  if (server != nullptr) return server->Open(m_serverHost, m_serverFolder, path, flags);
  auto file = std::make_unique<DFile>();
  if (!file->Open(path, flags, true)) return nullptr;
  return file;
}

bool ConstantSizeVideoSource::OpenRemote(Ptr<VObject> client, const char16_t* host, const char16_t* remoteFolder) {
  client.Release();
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  if (MediaServerFiles::Get() == nullptr || host == nullptr || host[0] == 0 || m_fileName.empty()) return false;
  m_serverHost = host;
  m_serverFolder = remoteFolder != nullptr ? remoteFolder : u"";
  const std::u16string path = m_fileName;
  return SetFilename(path.c_str());
}

bool ConstantSizeVideoSource::SetFilename(const char16_t* path) {
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  m_fileName.clear();
  m_directReadable = false;
  m_file = path != nullptr ? OpenMediaFile(path, 1 | 0x10) : nullptr;
  if (!m_file) return false;
  m_fileName = path;
  m_unbufferedFile = true;
  uint8_t first[VmuHeader::kSize];
  if (!ReadRange(0, first, sizeof first)) return false;
  VmuHeader h;
  if (!h.Read(first)) {
    LogMessage("Error - VMU header file didnt verify");
    return false;
  }
  if (h.dataOffset % kSector != 0) {
    m_file = OpenMediaFile(path, 1);
    if (!m_file) return false;
    m_unbufferedFile = false;
    const std::string utf8 = plat::Utf16ToUtf8(m_fileName);
    LogMessage("ConstantSizeVideoSource::SetFilename - %s had to be loaded buffered", utf8.c_str());
    UserWarning(u"The file %s had to be loaded buffered", m_fileName.c_str());
  }
  const int32_t lineBytes = h.compression != 0 ? h.width * h.bitsPerPixel / 8 : h.lineBytes;
  if (h.frameCount <= 0 || h.width <= 0 || h.height <= 0 || lineBytes <= 0 || h.bitsPerPixel <= 0 ||
      h.frameStride <= 0) {
    LogMessage("Error - VMU header file didnt verify");
    return false;
  }
  // Every size below sizes a buffer: each must be one a picture can have, and the file
  // must hold at least the first frame.
  const int64_t frameBytes = h.compression != 0 ? int64_t(h.lineBytes) : int64_t(lineBytes) * h.height;
  const int64_t length = m_file->GetLength();
  if (h.width > kMaxSide || h.height > kMaxSide || !KnownDepth(h.bitsPerPixel) ||
      lineBytes > h.width * 4 + 128 || frameBytes > h.frameStride || h.dataOffset < VmuHeader::kSize ||
      h.dataOffset + h.frameStride > length) {
    LogMessage("Error - VMU header file didnt verify");
    return false;
  }
  m_header = h;
  m_header.lineBytes = lineBytes;
  m_compressedFrameSize = h.compression != 0 ? h.lineBytes : 0;
  m_width = h.width;
  m_height = h.height;
  m_bitsPerPixel = h.bitsPerPixel;
  m_bytesPerLine = lineBytes;
  m_pixelFormat = h.isYuv;
  m_formatVariant = h.compression;
  m_numFrames = h.frameCount;
  m_directReadable = h.compression == 0 && h.bitsPerPixel == 16 && h.dataOffset % kSector == 0 &&
                     h.frameStride % kSector == 0;
  if (h.rateDenominator != 0) SetFrameRate(FrameRate(h.rateNumerator, h.rateDenominator, h.rateFlag != 0));
  return true;
}

bool ConstantSizeVideoSource::GetFilename(char16_t* path) {
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  if (m_fileName.empty()) return false;
  const std::size_t n = std::min<std::size_t>(m_fileName.size(), 259);
  std::memcpy(path, m_fileName.data(), n * sizeof(char16_t));
  path[n] = 0;
  return true;
}

bool ConstantSizeVideoSource::IsOpen() { return m_file != nullptr && m_file->IsOpen() && m_header.frameCount > 0; }

FRAME ConstantSizeVideoSource::GetNumFrames() { return FRAME(m_header.frameCount); }

int32_t ConstantSizeVideoSource::GetFrameSizeBytes() { return m_header.frameStride; }

bool ConstantSizeVideoSource::ReadRange(int64_t offset, uint8_t* destination, std::size_t count) {
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  if (!m_file) return false;
  if (!m_unbufferedFile || m_file->IsUnbuffered() == false) {
    return m_file->Seek(offset) && m_file->Read(destination, uint32_t(count)) == count;
  }
  // Whole aligned blocks into the source's own aligned buffer, then the bytes asked for.
  const int64_t start = offset / kReadAlignment * kReadAlignment;
  const int64_t end = (offset + int64_t(count) + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
  const std::size_t span = std::size_t(end - start);
  if (span > m_bounceSize) {
    std::free(m_bounce);
    m_bounce = static_cast<uint8_t*>(std::aligned_alloc(std::size_t(kReadAlignment), span));
    m_bounceSize = m_bounce != nullptr ? span : 0;
    if (m_bounce == nullptr) return false;
  }
  if (!m_file->Seek(start)) return false;
  const uint32_t got = m_file->Read(m_bounce, uint32_t(span));
  if (int64_t(got) < offset - start + int64_t(count)) return false;
  std::memcpy(destination, m_bounce + (offset - start), count);
  return true;
}

bool ConstantSizeVideoSource::ReadFrameData(FRAME frame, void* destination) {
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  const int32_t f = frame.GetValue();
  if (!IsOpen() || f < 0 || f >= m_header.frameCount) return false;
  return ReadRange(GetFrameOffset(f), static_cast<uint8_t*>(destination), std::size_t(m_header.frameStride));
}

bool ConstantSizeVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  std::lock_guard<std::recursive_mutex> hold(m_readLock);
  if (!buffer || !IsOpen()) return false;
  VVideoFrameBuffer& b = *buffer;
  int32_t width = m_header.width, height = m_header.height, lineBytes = m_header.lineBytes;
  b.width = width;
  b.height = height;
  b.size = int64_t(lineBytes) * height;
  b.bitsPerPixel = m_header.bitsPerPixel;
  b.lineLength = lineBytes;
  b.isYuv = m_header.isYuv;
  b.compression = m_header.compression;
  b.frameNumber = frame.GetValue();
  if (headerOnly) return true;
  if (b.GetCapacity() < b.size && (m_truncationWarnings++ % 100) == 0)
    LogMessage("FrameBuffer is too small for ConstantSizeVideoSource - data will be truncated");
  const int32_t f = frame.GetValue();
  if (f < 0 || f >= m_header.frameCount) {
    LogMessage("Frame Time is out of range");
    b.valid = false;
    return false;
  }
  const int32_t pitch = b.bufferLineLength;
  if (pitch <= 0) return false;
  const int32_t bufferLines = int32_t(std::min<int64_t>(b.bufferRows, b.GetCapacity() / pitch));
  if (lineBytes > pitch) {
    width = std::min(width, b.bufferWidth);
    lineBytes = std::min(lineBytes, pitch);
  }
  height = std::min(height, bufferLines);
  b.width = width;
  b.height = height;
  b.size = int64_t(lineBytes) * height;
  b.lineLength = lineBytes;

  uint8_t* pixels = b.GetData();
  const int32_t fileBits = m_header.bitsPerPixel, bufferBits = b.bufferBitsPerPixel;
  if (pitch == m_header.lineBytes && height == m_header.height &&
      (fileBits == bufferBits || (fileBits != 16 && fileBits != 20) || (bufferBits != 16 && bufferBits != 20)) &&
      !(bufferBits == 32 && fileBits == 24)) {
    // The whole picture straight into the buffer.
    if (!ReadRange(GetFrameOffset(f), pixels, std::size_t(b.size))) return false;
    b.valid = true;
    return true;
  }
  // Through a scratch frame sized from the file's own stride.
  m_scratch.resize(std::size_t(m_header.frameStride));
  if (!ReadFrameData(frame, m_scratch.data())) return false;
  const uint8_t* s = m_scratch.data();
  if (bufferBits == 32 && fileBits == 24) {
    const int32_t pixelsPerLine = std::min(m_header.width, pitch / 4);
    for (int32_t line = 0; line < height; ++line) {
      const uint8_t* from = s + std::size_t(line) * std::size_t(m_header.lineBytes);
      uint8_t* to = pixels + std::size_t(line) * std::size_t(pitch);
      for (int32_t x = 0; x < pixelsPerLine; ++x) std::memcpy(to + x * 4, from + x * 3, 3);
    }
    b.bitsPerPixel = 32;
    b.lineLength = pitch;
    b.size = int64_t(pitch) * height;
  } else if (bufferBits == 20 && fileBits == 16) {
    const int32_t w = std::min(m_header.width, pitch / 16 * 6);
    ConvertYUV422To10Bit(m_header.lineBytes, w, height, s, pixels, pitch, 0);
    b.bitsPerPixel = 20;
    b.lineLength = pitch;
    b.size = int64_t(pitch) * height;
  } else if (bufferBits == 16 && fileBits == 20) {
    const int32_t w = std::min(m_header.width, pitch / 2);
    ConvertYUV422From10Bit(s, w, height, m_scratch.size(), m_header.lineBytes, pixels,
                           std::size_t(b.GetCapacity()), pitch);
    b.bitsPerPixel = 16;
    b.lineLength = w * 2;
    b.size = int64_t(b.lineLength) * height;
  } else {
    const std::size_t copy = std::size_t(std::min(lineBytes, pitch));
    for (int32_t line = 0; line < height; ++line)
      FastMemCopy(pixels + std::size_t(line) * std::size_t(pitch),
                  s + std::size_t(line) * std::size_t(m_header.lineBytes), copy);
  }
  b.valid = true;
  return true;
}

bool CDCIVideoSource::AttachEssence(int handle, int64_t dataOffset) {
  m_file = std::make_unique<DFile>();
  if (!m_file->AttachRead(handle)) {
    m_file.reset();
    return false;
  }
  m_unbufferedFile = false;
  m_header.dataOffset = dataOffset;
  return true;
}

bool CDCIVideoSource::SetGeometry(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t lineBytes,
                                  int32_t isYuv, int32_t frameStride, int32_t frameCount) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !KnownDepth(bitsPerPixel) ||
      lineBytes <= 0 || lineBytes > width * 4 + 128 || frameCount <= 0 ||
      int64_t(lineBytes) * height > int64_t(frameStride))
    return false;
  m_header.width = m_width = width;
  m_header.height = m_height = height;
  m_header.bitsPerPixel = m_bitsPerPixel = bitsPerPixel;
  m_header.lineBytes = m_bytesPerLine = lineBytes;
  m_header.isYuv = m_pixelFormat = isYuv;
  m_header.compression = 0;
  m_header.frameStride = frameStride;
  m_header.frameCount = m_numFrames = frameCount;
  m_directReadable = false;
  return true;
}
