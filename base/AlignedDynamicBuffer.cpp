/*
 * Reserves the alignment as spare bytes in each block and rounds the address up into that room.
 * Only the raw address is stored, because that is the one to free. The aligned address is worked
 * out anew on each request.
 */
#include "base/AlignedDynamicBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

uint8_t* AlignUp(uint8_t* p, uint32_t alignment) {
  if (p == nullptr || alignment <= 1) return p;
  const uintptr_t value = reinterpret_cast<uintptr_t>(p);
  const uintptr_t rest = value % alignment;
  return rest == 0 ? p : p + (alignment - rest);
}

}  // namespace

AlignedDynamicBuffer::AlignedDynamicBuffer(uint32_t alignment) : m_alignment(alignment) {}

uint8_t* AlignedDynamicBuffer::GetBuffer(int32_t size) {
  return AlignUp(GetBlock(int64_t(size) + m_alignment), m_alignment);
}

uint8_t* AlignedDynamicBuffer::GrowBuffer(int32_t size, int32_t increment) {
  const int64_t needed = int64_t(size) + m_alignment;
  if (needed > m_capacity) {
    int64_t newSize = needed;
    // A small shortfall is stretched: with capacity 116, alignment 16, size 120 and increment 50,
    // 136 bytes are needed, 20 too many, so 182 are requested.
    if (needed - m_capacity < increment) newSize = m_capacity + m_alignment + increment;
    uint8_t* oldAligned = GetAlignedData();
    const int64_t keep = (m_data != nullptr && m_capacity != 0) ? GetUsableSize() : 0;
    const int64_t from = oldAligned != nullptr ? oldAligned - m_data : 0;
    // The new block's aligned offset is known only once it exists: allocate, then move.
    uint8_t* old = m_data;
    const int64_t oldCapacity = m_capacity;
    // Detached first, so that a separate block is made while the old one stays readable for the
    // copy and can be put back on failure.
    m_data = nullptr;
    m_capacity = 0;
    if (Reallocate(newSize, 0, 0, 0) == nullptr) {
      m_data = old;
      m_capacity = oldCapacity;
      return nullptr;
    }
    uint8_t* fresh = AlignUp(m_data, m_alignment);
    if (old != nullptr && keep > 0) std::memcpy(fresh, old + from, static_cast<std::size_t>(keep));
    std::free(old);
  }
  return GetAlignedData();
}

int64_t AlignedDynamicBuffer::GetUsableSize() const {
  return m_capacity > m_alignment ? m_capacity - m_alignment : 0;
}

uint8_t* AlignedDynamicBuffer::GetAlignedData() const { return AlignUp(m_data, m_alignment); }
