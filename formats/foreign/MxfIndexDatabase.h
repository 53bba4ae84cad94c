// MxfIndexDatabase: the runs of one picture track's payloads as one byte stream, and
// its ".fif" file beside the media file.
//
// A ".fif" file is a 48-byte header (the magic "fMIF", header size 48, entry count,
// 0, the stream's total length, the file's own length 48 + 24 x N, the media file's
// length and DOS date and time when the index was built, entry size 24; little-endian)
// and then one 24-byte entry per edit unit: file offset, size, stream position.
// Load accepts a file only when every field agrees with the file itself and with the
// media file as it is now; anything else (missing, truncated, another version, a
// media file since changed) fails quietly and the caller rebuilds. Save writes beside
// the target and renames over it, so a failed save leaves the earlier file as it was.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "video/MxfFileReaderBase.h"

class MxfIndexDatabase {
 public:
  static constexpr int32_t kHeaderSize = 48;
  static constexpr int32_t kEntrySize = 24;

  /// The ".fif" path of a media file: its folder and name with the extension ".fif".
  static std::u16string GetIndexFileName(const std::u16string& mediaPath);

  bool Load(const char16_t* fifPath, const char16_t* mediaPath);
  bool Save(const char16_t* fifPath, const char16_t* mediaPath) const;
  /// The entry whose bytes hold stream `position`, or -1. Sequential look-ups cost one
  /// or two comparisons.
  int32_t FindEntry(int64_t position);

  const MpegIndexDatabase& GetDatabase() const { return m_db; }
  void SetDatabase(const MpegIndexDatabase& db) {
    m_db = db;
    m_cursor = 0;
  }
  int64_t GetTotalLength() const { return m_db.streamLength; }
  int32_t GetCount() const { return int32_t(m_db.entries.size()); }

 private:
  bool Holds(int32_t index, int64_t position) const {
    const MpegIndexEntry& e = m_db.entries[std::size_t(index)];
    return position >= e.streamPosition && position < e.streamPosition + int64_t(e.length);
  }

  MpegIndexDatabase m_db;
  std::mutex m_lock;
  int32_t m_cursor = 0;
};
