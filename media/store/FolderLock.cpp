#include "media/store/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "base/Log.h"
#include "media/store/MediaStoreServices.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {
std::atomic<int64_t> g_lockWaitTotal{0};
constexpr int32_t kRetryMs = 20;

// Whether the open descriptor is still the file that the path names.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
}  // namespace

FolderLock::Result FolderLock::Acquire(const std::u16string& folderPath, int32_t timeoutMs) {
  Release();
  m_lockPath = folderPath + u"\\folderInfoLock.txt";
  m_nativePath = plat::ToNativePath(m_lockPath);
  const int64_t start = CurrentClock().TickCount();
  // The attempts are counted as well as timed, so a stopped test clock cannot make the
  // wait endless.
  const int64_t maxAttempts = timeoutMs / kRetryMs + 1;
  for (int64_t attempt = 0;; ++attempt) {
    const int fd = m_nativePath.empty() ? -1 : open(m_nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      UserWarning(u"%s: Access Denied", m_lockPath.c_str());
      return Result::kAccessDenied;
    }
    if (fd >= 0) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (StillNamed(fd, m_nativePath)) {
          m_fd = fd;
          break;
        }
        // The holder deleted the file between our open and our lock: try the new one.
        close(fd);
        continue;
      }
      close(fd);
    }
    if (attempt + 1 >= maxAttempts || CurrentClock().TickCount() - start > timeoutMs) {
      g_lockWaitTotal.fetch_add(CurrentClock().TickCount() - start);
      return Result::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
  // The file names its holder for people looking at the folder.
  const std::string line = GetWorkstationHostName() + "\r\n";
  if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    LogMessage("Coult not write line");
  }
  g_lockWaitTotal.fetch_add(CurrentClock().TickCount() - start);
  return Result::kAcquired;
}

void FolderLock::Release() {
  if (m_fd < 0) return;
  // Deleted while still locked, so nobody can lock the old file and believe it current.
  if (unlink(m_nativePath.c_str()) != 0 && errno != ENOENT) {
    LogMessage("FolderLock::Release: could not delete %s (error %d)", m_nativePath.c_str(), errno);
  }
  close(m_fd);
  m_fd = -1;
}

int64_t FolderLock::GetLockWaitTotal() { return g_lockWaitTotal.load(); }
void FolderLock::ResetLockWaitTotal() { g_lockWaitTotal.store(0); }
