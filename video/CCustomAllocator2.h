// CCustomAllocator2: the pool of card buffers behind the output card's video pin.
//
// Every buffer is a block of its own, bound for good to one sample once the owner
// hands it back filled. Samples and buffers live apart: the owner takes a raw buffer
// (GetNextBuffer), fills it and only then binds it to a free sample (DeliverBuffer),
// which queues the sample; GetBuffer hands out queued samples only, oldest first. A
// sample handed back (ReleaseBuffer) returns its buffer to the buffer list and itself
// to the free list. After Alloc nothing is allocated: samples and buffers recycle.
//
// Result codes are the ones the pin tests: kOk, kTimeout (no queued sample and the
// caller would not wait), kNotCommitted, kFail (no raw buffer left), kBadAlign,
// kAlreadyCommitted, kBuffersOutstanding, kSizeNotSet, kOutOfMemory, kPointer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

/// A sample of the pool: the buffer it is bound to (null while free) and its length.
struct MediaSample {
  uint8_t* data = nullptr;
  int32_t size = 0;
};

class CCustomAllocator2 {
 public:
  enum Result : int32_t {
    kOk = 0,
    kFail = 1,
    kTimeout,
    kNotCommitted,
    kBadAlign,
    kAlreadyCommitted,
    kBuffersOutstanding,
    kSizeNotSet,
    kOutOfMemory,
    kPointer,
  };
  /// The most buffers one pool holds.
  static constexpr int32_t kMaxBuffers = 256;

  struct Properties {
    int32_t count = 0;
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t prefix = 0;
  };

  CCustomAllocator2();
  ~CCustomAllocator2();
  CCustomAllocator2(const CCustomAllocator2&) = delete;
  CCustomAllocator2& operator=(const CCustomAllocator2&) = delete;

  /// Takes the request (the size raised so size + prefix is a multiple of the
  /// alignment); a count above kMaxBuffers is refused with kOutOfMemory.
  Result SetProperties(const Properties& request, Properties* actual);
  Properties GetProperties() const;
  /// Allocates (when the properties changed) and accepts calls.
  Result Commit();
  /// Refuses calls from now on and wakes every waiter; memory stays until the
  /// properties change or the pool is destroyed.
  Result Decommit();
  bool IsCommitted() const;

  /// A queued sample (oldest first); with `wait` false kTimeout when none is queued.
  Result GetBuffer(MediaSample** sample, bool wait);
  /// The sample's last release: its buffer and itself go back to the pool.
  Result ReleaseBuffer(MediaSample* sample);
  /// A raw buffer not bound to a sample, and the buffer size; kFail when none is left.
  Result GetNextBuffer(uint8_t** buffer, int32_t* size);
  /// Binds `buffer` to a free sample (waiting for one) and queues it.
  Result DeliverBuffer(uint8_t* buffer);
  /// Free samples plus those not yet allocated.
  int32_t GetFreeCount() const;

 private:
  Result AllocLocked();
  void ReallyFreeLocked();

  mutable std::mutex m_lock;
  std::condition_variable m_queued;  // GetBuffer waiters
  std::condition_variable m_freed;   // DeliverBuffer waiters
  Properties m_props;
  bool m_changed = false;
  bool m_committed = false;
  int32_t m_allocated = 0;
  std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
  std::vector<std::unique_ptr<MediaSample>> m_samples;
  std::deque<MediaSample*> m_freeList;
  std::deque<MediaSample*> m_deliverList;
  std::deque<uint8_t*> m_bufferList;
};
