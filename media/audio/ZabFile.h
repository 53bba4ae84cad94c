// ZabFile: the program's own container for recorded audio (".zab"; the older ".s24"
// form starts with a 64 KiB leader).
//
// One disk file holds any number of recordings ("entries"), each a contiguous run of
// interleaved samples listed in a table of contents (TOC):
//
//   leader (optional)   0                      65,536 bytes: "ZAB24UF1", the guid x 510
//   header              0, or 65,536           1024 bytes, "ZAB_V001" ... "zab_v001"
//   TOC                 1024, or 66,560        64-byte TOC header + 64-byte entries,
//                                              1 MiB reserved when created
//   data                after the TOC area     each entry starts 4096 bytes after a
//                                              128 KiB boundary
//
// All fields are little-endian. Header and TOC on disk describe the completed entries
// only: a recording cut short before CloseRecording leaves its bytes in the file but
// no entry. They are written when a recording starts (with room for its entry) and
// again when it closes, so closing a take needs no new space on the disk. A TOC read from a file is checked against the bytes that back it before
// any entry is handed out.
//
// One thread at a time uses a ZabFile (a sink's writer thread while recording).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class SegmentedAudioFile;
struct SoundFileInfo;

/// The 24-bit cookie of a memory block: CRC-24 with polynomial 0x800063, register
/// starting with all bits set, most significant bit first, complemented at the end;
/// the top byte of the result is 0.
uint32_t ComputeCookieCrc(const void* data, uint64_t bytes);

/// One TOC entry as held in memory (64 bytes on disk).
struct ZabEntry {
  enum Type : uint8_t { kAudioLittleEndian = 0, kAudioBigEndian = 1, kVideoFirst = 64, kVideoLast = 68 };
  int64_t offset = 0;          ///< file offset of the first sample
  int64_t bytes = 0;           ///< bytes of sample data
  uint32_t dosDateTime = 0;    ///< creation date (high 16 bits) and time (low 16 bits)
  uint8_t type = 0;
  uint8_t rateCode = 0;
  uint8_t bytesPerSample = 0;  ///< 4 means 32-bit float
  uint8_t channels = 0;
  int64_t startTime = 0;       ///< PTU
  int32_t trackNumber = 0;     ///< 0 to 1023

  bool IsAudio() const { return type == kAudioLittleEndian || type == kAudioBigEndian; }
  bool IsVideo() const { return type >= kVideoFirst && type <= kVideoLast; }
};

class ZabFile : public DFile {
 public:
  static constexpr int32_t kLeaderSize = 65536;
  static constexpr int32_t kHeaderSize = 1024;
  static constexpr int32_t kTocHeaderSize = 64;
  static constexpr int32_t kEntrySize = 64;
  static constexpr int32_t kTocCapacity = 1048576;
  static constexpr int64_t kRecordingAlignment = 131072;
  static constexpr int64_t kRecordingLead = 4096;
  static constexpr int64_t kPtuPerSecond = 14112000000000LL;
  static constexpr uint8_t kUnknownRateCode = 255;

  ZabFile();
  ~ZabFile() override;

  /// Creates a new container at `path` (an existing file is replaced), with a leader
  /// when asked. Only the leader is written now; header and TOC reach the disk with
  /// the first CloseRecording.
  bool CreateNew(const char16_t* path, bool withLeader);
  /// Opens an existing container for reading and writing and loads header and TOC.
  bool OpenExisting(const char16_t* path);

  bool ReadHeader();
  bool ReadToc();
  bool WriteHeader();
  bool WriteToc();

  /// Starts a new entry at the next aligned position, writing header and table as
  /// they stand. False (and no entry) when the rate has no code, the table is full or
  /// the file cannot be extended.
  bool OpenNewAudioRecording(bool littleEndian, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels,
                             int32_t trackNumber);
  /// Appends `frames` frames of the open entry's format. On a failed write the entry
  /// keeps the whole frames that reached the file.
  bool WriteAudio(const void* samples, int64_t frames);
  /// Finishes the open entry: TOC and header written.
  bool CloseRecording();
  /// Drops the open entry; its bytes stay in the file unlisted.
  bool AbortRecording();
  /// The open entry's track number when `n` is at most 1023 (true); else 0, false.
  bool SetEntryTrackNumber(int32_t n);

  /// Entry `i`, null when out of range.
  const ZabEntry* GetEntry(int32_t i) const;
  int32_t GetEntryCount() const { return int32_t(m_entries.size()); }
  const ZabEntry* GetOpenEntry() const { return m_openEntry < 0 ? nullptr : &m_entries[size_t(m_openEntry)]; }
  int32_t GetFreeTocEntries() const;
  uint64_t GetMaxContainerBytes() const;
  uint64_t GetRecordingSpace() const;
  uint64_t AvailableRecordingBytesOnDisk() const;
  /// The drive of the container's path ("M:"), in a temporary text buffer of the
  /// calling thread; a native path gives the letter that maps its folder. "Unknown"
  /// without a path or a drive.
  const char16_t* GetVolumeName() const;
  int64_t GetContainerSize() const { return m_containerSize; }
  int64_t GetWritePosition() const { return m_writePosition; }

  /// Opens `reader` on entry `i` through this container's handle.
  bool AttachEntry(int32_t i, SegmentedAudioFile& reader);
  /// Describes an audio entry; false (record untouched) for a video entry.
  static bool EntryToSoundFileInfo(const ZabEntry& entry, SoundFileInfo& info);
  void DumpToc() const;

  /// Whether `path` opens as a container; with `requireCompatible` it must also carry
  /// the older-engine flag. Fills the guid and the entry count when asked.
  static bool IsAZabFile(const char16_t* path, bool requireCompatible, MediaGuid* guid, int32_t* entryCount);

  static uint8_t RateToCode(uint32_t rate);
  /// The rate of a code as a fraction; an unknown code logs and gives 48000.
  static void CodeToRate(uint8_t code, int32_t& numerator, int32_t& denominator);
  /// The rate of a code as a whole number (44,056 for code 7).
  static uint32_t CodeToWholeRate(uint8_t code);

  // Header fields ----------------------------------------------------------------------
  MediaGuid GetGuid() const;
  uint32_t GetCookie() const;
  bool HasLeader() const;
  bool IsOlderEngineCompatible() const;
  int64_t GetTocOffset() const;
  int32_t GetTocDataSize() const;
  int32_t GetTocCapacity() const;
  int32_t GetAudioEntryCount() const;
  int32_t GetVideoEntryCount() const;
  bool IsHeaderValid() const;
  bool IsTocHeaderValid() const;
  bool IsTocLoaded() const { return m_tocLoaded; }
  const std::u16string& GetPath() const { return m_path; }

  /// Encodes and decodes one 64-byte TOC entry.
  static void EncodeEntry(const ZabEntry& entry, uint8_t* out);
  static ZabEntry DecodeEntry(const uint8_t* in);

 protected:
  /// Rounds the container size up to `alignment`, writing zeros; the new size, 0 on failure.
  int64_t MakeFileSizeAligned(int64_t alignment);
  /// Writes header and table as they stand and a zeroed record after the last entry;
  /// false when the table is full or the writes fail.
  bool ReserveTocRecord();
  bool ReadAt(int64_t position, void* buffer, uint32_t count);
  bool WriteAt(int64_t position, const void* buffer, uint64_t count);
  void SetDefaults();

  std::u16string m_path;
  bool m_tocLoaded = false;
  uint8_t m_header[kHeaderSize];
  uint8_t m_tocHeader[kTocHeaderSize];
  std::vector<ZabEntry> m_entries;
  int64_t m_containerSize = 0;
  int64_t m_writePosition = 0;
  int32_t m_openEntry = -1;
  int64_t m_sizeBeforeRecording = -1;  // the container's length before the open take
};

/// A container that can be held in lists of Ptr handles.
class ZabFileVObject : public ZabFile, public VObject {
 public:
  const char* GetClassName() const override { return "ZabFileVObject"; }
};
