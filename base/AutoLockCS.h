// AutoLockCS: a scoped lock on a KriticalSection.
//
// Given a null or malformed section it says so on the debugger channel
// (" AutoLockCS given a null pointer\n" or " AutoLockCS given malformed
// KriticalSection\n") and the caller's block runs without the lock; it never throws.
#pragma once

#include "base/KriticalSection.h"

class AutoLockCS {
 public:
  /// Enters `section` (waiting as long as it takes), or with `tryOnly` only tries;
  /// IsLocked tells whether the section is now held.
  explicit AutoLockCS(KriticalSection* section, bool tryOnly = false);
  explicit AutoLockCS(KriticalSection& section, bool tryOnly = false) : AutoLockCS(&section, tryOnly) {}
  ~AutoLockCS() { Unlock(); }
  AutoLockCS(const AutoLockCS&) = delete;
  AutoLockCS& operator=(const AutoLockCS&) = delete;

  /// Leaves the section if held and still well formed; harmless when called twice.
  void Unlock();
  bool IsLocked() const { return m_held; }

 private:
  KriticalSection* m_section;
  bool m_held = false;
};
