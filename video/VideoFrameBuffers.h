// The two frame buffers in main memory: one picture of 8-bit 4:2:2 (UYVY), and one
// compressed frame (a DV frame, a JPEG frame) passed between a source and a sink that
// need not decode it. Blocks are whole multiples of 2,048 bytes.
#pragma once

#include <cstdint>

#include "media/store/VVideoFrameBuffer.h"

class UYVY422_8bitVideoFrameBuffer : public VVideoFrameBuffer {
 public:
  static constexpr int64_t kBlockStep = 2048;

  const char* GetClassName() const override { return "UYVY422_8bitVideoFrameBuffer"; }
  /// A block of width × height × 2 bytes rounded up to 2,048: the picture's size as
  /// its data size, lines of width × 2 bytes, Y'CbCr, uncompressed. False for a size
  /// that is not positive or too large, or memory that cannot be had.
  bool Create(int32_t width, int32_t height) override;
  /// A picture of width × height: as Create, keeping the block when it holds the
  /// picture already, and with the picture's own width, height, line length and depth.
  bool Describe(int32_t width, int32_t height);
};

class CompressedVideoFrameBuffer : public VVideoFrameBuffer {
 public:
  /// The largest DV25 frame (144,000 bytes) rounded up to 2,048.
  static constexpr int32_t kDefaultSize = 145408;

  const char* GetClassName() const override { return "CompressedVideoFrameBuffer"; }
  /// Room for one frame of the default size.
  bool Create(int32_t width, int32_t height) override;
  bool IsCompressed() const override { return true; }
  /// A block of `size` rounded up to 2,048 bytes; data size `size`. False, with data
  /// size and capacity 0, when the memory cannot be had. `aligned` asks for a block
  /// fit for unbuffered file access; the file readers and writers here copy through
  /// aligned blocks of their own, so any block serves.
  bool SetCompressedSize(int32_t size, bool aligned);
};
