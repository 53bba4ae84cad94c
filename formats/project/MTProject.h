// MTProject: one MT project file (the multitrack project format of the earlier KWL
// product line) held in memory over a file that its owner opens.
//
// The file is a block file: a prefix at fixed positions (header, EXTFILE table, TRACK
// table, AUX block, SAT, MARK area) and behind it fixed-size blocks; the EDL, the WAVE
// table, the OBJECT descriptors, every embedded object and the project's own audio
// each occupy the block runs of a segment list. The store loads and saves the areas
// selectively, lays out a new file, allocates blocks, maps waves to the sound
// descriptions through which the media store reads them, and copies embedded objects
// in and out.
//
// Records are held in host order (MTRecords.h converts them field by field); reserved
// bytes are kept from load to save. EDL and MARK links are kept as the address values
// the file holds (relative to the EDL base and the MARK base), so a loaded file is
// written back with the bases it was read with.
//
// Everything read from a file is checked before use: sizes, counts, offsets and runs
// that lie outside the file or the format's limits fail the load with a "read error"
// or "range error" line and allocate nothing the file cannot fill.
//
// Every operation logs under its own name and answers false, -1 or a short capacity;
// nothing is thrown. One thread at a time uses a store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// Bytes that a resize leaves unset: the large tables are read over whole.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class DFile;
class TimeDomain;
class MediaGuid;
struct SoundFileInfo;

class MTProject {
 public:
  // Areas of LoadProject and SaveProject.
  static constexpr int32_t kHeader = 0x001;
  static constexpr int32_t kExtfile = 0x002;
  static constexpr int32_t kTrack = 0x004;
  static constexpr int32_t kEdl = 0x008;
  static constexpr int32_t kWave = 0x010;
  static constexpr int32_t kSat = 0x020;
  static constexpr int32_t kMark = 0x040;
  static constexpr int32_t kAux = 0x080;
  static constexpr int32_t kObject = 0x100;
  static constexpr int32_t kAll = -1;

  // File types of EXTFILE entries, from the file name's extension.
  static constexpr int32_t kTypeMT = 0;
  static constexpr int32_t kTypeOMF = 1;
  static constexpr int32_t kTypeWAV = 2;
  static constexpr int32_t kTypeS24 = 5;
  static constexpr int32_t kTypeAIF = 7;
  static constexpr int32_t kTypeZAB = 8;
  static constexpr int32_t kTypeUnknown = 255;

  /// Borrows `file` (open by the owner for as long as the store uses it).
  explicit MTProject(DFile* file);
  ~MTProject();
  MTProject(const MTProject&) = delete;
  MTProject& operator=(const MTProject&) = delete;

  // Whole file -----------------------------------------------------------------------
  /// Loads the header and then the areas of `flags` (EDL brings TRACK, OBJECT brings
  /// AUX). False after any failure, with everything freed.
  bool LoadProject(int32_t flags);
  /// Writes the areas of `flags` (EDL brings the header and TRACK); with the header
  /// the file's length is set first. False and "SaveProject: ERROR!" after the first
  /// area that fails.
  bool SaveProject(int32_t flags);
  /// A new, empty project for `tracks` tracks (1 to 96) at the current time domain's
  /// rates; the track count becomes the version's (24, 48 or 96).
  bool InitialiseProject(int32_t tracks);
  /// Lays every block area out again from block 0 (Save As).
  bool ReallocateSpace();
  /// Stores the sample rate and frame rate of `domain`; false with "Incompatible Frame
  /// Rate" for a rate this format cannot hold.
  bool SetRates(const TimeDomain& domain);
  /// The size check of the save path.
  bool CheckDimensions(int32_t tracks, int32_t clips);
  /// The clips a project of `tracks` tracks holds; 0 for a track count it cannot have.
  static int32_t GetMaximumAudioClips(int32_t tracks);
  /// The blocks the file can address, 0 without a header.
  uint32_t MaxFileSpace() const;
  /// Frees everything.
  void Free();

  // Version and rates ----------------------------------------------------------------
  /// The track count of a version: 24 for 18 to 255, else its high byte when 24, 48 or
  /// 96, else 0.
  static int32_t TracksOfVersion(uint32_t version);
  static bool IsVersionSupported(uint32_t version);
  /// The header's frame-rate kind of a frame-rate code, -1 when it has none; and back.
  static int32_t KindOfFrameRate(int32_t frc);
  static int32_t FrameRateOfKind(int32_t kind);
  /// The file type of a name's extension (kTypeUnknown for any other).
  static int32_t FileTypeOf(const std::u16string& path);

  bool HasHeader() const { return !m_header.empty(); }
  uint32_t GetVersion() const { return m_version; }
  int32_t GetTrackCount() const { return m_trackCount; }
  int32_t GetFrameRateCode() const { return m_frc; }
  int32_t GetSampleRate() const { return m_sampleRateNumerator; }
  uint32_t GetCookie() const;
  uint32_t GetBlockSize() const;
  uint32_t GetBlockBase() const;
  uint32_t GetNextFreeBlock() const;
  int32_t GetWaveCount() const { return m_waveCount; }
  int32_t GetWaveMaximum() const { return m_waveMaximum; }
  int32_t GetEdlRecordCount() const { return m_edlRecords; }
  int32_t GetEdlMaximum() const { return m_edlMaximum; }
  int32_t GetObjectCount() const { return m_objectCount; }
  int32_t GetMarkRecordCount() const { return m_markRecords; }
  bool HasMarks() const { return m_markRecords > 0; }

  /// The records as held (host order); null when absent or out of range.
  uint8_t* Header() { return m_header.empty() ? nullptr : m_header.data(); }
  uint8_t* Aux() { return m_aux.empty() ? nullptr : m_aux.data(); }
  uint8_t* Extfile(int32_t number);  ///< by file number 1 to 255, in use or not
  uint8_t* Track(int32_t index);
  uint8_t* Wave(int32_t index);
  uint8_t* Mark(int32_t record);
  uint8_t* Object(int32_t index);
  uint8_t* EdlRecord(int32_t index);
  const uint8_t* Sat() const { return m_sat.empty() ? nullptr : m_sat.data(); }
  uint32_t SatSize() const { return uint32_t(m_sat.size()); }

  // Space ------------------------------------------------------------------------------
  /// Grows the area of a segment list to hold `bytes`: the last run is lengthened
  /// when it ends at the next free block, then runs of at most 255 blocks are
  /// appended. Answers the area's capacity (`bytes` when everything was added).
  uint32_t SSetSize(uint8_t* list, int32_t segments, uint32_t bytes);
  /// Moves an area to the end of the allocated blocks, keeping at least its size.
  bool Reallocate(uint8_t* list, int32_t segments, uint32_t bytes, const char* name);
  /// The bytes the runs of a segment list hold.
  uint64_t Capacity(const uint8_t* list, int32_t segments) const;

  // EDL --------------------------------------------------------------------------------
  /// Zeroes the EDL, chains the clip records into the free list and links the tracks.
  void ResetEDL();
  uint32_t EdlAddress(int32_t record) const;
  /// The record an EDL link names, -1 for 0 or a link outside the EDL.
  int32_t EdlIndex(uint32_t link) const;
  /// Takes the first record of the free list; -1 ("No free Clip") when it is empty.
  int32_t GetFreeClip();
  /// Links clip record `clip` (its start at 18 and stop at 22 set) into track
  /// `track`'s start order (after clips of an equal start) and stop order.
  bool InsertClip(int32_t track, int32_t clip);

  // Waves ------------------------------------------------------------------------------
  /// The index of wave (local index, file number), -1 when there is none.
  int32_t GetWave(int32_t local, int32_t file);
  /// The first free WAVE entry, growing the table by 256 when needed; -1 when full.
  int32_t GetFreeWave();
  /// A wave of `file` (an EXTFILE number, in use) with `local` index from a sound
  /// description; its index, or -1.
  int32_t CreateWave(int32_t file, int32_t local, const SoundFileInfo& map);
  /// Reads the one WAVE entry `wave` of a project loaded with its header only.
  bool LoadWave(int32_t wave);
  /// The sound description of wave `wave`; `extfile` null looks the file up.
  bool WaveToFileMap(SoundFileInfo& map, int32_t wave, const uint8_t* extfile = nullptr);

  // References (a save counts the waves its clips use) ---------------------------------
  /// Clears every file's referenced flag and every wave's reference count.
  void ClearReferences();
  /// Counts a reference to wave `wave` and flags its file as referenced.
  bool AddReference(int32_t wave);
  /// Whether any wave held in the project file itself is referenced.
  bool AnyLocalWaveReferenced();
  /// Clears the waves of the project file itself that nothing references; their number.
  int32_t DeleteUnreferencedLocalWaves();
  /// The waves of the project file itself become waves of external file `file`.
  void MoveLocalWavesToFile(int32_t file);
  /// Detaches every file in use, not referenced and not kept (its number goes into
  /// `detached` when given), then clears every wave of another file that nothing
  /// references.
  void RemoveUnreferencedFiles(std::vector<int32_t>* detached = nullptr);

  // External files ---------------------------------------------------------------------
  /// The EXTFILE entry of file `number` when in use, else null.
  uint8_t* GetExtfile(int32_t number);
  /// Adds `path` as an external file; its number (1 to 255) or -1.
  int32_t AttachFile(const char16_t* path, const MediaGuid& guid);

  // Marks ------------------------------------------------------------------------------
  /// Before marks are written: clears every link, takes the MARK base from the area
  /// as it stands and flags every mark in use as not yet kept.
  void ResetMarksForWriting();
  /// Keeps mark `index` (clears its flag).
  void KeepMark(int32_t index);
  /// Frees every mark still flagged, except the head and the tail.
  void FreeUnkeptMarks();
  /// Puts a mark at `index` (-1: the first free one); false without marks or room.
  bool InsertMark(int32_t index, uint32_t time, const char* name, uint8_t flags);

  // Objects ----------------------------------------------------------------------------
  int32_t FindObject(const char* name);
  int32_t CreateObject(const char* name);
  /// Copies the file at `path` into object `name` (made when missing).
  bool EmbedObject(const char* name, const char16_t* path, int64_t estimate);
  /// Copies object `object` into a new file at `path`.
  bool ExtractObject(int32_t object, const char16_t* path);
  /// Logs every object in use.
  void ReportObjects(const char* path);
  /// Sets every object's stored count to 0 (before a save).
  void ClearStoredCounts();
  /// Copies the data of every object in use that this save did not write (stored
  /// count 0) from the same descriptor of the project file at `path` (Save As).
  bool CopyObjectsFromPrevious(const char16_t* path);
  /// The name of an object descriptor in use.
  static std::string ObjectName(const uint8_t* descriptor);

 private:
  bool ReadHeader();
  bool ReadExtfile();
  bool ReadTrack();
  bool ReadWaveTable();
  bool ReadEDL();
  bool ReadSAT();
  bool ReadMarks();
  bool ReadAux();
  bool ReadObjects();
  bool SetProjectSize();
  bool WriteHeader();
  bool WriteExtfile();
  bool WriteTrack();
  bool WriteWaveTable();
  bool WriteEDL();
  bool WriteSAT();
  bool WriteMarks();
  bool WriteAux();
  bool WriteObjects();
  bool SetRatesFromHeader();
  void DeriveFromVersion();

  /// Reads or writes bytes [at, at + count) of the area of a segment list.
  bool ReadArea(const uint8_t* list, int32_t segments, uint64_t at, uint64_t count, uint8_t* into);
  bool WriteArea(const uint8_t* list, int32_t segments, uint64_t at, uint64_t count, const uint8_t* from);
  /// Whether the runs that hold the first `bytes` of an area lie within the file.
  bool AreaWithinFile(const uint8_t* list, int32_t segments, uint64_t bytes);
  bool ReadAt(uint64_t offset, void* into, uint64_t count);
  bool WriteAt(uint64_t offset, const void* from, uint64_t count);
  /// Writes `count` records held in host order, converted in place for the write.
  bool WriteRecordsAt(uint64_t offset, uint8_t* records, size_t count, size_t size, const void* order);

  DFile* m_file;
  int64_t m_fileLength = 0;
  uint32_t m_version = 0;
  int32_t m_sampleRateNumerator = 48000;
  int32_t m_sampleRateDenominator = 1;
  int32_t m_frc = -1;
  std::vector<uint8_t> m_header;
  std::vector<uint8_t> m_aux;
  std::vector<uint8_t> m_tracks;
  int32_t m_trackCount = 0;
  std::vector<uint8_t, UninitialisedAllocator<uint8_t>> m_edl;
  int32_t m_edlRecords = 0;
  int32_t m_edlMaximum = 0;
  uint32_t m_edlBase = 0;
  std::vector<uint8_t, UninitialisedAllocator<uint8_t>> m_waves;
  int32_t m_waveCount = 0;
  int32_t m_waveMaximum = 0;
  std::vector<uint8_t> m_extfiles;
  std::vector<uint8_t> m_marks;
  int32_t m_markRecords = 0;
  std::vector<uint8_t> m_objects;
  int32_t m_objectCount = 0;
  std::vector<uint8_t> m_sat;
};

/// The sound description of wave `wave` of the MT file at `path`; only waves held in
/// the project file itself open this way.
bool GetMTWaveFileMap(const char16_t* path, int32_t wave, SoundFileInfo& map);

namespace mtprojectdetail {
/// Makes the write that follows `writes` more successful writes of every store fail,
/// once; -1 turns it off (tests only).
void FailWriteAfterForTest(int32_t writes);
}  // namespace mtprojectdetail
