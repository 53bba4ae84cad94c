#include "base/DynamicBuffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace {

std::atomic<int64_t> g_allocationLimit{-1};

uint8_t* AllocateBlock(int64_t size) {
  const int64_t limit = g_allocationLimit.load(std::memory_order_relaxed);
  if (size <= 0 || (limit >= 0 && size > limit)) return nullptr;
  return static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
}

}  // namespace

namespace bufferdetail {
void SetAllocationLimitForTest(int64_t bytes) { g_allocationLimit.store(bytes); }
}  // namespace bufferdetail

DynamicBuffer::DynamicBuffer(int32_t size) { GetBuffer(size); }

DynamicBuffer::~DynamicBuffer() { std::free(m_data); }

uint8_t* DynamicBuffer::GetBuffer(int32_t size) { return GetBlock(size); }

uint8_t* DynamicBuffer::GetBlock(int64_t size) {
  if (size <= m_capacity) return m_data;
  std::free(m_data);
  m_data = AllocateBlock(size);
  if (m_data == nullptr) {
    LogMessage("Error - new failed");
    m_capacity = 0;
    return nullptr;
  }
  m_capacity = size;
  return m_data;
}

uint8_t* DynamicBuffer::Reallocate(int64_t newSize, int64_t from, int64_t to, int64_t keep) {
  uint8_t* block = AllocateBlock(newSize);
  if (block == nullptr) {
    LogMessage("Error - new failed");
    return nullptr;
  }
  if (m_data != nullptr && keep > 0) std::memcpy(block + to, m_data + from, static_cast<std::size_t>(keep));
  std::free(m_data);
  m_data = block;
  m_capacity = newSize;
  return m_data;
}

uint8_t* DynamicBuffer::GrowBuffer(int32_t size, int32_t increment) {
  if (size <= m_capacity) return m_data;
  int64_t newSize = size;
  if (size - m_capacity < increment) newSize = m_capacity + increment;
  return Reallocate(newSize, 0, 0, m_data != nullptr ? m_capacity : 0);
}
