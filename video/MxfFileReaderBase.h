// MxfFileReaderBase: what the video sources need of an MXF file reader.
//
// The reader of the foreign-media subsystem implements this interface and installs its
// factory at start-up; until one is installed, Create gives no reader and MXF sources
// do not open. The reader finds the picture tracks of a file, gives the byte offset and
// size of each edit unit, and builds the index database that maps a track's MPEG-2
// elementary stream onto the runs of bytes that hold it in the file. The threads that
// read a file's sources ask its reader at once: its operations must be safe to call
// concurrently.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"

/// One run of elementary-stream bytes in the file (24 bytes when stored).
struct MpegIndexEntry {
  int64_t fileOffset = 0;
  uint32_t length = 0;
  uint32_t reserved = 0;
  int64_t streamPosition = 0;
};

/// The runs of one elementary stream, in stream order, and the stream's total length.
struct MpegIndexDatabase {
  std::vector<MpegIndexEntry> entries;
  int64_t streamLength = 0;
  /// The entry that holds stream position `position`, or -1.
  int64_t Find(int64_t position) const;
  /// Whether the runs follow each other from position 0 without gaps up to the length.
  bool IsConsistent() const;
};

/// Edit rate of a track: numerator, denominator and the drop-frame flag.
struct MxfEditRate {
  int32_t numerator = 0;
  int32_t denominator = 0;
  int32_t dropFrame = 0;
};

class MxfFileReaderBase : public VObject {
 public:
  static constexpr int32_t kPicture = 1;
  static constexpr int32_t kSound = 0;

  using Factory = Ptr<MxfFileReaderBase> (*)();
  /// A new reader from the installed factory; none without one.
  static Ptr<MxfFileReaderBase> Create();
  /// Installs (or with nullptr removes) the factory; the previous one.
  static Factory SetFactory(Factory factory);

  /// Whether an MPEG pattern code is one of the long-GOP patterns (9, 13, 20, 24, 41,
  /// 45, 49, 51) or one of the intra-only ones (2 to 7).
  static bool IsLongGopPattern(int32_t pattern);
  static bool IsIntraOnlyPattern(int32_t pattern) { return pattern >= 2 && pattern <= 7; }

  virtual bool Open(const char16_t* path) = 0;
  virtual bool IsReady() = 0;
  /// Essences of a kind (kPicture, kSound).
  virtual int32_t GetEssenceCount(int32_t kind) = 0;
  virtual bool GetOffsetOfEditUnit(int32_t track, int32_t essence, int64_t editUnit, int64_t* offset,
                                   int64_t* size) = 0;
  /// The `index`th track of a kind; false when there is none.
  virtual bool FindTrack(int32_t kind, int32_t index, int32_t* track, int32_t* essence) = 0;
  virtual MxfEditRate GetEditRate(int32_t track, int32_t essence) = 0;
  virtual int64_t GetEditUnitCount(int32_t track, int32_t essence) = 0;
  virtual bool IsTrackUsable(int32_t track, int32_t essence) = 0;
  virtual int32_t GetMpegPattern(int32_t track, int32_t essence) = 0;
  /// Makes the track the one the index database describes.
  virtual bool SelectEssenceTrack(int32_t track, int32_t essence) = 0;
  /// Builds the index database of the selected track's elementary stream; false when it
  /// cannot, with `stopped` set when the user stopped it.
  virtual bool GenerateIndexDatabase(int32_t track, int32_t essence, MpegIndexDatabase& database, bool* stopped) = 0;
  /// The database kept beside the media file; false when the file is missing or stale.
  virtual bool LoadIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath,
                                 MpegIndexDatabase& database) = 0;
  virtual bool SaveIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath,
                                 const MpegIndexDatabase& database) = 0;
};
