/*
 * Holds an MT project in memory as tables of raw records and moves them to and from an open file.
 * LoadProject reads the header first, since its version, block size and run lists tell where the
 * other tables lie; SaveProject writes the chosen tables back. Records are kept in memory order
 * and swapped only around file access. Larger areas are run lists of blocks, handed out by
 * SSetSize from one next-free counter in the header. Edits change the tables alone until a save,
 * except that the data of embedded objects goes into the file at once.
 */
#include "formats/project/MTProject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/project/MTFileCookies.h"
#include "formats/project/MTRecords.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZabFile.h"
#include "media/store/MediaGuid.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

using namespace mt;

namespace {

// Birth times in WAVE records count units of this many PTU. CreateWave divides by it and
// WaveToFileMap multiplies by it: 48,000 units are 14,112,000,000,000 PTU.
constexpr uint64_t kPtuPer48kSample = 294000000;
constexpr uint32_t kCopyPiece = 1 << 20;

// Frame-rate kinds of the header, indexed by frame-rate code; -1 = not writable.
constexpr int32_t kKindOfFrc[12] = {4, 0, 1, 2, 7, 6, 3, 9, -1, 15, -1, 11};
// Frame-rate codes of the kinds that are read.
constexpr int32_t kFrcOfKind[16] = {1, 2, 3, 6, 0, -1, 5, 4, -1, 7, 8, 11, -1, -1, 10, 9};

std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

std::u16string FileNamePart(const std::u16string& path) {
  const size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

// Rounds up so that a part-filled block counts: 32,769 bytes in blocks of 32,768 give 65,536 /
// 32,768 = 2. `b` must not be 0, so the block size has to be known first.
uint64_t DivideUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The writes left before one is made to fail (tests only); -1 when none is.
std::atomic<int32_t> g_mtWritesBeforeFailure{-1};

// Counts the armed value down by one for each write and fails the write that finds 0. Armed with
// 2, two writes pass and the third fails, leaving -1, so the failure comes once and later writes
// work again.
bool MtWriteFailureInjected() {
  int32_t left = g_mtWritesBeforeFailure.load();
  while (left >= 0 && !g_mtWritesBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 0) return false;
  LogMessage("MTProject: write failed (test)");
  return true;
}

}  // namespace

namespace mtprojectdetail {
void FailWriteAfterForTest(int32_t writes) { g_mtWritesBeforeFailure = writes < 0 ? -1 : writes; }
}  // namespace mtprojectdetail

MTProject::MTProject(DFile* file) : m_file(file) {}

MTProject::~MTProject() = default;

// Empties the store but keeps the file pointer. LoadProject begins with it and calls it again on
// failure, so a load that fails leaves no half-read tables behind.
void MTProject::Free() {
  m_version = 0;
  m_sampleRateNumerator = 48000;
  m_sampleRateDenominator = 1;
  m_frc = -1;
  m_header.clear();
  m_aux.clear();
  m_tracks.clear();
  m_trackCount = 0;
  m_edl.clear();  // the EDL and WAVE tables keep their room for the next load
  m_edlRecords = 0;
  m_edlMaximum = 0;
  m_edlBase = 0;
  m_waves.clear();
  m_waveCount = 0;
  m_waveMaximum = 0;
  m_extfiles.clear();
  m_marks.clear();
  m_markRecords = 0;
  m_objects.clear();
  m_objectCount = 0;
  m_sat.clear();
}

// Version and rates ----------------------------------------------------------------------

int32_t MTProject::TracksOfVersion(uint32_t version) {
  // The high byte can be the track count itself: 0x3000 >> 8 = 48 and 0x6000 >> 8 = 96. Versions
  // with a high byte of 0 hold 24 tracks, so 27 gives 24; a result of 0 marks a version with no
  // known track count.
  const uint32_t high = version >> 8;
  if (high == 0) return version >= 18 && version <= 255 ? 24 : 0;
  return high == 24 || high == 48 || high == 96 ? int32_t(high) : 0;
}

bool MTProject::IsVersionSupported(uint32_t version) {
  return version == 25 || version == 26 || version == 27 || version == 0x3000 || version == 0x6000;
}

// Codes 8 and 10 have no kind to write, although FrameRateOfKind turns kinds 10 and 14 into them.
// A project read at such a rate can be held, while SetRates refuses the same rate.
int32_t MTProject::KindOfFrameRate(int32_t frc) { return frc >= 0 && frc < 12 ? kKindOfFrc[frc] : -1; }

int32_t MTProject::FrameRateOfKind(int32_t kind) { return kind >= 0 && kind < 16 ? kFrcOfKind[kind] : -1; }

int32_t MTProject::FileTypeOf(const std::u16string& path) {
  // The folder is cut off first so that a dot in it is not taken for the extension: the file
  // "take" in a folder "a.wav" has none and is unknown.
  const std::u16string name = FileNamePart(path);
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return kTypeUnknown;
  std::string ext = Narrow(name.substr(dot + 1));
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "MT") return kTypeMT;
  if (ext == "OMF") return kTypeOMF;
  if (ext == "WAV") return kTypeWAV;
  if (ext == "S24") return kTypeS24;
  if (ext == "AIF") return kTypeAIF;
  if (ext == "ZAB") return kTypeZAB;
  return kTypeUnknown;
}

void MTProject::DeriveFromVersion() {
  m_trackCount = TracksOfVersion(m_version);
  const bool large = m_version >= 0x6000;
  m_waveMaximum = large ? 16384 : 4096;
  m_edlMaximum = large ? 32768 : 8192;
}

uint32_t MTProject::GetCookie() const { return m_header.empty() ? 0 : Get32(m_header.data(), header::kCookie); }
uint32_t MTProject::GetBlockSize() const {
  return m_header.empty() ? 0 : Get32(m_header.data(), header::kBlockSize);
}
uint32_t MTProject::GetBlockBase() const {
  return m_header.empty() ? 0 : Get32(m_header.data(), header::kBlockBase);
}
uint32_t MTProject::GetNextFreeBlock() const {
  return m_header.empty() ? 0 : Get16(m_header.data(), header::kNextBlock);
}

// Takes the rates into the members, and into the header when there is one. The checks come before
// any change, so a refusal leaves the former rates in force.
bool MTProject::SetRates(const TimeDomain& domain) {
  const int32_t frc = domain.GetFRC();
  const int32_t kind = KindOfFrameRate(frc);
  if (kind < 0) {
    UserWarning(u"Incompatible Frame Rate");
    LogMessage("%s incompatible FRC %d", "MTProject::SetRates", frc);
    return false;
  }
  const int32_t fps = domain.GetFramesPerSecond();
  if (fps <= 0) return false;
  const int32_t numerator = domain.GetSampleRateNumerator();
  const int32_t denominator = std::max(1, domain.GetSampleRateDenominator());
  m_frc = frc;
  m_sampleRateNumerator = numerator;
  m_sampleRateDenominator = denominator;
  if (!m_header.empty()) {
    uint8_t* h = m_header.data();
    h[header::kFps] = uint8_t(fps);
    h[header::kRateKind] = uint8_t(kind);
    // Both values count samples at 48 kHz whatever the project's sample rate: 25 frames a second
    // give 48000 / 25 = 1920, and 1920 / 80 = 24 for the single-byte field.
    Put16(h, header::kSamplesPerFrame, uint16_t(48000 / fps));
    h[header::kSamplesPerFrame80] = uint8_t(48000 / fps / 80);
    // The header holds whole hertz, so a fractional rate is rounded to the nearest: 48000000 /
    // 1001 becomes (48000000 + 500) / 1001 = 47952. SetRatesFromHeader later reads it back over a
    // denominator of 1.
    Put32(h, header::kSampleRate, uint32_t((int64_t(numerator) + denominator / 2) / denominator));
  }
  return true;
}

bool MTProject::SetRatesFromHeader() {
  const uint8_t* h = m_header.data();
  const int32_t frc = FrameRateOfKind(h[header::kRateKind]);
  if (frc < 0) {
    UserWarning(u"Incompatible Frame Rate");
    return false;
  }
  const uint32_t rate = Get32(h, header::kSampleRate);
  if (rate < 44100 || rate > 0x7FFFFFFF || !IsValidSampleRate(int32_t(rate))) {
    UserWarning(u"Incompatible Sample Rate %d", int32_t(rate));
    return false;
  }
  m_frc = frc;
  m_sampleRateNumerator = int32_t(rate);
  m_sampleRateDenominator = 1;
  LogMessage("project srate:%u frate:%s", rate, Narrow(GetFRCName(frc)).c_str());
  return true;
}

// The record limit less the EDL root and one head for each possible track: 48 tracks leave 8192 -
// 48 - 1 = 8143 clips, 96 leave 32768 - 96 - 1 = 32671.
int32_t MTProject::GetMaximumAudioClips(int32_t tracks) {
  if (tracks >= 1 && tracks <= 24) return 8192 - 24 - 1;
  if (tracks >= 25 && tracks <= 48) return 8192 - 48 - 1;
  if (tracks >= 49 && tracks <= 96) return 32768 - 96 - 1;
  LogMessage("%s invalid track count: %d", "MTProject::GetMaximumAudioClips", tracks);
  return 0;
}

// Counts the whole blocks between the block base and the last 32-bit file offset. With a base of 0
// and blocks of 32,768 bytes that is 131,071.
uint32_t MTProject::MaxFileSpace() const {
  if (m_header.empty() || GetBlockSize() == 0) {
    LogMessage("%s %s HEADER", "MTProject::MaxFileSpace", m_header.empty() ? "No" : "Uninitialised");
    return 0;
  }
  return (0xFFFFFFFFu - GetBlockBase()) / GetBlockSize();
}

bool MTProject::CheckDimensions(int32_t tracks, int32_t clips) {
  if (m_header.empty()) {
    LogMessage("MTProject::CheckDimensions No HEADER");
    return false;
  }
  if (tracks > m_trackCount) {
    UserWarning(u"Cannot increase number of tracks to %d", tracks);
    return false;
  }
  if (int64_t(clips) > int64_t(m_edlMaximum) - m_trackCount - 1) {
    UserWarning(u"Too Many Clips");
    return false;
  }
  // The root and each track head take a record too. A loaded EDL may be shorter than the version
  // allows: 4096 records at 48 tracks hold 4047 clips, and a 4048th needs 4097.
  const int64_t needed = int64_t(m_trackCount) + clips + 1;
  if (m_edlRecords < needed && m_edlRecords < m_edlMaximum) {
    UserWarning(u"Cannot Expand EDIT Space in Project");
    return false;
  }
  return true;
}

// Records -------------------------------------------------------------------------------

uint8_t* MTProject::Extfile(int32_t number) {
  // Numbers begin at 1, as 0 in a WAVE record stands for the project's own file; number n lies at
  // position n - 1. Entries not in use are returned too.
  if (number < 1 || number > int32_t(kExtfileCount) || m_extfiles.empty()) return nullptr;
  return m_extfiles.data() + size_t(number - 1) * kExtfileBytes;
}
// Bounded by the table's real size rather than the track count, so a table not loaded gives null.
// The pointer lasts only until the table is resized or freed.
uint8_t* MTProject::Track(int32_t index) {
  if (index < 0 || size_t(index + 1) * kTrackBytes > m_tracks.size()) return nullptr;
  return m_tracks.data() + size_t(index) * kTrackBytes;
}
// After a header-only load m_waveCount is already set while this table is still empty, so an index
// below the count can yield null.
uint8_t* MTProject::Wave(int32_t index) {
  if (index < 0 || size_t(index + 1) * kWaveBytes > m_waves.size()) return nullptr;
  return m_waves.data() + size_t(index) * kWaveBytes;
}
// Takes a record number, not a mark index: record 0 is the anchor of the mark list and mark k lies
// in record k + 1.
uint8_t* MTProject::Mark(int32_t record) {
  if (record < 0 || record >= m_markRecords) return nullptr;
  return m_marks.data() + size_t(record) * kMarkBytes;
}
uint8_t* MTProject::Object(int32_t index) {
  if (index < 0 || size_t(index + 1) * kObjectBytes > m_objects.size()) return nullptr;
  return m_objects.data() + size_t(index) * kObjectBytes;
}
// Record 0 is the root, records 1 to m_trackCount are the track heads, and the clips follow.
uint8_t* MTProject::EdlRecord(int32_t index) {
  if (index < 0 || index >= m_edlRecords) return nullptr;
  return m_edl.data() + size_t(index) * kEdlRecordBytes;
}
uint8_t* MTProject::GetExtfile(int32_t number) {
  uint8_t* e = Extfile(number);
  return e != nullptr && (e[extfile::kFlags] & extfile::kInUse) != 0 ? e : nullptr;
}

// File access ---------------------------------------------------------------------------

bool MTProject::ReadAt(uint64_t offset, void* into, uint64_t count) {
  // All or nothing: a read that comes back short is a failure, though part of the buffer may be
  // filled by then.
  if (m_file == nullptr || !m_file->IsOpen()) return false;
  if (!m_file->Seek(int64_t(offset))) return false;
  uint8_t* p = static_cast<uint8_t*>(into);
  while (count > 0) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(count, 1u << 30));
    const uint32_t got = m_file->Read(p, piece);
    if (got != piece) return false;
    p += got;
    count -= got;
  }
  return true;
}

bool MTProject::WriteAt(uint64_t offset, const void* from, uint64_t count) {
  if (m_file == nullptr || !m_file->IsOpen() || MtWriteFailureInjected()) return false;
  if (!m_file->Seek(int64_t(offset))) return false;
  const uint8_t* p = static_cast<const uint8_t*>(from);
  while (count > 0) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(count, 1u << 30));
    if (!m_file->Write(p, piece)) return false;
    p += piece;
    count -= piece;
  }
  return true;
}

// `order` must point to the ByteOrder that belongs to this record type. Swapping happens in place,
// so the table must not be read by anyone else while the write runs.
bool MTProject::WriteRecordsAt(uint64_t offset, uint8_t* records, size_t count, size_t size, const void* order) {
  // Converted to file order for the write and back after it, whether or not it worked.
  const ByteOrder& byteOrder = *static_cast<const ByteOrder*>(order);
  SwapRecords(records, count, size, byteOrder);
  const bool ok = WriteAt(offset, records, uint64_t(count) * size);
  SwapRecords(records, count, size, byteOrder);
  return ok;
}

// A run list ends at its first run of length 0 or after `segments` runs. Runs of 3 and 2 blocks of
// 32,768 bytes give 5 x 32,768 = 163,840.
uint64_t MTProject::Capacity(const uint8_t* list, int32_t segments) const {
  uint64_t blocks = 0;
  for (int32_t i = 0; i < segments && RunLength(list, i) != 0; ++i) blocks += RunLength(list, i);
  return blocks * GetBlockSize();
}

// Only the part of each run that `bytes` needs must lie in the file, so the unused end of the last
// run may reach past it. A list too short for `bytes` fails as well. Relies on m_fileLength being
// current.
bool MTProject::AreaWithinFile(const uint8_t* list, int32_t segments, uint64_t bytes) {
  const uint64_t size = GetBlockSize();
  const uint64_t base = GetBlockBase();
  if (size == 0) return bytes == 0;
  for (int32_t i = 0; i < segments && bytes > 0 && RunLength(list, i) != 0; ++i) {
    const uint64_t runBytes = RunLength(list, i) * size;
    const uint64_t used = std::min(runBytes, bytes);
    if (base + RunStart(list, i) * size + used > uint64_t(m_fileLength)) return false;
    bytes -= used;
  }
  return bytes == 0;
}

// Reads `count` bytes from position `at` of an area as if its runs were one stretch. On false
// `into` may already hold the first part.
bool MTProject::ReadArea(const uint8_t* list, int32_t segments, uint64_t at, uint64_t count, uint8_t* into) {
  const uint64_t size = GetBlockSize();
  if (size == 0) return count == 0;
  int32_t i = 0;
  // Whole runs before the position are passed over. With runs of 2 and 3 blocks of 32,768 bytes,
  // at = 70,000 leaves 70,000 - 65,536 = 4,464 in the second run.
  for (; i < segments && RunLength(list, i) != 0 && at >= RunLength(list, i) * size; ++i) at -= RunLength(list, i) * size;
  for (; count > 0; ++i) {
    if (i >= segments || RunLength(list, i) == 0) return false;
    const uint64_t runBytes = RunLength(list, i) * size;
    const uint64_t n = std::min(count, runBytes - at);
    if (!ReadAt(GetBlockBase() + RunStart(list, i) * size + at, into, n)) return false;
    into += n;
    count -= n;
    at = 0;
  }
  return true;
}

// Walks the runs as ReadArea does and never enlarges the area, so room must be reserved with
// SSetSize beforehand. When the runs end too early, the bytes that did fit are already written.
bool MTProject::WriteArea(const uint8_t* list, int32_t segments, uint64_t at, uint64_t count, const uint8_t* from) {
  const uint64_t size = GetBlockSize();
  if (size == 0) return count == 0;
  int32_t i = 0;
  for (; i < segments && RunLength(list, i) != 0 && at >= RunLength(list, i) * size; ++i) at -= RunLength(list, i) * size;
  for (; count > 0; ++i) {
    if (i >= segments || RunLength(list, i) == 0) return false;
    const uint64_t runBytes = RunLength(list, i) * size;
    const uint64_t n = std::min(count, runBytes - at);
    if (!WriteAt(GetBlockBase() + RunStart(list, i) * size + at, from, n)) return false;
    from += n;
    count -= n;
    at = 0;
  }
  return true;
}

// Loading -------------------------------------------------------------------------------

bool MTProject::LoadProject(int32_t flags) {
  // Loads the tables named in `flags`; the header is read whatever they say. Anything held before
  // is dropped first, even when the load then fails.
  Free();
  if (m_file == nullptr || !m_file->IsOpen()) {
    LogMessage("MTProject::LoadProject no file");
    return false;
  }
  m_fileLength = m_file->GetLength();
  if (!ReadHeader()) {
    Free();
    return false;
  }
  // ReadEDL checks the first track's head link, and the object table is located by a run list in
  // AUX, so each brings in the table it depends on.
  if (flags & kEdl) flags |= kTrack;
  if (flags & kObject) flags |= kAux;
  // The order matters: tracks come before the EDL and AUX before the objects. The chain stops at
  // the first table that fails.
  const bool ok = (!(flags & kExtfile) || ReadExtfile()) && (!(flags & kTrack) || ReadTrack()) &&
                  (!(flags & kWave) || ReadWaveTable()) && (!(flags & kEdl) || ReadEDL()) &&
                  (!(flags & kSat) || ReadSAT()) && (!(flags & kMark) || ReadMarks()) &&
                  (!(flags & kAux) || ReadAux()) && (!(flags & kObject) || ReadObjects());
  if (!ok) Free();
  return ok;
}

// Nothing else can be read without this: it fixes the track count, the table limits and the block
// layout. A refused header leaves m_header empty.
bool MTProject::ReadHeader() {
  std::vector<uint8_t> h(kHeaderBytes);
  if (!ReadAt(0, h.data(), h.size())) {
    LogMessage("%s read error", "MTProject::ReadHeader");
    return false;
  }
  SwapRecords(h.data(), 1, kHeaderBytes, kHeaderOrder);
  const uint32_t version = Get16(h.data(), header::kVersion);
  if (!IsVersionSupported(version)) {
    UserWarning(u"Project Version %d.%02d not Supported", int(version >> 8), int(version & 0xFF));
    return false;
  }
  LogMessage("Project version %d.%02d", int(version >> 8), int(version & 0xFF));
  m_version = version;
  // GetBlockSize and SetRatesFromHeader look into m_header, so it is put in place before its
  // remaining checks, and each refusal below clears it again.
  m_header = std::move(h);
  DeriveFromVersion();
  if (GetBlockSize() == 0) {
    LogMessage("%s %d,%d range error", "MTProject::ReadHeader", int(header::kBlockSize), 0);
    m_header.clear();
    return false;
  }
  m_waveCount = Get16(m_header.data(), header::kWaveCount);
  if (m_waveCount > m_waveMaximum) {
    LogMessage("%s %d,%d range error", "MTProject::ReadHeader", m_waveCount, m_waveMaximum);
    m_header.clear();
    return false;
  }
  if (!SetRatesFromHeader()) {
    m_header.clear();
    return false;
  }
  return true;
}

bool MTProject::ReadExtfile() {
  std::vector<uint8_t> table(size_t(kExtfileCount) * kExtfileBytes);
  if (!ReadAt(kExtfileTable, table.data(), table.size())) {
    LogMessage("%s read error", "MTProject::ReadExtfile");
    return false;
  }
  SwapRecords(table.data(), kExtfileCount, kExtfileBytes, kExtfileOrder);
  for (uint32_t i = 0; i < kExtfileCount; ++i) {
    uint8_t* e = table.data() + size_t(i) * kExtfileBytes;
    // WAVE records refer to files by number, so the number must be the position plus one; a
    // differing one is put right rather than refused.
    if (e[extfile::kNumber] != i + 1) {
      LogMessage("FILE %d INDEX ERROR %d CORRECTED", int(i + 1), int(e[extfile::kNumber]));
      e[extfile::kNumber] = uint8_t(i + 1);
    }
    // A length equal to the field means the name has no closing zero. One such entry in use
    // refuses the whole table; free entries are not tested.
    if ((e[extfile::kFlags] & extfile::kInUse) != 0 &&
        TextLength(e + extfile::kName, extfile::kNameField) == extfile::kNameField) {
      LogMessage("%s %d,%d range error", "MTProject::ReadExtfile", int(i + 1), int(extfile::kName));
      return false;
    }
  }
  m_extfiles = std::move(table);
  return true;
}

bool MTProject::ReadTrack() {
  std::vector<uint8_t> tracks(size_t(m_trackCount) * kTrackBytes);
  if (!ReadAt(kTrackTable, tracks.data(), tracks.size())) {
    LogMessage("%s read error", "MTProject::ReadTrack");
    return false;
  }
  SwapRecords(tracks.data(), size_t(m_trackCount), kTrackBytes, kTrackOrder);
  m_tracks = std::move(tracks);
  return true;
}

// A project without waves is valid and leaves the table empty. Otherwise the header's count must
// fit both the run list and the file before memory is taken for it.
bool MTProject::ReadWaveTable() {
  m_waves.clear();
  if (m_waveCount == 0) {
    LogMessage("No WAVEs in project!");
    return true;
  }
  const uint8_t* list = m_header.data() + header::kWaveList;
  const uint64_t bytes = uint64_t(m_waveCount) * kWaveBytes;
  if (Capacity(list, kWaveTableSegments) < bytes) {
    LogMessage("%s %d,%d range error", "MTProject::ReadWave", m_waveCount,
               int(Capacity(list, kWaveTableSegments) / kWaveBytes));
    return false;
  }
  if (!AreaWithinFile(list, kWaveTableSegments, bytes)) {
    LogMessage("%s read error", "MTProject::ReadWave");
    return false;
  }
  m_waves.resize(bytes);
  if (!ReadArea(list, kWaveTableSegments, 0, bytes, m_waves.data())) {
    LogMessage("%s read error", "MTProject::ReadWave");
    m_waves.clear();
    return false;
  }
  SwapRecords(m_waves.data(), size_t(m_waveCount), kWaveBytes, kWaveOrder);
  return true;
}

// Takes the size of the EDL from its run list; the size stated in the header and the root's link
// to itself are compared and logged only. There must be room for the root and all track heads, so
// at least 49 records at 48 tracks.
bool MTProject::ReadEDL() {
  const uint8_t* list = m_header.data() + header::kEdlList;
  const uint64_t capacity = Capacity(list, kEdlSegments);
  const uint32_t stated = Get32(m_header.data(), header::kEdlSize);
  if (stated != capacity) {
    LogMessage("%s WARNING: edlsize discrepancy %u %u", "MTProject::ReadEDL", stated, uint32_t(capacity));
  }
  const uint64_t records = capacity / kEdlRecordBytes;
  if (records > uint64_t(m_edlMaximum)) {
    LogMessage("%s too many clips %u", "MTProject::ReadEDL", uint32_t(records));
    return false;
  }
  if (records < uint64_t(m_trackCount) + 1) {
    LogMessage("%s malformed", "MTProject::RelocateEDL");
    return false;
  }
  const uint64_t bytes = records * kEdlRecordBytes;
  if (!AreaWithinFile(list, kEdlSegments, bytes)) {
    LogMessage("%s read error", "MTProject::ReadEDL");
    return false;
  }
  auto& edl = m_edl;  // its room is kept from load to load
  edl.resize(bytes);
  if (!ReadArea(list, kEdlSegments, 0, bytes, edl.data())) {
    LogMessage("%s read error", "MTProject::ReadEDL");
    edl.clear();
    return false;
  }
  const size_t heads = size_t(m_trackCount) + 1;
  SwapRecords(edl.data(), heads, kEdlRecordBytes, kEdlHeadOrder);
  SwapRecords(edl.data() + heads * kEdlRecordBytes, size_t(records) - heads, kEdlRecordBytes, kEdlClipOrder);
  // The links stay relative to the base the file was written with.
  const uint32_t base = Get32(m_header.data(), header::kEdlBase);
  const uint32_t self = Get32(edl.data(), edl::kLink4);
  if (self != base) {
    LogMessage("%s EDL location fault, base:%08x self ref:%08x", "MTProject::RelocateEDL", base, self);
  }
  // The head of track 1 is record 1, so its link must be exactly one record past the base;
  // otherwise links could not be turned into record numbers.
  if (m_tracks.empty() || Get32(m_tracks.data(), track::kHeadLink) != base + kEdlRecordBytes) {
    LogMessage("%s malformed", "MTProject::RelocateEDL");
    edl.clear();
    return false;
  }
  m_edlRecords = int32_t(records);
  m_edlBase = base;
  return true;
}

bool MTProject::ReadSAT() {
  const uint32_t offset = Get32(m_header.data(), header::kSatOffset);
  const uint32_t size = Get32(m_header.data(), header::kSatSize);
  // The table has one byte for each block, and block numbers are 16 bits wide, so more than 65,536
  // bytes would serve no block.
  if (size > 65536) {
    LogMessage("%s %u,%u range error", "MTProject::ReadSAT", offset, size);
    return false;
  }
  if (uint64_t(offset) + size > uint64_t(m_fileLength)) {
    LogMessage("%s read error", "MTProject::ReadSAT");
    return false;
  }
  std::vector<uint8_t> sat(size);
  if (!ReadAt(offset, sat.data(), size)) {
    LogMessage("%s read error", "MTProject::ReadSAT");
    return false;
  }
  m_sat = std::move(sat);
  return true;
}

// Marks whose count and size disagree are left out and the project still loads, without any; a
// failure is returned only when the sizes agree but the marks cannot be read.
bool MTProject::ReadMarks() {
  m_marks.clear();
  m_markRecords = 0;
  const uint32_t tail = Get16(m_header.data(), header::kTailMark);
  const uint32_t size = Get32(m_header.data(), header::kMarkSize);
  // Marks 0 to tail plus the anchor record make tail + 2 records: a tail of 100 needs 102.
  if (uint64_t(size) != (uint64_t(tail) + 2) * kMarkBytes) {
    LogMessage("MARK count(%u) or size(%u) discrepancy", tail, size);
    return true;
  }
  const uint32_t offset = Get32(m_header.data(), header::kMarkOffset);
  if (uint64_t(offset) + size > uint64_t(m_fileLength)) {
    LogMessage("%s read error", "MTProject::ReadMarks");
    return false;
  }
  std::vector<uint8_t> marks(size);
  if (!ReadAt(offset, marks.data(), size)) {
    LogMessage("%s read error", "MTProject::ReadMarks");
    return false;
  }
  SwapRecords(marks.data(), tail + 2, kMarkBytes, kMarkOrder);
  m_marks = std::move(marks);
  m_markRecords = int32_t(tail + 2);
  return true;
}

bool MTProject::ReadAux() {
  std::vector<uint8_t> aux(kAuxBytes);
  // The position of AUX moves with the track count: 48 tracks put it at (81 + 48) x 256 = 33,024.
  // WriteAux and InitialiseProject use the same formula, so the three must change together.
  if (!ReadAt(uint64_t(81 + m_trackCount) * 256, aux.data(), aux.size())) {
    LogMessage("%s read error", "MTProject::ReadAux");
    return false;
  }
  SwapRecords(aux.data(), 1, kAuxBytes, kAuxOrder);
  m_aux = std::move(aux);
  return true;
}

// Needs AUX in memory for the count and the run list. Each refusal sets m_objectCount back to 0,
// so loops over the objects never run past the empty table.
bool MTProject::ReadObjects() {
  m_objects.clear();
  m_objectCount = Get16(m_aux.data(), aux::kObjectCount);
  if (m_objectCount == 0) {
    LogMessage("No OBJECTs in project");
    return true;
  }
  const uint8_t* list = m_aux.data() + aux::kObjectList;
  const uint64_t bytes = uint64_t(m_objectCount) * kObjectBytes;
  if (m_objectCount > int32_t(kMaxObjects) || Capacity(list, kObjectTableSegments) < bytes) {
    LogMessage("%s %d,%d range error", "MTProject::ReadObject", m_objectCount,
               int(Capacity(list, kObjectTableSegments) / kObjectBytes));
    m_objectCount = 0;
    return false;
  }
  std::vector<uint8_t> objects(bytes);
  if (!AreaWithinFile(list, kObjectTableSegments, bytes) ||
      !ReadArea(list, kObjectTableSegments, 0, bytes, objects.data())) {
    LogMessage("%s read error", "MTProject::ReadObject");
    m_objectCount = 0;
    return false;
  }
  SwapRecords(objects.data(), size_t(m_objectCount), kObjectBytes, kObjectOrder);
  for (int32_t j = 0; j < m_objectCount; ++j) {
    const uint8_t* d = objects.data() + size_t(j) * kObjectBytes;
    if ((d[object::kStatus] & object::kInUse) != 0 &&
        TextLength(d + object::kName, object::kNameField) == object::kNameField) {
      LogMessage("%s %d,%d range error", "MTProject::ReadObject", j, int(object::kName));
      m_objectCount = 0;
      return false;
    }
  }
  m_objects = std::move(objects);
  return true;
}

// Saving --------------------------------------------------------------------------------

bool MTProject::SaveProject(int32_t flags) {
  // The EDL's run list is in the header and its heads are linked from the tracks, so both are
  // written with it. kObject does not bring in kAux as it does on loading: a changed object count
  // or list needs kAux too.
  if (flags & kEdl) flags |= kHeader | kTrack;
  // The header goes first because SetProjectSize extends the file over the blocks that the later
  // writes use. A failure stops the chain, but tables already written stay in the file.
  const bool ok = (!(flags & kHeader) || (SetProjectSize() && WriteHeader())) &&
                  (!(flags & kExtfile) || WriteExtfile()) && (!(flags & kTrack) || WriteTrack()) &&
                  (!(flags & kAux) || WriteAux()) && (!(flags & kSat) || WriteSAT()) &&
                  (!(flags & kMark) || WriteMarks()) && (!(flags & kEdl) || WriteEDL()) &&
                  (!(flags & kWave) || WriteWaveTable()) && (!(flags & kObject) || WriteObjects());
  if (!ok) LogMessage("SaveProject: ERROR!");
  return ok;
}

bool MTProject::SetProjectSize() {
  if (m_header.empty() || GetBlockSize() == 0) {
    LogMessage("SetProjectSize HEADER not initialised");
    return false;
  }
  // Computed in 64 bits and refused past 4 GiB, because positions in the file are kept in 32 bits.
  // m_fileLength is renewed here as well, and AreaWithinFile relies on it.
  const int64_t size = int64_t(GetBlockBase()) + int64_t(GetNextFreeBlock()) * GetBlockSize();
  if (size > int64_t(0xFFFFFFFFu)) {
    LogMessage("PROJECT TOO LARGE %lld", static_cast<long long>(size));
    return false;
  }
  const int64_t current = m_file->GetLength();
  if (current > size) {
    // A file longer than its free-block counter says may hold wave data the counter lost
    // track of: the bytes are kept, never cut away by a save.
    LogMessage("WARNING project size %lld is beyond its free space at %lld; the rest is kept",
               static_cast<long long>(current), static_cast<long long>(size));
    m_fileLength = current;
    return true;
  }
  if (current != size && (!m_file->Seek(size) || !m_file->SetEndOfFile())) {
    LogMessage("SetProjectSize ERROR %d", errno);
    return false;
  }
  m_fileLength = size;
  LogMessage("SetProjectSize to %lld (0x%llx)", static_cast<long long>(size), static_cast<long long>(size));
  return true;
}

bool MTProject::WriteHeader() {
  if (!WriteRecordsAt(0, m_header.data(), 1, kHeaderBytes, &kHeaderOrder)) {
    LogMessage("%s write error", "MTProject::WriteHeader");
    return false;
  }
  return true;
}

bool MTProject::WriteExtfile() {
  if (m_extfiles.empty() ||
      !WriteRecordsAt(kExtfileTable, m_extfiles.data(), kExtfileCount, kExtfileBytes, &kExtfileOrder)) {
    LogMessage("%s write error", "MTProject::WriteExtfile");
    return false;
  }
  return true;
}

bool MTProject::WriteTrack() {
  if (m_tracks.empty() ||
      !WriteRecordsAt(kTrackTable, m_tracks.data(), size_t(m_trackCount), kTrackBytes, &kTrackOrder)) {
    LogMessage("%s write error", "MTProject::WriteTrack");
    return false;
  }
  return true;
}

bool MTProject::WriteAux() {
  if (m_aux.empty() || !WriteRecordsAt(uint64_t(81 + m_trackCount) * 256, m_aux.data(), 1, kAuxBytes, &kAuxOrder)) {
    LogMessage("%s write error", "MTProject::WriteAux");
    return false;
  }
  return true;
}

bool MTProject::WriteSAT() {
  if (m_sat.empty() || !WriteAt(Get32(m_header.data(), header::kSatOffset), m_sat.data(), m_sat.size())) {
    LogMessage("%s write error", "MTProject::WriteSAT");
    return false;
  }
  return true;
}

// Having no mark records is a failure, so kMark may be asked for only when marks were loaded or
// created.
bool MTProject::WriteMarks() {
  if (m_markRecords == 0) {
    LogMessage("%s no marks", "MTProject::WriteMarks");
    return false;
  }
  // The writer's working flag never reaches the file.
  for (int32_t r = 0; r < m_markRecords; ++r) Mark(r)[mark::kFlags] &= uint8_t(~1u);
  if (!WriteRecordsAt(Get32(m_header.data(), header::kMarkOffset), m_marks.data(), size_t(m_markRecords), kMarkBytes,
                      &kMarkOrder)) {
    LogMessage("%s write error", "MTProject::WriteMarks");
    return false;
  }
  return true;
}

// The swaps before and after the write must match and split at the same record as in ReadEDL;
// without the second one the links and times in memory would stay in file order.
bool MTProject::WriteEDL() {
  if (m_edlRecords == 0) {
    LogMessage("%s no EDL", "MTProject::WriteEDL");
    return false;
  }
  const size_t heads = size_t(m_trackCount) + 1;
  auto swap = [&] {
    SwapRecords(m_edl.data(), heads, kEdlRecordBytes, kEdlHeadOrder);
    SwapRecords(m_edl.data() + heads * kEdlRecordBytes, size_t(m_edlRecords) - heads, kEdlRecordBytes, kEdlClipOrder);
  };
  swap();
  const bool ok = WriteArea(m_header.data() + header::kEdlList, kEdlSegments, 0, m_edl.size(), m_edl.data());
  swap();
  if (!ok) LogMessage("%s write error", "MTProject::WriteEDL");
  return ok;
}

// No waves is a success, since there is nothing to write. The m_waveCount entries are written,
// though the area may be larger.
bool MTProject::WriteWaveTable() {
  if (m_waveCount == 0) return true;
  SwapRecords(m_waves.data(), size_t(m_waveCount), kWaveBytes, kWaveOrder);
  const bool ok = WriteArea(m_header.data() + header::kWaveList, kWaveTableSegments, 0,
                            size_t(m_waveCount) * kWaveBytes, m_waves.data());
  SwapRecords(m_waves.data(), size_t(m_waveCount), kWaveBytes, kWaveOrder);
  if (!ok) LogMessage("%s write error", "MTProject::WriteWave");
  return ok;
}

bool MTProject::WriteObjects() {
  if (m_objectCount == 0) return true;
  if (m_aux.empty()) {
    LogMessage("%s no AUX", "MTProject::WriteObject");
    return false;
  }
  SwapRecords(m_objects.data(), size_t(m_objectCount), kObjectBytes, kObjectOrder);
  const bool ok = WriteArea(m_aux.data() + aux::kObjectList, kObjectTableSegments, 0,
                            size_t(m_objectCount) * kObjectBytes, m_objects.data());
  SwapRecords(m_objects.data(), size_t(m_objectCount), kObjectBytes, kObjectOrder);
  if (!ok) LogMessage("%s write error", "MTProject::WriteObject");
  return ok;
}

// A new project -------------------------------------------------------------------------

bool MTProject::InitialiseProject(int32_t tracks) {
  // Builds the tables of an empty project in memory; writing them is left to SaveProject. The
  // steps build on each other: the version gives the limits, and the header must exist before
  // SetRates can fill it.
  Free();
  uint32_t version = 0;
  // The smallest version that holds the tracks is chosen, so 30 tracks make a 48-track project of
  // version 0x3000.
  if (tracks >= 1 && tracks <= 24) {
    version = 27;
  } else if (tracks >= 25 && tracks <= 48) {
    version = 0x3000;
  } else if (tracks >= 49 && tracks <= 96) {
    version = 0x6000;
  } else {
    LogMessage("%s invalid track count %d", "MTProject::InitialiseProject", tracks);
    return false;
  }
  LogMessage("%s v/%d.%02d", "MTProject::InitialiseProject", int(version >> 8), int(version & 0xFF));
  m_version = version;
  DeriveFromVersion();
  m_header.assign(kHeaderBytes, 0);
  uint8_t* h = m_header.data();
  Put16(h, header::kVersion, uint16_t(version));
  Put32(h, header::kBlockSize, kStandardBlockSize);
  Put32(h, header::kBlockBase, kStandardBlockBase);
  // Rounded up to a multiple of 4096 past AUX: an end at 33,025 gives 37,120 & ~0xFFF = 36,864.
  // The space table starts there and the marks follow it directly.
  const uint32_t satOffset = ((81 + uint32_t(m_trackCount)) * 256 + kAuxBytes + 4095) & ~0xFFFu;
  Put32(h, header::kSatOffset, satOffset);
  Put32(h, header::kSatSize, kNewSatSize);
  Put32(h, header::kMarkOffset, satOffset + kNewSatSize);
  Put32(h, header::kMarkSize, kNewMarkSize);
  Put16(h, header::kTailMark, uint16_t(kNewTailMark));
  if (!SetRates(CurrentTimeDomain())) {
    Free();
    return false;
  }
  Put32(h, header::kCookie, AllocUniqueId32());

  m_aux.assign(kAuxBytes, 0);
  m_tracks.assign(size_t(m_trackCount) * kTrackBytes, 0);
  for (int32_t t = 0; t < m_trackCount; ++t) {
    uint8_t* r = Track(t);
    r[track::kNumber] = uint8_t(t + 1);
    const int n = std::snprintf(reinterpret_cast<char*>(r + track::kName), track::kNameField, "Track %d", t + 1);
    r[track::kNameLength] = uint8_t(n);
  }
  m_extfiles.assign(size_t(kExtfileCount) * kExtfileBytes, 0);
  for (uint32_t i = 0; i < kExtfileCount; ++i) m_extfiles[size_t(i) * kExtfileBytes + extfile::kNumber] = uint8_t(i + 1);
  m_markRecords = int32_t(kNewTailMark + 2);
  m_marks.assign(size_t(m_markRecords) * kMarkBytes, 0);
  for (uint32_t k = 0; k <= kNewTailMark; ++k) {
    uint8_t* r = Mark(int32_t(k + 1));
    // The first and last marks are in use from the start. A free mark still carries its number
    // beside the free bit, which InsertMark compares with the position.
    if (k == 0 || k == kNewTailMark) {
      Put16(r, mark::kIndex, uint16_t(k));
      std::memcpy(r + mark::kName, k == 0 ? "PROJECT HEAD" : "PROJECT TAIL", 12);
    } else {
      Put16(r, mark::kIndex, uint16_t(k | mark::kFree));
    }
  }
  // One zero byte for each block. SSetSize takes this table's size as the number of blocks that
  // exist, so it must be filled before the first area is reserved.
  m_sat.assign(kNewSatSize, 0);
  m_objects.clear();
  m_objectCount = 0;

  const uint32_t edlBytes = uint32_t(m_edlMaximum) * kEdlRecordBytes;
  // The EDL is reserved at the version's full size at once: GetFreeClip takes clips from records
  // already there and adds none.
  if (SSetSize(h + header::kEdlList, kEdlSegments, edlBytes) != edlBytes) {
    LogMessage("%s EDL allocation failed", "MTProject::InitialiseProject");
    Free();
    return false;
  }
  Put32(h, header::kEdlSize, edlBytes);
  m_edlBase = kNewEdlBase;
  Put32(h, header::kEdlBase, m_edlBase);
  m_edlRecords = m_edlMaximum;
  m_edl.assign(edlBytes, 0);
  ResetEDL();
  const uint32_t waveBytes = uint32_t(m_waveMaximum) * kWaveBytes;
  // The wave area gets its full room while m_waveCount stays 0; GetFreeWave later raises the count
  // within this room.
  if (SSetSize(h + header::kWaveList, kWaveTableSegments, waveBytes) != waveBytes ||
      SSetSize(m_aux.data() + aux::kObjectList, kObjectTableSegments, kObjectSpace) != kObjectSpace) {
    LogMessage("%s allocation failed", "MTProject::InitialiseProject");
    Free();
    return false;
  }
  return true;
}

// Links hold base plus offset rather than record numbers, with 0 for no link. EdlIndex is the
// reverse.
uint32_t MTProject::EdlAddress(int32_t record) const { return m_edlBase + uint32_t(record) * kEdlRecordBytes; }

// Leaves each track without clips and chains the clip records through kLink0 into a free list that
// starts at the root. With 48 tracks record 0 links to 49, 49 to 50, and the last keeps 0.
void MTProject::ResetEDL() {
  std::fill(m_edl.begin(), m_edl.end(), 0);
  if (m_edlRecords == 0) return;
  uint8_t* root = EdlRecord(0);
  const int32_t firstClip = m_trackCount + 1;
  Put32(root, edl::kLink0, firstClip < m_edlRecords ? EdlAddress(firstClip) : 0);
  Put32(root, edl::kLink4, EdlAddress(0));
  for (int32_t r = firstClip; r + 1 < m_edlRecords; ++r) Put32(EdlRecord(r), edl::kLink0, EdlAddress(r + 1));
  for (int32_t t = 0; t < m_trackCount; ++t) {
    if (uint8_t* tr = Track(t)) Put32(tr, track::kHeadLink, EdlAddress(t + 1));
  }
}

// Links can come from a file, so one that lies below the base, between two records or past the
// last gives -1 like a null link.
int32_t MTProject::EdlIndex(uint32_t link) const {
  if (link == 0 || link < m_edlBase || (link - m_edlBase) % kEdlRecordBytes != 0) return -1;
  const uint32_t r = (link - m_edlBase) / kEdlRecordBytes;
  return r < uint32_t(m_edlRecords) ? int32_t(r) : -1;
}

// Takes the first record off the free list. It comes back zeroed and in no track, so start and
// stop have to be filled in before InsertClip sorts by them.
int32_t MTProject::GetFreeClip() {
  uint8_t* root = EdlRecord(0);
  const int32_t r = root != nullptr ? EdlIndex(Get32(root, edl::kLink0)) : -1;
  // Catches both the end of the list (-1) and a link into the root or a track head, which must
  // never be given out as a clip.
  if (r <= m_trackCount) {
    LogMessage("No free Clip");
    return -1;
  }
  uint8_t* clip = EdlRecord(r);
  // The root takes over the record's successor before the record is cleared; the other way round
  // the rest of the free list would be lost.
  Put32(root, edl::kLink0, Get32(clip, edl::kLink0));
  std::memset(clip, 0, kEdlRecordBytes);
  return r;
}

// Each track keeps two orders: kLink0 and kLink4 are next and previous by start, kLink12 and
// kLink8 next and previous by stop. In the head kLink0 and kLink12 name the first clip, kLink4 and
// kLink8 the last. The clip must be in no list yet.
bool MTProject::InsertClip(int32_t track, int32_t clip) {
  constexpr size_t kStart = 18, kStop = 22;
  if (track < 0 || track >= m_trackCount || clip <= m_trackCount || clip >= m_edlRecords) return false;
  const int32_t head = track + 1;
  uint8_t* h = EdlRecord(head);
  uint8_t* c = EdlRecord(clip);
  auto start = [&](int32_t r) { return Get32(EdlRecord(r), kStart); };
  auto stop = [&](int32_t r) { return Get32(EdlRecord(r), kStop); };
  auto link = [&](int32_t r) { return r > 0 ? EdlAddress(r) : 0u; };
  // Start order: before the first clip that starts later.
  int32_t before = head;
  int32_t after = EdlIndex(Get32(h, edl::kLink0));
  // Equal starts count as earlier, so a new clip goes behind those that start with it. The guard
  // ends the walk if the links form a ring.
  for (int32_t guard = 0; after > 0 && start(after) <= start(clip) && guard < m_edlRecords; ++guard) {
    before = after;
    after = EdlIndex(Get32(EdlRecord(after), edl::kLink0));
  }
  Put32(c, edl::kLink0, link(after));
  // In start order the first clip points back at the track head, while in stop order its back link
  // is 0.
  Put32(c, edl::kLink4, EdlAddress(before));
  Put32(EdlRecord(before), edl::kLink0, EdlAddress(clip));
  Put32(after > 0 ? EdlRecord(after) : h, edl::kLink4, EdlAddress(clip));
  // Stop order, from the start-order predecessor: the new clip goes between `prev`
  // and `next` (0: the list's front or end).
  int32_t prev = 0;
  int32_t next = 0;
  // The start neighbour is a near starting point for the stop search. With clips at 0-100 and
  // 50-60, a new clip 55-80 begins at the second, passes its stop 60 and halts at 100, so the stop
  // order becomes 60, 80, 100.
  if (before != head && stop(clip) < stop(before)) {
    prev = before;
    for (int32_t guard = 0; prev > 0 && stop(clip) < stop(prev) && guard < m_edlRecords; ++guard) {
      prev = EdlIndex(Get32(EdlRecord(prev), edl::kLink8));
    }
    next = prev > 0 ? EdlIndex(Get32(EdlRecord(prev), edl::kLink12)) : EdlIndex(Get32(h, edl::kLink12));
  } else {
    next = before != head ? before : EdlIndex(Get32(h, edl::kLink12));
    for (int32_t guard = 0; next > 0 && stop(next) < stop(clip) && guard < m_edlRecords; ++guard) {
      next = EdlIndex(Get32(EdlRecord(next), edl::kLink12));
    }
    prev = next > 0 ? EdlIndex(Get32(EdlRecord(next), edl::kLink8)) : EdlIndex(Get32(h, edl::kLink8));
  }
  Put32(c, edl::kLink8, link(prev));
  Put32(c, edl::kLink12, link(next));
  if (prev > 0) {
    Put32(EdlRecord(prev), edl::kLink12, EdlAddress(clip));
  } else {
    Put32(h, edl::kLink12, EdlAddress(clip));
  }
  if (next > 0) {
    Put32(EdlRecord(next), edl::kLink8, EdlAddress(clip));
  } else {
    Put32(h, edl::kLink8, EdlAddress(clip));
  }
  Put32(h, edl::kClipCount, Get32(h, edl::kClipCount) + 1);
  return true;
}

// Space ---------------------------------------------------------------------------------

uint32_t MTProject::SSetSize(uint8_t* list, int32_t segments, uint32_t bytes) {
  // Enlarges an area by taking blocks at the next-free counter. Returns `bytes` when the area was
  // brought to hold them, otherwise the capacity it has, so a caller compares the result with its
  // request.
  const char* name = "MTProject::SSetSize";
  if (m_header.empty() || GetBlockSize() == 0) {
    LogMessage("%s HEADER NOT INITIALISED", name);
    return 0;
  }
  const uint32_t capacity = uint32_t(std::min<uint64_t>(Capacity(list, segments), 0xFFFFFFFFu));
  if (bytes >= 0x80000000u) {
    LogMessage("%s TOO BIG %u", name, bytes);
    return capacity;
  }
  const uint64_t blockSize = GetBlockSize();
  const uint64_t needed = DivideUp(bytes, blockSize);
  uint64_t current = 0;
  int32_t used = 0;
  for (; used < segments && RunLength(list, used) != 0; ++used) current += RunLength(list, used);
  if (needed == current) return bytes;
  // An area larger than asked for is kept and its capacity returned; being no less than `bytes`,
  // it still passes a caller's less-than test.
  if (needed < current) {
    LogMessage("CANNOT TRUNCATE SPACE YET");
    return capacity;
  }
  uint64_t extra = needed - current;
  // Both bounds apply: a block needs its byte in the space table and a 32-bit file offset. The
  // test comes before any change, so running out of space leaves the list as it was.
  const uint64_t limit = std::min<uint64_t>(m_sat.size(), MaxFileSpace());
  const uint32_t first = GetNextFreeBlock();
  uint64_t next = first;
  if (next + extra > limit) {
    LogMessage("%s OUT OF FILE SPACE", name);
    return capacity;
  }
  if (used > 0) {
    const uint32_t length = RunLength(list, used - 1);
    const uint32_t start = RunStart(list, used - 1);
    // A last run that ends at the free point is lengthened, which saves one of the list's limited
    // runs. A run of 3 blocks at 10 with next = 13 and 2 more needed becomes 5 at 10, and next 15.
    if (start + length == next && length < kMaxRunBlocks) {
      const uint64_t grow = std::min<uint64_t>(kMaxRunBlocks - length, extra);
      SetRun(list, used - 1, uint32_t(length + grow), start);
      next += grow;
      extra -= grow;
    }
  }
  // What is left goes into new runs. When the list is full, the blocks placed so far stay and the
  // smaller capacity is returned.
  while (extra > 0 && used < segments) {
    const uint64_t run = std::min<uint64_t>(kMaxRunBlocks, extra);
    SetRun(list, used++, uint32_t(run), uint32_t(next));
    next += run;
    extra -= run;
  }
  if (extra > 0) LogMessage("%s SEG LIST FULL", name);
  if (m_sat.empty()) {
    LogMessage("%s NO SAT!", name);
  } else {
    std::fill(m_sat.begin() + first, m_sat.begin() + int64_t(next), 0);
  }
  Put16(m_header.data(), header::kNextBlock, uint16_t(next));
  if (extra == 0) return bytes;
  const uint32_t reached = uint32_t(std::min<uint64_t>(Capacity(list, segments), 0xFFFFFFFFu));
  if (next == first) {
    LogMessage("%s FAILED", name);
    return capacity;
  }
  LogMessage("%s SHORT %u of %u", name, reached, bytes);
  return reached;
}

bool MTProject::Reallocate(uint8_t* list, int32_t segments, uint32_t bytes, const char* name) {
  const uint32_t size = uint32_t(std::max<uint64_t>(std::min<uint64_t>(Capacity(list, segments), 0xFFFFFFFFu), bytes));
  // A run takes 3 bytes; with all of them 0 the list counts as empty and SSetSize places the area
  // anew.
  std::memset(list, 0, size_t(segments) * 3);
  const uint32_t got = SSetSize(list, segments, size);
  if (got < size) {
    LogMessage("%s %s ERROR!", "MTProject::Reallocate", name);
    return false;
  }
  LogMessage("%s %s %u (%08x)", "MTProject::Reallocate", name, got, got);
  return true;
}

// Lays out the areas again from block 0. Lists alone change and no bytes move, so each area must
// be written again afterwards. Runs of local waves are not renewed: such waves must have been
// cleared or moved to an EXTFILE before, or their blocks are given to other areas.
bool MTProject::ReallocateSpace() {
  if (m_header.empty()) return false;
  const uint32_t satSize = Get32(m_header.data(), header::kSatSize);
  // SSetSize measures free space by this table's size, so it is created here when it was not
  // loaded.
  if (m_sat.empty()) m_sat.assign(std::min<uint32_t>(satSize, 65536), 0);
  std::fill(m_sat.begin(), m_sat.end(), 0);
  Put16(m_header.data(), header::kNextBlock, 0);
  bool ok = Reallocate(m_header.data() + header::kEdlList, kEdlSegments, uint32_t(m_edlMaximum) * kEdlRecordBytes,
                       "EDL") &&
            Reallocate(m_header.data() + header::kWaveList, kWaveTableSegments,
                       uint32_t(m_waveMaximum) * kWaveBytes, "WAVES");
  if (ok && !m_aux.empty()) {
    std::memset(m_aux.data(), 0, aux::kClearedBytes);
    ok = Reallocate(m_aux.data() + aux::kObjectList, kObjectTableSegments, kObjectSpace, "EMBED");
    for (int32_t j = 0; ok && j < m_objectCount; ++j) {
      uint8_t* d = Object(j);
      if ((d[object::kStatus] & object::kInUse) == 0 || Get16(d, object::kFile) != 0) continue;
      const std::string objectName = ObjectName(d);
      ok = Reallocate(d + object::kList, kObjectDataSegments,
                      uint32_t(std::min<uint64_t>(Capacity(d + object::kList, kObjectDataSegments), 0xFFFFFFFFu)),
                      objectName.c_str());
    }
  }
  LogMessage("%s total %u blocks fsize:%08x", "MTProject::ReallocateSpace", GetNextFreeBlock(),
             GetBlockBase() + GetNextFreeBlock() * GetBlockSize());
  return ok;
}

// Waves ---------------------------------------------------------------------------------

int32_t MTProject::GetWave(int32_t local, int32_t file) {
  // Finds the table index of a wave from its number within a file. For the project's own file the
  // number is the index itself; waves of other files are searched for among those in use.
  if (file == 0) {
    uint8_t* w = Wave(local);
    if (w == nullptr || local >= m_waveCount) {
      LogMessage("WAVE %d file %d does not exist", local, file);
      return -1;
    }
    if (Get16(w, wave::kLocal) != local) {
      LogMessage("%s(%d, %d) LOCAL %d INDEX %d CORRECTED", "MTProject::GetWave", local, file,
                 int(Get16(w, wave::kLocal)), local);
      Put16(w, wave::kLocal, uint16_t(local));
    }
    return local;
  }
  if (file >= 1 && file <= int32_t(kExtfileCount)) {
    for (int32_t i = 0; i < m_waveCount; ++i) {
      const uint8_t* w = Wave(i);
      if (w != nullptr && (w[wave::kFlags] & wave::kInUse) != 0 && w[wave::kFile] == file &&
          Get16(w, wave::kLocal) == local) {
        return i;
      }
    }
  }
  LogMessage("WAVE %d file %d does not exist", local, file);
  return -1;
}

// Gives an unused entry without marking it, so a second call returns the same one until the caller
// fills it.
int32_t MTProject::GetFreeWave() {
  for (int32_t i = 0; i < m_waveCount; ++i) {
    if ((Wave(i)[wave::kFlags] & wave::kInUse) == 0) return i;
  }
  if (m_header.empty()) return -1;
  const uint64_t room = Capacity(m_header.data() + header::kWaveList, kWaveTableSegments) / kWaveBytes;
  const int32_t limit = int32_t(std::min<uint64_t>(uint64_t(m_waveMaximum), room));
  if (m_waveCount >= limit) {
    LogMessage("WAVE array cannot be expanded");
    LogMessage("ERROR: No Free Wave");
    return -1;
  }
  // Grows by 256 entries up to the room there is: 4000 waves with a limit of 4096 become min(4256,
  // 4096) = 4096. Pointers from Wave() taken before are void after the resize.
  const int32_t grown = std::min(m_waveCount + 256, limit);
  LogMessage("Expanding WAVE array to %d", grown);
  m_waves.resize(size_t(grown) * kWaveBytes, 0);
  for (int32_t i = m_waveCount; i < grown; ++i) {
    uint8_t* w = Wave(i);
    std::memset(w, 0, kWaveBytes);
    Put16(w, wave::kLocal, uint16_t(i));
  }
  const int32_t free = m_waveCount;
  m_waveCount = grown;
  Put16(m_header.data(), header::kWaveCount, uint16_t(grown));
  return free;
}

// Describes audio in an attached file as a WAVE record, built on the stack and copied into the
// table at the end. Layouts 0 and 2 locate audio by runs of blocks, 1 by a plain byte offset.
int32_t MTProject::CreateWave(int32_t file, int32_t local, const SoundFileInfo& map) {
  const char* name = "MTProject::CreateWave";
  const int32_t bits = map.bitsPerSample;
  const int32_t channels = map.channels;
  const bool format = ((bits == 16 || bits == 24) && (channels == 1 || channels == 2)) || (bits == 20 && channels == 1);
  if (map.bigEndian || map.isFloat || map.length <= 0 || map.segmentCount < 1 ||
      map.segments.size() < size_t(map.segmentCount) || !format) {
    LogMessage("%s AudioMediaFileMap invalid or incompatible", name);
    return -1;
  }
  uint8_t* ext = GetExtfile(file);
  if (ext == nullptr) {
    LogMessage("%s file %d not active", name, file);
    return -1;
  }
  const uint32_t bitsPerFrame = uint32_t(bits * channels);
  // An upper bound on kSize, with 8 bits for a byte that evening the offset may add and 7 for
  // rounding up, so that the 32-bit size stored below is not cut.
  const uint64_t sizeBytes = (uint64_t(bitsPerFrame) * uint64_t(map.length) + 8 + 7) / 8;
  if (sizeBytes > 0xFFFFFFFFu) {
    LogMessage("%s bad size %lld", name, static_cast<long long>(sizeBytes));
    return -1;
  }
  uint8_t record[kWaveBytes] = {};
  record[wave::kFile] = uint8_t(file);
  Put16(record, wave::kLocal, uint16_t(local));
  record[wave::kFormat] = uint8_t(wave::kLittleEndian | (channels == 2 ? wave::kStereo : 0));
  record[wave::kBitsPerFrame] = uint8_t(bitsPerFrame);
  const uint64_t birth = uint64_t(map.startTime.GetPtu()) / kPtuPer48kSample;
  Put32(record, wave::kBirth, uint32_t(birth));
  const uint32_t type = ext[extfile::kType];
  const uint64_t blockSize = Get32(ext, extfile::kBlockSize);
  const uint64_t blockBase = Get32(ext, extfile::kBlockBase);
  uint8_t layout = 1;
  if (type == uint32_t(kTypeMT)) {
    layout = 0;
  } else if (map.segmentCount > 1 || (blockSize != 0 && blockBase != 0)) {
    layout = 2;
  }
  const SoundFileSegment& first = map.segments[0];
  if (layout != 1) {
    if (blockSize == 0 || blockBase == 0) {
      LogMessage("%s EXTFILE not initialised", name);
      return -1;
    }
    if (first.fileOffset < int64_t(blockBase)) {
      LogMessage("%s block %u exceeds max %u", name, 0u, 0u);
      return -1;
    }
    // The offset is taken within the block; the runs give the block. An odd offset is lowered by
    // one and noted in kBitOffset, which WaveToFileMap adds back: 513 is stored as 512.
    uint32_t offset = uint32_t((uint64_t(first.fileOffset) - blockBase) % blockSize);
    if (offset & 1) {
      offset -= 1;
      record[wave::kBitOffset] |= wave::kEvenedByte;
    }
    Put32(record, wave::kOffset, offset);
    const uint64_t maxBlock = std::min<uint64_t>((0xFFFFFFFFu - blockBase) / blockSize, 0xFFFF);
    int32_t runs = 0;
    for (int32_t s = 0; s < map.segmentCount; ++s) {
      const SoundFileSegment& seg = map.segments[size_t(s)];
      // Only the first run has a data offset and only the last may end inside a
      // block: any other stretch would be read with the slack of its blocks.
      const bool joins = (s == 0 || (uint64_t(seg.fileOffset) - blockBase) % blockSize == 0) &&
                         (s + 1 == map.segmentCount ||
                          (uint64_t(seg.fileOffset + seg.byteLength) - blockBase) % blockSize == 0);
      if (seg.fileOffset < int64_t(blockBase) || seg.byteLength <= 0 || !joins) {
        LogMessage("%s AudioMediaFileMap invalid or incompatible", name);
        return -1;
      }
      // With a base of 65,536 and blocks of 32,768 bytes, 40,000 bytes at offset 98,304 run from
      // block 1 to below block 3, as 72,768 / 32,768 rounds up to 3.
      const uint64_t from = (uint64_t(seg.fileOffset) - blockBase) / blockSize;
      const uint64_t to = DivideUp(uint64_t(seg.fileOffset) + uint64_t(seg.byteLength) - blockBase, blockSize);
      if (to - 1 > maxBlock) {
        LogMessage("%s block %u exceeds max %u", name, uint32_t(to - 1), uint32_t(maxBlock));
        return -1;
      }
      // A long stretch is cut into runs of at most kMaxRunBlocks, and these share the record's
      // fixed number of runs with the other stretches.
      for (uint64_t b = from; b < to;) {
        if (runs >= kWaveDataSegments) {
          LogMessage("%s FSD overflow - too many segments", name);
          return -1;
        }
        const uint64_t run = std::min<uint64_t>(kMaxRunBlocks, to - b);
        SetRun(record + wave::kList, runs++, uint32_t(run), uint32_t(b));
        b += run;
      }
    }
  } else {
    if (uint64_t(first.fileOffset) > 0xFFFFFFFFu) {
      LogMessage("%s block %u exceeds max %u", name, 0u, 0u);
      return -1;
    }
    const uint32_t alignment = (bitsPerFrame == 16 || bitsPerFrame == 48) ? 2 : bitsPerFrame == 32 ? 4 : 1;
    // The remainder moves into the file's kBlockBase. For 32-bit frames at offset 46 the
    // correction is 46 % 4 = 2 and the wave's offset 44; WaveToFileMap adds the two again.
    const uint32_t correction = uint32_t(uint64_t(first.fileOffset) % alignment);
    // The correction is shared by every wave of the file: once one wave exists, a
    // different one would move the audio of the others.
    bool fileHasWaves = false;
    for (int32_t i = 0; i < m_waveCount && !fileHasWaves; ++i) {
      const uint8_t* w = Wave(i);
      fileHasWaves = (w[wave::kFlags] & wave::kInUse) != 0 && w[wave::kFile] == file;
    }
    const uint32_t held = Get32(ext, extfile::kBlockBase);
    if (fileHasWaves && held != correction) {
      const std::string fileName(reinterpret_cast<const char*>(ext + extfile::kName),
                                 TextLength(ext + extfile::kName, extfile::kNameField));
      LogMessage("Wave %d in %s - audio misalignment cannot be corrected", local, fileName.c_str());
      return -1;
    }
    Put32(ext, extfile::kBlockBase, correction);
    uint32_t offset = uint32_t(first.fileOffset) - correction;
    // Still possible where the alignment is 1: a 24-bit mono wave at 45 is stored at 44 with the
    // odd byte noted.
    if (offset & 1) {
      offset -= 1;
      record[wave::kBitOffset] |= wave::kEvenedByte;
    }
    Put32(record, wave::kOffset, offset);
  }
  const int32_t w = GetFreeWave();
  if (w < 0) {
    LogMessage("%s No free WAVE", name);
    return -1;
  }
  // The size counts from the stored offset, so it includes the bits noted in kBitOffset: 1000
  // frames of 16 bits take 2000 bytes, or 2001 with 8 such bits.
  const uint64_t size = (uint64_t(bitsPerFrame) * uint64_t(map.length) + record[wave::kBitOffset] + 7) / 8;
  Put32(record, wave::kSize, uint32_t(size));
  record[wave::kLayout] = layout;
  record[wave::kFlags] |= wave::kCreated;
  std::memcpy(Wave(w), record, kWaveBytes);
  char birthText[32];
  std::snprintf(birthText, sizeof(birthText), "%llu", static_cast<unsigned long long>(birth));
  LogMessage("CreateWave %d: %d in file %d width %d encode %d birth %s", w, local, file, bits, int(layout), birthText);
  return w;
}

// The reverse of CreateWave: turns a WAVE record into byte stretches of its file. The rates are
// the project's. On false the map may be partly filled.
bool MTProject::WaveToFileMap(SoundFileInfo& map, int32_t w, const uint8_t* ext) {
  const char* name = "MTProject::WaveToFileMap";
  map = SoundFileInfo();
  map.rateNumerator = m_sampleRateNumerator;
  map.rateDenominator = m_sampleRateDenominator;
  const uint8_t* r = Wave(w);
  if (r == nullptr || (r[wave::kFlags] & wave::kInUse) == 0) return false;
  const int32_t file = r[wave::kFile];
  uint64_t blockSize = GetBlockSize();
  uint64_t blockBase = GetBlockBase();
  if (file != 0) {
    if (ext == nullptr) ext = GetExtfile(file);
    if (ext == nullptr) {
      LogMessage("No EXTFILE for WAVE %d in file %d", w, file);
      return false;
    }
    if (ext[extfile::kNumber] != file) LogMessage("WAVE %d file %d NOT %d", w, file, int(ext[extfile::kNumber]));
    const uint32_t size = Get32(ext, extfile::kBlockSize);
    const uint32_t base = Get32(ext, extfile::kBlockBase);
    // An MT file without a block size and base of its own is read with this project's layout.
    // Files of other types use their entry, even when it says 0.
    if (ext[extfile::kType] != kTypeMT || (size != 0 && base != 0)) {
      blockSize = size;
      blockBase = base;
    }
  }
  map.startTime = SAMPLE64(PTU(int64_t(uint64_t(Get32(r, wave::kBirth)) * kPtuPer48kSample)));
  map.bigEndian = (r[wave::kFormat] & wave::kLittleEndian) == 0;
  map.channels = 1 + ((r[wave::kFormat] & wave::kStereo) != 0 ? 1 : 0);
  // A width of 0 stands for 16 bits a channel, so 16 for mono and 32 for stereo.
  const int32_t bitsPerFrame = r[wave::kBitsPerFrame] != 0 ? r[wave::kBitsPerFrame] : map.channels == 2 ? 32 : 16;
  map.bitsPerSample = bitsPerFrame / map.channels;
  if (bitsPerFrame % map.channels != 0 ||
      !(map.bitsPerSample == 16 || map.bitsPerSample == 24 || (map.bitsPerSample == 20 && map.channels == 1))) {
    LogMessage("%s wave %d bad format %d bits", name, w, bitsPerFrame);
    return false;
  }
  int64_t size = Get32(r, wave::kSize);
  uint64_t offset = Get32(r, wave::kOffset);
  int32_t bitOffset = r[wave::kBitOffset];
  // Whole bytes of the bit offset move into the byte offset: 8 bits make the offset one larger and
  // the size one smaller, which undoes the evening in CreateWave.
  if (bitOffset >= 8) {
    offset += uint32_t(bitOffset / 8);
    size -= bitOffset / 8;
    bitOffset &= 7;
  }
  if (size <= 0) {
    LogMessage("%s bad size %lld", name, static_cast<long long>(size));
    return false;
  }
  if (bitOffset != 0) {
    // Audio that starts within a byte cannot be described to the readers.
    LogMessage("%s wave %d bit offset %d not supported", name, w, bitOffset);
    return false;
  }
  const uint8_t layout = r[wave::kLayout];
  if (layout == 1) {
    map.segments.push_back(SoundFileSegment{int64_t(blockBase + offset), size});
  } else if (layout == 0 || layout == 2) {
    if (blockSize == 0) {
      LogMessage("%s wave %d in file %d has no block layout", name, w, file);
      return false;
    }
    int64_t remaining = size;
    const uint8_t* list = r + wave::kList;
    for (int32_t i = 0; i < kWaveDataSegments && remaining > 0 && RunLength(list, i) != 0; ++i) {
      const uint64_t runBytes = RunLength(list, i) * blockSize;
      if (offset >= runBytes) {
        offset -= runBytes;
        continue;
      }
      const int64_t n = std::min<int64_t>(int64_t(runBytes - offset), remaining);
      map.segments.push_back(SoundFileSegment{int64_t(blockBase + RunStart(list, i) * blockSize + offset), n});
      remaining -= n;
      offset = 0;
    }
    // A record whose runs end too early still gives a wave, shortened to the bytes that the runs
    // hold.
    if (remaining > 0) {
      LogMessage("%s FSD overrun %lld bytes of %lld", name, static_cast<long long>(remaining),
                 static_cast<long long>(size));
      size -= remaining;
    }
  } else {
    LogMessage("%s wave %d layout %d unknown", name, w, int(layout));
    return false;
  }
  map.segmentCount = int32_t(map.segments.size());
  // Only whole frames count: 4,001 bytes of 32-bit frames are 32,008 / 32 = 1000 frames.
  map.length = (size * 8 - bitOffset) / bitsPerFrame;
  return map.segmentCount > 0 && map.length > 0;
}

// Describes one wave of an MT file without loading the project: only the header and the single
// WAVE entry are read.
bool GetMTWaveFileMap(const char16_t* path, int32_t w, SoundFileInfo& map) {
  const std::u16string wide(path != nullptr ? path : u"");
  LogMessage("%s wave %d in %s", "GetMTWaveFileMap", w, Narrow(wide).c_str());
  DFile file;
  if (wide.empty() || !file.Open(wide.c_str(), 1)) {
    LogMessage("%s cannot open %s", "GetMTWaveFileMap", Narrow(wide).c_str());
    return false;
  }
  MTProject project(&file);
  if (!project.LoadProject(MTProject::kHeader) || !project.LoadWave(w)) return false;
  const uint8_t* r = project.Wave(w);
  // The map's offsets belong to the file at `path`, so a wave whose audio lies in another file
  // cannot be answered here.
  if (r[wave::kFile] != 0) {
    LogMessage("%s wave %d of %s lies in file %d", "GetMTWaveFileMap", w, Narrow(wide).c_str(), int(r[wave::kFile]));
    return false;
  }
  return project.WaveToFileMap(map, w);
}

// Replaces whatever the table held with one entry. Entries below `w` are zero and so count as
// unused, and indices above it give null, though m_waveCount still has the full count.
bool MTProject::LoadWave(int32_t w) {
  if (m_header.empty() || w < 0 || w >= m_waveCount) {
    LogMessage("%s %d,%d range error", "MTProject::ReadWave", w, m_waveCount);
    return false;
  }
  const uint8_t* list = m_header.data() + header::kWaveList;
  std::vector<uint8_t> entry(kWaveBytes);
  if (!ReadArea(list, kWaveTableSegments, uint64_t(w) * kWaveBytes, kWaveBytes, entry.data())) {
    LogMessage("%s %d,%d read error", "MTProject::ReadWave", w, m_waveCount);
    return false;
  }
  SwapRecords(entry.data(), 1, kWaveBytes, kWaveOrder);
  m_waves.assign(size_t(w + 1) * kWaveBytes, 0);
  std::memcpy(Wave(w), entry.data(), kWaveBytes);
  return true;
}

// References ----------------------------------------------------------------------------

void MTProject::ClearReferences() {
  // References are counted afresh for each clean-up: clear them, call AddReference for each use of
  // a wave, then delete what has none. The WAVE table must be loaded, as each entry up to
  // m_waveCount is written to.
  for (int32_t n = 1; n <= int32_t(kExtfileCount) && !m_extfiles.empty(); ++n) {
    Extfile(n)[extfile::kFlags] &= uint8_t(~extfile::kReferenced);
  }
  for (int32_t w = 0; w < m_waveCount; ++w) Put16(Wave(w), wave::kReferences, 0);
}

// Counts the wave and marks its file as needed. For a local wave the file number is 0, GetExtfile
// gives null and only the count rises.
bool MTProject::AddReference(int32_t w) {
  uint8_t* r = Wave(w);
  if (r == nullptr || (r[wave::kFlags] & wave::kInUse) == 0) return false;
  Put16(r, wave::kReferences, uint16_t(Get16(r, wave::kReferences) + 1));
  if (uint8_t* e = GetExtfile(r[wave::kFile])) e[extfile::kFlags] |= extfile::kReferenced;
  return true;
}

bool MTProject::AnyLocalWaveReferenced() {
  for (int32_t w = 0; w < m_waveCount; ++w) {
    const uint8_t* r = Wave(w);
    if ((r[wave::kFlags] & wave::kInUse) != 0 && r[wave::kFile] == 0 && int16_t(Get16(r, wave::kReferences)) > 0) {
      return true;
    }
  }
  return false;
}

namespace {
// A cleared entry keeps its index in kLocal, as GetWave expects of the project's own waves.
void ClearWave(uint8_t* r, int32_t w) {
  std::memset(r, 0, kWaveBytes);
  Put16(r, wave::kLocal, uint16_t(w));
}
}  // namespace

// Clears entries in place, so the numbers of the remaining waves do not change. The blocks their
// audio took are not returned to the free space.
int32_t MTProject::DeleteUnreferencedLocalWaves() {
  int32_t removed = 0;
  for (int32_t w = 0; w < m_waveCount; ++w) {
    uint8_t* r = Wave(w);
    if ((r[wave::kFlags] & wave::kInUse) == 0 || r[wave::kFile] != 0 || int16_t(Get16(r, wave::kReferences)) > 0) {
      continue;
    }
    LogMessage("Delete wave #%d", w);
    ClearWave(r, w);
    ++removed;
  }
  LogMessage("Removed unused local waves:%d", removed);
  return removed;
}

// Makes the project's own waves waves of EXTFILE `file`. Their table index and kLocal stay, so
// GetWave finds them by the same number under the new file.
void MTProject::MoveLocalWavesToFile(int32_t file) {
  for (int32_t w = 0; w < m_waveCount; ++w) {
    uint8_t* r = Wave(w);
    if ((r[wave::kFlags] & wave::kInUse) != 0 && r[wave::kFile] == 0) r[wave::kFile] = uint8_t(file);
  }
}

// Files without a reference go first unless kKeep holds them, then external waves without one,
// also those of files that stay. Detached numbers are added to `detached` and are free for
// AttachFile at once.
void MTProject::RemoveUnreferencedFiles(std::vector<int32_t>* detached) {
  int32_t files = 0;
  int32_t waves = 0;
  for (int32_t n = 1; n <= int32_t(kExtfileCount); ++n) {
    uint8_t* e = GetExtfile(n);
    if (e == nullptr || (e[extfile::kFlags] & extfile::kReferenced) != 0 || e[extfile::kKeep] != 0) continue;
    const std::string name(reinterpret_cast<const char*>(e + extfile::kName), TextLength(e + extfile::kName, extfile::kNameField));
    LogMessage("Detach file #%d %s", n, name.c_str());
    e[extfile::kFlags] = 0;
    std::memset(e + extfile::kName, 0, extfile::kNameField);
    if (detached != nullptr) detached->push_back(n);
    ++files;
  }
  for (int32_t w = 0; w < m_waveCount; ++w) {
    uint8_t* r = Wave(w);
    if ((r[wave::kFlags] & wave::kInUse) == 0 || r[wave::kFile] == 0 || int16_t(Get16(r, wave::kReferences)) > 0) {
      continue;
    }
    LogMessage("Delete wave #%d (%d:%d)", w, int(r[wave::kFile]), int(Get16(r, wave::kLocal)));
    ClearWave(r, w);
    ++waves;
  }
  LogMessage("Removed unused files:%d waves:%d", files, waves);
}

// External files ------------------------------------------------------------------------

int32_t MTProject::AttachFile(const char16_t* path, const MediaGuid& guid) {
  // Enters a file in the lowest free EXTFILE entry and returns its number, or -1. The file itself
  // is read only for its type and cookie; waves are added by CreateWave.
  const char* name = "MTProject::AttachFile";
  const std::u16string wide(path != nullptr ? path : u"");
  LogMessage("%s %s", name, Narrow(wide).c_str());
  const std::string fileName = Narrow(FileNamePart(wide));
  const int32_t type = FileTypeOf(wide);
  if (type == kTypeUnknown) {
    LogMessage("%s error %s", name, ("Unknown file type: " + fileName).c_str());
    return -1;
  }
  if (fileName.size() > extfile::kMaxName) {
    LogMessage("%s error %s", name, ("Name too long: " + fileName).c_str());
    return -1;
  }
  if (m_extfiles.empty() || m_header.empty()) {
    LogMessage("%s no EXTFILE table", name);
    return -1;
  }
  int32_t number = -1;
  for (int32_t n = 1; n <= int32_t(kExtfileCount) && number < 0; ++n) {
    if ((Extfile(n)[extfile::kFlags] & extfile::kInUse) == 0) number = n;
  }
  if (number < 0) {
    LogMessage("ERROR No Free File");
    LogMessage("%s No free EXTFILE for %s", name, fileName.c_str());
    return -1;
  }
  uint8_t* e = Extfile(number);
  std::memset(e, 0, kExtfileBytes);
  e[extfile::kNumber] = uint8_t(number);
  e[extfile::kType] = uint8_t(type);
  uint32_t blockSize = 0;
  uint32_t blockBase = 0;
  if (type == kTypeMT) {
    // An MT file is entered with this project's block layout; the other file's header is not
    // consulted for it.
    blockSize = GetBlockSize();
    blockBase = GetBlockBase();
  } else if (type == kTypeZAB ||
             ((type == kTypeOMF || type == kTypeS24) && ZabFile::IsAZabFile(wide.c_str(), false, nullptr, nullptr))) {
    // OMF and S24 files get a block layout only when IsAZabFile accepts them. Other files keep 0
    // and 0, which makes CreateWave use a plain byte offset for a single stretch.
    blockSize = kStandardBlockSize;
    blockBase = kStandardBlockBase;
  }
  Put32(e, extfile::kBlockSize, blockSize);
  Put32(e, extfile::kBlockBase, blockBase);
  e[extfile::kKeep] = 0;
  std::memcpy(e + extfile::kName, fileName.data(), fileName.size());
  uint32_t cookie = 0;
  // The file's own cookie wins over that of the guid, even when they differ. The guid's is used
  // only when reading fails; types without a cookie read as 0 successfully, and 0 is stored.
  if (!ReadCookieOfFileType(wide.c_str(), type, cookie)) {
    cookie = guid.GetCookie();
    LogMessage("Error getting cookie, using %08x for %s", cookie, fileName.c_str());
  } else if (guid.GetCookie() != 0 && cookie != guid.GetCookie()) {
    LogMessage("cookies differ %08x %08x", cookie, guid.GetCookie());
  }
  Put32(e, extfile::kCookie, cookie);
  e[extfile::kFlags] |= extfile::kInUse;
  return number;
}

// Marks ---------------------------------------------------------------------------------

void MTProject::ResetMarksForWriting() {
  // First step in rewriting the marks. It unlinks them and sets bit 0 of kFlags on those in use;
  // KeepMark clears that bit, FreeUnkeptMarks frees what still has it, and InsertMark links a mark
  // in again.
  if (m_header.empty() || m_markRecords == 0) return;
  // The links are addresses relative to the base in the header: the area's own
  // position stands for the array's address.
  Put32(m_header.data(), header::kMarkBase, Get32(m_header.data(), header::kMarkOffset));
  for (int32_t r = 0; r < m_markRecords; ++r) {
    uint8_t* m = Mark(r);
    Put32(m, mark::kNext, 0);
    Put32(m, mark::kPrevious, 0);
    if (r > 0 && (Get16(m, mark::kIndex) & mark::kFree) == 0) m[mark::kFlags] |= 1;
  }
}

void MTProject::KeepMark(int32_t index) {
  if (uint8_t* m = Mark(index + 1)) m[mark::kFlags] &= uint8_t(~1u);
}

void MTProject::FreeUnkeptMarks() {
  const int32_t tail = m_markRecords - 2;
  // The loop leaves out mark 0 and the tail, which must not become free; their working flag is
  // cleared below instead.
  for (int32_t k = 1; k < tail; ++k) {
    uint8_t* m = Mark(k + 1);
    if ((m[mark::kFlags] & 1) == 0) continue;
    m[mark::kFlags] &= uint8_t(~1u);
    Put16(m, mark::kIndex, uint16_t(k | mark::kFree));
  }
  if (tail >= 0) {
    KeepMark(0);
    KeepMark(tail);
  }
}

bool MTProject::InsertMark(int32_t index, uint32_t time, const char* name, uint8_t flags) {
  // Links a mark into the list by time. An index outside 0 to tail, such as -1, takes the first
  // free mark. The record must not be linked yet, so each can be inserted once after
  // ResetMarksForWriting.
  if (m_header.empty() || m_markRecords == 0) return false;
  const int32_t tail = m_markRecords - 2;
  if (index < 0 || index > tail) {
    index = -1;
    for (int32_t k = 1; k < tail && index < 0; ++k) {
      if (Get16(Mark(k + 1), mark::kIndex) & mark::kFree) index = k;
    }
    if (index < 0) {
      LogMessage("%s NO FREE MARK", "MTProject::InsertMark");
      return false;
    }
  }
  uint8_t* r = Mark(index + 1);
  if ((Get16(r, mark::kIndex) & ~mark::kFree) != index) {
    LogMessage("Mark index error");
    return false;
  }
  if (Get32(r, mark::kNext) != 0 || Get32(r, mark::kPrevious) != 0) {
    LogMessage("Mark linkage not null");
    return false;
  }
  Put16(r, mark::kIndex, uint16_t(index));
  r[mark::kFlags] = flags;
  Put32(r, mark::kTime, time);
  // Head and tail keep the names they have; an empty name becomes "MARK", and longer ones are cut
  // at 20 bytes.
  if (index != 0 && index != tail) {
    std::memset(r + mark::kName, 0, mark::kNameField);
    const char* text = name != nullptr && name[0] != 0 ? name : "MARK";
    std::memcpy(r + mark::kName, text, std::min<size_t>(std::strlen(text), 20));
  }
  // Linked after every mark whose time is not later; record 0 names the first and last.
  const uint32_t base = Get32(m_header.data(), header::kMarkBase);
  auto address = [&](int32_t record) { return base + uint32_t(record) * kMarkBytes; };
  // Turns a link into a record number; null, misplaced and out-of-range links give -1, and so does
  // one to the anchor.
  auto recordOf = [&](uint32_t link) -> int32_t {
    if (link == 0 || link < base || (link - base) % kMarkBytes != 0) return -1;
    const uint32_t record = (link - base) / kMarkBytes;
    return record >= 1 && record < uint32_t(m_markRecords) ? int32_t(record) : -1;
  };
  uint8_t* anchor = Mark(0);
  int32_t before = 0;  // the record the new mark follows (0: the anchor)
  for (int32_t at = recordOf(Get32(anchor, mark::kNext)), guard = 0; at > 0 && guard < m_markRecords; ++guard) {
    if (Get32(Mark(at), mark::kTime) > time) break;
    before = at;
    at = recordOf(Get32(Mark(at), mark::kNext));
  }
  const int32_t self = index + 1;
  const int32_t after = recordOf(Get32(Mark(before), mark::kNext));
  Put32(r, mark::kPrevious, before == 0 ? 0 : address(before));
  Put32(r, mark::kNext, after > 0 ? address(after) : 0);
  Put32(Mark(before), mark::kNext, address(self));
  if (after > 0) {
    Put32(Mark(after), mark::kPrevious, address(self));
  } else {
    // A mark with no successor is the new last one, which the anchor keeps in kPrevious.
    Put32(anchor, mark::kPrevious, address(self));
  }
  return true;
}

// Objects -------------------------------------------------------------------------------

std::string MTProject::ObjectName(const uint8_t* d) {
  return std::string(reinterpret_cast<const char*>(d + object::kName), TextLength(d + object::kName, object::kNameField));
}

int32_t MTProject::FindObject(const char* name) {
  for (int32_t j = 0; j < m_objectCount; ++j) {
    const uint8_t* d = Object(j);
    if ((d[object::kStatus] & object::kInUse) != 0 &&
        strncasecmp(reinterpret_cast<const char*>(d + object::kName), name, object::kNameField) == 0) {
      LogMessage("Found object %s", name);
      return j;
    }
  }
  LogMessage("Object %s not found", name);
  return -1;
}

// Reuses the first free descriptor or adds one to the table. Adding may move the table, so
// pointers from Object() must be fetched again afterwards.
int32_t MTProject::CreateObject(const char* name) {
  if (m_aux.empty()) {
    LogMessage("objects not allocated");
    return -1;
  }
  int32_t j = -1;
  for (int32_t i = 0; i < m_objectCount && j < 0; ++i) {
    if ((Object(i)[object::kStatus] & object::kInUse) == 0) j = i;
  }
  if (j < 0) {
    if (m_objectCount >= int32_t(kMaxObjects)) {
      LogMessage("No Free Object");
      return -1;
    }
    uint8_t* list = m_aux.data() + aux::kObjectList;
    const uint64_t needed = uint64_t(m_objectCount + 1) * kObjectBytes;
    if (Capacity(list, kObjectTableSegments) < needed) {
      // Versions 25 and 26 become 27 once the project gets its first object area; the header has
      // to be saved for this to reach the file.
      if (Capacity(list, kObjectTableSegments) == 0 && (m_version == 25 || m_version == 26)) {
        m_version = 27;
        Put16(m_header.data(), header::kVersion, uint16_t(m_version));
      }
      // The whole kObjectSpace is asked for at once. The result is tested against what the table
      // needs now, so a part of the space is enough.
      if (SSetSize(list, kObjectTableSegments, kObjectSpace) < needed) {
        LogMessage("Cannot expand object descriptor space");
        return -1;
      }
    }
    j = m_objectCount++;
    m_objects.resize(size_t(m_objectCount) * kObjectBytes, 0);
    Put16(m_aux.data(), aux::kObjectCount, uint16_t(m_objectCount));
  }
  uint8_t* d = Object(j);
  std::memset(d, 0, kObjectBytes);
  d[object::kIndex] = uint8_t(j);
  std::memcpy(d + object::kName, name, std::min<size_t>(std::strlen(name), object::kNameField - 1));
  d[object::kStatus] = object::kInUse;
  LogMessage("Created object #%d %s", j, name);
  return j;
}

bool MTProject::EmbedObject(const char* name, const char16_t* path, int64_t estimate) {
  // Stores the file at `path` as object `name`, in place of data it had before. The descriptor,
  // run list and counters wait for SaveProject. `estimate` only steers how much spare room is
  // taken.
  const char* fn = "MTProject::EmbedObject";
  if (estimate > int64_t(kMaxObjectSize)) estimate = kMaxObjectSize;
  const std::string from = Narrow(path != nullptr ? path : u"");
  DFile source;
  if (path == nullptr || !source.Open(path, 1)) {
    LogMessage("%s %s cannot open %s error %d", fn, name, from.c_str(), errno);
    return false;
  }
  const int64_t size = source.GetLength();
  if (size < 0 || size > int64_t(kMaxObjectSize)) {
    LogMessage("%s %s from %s bad size %lld max %u", fn, name, from.c_str(), static_cast<long long>(size),
               kMaxObjectSize);
    return false;
  }
  LogMessage("%s %s from %s size %u %sestimate %lld", fn, name, from.c_str(), uint32_t(size),
             estimate != 0 && estimate < size ? "EXCEEDS " : "", static_cast<long long>(estimate));
  int32_t j = FindObject(name);
  if (j < 0) {
    // An empty file makes no new object, which is a success; an existing object is set to size 0.
    if (size == 0) return true;
    j = CreateObject(name);
    if (j < 0) return false;
  }
  uint8_t* list = Object(j) + object::kList;
  const uint64_t blockSize = GetBlockSize();
  const uint64_t capacity = Capacity(list, kObjectDataSegments);
  if (capacity < uint64_t(size)) {
    if (capacity == 0) {
      SSetSize(list, kObjectDataSegments, uint32_t(size));
    } else {
      // Growth is made larger than needed, because each step may cost one of the object's limited
      // runs. The least step without an estimate is 2 MiB, or 64 blocks of 32,768 bytes.
      const uint64_t held = capacity / blockSize;
      const uint64_t missing = DivideUp(uint64_t(size), blockSize) - held;
      uint64_t step = DivideUp(0x200000, blockSize);
      if (estimate >= size) {
        const uint64_t estimateBlocks = DivideUp(uint64_t(estimate), blockSize);
        int32_t freeSegments = 0;
        for (int32_t i = 0; i < kObjectDataSegments; ++i) freeSegments += RunLength(list, i) == 0 ? 1 : 0;
        // Spreads the expected growth over half of the free runs. With 10 blocks held, an estimate
        // of 100 and 8 free runs the step is 90 / 4 = 22; 100 / 13 + 1 = 8 is smaller, and the
        // limits 510 and 90 do not apply.
        step = (estimateBlocks - held) / uint64_t(std::max(1, freeSegments / 2));
        step = std::max<uint64_t>(step, estimateBlocks / 13 + 1);
        step = std::min<uint64_t>({step, 510, estimateBlocks - held});
      }
      SSetSize(list, kObjectDataSegments, uint32_t((held + std::max(missing, step)) * blockSize));
    }
    // The capacity is tested, not SSetSize's answer: falling short of the spare room does not
    // matter as long as the data fits.
    if (Capacity(list, kObjectDataSegments) < uint64_t(size)) {
      LogMessage("%s %s no space for %lld bytes", fn, name, static_cast<long long>(size));
      return false;
    }
  }
  std::vector<uint8_t> piece(kCopyPiece);
  uint64_t copied = 0;
  while (copied < uint64_t(size)) {
    const uint32_t want = uint32_t(std::min<uint64_t>(kCopyPiece, uint64_t(size) - copied));
    const uint32_t got = source.Read(piece.data(), want);
    if (got != want) {
      LogMessage("%s %s read error %d after %u bytes", fn, name, errno, uint32_t(copied));
      break;
    }
    if (!WriteArea(list, kObjectDataSegments, copied, got, piece.data())) {
      LogMessage("%s %s write error", fn, name);
      break;
    }
    copied += got;
  }
  // Done after a failed copy too: kSize then tells how many bytes arrived, and the return value
  // reports the failure. The raised kStored count tells CopyObjectsFromPrevious to leave this
  // object alone.
  uint8_t* d = Object(j);
  d[object::kStatus] |= object::kDataStored;
  Put16(d, object::kStored, uint16_t(Get16(d, object::kStored) + 1));
  Put16(d, object::kFile, 0);
  Put32(d, object::kSize, uint32_t(copied));
  return copied == uint64_t(size);
}

bool MTProject::ExtractObject(int32_t j, const char16_t* path) {
  const char* fn = "MTProject::ExtractObject";
  uint8_t* d = Object(j);
  const std::string to = Narrow(path != nullptr ? path : u"");
  if (d == nullptr || (d[object::kStatus] & object::kInUse) == 0 || path == nullptr) {
    LogMessage("%s object %d not in use", fn, j);
    return false;
  }
  const std::string name = ObjectName(d);
  const uint32_t size = Get32(d, object::kSize);
  LogMessage("%s %s size %u to %s", fn, name.c_str(), size, to.c_str());
  const uint8_t* list = d + object::kList;
  // Tested before the output file is opened, so an object whose data lies in another file or past
  // the end creates nothing on disk.
  if (Get16(d, object::kFile) != 0 || Capacity(list, kObjectDataSegments) < size ||
      !AreaWithinFile(list, kObjectDataSegments, size)) {
    LogMessage("%s %s read only %u of %u bytes", fn, name.c_str(), 0u, size);
    return false;
  }
  // Written beside the target and moved over it once complete.
  const std::u16string target(path);
  const std::u16string partial = plat::PartialFileFor(target, u".part");
  DFile out;
  if (!out.Open(partial.c_str(), 2)) {
    LogMessage("%s cannot open %s error %d", fn, to.c_str(), errno);
    return false;
  }
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(size, u"Loading Embedded Object");
  std::vector<uint8_t> piece(kCopyPiece);
  uint32_t copied = 0;
  bool ok = true;
  while (ok && copied < size) {
    const uint32_t n = std::min<uint32_t>(kCopyPiece, size - copied);
    if (!ReadArea(list, kObjectDataSegments, copied, n, piece.data())) {
      LogMessage("%s %s read only %u of %u bytes", fn, name.c_str(), copied, size);
      ok = false;
    } else if (!out.Write(piece.data(), n)) {
      LogMessage("%s error %d writing to %s", fn, errno, to.c_str());
      ok = false;
    } else {
      copied += n;
      if (progress) progress->SetProgressPosition(copied);
    }
  }
  out.Close();
  if (ok && !plat::ReplaceWithFile(plat::ToNativePath(partial), plat::ToNativePath(target))) {
    LogMessage("%s error %d writing to %s", fn, errno, to.c_str());
    ok = false;
  }
  if (!ok) DFile::Delete(partial.c_str());
  return ok;
}

void MTProject::ReportObjects(const char* path) {
  for (int32_t j = 0; j < m_objectCount; ++j) {
    const uint8_t* d = Object(j);
    if ((d[object::kStatus] & object::kInUse) == 0) continue;
    const uint8_t* list = d + object::kList;
    int32_t segments = 0;
    while (segments < kObjectDataSegments && RunLength(list, segments) != 0) ++segments;
    const uint32_t size = Get32(d, object::kSize);
    const uint32_t space = uint32_t(std::min<uint64_t>(Capacity(list, kObjectDataSegments), 0xFFFFFFFFu));
    const std::string name = ObjectName(d);
    LogMessage("object[%d]: %-12.27s stat:%02x size:%u 0x%08x space:%u 0x%08x nsegs:%d filenum:%d", j, name.c_str(),
               d[object::kStatus], size, size, space, space, segments, int(Get16(d, object::kFile)));
    for (int32_t i = 0; i < segments; ++i) {
      // The last block is inclusive: a run of 3 blocks at 10 is logged as 000a - 000c.
      LogMessage(" %3d blocks %04x - %04x", RunLength(list, i), RunStart(list, i),
                 RunStart(list, i) + RunLength(list, i) - 1);
    }
    if (Get16(d, object::kFile) != 0) {
      LogMessage("%s %.27s in file %d of %s", "MTProject::ReportObjects", name.c_str(), int(Get16(d, object::kFile)),
                 path != nullptr ? path : "");
    }
  }
}

// Belongs before a round of saving: EmbedObject raises the count of each object it stores, and
// those still at 0 afterwards are the ones CopyObjectsFromPrevious fetches.
void MTProject::ClearStoredCounts() {
  for (int32_t j = 0; j < m_objectCount; ++j) Put16(Object(j), object::kStored, 0);
}

// Brings over the data of objects not stored anew, read from the project file at `path` through a
// second store. An object that fails does not stop the others, but the result is then false.
bool MTProject::CopyObjectsFromPrevious(const char16_t* path) {
  std::vector<int32_t> pending;
  uint64_t total = 0;
  for (int32_t j = 0; j < m_objectCount; ++j) {
    const uint8_t* d = Object(j);
    if ((d[object::kStatus] & object::kInUse) != 0 && Get16(d, object::kStored) == 0) {
      pending.push_back(j);
      total += Get32(d, object::kSize);
    }
  }
  if (pending.empty()) {
    LogMessage("No objects to import");
    return true;
  }
  LogMessage("Import %d objects total %u", int(pending.size()), uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu)));
  const std::string from = Narrow(path != nullptr ? path : u"");
  DFile file;
  if (path == nullptr || !file.Open(path, 1)) {
    LogMessage("Error %d loading %s", errno, from.c_str());
    return false;
  }
  MTProject previous(&file);
  if (!previous.LoadProject(kObject)) {
    LogMessage("Error %d loading %s", -1, from.c_str());
    return false;
  }
  bool ok = true;
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(int64_t(total), u"Copying Embedded Objects");
  uint64_t done = 0;
  std::vector<uint8_t> piece(kCopyPiece);
  for (const int32_t j : pending) {
    uint8_t* d = Object(j);
    const uint8_t* old = previous.Object(j);
    const std::string name = ObjectName(d);
    const uint32_t size = Get32(d, object::kSize);
    // The old object must sit at the same index with the same name and size and have its data in
    // that file; otherwise the index no longer means the same object.
    if (old == nullptr || (old[object::kStatus] & object::kInUse) == 0 || Get32(old, object::kSize) == 0 ||
        ObjectName(old) != name || Get32(old, object::kSize) != size || Get16(old, object::kFile) != 0) {
      LogMessage("ImportObject error %s[%u] / %s[%u]", name.c_str(), size,
                 old != nullptr ? ObjectName(old).c_str() : "", old != nullptr ? Get32(old, object::kSize) : 0u);
      ok = false;
      // Skipped objects count as done, so that the progress of the following ones starts from the
      // right place.
      done += size;
      continue;
    }
    LogMessage("ImportObject %s size %u", name.c_str(), size);
    uint8_t* list = d + object::kList;
    if (Capacity(list, kObjectDataSegments) < size && SSetSize(list, kObjectDataSegments, size) < size) {
      ok = false;
      done += size;
      continue;
    }
    const uint8_t* oldList = old + object::kList;
    uint32_t copied = 0;
    while (copied < size) {
      const uint32_t n = std::min<uint32_t>(kCopyPiece, size - copied);
      if (!previous.ReadArea(oldList, kObjectDataSegments, copied, n, piece.data()) ||
          !WriteArea(list, kObjectDataSegments, copied, n, piece.data())) {
        break;
      }
      copied += n;
      if (progress) progress->SetProgressPosition(int64_t(done + copied));
    }
    done += size;
    // Records what was really copied, so an object cut short by an error never claims more data
    // than it has.
    Put32(d, object::kSize, copied);
    Put16(d, object::kFile, 0);
    d[object::kStatus] |= object::kDataStored;
    ok = ok && copied == size;
  }
  return ok;
}
