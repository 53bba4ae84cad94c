// MxfFileReader: our own reader of MXF files (KLV with BER lengths, partitions, the
// primer pack, header metadata and index table segments).
//
// Opening walks every KLV of the file once, keeping the header metadata sets and the
// place of every essence element; nothing from the file is used before it has been
// checked against the file's length and the limits below, so a damaged or hostile file
// gives a clear error (`GetError`) and never a large allocation. The top-level source
// packages (file packages, the ones that describe essence) become essences in content
// storage order; their picture and sound tracks become track records.
//
// Sound is presented as WAV data: edit unit 0 of a sound track starts with a RIFF
// header made from its descriptor, and AES3 elements of D-10 files are unpacked to
// little-endian PCM, so that the edit units of a track read in order form a WAV file.
// The offsets and sizes answered by GetOffsetOfEditUnit are those of the payload as
// stored in the file.
//
// Every operation is safe to call from several threads; ReadAnEditUnit's pointer lives
// in one of three cache slots, so a caller that keeps it across further reads holds
// GetLock for that time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "video/MxfFileReaderBase.h"

/// A start timecode: frames since midnight at a rounded base, with the drop flag.
struct MxfTimecode {
  int64_t frames = 0;
  int32_t base = 0;
  bool drop = false;
  /// "HH:MM:SS:FF" (";" before the frames when dropping).
  std::string ToText() const;
};

/// One track of a package, as the players need it.
struct MxfTrackRecord {
  int32_t channels = 1;
  int32_t bytesPerSample = 0;
  int32_t sampleRate = 0;
  int32_t waveDataOffset = 0;
  bool isDv = false;
  bool isMpeg = false;
  bool isBroadcastWave = false;
  bool isAes3 = false;
  int64_t duration = 0;  // edit units
  int32_t mediaKind = -1;  // 0 sound, 1 picture, -1 unknown
  int64_t totalSamples = 0;

  // What the file says about the track.
  int32_t essenceCode = 2;
  int32_t essenceSubKind = 0;
  uint32_t trackId = 0;
  uint32_t trackNumber = 0;
  std::string name;
  MxfEditRate editRate;
  int64_t origin = 0;
  std::array<uint8_t, 16> pictureCoding{};
  bool hasPictureCoding = false;
  int32_t quantizationBits = 0;
  int32_t blockAlign = 0;

  // Where its edit units lie: one (offset, size) per unit, or one clip-wrapped run.
  std::vector<int64_t> unitOffsets;
  std::vector<int64_t> unitSizes;
  bool clipWrapped = false;
  int64_t clipOffset = 0;
  int64_t clipSize = 0;
  int64_t clipUnitSize = 0;  // constant edit-unit size of a clip-wrapped picture track
  /// Sound: the first sample of every edit unit, and one past the last (units + 1).
  std::vector<int64_t> sampleStarts;
  bool d10Aes3 = false;  // AES3 elements (D-10) unpacked to PCM when read
};

/// The tracks of one top-level source package.
struct MxfEssenceRecord {
  std::string packageUmid;
  std::vector<MxfTrackRecord> tracks;
};

class MxfFileReader : public MxfFileReaderBase {
 public:
  /// No MPEG picture coding known.
  static constexpr int32_t kNoMpegPattern = 100000;
  /// Limits on what a file may ask of the reader.
  static constexpr int64_t kMaxSetSize = 1 << 20;             // one metadata set or primer pack
  static constexpr int64_t kMaxIndexSegmentSize = 64 << 20;  // one index table segment
  static constexpr int64_t kMaxEditUnitSize = 256 << 20;     // one edit unit read into memory
  static constexpr int32_t kMaxTracks = 256;

  MxfFileReader();
  ~MxfFileReader() override;
  const char* GetClassName() const override { return "MxfFileReader"; }

  static Ptr<MxfFileReader> Create();
  /// Makes MxfFileReaderBase::Create give readers of this class.
  static void InstallFactory();

  // MxfFileReaderBase ---------------------------------------------------------------
  bool Open(const char16_t* path) override;
  bool IsReady() override { return IsOpen(); }
  int32_t GetEssenceCount(int32_t kind) override { return GetTrackCount(kind); }
  bool GetOffsetOfEditUnit(int32_t track, int32_t essence, int64_t editUnit, int64_t* offset, int64_t* size) override;
  bool FindTrack(int32_t kind, int32_t index, int32_t* track, int32_t* essence) override;
  MxfEditRate GetEditRate(int32_t track, int32_t essence) override;
  int64_t GetEditUnitCount(int32_t track, int32_t essence) override;
  bool IsTrackUsable(int32_t track, int32_t essence) override;
  int32_t GetMpegPattern(int32_t track, int32_t essence) override;
  bool SelectEssenceTrack(int32_t track, int32_t essence) override;
  bool GenerateIndexDatabase(int32_t track, int32_t essence, MpegIndexDatabase& database, bool* stopped) override;
  bool LoadIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath, MpegIndexDatabase& database) override;
  bool SaveIndexDatabase(const char16_t* indexPath, const char16_t* mediaPath,
                         const MpegIndexDatabase& database) override;

  // The reader's own ---------------------------------------------------------------
  bool IsOpen() const { return m_open; }
  /// Why the last Open failed ("" when it did not).
  const std::string& GetError() const { return m_error; }
  const std::u16string& GetFileName() const { return m_path; }
  const std::string& GetOperationalPattern() const { return m_operationalPattern; }
  int32_t GetTrackCount(int32_t kind) const;
  const std::vector<MxfEssenceRecord>& GetEssences() const { return m_essences; }
  /// The track record, or null (logged) for an index outside the tables.
  const MxfTrackRecord* GetTrack(int32_t essence, int32_t track) const;
  /// 0 sound, 1 picture, -1 unknown or an invalid track.
  int32_t GetTrackKind(int32_t essence, int32_t track) const;
  bool HasTimecode() const { return m_hasTimecode; }
  MxfTimecode GetStartTimecode() const { return m_timecode; }
  /// The label the essence code is known by ("DV SMPTE", "Broadcast Wave" ...).
  static const char* EssenceLabel(int32_t code, int32_t subKind);

  /// The lock a caller holds while it uses a pointer from ReadAnEditUnit.
  std::recursive_mutex& GetLock() const { return m_lock; }
  /// The edit unit as presented (see the header comment): with `raw` the whole unit
  /// (edit unit 0 of a sound track with its WAV header) and no cache entry; otherwise
  /// sample data only, kept in one of three cache slots. False past the end of the
  /// track, for an invalid track or when the file cannot be read.
  bool ReadAnEditUnit(int32_t essence, int32_t track, int64_t editUnit, const uint8_t** data, int32_t* length,
                      bool raw);
  /// The edit unit that holds sample `position` of a sound track and the samples of it
  /// before the position; false past the end.
  bool FindSampleInTrack(int32_t essence, int32_t track, int64_t position, int64_t* editUnit, int64_t* skip) const;
  /// Whether every edit unit of the track starts where the one before ends.
  bool IsTrackContiguous(int32_t essence, int32_t track) const;
  /// Reads `size` bytes at `offset` of the file; false when short.
  bool ReadAt(int64_t offset, void* buffer, int64_t size) const;

 private:
  struct Slot {
    int32_t essence = -1;
    int32_t track = -1;
    int64_t editUnit = -1;
    int32_t length = 0;
    std::vector<uint8_t> data;
  };
  bool OpenFile(const char16_t* path);
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool BuildWaveHeader(const MxfTrackRecord& record, std::vector<uint8_t>& out) const;
  bool ReadPresented(int32_t essence, int32_t track, int64_t editUnit, std::vector<uint8_t>& out);
  void ReadWaveFileHeaders();
  MxfTrackRecord* TrackAt(int32_t essence, int32_t track);

  mutable std::recursive_mutex m_lock;
  int m_fd = -1;
  int64_t m_fileLength = 0;
  bool m_open = false;
  std::string m_error;
  std::u16string m_path;
  std::string m_operationalPattern;
  std::vector<MxfEssenceRecord> m_essences;
  bool m_hasTimecode = false;
  MxfTimecode m_timecode;
  std::array<Slot, 3> m_slots;
  int32_t m_nextSlot = 0;
  int32_t m_selectedTrack = -1;
  int32_t m_selectedEssence = -1;
};
