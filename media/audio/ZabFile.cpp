/*
 * Reads and writes a sound container: an optional leader, a header, a table of contents (TOC) with
 * room fixed at creation, then the audio bytes of each entry. The header, TOC header and entry
 * list are held in memory, and changes to them reach the file through WriteToc and WriteHeader. A
 * take runs from OpenNewAudioRecording through WriteAudio to CloseRecording or AbortRecording,
 * with one take open at a time. New audio is placed after the tracked container size, which can be
 * ahead of the real file length in a container just created. OpenExisting and IsAZabFile share the
 * same header and TOC checks, and AttachEntry hands an audio entry to a reader.
 */
#include "media/audio/ZabFile.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

// The same magic opens both the header and the TOC header, while the lower-case form closes the
// header. Comparisons and copies take 8 bytes, leaving out the terminating zero.
constexpr char kMagic[] = "ZAB_V001";
constexpr char kTrailer[] = "zab_v001";
constexpr char kLeaderMagic[] = "ZAB24UF1";
constexpr int64_t kMaxLeaderSkip = 1048576;

// Assembles the value byte by byte, so the file stays little-endian on every host and `p` needs no
// alignment.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int64_t Get64(const uint8_t* p) { return int64_t(uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, int64_t v) {
  Put32(p, uint32_t(uint64_t(v)));
  Put32(p + 4, uint32_t(uint64_t(v) >> 32));
}

// The CRC-24 tables for sixteen bytes at a time: the register is kept in the top 24 bits
// of a 32-bit word (polynomial 0x800063 shifted up by 8), table k giving the effect of
// a byte followed by k zero bytes.
struct CrcTable {
  uint32_t entries[16][256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? ((crc << 1) ^ 0x80006300u) : (crc << 1);
      entries[0][i] = crc;
    }
    // Appending a zero byte to a message is one more table step, so each table follows from the
    // one before it. This lets ComputeCookieCrc look up sixteen bytes independently and XOR the
    // results.
    for (int k = 1; k < 16; ++k) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t prev = entries[k - 1][i];
        entries[k][i] = (prev << 8) ^ entries[0][prev >> 24];
      }
    }
  }
};

#if defined(__x86_64__)
/// x^n modulo the CRC polynomial (x^32 + 0x80006300, the register's alignment).
constexpr uint32_t PowerOfX(int n) {
  // Each step multiplies by x and reduces when bit 31 falls out. After 31 steps r is 0x80000000,
  // and the 32nd gives 0x80006300, which is x^32 reduced.
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? 0x80006300u : 0);
  return r;
}

/// Folds 16-byte blocks with carry-less multiplication while at least 16 bytes are
/// left: each block's polynomial times x^128 is replaced by its high and low halves
/// times x^192 and x^128 modulo the polynomial, then the folded block is fed through
/// the byte table. Starts from the register `crc`; advances `p` and `bytes`.
__attribute__((target("pclmul,ssse3"))) uint32_t FoldCrc(uint32_t crc, const uint8_t*& p, uint64_t& bytes,
                                                          const uint32_t* table) {
  // Reverses the bytes of a block so that its first byte becomes the highest coefficient, the
  // order in which the byte-wise CRC consumes them.
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i k = _mm_set_epi64x(int64_t(PowerOfX(192)), int64_t(PowerOfX(128)));
  // The first block is loaded without a check, so the caller must have at least 16 bytes left.
  __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
  // The starting register is XORed into the first four message bytes, now the top 32 bits. This is
  // why the final pass through the byte table starts from 0 and not from `crc`.
  x = _mm_xor_si128(x, _mm_set_epi32(int32_t(crc), 0, 0, 0));
  p += 16;
  bytes -= 16;
  for (; bytes >= 16; bytes -= 16, p += 16) {
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
    // Selector 0x11 multiplies the high half of x by x^192 and 0x00 the low half by x^128. The two
    // products together equal x moved on by one 16-byte block, ready to take in the next one.
    x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), d);
  }
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, swap));
  uint32_t c = 0;
  for (uint8_t b : folded) c = (c << 8) ^ table[(c >> 24) ^ b];
  return c;
}
#endif

// Header offsets.
enum : size_t {
  // The gap to the next offset shows a field's room: the guid takes 24 to 39 as two 64-bit halves.
  // These are positions in the file, so moving one makes existing containers unreadable.
  kHMagic = 0, kHSize = 8, kHVersion = 12, kHCookie = 16, kHCompatible = 20, kHGuid = 24, kHTocOffset = 40,
  kHTocDataSize = 48, kHTocCapacity = 52, kHAudioEntries = 56, kHVideoEntries = 60, kHPtu = 64, kHLeader = 72,
  kHTrailer = 1016
};
// TOC header offsets.
enum : size_t { kTMagic = 0, kTSize = 8, kTVersion = 12, kTEntries = 16, kTEntrySize = 20 };

// Packs the current UTC time in the DOS layout, date in the high half and time in the low half.
// Seconds are halved to fit five bits: 10:20:30 gives 10<<11 | 20<<5 | 15 = 0x528F, and 10:20:31
// gives the same value.
uint32_t DosDateTimeNow() {
  const time_t now = time_t(CurrentClock().WallSeconds());
  struct tm t {};
  gmtime_r(&now, &t);
  const uint32_t date = uint32_t(((t.tm_year - 80) & 0x7F) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  const uint32_t time = uint32_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  return date << 16 | time;
}

// Only the path is folded to lower case, and only for A to Z, so `ext` must be passed in lower
// case.
bool EndsWith(const std::u16string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = path[path.size() - n + i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(ext[i])) return false;
  }
  return true;
}

}  // namespace

// CRC-24 over the data, started with all ones and inverted at the end, giving a value within 24
// bits. With no bytes the register stays 0xFFFFFF00, so the result is 0.
uint32_t ComputeCookieCrc(const void* data, uint64_t bytes) {
  static const CrcTable table;
  const auto& t = table.entries;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFF00u;
#if defined(__x86_64__)
  static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  // Folding leaves fewer than 16 bytes, so the table loop below is then skipped and the byte loop
  // finishes the tail. Every path must give the same value, because the cookie is stored in files.
  if (clmul && bytes >= 32) crc = FoldCrc(crc, p, bytes, t[0]);
#endif
  for (; bytes >= 16; bytes -= 16, p += 16) {
    // The register overlaps just the first four bytes. Byte 0 has fifteen bytes after it in the
    // block and so uses table 15, while byte 15 uses table 0.
    const uint32_t a = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    crc = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^ t[11][p[4]] ^
          t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
          t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
  }
  for (; bytes > 0; --bytes, ++p) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return ~(crc >> 8) & 0xFFFFFFu;
}

ZabFile::ZabFile() { SetDefaults(); }

ZabFile::~ZabFile() = default;

// Puts the in-memory state back to an empty container with valid magics and sizes. Nothing is
// written to the file, and the TOC offset and capacity stay 0 until CreateNew or ReadHeader fills
// them.
void ZabFile::SetDefaults() {
  std::memset(m_header, 0, sizeof(m_header));
  std::memcpy(m_header + kHMagic, kMagic, 8);
  Put32(m_header + kHSize, kHeaderSize);
  Put32(m_header + kHVersion, 1);
  Put64(m_header + kHPtu, kPtuPerSecond);
  std::memcpy(m_header + kHTrailer, kTrailer, 8);
  std::memset(m_tocHeader, 0, sizeof(m_tocHeader));
  std::memcpy(m_tocHeader + kTMagic, kMagic, 8);
  Put32(m_tocHeader + kTSize, kTocHeaderSize);
  Put32(m_tocHeader + kTVersion, 1);
  Put32(m_tocHeader + kTEntrySize, kEntrySize);
  m_entries.clear();
  m_tocLoaded = false;
  m_containerSize = 0;
  m_writePosition = 0;
  m_openEntry = -1;
}

// Header fields --------------------------------------------------------------------------

MediaGuid ZabFile::GetGuid() const {
  return MediaGuid(uint64_t(Get64(m_header + kHGuid)), uint64_t(Get64(m_header + kHGuid + 8)));
}
uint32_t ZabFile::GetCookie() const { return Get32(m_header + kHCookie); }
bool ZabFile::HasLeader() const { return m_header[kHLeader] != 0; }
bool ZabFile::IsOlderEngineCompatible() const { return m_header[kHCompatible] != 0; }
int64_t ZabFile::GetTocOffset() const { return Get64(m_header + kHTocOffset); }
int32_t ZabFile::GetTocDataSize() const { return int32_t(Get32(m_header + kHTocDataSize)); }
int32_t ZabFile::GetTocCapacity() const { return int32_t(Get32(m_header + kHTocCapacity)); }
int32_t ZabFile::GetAudioEntryCount() const { return int32_t(Get32(m_header + kHAudioEntries)); }
int32_t ZabFile::GetVideoEntryCount() const { return int32_t(Get32(m_header + kHVideoEntries)); }

// Checks both ends of the header, so a header that was read only in part does not pass. A shorter
// header of an earlier layout fails here as well, as its trailer sits elsewhere, and ReadHeader
// then tries to convert it.
bool ZabFile::IsHeaderValid() const {
  const int32_t size = int32_t(Get32(m_header + kHSize));
  const int32_t version = int32_t(Get32(m_header + kHVersion));
  return std::memcmp(m_header + kHMagic, kMagic, 8) == 0 && std::memcmp(m_header + kHTrailer, kTrailer, 8) == 0 &&
         size <= kHeaderSize && version >= 1 && version <= 1000;
}

// The smallest entry size, 24, covers an entry up to its channel count. Start time and track
// number begin at byte 24 and may be absent, in which case ReadToc supplies zeros.
bool ZabFile::IsTocHeaderValid() const {
  const int32_t size = int32_t(Get32(m_tocHeader + kTSize));
  const int32_t version = int32_t(Get32(m_tocHeader + kTVersion));
  const int32_t entrySize = int32_t(Get32(m_tocHeader + kTEntrySize));
  return std::memcmp(m_tocHeader + kTMagic, kMagic, 8) == 0 && size <= kTocHeaderSize && version >= 1 &&
         version <= 1000 && entrySize >= 24 && entrySize <= 1024;
}

// Sample-rate codes ----------------------------------------------------------------------

namespace {
// The index is the code stored in each entry, so the order must not change. Code 7 is already
// taken by the fractional rate and cannot be used for an eighth value here.
constexpr uint32_t kCodeRates[] = {32000, 44100, 48000, 88200, 96000, 192000, 384000};
}

uint8_t ZabFile::RateToCode(uint32_t rate) {
  for (uint8_t i = 0; i < 7; ++i)
    if (kCodeRates[i] == rate) return i;
  // The real rate is 44100000/1001, about 44055.94 Hz, so both whole-number spellings share one
  // code.
  if (rate == 44055 || rate == 44056) return 7;
  return kUnknownRateCode;
}

// Gives the rate as a fraction, so that code 7 stays exact. An unknown code is logged and read as
// 48000, so callers always get a usable, non-zero rate and denominator.
void ZabFile::CodeToRate(uint8_t code, int32_t& numerator, int32_t& denominator) {
  denominator = 1;
  if (code < 7) {
    numerator = int32_t(kCodeRates[code]);
  } else if (code == 7) {
    numerator = 44100000;
    denominator = 1001;
  } else {
    LogMessage("Unknown sample rate %d", int(code));
    numerator = 48000;
  }
}

uint32_t ZabFile::CodeToWholeRate(uint8_t code) {
  int32_t n = 0, d = 1;
  CodeToRate(code, n, d);
  // Rounds to the nearest whole number: code 7 gives (88200000 + 1001) / 2002 = 44056. A take
  // opened at 44055 therefore reads back as 44056.
  return uint32_t((int64_t(n) * 2 + d) / (2 * int64_t(d)));
}

// Entries --------------------------------------------------------------------------------

void ZabFile::EncodeEntry(const ZabEntry& e, uint8_t* out) {
  std::memset(out, 0, kEntrySize);
  Put64(out + 0, e.offset);
  Put64(out + 8, e.bytes);
  Put32(out + 16, e.dosDateTime);
  out[20] = e.type;
  out[21] = e.rateCode;
  out[22] = e.bytesPerSample;
  out[23] = e.channels;
  Put64(out + 24, e.startTime);
  Put32(out + 32, uint32_t(e.trackNumber));
}

// Reads up to byte 35 without knowing the record's length in the file, so the caller must pass a
// full, zero-padded record as ReadToc does.
ZabEntry ZabFile::DecodeEntry(const uint8_t* in) {
  ZabEntry e;
  e.offset = Get64(in + 0);
  e.bytes = Get64(in + 8);
  e.dosDateTime = Get32(in + 16);
  e.type = in[20];
  e.rateCode = in[21];
  e.bytesPerSample = in[22];
  e.channels = in[23];
  e.startTime = Get64(in + 24);
  e.trackNumber = int32_t(Get32(in + 32));
  return e;
}

// The pointer goes into the entry vector, so starting or aborting a take, or loading another
// container, can leave it dangling.
const ZabEntry* ZabFile::GetEntry(int32_t i) const {
  if (i < 0 || size_t(i) >= m_entries.size()) return nullptr;
  return &m_entries[size_t(i)];
}

// File access ----------------------------------------------------------------------------

bool ZabFile::ReadAt(int64_t position, void* buffer, uint32_t count) {
  if (!Seek(position)) return false;
  return Read(buffer, count) == count;
}

// Write takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB; 3 GiB takes three
// writes. After a failure the file position is left where it stopped, and WriteAudio uses it to
// work out how much arrived.
bool ZabFile::WriteAt(int64_t position, const void* buffer, uint64_t count) {
  if (!Seek(position)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(count, 0x40000000));
    if (!Write(p, piece)) return false;
    p += piece;
    count -= piece;
  }
  return true;
}

// Create and open ------------------------------------------------------------------------

bool ZabFile::CreateNew(const char16_t* path, bool withLeader) {
  Close();
  SetDefaults();
  if (DFile::Exists(path)) DFile::Delete(path);
  if (!Open(path, 0x23)) {
    LogMessageW(u"Cant readwrite a new file file: %s", path);
    return false;
  }
  m_path = path;
  MediaGuid guid = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  uint32_t cookie = 0;
  if (withLeader) {
    std::vector<uint8_t> leader(kLeaderSize, 0);
    std::memcpy(leader.data(), kLeaderMagic, 8);
    Put32(leader.data() + 8, kLeaderSize);
    // Fills the leader from byte 32 with 510 copies of the 16-byte guid, ending at byte 8192.
    // These copies hold the guid as allocated, before the cookie is folded in.
    for (int i = 0; i < 510; ++i) {
      Put64(leader.data() + 32 + i * 16, int64_t(guid.GetFirst()));
      Put64(leader.data() + 40 + i * 16, int64_t(guid.GetSecond()));
    }
    if (!WriteAt(0, leader.data(), leader.size())) {
      LogMessageW(u"Cant write leader: %s", path);
      Close();
      return false;
    }
    // The cookie is the checksum of the leader, so the guid can be folded only after the leader is
    // complete. Folding first would make the leader depend on its own checksum.
    cookie = ComputeCookieCrc(leader.data(), leader.size());
  } else if (!EndsWith(m_path, ".omf") && !EndsWith(m_path, ".s24")) {
    cookie = AllocUniqueId32();
  }
  FoldCookieIntoGuid(guid, cookie);
  const int64_t tocOffset = withLeader ? kLeaderSize + kHeaderSize : kHeaderSize;
  m_header[kHLeader] = withLeader ? 1 : 0;
  m_header[kHCompatible] = 1;
  Put64(m_header + kHTocOffset, tocOffset);
  Put32(m_header + kHTocDataSize, 0);
  Put32(m_header + kHTocCapacity, kTocCapacity);
  Put64(m_header + kHGuid, int64_t(guid.GetFirst()));
  Put64(m_header + kHGuid + 8, int64_t(guid.GetSecond()));
  Put32(m_header + kHCookie, cookie);
  // Counts the whole TOC area although the file is still shorter, so that the first take is placed
  // behind it.
  m_containerSize = tocOffset + kTocCapacity;
  m_tocLoaded = true;
  return true;
}

bool ZabFile::OpenExisting(const char16_t* path) {
  Close();
  SetDefaults();
  if (!DFile::Exists(path)) {
    LogMessageW(u"file %s does not exist", path);
    return false;
  }
  m_path = path;
  if (!Open(path, 0x25)) {
    LogMessageW(u"Cant readwrite an existing file: %s", path);
    return false;
  }
  if (!ReadHeader()) {
    Close();
    return false;
  }
  // A TOC data size of 0 means that no table has been stored, which is valid and leaves the entry
  // list empty.
  if (GetTocDataSize() != 0 && !ReadToc()) {
    LogMessageW(u"Cant read toc: %s", path);
    Close();
    return false;
  }
  // A file can end before its TOC area does. Taking the larger value keeps new audio out of the
  // room set aside for later entries.
  m_containerSize = std::max(GetLength(), GetTocOffset() + GetTocCapacity());
  return true;
}

bool ZabFile::ReadHeader() {
  auto readAt = [this](int64_t position) {
    // The magic and trailer are cleared before each read, so that after a failed or short read the
    // old values cannot pass the validity check. That is why the results of readAt are not tested.
    std::memset(m_header + kHMagic, 0, 8);
    std::memset(m_header + kHTrailer, 0, 8);
    return ReadAt(position, m_header, kHeaderSize);
  };
  readAt(0);
  if (std::memcmp(m_header, kLeaderMagic, 8) == 0) {
    const int32_t leaderSize = int32_t(Get32(m_header + 8));
    LogMessage("Skipping %d", leaderSize);
    if (leaderSize <= 0) {
      LogMessage("ZabFile::ReadHeader: illegal leader size %d", leaderSize);
      return false;
    }
    // The jump is capped at 1 MiB whatever the leader claims. If no header is found at that place,
    // the check below rejects the file.
    readAt(std::min<int64_t>(leaderSize, kMaxLeaderSkip));
  }
  if (!IsHeaderValid()) {
    const int32_t size = int32_t(Get32(m_header + kHSize));
    // A shorter header carries its trailer in its own last 8 bytes: with size 512 it is looked for
    // at 504. The lower bound of 8 keeps the offset from going negative.
    if (size >= 8 && size <= kHeaderSize - 1 && std::memcmp(m_header + size - 8, kTrailer, 8) == 0) {
      // Everything from the old trailer onwards was not part of that header, so it is zeroed
      // before the trailer is put at its current offset. The conversion is in memory only, until
      // WriteHeader runs.
      std::memset(m_header + size - 8, 0, size_t(kHeaderSize - (size - 8)));
      std::memcpy(m_header + kHTrailer, kTrailer, 8);
      Put32(m_header + kHSize, kHeaderSize);
      Put32(m_header + kHVersion, 1);
      if (!IsHeaderValid()) return false;
      LogMessage("Older header converted");
    } else {
      return false;
    }
  }
  const int64_t tocOffset = GetTocOffset();
  // The TOC header is checked here even when there are no entries, so a container whose table
  // header cannot be read is refused outright.
  if (tocOffset < 0 || !ReadAt(tocOffset, m_tocHeader, kTocHeaderSize) || !IsTocHeaderValid()) {
    LogMessageW(u"File: %s: toc invalid", m_path.c_str());
    return false;
  }
  m_tocLoaded = true;
  return true;
}

// Needs ReadHeader first, for the TOC offset, the sizes and the TOC header. The entry list is
// cleared at once, so a failed call leaves it empty.
bool ZabFile::ReadToc() {
  if (!m_tocLoaded) return false;
  m_entries.clear();
  const int32_t dataSize = GetTocDataSize();
  const int64_t entriesSize = int64_t(dataSize) - kTocHeaderSize;
  if (entriesSize < 0) {
    LogMessage("Serious error : tocDataSize  = %d", dataSize);
    return false;
  }
  const uint32_t count = Get32(m_tocHeader + kTEntries);
  const int32_t entrySize = int32_t(Get32(m_tocHeader + kTEntrySize));
  // The count must be backed by the bytes the header says the TOC holds, and those
  // must lie within the TOC area and within the file; a file that says otherwise is
  // damaged, and its sizes never drive an allocation or a read.
  const int32_t capacity = GetTocCapacity();
  // The product is formed in 64 bits, so a huge count cannot wrap round to a small one. With 3
  // entries of 40 bytes, the data size must be at least 120 more than the TOC header.
  if ((dataSize == kTocHeaderSize && count != 0) || uint64_t(count) * uint64_t(entrySize) > uint64_t(entriesSize) ||
      dataSize > capacity || GetTocOffset() + dataSize > GetLength()) {
    LogMessage("Serious Error - toc numberEntries not consistent with tocDataSize");
    Put32(m_tocHeader + kTEntries, 0);
    return false;
  }
  const int64_t first = GetTocOffset() + kTocHeaderSize;
  std::vector<uint8_t> bytes(size_t(count) * size_t(entrySize));
  if (!bytes.empty() && !ReadAt(first, bytes.data(), uint32_t(bytes.size()))) return false;
  m_entries.reserve(count);
  uint8_t record[kEntrySize];
  for (uint32_t i = 0; i < count; ++i) {
    std::memset(record, 0, sizeof(record));
    // Shorter records are padded with zeros and longer ones cut to the fields known here, so
    // entries of other sizes can still be decoded.
    std::memcpy(record, bytes.data() + size_t(i) * size_t(entrySize), size_t(std::min(entrySize, kEntrySize)));
    m_entries.push_back(DecodeEntry(record));
  }
  // The list now has the current layout, and the next WriteToc stores every record at this size.
  Put32(m_tocHeader + kTEntrySize, kEntrySize);
  return true;
}

bool ZabFile::WriteHeader() {
  if (!IsHeaderValid()) {
    LogMessageW(u"Trying to write an invalid header");
    return false;
  }
  return WriteAt(HasLeader() ? kLeaderSize : 0, m_header, kHeaderSize);
}

// Stores the TOC header and all entries, and brings the data size and entry counts in the
// in-memory header up to date. WriteHeader must follow, or the header in the file goes on
// describing the previous table.
bool ZabFile::WriteToc() {
  if (!IsHeaderValid()) {
    LogMessageW(u"WriteToc: Header is invalid");
    return false;
  }
  if (!IsTocHeaderValid()) {
    LogMessageW(u"Trying to write an invalid toc header");
    return false;
  }
  Put32(m_tocHeader + kTEntrySize, kEntrySize);
  const uint32_t count = uint32_t(m_entries.size());
  // The capacity is a hard limit because audio follows the TOC area; a longer table would
  // overwrite the first take.
  if (int64_t(GetTocCapacity()) < int64_t(count) * kEntrySize + kTocHeaderSize) {
    LogMessage("Error insufficient toc bytes in file to write it back");
    return false;
  }
  Put32(m_tocHeader + kTEntries, count);
  Put32(m_header + kHTocDataSize, count * kEntrySize + kTocHeaderSize);
  std::vector<uint8_t> bytes(size_t(kTocHeaderSize) + size_t(count) * kEntrySize);
  std::memcpy(bytes.data(), m_tocHeader, kTocHeaderSize);
  int32_t audio = 0, video = 0;
  for (uint32_t i = 0; i < count; ++i) {
    EncodeEntry(m_entries[i], bytes.data() + kTocHeaderSize + size_t(i) * kEntrySize);
    if (m_entries[i].IsAudio()) {
      ++audio;
    } else if (m_entries[i].IsVideo()) {
      ++video;
    } else {
      LogMessage("An entry is not audio nor video");
    }
  }
  Put32(m_header + kHAudioEntries, uint32_t(audio));
  Put32(m_header + kHVideoEntries, uint32_t(video));
  return WriteAt(GetTocOffset(), bytes.data(), bytes.size());
}

// Runs before the new entry joins the list, so the table on disk holds the finished entries and
// the zeroed record lies just past their count. Until CloseRecording, a reader of the file does
// not see the take.
bool ZabFile::ReserveTocRecord() {
  const int64_t count = int64_t(m_entries.size());
  if (int64_t(GetTocCapacity()) < (count + 1) * kEntrySize + kTocHeaderSize) {
    LogMessage("Error insufficient toc bytes in file to write it back");
    return false;
  }
  static const uint8_t kZeros[kEntrySize] = {};
  return WriteToc() && WriteHeader() &&
         WriteAt(GetTocOffset() + kTocHeaderSize + count * kEntrySize, kZeros, kEntrySize);
}

// Pads the container with zeros to a multiple of `alignment` and returns the new size, or 0 on
// failure. With alignment 4096 and size 5000, the result is 8192 after 3192 zero bytes.
int64_t ZabFile::MakeFileSizeAligned(int64_t alignment) {
  const int64_t rounded = (m_containerSize + alignment - 1) / alignment * alignment;
  if (rounded > m_containerSize) {
    std::vector<uint8_t> zeros(size_t(rounded - m_containerSize), 0);
    WriteAt(m_containerSize, zeros.data(), zeros.size());
    m_containerSize = GetLength();
  }
  // The result of the padding write is not tested above; this comparison of the real length
  // catches a write that failed or fell short.
  if (GetLength() != rounded) {
    LogMessage("Error - MakeFileSizeAligned failed");
    return 0;
  }
  return m_containerSize;
}

// Recording ------------------------------------------------------------------------------

bool ZabFile::OpenNewAudioRecording(bool littleEndian, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels,
                                    int32_t trackNumber) {
  // An entry whose rate has no code would read back at the wrong rate: refuse it
  // before it is listed.
  const uint8_t code = RateToCode(sampleRate);
  if (code == kUnknownRateCode || m_openEntry >= 0 || !IsOpen() || bytesPerSample < 1 || bytesPerSample > 4 ||
      channels < 1 || channels > 255) {
    LogMessage("%s: failed", "ZabFile::OpenNewAudioRecording");
    return false;
  }
  // Remembered before the padding is added, so that a refused or aborted take can give back the
  // padding as well as its audio.
  m_sizeBeforeRecording = m_containerSize;
  // A take that cannot start leaves the file as long as it was (a full disk may have
  // taken part of the padding).
  const auto refuse = [this] {
    LogMessage("%s: failed", "ZabFile::OpenNewAudioRecording");
    if (m_sizeBeforeRecording > 0 && m_sizeBeforeRecording < GetLength() && Seek(m_sizeBeforeRecording) &&
        SetEndOfFile()) {
      m_containerSize = m_sizeBeforeRecording;
    }
    m_sizeBeforeRecording = -1;
    return false;
  };
  const int64_t aligned = MakeFileSizeAligned(kRecordingAlignment);
  if (aligned == 0) return refuse();
  // Header and table (with a zeroed record for the new entry) go to the disk now, so
  // that finishing the take needs no new space: a take that fills the disk can still
  // be listed with what reached it.
  if (!ReserveTocRecord()) return refuse();
  // The audio starts kRecordingLead bytes beyond the aligned end, and the entry's offset points at
  // the first sample, not at the gap.
  m_writePosition = aligned + kRecordingLead;
  ZabEntry entry;
  entry.dosDateTime = DosDateTimeNow();
  entry.offset = m_writePosition;
  entry.type = littleEndian ? ZabEntry::kAudioLittleEndian : ZabEntry::kAudioBigEndian;
  entry.bytesPerSample = uint8_t(bytesPerSample);
  entry.channels = uint8_t(channels);
  entry.rateCode = code;
  entry.trackNumber = trackNumber >= 0 && trackNumber < 1024 ? trackNumber : 0;
  // The entry exists only in memory from here on, and its byte count grows with each block until
  // CloseRecording lists it.
  m_entries.push_back(entry);
  m_openEntry = int32_t(m_entries.size()) - 1;
  m_containerSize = std::max(m_containerSize, m_writePosition);
  return true;
}

// `samples` must hold `frames` whole frames in the format given when the take was opened. False
// does not mean that nothing was kept: part of the block may have been added to the entry.
bool ZabFile::WriteAudio(const void* samples, int64_t frames) {
  if (m_openEntry < 0 || frames < 0) {
    LogMessage("Error - no currently open write entry");
    return false;
  }
  ZabEntry& entry = m_entries[size_t(m_openEntry)];
  const int64_t frameBytes = int64_t(entry.channels) * entry.bytesPerSample;
  const uint64_t bytes = uint64_t(frames) * uint64_t(frameBytes);
  const int64_t before = m_writePosition;
  const bool ok = WriteAt(m_writePosition, samples, bytes);
  if (ok) {
    m_writePosition += int64_t(bytes);
    entry.bytes += int64_t(bytes);
  } else {
    // A full disk or a failed write: the entry keeps the whole frames that reached the
    // file, and the next block follows them.
    const int64_t moved = std::clamp<int64_t>(GetPosition() - before, 0, int64_t(bytes));
    // Rounds down to whole frames. With 6-byte frames, 250 of 600 bytes reaching the file count as
    // 41 frames or 246 bytes, and the next block overwrites the 4 left over.
    const int64_t reached = frameBytes > 0 ? moved / frameBytes : 0;
    m_writePosition += reached * frameBytes;
    entry.bytes += reached * frameBytes;
    LogMessage("ZabFile::WriteAudio: write failed; the entry keeps %I64d bytes", entry.bytes);
  }
  m_containerSize = std::max(m_containerSize, m_writePosition);
  return ok;
}

// Lists the take by writing the table and then the header; the file stays open for further takes.
// WriteToc comes first because it sets the header fields that WriteHeader stores.
bool ZabFile::CloseRecording() {
  if (m_openEntry < 0) {
    LogMessage("CloseRecording: Error - no currently open write entry");
    return false;
  }
  const bool toc = WriteToc();
  // Tried even when the table could not be written, and the take is ended in either case, so a
  // failed close cannot be repeated.
  const bool header = WriteHeader();
  m_containerSize = std::max(m_containerSize, m_writePosition);
  m_openEntry = -1;
  m_writePosition = 0;
  return toc && header;
}

bool ZabFile::AbortRecording() {
  if (m_openEntry < 0 || m_writePosition == 0) {
    LogMessage("Error - not recording - so cant abort");
    return false;
  }
  LogMessage("Warning - AbortRecording() not efficiently implemented");
  // The open entry is the last one, so erasing it does not shift the index of any other.
  m_entries.erase(m_entries.begin() + m_openEntry);
  m_openEntry = -1;
  m_writePosition = 0;
  // The take was written after everything the container held: the file is cut back to
  // its length before the take (first, so that a full disk has its room back for the
  // table), and an aborted take leaves no space taken behind.
  bool cut = true;
  if (m_sizeBeforeRecording > 0 && m_sizeBeforeRecording < GetLength()) {
    cut = Seek(m_sizeBeforeRecording) && SetEndOfFile();
    // The tracked size is set back only after a successful cut. Otherwise it still covers the
    // aborted audio, and the next take goes behind it.
    if (cut) m_containerSize = m_sizeBeforeRecording;
    if (!cut) LogMessage("ZabFile::AbortRecording - the aborted take's space could not be given back");
  }
  m_sizeBeforeRecording = -1;
  const bool toc = WriteToc();
  const bool header = WriteHeader();
  return toc && header && cut;
}

// Applies to the open take only, and reaches the file with CloseRecording. A number outside 0 to
// 1023 returns false but still resets the track number to 0.
bool ZabFile::SetEntryTrackNumber(int32_t n) {
  if (m_openEntry < 0) return false;
  ZabEntry& entry = m_entries[size_t(m_openEntry)];
  if (n >= 0 && n <= 1023) {
    entry.trackNumber = n;
    return true;
  }
  entry.trackNumber = 0;
  return false;
}

// Space ----------------------------------------------------------------------------------

int32_t ZabFile::GetFreeTocEntries() const {
  // One record's worth of room is held back: a capacity of ten records with three entries gives 10
  // - 4 = 6. A full table would give a negative number and is reported as 0.
  const int64_t free = (int64_t(GetTocCapacity()) - (int64_t(m_entries.size()) + 1) * kEntrySize) / kEntrySize;
  return free > 0 ? int32_t(free) : 0;
}

// Containers marked compatible are kept below 4 GiB with 200 KiB to spare; others have no limit,
// shown by all bits set. The used size is rounded up and the room down to 1 KiB, so a container of
// 1 MiB has 4293713920 bytes left.
uint64_t ZabFile::GetMaxContainerBytes() const {
  if (!IsOlderEngineCompatible()) return ~uint64_t(0);
  const int64_t size = (m_containerSize + 1023) / 1024 * 1024;
  const int64_t room = (int64_t(1) << 32) - 204800 - size;
  return room > 0 ? uint64_t(room / 1024 * 1024) : 0;
}

uint64_t ZabFile::AvailableRecordingBytesOnDisk() const {
  if (m_path.empty()) {
    LogMessage("%s does not have a filename", "ZabFile::AvailableRecordingBytesOnDisk");
    return 0;
  }
  const int64_t free = DFile::SpaceAvailableInFolder(m_path.c_str());
  if (free <= 0) {
    LogMessage("%s- Could not retrieve free drive space. Error = %d", "ZabFile::AvailableRecordingBytesOnDisk", 0);
    return 0;
  }
  // Holds back 192 KiB of the drive's free space, so exactly that much free or less counts as
  // none.
  return free > 196608 ? uint64_t(free - 196608) : 0;
}

// Returns the drive letter with its colon, such as "C:". A path without one is first mapped
// through the drive table, and "Unknown" is returned if that gives no letter either. The text lies
// in the temporary buffer, not in this object.
const char16_t* ZabFile::GetVolumeName() const {
  char16_t* text = GetTempTextBuffer();
  const size_t capacity = GetTempTextBufferLength();
  std::u16string drive;
  if (m_path.empty()) {
    LogMessage("%s does not have a filename", "ZabFile::GetVolumeName");
  } else if (plat::HasDriveLetter(m_path)) {
    drive = m_path.substr(0, 2);
  } else {
    const std::u16string program = plat::DriveTable::Get().ToProgramPath(plat::Utf16ToUtf8(m_path));
    if (plat::HasDriveLetter(program)) drive = program.substr(0, 2);
  }
  plat::WideCopy(text, capacity, drive.empty() ? u"Unknown" : drive.c_str());
  return text;
}

uint64_t ZabFile::GetRecordingSpace() const {
  // The "no limit" value is the largest 64-bit number, so the disk space wins without a special
  // case.
  return std::min(GetMaxContainerBytes(), AvailableRecordingBytesOnDisk());
}

// Readers --------------------------------------------------------------------------------

bool ZabFile::AttachEntry(int32_t i, SegmentedAudioFile& reader) {
  const ZabEntry* entry = GetEntry(i);
  if (entry == nullptr || !entry->IsAudio()) return false;
  // The reader takes a whole-number rate, so the fractional code is passed as 44056. Use
  // EntryToSoundFileInfo where the exact fraction matters.
  if (!reader.Attach(GetHandle(), int32_t(CodeToWholeRate(entry->rateCode)), entry->bytesPerSample * 8,
                     entry->type == ZabEntry::kAudioBigEndian, entry->channels)) {
    return false;
  }
  LogMessage("SegmentedAudioFile attached okay");
  (void)reader.AddSegment(entry->offset, entry->bytes);
  return true;
}

bool ZabFile::EntryToSoundFileInfo(const ZabEntry& entry, SoundFileInfo& info) {
  if (!entry.IsAudio()) return false;
  info.bigEndian = entry.type == ZabEntry::kAudioBigEndian;
  info.bitsPerSample = entry.bytesPerSample * 8;
  // Width alone decides the sample kind: four bytes means float, anything narrower means integer.
  info.isFloat = entry.bytesPerSample == 4;
  info.channels = entry.channels;
  CodeToRate(entry.rateCode, info.rateNumerator, info.rateDenominator);
  // Length is in frames: 600 bytes of two 3-byte channels give 600 / 2 / 3 = 100. The zero checks
  // guard the divisions against entries read from a file with empty fields.
  info.length = entry.channels == 0 || entry.bytesPerSample == 0
                    ? 0
                    : entry.bytes / entry.channels / entry.bytesPerSample;
  // Dereferences the global time domain, which must exist before this is called.
  info.startTime.FromPtu(entry.startTime, *g_pTimeDomain);
  info.trackNumber = entry.trackNumber;
  info.segmentCount = 1;
  info.segments.assign(1, SoundFileSegment{entry.offset, entry.bytes});
  return true;
}

void ZabFile::DumpToc() const {
  LogMessageW(u"File %s has %d entries", m_path.c_str(), int(m_entries.size()));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const ZabEntry& e = m_entries[i];
    LogMessage("%d: offset = %I64d, bytes = %I64d. %s - %d %d %d", int(i), e.offset, e.bytes,
               e.IsAudio() ? "Audio" : "Video", int(e.bytesPerSample), int(e.channels), int(e.rateCode));
  }
}

// Probes a file through a temporary object and opens no recording. Both output pointers may be
// null, and they are written only when the result is true.
bool ZabFile::IsAZabFile(const char16_t* path, bool requireCompatible, MediaGuid* guid, int32_t* entryCount) {
  if (path == nullptr || !DFile::Exists(path)) return false;
  ZabFile file;
  if (!file.Open(path, 1, true)) return false;
  // Set by hand because Open is called directly here, and ReadHeader names this path in its log
  // message.
  file.m_path = path;
  // A container opens only with a header and a table of contents that can be read.
  if (!file.ReadHeader() || (file.GetTocDataSize() != 0 && !file.ReadToc())) return false;
  if (requireCompatible && !file.IsOlderEngineCompatible()) {
    LogMessageW(u"ZabFile::IsAZabFile() %s is a zab file, but not jrv compatible", path);
    return false;
  }
  if (guid != nullptr) *guid = file.GetGuid();
  // The count comes from the header's audio and video totals, so entries of another type are not
  // included.
  if (entryCount != nullptr) *entryCount = file.GetAudioEntryCount() + file.GetVideoEntryCount();
  return true;
}
