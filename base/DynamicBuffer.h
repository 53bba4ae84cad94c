// DynamicBuffer: a reusable heap block whose size is known only at run time.
//
// The block only grows: asking for a size not above the capacity hands back the same
// block, so steady-state users (mixing, file copies, network packets) allocate
// nothing. One owner uses a buffer at a time; there is no lock.
#pragma once

#include <cstdint>

#include "base/VObject.h"

class DynamicBuffer : public VObject {
 public:
  DynamicBuffer() = default;
  /// Allocates a block of `size` bytes (contents undefined).
  explicit DynamicBuffer(int32_t size);
  ~DynamicBuffer() override;
  DynamicBuffer(const DynamicBuffer&) = delete;
  DynamicBuffer& operator=(const DynamicBuffer&) = delete;

  const char* GetClassName() const override { return "DynamicBuffer"; }

  /// A block of at least `size` bytes. Its contents are not kept when it has to grow.
  /// Null, with "Error - new failed" logged, when the allocation fails (the buffer
  /// then holds no block).
  uint8_t* GetBuffer(int32_t size);
  /// A block of at least `size` bytes that keeps the old contents; when it grows, it
  /// grows by at least `increment` bytes. Null when the allocation fails; the old
  /// block and its contents are then kept.
  uint8_t* GrowBuffer(int32_t size, int32_t increment);

  uint8_t* GetData() const { return m_data; }
  int64_t GetCapacity() const { return m_capacity; }

 protected:
  /// GetBuffer for a 64-bit size (the aligned buffers add their alignment).
  uint8_t* GetBlock(int64_t size);
  /// Replaces the block by one of `newSize` bytes, copying `keep` bytes from
  /// `from` of the old block to `to` of the new one. Null (nothing changed) on failure.
  uint8_t* Reallocate(int64_t newSize, int64_t from, int64_t to, int64_t keep);

  uint8_t* m_data = nullptr;
  int64_t m_capacity = 0;
};

namespace bufferdetail {
/// Makes every block above `bytes` fail to allocate, as a full heap would
/// (tests only; a negative value removes the limit).
void SetAllocationLimitForTest(int64_t bytes);
}  // namespace bufferdetail
