/*
 * Keeps a fixed ring in which the write index marks the end of the newest data; Write moves the
 * index on and ReadLatest copies backwards from it, each in up to two pieces.
 */
#include "media/audio/SimpleCache.h"

#include <algorithm>
#include <cstring>

SimpleCache::SimpleCache(int32_t size) : m_buffer(size_t(std::max(size, 0)), 0), m_size(std::max(size, 0)) {}

const char* SimpleCache::GetClassName() const { return "SimpleCache"; }

void SimpleCache::Write(const void* source, int32_t count) {
  if (source == nullptr || count <= 0 || m_size == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  // The kept bytes fill the whole ring, so the newest one ends at its end, which index 0 stands
  // for.
  if (count > m_size) {
    std::memcpy(m_buffer.data(), in + (count - m_size), size_t(m_size));
    m_writePos = 0;
    return;
  }
  const int32_t first = std::min(count, m_size - m_writePos);
  std::memcpy(m_buffer.data() + m_writePos, in, size_t(first));
  // With size 8 and index 6, 5 bytes go in as 2 at the end and 3 at the front, leaving the index
  // at 3.
  m_writePos += first;
  if (count > first) {
    std::memcpy(m_buffer.data(), in + first, size_t(count - first));
    m_writePos = count - first;
  }
}

void SimpleCache::ReadLatest(int32_t count, void* destination) const {
  if (destination == nullptr || count <= 0) return;
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (count > m_size) {
    std::memset(out, 0, size_t(count - m_size));
    out += count - m_size;
    count = m_size;
  }
  // The newest `count` bytes end at writePos; the older part wraps to the ring's end.
  const int32_t recent = std::min(count, m_writePos);
  const int32_t older = count - recent;
  // Reading those 5 bytes back takes 2 from offset 6, then 3 from offset 0.
  if (older > 0) std::memcpy(out, m_buffer.data() + (m_size - older), size_t(older));
  std::memcpy(out + older, m_buffer.data() + (m_writePos - recent), size_t(recent));
}
