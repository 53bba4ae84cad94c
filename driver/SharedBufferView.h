// The driver's view of the buffer the program shares: the caller's memory and its real
// length. Every access is checked against the length the buffer really has (a size
// field that claims more counts as that length) and goes byte by byte through relaxed
// atomic loads and stores, since the program reads and writes its side of the buffer
// without a lock. The vsync counter is incremented as one interlocked word.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/TormacDefs.h"

namespace tormac {

class SharedBufferView {
 public:
  SharedBufferView() = default;
  SharedBufferView(uint8_t* memory, uint32_t length) : m_memory(memory), m_length(memory ? length : 0) {}

  bool IsMapped() const { return m_memory != nullptr && m_length >= 8; }
  /// The size the buffer says it has, no more than it really has.
  uint32_t Size() const {
    if (!IsMapped()) return 0;
    const uint32_t claimed = Read32(0);
    return claimed < m_length ? claimed : m_length;
  }
  uint32_t Signature() const { return IsMapped() ? Read32(4) : 0; }
  /// 1-4 for a known signature, else 0.
  int Layout() const {
    switch (Signature()) {
      case kSignatureV1: return 1;
      case kSignatureV2: return 2;
      case kSignatureV3: return 3;
      case kSignatureV4: return 4;
      default: return 0;
    }
  }
  /// The fields from offset 680 on are in use: a known signature and 1500 bytes or more.
  bool HasFullLayout() const { return Layout() != 0 && Size() >= kFullLayoutSize; }
  /// `n` bytes at `offset` lie inside the buffer's size.
  bool Holds(uint32_t offset, uint32_t n) const {
    const uint64_t end = uint64_t(offset) + n;
    return IsMapped() && end <= Size() && end <= m_length;
  }

  uint8_t Read8(uint32_t at) const { return __atomic_load_n(m_memory + at, __ATOMIC_RELAXED); }
  void Write8(uint32_t at, uint8_t v) const { __atomic_store_n(m_memory + at, v, __ATOMIC_RELAXED); }
  uint32_t Read32(uint32_t at) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(Read8(at + i)) << (8 * i);
    return v;
  }
  void Write32(uint32_t at, uint32_t v) const {
    for (uint32_t i = 0; i < 4; ++i) Write8(at + i, uint8_t(v >> (8 * i)));
  }
  void Write64(uint32_t at, uint64_t v) const {
    Write32(at, uint32_t(v));
    Write32(at + 4, uint32_t(v >> 32));
  }
  void ReadBytes(uint32_t at, uint8_t* out, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) out[i] = Read8(at + i);
  }
  /// The vsync counter, read as one word (the program writes it the same way).
  uint32_t LoadCounter() const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(m_memory + kVsyncCounter), __ATOMIC_ACQUIRE);
  }
  uint32_t IncrementCounter() const {
    return __atomic_add_fetch(reinterpret_cast<uint32_t*>(m_memory + kVsyncCounter), 1u, __ATOMIC_ACQ_REL);
  }

 private:
  uint8_t* m_memory = nullptr;
  uint32_t m_length = 0;
};

}  // namespace tormac
