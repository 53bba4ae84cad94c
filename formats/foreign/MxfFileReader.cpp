/*
 * Opens an MXF file and serves its picture and sound edit units. OpenFile walks the KLV packets
 * once, gathering metadata sets, index offsets and essence positions in a ParsedFile, then
 * resolves these into the track records in m_essences, the state that later calls work from.
 * GetOffsetOfEditUnit turns a record and a unit number into a file range, ReadPresented reads and
 * converts that range, and ReadAnEditUnit keeps the result in one of three slots. Argument order
 * varies: some methods take essence before track, others track before essence, and both are plain
 * integers, so a swap compiles.
 */
#include "formats/foreign/MxfFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/Log.h"
#include "formats/foreign/MxfIndexDatabase.h"
#include "platform/NativePath.h"

namespace {

using UL = std::array<uint8_t, 16>;
using Uid = std::array<uint8_t, 16>;

// The four bytes that start each key; the walk in OpenFile takes their absence as the end of
// usable data.
constexpr uint8_t kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// Partition packs: 06.0E.2B.34.02.05.01.01.0D.01.02.01.01.kk.ss.00 (kk 2 header, 3 body, 4 footer).
constexpr uint8_t kPartitionStem[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
// The 52 picture-coding labels, as (version byte, bytes 13 to 15).
constexpr uint8_t kMpegLabels[52][4] = {
    {1, 2, 0, 0},   {1, 2, 1, 0},   {1, 2, 1, 1},   {1, 2, 1, 2},   {1, 2, 1, 3},   {1, 2, 1, 4},   {1, 2, 1, 5},
    {1, 2, 1, 6},   {3, 2, 2, 0},   {3, 2, 3, 0},   {3, 2, 4, 0},   {3, 3, 0, 0},   {3, 3, 2, 0},   {3, 3, 3, 0},
    {3, 3, 4, 0},   {8, 3, 32, 0},  {8, 3, 32, 1},  {8, 3, 32, 8},  {3, 4, 0, 0},   {3, 4, 2, 0},   {3, 4, 3, 0},
    {3, 4, 4, 0},   {8, 5, 0, 0},   {8, 5, 2, 0},   {8, 5, 3, 0},   {8, 5, 4, 0},   {8, 5, 32, 0},  {8, 5, 32, 1},
    {8, 5, 32, 2},  {8, 5, 32, 8},  {8, 5, 32, 9},  {8, 5, 32, 16}, {8, 5, 32, 20}, {8, 5, 32, 21}, {8, 5, 32, 32},
    {8, 5, 32, 33}, {8, 5, 32, 34}, {8, 5, 32, 36}, {8, 5, 32, 37}, {9, 6, 0, 0},   {9, 6, 2, 0},   {9, 6, 3, 0},
    {9, 6, 4, 0},   {9, 7, 0, 0},   {9, 7, 2, 0},   {9, 7, 3, 0},   {9, 7, 4, 0},   {9, 8, 0, 0},   {9, 8, 2, 0},
    {9, 8, 3, 0},   {9, 8, 4, 0},   {3, 1, 16, 0}};

// Keys, lengths and metadata items are big-endian; the little-endian helpers below serve WAVE
// headers and AES3 words.
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One header metadata set: its type (bytes 13 and 14 of its key) and its local items.
struct MetaSet {
  uint16_t type = 0;
  std::vector<uint8_t> value;
  // The value of a local tag, or null; `length` receives its length.
  const uint8_t* Find(uint16_t tag, uint16_t* length) const {
    // Each item is a two-byte tag, a two-byte length and the value, so a 4-byte item takes 8
    // bytes. The first match wins, and an item that would run past the set ends the search with
    // null.
    std::size_t p = 0;
    while (p + 4 <= value.size()) {
      const uint16_t t = Be16(&value[p]);
      const uint16_t l = Be16(&value[p + 2]);
      if (p + 4 + l > value.size()) return nullptr;
      if (t == tag) {
        *length = l;
        return &value[p + 4];
      }
      p += 4 + std::size_t(l);
    }
    return nullptr;
  }
  // Like the other typed getters, this leaves the output untouched when the item is missing or too
  // short, so a caller's default survives. A longer item is accepted and its leading bytes are
  // used.
  bool U32(uint16_t tag, uint32_t* out) const {
    uint16_t l = 0;
    const uint8_t* v = Find(tag, &l);
    if (v == nullptr || l < 4) return false;
    *out = Be32(v);
    return true;
  }
  bool I64(uint16_t tag, int64_t* out) const {
    uint16_t l = 0;
    const uint8_t* v = Find(tag, &l);
    if (v == nullptr || l < 8) return false;
    *out = int64_t(Be64(v));
    return true;
  }
  bool Ul(uint16_t tag, UL* out) const {
    uint16_t l = 0;
    const uint8_t* v = Find(tag, &l);
    if (v == nullptr || l < 16) return false;
    std::copy(v, v + 16, out->begin());
    return true;
  }
  bool Rational(uint16_t tag, int32_t* num, int32_t* den) const {
    uint16_t l = 0;
    const uint8_t* v = Find(tag, &l);
    if (v == nullptr || l < 8) return false;
    *num = int32_t(Be32(v));
    *den = int32_t(Be32(v + 4));
    return true;
  }
  // A batch of 16-byte references (count, item size, items), checked against its length.
  std::vector<Uid> Refs(uint16_t tag) const {
    std::vector<Uid> refs;
    uint16_t l = 0;
    const uint8_t* v = Find(tag, &l);
    if (v == nullptr || l < 8) return refs;
    const uint32_t count = Be32(v);
    const uint32_t size = Be32(v + 4);
    // The product is taken in 64 bits so that a huge count cannot wrap past the check. With an
    // item length of 40, a count of 2 needs 32 bytes and fits; a count of 3 needs 48 and gives an
    // empty list.
    if (size != 16 || uint64_t(count) * 16 > uint64_t(l - 8)) return refs;
    for (uint32_t i = 0; i < count; ++i) {
      Uid u;
      std::copy(v + 8 + 16 * i, v + 8 + 16 * i + 16, u.begin());
      refs.push_back(u);
    }
    return refs;
  }
};

// File range of one essence packet's value, without its key and length bytes.
struct Element {
  int64_t offset;
  int64_t size;
};

// Working state of a single OpenFile call. Sets are keyed by their instance identifier, elements
// by the last four bytes of their key, which is the number a track refers to.
struct ParsedFile {
  std::map<Uid, MetaSet> sets;
  std::vector<Uid> order;  // sets in file order (first appearance)
  std::map<uint32_t, std::vector<Element>> elements;
  UL operationalPattern{};
  bool hasOperationalPattern = false;
  int64_t editUnitByteCount = 0;  // from the first constant-size index segment
  std::vector<int64_t> streamOffsets;  // of each edit unit, from the index entry arrays
  // Once set it stays set, and the stream offsets are then not used for any track.
  bool streamOffsetsBad = false;
  bool truncated = false;
};

// Null for a reference to a set the file does not hold, so callers test it before following a
// chain further.
const MetaSet* SetOf(const ParsedFile& file, const Uid& uid) {
  auto it = file.sets.find(uid);
  return it == file.sets.end() ? nullptr : &it->second;
}

// Essence code of a container label (the toolkit's codes, see EssenceLabel).
int32_t EssenceCodeOf(const UL& ul) {
  // Bytes 8 to 12 must match before byte 13 means anything here; otherwise the answer is 2, which
  // KindOfCode maps to -1.
  if (ul[8] != 0x0D || ul[9] != 0x01 || ul[10] != 0x03 || ul[11] != 0x01 || ul[12] != 0x02) return 2;
  switch (ul[13]) {
    case 0x01: return 1;
    // For example, bytes 13 to 15 of 02 01 02 give 5, 02 01 01 give 4, and a byte 14 above 02
    // gives 6.
    case 0x02: return ul[14] <= 0x02 ? (ul[15] == 0x02 ? 5 : 4) : 6;
    case 0x04: return 7;
    case 0x07: return 8;
    case 0x08: return 9;
    case 0x09: return 10;
    case 0x06: return ul[14] == 0x03 || ul[14] == 0x04 ? 17 : 16;
    case 0x0A: return 18;
    case 0x0C: return 20;
    case 0x11: return 21;
    default: return 2;
  }
}

// Returns 0 for sound, 1 for picture and -1 for neither. Code 1 covers both, so there the sub kind
// decides: (1, 1) gives 0 and (1, 0) gives 1.
int32_t KindOfCode(int32_t code, int32_t subKind) {
  if (code == 1) return subKind == 1 ? 0 : 1;
  if ((code >= 4 && code <= 15) || code == 20 || code == 21) return 1;
  if (code >= 16 && code <= 19) return 0;
  return -1;
}

std::string OperationalPatternName(const UL& ul) {
  // Byte 12 gives the digit and byte 13 the letter: 2 and 1 make "OP2a".
  if (ul[12] == 0x10) return "OPAtom";
  if (ul[12] >= 1 && ul[12] <= 3 && ul[13] >= 1 && ul[13] <= 3) {
    std::string name = "OP";
    name += char('0' + ul[12]);
    name += char('a' + ul[13] - 1);
    return name;
  }
  return "unknown";
}

std::string HexOf(const uint8_t* p, std::size_t n) {
  std::string s;
  // Room for two digits and the terminator; a 32-byte identifier becomes 64 characters.
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The rounded sample count before edit unit `e` at `rate` samples a second.
int64_t CadenceStart(int64_t e, int32_t rate, const MxfEditRate& editRate) {
  if (editRate.numerator <= 0 || editRate.denominator <= 0) return 0;
  // Adding the numerator before dividing by twice the numerator rounds to nearest. At 48000 Hz and
  // 30000/1001 a unit lasts 1601.6 samples, so units 0 to 5 start at 0, 1602, 3203, 4805, 6406 and
  // 8008. The 128-bit product cannot overflow for these argument types. Sizes must be taken as
  // differences of two starts, or the rounding would add up to a drift.
  const __int128 n = __int128(e) * rate * editRate.denominator * 2 + editRate.numerator;
  return int64_t(n / (__int128(editRate.numerator) * 2));
}

}  // namespace

std::string MxfTimecode::ToText() const {
  // No usable base means no division below.
  if (base <= 0) return "--:--:--:--";
  int64_t f = frames;
  if (drop && base % 30 == 0) {
    // Frame numbers 0 and 1 (per 30) are skipped at every minute but every tenth.
    const int64_t dropPer = 2 * (base / 30);
    // For base 30, dropPer is 2, ten minutes hold 17982 frames and a dropping minute holds 1798.
    const int64_t perTen = int64_t(base) * 600 - 9 * dropPer;
    const int64_t perMinute = int64_t(base) * 60 - dropPer;
    const int64_t tens = f / perTen;
    int64_t rest = f % perTen;
    f += 9 * dropPer * tens;
    // The first minute of each ten drops nothing and is dropPer frames longer, hence the
    // subtraction. Frame 1799 stays 00:00:59;29, while frame 1800 gains 2 and shows as
    // 00:01:00;02.
    if (rest > dropPer) f += dropPer * ((rest - dropPer) / perMinute);
  }
  const int64_t ff = f % base;
  const int64_t s = f / base;
  char text[40];
  // Hours wrap at 24, so a long count starts again from 00.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", (long long)(s / 3600 % 24), (long long)(s / 60 % 60),
                (long long)(s % 60), drop ? ';' : ':', (long long)ff);
  return text;
}

MxfFileReader::MxfFileReader() = default;

MxfFileReader::~MxfFileReader() {
  if (m_fd >= 0) ::close(m_fd);
}

Ptr<MxfFileReader> MxfFileReader::Create() { return Ptr<MxfFileReader>(new MxfFileReader()); }

// Registers a creator with the base class, so that code which knows only MxfFileReaderBase can be
// given this reader.
void MxfFileReader::InstallFactory() {
  MxfFileReaderBase::SetFactory([]() { return Ptr<MxfFileReaderBase>(new MxfFileReader()); });
}

const char* MxfFileReader::EssenceLabel(int32_t code, int32_t subKind) {
  switch (code) {
    // Code 1 needs the sub kind to tell its sound from its picture.
    case 1: return subKind == 1 ? "D10 Audio AES3" : subKind == 0 ? "D10 Video IMX" : "DV IEC";
    case 4:
    case 5: return "DV IEC";
    case 6: return "DV SMPTE";
    case 7: return "MPEG Elementary Stream";
    case 8: return "MPEG Packetized Elementary Stream";
    case 9: return "MPEG Program Stream";
    case 10: return "MPEG Transport Stream";
    case 11: return "MPEG4 Stream";
    case 12:
    case 13:
    case 14:
    case 15: return "Series of Images";
    case 16: return "Broadcast Wave";
    case 17: return "Audio AES3";
    case 18: return "Audio A-LAW";
    case 19: return "Aiff";
    case 20: return "JPEG2000";
    case 21: return "VC-3";
    default: return "Unknown";
  }
}

// Keeps the message in m_error, logs it and returns false, so a caller can report and leave in one
// statement. Text beyond 511 characters is cut.
bool MxfFileReader::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_error = text;
  LogMessage("MxfFileReader: %s", text);
  return false;
}

bool MxfFileReader::ReadAt(int64_t offset, void* buffer, int64_t size) const {
  // Comparing size with what is left after offset avoids the overflow that offset + size could
  // have. A range that does not lie wholly in the file is refused before anything is read.
  if (m_fd < 0 || offset < 0 || size < 0 || offset > m_fileLength || size > m_fileLength - offset) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // pread takes its own offset, so reads do not depend on a shared file position. One call may
    // return fewer bytes than asked, and the loop goes on from there.
    const ssize_t n = ::pread(m_fd, out, std::size_t(std::min<int64_t>(size, 1 << 30)), offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended earlier than m_fileLength says; without this exit the loop would
    // never finish.
    if (n <= 0) return false;
    out += n;
    offset += n;
    size -= n;
  }
  return true;
}

bool MxfFileReader::Open(const char16_t* path) {
  // The lock must be recursive: OpenFile ends by calling ReadWaveFileHeaders and GetTrackCount,
  // which take it again on the same thread.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // An open reader reports success without looking at the path, so one object serves one file.
  if (m_open) return true;
  if (OpenFile(path)) return true;
  // A file that does not open leaves nothing behind.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_fileLength = 0;
  // OpenFile can fail after it has added essences, hence the clearing. m_error is left alone so
  // that the reason stays available.
  m_essences.clear();
  m_hasTimecode = false;
  m_timecode = MxfTimecode();
  m_operationalPattern.clear();
  return false;
}

bool MxfFileReader::OpenFile(const char16_t* path) {
  m_error.clear();
  if (path == nullptr || *path == 0) return Fail("no file name");
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  if (native.empty()) return Fail("the path names no file");
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the check below then turns
  // away whatever is not a regular file.
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open %s: %s", native.c_str(), std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("%s is not a regular file", native.c_str());
  }
  // ReadAt needs both members, so they are set before parsing. From here on a failure return
  // leaves the descriptor to Open, which closes it.
  m_fd = fd;
  m_fileLength = st.st_size;

  ParsedFile file;
  // The header partition starts within the first 64 KiB (a run-in may precede it).
  int64_t pos = -1;
  {
    // The 16 extra bytes let a key that begins at the 64 KiB mark still be seen whole. A shorter
    // file is searched to its end.
    std::vector<uint8_t> head(std::size_t(std::min<int64_t>(m_fileLength, 65536 + 16)));
    if (!ReadAt(0, head.data(), int64_t(head.size()))) return Fail("cannot read the file");
    for (std::size_t i = 0; i + 14 <= head.size(); ++i) {
      if (std::memcmp(&head[i], kPartitionStem, 13) == 0 && head[i + 13] == 0x02) {
        pos = int64_t(i);
        break;
      }
    }
  }
  if (pos < 0) return Fail("no header partition: not an MXF file");

  int64_t metadataBytes = 0;
  int64_t elementCount = 0;
  bool anyEssence = false;
  // One packet per pass. A packet has at least 17 bytes of key and length, so pos always grows and
  // the loop ends. Running out of valid packets before the first essence element fails the open;
  // after it, the walk stops and what was found is used.
  while (pos < m_fileLength) {
    // A 16-byte key, the first length byte and up to 8 more length bytes; near the end of the file
    // fewer are available.
    uint8_t h[25];
    const int64_t avail = std::min<int64_t>(25, m_fileLength - pos);
    if (avail < 17 || !ReadAt(pos, h, avail)) {
      if (!anyEssence) return Fail("the file ends inside a KLV key at offset %lld", (long long)pos);
      file.truncated = true;
      break;
    }
    if (std::memcmp(h, kPrefix, 4) != 0) {
      if (!anyEssence) return Fail("no KLV key at offset %lld", (long long)pos);
      LogMessage("MxfFileReader: no KLV key at offset %lld; the rest of the file is ignored", (long long)pos);
      file.truncated = true;
      break;
    }
    int64_t length = 0;
    int64_t header = 17;
    // Short form: the byte is the length itself.
    if (h[16] < 0x80) {
      length = h[16];
    } else {
      // Long form: the low 7 bits count the length bytes that follow. 83 00 10 00 means 4096 bytes
      // and a header of 20. A count of 0, the indefinite form, is refused because the next packet
      // could not be found.
      const int n = h[16] & 0x7F;
      if (n == 0 || n > 8 || 17 + n > avail) return Fail("bad BER length at offset %lld", (long long)pos);
      uint64_t l = 0;
      for (int i = 0; i < n; ++i) l = l << 8 | h[17 + i];
      if (l > uint64_t(INT64_MAX)) return Fail("bad BER length at offset %lld", (long long)pos);
      length = int64_t(l);
      header += n;
    }
    const int64_t value = pos + header;
    // value cannot exceed the file length here, as the length bytes were checked against avail, so
    // the subtraction stays at zero or above.
    if (length > m_fileLength - value) {
      if (!anyEssence)
        return Fail("KLV at offset %lld (%lld bytes) runs past the end of the file", (long long)pos, (long long)length);
      LogMessage("MxfFileReader: the file ends inside the KLV at offset %lld", (long long)pos);
      file.truncated = true;
      break;
    }
    const uint8_t* k = h;
    const bool isPartition = std::memcmp(k, kPartitionStem, 13) == 0 && k[13] >= 2 && k[13] <= 4;
    // 0x53 in byte 5 marks a set with two-byte tags and two-byte lengths, the layout MetaSet::Find
    // walks.
    const bool isLocalSet = k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01;
    const bool isMetadata = isLocalSet && k[10] == 0x01 && k[11] == 0x01 && k[12] == 0x01;
    const bool isIndex = isLocalSet && k[10] == 0x02 && k[11] == 0x01 && k[12] == 0x01 && k[13] == 0x10;
    const bool isElement = k[4] == 0x01 && k[5] == 0x02 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 &&
                           k[11] == 0x01;
    // A packet that fits none of these kinds, such as fill, is stepped over by its length.
    if (isPartition) {
      if (length < 88) return Fail("partition pack at offset %lld is too short", (long long)pos);
      uint8_t v[88];
      if (!ReadAt(value, v, 88)) return Fail("cannot read the partition pack at offset %lld", (long long)pos);
      // Only the first partition pack supplies the operational pattern; later ones are still
      // checked for length.
      if (!file.hasOperationalPattern) {
        std::copy(v + 64, v + 80, file.operationalPattern.begin());
        file.hasOperationalPattern = true;
      }
    } else if (isMetadata || isIndex) {
      const int64_t limit = isIndex ? kMaxIndexSegmentSize : kMaxSetSize;
      // Both limits are tested before the buffer is allocated, so a wrong length in the file
      // cannot ask for a huge one.
      if (length > limit) return Fail("a metadata set of %lld bytes at offset %lld", (long long)length, (long long)pos);
      metadataBytes += length;
      if (metadataBytes > 64 * kMaxSetSize) return Fail("more than 64 MiB of header metadata");
      MetaSet set;
      set.type = uint16_t(k[13] << 8 | k[14]);
      set.value.resize(std::size_t(length));
      if (!ReadAt(value, set.value.data(), length)) return Fail("cannot read the set at offset %lld", (long long)pos);
      if (isIndex) {
        uint32_t eubc = 0;
        // The first segment with a non-zero value wins.
        if (file.editUnitByteCount == 0 && set.U32(0x3F05, &eubc)) file.editUnitByteCount = eubc;
        // The stream offset of every edit unit the segment lists.
        int64_t start = 0;
        uint16_t al = 0;
        const uint8_t* array = set.Find(0x3F0A, &al);
        if (array != nullptr && al >= 8 && set.I64(0x3F0C, &start)) {
          const uint32_t count = Be32(array);
          const uint32_t entry = Be32(array + 4);
          // An entry needs 11 bytes: 3 leading ones and the 8-byte offset. The start must equal
          // the number of offsets held so far, because segments are simply appended; a gap, an
          // overlap or a repeated segment marks the whole table bad.
          if (entry < 11 || uint64_t(count) * entry > uint64_t(al - 8) || start < 0 ||
              start != int64_t(file.streamOffsets.size())) {
            file.streamOffsetsBad = true;
          } else {
            // The mask clears the top bit, so an offset is never negative.
            for (uint32_t i = 0; i < count; ++i)
              file.streamOffsets.push_back(int64_t(Be64(array + 8 + uint64_t(i) * entry + 3) & INT64_MAX));
          }
        }
        metadataBytes -= length;  // not kept
      } else {
        uint16_t l = 0;
        const uint8_t* uid = set.Find(0x3C0A, &l);
        if (uid != nullptr && l >= 16) {
          Uid u;
          std::copy(uid, uid + 16, u.begin());
          // A set repeated in a later partition replaces the earlier content but keeps its first
          // place in the order. A set without an instance identifier is dropped, as nothing could
          // refer to it.
          if (file.sets.find(u) == file.sets.end()) file.order.push_back(u);
          file.sets[u] = std::move(set);
        }
      }
    } else if (isElement) {
      const uint32_t number = Be32(k + 12);
      auto it = file.elements.find(number);
      if (it == file.elements.end()) {
        if (int32_t(file.elements.size()) >= kMaxTracks) return Fail("more than %d essence tracks", int(kMaxTracks));
        it = file.elements.emplace(number, std::vector<Element>()).first;
      }
      // Only the position is noted; the essence itself is not read during the walk.
      it->second.push_back(Element{value, length});
      ++elementCount;
      anyEssence = true;
    }
    pos = value + length;
  }
  (void)elementCount;

  if (file.hasOperationalPattern) m_operationalPattern = OperationalPatternName(file.operationalPattern);

  // The packages of the content storage, or every source package in file order.
  std::vector<Uid> packages;
  for (const Uid& u : file.order) {
    // Each identifier in order has an entry in sets, so the subscript finds one and does not
    // insert.
    const MetaSet& s = file.sets[u];
    if (s.type == 0x0118) {
      packages = s.Refs(0x1901);
      break;
    }
  }
  // Material packages are listed here as well, since the start timecode is looked for in them.
  if (packages.empty()) {
    for (const Uid& u : file.order)
      if (file.sets[u].type == 0x0136 || file.sets[u].type == 0x0137) packages.push_back(u);
  }
  int32_t trackTotal = 0;
  for (const Uid& pu : packages) {
    const MetaSet* package = SetOf(file, pu);
    // A reference to a set that is not there costs just this package, not the whole open.
    if (package == nullptr) continue;
    // A timecode component of the material package gives the start timecode.
    if (package->type == 0x0136 || package->type == 0x0137) {
      for (const Uid& tu : package->Refs(0x4403)) {
        const MetaSet* t = SetOf(file, tu);
        Uid seqUid;
        uint16_t l = 0;
        const uint8_t* r = t != nullptr ? t->Find(0x4803, &l) : nullptr;
        if (r == nullptr || l < 16) continue;
        std::copy(r, r + 16, seqUid.begin());
        const MetaSet* seq = SetOf(file, seqUid);
        if (seq == nullptr) continue;
        // A track may point straight at a timecode component instead of a sequence; it is then
        // treated as a list of one.
        std::vector<Uid> components = seq->type == 0x0114 ? std::vector<Uid>{seqUid} : seq->Refs(0x1001);
        for (const Uid& cu : components) {
          const MetaSet* c = SetOf(file, cu);
          if (c == nullptr || c->type != 0x0114) continue;
          uint16_t bl = 0, dl = 0;
          const uint8_t* base = c->Find(0x1502, &bl);
          const uint8_t* drop = c->Find(0x1503, &dl);
          int64_t start = 0;
          if (base == nullptr || bl < 2 || !c->I64(0x1501, &start) || start < 0) continue;
          // A value from a source package is taken while none is held; one from a material package
          // replaces it, whichever package comes first.
          if (!m_hasTimecode || package->type == 0x0136) {
            m_timecode.frames = start;
            m_timecode.base = Be16(base);
            m_timecode.drop = drop != nullptr && dl >= 1 && drop[0] != 0;
            // With a base of 0 the timecode counts as not found, so a later component can still
            // supply it.
            m_hasTimecode = m_timecode.base > 0;
          }
        }
      }
    }
    if (package->type != 0x0137) continue;
    uint16_t dl = 0;
    const uint8_t* dref = package->Find(0x4701, &dl);
    if (dref == nullptr || dl < 16) continue;
    Uid du;
    std::copy(dref, dref + 16, du.begin());
    const MetaSet* descriptor = SetOf(file, du);
    if (descriptor == nullptr) continue;
    UL container{};
    if (!descriptor->Ul(0x3004, &container)) continue;  // a tape or import package
    // Only a descriptor of type 0x0144 lists sub-descriptors; for others the list stays empty and
    // the package's descriptor serves each track.
    const std::vector<Uid> subs = descriptor->type == 0x0144 ? descriptor->Refs(0x3F01) : std::vector<Uid>{};

    MxfEssenceRecord essence;
    uint16_t ul = 0;
    const uint8_t* umid = package->Find(0x4401, &ul);
    if (umid != nullptr && ul >= 32) essence.packageUmid = HexOf(umid, 32);
    for (const Uid& tu : package->Refs(0x4403)) {
      const MetaSet* t = SetOf(file, tu);
      if (t == nullptr || t->type != 0x013B) continue;
      MxfTrackRecord record;
      // Items that are missing leave the record's own defaults in place, so these results are not
      // tested.
      t->U32(0x4801, &record.trackId);
      t->U32(0x4804, &record.trackNumber);
      t->Rational(0x4B01, &record.editRate.numerator, &record.editRate.denominator);
      t->I64(0x4B02, &record.origin);
      uint16_t nl = 0;
      const uint8_t* name = t->Find(0x4802, &nl);
      // The name is big-endian UTF-16. It ends at a zero unit or the item's end, and each unit
      // beyond ASCII becomes one '?'.
      for (uint16_t i = 0; name != nullptr && i + 1 < nl; i += 2) {
        const uint16_t c = Be16(name + i);
        if (c == 0) break;
        record.name += c < 0x80 ? char(c) : '?';
      }
      uint16_t sl = 0;
      const uint8_t* sref = t->Find(0x4803, &sl);
      if (sref == nullptr || sl < 16) continue;
      Uid su;
      std::copy(sref, sref + 16, su.begin());
      const MetaSet* seq = SetOf(file, su);
      UL definition{};
      if (seq == nullptr || !seq->Ul(0x0201, &definition)) continue;
      seq->I64(0x0202, &record.duration);
      // Bytes 11 and 12 of the data definition decide: 02 01 is picture, 02 02 is sound.
      const bool picture = definition[11] == 0x02 && definition[12] == 0x01;
      const bool sound = definition[11] == 0x02 && definition[12] == 0x02;
      if (!picture && !sound) continue;  // timecode and data tracks
      // The track's own descriptor: the sub-descriptor linked to it, else the package's.
      const MetaSet* d = descriptor;
      for (const Uid& sub : subs) {
        const MetaSet* s = SetOf(file, sub);
        uint32_t linked = 0;
        // The search does not stop at a match, so of several linked sub-descriptors the last one
        // counts.
        if (s != nullptr && s->U32(0x3006, &linked) && linked == record.trackId) d = s;
      }
      if (d == descriptor && !subs.empty()) {
        // No link: the first sub-descriptor of the track's kind.
        for (const Uid& sub : subs) {
          const MetaSet* s = SetOf(file, sub);
          if (s == nullptr) continue;
          // These three set types count as sound; a picture track takes the first sub-descriptor
          // of another type.
          const bool soundSet = s->type == 0x0142 || s->type == 0x0147 || s->type == 0x0148;
          if (soundSet == sound) {
            d = s;
            break;
          }
        }
      }
      // Starts with the package's label, which Ul leaves in place when the track's descriptor has
      // none of its own.
      UL trackContainer = container;
      d->Ul(0x3004, &trackContainer);
      record.essenceCode = EssenceCodeOf(trackContainer);
      // Must be set before KindOfCode, which needs it to tell the two sides of code 1 apart.
      record.essenceSubKind = sound ? 1 : 0;
      record.mediaKind = KindOfCode(record.essenceCode, record.essenceSubKind);
      if (d->Ul(0x3201, &record.pictureCoding)) record.hasPictureCoding = true;
      if (record.mediaKind == 0) {
        uint32_t channels = 0, bits = 0;
        int32_t rn = 0, rd = 0;
        d->U32(0x3D07, &channels);
        d->U32(0x3D01, &bits);
        d->Rational(0x3D03, &rn, &rd);
        uint16_t bal = 0;
        const uint8_t* ba = d->Find(0x3D0A, &bal);
        // Testing the divisors first keeps rn / rd valid. A rejected descriptor leaves the audio
        // fields at their defaults, and later steps check blockAlign before using it.
        if (channels == 0 || channels > 64 || bits == 0 || bits > 32 || rn <= 0 || rd <= 0 || rn / rd <= 0 ||
            rn / rd > 1000000) {
          LogMessage("MxfFileReader: sound track %u has an unusable descriptor", record.trackId);
        } else {
          record.channels = int32_t(channels);
          record.quantizationBits = int32_t(bits);
          // Bits round up to whole bytes: 2 channels of 20 bits make 2 x 3 = 6. This computed
          // value is the one used; a different figure in the file is logged only.
          record.blockAlign = int32_t(channels * ((bits + 7) / 8));
          if (ba != nullptr && bal >= 2 && Be16(ba) != 0 && record.essenceCode != 1 &&
              Be16(ba) != record.blockAlign) {
            LogMessage("MxfFileReader: sound track %u: block align %u for %u channels of %u bits", record.trackId,
                       Be16(ba), channels, bits);
          }
          // Fractional rates are rounded: 48000000/1001 becomes 47952.
          record.sampleRate = int32_t(std::lround(double(rn) / rd));
        }
        record.isBroadcastWave = record.essenceCode == 16;
        record.d10Aes3 = record.essenceCode == 1;
      } else if (record.mediaKind == 1) {
        record.isDv = record.essenceCode >= 4 && record.essenceCode <= 6;
        record.isMpeg = record.essenceCode == 1 || (record.essenceCode >= 7 && record.essenceCode <= 10);
      }

      // Where its edit units lie.
      const std::vector<Element>* elements = nullptr;
      auto it = file.elements.find(record.trackNumber);
      if (it != file.elements.end()) elements = &it->second;
      // When the track number matches nothing but the file has a single element stream, that
      // stream is taken to be this track's.
      if (elements == nullptr && file.elements.size() == 1) elements = &file.elements.begin()->second;
      if (record.duration < 0) record.duration = 0;
      // One element for several edit units is a clip holding them all. A single element with a
      // duration of 1 is an ordinary one-unit track and goes to the list branch below.
      if (elements != nullptr && elements->size() == 1 && record.duration > 1) {
        record.clipWrapped = true;
        record.clipOffset = (*elements)[0].offset;
        record.clipSize = (*elements)[0].size;
        if (record.mediaKind == 0 && record.blockAlign > 0 && record.sampleRate > 0) {
          const int64_t available = record.clipSize / record.blockAlign;
          int64_t units = record.duration;
          // At 25 units a second and 48000 Hz, a clip of 1152000 bytes with block align 6 holds
          // 192000 samples, which is 100 units, so a stated duration of 250 becomes 100.
          if (CadenceStart(units, record.sampleRate, record.editRate) > available) {
            // Shorter than its metadata: the units whose samples are all there.
            int64_t lo = 0, hi = units;
            while (lo < hi) {
              // Rounding mid upwards is what lets lo = mid make progress; rounded down, the search
              // would hang once hi is lo + 1.
              const int64_t mid = lo + (hi - lo + 1) / 2;
              if (CadenceStart(mid, record.sampleRate, record.editRate) <= available) lo = mid;
              else hi = mid - 1;
            }
            units = lo;
          }
          record.duration = units;
        } else if (record.mediaKind == 1 && file.editUnitByteCount > 0) {
          // With units of one size, a unit's place is a multiplication. The division drops an
          // incomplete last unit.
          record.clipUnitSize = file.editUnitByteCount;
          record.duration = std::min(record.duration, record.clipSize / record.clipUnitSize);
        } else if (record.mediaKind == 1 && !file.streamOffsetsBad && !file.streamOffsets.empty()) {
          // Edit units of varying size, placed by the index (offsets within the clip).
          const std::vector<int64_t>& so = file.streamOffsets;
          // The index and the metadata may disagree on the count; the smaller one is used.
          const int64_t n = std::min<int64_t>(record.duration, int64_t(so.size()));
          bool ordered = true;
          for (int64_t i = 0; i < n; ++i) {
            // A unit ends where the next begins, and the last one known ends with the clip.
            // Offsets 0, 1000 and 2500 in a clip of 4000 bytes give sizes 1000, 1500 and 1500.
            const int64_t end = i + 1 < int64_t(so.size()) ? so[std::size_t(i + 1)] : record.clipSize;
            if (so[std::size_t(i)] > end || end > record.clipSize) ordered = false;
          }
          // From here on the track is handled through its unit lists, just like one with an
          // element per unit.
          record.clipWrapped = false;
          // A single offset out of order or past the clip leaves the track with no units.
          record.duration = ordered ? n : 0;
          for (int64_t i = 0; ordered && i < n; ++i) {
            const int64_t end = i + 1 < int64_t(so.size()) ? so[std::size_t(i + 1)] : record.clipSize;
            record.unitOffsets.push_back(record.clipOffset + so[std::size_t(i)]);
            record.unitSizes.push_back(end - so[std::size_t(i)]);
          }
        } else {
          // Nothing says where the units lie, so the track keeps its place in the list but
          // IsTrackUsable answers false.
          record.duration = 0;
        }
      } else if (elements != nullptr) {
        // A stated duration caps the number of elements used; when it is 0 the elements themselves
        // are counted.
        const int64_t n = record.duration > 0 ? std::min<int64_t>(record.duration, int64_t(elements->size()))
                                              : int64_t(elements->size());
        record.unitOffsets.reserve(std::size_t(n));
        record.unitSizes.reserve(std::size_t(n));
        for (int64_t i = 0; i < n; ++i) {
          record.unitOffsets.push_back((*elements)[std::size_t(i)].offset);
          record.unitSizes.push_back((*elements)[std::size_t(i)].size);
        }
        record.duration = n;
      } else {
        record.duration = 0;
      }
      // Samples of each edit unit of a sound track.
      if (record.mediaKind == 0 && record.blockAlign > 0) {
        if (record.clipWrapped) {
          record.totalSamples = CadenceStart(record.duration, record.sampleRate, record.editRate);
        } else {
          // One entry more than there are units: sizes of 1602 and 1601 samples give 0, 1602,
          // 3203. The extra entry is the total, which FindSampleInTrack needs as the end of the
          // last unit.
          record.sampleStarts.reserve(record.unitSizes.size() + 1);
          int64_t total = 0;
          for (int64_t size : record.unitSizes) {
            record.sampleStarts.push_back(total);
            // An AES3 element has a 4-byte header and 32 bytes per sample whatever the channel
            // count: 61444 bytes hold 1920 samples.
            total += record.d10Aes3 ? (size >= 4 ? (size - 4) / 32 : 0) : size / record.blockAlign;
          }
          record.sampleStarts.push_back(total);
          record.totalSamples = total;
        }
      }
      // Counts tracks over all packages together, not per package.
      if (++trackTotal > kMaxTracks) return Fail("more than %d tracks", int(kMaxTracks));
      essence.tracks.push_back(std::move(record));
    }
    m_essences.push_back(std::move(essence));
  }
  if (m_essences.empty()) return Fail("no source package with essence");
  m_path = path;
  m_open = true;
  // Comes last because it reads unit 0 through the normal read path, which needs the finished
  // records, and then adjusts those records.
  ReadWaveFileHeaders();
  LogMessage("MxfFileReader: %s, %d essences, %d picture and %d sound tracks", native.c_str(), int(m_essences.size()),
             GetTrackCount(kPicture), GetTrackCount(kSound));
  return true;
}

// Builds a 44-byte PCM header that ReadPresented puts before unit 0. Returns false and leaves the
// output alone when the block align or rate is unknown.
bool MxfFileReader::BuildWaveHeader(const MxfTrackRecord& r, std::vector<uint8_t>& out) const {
  if (r.blockAlign <= 0 || r.sampleRate <= 0) return false;
  const int32_t bytes = (r.quantizationBits + 7) / 8;
  const uint64_t dataSize = uint64_t(r.totalSamples) * uint64_t(r.blockAlign);
  // The size fields have 32 bits, so the data size is capped at 0xFFFFFFCC; adding 36 then still
  // fits.
  const uint32_t data32 = dataSize > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : uint32_t(dataSize);
  out.assign(44, 0);
  std::memcpy(&out[0], "RIFF", 4);
  // Counts all that follows the first 8 bytes: 36 more header bytes and the samples.
  PutLe32(&out[4], 36 + data32);
  std::memcpy(&out[8], "WAVEfmt ", 8);
  PutLe32(&out[16], 16);
  PutLe16(&out[20], 1);
  PutLe16(&out[22], uint32_t(r.channels));
  PutLe32(&out[24], uint32_t(r.sampleRate));
  PutLe32(&out[28], uint32_t(r.sampleRate) * uint32_t(r.channels * bytes));
  PutLe16(&out[32], uint32_t(r.channels * bytes));
  // States the stored width, not the significant bits: 20-bit samples take 3 bytes and are given
  // as 24.
  PutLe16(&out[34], uint32_t(bytes * 8));
  std::memcpy(&out[36], "data", 4);
  PutLe32(&out[40], data32);
  return true;
}

// Reads unit 0 of each sound track and takes rate, channels, sample count and data offset from the
// WAVE headers in it. The header built by BuildWaveHeader is found first, with "fmt " at 12 and
// data at 44; when the essence carries a header of its own, the later match overwrites these
// values.
void MxfFileReader::ReadWaveFileHeaders() {
  for (int32_t e = 0; e < int32_t(m_essences.size()); ++e) {
    for (int32_t t = 0; t < int32_t(m_essences[std::size_t(e)].tracks.size()); ++t) {
      MxfTrackRecord& r = m_essences[std::size_t(e)].tracks[std::size_t(t)];
      if (r.mediaKind != 0) continue;
      const uint8_t* data = nullptr;
      int32_t length = 0;
      // A raw read returns the unit from its first byte and does not look in the slots. The
      // pointer stays good for the scan because nothing else is read meanwhile.
      if (!ReadAnEditUnit(e, t, 0, &data, &length, true) || length == 24) continue;
      // Every "fmt " chunk of the unit; its fields and the next chunk's size lie inside it.
      for (int32_t j = 0; j + 24 < length; ++j) {
        if (std::memcmp(data + j, "fmt ", 4) != 0) continue;
        const uint32_t fmtSize = Le32(data + j + 4);
        const int32_t bits = int32_t(data[j + 22] | data[j + 23] << 8);
        const int32_t channels = int32_t(data[j + 10] | data[j + 11] << 8);
        const int32_t rate = int32_t(Le32(data + j + 12));
        // The sum is taken in 64 bits and guarantees that the size read at j + fmtSize + 12 lies
        // inside the unit.
        if (fmtSize < 16 || fmtSize > uint32_t(length) || int64_t(j) + fmtSize + 16 > length) continue;
        r.bytesPerSample = bits / 8;
        r.sampleRate = rate;
        r.channels = channels;
        if (r.bytesPerSample != 0 && r.channels != 0) {
          // Past the 8 bytes of chunk head, the fmtSize bytes of fields and the next chunk's
          // 4-byte name stands that chunk's size.
          const uint32_t dataSize = Le32(data + j + fmtSize + 12);
          r.totalSamples = int64_t(dataSize) / r.bytesPerSample / r.channels;
        }
        // ReadAnEditUnit skips this many bytes of unit 0 in normal reads.
        r.waveDataOffset = int32_t(j + int32_t(fmtSize) + 16);
        LogMessage("MxfFileReader::ReadWaveFileHeaders: essence %d track %d, bps %d channels %d", e, t,
                   r.bytesPerSample, r.channels);
      }
    }
  }
}

int32_t MxfFileReader::GetTrackCount(int32_t kind) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  int32_t count = 0;
  for (const auto& e : m_essences)
    for (const auto& t : e.tracks)
      if (t.mediaKind == kind) ++count;
  return count;
}

// Does not take the lock itself. The pointer leads into m_essences and must not be kept beyond a
// change to that list. Null means an illegal index, which is also logged.
const MxfTrackRecord* MxfFileReader::GetTrack(int32_t essence, int32_t track) const {
  if (essence < 0 || essence >= int32_t(m_essences.size())) {
    LogMessage("MxfFileReaderBase::GetTrack: illegal essence index %d", essence);
    return nullptr;
  }
  const auto& tracks = m_essences[std::size_t(essence)].tracks;
  if (track < 0 || track >= int32_t(tracks.size())) {
    LogMessage("MxfFileReaderBase::GetTrack: illegal track index %d", track);
    return nullptr;
  }
  return &tracks[std::size_t(track)];
}

// Casting const away is allowed because this member is non-const, so the record is not a const
// object.
MxfTrackRecord* MxfFileReader::TrackAt(int32_t essence, int32_t track) {
  return const_cast<MxfTrackRecord*>(GetTrack(essence, track));
}

int32_t MxfFileReader::GetTrackKind(int32_t essence, int32_t track) const {
  const MxfTrackRecord* r = GetTrack(essence, track);
  return r != nullptr ? r->mediaKind : -1;
}

// The index counts only tracks of the wanted kind, across all essences in order; kind -1 counts
// every track. With picture, sound, sound in essence 0, kind 0 and index 1 give track 2. The
// outputs must not be null and are left alone when nothing is found.
bool MxfFileReader::FindTrack(int32_t kind, int32_t index, int32_t* track, int32_t* essence) {
  int32_t n = 0;
  for (int32_t e = 0; e < int32_t(m_essences.size()); ++e) {
    const auto& tracks = m_essences[std::size_t(e)].tracks;
    for (int32_t t = 0; t < int32_t(tracks.size()); ++t) {
      if (kind != -1 && tracks[std::size_t(t)].mediaKind != kind) continue;
      if (n++ == index) {
        *track = t;
        *essence = e;
        return true;
      }
    }
  }
  return false;
}

MxfEditRate MxfFileReader::GetEditRate(int32_t track, int32_t essence) {
  const MxfTrackRecord* r = GetTrack(essence, track);
  // An illegal index gives 25/1 rather than zeros, so a caller may still divide by the result.
  return r != nullptr ? r->editRate : MxfEditRate{25, 1, 0};
}

int64_t MxfFileReader::GetEditUnitCount(int32_t track, int32_t essence) {
  const MxfTrackRecord* r = GetTrack(essence, track);
  return r != nullptr ? r->duration : 0;
}

// False for tracks of unknown kind and for those whose units could not be placed, both of which
// stay in the list.
bool MxfFileReader::IsTrackUsable(int32_t track, int32_t essence) {
  const MxfTrackRecord* r = GetTrack(essence, track);
  return r != nullptr && r->mediaKind >= 0 && r->duration > 0;
}

int32_t MxfFileReader::GetMpegPattern(int32_t track, int32_t essence) {
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr || !r->isMpeg || !r->hasPictureCoding) return kNoMpegPattern;
  static constexpr uint8_t kStem[13] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00,
                                        0x04, 0x01, 0x02, 0x02, 0x01};
  const auto& c = r->pictureCoding;
  int32_t code = kNoMpegPattern;
  for (int32_t i = 0; i < 52; ++i) {
    // Byte 7 is left out of this test because it varies by label and is compared with the table
    // instead. The test does not depend on i, so a foreign label leaves the loop on the first
    // pass.
    if (std::memcmp(c.data(), kStem, 7) != 0 || std::memcmp(c.data() + 8, kStem + 8, 5) != 0) break;
    // The result is the row number, so the table's order is part of what callers see: byte 7 of 3
    // with bytes 13 to 15 of 2, 2, 0 gives 8.
    if (c[7] == kMpegLabels[i][0] && c[13] == kMpegLabels[i][1] && c[14] == kMpegLabels[i][2] &&
        c[15] == kMpegLabels[i][3])
      code = i;
  }
  return code;
}

bool MxfFileReader::SelectEssenceTrack(int32_t track, int32_t essence) {
  // An illegal pair leaves the previous selection in force.
  if (GetTrack(essence, track) == nullptr) return false;
  m_selectedTrack = track;
  m_selectedEssence = essence;
  return true;
}

bool MxfFileReader::GetOffsetOfEditUnit(int32_t track, int32_t essence, int64_t editUnit, int64_t* offset,
                                        int64_t* size) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr || editUnit < 0 || editUnit >= r->duration || offset == nullptr || size == nullptr) return false;
  // Tracks with one element per unit, and clips placed by index offsets, have a stored range for
  // each unit.
  if (!r->clipWrapped) {
    *offset = r->unitOffsets[std::size_t(editUnit)];
    *size = r->unitSizes[std::size_t(editUnit)];
    return true;
  }
  if (r->mediaKind == 0) {
    // Both ends come from the same rounding, so neighbouring units meet without gap or overlap. At
    // 48000 Hz, 30000/1001 and block align 6, unit 1 starts 9612 bytes into the clip and is 9606
    // bytes long.
    const int64_t first = CadenceStart(editUnit, r->sampleRate, r->editRate);
    const int64_t next = CadenceStart(editUnit + 1, r->sampleRate, r->editRate);
    *offset = r->clipOffset + first * r->blockAlign;
    *size = (next - first) * r->blockAlign;
    return true;
  }
  *offset = r->clipOffset + editUnit * r->clipUnitSize;
  *size = r->clipUnitSize;
  return true;
}

// True when the units can be read as one unbroken run of bytes. Elements with key and length bytes
// between them do not qualify; clips do.
bool MxfFileReader::IsTrackContiguous(int32_t essence, int32_t track) const {
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr || r->duration <= 0) return false;
  if (r->clipWrapped) return true;
  for (std::size_t i = 1; i < r->unitOffsets.size(); ++i)
    if (r->unitOffsets[i] != r->unitOffsets[i - 1] + r->unitSizes[i - 1]) return false;
  return true;
}

// Finds the unit holding a sample position and how many samples to skip within it. Positions at or
// past totalSamples, negative ones and tracks other than sound are refused.
bool MxfFileReader::FindSampleInTrack(int32_t essence, int32_t track, int64_t position, int64_t* editUnit,
                                      int64_t* skip) const {
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr || r->mediaKind != 0 || position < 0 || position >= r->totalSamples) return false;
  if (r->clipWrapped) {
    // The cadence puts the unit at or one before the estimate.
    int64_t e = int64_t(double(position) * r->editRate.numerator / (double(r->editRate.denominator) * r->sampleRate));
    // The floating-point estimate is only a starting point, and the loops settle it against the
    // exact starts. Position 3203 at 48000 Hz and 30000/1001 estimates unit 1, but unit 2 starts
    // at 3203, so the result is unit 2 with skip 0.
    e = std::clamp<int64_t>(e, 0, r->duration - 1);
    while (e > 0 && CadenceStart(e, r->sampleRate, r->editRate) > position) --e;
    while (e + 1 < r->duration && CadenceStart(e + 1, r->sampleRate, r->editRate) <= position) ++e;
    *editUnit = e;
    *skip = position - CadenceStart(e, r->sampleRate, r->editRate);
    return true;
  }
  // The first start beyond the position follows the wanted unit: with starts 0, 1602, 3203,
  // position 1602 gives unit 1 and skip 0. Empty units share their start with the next one and are
  // passed over.
  auto after = std::upper_bound(r->sampleStarts.begin(), r->sampleStarts.end(), position);
  if (after == r->sampleStarts.begin() || after == r->sampleStarts.end()) return false;
  *editUnit = int64_t(after - r->sampleStarts.begin()) - 1;
  *skip = position - *(after - 1);
  return true;
}

// Produces a unit as callers receive it: sound unit 0 gets a WAVE header in front, AES3 elements
// are unpacked to little-endian PCM, and other units are the file's own bytes.
bool MxfFileReader::ReadPresented(int32_t essence, int32_t track, int64_t editUnit, std::vector<uint8_t>& out) {
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr) return false;
  if (editUnit < 0 || editUnit >= r->duration) {
    LogMessage("MxfFileReader::ReadAnEditUnit: Reading past the end of data %lld", (long long)editUnit);
    return false;
  }
  int64_t offset = 0, size = 0;
  // The size comes from the file, so it is bounded before a buffer of that size is made.
  if (!GetOffsetOfEditUnit(track, essence, editUnit, &offset, &size) || size <= 0 || size > kMaxEditUnitSize)
    return false;
  std::vector<uint8_t> header;
  // If no header can be built, header stays empty and the samples follow with nothing before them.
  if (editUnit == 0 && r->mediaKind == 0) BuildWaveHeader(*r, header);
  if (!r->d10Aes3) {
    out.resize(header.size() + std::size_t(size));
    std::copy(header.begin(), header.end(), out.begin());
    return ReadAt(offset, out.data() + header.size(), size);
  }
  // AES3 element: a 4-byte header, then per sample 8 words of 32 bits (one per channel
  // slot), the audio in bits 4 to 27.
  std::vector<uint8_t> raw(static_cast<std::size_t>(size));
  if (!ReadAt(offset, raw.data(), size)) return false;
  const int32_t bytes = (r->quantizationBits + 7) / 8;
  // An element has 8 slots per sample; channels beyond these are written as zeros, so the output
  // keeps its block size.
  const int32_t channels = std::min(r->channels, 8);
  const int64_t samples = size >= 4 ? (size - 4) / 32 : 0;
  out.assign(header.begin(), header.end());
  out.resize(header.size() + std::size_t(samples * r->channels * bytes), 0);
  uint8_t* dst = out.data() + header.size();
  for (int64_t s = 0; s < samples; ++s) {
    const uint8_t* src = raw.data() + 4 + s * 32;
    for (int32_t c = 0; c < r->channels; ++c) {
      const uint32_t word = c < channels ? Le32(src + 4 * c) : 0;
      // The word 0x0ABCDEF0 yields 0xABCDEF. For 16-bit output the shift of 8 keeps the top part,
      // 0xABCD, which is stored as CD AB.
      const uint32_t audio = (word >> 4) & 0xFFFFFF;
      const uint32_t v = audio >> (24 - 8 * bytes);
      for (int32_t b = 0; b < bytes; ++b) *dst++ = uint8_t(v >> (8 * b));
    }
  }
  return true;
}

// Returns a pointer into one of three slots, not a copy. Freshly loaded bytes survive the next two
// loads and are replaced by the third. A hit does not renew its slot, so those bytes may go with
// the very next load. The lock ends with the call and does not protect the bytes while a caller
// uses them.
bool MxfFileReader::ReadAnEditUnit(int32_t essence, int32_t track, int64_t editUnit, const uint8_t** data,
                                   int32_t* length, bool raw) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const MxfTrackRecord* r = GetTrack(essence, track);
  if (r == nullptr || data == nullptr || length == nullptr) return false;
  // Only unit 0 has a header in front; the slot keeps it, and the skip is applied to the returned
  // pointer on hits and loads alike.
  const int32_t skip = editUnit == 0 ? r->waveDataOffset : 0;
  if (!raw) {
    for (Slot& s : m_slots) {
      if (s.essence == essence && s.track == track && s.editUnit == editUnit && s.length != 0 &&
          s.data.size() >= std::size_t(s.length)) {
        *data = s.data.data();
        *length = s.length;
        if (skip > 0 && skip < s.length) {
          *data += skip;
          *length -= skip;
        }
        return true;
      }
    }
  }
  Slot& s = m_slots[std::size_t(m_nextSlot % 3)];
  // Read into a local buffer first, so a failed read leaves the slot and the turn order unchanged.
  std::vector<uint8_t> unit;
  if (!ReadPresented(essence, track, editUnit, unit) || unit.size() > size_t(INT32_MAX)) return false;
  s.data = std::move(unit);
  m_nextSlot = (m_nextSlot + 1) % 3;
  if (raw) {
    // Marks the slot as holding no unit, so later normal reads do not match it, though the bytes
    // stay for this caller.
    s.essence = s.track = -1;
    s.editUnit = -1;
    s.length = 0;
    *data = s.data.data();
    *length = int32_t(s.data.size());
    return true;
  }
  s.essence = essence;
  s.track = track;
  s.editUnit = editUnit;
  s.length = int32_t(s.data.size());
  *data = s.data.data();
  *length = s.length;
  // A unit no longer than the skip is returned whole rather than as an empty or negative range.
  if (skip > 0 && skip < s.length) {
    *data += skip;
    *length -= skip;
  }
  return true;
}

bool MxfFileReader::GenerateIndexDatabase(int32_t track, int32_t essence, MpegIndexDatabase& database,
                                          bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  // The caller's old index is cleared even if the call then fails. Entries gathered before a
  // failure remain, so the contents count only when the result is true.
  database = MpegIndexDatabase();
  if (!m_open) {
    LogMessage("MxfFileReaderBase::GenerateIndexDatabase: File is not open");
    return false;
  }
  const int64_t n = GetEditUnitCount(track, essence);
  if (n <= 0) return false;
  database.entries.reserve(std::size_t(n));
  int64_t position = 0;
  for (int64_t e = 0; e < n; ++e) {
    int64_t offset = 0, size = 0;
    // Entry lengths have 32 bits, so a larger unit cannot be stored and ends the build.
    if (!GetOffsetOfEditUnit(track, essence, e, &offset, &size) || size < 0 || size > UINT32_MAX) {
      // A short index would play the wrong bytes past its end: no index.
      LogMessage("Error: GetOffsetOfEditUnit failed @%lld ", (long long)e);
      return false;
    }
    MpegIndexEntry entry;
    entry.fileOffset = offset;
    entry.length = uint32_t(size);
    // Position in the stream as if the units lay end to end: sizes 1000 and 1500 give positions 0
    // and 1000 and a stream length of 2500.
    entry.streamPosition = position;
    database.entries.push_back(entry);
    position += size;
  }
  database.streamLength = position;
  return true;
}

bool MxfFileReader::LoadIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath,
                                      MpegIndexDatabase& database) {
  MxfIndexDatabase db;
  // Loading goes to a temporary object, so the caller's database is unchanged when it fails.
  // Neither this nor SaveIndexDatabase uses the reader's own state, so no file has to be open.
  if (!db.Load(indexPath, mediaPath)) return false;
  database = db.GetDatabase();
  return true;
}

bool MxfFileReader::SaveIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath,
                                      const MpegIndexDatabase& database) {
  MxfIndexDatabase db;
  db.SetDatabase(database);
  return db.Save(indexPath, mediaPath);
}
