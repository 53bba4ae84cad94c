#include "media/store/MediaGuid.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/DFile.h"
#include "base/KriticalSection.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "base/VException.h"
#include "media/store/MediaGuidServices.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {

using U128 = unsigned __int128;

// 2005-07-25 00:00:00 UTC in seconds since 1970-01-01.
constexpr int64_t kGuidEpochUnixSeconds = 1122249600;

// The name alphabet: digits, the 21 upper-case consonants and the underscore.
constexpr char16_t kNameAlphabet[33] = u"0123456789BCDFGHJKLMNPQRSTVWXYZ_";
constexpr std::size_t kNameBufferLength = 256;
constexpr std::size_t kProfileBufferLength = 260;
constexpr std::size_t kInsertSourceLength = 31;
constexpr int kDefaultNamingFormat = 5;

// Allocation state, guarded by the allocation lock.
KriticalSection& AllocationLock() {
  static KriticalSection* lock = new KriticalSection;  // lives to the end of the process
  return *lock;
}
uint64_t g_counter = 0;      // the next counter value to hand out
uint64_t g_reservedEnd = 0;  // values from g_counter up to here are reserved in the store for this program
uint16_t g_machineNumber = 0;
bool g_keptInThisRun = false;  // identities never leave this run: nothing is reserved in the store

// Counter values are reserved in the store this many at a time (fewer saves; a crash
// skips the rest of a block, never repeats a value).
constexpr uint32_t kReservationBlock = 256;

// The second of the last identity and the counter at the first identity of that second:
// an identity keeps only the counter's low 16 bits, so one second takes at most 65536.
uint32_t g_second = 0;
uint64_t g_secondFirstCounter = 0;
bool g_secondKnown = false;
constexpr uint64_t kValuesPerSecond = 65536;

// Naming state, guarded by the insert lock.
KriticalSection& InsertLock() {
  static KriticalSection* lock = new KriticalSection;
  return *lock;
}
int g_namingFormat = 0;
char16_t g_readableInsert[kInsertSourceLength + 1] = {};

U128 ToU128(const MediaGuid& g) { return (U128{g.GetFirst()} << 64) | g.GetSecond(); }
MediaGuid FromU128(U128 v) { return MediaGuid(static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)); }

uint64_t FieldMask(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// Symbol values of the name alphabet for the ASCII range: digits and consonants of
// either case; any other character stands for 31. Bit 5 marks a symbol (the
// underscore included).
struct NameSymbolTable {
  uint8_t entry[128];
  constexpr NameSymbolTable() : entry() {
    for (auto& e : entry) e = 31;
    for (uint8_t i = 0; i < 32; ++i) {
      const char16_t c = kNameAlphabet[i];
      entry[c] = static_cast<uint8_t>(i | 32);
      if (c >= u'A' && c <= u'Z') entry[c - u'A' + u'a'] = static_cast<uint8_t>(i | 32);
    }
  }
};
constexpr NameSymbolTable kNameSymbols;

uint32_t NameSymbolValue(char16_t c) { return c < 128 ? kNameSymbols.entry[c] & 31u : 31u; }
bool IsNameSymbol(char16_t c) { return c < 128 && (kNameSymbols.entry[c] & 32) != 0; }

// A hexadecimal digit's value; anything else is logged and counts as 0.
uint32_t CharToHex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  LogMessageW(u"charToHex error %c", c);
  return 0;
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The file name and extension of a path (after its last "\" or "/").
std::u16string_view FileNameOf(const char16_t* path) {
  const char16_t* start = path;
  const char16_t* p = path;
  for (; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/') start = p + 1;
  }
  return std::u16string_view(start, static_cast<std::size_t>(p - start));
}

// A file name without its extension (the text after its last ".").
std::u16string_view TitleOf(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

// The 25-character short form "ABC_XXXXXXXX_XXXXXXXX.ext".
bool IsShortFormName(std::u16string_view n) {
  if (n.size() != 25) return false;
  if (!IsAsciiLetter(n[0]) || !IsAsciiLetter(n[1]) || !IsAsciiLetter(n[2])) return false;
  if (n[3] != u'_' || n[12] != u'_' || n[21] != u'.') return false;
  const std::u16string_view ext = n.substr(22);
  return ext == u"wav" || ext == u"vmu" || ext == u"vmj" || ext == u"vmh" || ext == u"dif";
}

// Appends `text` at `at` within a buffer of `capacity` units; returns the new end.
std::size_t Append(char16_t* buffer, std::size_t capacity, std::size_t at, const char16_t* text) {
  while (*text != 0 && at + 1 < capacity) buffer[at++] = *text++;
  buffer[at] = 0;
  return at;
}

// "TX_", the insert and the name text into `buffer` with the extension.
const char16_t* ComposeName(char16_t* buffer, const char16_t* insert, const MediaGuid& g, const char16_t* ext) {
  std::size_t at = Append(buffer, kNameBufferLength, 0, u"TX_");
  if (insert != nullptr) at = Append(buffer, kNameBufferLength, at, insert);
  at = Append(buffer, kNameBufferLength, at, g.ToNameText());
  at = Append(buffer, kNameBufferLength, at, u".");
  Append(buffer, kNameBufferLength, at, ext);
  return buffer;
}

}  // namespace

void MediaGuid::Set(uint32_t firstLow, uint32_t firstHigh, uint32_t secondLow, uint32_t secondHigh) {
  m_first = (uint64_t{firstHigh} << 32) | firstLow;
  m_second = (uint64_t{secondHigh} << 32) | secondLow;
}

bool MediaGuid::SameFileAs(const MediaGuid& other) const { return FileIdentity() == other.FileIdentity(); }

bool MediaGuid::FileLess(const MediaGuid& other) const { return FileIdentity() < other.FileIdentity(); }

MediaGuid MediaGuid::FileIdentity() const {
  if (GetKind() != kKindForeign) return WithChannel(0);
  // Bits 36-39, 40, 41-45 and 46-62: every field MakeForeignMediaGuid puts a channel in.
  constexpr uint64_t kForeignChannelMask = ((uint64_t{1} << 27) - 1) << 36;
  return MediaGuid(m_first & ~kForeignChannelMask, m_second);
}

MediaGuid MediaGuid::WithChannel(uint32_t index) const {
  MediaGuid copy = *this;
  copy.SetChannel(index);
  return copy;
}

void MediaGuid::SetBits(Half half, int firstBit, int width, uint64_t value) {
  if (firstBit < 0 || width <= 0 || firstBit + width > 64) return;
  uint64_t& word = half == kFirstHalf ? m_first : m_second;
  const uint64_t mask = FieldMask(width) << firstBit;
  word = (word & ~mask) | ((value << firstBit) & mask);
}

uint64_t MediaGuid::GetBits(Half half, int firstBit, int width) const {
  if (firstBit < 0 || width <= 0 || firstBit + width > 64) return 0;
  const uint64_t word = half == kFirstHalf ? m_first : m_second;
  return (word >> firstBit) & FieldMask(width);
}

// Where the cookie's bits go: cookie bits 22-31 to first-half bits 22-31, 16-21 to
// first-half 0-5, 12-15 to second-half 60-63, 8-11 to second-half 44-47, 0-7 to
// second-half 8-15; first-half bit 32 marks the cookie.
namespace {
constexpr uint64_t kCookieFirstMask = (uint64_t{0x3FF} << 22) | 0x3F;
constexpr uint64_t kCookieSecondMask = (uint64_t{0xF} << 60) | (uint64_t{0xF} << 44) | (uint64_t{0xFF} << 8);
constexpr uint64_t kCookieFlag = uint64_t{1} << 32;
}  // namespace

uint32_t MediaGuid::GetCookie() const {
  if ((m_first & kCookieFlag) == 0) return 0;
  return static_cast<uint32_t>((m_first & (uint64_t{0x3FF} << 22)) | ((m_first & 0x3F) << 16) |
                               ((m_second >> 48) & 0xF000) | ((m_second >> 36) & 0xF00) | ((m_second >> 8) & 0xFF));
}

void FoldCookieIntoGuid(MediaGuid& guid, uint32_t cookie) {
  const uint64_t c = cookie;
  const uint64_t first = (guid.GetFirst() & ~kCookieFirstMask) | (c & (uint64_t{0x3FF} << 22)) | ((c >> 16) & 0x3F) |
                         kCookieFlag;
  const uint64_t second = (guid.GetSecond() & ~kCookieSecondMask) | ((c & 0xF000) << 48) | ((c & 0xF00) << 36) |
                          ((c & 0xFF) << 8);
  guid = MediaGuid(first, second);
}

MediaGuid MediaGuid::MakeForeignMediaGuid(uint32_t id32, uint32_t high, uint32_t low, uint16_t channel) {
  MediaGuid g(uint64_t{id32} + (uint64_t{channel & 15u} << 36), (uint64_t{high} << 32) | low);
  g.SetBits(kFirstHalf, 32, 4, kKindForeign);
  if (static_cast<int16_t>(channel) >= 512) g.m_first += uint64_t{1} << 40;
  // Channels 0-15 (and 512-527, 0xFFFF) keep the form identities always had; the rest
  // of a channel below 1024 goes to bits 41-45, any other channel whole to bits 47-62
  // with bit 46 set, so that every channel has an identity of its own.
  if (channel < 1024) {
    g.SetBits(kFirstHalf, 41, 5, (channel % 512u) >> 4);
  } else if (channel != 0xFFFF) {
    g.SetBits(kFirstHalf, 46, 1, 1);
    g.SetBits(kFirstHalf, 47, 16, channel);
  }
  return g;
}

void MediaGuid::GetForeignParts(uint32_t& id32, uint32_t& high, uint32_t& low, int& channel) const {
  id32 = static_cast<uint32_t>(m_first);
  high = static_cast<uint32_t>(m_second >> 32);
  low = static_cast<uint32_t>(m_second);
  if (GetBits(kFirstHalf, 46, 1) != 0) {
    channel = static_cast<int>(GetBits(kFirstHalf, 47, 16));
    return;
  }
  channel = static_cast<int>(GetBits(kFirstHalf, 36, 4) | (GetBits(kFirstHalf, 41, 5) << 4));
  if (GetBits(kFirstHalf, 40, 1) != 0) channel += 512;
}

MediaGuid MediaGuid::MakeFormatVariant(const MediaGuid& guid, int formatNumber) {
  MediaGuid copy = guid;
  copy.SetBits(kFirstHalf, 0, 6, static_cast<uint64_t>(formatNumber + 5));
  copy.SetBits(kFirstHalf, 32, 4, kKindMedia);
  return copy;
}

const char16_t* MediaGuid::ToString() const {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  char16_t* buffer = GetTempTextBuffer();
  const uint32_t words[4] = {static_cast<uint32_t>(m_first >> 32), static_cast<uint32_t>(m_first),
                             static_cast<uint32_t>(m_second >> 32), static_cast<uint32_t>(m_second)};
  char16_t* out = buffer;
  for (int w = 0; w < 4; ++w) {
    if (w != 0) *out++ = u'_';
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(words[w] >> shift) & 15];
  }
  *out = 0;
  return buffer;
}

MediaGuid MediaGuid::FromString(const char16_t* text) {
  if (text == nullptr || plat::WideLength(text) < 16) return MediaGuid();
  U128 value = 0;
  for (; *text != 0; ++text) {
    if (*text == u'_') continue;
    value = (value << 4) + CharToHex(*text);
  }
  return FromU128(value);
}

const char16_t* MediaGuid::ToNameText() const {
  char16_t symbols[27];
  int count = 0;
  for (U128 v = ToU128(*this); v != 0; v >>= 5) symbols[count++] = kNameAlphabet[static_cast<int>(v & 31)];
  char16_t* buffer = GetTempTextBuffer();
  for (int i = 0; i < count; ++i) buffer[i] = symbols[count - 1 - i];
  buffer[count] = 0;
  return buffer;
}

// ---------------------------------------------------------------------------------
// Naming settings and file names

void MediaGuid::SetDefaultFilenameIdentifierFormat() {
  AutoLockCS hold(&InsertLock());
  g_namingFormat = kDefaultNamingFormat;
  LogMessageW(u"MediaGuid::SetDefaultFilenameIdentifierFormat: %s", g_readableInsert);
}

void MediaGuid::SetHumanReadableFilenameInsert(const char16_t* path) {
  AutoLockCS hold(&InsertLock());
  std::u16string_view title = TitleOf(FileNameOf(path != nullptr ? path : u""));
  if (title.size() > kInsertSourceLength) title = title.substr(0, kInsertSourceLength);
  std::memcpy(g_readableInsert, title.data(), title.size() * sizeof(char16_t));
  g_readableInsert[title.size()] = 0;
  DFile::MakeLegalFileName(g_readableInsert);
  LogMessageW(u"MediaGuid::SetHumanReadableFilenameInsert: %s", g_readableInsert);
}

const char16_t* MediaGuid::GetHumanReadableFilenameInsert() {
  char16_t* buffer = GetTempTextBuffer();
  AutoLockCS hold(&InsertLock());
  plat::WideCopy(buffer, GetTempTextBufferLength(), g_readableInsert);
  return buffer;
}

const char16_t* MediaGuid::MakeFileNameInsert(const char16_t* sourceText, bool video, int channel) {
  char16_t* buffer = GetTempTextBuffer();
  buffer[0] = 0;
  AutoLockCS hold(&InsertLock());
  if (g_namingFormat != kDefaultNamingFormat) return buffer;
  char16_t source[kInsertSourceLength + 1] = {};
  if (sourceText != nullptr) plat::WideCopy(source, kInsertSourceLength + 1, sourceText);
  char16_t channelText[16] = {};
  if (channel != -1) {
    // The channel number + 1 in decimal.
    char16_t digits[16];
    int count = 0;
    int64_t number = int64_t{channel} + 1;
    const bool negative = number < 0;
    uint64_t magnitude = negative ? static_cast<uint64_t>(-number) : static_cast<uint64_t>(number);
    do {
      digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    int at = 0;
    if (negative) channelText[at++] = u'-';
    while (count > 0) channelText[at++] = digits[--count];
    channelText[at] = 0;
  }
  const std::size_t capacity = GetTempTextBufferLength();
  std::size_t at = Append(buffer, capacity, 0, u"-");
  at = Append(buffer, capacity, at, source);
  at = Append(buffer, capacity, at, video ? u"_v" : u"_a");
  at = Append(buffer, capacity, at, channelText);
  Append(buffer, capacity, at, u"-");
  DFile::MakeLegalFileName(buffer);
  const std::size_t length = plat::WideLength(buffer);
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (buffer[i] == u'-') buffer[i] = u'_';
  }
  return buffer;
}

const char16_t* MediaGuid::MakeWavFileName(const char16_t* sourceText, int channel) const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, MakeFileNameInsert(sourceText, false, channel), *this, u"wav");
}

const char16_t* MediaGuid::MakeVmuFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, MakeFileNameInsert(nullptr, true, -1), *this, u"vmu");
}

const char16_t* MediaGuid::MakeDifFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, MakeFileNameInsert(nullptr, true, -1), *this, u"dif");
}

const char16_t* MediaGuid::MakeVmjFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, MakeFileNameInsert(nullptr, true, -1), *this, u"vmj");
}

const char16_t* MediaGuid::MakeVmhFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, MakeFileNameInsert(nullptr, true, -1), *this, u"vmh");
}

const char16_t* MediaGuid::MakeVmiFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, nullptr, *this, u"vmi");
}

const char16_t* MediaGuid::MakeVhiFileName() const {
  thread_local char16_t buffer[kNameBufferLength];
  return ComposeName(buffer, nullptr, *this, u"vhi");
}

const char16_t* MediaGuid::MakeProfileFileName(int profileNumber) const {
  thread_local char16_t buffer[kProfileBufferLength];
  char16_t fileName[64];
  plat::FormatW(fileName, 64, u"TXP_%s_%2.2X.pfl", ToNameText(), profileNumber);
  plat::WideCopy(buffer, kProfileBufferLength, GetProfilesFolder(fileName));
  return buffer;
}

bool MediaGuid::IsMediaGuidFileName(const char16_t* path) {
  if (path == nullptr) return false;
  const std::u16string_view name = FileNameOf(path);
  if (IsShortFormName(name)) return true;
  const std::u16string_view t = TitleOf(name);
  if (t.size() < 4 || t.substr(0, 3) != u"TX_") return false;
  std::size_t start = 3;
  if (t[3] == u'-') {
    const std::size_t close = t.find(u'-', 4);
    if (close == std::u16string_view::npos || t.size() - (close + 1) < 4) return false;
    start = close + 1;
  }
  for (std::size_t i = start; i < t.size(); ++i) {
    if (!IsNameSymbol(t[i])) return false;
  }
  return true;
}

MediaGuid MediaGuid::FromFileName(const char16_t* fileName) {
  if (fileName == nullptr) return MediaGuid();
  const std::u16string_view name = FileNameOf(fileName);
  if (IsShortFormName(name)) {
    uint64_t value = 0;
    for (std::size_t i = 4; i < 21; ++i) {
      if (i == 12) continue;
      value = (value << 4) | CharToHex(name[i]);
    }
    return MediaGuid(0, value);
  }
  const std::u16string_view t = TitleOf(name);
  if (t.size() < 4 || t.substr(0, 3) != u"TX_") return MediaGuid();
  std::size_t start = 3;
  if (t[3] == u'-') {
    const std::size_t close = t.find(u'-', 4);
    if (close == std::u16string_view::npos || t.size() - (close + 1) < 2) return MediaGuid();
    start = close + 1;
  }
  U128 value = 0;
  for (std::size_t i = start; i < t.size(); ++i) value = value * 32 + NameSymbolValue(t[i]);
  return FromU128(value);
}

// ---------------------------------------------------------------------------------
// Allocation and the counter

uint32_t mediaguiddetail::SecondsSinceEpoch() {
  return static_cast<uint32_t>(static_cast<uint64_t>(CurrentClock().WallSeconds() - kGuidEpochUnixSeconds));
}

namespace {

// Under the allocation lock: makes sure the next `count` counter values are reserved
// for this program in the store, which every program on the machine shares. A store
// that cannot be written leaves the counter going on in memory.
void ReserveCounterValues(uint32_t count) {
  if (g_counter + count <= g_reservedEnd) return;
  if (g_keptInThisRun) {
    g_reservedEnd = g_counter + count;
    return;
  }
  const uint32_t block = std::max(count, kReservationBlock);
  const uint64_t floor = std::max(g_counter, g_reservedEnd);
  uint32_t start = 0;
  if (GetMediaGuidServices().ReserveCounter(static_cast<uint32_t>(floor), block, start)) {
    const uint64_t reserved = (floor & ~uint64_t{0xFFFFFFFF}) | start;
    if (reserved == g_reservedEnd) {
      // Nobody took values since our last block: the rest of it goes on into this one.
      g_reservedEnd = reserved + block;
    } else {
      // Another program took values meanwhile: go on after them.
      g_counter = std::max(g_counter, reserved);
      g_reservedEnd = g_counter + block;
    }
  } else {
    g_reservedEnd = g_counter + count;  // try again at the next allocation
  }
}

// Under the allocation lock: the seconds field for the next `count` counter values.
// When this second has already taken 65536 values, the next would repeat an identity
// of it: the allocation waits for the next second.
uint32_t SecondsForCounterValues(uint32_t count) {
  uint32_t seconds = mediaguiddetail::SecondsSinceEpoch();
  if (!g_secondKnown || seconds != g_second) {
    g_secondKnown = true;
    g_second = seconds;
    g_secondFirstCounter = g_counter;
  }
  bool logged = false;
  while (g_counter != g_secondFirstCounter && g_counter + count - g_secondFirstCounter > kValuesPerSecond) {
    if (!logged) {
      LogMessage("MediaGuid: %d identities were made in this second; the next waits for the next second",
                 static_cast<int>(g_counter - g_secondFirstCounter));
      logged = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seconds = mediaguiddetail::SecondsSinceEpoch();
    if (seconds != g_second) {
      g_second = seconds;
      g_secondFirstCounter = g_counter;
    }
  }
  return seconds;
}

}  // namespace

MediaGuid AllocMediaGuid(uint32_t kind, uint32_t count) {
  // The identity handed out always takes its counter value, or the next one would repeat it.
  if (count == 0) count = 1;
  AutoLockCS hold(&AllocationLock());
  ReserveCounterValues(count);
  MediaGuid g;
  const uint64_t seconds = SecondsForCounterValues(count);
  g = MediaGuid(0, seconds * 65536 + (g_counter % 65536));
  g.SetMachineNumber(g_machineNumber);
  g.SetBits(MediaGuid::kFirstHalf, 32, 4, kind);
  g_counter += count;
  if (count != 1) LogMessage("Allocated %d consecutive guids", count);
  return g;
}

uint32_t AllocUniqueId32() {
  AutoLockCS hold(&AllocationLock());
  ReserveCounterValues(1);
  const uint32_t seconds = mediaguiddetail::SecondsSinceEpoch();
  g_counter += 1;
  const uint32_t c = static_cast<uint32_t>(g_counter & 0x7FFF);
  const uint32_t result = ((0x8000u + c) << 16) + (seconds & 0xFF00u) + (g_machineNumber & 0xFFu);
  return result;
}

uint32_t MediaGuid::GetMediaGuidIndexFromRegistry() {
  uint32_t value = 0;
  int error = 0;
  int size = 0;
  switch (GetMediaGuidServices().ReadCounter(value, error, size)) {
    case MediaGuidServices::ReadResult::kRead:
      return value;
    case MediaGuidServices::ReadResult::kNoKey:
      return 0;
    case MediaGuidServices::ReadResult::kUnreadable:
      break;
  }
  LogMessage("MediaGuid::GetMediaGuidIndexFromRegistry: - RegQueryValueEx failed with error %d - size %d", error,
             size);
  ORVIX_THROW_NONFATAL(u"Could not load Media Guid. Check Registry entry HKLM\\%s\\%s exists", kMediaGuidCounterKey,
                       kMediaGuidCounterValue);
}

void SaveMediaGuidCounter() {
  AutoLockCS hold(&AllocationLock());
  if (g_keptInThisRun) return;
  // Never below what the store holds: that may be another program's reservation.
  uint32_t start = 0;
  GetMediaGuidServices().ReserveCounter(static_cast<uint32_t>(g_counter), 0, start);
}

void LoadMediaGuidCounter() {
  const uint32_t value = MediaGuid::GetMediaGuidIndexFromRegistry();
  AutoLockCS hold(&AllocationLock());
  // The counter only grows during a run: a stored value behind the one in memory (a
  // save that failed, a second load by the media store) would hand out values again.
  if (value > g_counter) g_counter = value;
  if (g_reservedEnd < g_counter) g_reservedEnd = g_counter;  // nothing reserved beyond it
  LogMessage("Loaded Media guid is %d - it is %I64d", static_cast<int>(value), static_cast<int64_t>(value));
}

uint64_t GetMediaGuidCounter() {
  AutoLockCS hold(&AllocationLock());
  return g_counter;
}

void KeepMediaGuidsInThisRun() {
  AutoLockCS hold(&AllocationLock());
  g_keptInThisRun = true;
}

void SetWorkstationMachineNumber(uint16_t number) {
  AutoLockCS hold(&AllocationLock());
  g_machineNumber = number;
}

uint16_t GetWorkstationMachineNumber() {
  AutoLockCS hold(&AllocationLock());
  return g_machineNumber;
}

uint16_t ChooseWorkstationMachineNumber() {
  uint32_t configured = 0;
  if (GetMediaGuidServices().ReadConfiguredMachineNumber(configured)) {
    LogMessage("MediaGuid: machine number %d from the settings", static_cast<int>(configured & 0xFFFF));
    return static_cast<uint16_t>(configured);
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  // FNV-1a over the host name, folded to 16 bits.
  uint32_t hash = 2166136261u;
  for (const char* p = host; *p != 0; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  const uint16_t number = static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
  LogMessage("MediaGuid: machine number %d from the host name %s", static_cast<int>(number), host);
  return number;
}

void mediaguiddetail::ResetForTest() {
  {
    AutoLockCS hold(&AllocationLock());
    g_counter = 0;
    g_reservedEnd = 0;
    g_secondKnown = false;
    g_machineNumber = 0;
    g_keptInThisRun = false;
  }
  AutoLockCS hold(&InsertLock());
  g_namingFormat = 0;
  g_readableInsert[0] = 0;
}
