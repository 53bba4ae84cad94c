/*
 * Converts the drive record to and from a fixed little-endian layout and keeps it, behind a 4-byte
 * command-read value, in a small options file. Loading hands out values only after the full length
 * has been read. Saving builds a complete new file first and then swaps it in, so a failed write
 * leaves the old options in place.
 */
#include "formats/foreign/CdDriveRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/ReplaceFile.h"
#include "runtime/AppFolders.h"

static_assert(sizeof(CdDriveRecord) == CdDriveRecord::kBytes, "the drive record is stored as it lies");
// The offsets used below are written as plain numbers; a moved field must stop the build here
// rather than shift the stored data.
static_assert(offsetof(CdDriveRecord, vendor) == 28 && offsetof(CdDriveRecord, product) == 37 &&
                  offsetof(CdDriveRecord, readRate) == 56 && offsetof(CdDriveRecord, extendedErrorDetection) == 76 &&
                  offsetof(CdDriveRecord, listIndex) == 88,
              "the drive record keeps its stored layout");

namespace {

// Going through uint32_t keeps the shifts well defined for negative values: -2 is stored as FE FF
// FF FF.
void RecordPutLe32(uint8_t* p, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int32_t RecordLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The jump from 24 to 56 passes over the two strings, which are copied separately. A new integer
// field must be added here or it is not stored.
constexpr std::size_t kIntegerFields[] = {0, 4, 8, 12, 16, 20, 24, 56, 60, 64, 68, 72, 76, 80, 84, 88};

int32_t* RecordFieldAt(CdDriveRecord& r, std::size_t offset) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(&r) + offset);
}

}  // namespace

void CdDriveRecord::ToBytes(uint8_t* out) const {
  std::memset(out, 0, kBytes);
  // RecordFieldAt needs a record it may modify, hence the copy in a const method.
  CdDriveRecord copy = *this;
  for (const std::size_t offset : kIntegerFields) RecordPutLe32(out + offset, *RecordFieldAt(copy, offset));
  std::memcpy(out + 28, vendor, sizeof(vendor));
  std::memcpy(out + 37, product, sizeof(product));
  out[28 + 8] = 0;
  out[37 + 16] = 0;
}

CdDriveRecord CdDriveRecord::FromBytes(const uint8_t* bytes) {
  CdDriveRecord r;
  for (const std::size_t offset : kIntegerFields) *RecordFieldAt(r, offset) = RecordLe32(bytes + offset);
  std::memcpy(r.vendor, bytes + 28, sizeof(r.vendor));
  std::memcpy(r.product, bytes + 37, sizeof(r.product));
  // The terminators are forced because the bytes come from a file and may lack them.
  r.vendor[sizeof(r.vendor) - 1] = 0;
  r.product[sizeof(r.product) - 1] = 0;
  return r;
}

std::u16string GetCdOptionsPath() { return GetDebugFolder(u"ASPIOptions.opt"); }

bool LoadCdOptions(const std::string& nativePath, int32_t* commandReads, CdDriveRecord* record) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; the S_ISREG test then turns away what is not
  // a regular file.
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  uint8_t bytes[4 + CdDriveRecord::kBytes];
  std::size_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got < sizeof(bytes)) {
      const ssize_t n = ::read(fd, bytes + got, sizeof(bytes) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
  }
  ::close(fd);
  if (got < sizeof(bytes)) return false;
  *commandReads = RecordLe32(bytes);
  *record = CdDriveRecord::FromBytes(bytes + 4);
  return true;
}

bool SaveCdOptions(const std::string& nativePath, int32_t commandReads, const CdDriveRecord& record,
                   std::string* error) {
  uint8_t bytes[4 + CdDriveRecord::kBytes];
  RecordPutLe32(bytes, commandReads);
  record.ToBytes(bytes + 4);
  // Written beside the target, then put in its place.
  const std::string written = plat::PartialFileFor(nativePath);
  ::unlink(written.c_str());
  // O_EXCL fails if the name exists, which is why a leftover is unlinked first.
  const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = written + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < sizeof(bytes)) {
    const ssize_t n = ::write(fd, bytes + done, sizeof(bytes) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  // The data is flushed before the swap, so the new name does not stand for unwritten contents
  // after a crash.
  const bool complete = done == sizeof(bytes) && ::fsync(fd) == 0;
  // Kept now, since close and unlink may change errno.
  const int saved = errno;
  ::close(fd);
  if (!complete) {
    ::unlink(written.c_str());
    if (error != nullptr) *error = nativePath + ": " + std::strerror(saved);
    return false;
  }
  return plat::ReplaceWithFile(written, nativePath, error);
}
