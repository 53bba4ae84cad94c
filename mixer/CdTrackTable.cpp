/*
 * Copies a raw table of contents into a fixed buffer and decodes addresses from it on demand.
 * Track addresses are read through ReadMsf, which does the bounds checks; start bytes are computed
 * from them, and ends, lengths, durations and sector numbers follow from those.
 */
#include "mixer/CdTrackTable.h"

#include <algorithm>
#include <cstring>

CdTrackTable::CdTrackTable(const void* toc, size_t size) {
  std::memset(m_toc, 0, sizeof m_toc);
  // The size is cut to the buffer, and a shorter table keeps the zeros written above. A null table
  // leaves the buffer all zero.
  if (toc != nullptr) std::memcpy(m_toc, toc, std::min(size, sizeof m_toc));
}

// Tracks 1 to 12 give 12 - 1 + 1 = 12; a zeroed table gives 1.
int32_t CdTrackTable::GetTrackCount() const { return GetLastTrackNumber() - GetFirstTrackNumber() + 1; }

void CdTrackTable::ReadMsf(int32_t i, int32_t descriptor, int32_t* minutes, int32_t* seconds,
                           int32_t* frames) const {
  // The table holds 100 descriptors: a last track number of 99 or more (or a damaged
  // header) must not lead past them, so a descriptor outside the table reads as 0.
  int32_t m = 0, s = 0, f = 0;
  // The track rule tests i and the table limit tests descriptor. With a last track number of 99,
  // the start of i = 99 reads descriptor 99, but its end asks for descriptor 100 and gets 0, 0, 0.
  if (i >= 0 && i <= GetLastTrackNumber() && descriptor >= 0 && descriptor < kDescriptors) {
    // Descriptor 2 begins at byte 4 + 2 * 8 = 20, so its minutes, seconds and frames are bytes 25,
    // 26 and 27.
    const uint8_t* d = m_toc + 4 + static_cast<size_t>(descriptor) * kDescriptorBytes;
    m = d[5];
    s = d[6];
    f = d[7];
  }
  if (minutes != nullptr) *minutes = m;
  if (seconds != nullptr) *seconds = s;
  if (frames != nullptr) *frames = f;
}

void CdTrackTable::GetTrackStartMsf(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const {
  ReadMsf(i, i, minutes, seconds, frames);
}

void CdTrackTable::GetTrackEndMsf(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const {
  ReadMsf(i, i + 1, minutes, seconds, frames);
}

int64_t CdTrackTable::GetTrackStartByte(int32_t i) const {
  int32_t m, s, f;
  GetTrackStartMsf(i, &m, &s, &f);
  // An address of 0:02:00 is sector 150, which becomes byte 0 once the lead-in is taken off. An
  // index that fails the range rule reads as sector 0 and gives -352800.
  const int64_t sector = int64_t{m} * kSectorsPerMinute + int64_t{s} * kSectorsPerSecond + f;
  return sector * kSectorBytes - m_leadInOffset;
}

// Here the range rule falls on i + 1, while GetTrackEndMsf applies it to i. With a last track
// number of 12, i = 12 gives -352800 here, but GetTrackEndMsf still reads descriptor 13.
int64_t CdTrackTable::GetTrackEndByte(int32_t i) const {
  // i + 1 in 64 bits' reach: the largest index is refused by the range rule anyway.
  return i == INT32_MAX ? GetTrackStartByte(-1) : GetTrackStartByte(i + 1);
}

int64_t CdTrackTable::GetTrackLengthBytes(int32_t i) const { return GetTrackEndByte(i) - GetTrackStartByte(i); }

void CdTrackTable::GetTrackDuration(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const {
  constexpr int64_t kSecondBytes = int64_t{kSectorsPerSecond} * kSectorBytes;
  constexpr int64_t kMinuteBytes = 60 * kSecondBytes;
  // A length of 4600 sectors, 10819200 bytes, splits into 1 minute (4500 sectors), 1 second (75)
  // and 25 frames.
  const int64_t length = GetTrackLengthBytes(i);
  const int64_t m = length / kMinuteBytes;
  const int64_t s = (length % kMinuteBytes) / kSecondBytes;
  const int64_t f = (length % kMinuteBytes % kSecondBytes) / kSectorBytes;
  if (minutes != nullptr) *minutes = static_cast<int32_t>(m);
  if (seconds != nullptr) *seconds = static_cast<int32_t>(s);
  if (frames != nullptr) *frames = static_cast<int32_t>(f);
}

int64_t CdTrackTable::GetSectorByte(int64_t sector) const { return sector * kSectorBytes - m_leadInOffset; }

int64_t CdTrackTable::GetTrackStartSector(int32_t i) const {
  // Adding the lead-in back makes the count a whole number of sectors again, so the division drops
  // nothing.
  return (GetTrackStartByte(i) + m_leadInOffset) / kSectorBytes;
}

int64_t CdTrackTable::GetTrackEndSector(int32_t i) const {
  return (GetTrackEndByte(i) + m_leadInOffset) / kSectorBytes;
}

int64_t CdTrackTable::GetTrackLengthSectors(int32_t i) const { return GetTrackLengthBytes(i) / kSectorBytes; }

int64_t BytesToCdSectors(int64_t bytes) { return bytes / CdTrackTable::kSectorBytes; }

bool IsSlotUsed(int32_t slot, const int32_t (&table)[10]) {
  if (slot < 0 || slot > 9) return false;
  // Only -1 marks a free slot; 0 counts as used.
  return table[slot] != -1;
}
