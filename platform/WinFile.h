// File times, file information records and error codes in the form the program's
// file code keeps them, and their translation from this system's.
//
// A FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC. Error codes are
// the Windows numbers the program logs and tests (2 file not found, 3 path not
// found, 5 access denied, 183 already exists ...).
#pragma once

#include <cstdint>
#include <ctime>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

/// What the system tells about an open file.
struct FileInformation {
  uint32_t attributes = 0;  // kFileAttribute* bits
  FILETIME creationTime;
  FILETIME lastAccessTime;
  FILETIME lastWriteTime;
  uint64_t volumeSerialNumber = 0;
  uint64_t fileSize = 0;
  uint32_t numberOfLinks = 0;
  uint64_t fileIndex = 0;
};

namespace plat {

constexpr uint32_t kFileAttributeReadOnly = 0x1;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileAttributeReparsePoint = 0x400;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorAlreadyExists = 183;

int64_t FileTimeToInt64(const FILETIME& t);
FILETIME Int64ToFileTime(int64_t value);
FILETIME TimespecToFileTime(const timespec& ts);
timespec FileTimeToTimespec(const FILETIME& t);
/// Calendar fields (UTC) of a file time; false for a time before 1601 or past 30827.
bool FileTimeToSystemTime(const FILETIME& t, SYSTEMTIME* out);
/// DOS date (high 16 bits) and time (low 16 bits) of a file time, as stored (UTC);
/// 0 for a time outside 1980-2107.
uint32_t FileTimeToDosDateTime(const FILETIME& t);

/// The Windows error number for an errno value (`parentMissing`: an ENOENT whose
/// folder is missing, "path not found" rather than "file not found").
int WinErrorFromErrno(int err, bool parentMissing = false);

}  // namespace plat
