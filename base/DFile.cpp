/*
 * Implements DFile on plain descriptors: Open turns the flag word into open(2) flags, and the
 * byte, text and line functions then work on that one descriptor and its position. Text and line
 * calls go down through the virtual ReadString, Read and Write, so a derived class that replaces
 * those serves them too. Errors come from errno, are turned into Windows numbers for the log, and
 * reach the caller as false, 0 or -1. Unbuffered access is dropped on the first EINVAL and the
 * transfer goes on buffered. The attached flag decides ownership: a handle is closed here only
 * while that flag is clear. Two switches and the read statistics are shared by the whole process.
 */
#include "base/DFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/RunningStatistics.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WaitObjects.h"
#include "platform/WinText.h"

namespace {

// 720 by 576 pixels at 2 bytes each give 829440. Requests below this size are left out of the
// statistics and the slow-read count.
constexpr uint32_t kTimedReadBytes = 829440;  // one PAL frame of 4:2:2 video
constexpr int64_t kSlowReadMs = 40;
constexpr int kSlowReadsPerReport = 40;

std::atomic<bool> g_attachByDuplicate{false};
std::atomic<bool> g_refuseUnbuffered{false};

/// open(2), with unbuffered opens refused as some file systems refuse them (tests).
int OpenNative(const char* path, int flags, mode_t mode) {
  // Only opens that carry O_DIRECT are refused, with the same EINVAL a real refusal gives, so the
  // buffered second attempt in Open goes through.
  if ((flags & O_DIRECT) != 0 && g_refuseUnbuffered.load(std::memory_order_relaxed)) {
    errno = EINVAL;
    return -1;
  }
  return ::open(path, flags, mode);
}

// Diagnostics of DFile::Read, shared by every file of the process.
struct ReadStatistics {
  // Taken last and held briefly: no other lock is taken and nothing is logged while it is held.
  std::mutex mutex;  // leaf
  RunningStatistics stats;
  int slowReads = 0;
};

ReadStatistics& TheReadStatistics() {
  // Allocated once and never freed, so a file read by a static destructor at program exit still
  // finds it alive.
  static ReadStatistics* s = new ReadStatistics;
  return *s;
}

bool IsReadMode(int32_t mode) { return mode == 1 || mode == 3 || mode == 5; }

/// The loop of a read of `count` bytes: `transfer(done)` moves the next bytes (a read
/// at the file's position, or at a place of its own), `fallBack()` turns a refusal of
/// unbuffered access into buffered access once; large reads are timed and the slow
/// ones reported. Returns the bytes read.
template <typename Transfer, typename FallBack>
uint32_t ReadWhole(uint32_t count, Transfer transfer, FallBack fallBack) {
  PerformanceTimer timer;
  uint32_t done = 0;
  int err = 0;
  bool retried = false;
  while (done < count) {
    const ssize_t got = transfer(done);
    if (got > 0) {
      // A short transfer is normal, so the loop asks again for the rest; the callback receives
      // `done` to find its place in the buffer.
      done += static_cast<uint32_t>(got);
      continue;
    }
    // Zero bytes mean the end of the file, which is no error: the caller gets the shorter count
    // and nothing is logged.
    if (got == 0) break;
    if (errno == EINTR) continue;
    // The flag limits this to one retry. An EINVAL that comes back after the switch to buffered
    // access has another cause and ends the read.
    if (errno == EINVAL && !retried && fallBack()) {
      retried = true;
      continue;
    }
    err = errno;
    break;
  }
  // The size asked for decides, not the size delivered, so a large request cut short by the end of
  // the file is timed as well.
  if (count >= kTimedReadBytes) {
    const int64_t ms = timer.ElapsedMilliseconds();
    bool report = false;
    int32_t average = 0, maximum = 0;
    {
      ReadStatistics& s = TheReadStatistics();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.stats.Add(static_cast<int32_t>(ms));
      // A read of exactly 40 ms is not slow; one of 41 ms is. The count restarts after a report,
      // so slow reads number 40, 80, 120 and so on write a line and the others stay silent.
      if (ms > kSlowReadMs && ++s.slowReads >= kSlowReadsPerReport) {
        s.slowReads = 0;
        report = true;
        // The figures are copied out under the lock so that the log line can be written after its
        // release, and other reading threads do not wait for the log.
        average = s.stats.GetAverage();
        maximum = s.stats.GetMaximum();
      }
    }
    if (report) {
      LogMessage("---> DFile::Read took a long time: %I64d to read %d Avg%d Max%d", ms, static_cast<int>(count),
                 average, maximum);
    }
  }
  // Bytes read before the failure still count: the error is logged and `done` is returned as it
  // stands.
  if (err != 0) {
    LogMessage("DFile::Read - ReadFile failed. GetLastError() returned: %d", plat::WinErrorFromErrno(err));
  }
  return done;
}
bool IsWriteModeValue(int32_t mode) { return mode >= 2 && mode <= 5; }

bool ParentMissing(const std::string& native) {
  const std::size_t slash = native.find_last_of('/');
  // A name without a slash lies in the current folder and "/name" lies in the root, so neither has
  // a parent that could be missing.
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st;
  return ::stat(native.substr(0, slash).c_str(), &st) != 0;
}

/// Opens the file behind `handle` again, with its own position.
int ReopenHandle(FileHandle handle, int accessFlags) {
  if (handle < 0) return -1;
  // Opening the /proc entry makes a new open file description, which is what gives the copy its
  // own position. It also works when the file was renamed since, because no stored path is needed.
  const std::string proc = "/proc/self/fd/" + std::to_string(handle);
  int fd = ::open(proc.c_str(), accessFlags | O_CLOEXEC);
  // A file system may refuse O_DIRECT on this second open as well; a buffered handle is then
  // better than none.
  if (fd < 0 && (accessFlags & O_DIRECT) != 0) fd = ::open(proc.c_str(), (accessFlags & ~O_DIRECT) | O_CLOEXEC);
  if (fd < 0) fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);  // shares the position, but keeps the file
  return fd;
}

FILETIME CreationTimeOf(int fd, const struct stat& st) {
#ifdef STATX_BTIME
  struct statx sx;
  // The kernel sets the mask bit only when the file system records a birth time. Without it the
  // last-write time stands in for the creation time.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    timespec ts{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    return plat::TimespecToFileTime(ts);
  }
#else
  (void)fd;
#endif
  return plat::TimespecToFileTime(st.st_mtim);
}

/// UTF-8 bytes that one UTF-16 unit adds to a text (a surrogate half counts 2).
std::size_t Utf8Cost(char16_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  // Both halves of a surrogate pair are counted, 2 + 2, which gives the 4 bytes of the character
  // in UTF-8.
  if (unit >= 0xD800 && unit <= 0xDFFF) return 2;
  return 3;
}

}  // namespace

namespace dfiledetail {
void SetRefuseUnbufferedForTest(bool refuse) { g_refuseUnbuffered.store(refuse); }

void ResetReadStatisticsForTest() {
  ReadStatistics& s = TheReadStatistics();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.stats = RunningStatistics();
  s.slowReads = 0;
}
}  // namespace dfiledetail

bool GetOverlappedResult(const DFileOverlapped& record, uint32_t* transferred, bool wait) {
  // A waiting caller blocks only while the request is incomplete and has an event. WriteAsync and
  // ReadAsync finish the record before they return, so a record they accepted passes straight
  // through.
  if (!record.complete && wait && record.event) record.event->Wait(plat::kInfinite);
  if (!record.complete) return false;
  // The byte count is delivered even when the request failed, so a caller can see how far it came.
  // An incomplete request leaves `transferred` untouched.
  if (transferred != nullptr) *transferred = static_cast<uint32_t>(record.transferred);
  return record.error == 0;
}

DFile::DFile() = default;

DFile::DFile(const DFile& other) { CopyFrom(other); }

DFile& DFile::operator=(const DFile& other) {
  // Without this test a self-assignment would close the very handle that CopyFrom is about to
  // reopen.
  if (this == &other) return *this;
  if (m_handle != kInvalidFileHandle && !m_attached) ::close(m_handle);
  m_handle = kInvalidFileHandle;
  m_mode = -1;
  m_attached = m_unbuffered = m_overlapped = m_unicode = false;
  CopyFrom(other);
  return *this;
}

// The qualified call states what a destructor does anyway: the derived part is already gone, so a
// derived class must finish its own pending work in its own destructor.
DFile::~DFile() { DFile::Close(); }

// Overwrites the handle without closing it, so the caller must have released the old one first.
// Returns false when the source is closed or could not be reopened; mode and flags are copied even
// then.
bool DFile::CopyFrom(const DFile& other) {
  if (other.m_handle != kInvalidFileHandle) {
    const int flags = ::fcntl(other.m_handle, F_GETFL);
    // Only access mode, append and direct flags are carried over. Creation and truncation must not
    // be, or copying a DFile opened in mode 2 would empty the file. If the flags cannot be read,
    // the copy is opened for reading.
    const int access = flags < 0 ? O_RDONLY : (flags & (O_ACCMODE | O_APPEND | O_DIRECT));
    m_handle = ReopenHandle(other.m_handle, access);
  }
  m_mode = other.m_mode;
  m_unbuffered = other.m_unbuffered;
  m_overlapped = other.m_overlapped;
  m_unicode = other.m_unicode;
  m_attached = false;
  return m_handle != kInvalidFileHandle;
}

bool DFile::Open(const char16_t* path, uint32_t flags, bool quiet) {
  if (m_handle != kInvalidFileHandle) {
    LogMessage("DFile::Open handle not NULL!");
    return false;
  }
  // Mode and flags are stored before the open is tried, so after a failure GetMode reports the
  // attempted mode; IsOpen tells whether there is a file.
  m_mode = static_cast<int32_t>(flags & 0xF);
  // The mark describes the file being opened, not one this object opened before.
  m_unicode = false;
  m_unbuffered = (flags & 0x10) != 0;
  m_overlapped = (flags & 0x40) != 0;

  int oflags = O_CLOEXEC;
  switch (m_mode) {
    case 1: oflags |= O_RDONLY; break;
    case 2: oflags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case 3: oflags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case 4: oflags |= O_WRONLY | O_CREAT; break;
    case 5: oflags |= O_RDWR; break;
    // Mode 0 and modes 6 to 15 have no meaning. The -1 keeps them away from open(2) and becomes an
    // invalid-parameter error below.
    default: oflags = -1; break;
  }
  const std::string native = plat::ToNativePath(plat::WideView(path));
  int error = 0;
  int fd = -1;
  if (oflags == -1) {
    error = plat::kErrorInvalidParameter;
  } else if (native.empty()) {
    error = plat::kErrorPathNotFound;
  } else {
    // Mode 5 is opened buffered even when 0x10 is given, while m_unbuffered still reports the flag
    // as requested.
    const bool direct = m_unbuffered && m_mode != 5;
    fd = OpenNative(native.c_str(), oflags | (direct ? O_DIRECT : 0), 0666);
    // EINVAL is how open(2) reports that O_DIRECT is unsupported. Other errors, such as a missing
    // file, would only repeat, so they get no second attempt.
    if (fd < 0 && direct && errno == EINVAL) {
      fd = OpenNative(native.c_str(), oflags, 0666);
      if (fd >= 0) LogMessage("DFile::Open - unbuffered access refused by the file system, using buffered access");
    }
    if (fd < 0) {
      // Saved first because the stat call in ParentMissing can overwrite errno. ENOENT covers both
      // a missing file and a missing folder, and the extra look tells them apart.
      const int err = errno;
      error = plat::WinErrorFromErrno(err, err == ENOENT && ParentMissing(native));
    } else {
      struct stat st;
      // open(2) accepts a folder for reading, so mode 1 would succeed on one. The check turns that
      // into the access-denied error.
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        error = plat::kErrorAccessDenied;
      }
    }
  }
  if (fd < 0) {
    if (!quiet && error != plat::kErrorFileNotFound && error != plat::kErrorPathNotFound) {
      LogMessage("DFile: Open failed with error %d", error);
    }
    return false;
  }
  m_handle = fd;
  m_attached = false;
  // Mode 4 is opened without O_APPEND, so the end is sought just once; a later Seek does move
  // where the next Write lands.
  if (m_mode == 4) ::lseek(fd, 0, SEEK_END);

  if ((flags & 0x80) != 0) {
    // Mode 3 can read too, but it is tested here first: its file has just been truncated and holds
    // no mark to look for. Without 0x100 the new file stays narrow.
    if (m_mode == 2 || m_mode == 3) {
      if ((flags & 0x100) != 0) {
        m_unicode = true;
        static const uint8_t mark[2] = {0xFF, 0xFE};
        (void)Write(mark, 2);
      }
    } else if (IsReadMode(m_mode)) {
      // Two bytes are enough to decide. With FF FE the position stays at 2, where the text begins;
      // any other content, or a file shorter than the mark, is rewound so that no data is lost.
      // Mode 4 takes neither branch and stays narrow.
      uint8_t mark[2] = {0, 0};
      const ssize_t got = ::read(fd, mark, 2);
      if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        m_unicode = true;
      } else if (got >= 0) {
        ::lseek(fd, 0, SEEK_SET);
      }
    }
  }
  return true;
}

void DFile::Close() {
  // An attached handle belongs to someone else and is only forgotten. Clearing both fields
  // afterwards makes a second Close harmless and leaves the object ready for Open.
  if (m_handle != kInvalidFileHandle && !m_attached) ::close(m_handle);
  m_attached = false;
  m_handle = kInvalidFileHandle;
}

bool DFile::IsWriteMode() const { return IsOpen() && IsWriteModeValue(m_mode); }

bool DFile::FallBackToBuffered(const char* operation) {
  if (m_handle == kInvalidFileHandle) return false;
  const int flags = ::fcntl(m_handle, F_GETFL);
  // Returns false once the flag is gone, and this is what stops the retry loops of WriteAsync and
  // ReadAsync from repeating on a lasting EINVAL. F_SETFL acts on the open file description, so
  // descriptors duplicated from this one become buffered too.
  if (flags < 0 || (flags & O_DIRECT) == 0) return false;
  if (::fcntl(m_handle, F_SETFL, flags & ~O_DIRECT) != 0) return false;
  LogMessage("%s - unbuffered access refused by the file system, using buffered access", operation);
  return true;
}

uint32_t DFile::Read(void* buffer, uint32_t count) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::Read reading a file with null handle");
    return 0;
  }
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::Read reading on a non read mode file");
    return 0;
  }
  // The lambda reads at the file's own position, which read(2) advances, so `done` only moves the
  // place in the buffer. ReadAligned passes a positional read to the same loop instead.
  return ReadWhole(
      count, [&](uint32_t done) { return ::read(m_handle, static_cast<uint8_t*>(buffer) + done, count - done); },
      [this] { return FallBackToBuffered("DFile::Read"); });
}

bool DFile::Write(const void* buffer, uint32_t count) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::Write writing a file with null handle");
    return false;
  }
  if (!IsWriteModeValue(m_mode)) {
    LogMessage("DFile::write writing on non write mode file");
    return false;
  }
  // An overlapped file is still written synchronously here: the current position becomes the
  // request's offset, and the local record lives until the result has been collected.
  if (m_overlapped) {
    DFileOverlapped record;
    record.offset = GetPosition();
    record.event = plat::CreateEventObject(false, false);
    if (!WriteAsync(buffer, count, &record)) return false;
    uint32_t written = 0;
    if (!GetOverlappedResult(record, &written, true)) return false;
    return written == count;
  }
  uint32_t done = 0;
  bool retried = false;
  while (done < count) {
    const ssize_t put = ::write(m_handle, static_cast<const uint8_t*>(buffer) + done, count - done);
    if (put > 0) {
      done += static_cast<uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A write that moves nothing reports no errno. Treating it as a full disk gives the log a
    // meaningful number and ends the loop.
    const int err = put < 0 ? errno : ENOSPC;
    // Logged only when nothing was written yet; a failure after some bytes shows itself through
    // the false result alone. The alignment hints come before the retry, so they can appear for a
    // write that then succeeds buffered.
    if (done == 0) {
      LogMessage("DFile::Write - WriteFile failed with error %d", plat::WinErrorFromErrno(err));
      if (m_unbuffered) {
        if (reinterpret_cast<uintptr_t>(buffer) % 512 != 0) LogMessage("ERR - input buffer is not aligned");
        if (count % 512 != 0) LogMessage("ERR - amount is not aligned");
      }
    }
    if (err == EINVAL && !retried && FallBackToBuffered("DFile::Write")) {
      retried = true;
      continue;
    }
    break;
  }
  return done == count;
}

bool DFile::WriteAsync(const void* buffer, uint32_t count, DFileOverlapped* record) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::WriteAsync writing a file with null handle");
    return false;
  }
  if (!IsWriteModeValue(m_mode)) {
    LogMessage("DFile::WriteAsync writing on non write mode file");
    return false;
  }
  if (!m_overlapped) {
    LogMessage("DFile::WriteAsync Error - file is not async");
    return false;
  }
  if (record == nullptr) return false;
  // Requests complete before they return here; the record and its event say so.
  uint32_t done = 0;
  int err = 0;
  while (done < count) {
    // Positional writes leave the file's position alone, so requests at different offsets do not
    // disturb each other or a later Read.
    const ssize_t put = ::pwrite(m_handle, static_cast<const uint8_t*>(buffer) + done, count - done,
                                 static_cast<off_t>(record->offset + done));
    if (put > 0) {
      done += static_cast<uint32_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && errno == EINVAL && FallBackToBuffered("DFile::WriteAsync")) {
      // The retry needs no flag of its own, since FallBackToBuffered succeeds only while O_DIRECT
      // is still set.
      continue;
    } else {
      err = put < 0 ? errno : ENOSPC;
      break;
    }
  }
  // The outcome is filled in before the event is set, so whoever the event wakes finds a finished
  // record. True means only that the request was issued; a failed write is found in record->error.
  record->transferred = done;
  record->error = plat::WinErrorFromErrno(err);
  record->complete = true;
  LogMessage("Didnt pend");
  if (record->error != 0) LogMessage("Couldnt get GetOverlappedResult");
  if (record->event) record->event->Set();
  return true;
}

bool DFile::ReadAsync(void* buffer, uint32_t count, DFileOverlapped* record) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::ReadAsync writing a file with null handle");
    return false;
  }
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::ReadAsync writing on non read mode file");
    return false;
  }
  if (!m_overlapped) {
    LogMessage("DFile::ReadAsync Error - file is not async");
    return false;
  }
  if (record == nullptr) return false;
  uint32_t done = 0;
  int err = 0;
  while (done < count) {
    const ssize_t got = ::pread(m_handle, static_cast<uint8_t*>(buffer) + done, count - done,
                                static_cast<off_t>(record->offset + done));
    if (got > 0) {
      done += static_cast<uint32_t>(got);
    } else if (got == 0) {
      // The end of the file completes the request with error 0 and a smaller `transferred`, so
      // callers must compare the count, not just the error.
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EINVAL && FallBackToBuffered("DFile::ReadAsync")) {
      continue;
    } else {
      err = errno;
      break;
    }
  }
  record->transferred = done;
  record->error = plat::WinErrorFromErrno(err);
  record->complete = true;
  LogMessage("Didnt pend");
  if (record->event) record->event->Set();
  return true;
}

bool DFile::Eof() {
  if (m_handle == kInvalidFileHandle) return true;
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::Eof on a non read mode file");
    return false;
  }
  const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
  struct stat st;
  // A file that cannot be examined counts as ended, so that a loop running until Eof stops instead
  // of spinning.
  if (position < 0 || ::fstat(m_handle, &st) != 0) return true;
  return position >= st.st_size;
}

bool DFile::SeekBack(int64_t count) {
  const int64_t position = GetPosition();
  // From position 100, a count of 30 seeks to 70 and a count of 130 seeks to 0.
  const int64_t target = count > position ? 0 : position - count;
  return Seek(target, kFileBegin);
}

int64_t DFile::GetLength() {
  if (m_handle == kInvalidFileHandle) return 0;
  struct stat st;
  if (::fstat(m_handle, &st) != 0) return 0;
  return st.st_size;
}

bool DFile::Seek(int64_t distance, int method) {
  if (m_handle == kInvalidFileHandle) return false;
  // A method other than kFileCurrent and kFileEnd counts from the start.
  const int whence = method == kFileCurrent ? SEEK_CUR : (method == kFileEnd ? SEEK_END : SEEK_SET);
  const off_t result = ::lseek(m_handle, static_cast<off_t>(distance), whence);
  if (result < 0) {
    LogMessage("DFile::Seek - Failed %I64x : Unbuf%d", distance, m_unbuffered ? 1 : 0);
    return false;
  }
  // In a file of 100 bytes, Seek(-10, kFileEnd) moves to 90 and still returns false, because 90 is
  // not -10. For moves from the current position or the end, ask GetPosition instead.
  return result == distance;
}

int64_t DFile::GetPosition() {
  if (m_handle == kInvalidFileHandle) return 0;
  const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
  return position < 0 ? 0 : position;
}

bool DFile::SetEndOfFile() {
  if (m_handle == kInvalidFileHandle) return false;
  const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
  // ftruncate works both ways: a position beyond the present end extends the file with zero bytes.
  return position >= 0 && ::ftruncate(m_handle, position) == 0;
}

uint32_t DFile::ReadString(char16_t* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  // Two bytes make one unit; an odd byte at the end of the file is consumed but not counted.
  if (m_unicode) return Read(buffer, count * 2) / 2;
  std::string bytes(count, '\0');
  const uint32_t got = Read(bytes.data(), count);
  if (got == 0) return 0;
  const std::u16string wide = plat::NarrowToUtf16(std::string_view(bytes.data(), got));
  // Bytes and units differ: two UTF-8 bytes can become one unit, so the result may be smaller than
  // `count` without the file having ended. The limit keeps the copy within the caller's buffer.
  const std::size_t n = wide.size() < count ? wide.size() : count;
  std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
  return static_cast<uint32_t>(n);
}

uint32_t DFile::ReadString(char* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  if (!m_unicode) return Read(buffer, count);
  std::u16string wide(count, u'\0');
  const uint32_t got = Read(wide.data(), count * 2) / 2;
  wide.resize(got);
  plat::WideToNarrow(wide.c_str(), buffer, std::size_t(count) + 1);
  // This counts units taken from the file, not bytes stored. One unit such as the euro sign needs
  // 3 bytes in UTF-8, so the text in the buffer can have another length than the result.
  return got;
}

namespace {

/// Reads one line unit by unit. `readUnit` delivers one unit (false at the end or on
/// failure); `stepBack` returns the last unit to the file. Returns the units stored
/// in `line` or -1 when nothing at all was read.
template <typename Unit, typename ReadUnit, typename StepBack, typename Fits>
int32_t ReadLineUnits(std::basic_string<Unit>& line, ReadUnit readUnit, StepBack stepBack, Fits fits) {
  bool readAny = false;
  for (;;) {
    // Tested before a unit is taken, so whatever does not fit, the line end included, stays in the
    // file for the next call.
    if (!fits(line)) return static_cast<int32_t>(line.size());
    Unit c{};
    // Text without a final line end is still delivered as a line; -1 comes only when the very
    // first read finds nothing.
    if (!readUnit(&c)) return readAny ? static_cast<int32_t>(line.size()) : -1;
    readAny = true;
    if (c != Unit('\r') && c != Unit('\n')) {
      line.push_back(c);
      continue;
    }
    Unit next{};
    if (readUnit(&next)) {
      // One unit is read ahead to see whether it completes a two-unit line end. After CR, an LF is
      // swallowed, while a second CR or a letter is stepped back over, so CR CR gives two line
      // ends.
      const bool pair = (c == Unit('\r') && next == Unit('\n')) || (c == Unit('\n') && next == Unit('\r'));
      if (!pair) stepBack();
    }
    return static_cast<int32_t>(line.size());
  }
}

}  // namespace

bool DFile::MoveBack(int64_t bytes) {
  const int64_t position = GetPosition();
  return Seek(position >= bytes ? position - bytes : 0, kFileBegin);
}

int32_t DFile::ReadLine(char* buffer, int32_t size) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::ReadLine reading a file with null handle");
    return -1;
  }
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::ReadLine reading on a non read mode file");
    return -1;
  }
  // With no usable buffer nothing is read and nothing is stored, not even a terminator.
  if (buffer == nullptr || size <= 0) return -1;
  // One character is set aside for the terminator, so a size of 10 leaves room for 9.
  const std::size_t room = static_cast<std::size_t>(size - 1);
  int32_t result;
  if (m_unicode) {
    std::u16string line;
    // Counts the UTF-8 size the line will have, because the limit applies to the converted text
    // and not to the units read.
    std::size_t bytes = 0;
    result = ReadLineUnits<char16_t>(
        line,
        [&](char16_t* c) {
          if (ReadString(c, 1) != 1) return false;
          if (*c != u'\r' && *c != u'\n') bytes += Utf8Cost(*c);
          return true;
        },
        [&] { MoveBack(2); },
        [&](const std::u16string&) { return bytes + 3 <= room; });
    if (result < 0) {
      buffer[0] = 0;
      return -1;
    }
    result = static_cast<int32_t>(plat::WideToNarrow(line.c_str(), buffer, std::size_t(size)));
  } else {
    std::string line;
    result = ReadLineUnits<char>(
        line,
        [&](char* c) {
          // ReadString for char may store a terminator behind the characters it delivers, so even
          // one character needs two bytes.
          char pair[2];
          if (ReadString(pair, 1) != 1) return false;
          *c = pair[0];
          return true;
        },
        [&] { MoveBack(1); }, [&](const std::string& l) { return l.size() < room; });
    if (result >= 0) std::memcpy(buffer, line.data(), line.size());
    // A failure leaves an empty string, so the buffer can be used as text whatever the result.
    buffer[result >= 0 ? result : 0] = 0;
  }
  return result;
}

int32_t DFile::ReadLine(char16_t* buffer, int32_t size) {
  if (m_handle == kInvalidFileHandle) {
    LogMessage("DFile::ReadLine reading a file with null handle");
    return -1;
  }
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::ReadLine reading on a non read mode file");
    return -1;
  }
  if (buffer == nullptr || size <= 0) return -1;
  const std::size_t room = static_cast<std::size_t>(size - 1);
  int32_t result;
  if (m_unicode) {
    std::u16string line;
    result = ReadLineUnits<char16_t>(
        line, [&](char16_t* c) { return ReadString(c, 1) == 1; }, [&] { MoveBack(2); },
        [&](const std::u16string& l) { return l.size() < room; });
    if (result >= 0) std::memcpy(buffer, line.data(), line.size() * sizeof(char16_t));
    buffer[result >= 0 ? result : 0] = 0;
  } else {
    // Bytes are gathered first so that a character of several UTF-8 bytes converts whole.
    std::string line;
    result = ReadLineUnits<char>(
        line,
        [&](char* c) {
          char pair[2];
          if (ReadString(pair, 1) != 1) return false;
          *c = pair[0];
          return true;
        },
        [&] { MoveBack(1); }, [&](const std::string& l) { return l.size() < room; });
    // Handled before the conversion so that the end of the file stays -1 and is not mistaken for
    // an empty line, which gives 0.
    if (result < 0) {
      buffer[0] = 0;
      return -1;
    }
    const std::u16string wide = plat::NarrowToUtf16(line);
    // The room was counted in bytes while reading, and a byte yields at most one unit, so the
    // converted line fits into `size` with its terminator.
    result = static_cast<int32_t>(plat::WideCopy(buffer, std::size_t(size), wide.c_str()));
  }
  return result;
}

bool DFile::WriteString(const char* text) {
  if (m_unicode) {
    // Refused rather than converted, since narrow bytes in the middle of UTF-16 text would shift
    // all units after them.
    LogMessage("DFile::WriteString - The file is unicode you should be using 'WriteString(const wchar_t* data)'.");
    return false;
  }
  if (text == nullptr) return false;
  return Write(text, static_cast<uint32_t>(std::strlen(text)));
}

bool DFile::WriteString(const char16_t* text) {
  if (!m_unicode) {
    LogMessage("DFile::WriteString - The file is not unicode use 'WriteString(const char* data)'.");
    return false;
  }
  if (text == nullptr) return false;
  return Write(text, static_cast<uint32_t>(plat::WideLength(text) * sizeof(char16_t)));
}

bool DFile::WriteLine(const char* text) {
  if (!WriteString(text)) return false;
  // Text and line end are two writes, so false can also mean that the text is in the file without
  // its line end.
  return Write("\r\n", 2);
}

bool DFile::WriteLine(const char16_t* text) {
  if (!WriteString(text)) return false;
  static const char16_t kLineEnd[2] = {u'\r', u'\n'};
  return Write(kLineEnd, sizeof(kLineEnd));
}

bool DFile::GetFileTime(FILETIME* lastWrite) {
  if (m_handle == kInvalidFileHandle || lastWrite == nullptr) return false;
  struct stat st;
  if (::fstat(m_handle, &st) != 0) return false;
  *lastWrite = plat::TimespecToFileTime(st.st_mtim);
  return true;
}

const FileInformation* DFile::GetFileInformation() {
  // One record per thread serves all DFile objects, so the result for one file is overwritten by
  // asking about another; copy what must be kept. Other threads do not interfere.
  thread_local FileInformation record;
  if (m_handle == kInvalidFileHandle) return nullptr;
  struct stat st;
  if (::fstat(m_handle, &st) != 0) return nullptr;
  record = FileInformation();
  record.attributes = S_ISDIR(st.st_mode) ? plat::kFileAttributeDirectory : 0;
  // Judged by the owner's write bit alone, not by whether this process may write.
  if ((st.st_mode & S_IWUSR) == 0) record.attributes |= plat::kFileAttributeReadOnly;
  // The normal attribute stands alone: it is set only when neither the folder nor the read-only
  // bit is.
  if (record.attributes == 0) record.attributes = plat::kFileAttributeNormal;
  record.creationTime = CreationTimeOf(m_handle, st);
  record.lastAccessTime = plat::TimespecToFileTime(st.st_atim);
  record.lastWriteTime = plat::TimespecToFileTime(st.st_mtim);
  record.volumeSerialNumber = st.st_dev;
  record.fileSize = static_cast<uint64_t>(st.st_size);
  record.numberOfLinks = static_cast<uint32_t>(st.st_nlink);
  record.fileIndex = st.st_ino;
  return &record;
}

bool DFile::SetLastWriteTime(const FILETIME& lastWrite) { return SetFileTimes(nullptr, nullptr, &lastWrite); }

bool DFile::SetFileTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  (void)creation;
  if (m_handle == kInvalidFileHandle) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT tells futimens to leave that time as it is. Both entries start this way, so a null
  // argument changes nothing.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lastAccess != nullptr) times[0] = plat::FileTimeToTimespec(*lastAccess);
  if (lastWrite != nullptr) times[1] = plat::FileTimeToTimespec(*lastWrite);
  return ::futimens(m_handle, times) == 0;
}

bool DFile::CopyFileTimes(const FileInformation* info) {
  if (info == nullptr) return false;
  return SetFileTimes(&info->creationTime, &info->lastAccessTime, &info->lastWriteTime);
}

bool DFile::Swap(DFile& other) {
  // Ownership travels with the handle because the attached flag is exchanged too; nothing is
  // opened or closed.
  std::swap(m_handle, other.m_handle);
  std::swap(m_mode, other.m_mode);
  std::swap(m_attached, other.m_attached);
  std::swap(m_unbuffered, other.m_unbuffered);
  std::swap(m_overlapped, other.m_overlapped);
  std::swap(m_unicode, other.m_unicode);
  return true;
}

FileHandle DFile::Detach() {
  // The object keeps the handle and can go on using it, but closing it is now the caller's duty.
  m_attached = true;
  return m_handle;
}

void DFile::ForgetHandle() {
  // Leaves the descriptor open, so someone else must already hold and close it.
  m_handle = kInvalidFileHandle;
  m_attached = false;
}

bool DFile::DuplicateHandleForRead(FileHandle handle) {
  if (m_handle != kInvalidFileHandle && !m_attached) ::close(m_handle);
  m_handle = kInvalidFileHandle;
  m_attached = m_unbuffered = m_overlapped = m_unicode = false;
  m_mode = -1;
  const int fd = ReopenHandle(handle, O_RDONLY);
  if (fd < 0) return false;
  m_handle = fd;
  m_mode = 1;
  return true;
}

bool DFile::AttachRead(FileHandle handle) {
  // With the switch on, the handle itself is reopened, which replaces an open file. Otherwise, or
  // when that fails, the file is found by its path and goes through Open, which refuses while a
  // file is still open.
  if (g_attachByDuplicate.load()) {
    if (DuplicateHandleForRead(handle)) return IsOpen();
    LogMessage("%s: Couldnt duplicate handle", "DFile::AttachRead");
  }
  char16_t path[260];
  if (!GetFilenameFromHandle(handle, path)) return false;
  m_attached = false;
  LogMessageW(u"DFile::AttachRead - %s", path);
  return Open(path, 1, false);
}

bool DFile::GetFilenameFromHandle(FileHandle handle, char16_t* path) {
  if (path == nullptr) return false;
  path[0] = 0;
  if (handle < 0) return false;
  const std::string proc = "/proc/self/fd/" + std::to_string(handle);
  char target[4096];
  const ssize_t n = ::readlink(proc.c_str(), target, sizeof(target) - 1);
  if (n <= 0) return false;
  // readlink does not terminate its result; the one byte held back from its size leaves space for
  // this.
  target[n] = 0;
  std::string native(target, static_cast<std::size_t>(n));
  if (native.empty() || native[0] != '/') return false;  // a pipe, a socket or a deleted file
  const std::u16string program = plat::DriveTable::Get().ToProgramPath(native);
  // 259 characters and the terminator fill the 260 of the caller's buffer. A longer path is
  // refused rather than cut, since a cut path could name another file.
  if (program.empty() || program.size() > 259) return false;
  plat::WideCopy(path, 260, program.c_str());
  return true;
}

void DFile::SetAttachByDuplicate(bool on) { g_attachByDuplicate.store(on); }

bool DFile::GetAttachByDuplicate() { return g_attachByDuplicate.load(); }

uint32_t DFile::ReadAligned(void* buffer, uint32_t size, uint32_t alignment, int64_t position, uint32_t count,
                            uint32_t* offset) {
  if (offset != nullptr) *offset = 0;
  if (m_handle == kInvalidFileHandle || position < 0) return 0;
  if (!IsReadMode(m_mode)) {
    LogMessage("DFile::Read reading on a non read mode file");
    return 0;
  }
  // One read at its own place (the file's position is left as it was): readers that
  // share the file need no seek before each read.
  const auto readAt = [&](int64_t at, uint32_t bytes) {
    return ReadWhole(
        bytes,
        [&](uint32_t done) {
          return ::pread(m_handle, static_cast<uint8_t*>(buffer) + done, bytes - done, static_cast<off_t>(at + done));
        },
        [this] { return FallBackToBuffered("DFile::Read"); });
  };
  // When start and length both fit the alignment, the data lands at the front of the buffer and
  // `offset` stays 0. The zero test comes first because it guards the remainders against division
  // by zero.
  if (alignment != 0 && position % alignment == 0 && count % alignment == 0) {
    if (count > size) {
      LogMessage("Buffer is not big enough");
      return 0;
    }
    return readAt(position, count);
  }
  // Rounds down to the alignment and then up at the end. For alignment 512, position 1000 and
  // count 100, start is 512, lead 488, and the span of 588 grows to 1024.
  const int64_t start = alignment == 0 ? position : position - position % alignment;
  const int64_t lead = position - start;
  int64_t span = lead + count;
  if (alignment != 0 && span % alignment != 0) span += alignment - span % alignment;
  // The buffer must hold the widened span, not just the bytes wanted: the 100 bytes of that
  // example need 1024.
  if (span > size) {
    LogMessage("Buffer is not big enough");
    return 0;
  }
  const uint32_t got = readAt(start, static_cast<uint32_t>(span));
  uint32_t useful = count;
  // The file ended inside the span. In the same example, 800 bytes read leave 800 - 488 = 312
  // useful ones, and fewer than 488 leave none.
  if (int64_t(got) < lead + count) {
    if (int64_t(got) < lead) return 0;
    useful = static_cast<uint32_t>(got - lead);
  }
  if (offset != nullptr) *offset = static_cast<uint32_t>(lead);
  return useful;
}

bool DFile::ReadEntry(char* tag, char* text, uint32_t* length) {
  if (tag == nullptr || text == nullptr || length == nullptr) return false;
  if (Read(tag, 5) != 5) return false;
  uint8_t raw[4];
  if (Read(raw, 4) != 4) return false;
  // The length is stored low byte first, so bytes 2C 00 mean 44. The upper two bytes are read to
  // move past them but are ignored.
  const uint32_t n = uint32_t(raw[0]) | (uint32_t(raw[1]) << 8);
  *length = n;
  // At most 256 characters and a terminator fit into the 257 bytes of `text`. A longer entry is
  // refused before its text is read, with the claimed length already in `length`.
  if (n >= 257) {
    LogMessage("E: len > max in read entry");
    return false;
  }
  const uint32_t got = Read(text, n);
  // Terminated before the count is checked, so a text cut short by the end of the file is still a
  // valid string.
  text[got] = 0;
  if (got != n) {
    LogMessage("E: cant read char entry");
    return false;
  }
  return true;
}
