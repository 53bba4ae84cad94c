/*
 * Keeps a second program off the same settings folder by holding an exclusive flock on a file.
 * AcquireSingleInstance calls TryAcquire up to twice; the descriptor stays open between tries and,
 * once locked, until the lock object is destroyed. That object must therefore live as long as the
 * program should count as running.
 */
#include "gui/frame/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/RuntimeFolder.h"

std::string SingleInstanceLock::DefaultPath() {
  const std::string base = plat::PrivateRuntimeFolder();
  if (base.empty()) return std::string();
  return base + "/instance-" + plat::SettingsFolderTag() + ".lock";
}

SingleInstanceLock::SingleInstanceLock(std::string path) : m_path(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
  if (m_fd >= 0) ::close(m_fd);  // the lock goes with the descriptor
}

bool SingleInstanceLock::TryAcquire(bool* busy, std::string* error) {
  if (busy != nullptr) *busy = false;
  if (m_held) return true;
  if (m_path.empty()) {
    if (error != nullptr) *error = "no private runtime folder for the lock file";
    return false;
  }
  if (m_fd < 0) {
    // Opened without truncating, so a losing program does not wipe the holder's process number.
    // Close-on-exec matters because a child that inherited the descriptor would keep the lock
    // alive.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(m_fd);
      m_fd = -1;
      // Set after the close, which may change errno; the message below reads it.
      errno = EINVAL;
    }
    if (m_fd < 0) {
      if (error != nullptr) *error = m_path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) {
      if (busy != nullptr) *busy = true;
    } else if (error != nullptr) {
      *error = m_path + ": " + std::strerror(e);
    }
    return false;
  }
  m_held = true;
  // For whoever looks: the process that holds the lock.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(m_fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(m_fd, pid.data(), pid.size(), 0);
  }
  return true;
}

bool AcquireSingleInstance(SingleInstanceLock& lock, int retryMs, const std::function<void(int ms)>& wait) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool busy = false;
    std::string error;
    if (lock.TryAcquire(&busy, &error)) return true;
    if (!busy) {
      LogMessage("The single-instance check is skipped: %s", error.c_str());
      return true;
    }
    // Waits only between the two tries, not after the last.
    if (attempt == 0 && wait) wait(retryMs);
  }
  return false;
}
