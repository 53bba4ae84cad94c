// The media an OMF file carries inside itself, and the services through which the media
// store registers an OMF file's media. An embedded WAVE or AIFC data object is played
// in place: a segmented sound over the OMF file's bytes that hold its samples, carrying
// the foreign identity of its file mob (track -1). Master mobs become the media that
// play their pieces.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfMediaLocation.h"
#include "media/store/OmfImportServices.h"

class OmfFile;
class SortedMasterMobs;
class VDataPush;
class VMedia;

/// The embedded sound of every file mob of `file`, as sounds over `path` (the OMF
/// file's own path, as the media store opens it), then its embedded pictures (DV
/// regions of the file, or importer sources over its frames). Data that cannot be
/// mapped onto the file's bytes (an 8-bit WAVE, immediate bytes) is logged and left
/// out. False when the file's objects cannot be walked.
bool OmfGetFileMobMedia(OmfFile* file, const std::u16string& path, std::vector<Ptr<VMedia>>& media);

/// Registers the OMF file's own media with the project: first through the media store
/// (the file's media folder keeps the records), then every embedded sound the importer
/// does not know yet is added to it directly. Returns the number of sounds added.
int32_t ImportOmfFileMedia(OmfFile* file, const std::u16string& path, VDataPush* importer);

/// The OMF code's answers to the media store (media/store/OmfImportServices.h).
class OmfImportServicesImpl : public OmfImportServices {
 public:
  Ptr<OmfFileHolder> OpenOmfFile(const char16_t* path) override;
  bool GetFileMobMedia(const char16_t* path, OmfFileHolder& file, std::vector<Ptr<VMedia>>& media) override;
  bool ScanMasterMobs(OmfFileHolder& file, std::vector<OmfMobId>& masterMobs) override;
  Ptr<VMedia> MakeMasterMobMedia(OmfFileHolder& file, const OmfMobId& masterMob) override;
  std::vector<int32_t> MasterMobSoundTracks(OmfFileHolder& file, const OmfMobId& masterMob) override;
  Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid) override;

 private:
  /// What an OMF file holds for the media store's lookups: its embedded sounds and its
  /// master-mob tracks, read once while the file stays as it was.
  struct FileContents {
    std::u16string path;
    int64_t size = -1;
    int64_t writeTime = 0;
    std::vector<Ptr<VMedia>> embedded;
    Ptr<SortedMasterMobs> masterMobs;
    // File mobs whose sound lies beside the file (their format and locators).
    std::vector<OmfExternalSound> external;
  };
  std::shared_ptr<const FileContents> ContentsOf(const char16_t* path);
  Ptr<SortedMasterMobs> ScannedMasterMobs(OmfFileHolder& file);

  // The master-mob tracks of the file last scanned (ScanMasterMobs comes first).
  std::mutex m_lock;
  const OmfFileHolder* m_scanned = nullptr;
  Ptr<SortedMasterMobs> m_masterMobs;
  // The file whose media were asked for last.
  std::mutex m_contentsLock;
  std::shared_ptr<const FileContents> m_contents;
};

/// Installs the OMF services for the media store (once; later calls do nothing).
void InstallOmfImportServices();
