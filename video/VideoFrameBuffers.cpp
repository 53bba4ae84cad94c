#include "video/VideoFrameBuffers.h"

namespace {

int64_t RoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

// A picture side beyond any raster the pipeline handles.
constexpr int32_t kMaxSide = 16384;

}  // namespace

bool UYVY422_8bitVideoFrameBuffer::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const int64_t bytes = int64_t(width) * height * 2;
  if (!ResizeBlock(RoundUp(bytes, kBlockStep))) return false;
  size = bytes;
  bufferWidth = width;
  bufferRows = height;
  bufferBitsPerPixel = 16;
  bufferLineLength = width * 2;
  isYuv = 1;
  compression = 0;
  return true;
}

bool UYVY422_8bitVideoFrameBuffer::Describe(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const int64_t bytes = int64_t(width) * height * 2;
  if (GetCapacity() < bytes && !ResizeBlock(RoundUp(bytes, kBlockStep))) return false;
  size = bytes;
  bufferWidth = width;
  bufferRows = height;
  bufferBitsPerPixel = 16;
  bufferLineLength = width * 2;
  isYuv = 1;
  compression = 0;
  this->width = width;
  this->height = height;
  lineLength = width * 2;
  bitsPerPixel = 16;
  return true;
}

bool CompressedVideoFrameBuffer::Create(int32_t, int32_t) {
  size = 0;
  return SetCompressedSize(kDefaultSize, false);
}

bool CompressedVideoFrameBuffer::SetCompressedSize(int32_t bytes, bool /*aligned*/) {
  size = 0;
  // A block that holds the frame already is kept: frame after frame of one size costs
  // no new memory.
  if (bytes >= 0 && GetCapacity() >= bytes && GetCapacity() <= 2 * RoundUp(bytes, UYVY422_8bitVideoFrameBuffer::kBlockStep) + 4096) {
    size = bytes;
    return true;
  }
  if (bytes < 0 || !ResizeBlock(RoundUp(bytes, UYVY422_8bitVideoFrameBuffer::kBlockStep))) {
    ResizeBlock(0);
    return false;
  }
  size = bytes;
  return true;
}
