// QuillonProjectInfo: the header of a native project file on disk ("QuillonProject").
// It reads the header of a file without loading the project (the project lists and the
// open-project dialog), lists the media the file's clips use, reads the file's objects
// in their order for the edit engine's load, and writes the header chunk into a project
// archive being saved (the chunk's layout is described in ProjectInfo.h).
//
// A native project archive holds, in order: the track list, the displayed tracks, the
// locators (above version 2), the master groups (above 8), the ADR nodes (above 17), the
// record seed names (above 58), then tagged objects known by their class names.
// Versions 14 to 19 carry an older project-information object first; versions 20 and
// above carry the header chunk instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SortedTree.h"
#include "media/store/DeviceFolder.h"
#include "media/store/ImportFilesMapping.h"
#include "runtime/TempoMap.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/Locator.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VTrack.h"

class QuillonProjectInfo : public VProjectInfo {
 public:
  static constexpr std::size_t kPathLength = 259;  // characters before the terminator
  static constexpr const char16_t* kInvalidName = u"xxx Invalid Project xxx";

  QuillonProjectInfo() = default;
  QuillonProjectInfo(std::u16string_view projectPath, std::u16string_view thumbnailPath);

  const char* GetClassName() const override { return "QuillonProject"; }
  /// The name field, or the project file's name without extension when it is empty.
  std::u16string GetName() const override;
  /// The project file's name with its extension.
  std::u16string GetFileName() const override;
  std::string GetCreatorText() const override { return creatorText; }
  /// Reads the header of the file at the project path: its rates, numbers, notes and
  /// name, its archive version and creator text, and the thumbnails. An ".mt" path
  /// answers "MT Project" without reading. A file that cannot be read answers false
  /// and lists as "xxx Invalid Project xxx".
  bool ReadHeader() override;
  void SetPath(std::u16string_view text) override;
  std::u16string GetPath() const override { return path; }
  int32_t GetProjectNumberB() const override { return -1; }
  /// The media identities the file's clips use, group clips walked through; what was
  /// found so far when the file cannot be read whole.
  Ptr<MediaGuidTree> GetMediaGuids(Ptr<MediaGuidTree> tree) override;
  /// True unless the path ends in ".quillon", ".mv2" or ".mt" (any case).
  bool IsBackupOrForeign() const override;
  Ptr<VObject> GetThumbnailList() const override { return thumbnails; }
  /// The index-th thumbnail of the list read with the header (the object that holds
  /// its bitmap); null outside the list or without one.
  Ptr<VObject> GetThumbnail(int32_t index) const override;
  /// Reads the file's objects; answers the track list (null when the file holds none)
  /// and keeps the rest, and the header chunk's fields, for the getters. Raises when
  /// the file cannot be read.
  Ptr<VObject> LoadProjectObjects(int32_t* version, int32_t option = 1) override;
  Ptr<VList<Ptr<VTrack>>> GetDisplayedTracks() const override { return displayedTracks; }
  Ptr<SortedTree<Ptr<Locator>>> GetLocators() const override { return locators; }
  Ptr<VList<Ptr<MasterGroup>>> GetMasterGroups() const override { return masterGroups; }
  Ptr<SortedTree<Ptr<ADRNode>>> GetAdrNodes() const override { return adrNodes; }
  Ptr<VList<Ptr<CRecordSeedName>>> GetRecordSeedNames() const override { return recordSeedNames; }
  Ptr<ExportProjectFolder> GetExportProjectFolder() const override { return exportFolder; }
  Ptr<V70MiscInfo> GetV70MiscInfo() const override { return v70; }
  Ptr<V71MiscInfo> GetV71MiscInfo() const override { return v71; }
  Ptr<ForeignFileDatabase> GetForeignFileDatabase() const override { return database; }
  Ptr<ProjectMiscInfo> GetProjectMiscInfo() const override { return misc; }
  Ptr<TempoMap> GetTempoMap() const override { return tempo; }
  Ptr<SortedMasterMobs> GetSortedMasterMobs() const override { return masterMobs; }
  void SetThumbnailPath(std::u16string_view text);

  std::u16string path;
  std::u16string thumbnailPath;
  std::string creatorText;
  int32_t archiveVersion = -1;
  Ptr<SortedTree<Ptr<Locator>>> locators;
  Ptr<VList<Ptr<MasterGroup>>> masterGroups;
  Ptr<SortedTree<Ptr<ADRNode>>> adrNodes;
  Ptr<VList<Ptr<VTrack>>> displayedTracks;
  Ptr<VObject> thumbnails;
  Ptr<VList<Ptr<CRecordSeedName>>> recordSeedNames;
  Ptr<ExportProjectFolder> exportFolder;
  Ptr<V70MiscInfo> v70;
  Ptr<V71MiscInfo> v71;
  Ptr<ForeignFileDatabase> database;
  Ptr<ProjectMiscInfo> misc;
  Ptr<TempoMap> tempo;
  Ptr<SortedMasterMobs> masterMobs;
  /// The foreign-file mappings the file carried (null when none).
  Ptr<SortedTree<Ptr<ImportFilesMapping>>> mappings;
  /// Set before LoadProjectObjects when the file's sample rate is not the program's: the
  /// PTU per sample of the file's rate, so that its sample positions are converted while
  /// they are read (0: read as they stand).
  int64_t sourcePtuPerSample = 0;
};

/// The media identities the native project at `projectPath` uses (the media store's
/// project media reader); false when the file cannot be read.
bool ReadQuillonProjectMedia(const std::u16string& projectPath, std::vector<MediaGuid>* guids);
