/*
 * Serves byte and sample reads from a stretch of CD sectors. Opening fixes the stretch and the
 * format; after that, reads go through CopyBytes, which turns a byte range into whole-sector
 * requests and copies the wanted part out of the shared buffer. Sequential reads advance
 * m_position, while reads at a given sample leave it alone. The buffer and its lock are shared by
 * the whole process, so a request and its copy form one locked step.
 */
#include "formats/foreign/CdAudioFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "formats/foreign/TCdRead.h"
#include "mixer/CdTrackTable.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"

namespace {
constexpr uint32_t kSharedBufferBytes = 1024u * 2352u;  // 2,408,448
}  // namespace

// The static's initialiser runs once even when threads race to the first call.
uint8_t* GetCdReadBuffer() {
  // Committed once and kept for the process (late readers may still use it).
  static uint8_t* buffer = [] {
    auto* block = new uint8_t[kSharedBufferBytes];
    std::memset(block, 0, kSharedBufferBytes);
    return block;
  }();
  return buffer;
}

uint32_t GetCdReadBufferLength() { return kSharedBufferBytes; }

// Allocated and not deleted, so the lock outlives static destruction just as the buffer does.
std::mutex& GetCdReadBufferLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The setting is read at construction; a later change to it reaches this object only through
// SetJitterCorrection.
CdAudioFile::CdAudioFile() { m_jitterCorrection = g_cdSettings.useJitterCorrect != 0; }

CdAudioFile::~CdAudioFile() = default;

bool CdAudioFile::OpenSectors(char letter, int32_t firstLba, int32_t sectorCount) {
  // The sum is taken in 64 bits, so a large count cannot wrap round and pass the limit.
  if (firstLba < 0 || sectorCount <= 0 || int64_t(firstLba) + sectorCount > 0xFFFFFF) return false;
  int error = 0;
  std::string path;
  m_device = plat::OpenCdDrive(letter, &error, &path);
  if (!m_device) {
    LogMessage("CdAudioFile - cannot open CD drive %c: (%s): %s", letter, path.c_str(), std::strerror(error));
    return false;
  }
  m_firstLba = firstLba;
  m_sectorCount = sectorCount;
  m_position = 0;
  m_sampleRate = 44100;
  m_bitsPerSample = 16;
  m_validBits = 16;
  m_channels = 2;
  m_byteSwap = false;
  m_float = false;
  m_dataOffset = 0;
  m_dataLength = uint64_t(sectorCount) * kSectorBytes;
  // Clearing bit 0x20 makes the letter upper case: 'd' becomes 'D'.
  const std::string name = std::string(1, char(letter & ~0x20)) + ":\\LBA" + std::to_string(firstLba) + ".cda";
  plat::WideCopy(m_path, 260, plat::Utf8ToUtf16(name).c_str());
  // Set last, with release order, so a thread that sees it through an acquire load also sees the
  // format fields above.
  m_headerValid.store(true, std::memory_order_release);
  return true;
}

bool CdAudioFile::OpenTrack(char letter, int32_t track) {
  int error = 0;
  std::unique_ptr<plat::CdDevice> device = plat::OpenCdDrive(letter, &error);
  uint8_t toc[plat::kCdTocBytes] = {};
  if (!device || !device->ReadToc(toc)) {
    LogMessage("CdAudioFile - no table of contents in CD drive %c:", letter);
    return false;
  }
  const CdTrackTable table(toc, sizeof(toc));
  const int32_t index = track - table.GetFirstTrackNumber();
  if (table.GetFirstTrackNumber() <= 0 || track < table.GetFirstTrackNumber() || track > table.GetLastTrackNumber()) {
    LogMessage("CdAudioFile - the disc in %c: has no track %d", letter, track);
    return false;
  }
  // The table's sectors stand 150 above the LBAs that OpenSectors takes: a track starting at
  // sector 150 opens at LBA 0.
  const int64_t start = table.GetTrackStartSector(index) - 150;
  const int64_t end = table.GetTrackEndSector(index) - 150;
  if (start < 0 || end <= start) return false;
  if (!OpenSectors(letter, int32_t(start), int32_t(end - start))) return false;
  // Replaces the LBA name OpenSectors has just set, so it must follow that call.
  const std::string name = std::string(1, char(letter & ~0x20)) + ":\\Track" + (track < 10 ? "0" : "") +
                           std::to_string(track) + ".cda";
  plat::WideCopy(m_path, 260, plat::Utf8ToUtf16(name).c_str());
  return true;
}

// For 1,000 bytes from byte 2,000, offset is 2,000 and ask is 2 sectors. If one arrives, 352 bytes
// are copied and the next pass starts at sector 1, offset 0, for the other 648. `at` must not be
// negative.
uint32_t CdAudioFile::CopyBytes(int64_t at, uint8_t* out, uint32_t bytes) {
  const int64_t end = std::min<int64_t>(at + bytes, int64_t(m_sectorCount) * kSectorBytes);
  uint32_t done = 0;
  while (at + done < end) {
    const int64_t position = at + done;
    const int32_t sector = int32_t(position / kSectorBytes);
    const uint32_t offset = uint32_t(position % kSectorBytes);
    const int64_t wanted = end - position;
    const int32_t ask = int32_t(std::min<int64_t>({(offset + wanted + kSectorBytes - 1) / kSectorBytes,
                                                  GetSectorsPerRequest(), m_sectorCount - sector}));
    // Taken anew on each pass, so other CD readers can get in between requests.
    std::lock_guard<std::mutex> lock(GetCdReadBufferLock());
    int32_t got = 0;
    ++m_requests;
    if (!::ReadCdSectors(ask, m_firstLba + sector, m_device.get(), &got) || got <= 0) break;
    // Only the sectors that came: a shorter read moves on by what it held.
    got = std::min(got, ask);
    const uint32_t take = uint32_t(std::min<int64_t>(int64_t(got) * kSectorBytes - offset, wanted));
    std::memcpy(out + done, GetCdReadBuffer() + offset, take);
    done += take;
  }
  return done;
}

uint32_t CdAudioFile::ReadCdSectors(void* buffer, uint32_t count) {
  if (buffer == nullptr || !m_device) return 0;
  const uint32_t done = CopyBytes(m_position, static_cast<uint8_t*>(buffer), count);
  m_position += done;
  return done;
}

uint32_t CdAudioFile::Read(void* buffer, uint32_t count) { return ReadCdSectors(buffer, count); }

// The whole of `buffer` is filled: what could not be read becomes silence, and the result counts
// just the real sample frames. With 300 frames left and 1,000 asked for, a full read copies 1,200
// bytes, zeroes 2,800 and returns 300.
int32_t CdAudioFile::ReadSamplesAt(int64_t position, void* buffer, int32_t count) {
  if (buffer == nullptr || count <= 0 || !m_device) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t frames = GetNumSamples();
  const int64_t available = (position < 0 || position >= frames) ? 0 : std::min<int64_t>(count, frames - position);
  uint32_t got = 0;
  if (available > 0) got = CopyBytes(position * 4, out, uint32_t(available * 4));
  got -= got % 4;
  std::memset(out + got, 0, std::size_t(int64_t(count) * 4 - got));
  return int32_t(got / 4);
}

int32_t CdAudioFile::FillBufferWithSamplesUnbuffered(int64_t position, int32_t count, void* buffer,
                                                     uint32_t bufferSize, uint32_t, uint32_t* offset) {
  if (offset != nullptr) *offset = 0;
  if (buffer == nullptr || count < 0) return 0;
  // Four bytes a sample frame: a 4,096-byte buffer takes at most 1,024, whatever count says.
  count = int32_t(std::min<int64_t>(count, bufferSize / 4));
  return ReadSamplesAt(position, buffer, count);
}

bool CdAudioFile::SeekToSample(int64_t position) {
  // The end itself is a valid position; a read from there returns 0 bytes.
  if (position < 0 || position > GetNumSamples()) return false;
  m_position = position * 4;
  return true;
}
