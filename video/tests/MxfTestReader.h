// A small MXF reader of the tests' own: edit units and elementary-stream runs placed in
// a plain file at offsets the test chooses, answered through the MxfFileReaderBase
// interface, with counts of the questions asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/NativePath.h"
#include "video/MxfFileReaderBase.h"

class MxfTestReader : public MxfFileReaderBase {
 public:
  struct Unit {
    int64_t offset = 0;
    int64_t size = 0;
  };

  std::vector<Unit> units;     // edit units of the one picture track
  MpegIndexDatabase database;  // runs of the elementary stream
  int32_t pattern = 3;         // intra-only
  int32_t pictures = 1;
  int32_t sounds = 0;
  bool failLookups = false;
  int64_t lastOffset = -2;  // the offset given for the last edit unit (-2: the true one)

  // Counted from every thread that reads through the reader.
  std::atomic<int64_t> lookups{0};
  std::atomic<int64_t> generated{0};
  std::atomic<int64_t> saved{0};
  std::atomic<bool> open{false};

  MxfTestReader() = default;
  /// The same file and answers, with fresh counts.
  MxfTestReader(const MxfTestReader& other)
      : units(other.units), database(other.database), pattern(other.pattern), pictures(other.pictures),
        sounds(other.sounds), failLookups(other.failLookups), lastOffset(other.lastOffset), open(other.open.load()) {}

  bool Open(const char16_t*) override {
    open = true;
    return true;
  }
  bool IsReady() override { return open; }
  int32_t GetEssenceCount(int32_t kind) override { return kind == kPicture ? pictures : sounds; }
  bool GetOffsetOfEditUnit(int32_t, int32_t, int64_t unit, int64_t* offset, int64_t* size) override {
    ++lookups;
    if (failLookups || unit < 0 || unit >= int64_t(units.size())) return false;
    *offset = units[std::size_t(unit)].offset;
    *size = units[std::size_t(unit)].size;
    if (unit + 1 == int64_t(units.size()) && lastOffset != -2) *offset = lastOffset;
    return true;
  }
  bool FindTrack(int32_t kind, int32_t index, int32_t* track, int32_t* essence) override {
    if (kind != kPicture || index != 0 || pictures == 0) return false;
    *track = 2;
    *essence = 1;
    return true;
  }
  MxfEditRate GetEditRate(int32_t, int32_t) override { return {25, 1, 0}; }
  int64_t GetEditUnitCount(int32_t, int32_t) override { return int64_t(units.size()); }
  bool IsTrackUsable(int32_t track, int32_t essence) override { return track == 2 && essence == 1; }
  int32_t GetMpegPattern(int32_t, int32_t) override { return pattern; }
  bool SelectEssenceTrack(int32_t track, int32_t essence) override { return IsTrackUsable(track, essence); }
  bool GenerateIndexDatabase(int32_t, int32_t, MpegIndexDatabase& db, bool* stopped) override {
    ++generated;
    if (stopped != nullptr) *stopped = false;
    db = database;
    return !database.entries.empty();
  }
  // The tests' own index file: "fMIF", the entry count, the stream length, the entries.
  bool LoadIndexDatabase(const char16_t* indexPath, const char16_t*, MpegIndexDatabase& db) override {
    std::ifstream in(plat::ToNativePath(std::u16string_view(indexPath)), std::ios::binary);
    char magic[4] = {};
    int64_t count = 0;
    if (!in.read(magic, 4) || std::memcmp(magic, "fMIF", 4) != 0) return false;
    in.read(reinterpret_cast<char*>(&count), 8).read(reinterpret_cast<char*>(&db.streamLength), 8);
    if (!in || count < 0 || count > 1000000) return false;
    db.entries.resize(std::size_t(count));
    in.read(reinterpret_cast<char*>(db.entries.data()), std::streamsize(count * sizeof(MpegIndexEntry)));
    return bool(in);
  }
  bool SaveIndexDatabase(const char16_t* indexPath, const char16_t*, const MpegIndexDatabase& db) override {
    ++saved;
    std::ofstream out(plat::ToNativePath(std::u16string_view(indexPath)), std::ios::binary);
    const int64_t count = int64_t(db.entries.size());
    out.write("fMIF", 4).write(reinterpret_cast<const char*>(&count), 8);
    out.write(reinterpret_cast<const char*>(&db.streamLength), 8);
    out.write(reinterpret_cast<const char*>(db.entries.data()), std::streamsize(count * sizeof(MpegIndexEntry)));
    return bool(out);
  }
};
