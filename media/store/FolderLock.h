// FolderLock: the lock file "folderInfoLock.txt" that serialises every process and
// workstation reading or writing one folder database.
//
// The holder keeps the file open with an exclusive flock and writes its host name into
// it as a line. The system drops the lock when the holder's process ends in any way,
// so a lock left by a crashed workstation is taken over at the next attempt. Acquiring
// retries every 20 ms for 5 s. Releasing deletes the file while the lock is still held;
// a process that locked a file which was then deleted (its lock is on a name that no
// longer exists) notices it and tries again, so two holders never coexist. (On network
// file systems this depends on the mount's lock support.)
//
// A FolderLock is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class FolderLock {
 public:
  enum class Result {
    kAcquired,
    kTimedOut,      // another holder kept it for the whole wait
    kAccessDenied,  // the lock file cannot be opened for writing (system error 5)
  };

  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  /// Takes the lock of the folder `folderPath` (program form, no trailing separator),
  /// waiting up to `timeoutMs`. On access denied warns the user "%s: Access Denied".
  Result Acquire(const std::u16string& folderPath, int32_t timeoutMs = 5000);
  /// Deletes the lock file and closes it; nothing when not held.
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

  /// The process-wide milliseconds spent acquiring folder locks.
  static int64_t GetLockWaitTotal();
  static void ResetLockWaitTotal();

 private:
  int m_fd = -1;
  std::string m_nativePath;
  std::u16string m_lockPath;
};
