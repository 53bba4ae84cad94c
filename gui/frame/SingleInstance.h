// One running program per settings folder: a lock file in the user's runtime folder
// (plat::PrivateRuntimeFolder: $XDG_RUNTIME_DIR/orvixzet, else a private folder in the
// temporary folder), named after the settings folder, held locked (flock) while the
// program runs. The lock goes with the process, however it ends, so a crashed program
// never keeps the next one out. Two programs with settings folders of their own (tests,
// a second user) do not see each other.
//
// No Qt here.
#pragma once

#include <functional>
#include <string>

class SingleInstanceLock {
 public:
  /// The lock file for the settings folder in force (QUILLON_CONFIG_DIR, ...); empty
  /// when no private runtime folder can be made.
  static std::string DefaultPath();

  explicit SingleInstanceLock(std::string path);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  /// Takes the lock without waiting: false when another program holds it (`busy` set)
  /// or the file cannot be used (`error` set, `busy` clear).
  bool TryAcquire(bool* busy, std::string* error);
  bool Held() const { return m_fd >= 0 && m_held; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
  bool m_held = false;
};

/// The start-up rule: when another program holds the lock, wait `retryMs` (through
/// `wait`) and try once more. True when this program may run: the lock is held, or it
/// cannot be used at all (logged; the check is then skipped rather than keeping the
/// user out).
bool AcquireSingleInstance(SingleInstanceLock& lock, int retryMs, const std::function<void(int ms)>& wait);
constexpr int kSingleInstanceRetryMs = 2000;
