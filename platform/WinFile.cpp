/*
 * Converts file times, 100 ns units since 1601, to and from timespec and into calendar and DOS
 * fields, and maps errno values to Windows error codes. The time conversions meet in one signed
 * 64-bit count, and the DOS form is built from the calendar form. No time zone is applied
 * anywhere.
 */
#include "platform/WinFile.h"

#include <cerrno>

namespace plat {

namespace {
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601-01-01 to 1970-01-01
}

int64_t FileTimeToInt64(const FILETIME& t) {
  return static_cast<int64_t>((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME Int64ToFileTime(int64_t value) {
  FILETIME t;
  t.dwLowDateTime = static_cast<uint32_t>(uint64_t(value) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<uint32_t>(uint64_t(value) >> 32);
  return t;
}

FILETIME TimespecToFileTime(const timespec& ts) {
  return Int64ToFileTime(int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochIn100ns);
}

timespec FileTimeToTimespec(const FILETIME& t) {
  const int64_t v = FileTimeToInt64(t) - kUnixEpochIn100ns;
  timespec ts;
  int64_t sec = v / 10000000;
  int64_t rest = v % 10000000;
  // Division truncates towards zero, so times before 1970 need a borrow. For v = -1, sec 0 and
  // rest -1 become -1 and 9999999, giving a tv_nsec of 999999900, which is never negative.
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

bool FileTimeToSystemTime(const FILETIME& t, SYSTEMTIME* out) {
  const int64_t v = FileTimeToInt64(t);
  // A count with the top bit set is refused; on failure `out` is left untouched.
  if (v < 0) return false;
  const int64_t rel = v - kUnixEpochIn100ns;
  int64_t sec = rel / 10000000;
  int64_t rest = rel % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  // Days since 1970 to a civil date (proleptic Gregorian).
  int64_t days = sec / 86400;
  int64_t secOfDay = sec % 86400;
  if (secOfDay < 0) {
    secOfDay += 86400;
    --days;
  }
  // Counts days from 1 March of year 0 in eras of 400 years, which puts the leap day at the end of
  // a counted year. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, so
  // d and m are 1 and y goes from 1969 to 1970.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y > 30827) return false;
  out->wYear = static_cast<uint16_t>(y);
  out->wMonth = static_cast<uint16_t>(m);
  out->wDay = static_cast<uint16_t>(d);
  // Sunday is 0. Adding 11 keeps the sum positive before 1970: day 0 gives 4, day -1 gives 3.
  out->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<uint16_t>(secOfDay / 3600);
  out->wMinute = static_cast<uint16_t>(secOfDay / 60 % 60);
  out->wSecond = static_cast<uint16_t>(secOfDay % 60);
  out->wMilliseconds = static_cast<uint16_t>(rest / 10000);
  return true;
}

uint32_t FileTimeToDosDateTime(const FILETIME& t) {
  SYSTEMTIME st;
  // The year has seven bits, 1980 + 127 = 2107 at most; 0 stands for a time that does not fit.
  if (!FileTimeToSystemTime(t, &st) || st.wYear < 1980 || st.wYear > 2107) return 0;
  const uint32_t date = (uint32_t(st.wYear - 1980) << 9) | (uint32_t(st.wMonth) << 5) | st.wDay;
  // Seconds are kept in steps of two, so 59 is stored as 29 and reads back as 58.
  const uint32_t time = (uint32_t(st.wHour) << 11) | (uint32_t(st.wMinute) << 5) | (st.wSecond / 2);
  return (date << 16) | time;
}

int WinErrorFromErrno(int err, bool parentMissing) {
  switch (err) {
    case 0: return 0;
    // Only this case looks at parentMissing.
    case ENOENT: return parentMissing ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case EMFILE:
    case ENFILE: return 4;      // too many open files
    case ENOMEM: return 8;      // not enough memory
    case EROFS: return 19;      // write protected
    case EBUSY:
    case ETXTBSY: return 32;    // sharing violation
    case ENOSPC: return 112;    // disk full
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return 145;
    case EXDEV: return 17;      // not same device
    case EIO: return 1117;      // I/O device error
    default: return 1000 + err;  // keeps the cause visible in logs
  }
}

}  // namespace plat
