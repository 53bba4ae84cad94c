/*
 * Lends out a fixed set of buffers, each guarded by its own semaphore, to threads that wait for
 * any free one. The constructor gathers the semaphores' waitable objects and sets a marker last;
 * borrowers check that marker before they touch anything else. The scope allocator waits without
 * limit, and its destructor releases what it borrowed.
 */
#include "base/ThreadSafeDynamicBufferPool.h"

#include <cerrno>
#include <chrono>
#include <span>
#include <thread>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "platform/WaitObjects.h"

ThreadSafeDynamicBufferPool::ThreadSafeDynamicBufferPool(int32_t count) {
  m_marker.store(0);
  if (count > kMaxWaitBuffers) {
    LogMessage("ThreadSafeDynamicBufferPool::ThreadSafeDynamicBufferPool %d buffers asked, %d used", count,
               kMaxWaitBuffers);
    count = kMaxWaitBuffers;
  }
  if (count < 0) count = 0;
  bool haveObjects = count > 0;
  for (int32_t i = 0; i < count; ++i) {
    m_buffers[i].CreateSemaphore();
    m_handles[i] = &m_buffers[i].GetSemaphore();
    // The shared pointer keeps the object alive, so the raw pointer in m_objects stays valid for
    // the wait.
    m_keep[i] = m_handles[i]->GetWaitable();
    m_objects[i] = m_keep[i].get();
    // One missing object clears the flag for the whole pool, and waits then go through m_handles.
    haveObjects = haveObjects && m_objects[i] != nullptr;
  }
  m_haveObjects = haveObjects;
  m_count = count;
  LogMessage("ThreadSafeDynamicBufferPool::ThreadSafeDynamicBufferPool constructed %d", count);
  // Stored last with release order: a thread that reads the marker with acquire also sees the
  // count and arrays written above.
  m_marker.store(kConstructedMarker, std::memory_order_release);
}

ThreadSafeDynamicBufferPool::~ThreadSafeDynamicBufferPool() { m_marker.store(0); }

SemaphoredDynamicBuffer* ThreadSafeDynamicBufferPool::WaitForBuffer(uint32_t timeoutMs) {
  const int64_t start = GetMillisecondTime();
  if (m_marker.load(std::memory_order_acquire) != kConstructedMarker) {
    LogMessage("ThreadSafeDynamicBufferPool::WaitForBuffer waiting for constructor");
    while (m_marker.load(std::memory_order_acquire) != kConstructedMarker) {
      // The wait for construction has its own limit of 5000 ms, separate from timeoutMs.
      if (GetMillisecondTime() - start > 5000) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (m_count <= 0) return nullptr;
  const std::span<Semaphore* const> handles(m_handles, static_cast<std::size_t>(m_count));
  const auto wait = [&] {
    if (!m_haveObjects) return WaitForAnySemaphore(handles, timeoutMs);
    return plat::WaitForAny(std::span<plat::Waitable* const>(m_objects, static_cast<std::size_t>(m_count)),
                            timeoutMs);
  };
  int index = wait();
  if (index == plat::kWaitTimedOut) return nullptr;
  // A time-out is an ordinary result, but a failed wait is logged and tried once more, with the
  // full timeoutMs again.
  if (index == plat::kWaitFailed) {
    LogMessage("ThreadSafeDynamicBufferPool::WaitForBuffer failed: nbuffers = %d, error = %d", m_count, EINVAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    index = wait();
    if (index < 0) {
      LogMessage("Retry %s nbuffers = %d, error = %d", index == plat::kWaitTimedOut ? "timed-out" : "failed",
                 m_count, EINVAL);
      return nullptr;
    }
  }
  const int64_t elapsed = GetMillisecondTime() - start;
  if (elapsed > 100) LogMessage("WARNING: ThreadSafeDynamicBufferPool::WaitForBuffer Took %I64d", elapsed);
  if (index < 0 || index >= m_count) {
    LogMessage("Bad index");
    return nullptr;
  }
  // The wait's index is also the buffer's index, because the constructor fills every array in the
  // same order.
  return &m_buffers[index];
}

AutoThreadSafeDynamicBufferPoolAllocator::AutoThreadSafeDynamicBufferPoolAllocator(
    ThreadSafeDynamicBufferPool& pool) {
  m_buffer = pool.WaitForBuffer(plat::kInfinite);
  // A failed borrow is only logged; GetBuffer then returns null, which callers must check.
  if (m_buffer == nullptr) LogMessage("AutoThreadSafeDynamicBufferPoolAllocator ERROR");
}

AutoThreadSafeDynamicBufferPoolAllocator::~AutoThreadSafeDynamicBufferPoolAllocator() {
  if (m_buffer != nullptr) m_buffer->Release();
}

uint8_t* AutoThreadSafeDynamicBufferPoolAllocator::GetBuffer(int32_t size) {
  return m_buffer != nullptr ? m_buffer->GetBuffer(size) : nullptr;
}
