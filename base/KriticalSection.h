// KriticalSection: the program's mutual exclusion, recursive for its owning thread.
//
// Objects embed a section by value and guard their state with AutoLockCS. A section
// that was never constructed (zeroed memory) or has been destroyed counts as
// malformed; AutoLockCS refuses to touch it instead of crashing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class KriticalSection {
 public:
  /// A non-zero spin count makes Lock try that many times before it blocks.
  explicit KriticalSection(uint32_t spinCount = 0);
  ~KriticalSection();
  KriticalSection(const KriticalSection&) = delete;
  KriticalSection& operator=(const KriticalSection&) = delete;

  void Lock();
  void Unlock();
  /// Enters without waiting; true when the calling thread now holds the section.
  bool TryLock();
  /// False for a section that was never constructed or has been destroyed.
  bool IsWellFormed() const noexcept;

 private:
  // First word: non-zero only between construction and destruction.
  std::atomic<uint32_t> m_magic;
  uint32_t m_spinCount;
  std::recursive_mutex m_mutex;
};
