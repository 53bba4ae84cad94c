#include "media/store/VVideoFrameBuffer.h"

#include <new>

VVideoFrameBuffer::VVideoFrameBuffer(int64_t capacity, int32_t width, int32_t rows, int32_t lineLength)
    : bufferWidth(width), bufferRows(rows), bufferLineLength(lineLength), m_block(size_t(capacity > 0 ? capacity : 0)) {
  AttachMemory(nullptr, 0);
}

VVideoFrameBuffer::VVideoFrameBuffer(const VVideoFrameBuffer& other) : VObject(other) { *this = other; }

VVideoFrameBuffer& VVideoFrameBuffer::operator=(const VVideoFrameBuffer& other) {
  if (this == &other) return *this;
  frameNumber = other.frameNumber;
  size = other.size;
  width = other.width;
  height = other.height;
  bitsPerPixel = other.bitsPerPixel;
  lineLength = other.lineLength;
  pixelFormat = other.pixelFormat;
  formatVariant = other.formatVariant;
  isYuv = other.isYuv;
  compression = other.compression;
  valid = other.valid;
  bufferBitsPerPixel = other.bufferBitsPerPixel;
  bufferWidth = other.bufferWidth;
  bufferRows = other.bufferRows;
  bufferLineLength = other.bufferLineLength;
  m_block = other.m_block;
  const bool ownBlock = other.m_pixels == other.m_block.data();
  if (ownBlock)
    AttachMemory(nullptr, 0);
  else
    AttachMemory(other.m_pixels, other.m_capacity);
  return *this;
}

void VVideoFrameBuffer::AttachMemory(uint8_t* pixels, int64_t capacity) {
  if (pixels == nullptr) {
    m_pixels = m_block.data();
    m_capacity = int64_t(m_block.size());
  } else {
    m_pixels = pixels;
    m_capacity = capacity > 0 ? capacity : 0;
  }
}

bool VVideoFrameBuffer::Create(int32_t, int32_t) { return true; }

bool VVideoFrameBuffer::ResizeBlock(int64_t bytes) {
  if (bytes < 0) return false;
  try {
    std::vector<uint8_t>(std::size_t(bytes)).swap(m_block);
  } catch (const std::bad_alloc&) {
    return false;
  }
  AttachMemory(nullptr, 0);
  return true;
}
