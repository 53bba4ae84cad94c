#include "media/store/VVideoFrameBuffer.h"

#include <new>

VVideoFrameBuffer::VVideoFrameBuffer(int64_t capacity, int32_t width, int32_t rows, int32_t lineLength)
    : bufferWidth(width), bufferRows(rows), bufferLineLength(lineLength), m_block(size_t(capacity > 0 ? capacity : 0)) {}

bool VVideoFrameBuffer::Create(int32_t, int32_t) { return true; }

bool VVideoFrameBuffer::ResizeBlock(int64_t bytes) {
  if (bytes < 0) return false;
  try {
    std::vector<uint8_t>(std::size_t(bytes)).swap(m_block);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
