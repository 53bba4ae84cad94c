// ThreadSafeDynamicBufferPool: a small fixed set of aligned buffers shared by every
// thread that runs one call site, so that threads running the same code (mixing,
// dissolves, cache fills) each borrow a block of their own without allocating.
//
// Taking a buffer is the atomic acquisition of one semaphore among the pool's, so
// each buffer has one borrower at a time. The pool keeps the objects under its
// semaphores from its construction on (nothing makes a buffer's semaphore anew), so a
// borrower waits on them at once instead of asking each semaphore for its own.
// Pools are function-local statics; a thread that arrives while another is still
// constructing the pool waits for the construction marker.
//
// AutoThreadSafeDynamicBufferPoolAllocator borrows one buffer for a scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/SemaphoredDynamicBuffer.h"
#include "base/VObject.h"

class ThreadSafeDynamicBufferPool : public VObject {
 public:
  static constexpr int32_t kMaxBuffers = 128;
  /// The most buffers one wait-for-any covers; larger counts are cut to it.
  static constexpr int32_t kMaxWaitBuffers = 64;
  static constexpr uint32_t kConstructedMarker = 0xBEEFCAFE;

  explicit ThreadSafeDynamicBufferPool(int32_t count);
  ~ThreadSafeDynamicBufferPool() override;
  ThreadSafeDynamicBufferPool(const ThreadSafeDynamicBufferPool&) = delete;
  ThreadSafeDynamicBufferPool& operator=(const ThreadSafeDynamicBufferPool&) = delete;

  const char* GetClassName() const override { return "ThreadSafeDynamicBufferPool"; }

  /// Takes one free buffer within `timeoutMs` milliseconds (0xFFFFFFFF: no limit);
  /// null on time-out. The borrower gives it back with its Release.
  SemaphoredDynamicBuffer* WaitForBuffer(uint32_t timeoutMs);

  int32_t GetCount() const { return m_count; }

 private:
  SemaphoredDynamicBuffer m_buffers[kMaxBuffers];
  Semaphore* m_handles[kMaxBuffers] = {};
  // The waitable objects under m_handles, held for the pool's life; all null when a
  // semaphore has none (its wait then fails as WaitForAnySemaphore's does).
  std::shared_ptr<plat::Waitable> m_keep[kMaxWaitBuffers];
  plat::Waitable* m_objects[kMaxWaitBuffers] = {};
  bool m_haveObjects = false;
  int32_t m_count = 0;
  std::atomic<uint32_t> m_marker{0};
};

/// Borrows a buffer of `pool` for the length of a scope (waits without a time limit).
class AutoThreadSafeDynamicBufferPoolAllocator {
 public:
  explicit AutoThreadSafeDynamicBufferPoolAllocator(ThreadSafeDynamicBufferPool& pool);
  ~AutoThreadSafeDynamicBufferPoolAllocator();
  AutoThreadSafeDynamicBufferPoolAllocator(const AutoThreadSafeDynamicBufferPoolAllocator&) = delete;
  AutoThreadSafeDynamicBufferPoolAllocator& operator=(const AutoThreadSafeDynamicBufferPoolAllocator&) = delete;

  /// The aligned block of the borrowed buffer with at least `size` usable bytes;
  /// null when nothing was borrowed or the block cannot be had.
  uint8_t* GetBuffer(int32_t size);
  SemaphoredDynamicBuffer* GetBorrowed() const { return m_buffer; }

 private:
  SemaphoredDynamicBuffer* m_buffer = nullptr;
};
