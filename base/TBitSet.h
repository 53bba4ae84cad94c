// TBitSet<N>: a fixed set of N bits, held by value.
//
// The program keeps the tracks or channels that belong to a group as one of these:
// track selections, armed and recording tracks, channel sets of broadcast-wave files,
// bit-set action arguments. It has no base class and no heap storage and is copied by
// copying its bytes. Bit i lives in byte i / 8 under the mask 1 << (i mod 8).
//
// Misuse (an index outside the set) is never fatal: it is written to the log and the
// operation does nothing, answers false, 0 or -1.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/Log.h"
#include "base/TempTextBuffer.h"

template <int N>
class TBitSet {
  static_assert(N > 0, "a bit set holds at least one bit");

 public:
  static constexpr int kBytes = (N + 7) / 8;

  TBitSet() { std::memset(m_bytes, 0, sizeof m_bytes); }

  bool Get(int index) const {
    if (!IsValid(index)) {
      LogMessage("TBitSet::Get() error - illegal index %d. size = %d", index, N);
      return false;
    }
    return (m_bytes[index / 8] & GetBitMask(index)) != 0;
  }
  void Set(int index, bool value) {
    if (!IsValid(index)) {
      LogMessage("TBitSet::Set() error - illegal index %d. size = %d", index, N);
      return;
    }
    if (value) {
      m_bytes[index / 8] = static_cast<uint8_t>(m_bytes[index / 8] | GetBitMask(index));
    } else {
      m_bytes[index / 8] = static_cast<uint8_t>(m_bytes[index / 8] & ~GetBitMask(index));
    }
  }
  int GetSize() const { return N; }
  /// index / 8, or -1 for an invalid index.
  int GetByteIndex(int index) const { return IsValid(index) ? index / 8 : -1; }
  int GetBitMask(int index) const { return 1 << (static_cast<unsigned>(index) % 8u); }
  uint8_t GetAtByte(int byteIndex) const {
    if (static_cast<unsigned>(byteIndex) >= static_cast<unsigned>(kBytes)) {
      LogMessage("TBitSet::GetAtByte(%d) error", byteIndex);
      return 0;
    }
    return m_bytes[byteIndex];
  }
  void SetByte(int byteIndex, uint8_t value) {
    if (static_cast<unsigned>(byteIndex) >= static_cast<unsigned>(kBytes)) {
      LogMessage("TBitSet::SetByte(%d) error", byteIndex);
      return;
    }
    m_bytes[byteIndex] = value;
  }
  /// Set bits among 0 to N - 1.
  int CountSet() const {
    int count = 0;
    for (int i = 0; i < N; ++i) count += Get(i) ? 1 : 0;
    return count;
  }
  /// True when any storage byte is non-zero.
  bool IsAnySet() const {
    for (uint8_t b : m_bytes) {
      if (b != 0) return true;
    }
    return false;
  }
  /// The lowest set bit at or above `start`; -1 when none, or for an invalid start.
  int FindNextSet(int start) const {
    if (!IsValid(start)) return -1;
    int byte = start / 8;
    int bit = start;
    unsigned value = static_cast<unsigned>(m_bytes[byte]) >> (start % 8);
    while (value == 0) {
      ++byte;
      if (byte * 8 >= N) return -1;
      bit = byte * 8;
      value = m_bytes[byte];
    }
    while ((value & 1u) == 0) {
      value >>= 1;
      ++bit;
    }
    return bit < N ? bit : -1;
  }
  /// FindNextSet from index + 1; -1 when index + 1 is not positive.
  int FindNextSetAfter(int index) const {
    const int64_t next = static_cast<int64_t>(index) + 1;
    if (next <= 0 || next > INT32_MAX) return -1;
    return FindNextSet(static_cast<int>(next));
  }
  /// The highest set bit below `end`; -1 searches from N - 1 down. -1 when none.
  int FindPreviousSet(int end) const {
    const int from = end == -1 ? N - 1 : end - 1;
    for (int i = from; i >= 0; --i) {
      if (Get(i)) return i;
    }
    return -1;
  }
  /// Every storage byte inverted.
  TBitSet Complement() const {
    TBitSet result;
    for (int i = 0; i < kBytes; ++i) result.SetByte(i, static_cast<uint8_t>(~m_bytes[i]));
    return result;
  }
  void IntersectWith(const TBitSet& other) {
    for (int i = 0; i < kBytes; ++i) m_bytes[i] = static_cast<uint8_t>(m_bytes[i] & other.m_bytes[i]);
  }
  /// Every bit i moves to i + n; bits passing N - 1 are lost; bits 0 to n - 1 clear.
  void ShiftUp(int n) {
    TBitSet scratch;
    for (int i = 0; i < N; ++i) {
      const int64_t to = static_cast<int64_t>(i) + n;
      if (to >= 0 && to < N) scratch.Set(static_cast<int>(to), Get(i));
    }
    std::memcpy(m_bytes, scratch.m_bytes, sizeof m_bytes);
  }
  /// Every bit i moves to i - n; bits 0 to n - 1 are lost; the top n bits clear.
  void ShiftDown(int n) {
    TBitSet scratch;
    for (int i = 0; i < N; ++i) {
      const int64_t to = static_cast<int64_t>(i) - n;
      if (to >= 0 && to < N) scratch.Set(static_cast<int>(to), Get(i));
    }
    std::memcpy(m_bytes, scratch.m_bytes, sizeof m_bytes);
  }
  /// Result bit j is the source's bit start + j, for j from 0 to count - 1; source
  /// positions outside the set leave the result bit clear.
  static TBitSet GetRange(const TBitSet& source, int start, int count) {
    TBitSet result;
    for (int j = 0; j < count; ++j) {
      const int64_t from = static_cast<int64_t>(start) + j;
      if (from < 0 || from >= N) continue;
      result.Set(j, source.Get(static_cast<int>(from)));
    }
    return result;
  }
  /// "x" for a set bit and "." for a clear one, from bit 0 up, at most 259 characters,
  /// in one of the calling thread's temporary text buffers.
  const char16_t* ToText() const {
    char16_t* text = GetTempTextBuffer();
    const int limit = static_cast<int>(GetTempTextBufferLength()) - 1;
    const int length = N < limit ? N : limit;
    for (int i = 0; i < length; ++i) text[i] = Get(i) ? u'x' : u'.';
    text[length] = 0;
    return text;
  }
  /// Clears the set, then sets bit i for each lowercase "x" at position i, reading up
  /// to the terminator or the Nth character.
  void FromText(const char16_t* text) {
    std::memset(m_bytes, 0, sizeof m_bytes);
    if (text == nullptr) return;
    for (int i = 0; i < N && text[i] != 0; ++i) {
      if (text[i] == u'x') Set(i, true);
    }
  }

  bool operator==(const TBitSet& other) const { return std::memcmp(m_bytes, other.m_bytes, sizeof m_bytes) == 0; }

 private:
  static bool IsValid(int index) { return static_cast<unsigned>(index) <= static_cast<unsigned>(N - 1); }

  uint8_t m_bytes[kBytes];
};
