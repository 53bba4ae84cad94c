// StringAllocator: the bump pool in which a generated edit-list scanner keeps the texts
// of its tokens while one file is parsed. The grammar takes a mark before a section and
// releases back to it after, so a long file never holds the texts of every section.
// Each reader owns its pool; nothing here is shared between readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

/// Thrown when a pool has no room left for a text.
class StringPoolExhausted : public std::runtime_error {
 public:
  StringPoolExhausted() : std::runtime_error("Ran out of string memory in Bison reader.") {}
};

class StringAllocator {
 public:
  /// The pools of the readers.
  static constexpr uint64_t kOpenTlCapacity = 16384;
  static constexpr uint64_t kAes31Capacity = 49152;

  explicit StringAllocator(uint64_t capacity) : m_capacity(capacity) {}
  StringAllocator(const StringAllocator&) = delete;
  StringAllocator& operator=(const StringAllocator&) = delete;

  /// `n` bytes at the current use count; the buffer of the full capacity is made on
  /// first use. Logs and throws StringPoolExhausted when the texts would pass the
  /// capacity (an allocation ending exactly at it succeeds).
  char* Allocate(size_t n);
  /// A copy of `length` bytes of `text` with a terminating zero.
  const char* Copy(const char* text, size_t length);
  /// Nothing in use; the buffer stays.
  void Reset() { m_used = 0; }
  uint32_t GetMark() const { return m_used; }
  /// Back to a mark taken earlier: every text allocated after it is dead. A mark above
  /// the use count (not taken from this pool since its last reset) changes nothing.
  void Release(uint32_t mark) {
    if (mark <= m_used) m_used = mark;
  }
  /// Frees the buffer; the next allocation makes a new one.
  void Free() {
    m_buffer.reset();
    m_used = 0;
  }
  uint64_t GetCapacity() const { return m_capacity; }
  bool HasBuffer() const { return m_buffer != nullptr; }

 private:
  std::unique_ptr<char[]> m_buffer;
  uint32_t m_used = 0;
  uint64_t m_capacity;
};
