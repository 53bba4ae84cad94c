// CdTrackTable: positions of the tracks of an audio CD from its table of contents,
// as the CD-ROM driver returns it. A sector holds 2352 bytes of raw audio (588
// stereo 16-bit samples); a second is 75 sectors, a minute 4500. Byte positions
// count from track 1's address zero, which lies 150 sectors (two seconds) after the
// start of the disc, so the byte of a sector is its sector times 2352 less the
// lead-in offset.
#pragma once

#include <cstddef>
#include <cstdint>

class CdTrackTable {
 public:
  static constexpr int32_t kSectorBytes = 2352;
  static constexpr int32_t kSectorsPerSecond = 75;
  static constexpr int32_t kSectorsPerMinute = 4500;
  static constexpr int32_t kDescriptors = 100;
  static constexpr int32_t kDescriptorBytes = 8;
  static constexpr size_t kTocBytes = 4 + kDescriptors * kDescriptorBytes;  // 804
  static constexpr int64_t kLeadInOffset = 150LL * kSectorBytes;           // 352800

  /// Copies the table of contents: `size` bytes of it, at most 804; the rest reads 0.
  CdTrackTable(const void* toc, size_t size);

  int32_t GetFirstTrackNumber() const { return m_toc[2]; }
  int32_t GetLastTrackNumber() const { return m_toc[3]; }
  /// Last track number - first track number + 1.
  int32_t GetTrackCount() const;

  /// Descriptor i's address; 0, 0, 0 when i is below 0 or above the last track number.
  void GetTrackStartMsf(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const;
  /// Descriptor i + 1's address (the next track's start or the lead-out); same rule.
  void GetTrackEndMsf(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const;
  int64_t GetTrackStartByte(int32_t i) const;
  int64_t GetTrackEndByte(int32_t i) const;
  int64_t GetTrackLengthBytes(int32_t i) const;
  void GetTrackDuration(int32_t i, int32_t* minutes, int32_t* seconds, int32_t* frames) const;
  int64_t GetSectorByte(int64_t sector) const;
  int64_t GetTrackStartSector(int32_t i) const;
  int64_t GetTrackEndSector(int32_t i) const;
  int64_t GetTrackLengthSectors(int32_t i) const;

 private:
  /// The address of descriptor `descriptor` when `i` passes the range rule, else 0, 0, 0.
  void ReadMsf(int32_t i, int32_t descriptor, int32_t* minutes, int32_t* seconds, int32_t* frames) const;

  uint8_t m_toc[kTocBytes];
  int64_t m_leadInOffset = kLeadInOffset;
};

/// The whole sectors of a byte count (signed division, toward zero).
int64_t BytesToCdSectors(int64_t bytes);

/// False when `slot` is outside 0..9; else whether entry `slot` of the ten is not -1.
bool IsSlotUsed(int32_t slot, const int32_t (&table)[10]);
