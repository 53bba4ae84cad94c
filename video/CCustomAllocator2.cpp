/*
 * Moves raw buffers and samples between three queues under one mutex, with two condition variables
 * for the callers that wait. SetProperties must come before the first Commit, which allocates; a
 * buffer then goes from m_bufferList through the filling caller into a sample on m_deliverList,
 * out to the consumer, and back through ReleaseBuffer. Decommit stops the hand-out and ends the
 * waits but frees nothing, so a later Commit with unchanged properties carries on with the same
 * blocks and whatever is still queued.
 */
#include "video/CCustomAllocator2.h"

#include <cstdint>
#include <new>

CCustomAllocator2::CCustomAllocator2() = default;

CCustomAllocator2::~CCustomAllocator2() {
  // Decommit takes m_lock itself, and std::mutex is not recursive, so it has to finish before the
  // lock is taken here.
  Decommit();
  std::lock_guard<std::mutex> lock(m_lock);
  ReallyFreeLocked();
}

CCustomAllocator2::Result CCustomAllocator2::SetProperties(const Properties& request, Properties* actual) {
  if (actual == nullptr) return kPointer;
  *actual = Properties{0, 0, 0, 0};
  std::lock_guard<std::mutex> lock(m_lock);
  // The sign test comes first so that the remainder never divides by zero; the divisors of 4096
  // are the powers of two from 1 to 4096.
  if (request.alignment <= 0 || (4096 % request.alignment) != 0) return kBadAlign;
  if (m_committed) return kAlreadyCommitted;
  if (int32_t(m_freeList.size()) < m_allocated) return kBuffersOutstanding;
  if (request.count > kMaxBuffers || request.count < 0 || request.size < 0 || request.prefix < 0 ||
      int64_t(request.size) + request.prefix + request.alignment > INT32_MAX) {
    return kOutOfMemory;
  }
  Properties p = request;
  const int64_t whole = int64_t(p.size) + p.prefix;
  // Size 1000, prefix 16 and alignment 256 make 1016, which rounds up to 1024, so the reported
  // size becomes 1008.
  const int64_t rounded = (whole + p.alignment - 1) / p.alignment * p.alignment;
  p.size = int32_t(rounded - p.prefix);
  m_props = p;
  m_changed = true;
  *actual = p;
  return kOk;
}

CCustomAllocator2::Properties CCustomAllocator2::GetProperties() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_props;
}

CCustomAllocator2::Result CCustomAllocator2::Commit() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_committed) return kOk;
  const Result r = AllocLocked();
  if (r != kOk) return r;
  m_committed = true;
  return kOk;
}

CCustomAllocator2::Result CCustomAllocator2::AllocLocked() {
  if (m_props.count <= 0 || m_props.size <= 0 || m_props.alignment <= 0) return kSizeNotSet;
  if (!m_changed) return kOk;
  ReallyFreeLocked();
  int64_t block = int64_t(m_props.size) + m_props.prefix;
  if (m_props.alignment > 1) block = (block + m_props.alignment - 1) / m_props.alignment * m_props.alignment;
  for (int32_t i = 0; i < m_props.count && i < kMaxBuffers; ++i) {
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[std::size_t(block)]());
    if (!memory) {
      // m_changed stays true on this path, so the next Commit starts the allocation again from
      // nothing.
      ReallyFreeLocked();
      return kOutOfMemory;
    }
    m_blocks.push_back(std::move(memory));
    m_samples.push_back(std::make_unique<MediaSample>());
    m_freeList.push_back(m_samples.back().get());
    m_bufferList.push_back(m_blocks.back().get() + m_props.prefix);
    ++m_allocated;
  }
  m_changed = false;
  return kOk;
}

void CCustomAllocator2::ReallyFreeLocked() {
  // The lists hold bare pointers into m_samples and m_blocks, so they are emptied before the
  // owners.
  m_freeList.clear();
  m_deliverList.clear();
  m_bufferList.clear();
  m_samples.clear();
  m_blocks.clear();
  m_allocated = 0;
}

CCustomAllocator2::Result CCustomAllocator2::Decommit() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_committed = false;
  m_queued.notify_all();
  m_freed.notify_all();
  return kOk;
}

bool CCustomAllocator2::IsCommitted() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_committed;
}

CCustomAllocator2::Result CCustomAllocator2::GetBuffer(MediaSample** sample, bool wait) {
  if (sample == nullptr) return kPointer;
  *sample = nullptr;
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    // Tested again after each wake and ahead of the queue, so a decommitted pool hands out nothing
    // even with samples still queued.
    if (!m_committed) return kNotCommitted;
    if (!m_deliverList.empty()) {
      *sample = m_deliverList.front();
      m_deliverList.pop_front();
      return kOk;
    }
    if (!wait) return kTimeout;
    m_queued.wait(lock);
  }
}

CCustomAllocator2::Result CCustomAllocator2::ReleaseBuffer(MediaSample* sample) {
  if (sample == nullptr) return kPointer;
  std::lock_guard<std::mutex> lock(m_lock);
  if (sample->data != nullptr) m_bufferList.push_back(sample->data);
  sample->data = nullptr;
  sample->size = 0;
  m_freeList.push_back(sample);
  m_freed.notify_all();
  return kOk;
}

CCustomAllocator2::Result CCustomAllocator2::GetNextBuffer(uint8_t** buffer, int32_t* size) {
  if (buffer == nullptr || size == nullptr) return kPointer;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bufferList.empty()) return kFail;
  *buffer = m_bufferList.front();
  m_bufferList.pop_front();
  *size = m_props.size;
  return kOk;
}

CCustomAllocator2::Result CCustomAllocator2::DeliverBuffer(uint8_t* buffer) {
  if (buffer == nullptr) return kPointer;
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    if (!m_committed) return kNotCommitted;
    if (!m_freeList.empty()) break;
    m_freed.wait(lock);
  }
  MediaSample* sample = m_freeList.front();
  m_freeList.pop_front();
  sample->data = buffer;
  sample->size = m_props.size;
  m_deliverList.push_back(sample);
  m_queued.notify_all();
  return kOk;
}

int32_t CCustomAllocator2::GetFreeCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // With 8 buffers and 2 of their samples queued this gives 6 + 8 - 8 = 6; before the first
  // allocation it gives 8.
  return int32_t(m_freeList.size()) + m_props.count - m_allocated;
}
