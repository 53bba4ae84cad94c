// SemaphoredDynamicBuffer: an aligned buffer (1,024 bytes) with a semaphore that
// marks it as taken, the element of ThreadSafeDynamicBufferPool.
#pragma once

#include "base/AlignedDynamicBuffer.h"
#include "base/Semaphore.h"

class SemaphoredDynamicBuffer : public AlignedDynamicBuffer {
 public:
  /// Alignment 1,024; the semaphore has no handle until CreateSemaphore.
  SemaphoredDynamicBuffer();
  ~SemaphoredDynamicBuffer() override;

  /// Creates the semaphore free: count 1, maximum 1, unnamed.
  bool CreateSemaphore();
  /// Gives the buffer back (one count). Non-zero on success.
  int Release();
  Semaphore& GetSemaphore() { return m_semaphore; }

 private:
  Semaphore m_semaphore;
};
