// SimpleCache: a byte ring that keeps the most recent bytes written to it (the
// pre-roll of an armed track for threshold recording).
//
// Thread use: no lock; its owner (the mixer's record path) serialises access.
#pragma once

#include <cstdint>
#include <vector>

#include "base/VObject.h"

class SimpleCache : public VObject {
 public:
  /// A ring of `size` bytes, cleared.
  explicit SimpleCache(int32_t size);
  /// "SimpleCache".
  const char* GetClassName() const override;
  /// Appends `count` bytes; more than the size keeps exactly the last `size` of them.
  void Write(const void* source, int32_t count);
  /// Copies the `count` newest bytes; beyond the size, the oldest part is zeros.
  void ReadLatest(int32_t count, void* destination) const;
  int32_t GetSize() const { return m_size; }

 private:
  std::vector<uint8_t> m_buffer;
  int32_t m_size = 0;
  int32_t m_writePos = 0;
};
