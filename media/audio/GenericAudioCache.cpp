/*
 * Passes frames through a ring using two running counters whose difference is the fill level.
 * PutSamples copies first and then raises m_written; GetReadRegions only lends pointers, and
 * CommitRead raises m_read to free the frames. Configure has to come first, since a capacity of 0
 * makes both sides return 0.
 */
#include "media/audio/GenericAudioCache.h"

#include <algorithm>
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/Log.h"

// The caller holds m_lock. Example: capacity 1000, read 300, written 1100 leaves 200 free.
int64_t GenericAudioCache::FreeLocked() {
  if (m_written < m_read) {
    LogMessage("GenericAudioCache::SamplesFree: illegal pointer configuration");
    return 0;
  }
  // Configure keeps the counters, so a smaller capacity set over unread frames ends here, with
  // nothing free until enough of them are committed.
  if (m_written > m_read + m_capacity) {
    LogMessage("GenericAudioCache::SamplesFree: Buffer overflow");
    return 0;
  }
  return m_capacity + m_read - m_written;
}

int64_t GenericAudioCache::AvailableLocked(bool all) {
  if (m_written < m_read) {
    LogMessage("GenericAudioCache::SamplesAvailable: illegal pointer configuration");
    return 0;
  }
  // With written 1100, read 300 and reserve 200 this gives 600, or 800 with `all`. Fewer frames
  // than the reserve count as none.
  const int64_t n = m_written - m_read - (all ? 0 : m_reserve);
  return n > 0 ? n : 0;
}

int64_t GenericAudioCache::SamplesFree() {
  AutoLockCS lock(m_lock);
  return FreeLocked();
}

int64_t GenericAudioCache::SamplesAvailable(bool all) {
  AutoLockCS lock(m_lock);
  return AvailableLocked(all);
}

int64_t GenericAudioCache::PutSamples(int64_t count, const void* source) {
  uint8_t* data = nullptr;
  int64_t w = 0, capacity = 0, frameBytes = 0;
  {
    AutoLockCS lock(m_lock);
    // An unconfigured ring leaves at the next line, before the modulo by capacity.
    const int64_t free = m_capacity == 0 ? 0 : FreeLocked();
    if (free <= 0 || count <= 0) return 0;
    count = std::min(count, free);
    capacity = m_capacity;
    frameBytes = FrameBytes();
    if (int64_t(m_data.size()) < capacity * frameBytes) return 0;
    // The pointer is used after the lock is released, so Configure, which may reallocate m_data,
    // must not run during the copy.
    data = m_data.data();
    w = m_written % capacity;
  }
  // Example: capacity 1000, w 900 and count 300 put 100 frames at the end and 200 at the start.
  const int64_t first = std::min(count, capacity - w);
  const uint8_t* src = static_cast<const uint8_t*>(source);
  std::memcpy(data + w * frameBytes, src, size_t(first * frameBytes));
  if (count > first) std::memcpy(data, src + first * frameBytes, size_t((count - first) * frameBytes));
  // Raising m_written only after the copy keeps the consumer from being offered frames that are
  // still being written.
  AutoLockCS lock(m_lock);
  m_written += count;
  return count;
}

int64_t GenericAudioCache::GetReadRegions(int64_t wanted, uint8_t** first, int64_t* firstCount, uint8_t** second,
                                          int64_t* secondCount) {
  *first = *second = nullptr;
  *firstCount = *secondCount = 0;
  AutoLockCS lock(m_lock);
  // The reserve is held back here in every case, so the last frames of a recording come out only
  // once SetReserve lowers it.
  const int64_t count = std::min(wanted, AvailableLocked(false));
  if (count <= 0 || m_capacity == 0) return 0;
  if (int64_t(m_data.size()) < m_capacity * FrameBytes()) return 0;
  uint8_t* data = m_data.data();
  // An absolute position, so a second offer before the commit replaces the first instead of adding
  // to it.
  m_pendingRead = m_read + count;
  const int64_t r = m_read % m_capacity;
  const int64_t one = std::min(count, m_capacity - r);
  *first = data + r * FrameBytes();
  *firstCount = one;
  if (count > one) {
    *second = data;
    *secondCount = count - one;
  }
  return count;
}

void GenericAudioCache::CommitRead() {
  AutoLockCS lock(m_lock);
  if (m_pendingRead != -1) {
    m_read = m_pendingRead;
    m_pendingRead = -1;
  }
}

void GenericAudioCache::Configure(int64_t capacity, int32_t bytesPerSample, int32_t channels, int64_t reserve) {
  AutoLockCS lock(m_lock);
  m_capacity = capacity;
  m_bytesPerSample = bytesPerSample;
  m_channels = channels;
  m_reserve = reserve;
  // The buffer grows but never shrinks. Frames already stored are not moved to their place under a
  // new format.
  if (m_capacity > 0 && int64_t(m_data.size()) < m_capacity * FrameBytes()) m_data.resize(size_t(m_capacity * FrameBytes()));
}

void GenericAudioCache::SetReserve(int64_t reserve) {
  AutoLockCS lock(m_lock);
  m_reserve = reserve;
}

// Capacity 0 stops both sides until the next Configure; the memory and sample format are kept.
void GenericAudioCache::Reset() {
  AutoLockCS lock(m_lock);
  m_written = m_read = 0;
  m_pendingRead = -1;
  m_capacity = 0;
  m_reserve = 0;
}

int64_t GenericAudioCache::GetCapacity() {
  AutoLockCS lock(m_lock);
  return m_capacity;
}

int64_t GenericAudioCache::GetReserve() {
  AutoLockCS lock(m_lock);
  return m_reserve;
}

int32_t GenericAudioCache::GetBytesPerSample() {
  AutoLockCS lock(m_lock);
  return m_bytesPerSample;
}

int32_t GenericAudioCache::GetChannels() {
  AutoLockCS lock(m_lock);
  return m_channels;
}
