#include "media/store/StillImageSource.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Log.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/BitMap.h"
#include "runtime/VideoPixels.h"

StillImageSource::StillImageSource() = default;

StillImageSource::~StillImageSource() = default;

const char* StillImageSource::GetClassName() const { return "StillImageSource"; }

bool StillImageSource::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  plat::WideCopy(path, 260, m_path);
  return m_path[0] != 0;
}

bool StillImageSource::IsOpen() { return !m_picture.empty(); }

bool StillImageSource::SetFilename(const char16_t* path) {
  if (path == nullptr || !m_file.Open(path, 1)) return false;
  const std::string narrow = plat::Utf16ToUtf8(path);
  uint8_t header[14] = {};
  if (!m_file.Seek(0) || m_file.Read(header, 14) != 14 || header[0] != 'B' || header[1] != 'M') {
    LogMessage("GetBmpDimensions: invalid bitmap\n");
    return false;
  }
  const uint32_t pixelOffset = uint32_t(header[10]) | uint32_t(header[11]) << 8 | uint32_t(header[12]) << 16 |
                               uint32_t(header[13]) << 24;
  BitMap::Info info;
  if (!BitMap::ReadInfo(plat::ToNativePath(std::u16string_view(path)), info)) {
    LogMessage("StillImageSource::SetFilename - not an uncompressed bitmap of a usable size: %s", narrow.c_str());
    return false;
  }
  // The conversion reads three bytes (blue, green, red) per pixel.
  if (info.bitsPerPixel != 24) {
    LogMessage("StillImageSource::SetFilename - %d-bit bitmaps are not supported: %s", info.bitsPerPixel,
               narrow.c_str());
    return false;
  }
  // Every size in 64 bits; the file must hold every line before memory is taken.
  const int64_t sourceBytes = int64_t(info.bytesPerLine) * info.height;
  if (int64_t(pixelOffset) + sourceBytes > m_file.GetLength()) {
    LogMessage("StillImageSource::SetFilename - the bitmap is shorter than its header says: %s", narrow.c_str());
    return false;
  }
  const int64_t line = (int64_t(info.width) + 3) * 2;
  const int64_t pictureBytes = line * info.height;
  if (pictureBytes > INT32_MAX) {
    LogMessage("StillImageSource::SetFilename - the picture is too large: %s", narrow.c_str());
    return false;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(sourceBytes));
  if (!BitMap::Load(plat::ToNativePath(std::u16string_view(path)), pixels.data(), pixels.size())) {
    LogMessage("StillImageSource::SetFilename - cannot read the bitmap: %s", narrow.c_str());
    return false;
  }
  m_picture.assign(size_t(pictureBytes), 0);
  ConvertRGBToYUV422(info.height, info.width, m_picture.data(), info.bytesPerLine, pixels.data(), int(line));
  m_width = info.width;
  m_height = info.height;
  m_bitsPerPixel = 16;
  m_bytesPerLine = int32_t(line);
  m_pixelFormat = 1;
  m_formatVariant = 0;
  plat::WideCopy(m_path, 260, path);
  return true;
}

bool StillImageSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME, bool headerOnly) {
  if (!buffer || m_picture.empty()) return false;
  VVideoFrameBuffer& b = *buffer;
  b.size = int64_t(m_height) * m_bytesPerLine;
  b.width = m_width;
  b.height = m_height;
  b.bitsPerPixel = m_bitsPerPixel;
  b.lineLength = m_bytesPerLine;
  b.pixelFormat = m_pixelFormat;
  b.formatVariant = m_formatVariant;
  if (headerOnly) return true;
  const int64_t capacity = b.GetCapacity();
  if (b.bufferLineLength == m_bytesPerLine && b.bufferRows == m_height) {
    const int64_t bytes = std::min<int64_t>(int64_t(m_picture.size()), capacity);
    std::memcpy(b.GetData(), m_picture.data(), size_t(bytes));
    b.size = bytes;
    return true;
  }
  // Row by row, as much as both line lengths and the buffer's rows and bytes allow.
  const int64_t lineBytes = std::max<int64_t>(0, std::min<int64_t>(b.bufferLineLength, m_bytesPerLine));
  int64_t rows = std::max<int64_t>(0, std::min<int64_t>(b.bufferRows, m_height));
  if (b.bufferLineLength > 0) rows = std::min<int64_t>(rows, capacity / b.bufferLineLength);
  else rows = 0;
  for (int64_t row = 0; row < rows; ++row) {
    std::memcpy(b.GetData() + row * b.bufferLineLength, m_picture.data() + row * m_bytesPerLine, size_t(lineBytes));
  }
  b.width = int32_t(std::min<int64_t>(m_width, lineBytes / 2));
  b.lineLength = b.bufferLineLength;
  b.height = int32_t(rows);
  b.size = rows * b.bufferLineLength;
  return true;
}
