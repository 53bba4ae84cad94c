// VProjectInfo: the header of an open project as the edit engine keeps it: name, notes,
// sample and frame rate and two project numbers. The project formats derive their own
// headers from it (QuillonProjectInfo for the native file). A project slot holds a
// project exactly while it has one.
//
// The header chunk of a native project archive, little-endian, by archive version:
//   0 project number A, 4 project number B, 8 frame-rate numerator, 12 denominator,
//   16 drop-frame flag (0 or 1), 20 sample-rate numerator, 24 denominator, then
//   versions 20 to 80 (124 bytes): 28 notes (64 narrow bytes), 92 name (32 narrow bytes)
//   versions 81 and above (732 bytes): 28 notes (64 UTF-16 units), 156 name (32 units),
//     220 512 zero bytes
//   below 20 there is no chunk. Narrow texts are written as UTF-8, cut on a character
//   boundary, and read as UTF-8, or as Windows-1252 when they are not valid UTF-8.
//   Every text keeps room for its terminating zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/VList.h"
#include "base/VObject.h"

class VArchive;
class MediaGuidContainer;
class VTrack;
class Locator;
class MasterGroup;
class ADRNode;
class CRecordSeedName;
class ExportProjectFolder;
class V70MiscInfo;
class V71MiscInfo;
class ForeignFileDatabase;
class ProjectMiscInfo;
class TempoMap;
class SortedMasterMobs;

using MediaGuidTree = SortedTree<Ptr<MediaGuidContainer>>;

class VProjectInfo : public VObject {
 public:
  static constexpr int32_t kWideChunkBytes = 732;
  static constexpr int32_t kNarrowChunkBytes = 124;
  static constexpr int32_t kFirstChunkVersion = 20;
  static constexpr int32_t kLastNarrowVersion = 80;
  static constexpr int kNotesLength = 64;
  static constexpr int kNameLength = 32;

  const char* GetClassName() const override { return "VProjectInfo"; }
  /// Rates, project numbers and notes; the name only in archives above version 18.
  void Serialize(VArchive& archive) override;

  virtual std::u16string GetName() const { return name; }
  virtual std::u16string GetFileName() const { return name; }
  /// Keeps at most 32 characters (31 and the terminator of the stored field).
  void SetName(std::u16string_view text);
  virtual std::string GetCreatorText() const { return std::string(); }
  const std::u16string& GetNotes() const { return notes; }
  /// Keeps at most 64 characters (63 and the terminator of the stored field).
  void SetNotes(std::u16string_view text);
  void GetSampleRate(int32_t& numerator, int32_t& denominator) const {
    numerator = sampleRateNumerator;
    denominator = sampleRateDenominator;
  }
  void GetFrameRate(int32_t& numerator, int32_t& denominator, bool& drop) const {
    numerator = frameRateNumerator;
    denominator = frameRateDenominator;
    drop = dropFrame;
  }
  /// Reads the archive's header chunk: false below version 20; a chunk of another size
  /// than its version's raises "The file being loaded does not have a correctly sized
  /// ProjectInfoChunk".
  bool ReadProjectInfoChunk(VArchive& archive);
  /// The same from chunk bytes already read.
  bool ReadProjectInfoChunk(const uint8_t* bytes, int32_t length, int32_t version);
  /// Sets the header chunk of a storing archive: false (nothing written) below version 20.
  bool WriteProjectInfoChunk(VArchive& archive) const;
  /// The chunk bytes for an archive of `version` (empty below version 20).
  std::vector<uint8_t> MakeProjectInfoChunk(int32_t version) const;
  virtual bool ReadHeader() { return false; }
  bool IsLoaded() const { return loaded; }
  int32_t GetProjectNumberA() const { return projectNumberA; }
  virtual void SetPath(std::u16string_view) {}
  virtual std::u16string GetPath() const { return std::u16string(); }
  virtual int32_t GetProjectNumberB() const { return projectNumberB; }
  int64_t GetFileTime() const { return fileTime; }
  virtual bool ProjectInfoReservedA(int32_t, int32_t, int32_t, int32_t) { return false; }
  virtual bool ProjectInfoReservedB(int32_t, int32_t, int32_t, int32_t) { return false; }
  /// Adds the media the project's clips use to `tree` (a new tree when null).
  virtual Ptr<MediaGuidTree> GetMediaGuids(Ptr<MediaGuidTree> tree);
  virtual bool IsBackupOrForeign() const { return extensionNumber != 0; }
  int32_t GetExtensionNumber() const { return extensionNumber; }
  virtual Ptr<VObject> GetThumbnailList() const { return Ptr<VObject>(); }
  virtual Ptr<VObject> GetThumbnail(int32_t) const { return Ptr<VObject>(); }
  /// Reads the objects of the project file in their order; the first (the track list)
  /// is answered, the others kept for the getters below; `option` is the archive's
  /// reader option. Base: null.
  virtual Ptr<VObject> LoadProjectObjects(int32_t* version, int32_t option = 1) {
    (void)option;
    if (version != nullptr) *version = -1;
    return Ptr<VObject>();
  }
  virtual Ptr<VList<Ptr<VTrack>>> GetDisplayedTracks() const;
  virtual Ptr<SortedTree<Ptr<Locator>>> GetLocators() const;
  virtual Ptr<VList<Ptr<MasterGroup>>> GetMasterGroups() const;
  virtual Ptr<SortedTree<Ptr<ADRNode>>> GetAdrNodes() const;
  virtual Ptr<VList<Ptr<CRecordSeedName>>> GetRecordSeedNames() const;
  virtual Ptr<ExportProjectFolder> GetExportProjectFolder() const;
  virtual Ptr<V70MiscInfo> GetV70MiscInfo() const;
  virtual Ptr<V71MiscInfo> GetV71MiscInfo() const;
  virtual Ptr<ForeignFileDatabase> GetForeignFileDatabase() const;
  virtual Ptr<ProjectMiscInfo> GetProjectMiscInfo() const;
  virtual Ptr<TempoMap> GetTempoMap() const;
  virtual Ptr<SortedMasterMobs> GetSortedMasterMobs() const;

  std::u16string name;
  std::u16string notes;
  int32_t frameRateNumerator = 25;
  int32_t frameRateDenominator = 1;
  bool dropFrame = false;
  int32_t sampleRateNumerator = 48000;
  int32_t sampleRateDenominator = 1;
  /// The save stores the project's clip count here.
  int32_t projectNumberA = -1;
  int32_t projectNumberB = -1;
  /// Modification time of the project file (Windows file time); 0 until read.
  int64_t fileTime = 0;
  int32_t extensionNumber = 0;
  bool loaded = false;
};
