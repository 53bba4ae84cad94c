// AlignedDynamicBuffer: a DynamicBuffer that hands out an address on a fixed
// boundary (disk and DMA transfers, SIMD processing).
//
// The block is allocated `alignment` bytes larger than asked and the address handed
// out is the block's address rounded up to the boundary, so the usable size is the
// capacity minus the alignment.
#pragma once

#include <cstdint>

#include "base/DynamicBuffer.h"

class AlignedDynamicBuffer : public DynamicBuffer {
 public:
  /// `alignment` in bytes, a power of two or any other positive value.
  explicit AlignedDynamicBuffer(uint32_t alignment);

  /// An aligned block with at least `size` usable bytes; contents are not kept when
  /// it has to grow. Null when the allocation fails.
  uint8_t* GetBuffer(int32_t size);
  /// An aligned block with at least `size` usable bytes that keeps the old usable
  /// contents; grows by at least `increment` bytes. Null when the allocation fails
  /// (the old block is then kept).
  uint8_t* GrowBuffer(int32_t size, int32_t increment);

  /// Capacity minus the alignment; 0 when the capacity does not exceed it.
  int64_t GetUsableSize() const;
  uint32_t GetAlignment() const { return m_alignment; }
  /// The aligned address of the current block, null when there is none.
  uint8_t* GetAlignedData() const;

 private:
  uint32_t m_alignment;
};
