/*
 * Stores an MPEG index as a little-endian file, a fixed header followed by equal-sized entries,
 * and finds the entry that covers a stream position. Save stamps the header with the media's
 * length and DOS time, and Load refuses the index unless both still match, so an index of changed
 * media is not used. FindEntry keeps its last place in m_cursor, which Load resets, so that
 * reading forward seldom needs a search.
 */
#include "formats/foreign/MxfIndexDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"

namespace {

constexpr uint8_t kMagic[4] = {0x66, 0x4D, 0x49, 0x46};
// More entries than any real track has (about 40 days at 60 frames a second).
constexpr int64_t kMaxEntries = int64_t(1) << 28;

// Shifting instead of copying memory fixes the byte order whatever the host: 0x01020304 is stored
// as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Loops because read may return less than asked. End of file before `size` bytes is a failure,
// while a size of 0 succeeds without touching the buffer, as for an index with no entries.
bool ReadAll(int fd, uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= std::size_t(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace

std::u16string MxfIndexDatabase::GetIndexFileName(const std::u16string& mediaPath) {
  const std::size_t slash = mediaPath.find_last_of(u"\\/");
  const std::size_t dot = mediaPath.find_last_of(u'.');
  // A dot counts only after the last separator: "/a.b/clip" gives "/a.b/clip.fif", not "/a.fif".
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return (hasExtension ? mediaPath.substr(0, dot) : mediaPath) + u".fif";
}

bool MxfIndexDatabase::Load(const char16_t* fifPath, const char16_t* mediaPath) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Cleared before anything can fail, so a refused file leaves an empty index and not the previous
  // one.
  m_db = MpegIndexDatabase();
  m_cursor = 0;
  if (fifPath == nullptr || mediaPath == nullptr) return false;
  const std::string native = plat::ToNativePath(std::u16string_view(fifPath));
  // O_NONBLOCK keeps the open from hanging on a FIFO; the S_ISREG test below then turns it away.
  const int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t h[kHeaderSize];
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, h, sizeof h);
  // Read as signed, so a count with its top bit set becomes negative and is refused below.
  const int64_t count = ok ? int32_t(Get32(h + 8)) : -1;
  // The leading `ok` keeps an unfilled header from being examined. The count must be in range and
  // agree exactly with the real file size before it sizes the buffer below, so a false count
  // cannot cause a large allocation.
  ok = ok && std::memcmp(h, kMagic, 4) == 0 && Get32(h + 4) == uint32_t(kHeaderSize) &&
       Get32(h + 44) == uint32_t(kEntrySize) && count >= 0 && count <= kMaxEntries &&
       int64_t(Get64(h + 24)) == st.st_size && st.st_size == kHeaderSize + kEntrySize * count &&
       int64_t(Get64(h + 32)) == DFile::GetFileLength(mediaPath) && Get32(h + 40) == DFile::GetDosDateTime(mediaPath);
  const int64_t total = ok ? int64_t(Get64(h + 16)) : 0;
  if (ok) {
    std::vector<uint8_t> data(std::size_t(count) * kEntrySize);
    ok = ReadAll(fd, data.data(), data.size());
    m_db.entries.reserve(std::size_t(count));
    for (int64_t i = 0; ok && i < count; ++i) {
      const uint8_t* p = &data[std::size_t(i) * kEntrySize];
      // Stored in 64 bits but kept in 32, so a length that would be cut short rejects the whole
      // file.
      const int64_t size = int64_t(Get64(p + 8));
      MpegIndexEntry e;
      e.fileOffset = int64_t(Get64(p));
      e.streamPosition = int64_t(Get64(p + 16));
      if (size < 0 || size > int64_t(UINT32_MAX)) ok = false;
      e.length = uint32_t(size);
      m_db.entries.push_back(e);
    }
  }
  ::close(fd);
  m_db.streamLength = total;
  if (!ok || !m_db.IsConsistent()) {
    m_db = MpegIndexDatabase();
    return false;
  }
  return true;
}

bool MxfIndexDatabase::Save(const char16_t* fifPath, const char16_t* mediaPath) const {
  if (fifPath == nullptr || mediaPath == nullptr) return false;
  const std::string native = plat::ToNativePath(std::u16string_view(fifPath));
  if (native.empty() || m_db.entries.size() > std::size_t(kMaxEntries)) return false;
  const int64_t count = int64_t(m_db.entries.size());
  // Zero-filled so that header bytes with no field, such as 12 to 15, have a fixed value.
  std::vector<uint8_t> data(std::size_t(kHeaderSize + kEntrySize * count), 0);
  std::memcpy(data.data(), kMagic, 4);
  Put32(&data[4], kHeaderSize);
  Put32(&data[8], uint32_t(count));
  Put64(&data[16], uint64_t(m_db.streamLength));
  Put64(&data[24], uint64_t(data.size()));
  Put64(&data[32], uint64_t(DFile::GetFileLength(mediaPath)));
  Put32(&data[40], DFile::GetDosDateTime(mediaPath));
  Put32(&data[44], kEntrySize);
  for (int64_t i = 0; i < count; ++i) {
    const MpegIndexEntry& e = m_db.entries[std::size_t(i)];
    uint8_t* p = &data[std::size_t(kHeaderSize + kEntrySize * i)];
    Put64(p, uint64_t(e.fileOffset));
    Put64(p + 8, e.length);
    Put64(p + 16, uint64_t(e.streamPosition));
  }
  // Written whole beside the target, then renamed over it.
  std::string temporary = native + ".XXXXXX";
  // The temporary shares the target's directory, and so normally its file system, which a rename
  // needs.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    LogMessage("MxfIndexDatabase::Save: cannot write beside %s", native.c_str());
    return false;
  }
  ::fchmod(fd, 0644);
  // fsync comes before the replacement so that a crash cannot leave the target's name on data that
  // never reached the disk.
  const bool written = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  std::string error;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    LogMessage("MxfIndexDatabase::Save: write failed for %s", native.c_str());
    return false;
  }
  if (!plat::ReplaceWithFile(temporary, native, &error)) {
    LogMessage("MxfIndexDatabase::Save: %s", error.c_str());
    return false;
  }
  return true;
}

// Tries the remembered entry, then the one after it, then a binary search; -1 means no entry holds
// the position. With the cursor at 4, a position in entry 5 is found on the second try.
int32_t MxfIndexDatabase::FindEntry(int64_t position) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int32_t n = int32_t(m_db.entries.size());
  if (position == 0) m_cursor = 0;
  if (m_cursor >= 0 && m_cursor < n && Holds(m_cursor, position)) return m_cursor;
  if (m_cursor + 1 >= 0 && m_cursor + 1 < n) {
    // The cursor moves on even when this entry does not match; that is harmless, as the search
    // below ignores it.
    m_cursor = m_cursor + 1;
    if (Holds(m_cursor, position)) return m_cursor;
  }
  int32_t low = 0, high = n;
  // Halves the range [low, high), which relies on entries ascending by stream position. With five
  // entries of 100 bytes from 0, position 350 tries entry 2 (ends at 300, go right), entry 4 (go
  // left), then entry 3. The step count bounds the loop at n passes.
  for (int32_t step = 0; step < n && low < high; ++step) {
    const int32_t mid = low + (high - low) / 2;
    if (Holds(mid, position)) {
      m_cursor = mid;
      return mid;
    }
    const MpegIndexEntry& e = m_db.entries[std::size_t(mid)];
    if (position < e.streamPosition + int64_t(e.length)) high = mid;
    else low = mid + 1;
  }
  return -1;
}
