// VVideoFrameBuffer: the frame buffer a video source fills with one picture.
//
// The source writes the picture's format into the buffer (size, width, height, bits per
// pixel, line length, pixel format and variant) and copies its rows to GetData(); the
// owner says how much of the memory may be used: `bufferWidth` pixels, `bufferRows` rows
// and `bufferLineLength` bytes per row.
//
// Where the pixels live depends on the kind of buffer. A memory buffer owns a block of
// `capacity` bytes, reachable at all times. A buffer over memory it does not own (a
// picture surface, a card buffer) reaches its pixels only between Lock and Unlock:
// GetData() is null and GetCapacity() 0 outside that span. A plain buffer can also be
// laid over its user's memory with AttachMemory.
#pragma once

#include <cstdint>
#include <vector>

#include "base/VObject.h"

class VVideoFrameBuffer : public VObject {
 public:
  VVideoFrameBuffer() = default;
  /// A buffer of `capacity` bytes for rows of `lineLength` bytes and `width` pixels.
  VVideoFrameBuffer(int64_t capacity, int32_t width, int32_t rows, int32_t lineLength);
  /// A copy owns a copy of the other's own block; memory of a user stays shared.
  VVideoFrameBuffer(const VVideoFrameBuffer& other);
  VVideoFrameBuffer& operator=(const VVideoFrameBuffer& other);

  const char* GetClassName() const override { return "VVideoFrameBuffer"; }

  // What kinds of buffer do to make and guard their memory; the plain buffer has its
  // block already, and every step answers true.
  /// Sizes the buffer for pictures of `width` × `height`.
  virtual bool Create(int32_t width, int32_t height);
  /// Exclusive use of the frame across threads.
  virtual bool LockFrame() { return true; }
  virtual bool UnlockFrame() { return true; }
  /// Makes the memory reachable, and gives it up.
  virtual bool Lock() { return true; }
  virtual bool Unlock() { return true; }
  /// The buffer carries compressed frames.
  virtual bool IsCompressed() const { return false; }

  /// The first byte of the first line; null while the memory cannot be reached.
  uint8_t* GetData() { return m_pixels; }
  const uint8_t* GetData() const { return m_pixels; }
  /// Bytes reachable at GetData().
  int64_t GetCapacity() const { return m_capacity; }
  /// Lays the buffer over `capacity` bytes at `pixels` that its user owns (null
  /// detaches it, back to the buffer's own block).
  void AttachMemory(uint8_t* pixels, int64_t capacity);

  /// The frame the buffer is asked for or holds.
  int64_t frameNumber = 0;

  // What the source wrote.
  int64_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t lineLength = 0;
  int32_t pixelFormat = 0;
  int32_t formatVariant = 0;
  int32_t isYuv = 0;        // 1: Y'CbCr data, 0: RGB
  int32_t compression = 0;  // 0: uncompressed pixels; else the video format kind
  bool valid = false;       // the buffer holds a picture

  /// The pixel format the buffer holds lines of: 16 (UYVY), 20 (10-bit 4:2:2 packed),
  /// 24 or 32 (RGB).
  int32_t bufferBitsPerPixel = 16;

  // What the owner allows.
  int32_t bufferWidth = 0;
  int32_t bufferRows = 0;
  int32_t bufferLineLength = 0;

 protected:
  /// A new block of `bytes` (contents not kept); false when it cannot be had.
  bool ResizeBlock(int64_t bytes);

 private:
  std::vector<uint8_t> m_block;
  uint8_t* m_pixels = nullptr;
  int64_t m_capacity = 0;
};
