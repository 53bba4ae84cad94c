#include "gui/frame/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/Log.h"
#include "platform/RegistryStore.h"

namespace {

/// A folder only this user may enter: made when missing; refused when it is a link, not
/// a folder, another user's, or open to others.
bool InstancePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 0077) == 0;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string SingleInstanceLock::DefaultPath() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    base = std::string(runtime) + "/orvixzet";
  } else {
    base = "/tmp/orvixzet-" + std::to_string(::geteuid());
  }
  if (!InstancePrivateFolder(base)) return std::string();
  std::error_code ec;
  std::filesystem::path settings = plat::reg::ConfigFolder();
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(settings, ec);
  if (!ec) settings = canonical;
  char name[64];
  std::snprintf(name, sizeof name, "/instance-%016llx.lock", static_cast<unsigned long long>(Fnv1a(settings.string())));
  return base + name;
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
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(m_fd);
      m_fd = -1;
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
    if (attempt == 0 && wait) wait(retryMs);
  }
  return false;
}
