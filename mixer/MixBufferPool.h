// MixBufferPool: a fixed set of aligned sample buffers that the mixing calls borrow
// for the length of one call, so that mixing allocates nothing per block.
//
// Borrowing is a lock-free claim of a free slot. When all slots are out, the borrower
// waits, by yielding, at most the pool's wait limit and then gets nothing: an audio
// thread never stalls for longer than that on a pool. A borrowed buffer grows to the
// size asked for (the only allocation, made once per slot for the largest block seen);
// a buffer that cannot grow is handed back and nothing is borrowed.
//
// Thread use: any thread; each slot has one borrower at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class MixBufferPool {
 public:
  static constexpr int32_t kBuffers = 20;
  static constexpr int64_t kDefaultWaitMicroseconds = 2000;

  MixBufferPool();
  ~MixBufferPool();
  MixBufferPool(const MixBufferPool&) = delete;
  MixBufferPool& operator=(const MixBufferPool&) = delete;

  /// A buffer of at least `bytes` bytes, aligned to 64, in `slot`; null (slot -1) when
  /// none came free within the wait limit or it cannot grow.
  void* Borrow(size_t bytes, int32_t* slot);
  void GiveBack(int32_t slot);

  void SetWaitLimit(int64_t microseconds) { m_waitLimit.store(microseconds, std::memory_order_relaxed); }
  /// Borrows that found every slot out and had to wait (whether or not they got one).
  uint64_t GetWaitCount() const { return m_waits.load(std::memory_order_relaxed); }
  /// Borrows that got nothing.
  uint64_t GetFailureCount() const { return m_failures.load(std::memory_order_relaxed); }
  /// Buffers made or grown so far.
  uint64_t GetGrowthCount() const { return m_growths.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<bool> taken{false};
    uint8_t* data = nullptr;
    size_t capacity = 0;
  };
  int32_t TryClaim();

  Slot m_slots[kBuffers];
  std::atomic<int64_t> m_waitLimit{kDefaultWaitMicroseconds};
  std::atomic<uint64_t> m_waits{0};
  std::atomic<uint64_t> m_failures{0};
  std::atomic<uint64_t> m_growths{0};
};

/// Borrows at most one buffer of a pool for a scope, when first asked.
class MixBufferLoan {
 public:
  explicit MixBufferLoan(MixBufferPool& pool) : m_pool(pool) {}
  ~MixBufferLoan() {
    if (m_slot >= 0) m_pool.GiveBack(m_slot);
  }
  MixBufferLoan(const MixBufferLoan&) = delete;
  MixBufferLoan& operator=(const MixBufferLoan&) = delete;

  /// The borrowed buffer (borrowed on the first call); null when the pool had none.
  void* Take(size_t bytes) {
    if (m_slot < 0) m_data = m_pool.Borrow(bytes, &m_slot);
    return m_data;
  }

 private:
  MixBufferPool& m_pool;
  int32_t m_slot = -1;
  void* m_data = nullptr;
};
