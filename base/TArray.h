// TArray<T>: an array that grows by itself when indexed or added to past its end.
//
// Callers fill slots in any order without sizing the array first: indexing slot i
// at or past the capacity grows the array straight past i, and indexing at or past
// count raises count to i + 1, so reading through operator[] grows the array too.
// Growth adds step slots beyond the slot needed, or half the capacity when that is
// more: a small array grows by step (a 10-slot array indexed at 10 has 1010 slots),
// a large one geometrically, so filling an array of n slots one by one costs O(n)
// however large n becomes. The capacity never shrinks. Elements move into a new
// block when the array grows, so references to slots do not survive growth.
//
// An index or a growth whose slot count would pass INT_MAX, or a growth with a step
// below 1 that cannot reach the slot, is refused with an exception before anything
// changes: no slot outside the array is ever handed out.
//
// The owner reads count and capacity directly and may change step at any time. For
// plain element types a slot that was never written has no defined content. The
// array takes no lock.
#pragma once

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/Log.h"
#include "base/VException.h"

template <typename T>
class TArray {
 public:
  explicit TArray(int initialCapacity) : capacity(initialCapacity > 0 ? initialCapacity : 0) {
    m_items = new T[static_cast<std::size_t>(capacity)];
  }
  TArray(const TArray& source) : TArray(0) { *this = source; }
  ~TArray() { delete[] m_items; }

  /// Grows to `n` slots when that is above the capacity; false (nothing changes)
  /// otherwise. A failed allocation leaves the array as it was.
  bool Extend(int n) {
    if (n <= capacity) return false;
    std::unique_ptr<T[]> grown(new T[static_cast<std::size_t>(n)]);
    if constexpr (std::is_nothrow_move_assignable_v<T>) {
      for (int i = 0; i < capacity; ++i) grown[i] = std::move(m_items[i]);
    } else {
      for (int i = 0; i < capacity; ++i) grown[i] = m_items[i];  // a throw leaves the old block whole
    }
    delete[] m_items;
    m_items = grown.release();
    capacity = n;
    if (n <= 10) LogMessage("Extended to %d", n);
    return true;
  }

  /// Slot i, growing capacity and count to reach it. A negative index is refused
  /// with an exception before anything changes.
  T& operator[](int i) {
    if (i < 0) ORVIX_THROW_NONFATAL(u"TArray: negative index %d", i);
    if (i >= capacity) GrowToReach(i);
    if (i >= count) count = i + 1;
    if (i >= m_reached) m_reached = i + 1;
    return m_items[i];
  }

  /// Appends a copy of *element (a zero element when null); grows when full.
  bool Add(const T* element) {
    // The element may be one of our own slots, which a growth frees: copy it first.
    T value = element != nullptr ? *element : T{};
    if (count >= capacity) GrowToReach(count);
    m_items[count] = std::move(value);
    ++count;
    if (count > m_reached) m_reached = count;
    return true;
  }
  /// As Add, and gives the new element's slot index.
  bool Add(const T* element, int& index) {
    Add(element);
    index = count - 1;
    return true;
  }

  /// Grows to exactly `n` slots when needed, then sets count to n (slots above a
  /// smaller n stay allocated with their contents). A negative n empties the array.
  void SetSize(int n) {
    if (n < 0) n = 0;
    if (n > capacity) Extend(n);
    count = n;
  }

  /// Empties the array and resets every slot to zero: one by one with the flag, else
  /// at once (plain element types only; other types are always reset one by one).
  void RemoveAll(bool elementwise = false) {
    count = 0;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (!elementwise) {
        if (capacity > 0) std::memset(static_cast<void*>(m_items), 0, sizeof(T) * static_cast<std::size_t>(capacity));
        return;
      }
    }
    // A type with a constructor of its own: only slots below m_reached were handed out
    // since the last reset, and the others still hold what the constructor made (an
    // archive's table of 10,000 handles is emptied on every close). A plain type's
    // slots that were never written have no defined content: all of them are reset.
    int reset = capacity;
    if constexpr (!std::is_trivially_default_constructible_v<T>) reset = m_reached < capacity ? m_reached : capacity;
    for (int i = 0; i < reset; ++i) m_items[i] = T{};
    m_reached = 0;
  }

  /// Takes the source's step, grows to its capacity, copies the slots below its
  /// capacity and takes its count; slots above the source's capacity keep their values.
  TArray& operator=(const TArray& source) {
    if (this == &source) return *this;
    step = source.step;
    Extend(source.capacity);
    for (int i = 0; i < source.capacity; ++i) m_items[i] = source.m_items[i];
    if (source.m_reached > m_reached) m_reached = source.m_reached;
    count = source.count;
    return *this;
  }

  /// Number of slots in use (0 to count - 1).
  int count = 0;

 private:
  /// Grows so that slot i exists: to i + step slots, or to the capacity and a half
  /// when that is more. Refuses (throws, nothing changes) a size past INT_MAX and a
  /// step that cannot reach slot i.
  void GrowToReach(int i) {
    constexpr long long kMost = 0x7FFFFFFF;
    long long target = static_cast<long long>(i) + step;
    const long long geometric = static_cast<long long>(capacity) + capacity / 2;
    if (step > 0 && geometric > target) target = geometric > kMost ? kMost : geometric;
    if (step < 1 || target > kMost || target <= i)
      ORVIX_THROW_NONFATAL(u"TArray: cannot grow to slot %d (capacity %d, step %d)", i, capacity, step);
    Extend(static_cast<int>(target));
  }

  T* m_items = nullptr;
  /// One past the highest slot handed out (indexed or added) since the last RemoveAll:
  /// the slots from here on hold T{}.
  int m_reached = 0;

 public:
  /// Number of allocated slots.
  int capacity = 0;
  /// Slots added beyond the needed index when the array grows.
  int step = 1000;
};
