// WindowsDeviceFolder: a media folder on a drive, with its identity set and its folder
// database (archive class "DFolder").
//
// The folder's full path is its device's root path ("M:\") followed by its path below
// the root ("Quorrel\Media"). The identity set is filled by scans; files whose names
// carry no identity get one from the folder database, which lives in the folder itself
// and is shared by every workstation and program version that uses the drive:
//   FolderInfo128.dsm   the database tree at the current archive version (authoritative)
//   FolderInfo.dsm      the same tree at archive version 59, for older program versions
//   FolderInfo.txt      a UTF-16 listing for people, one "%s <%s> %s" line per record
//   folderInfoLock.txt  the lock file (FolderLock)
// Every read and write of these files holds the folder's section and then the lock
// file, and every save first merges in what others have written. Database files are
// replaced whole (written beside and renamed), and a save never writes over database
// files that exist but cannot be read, so a damaged or newer-version file is never
// replaced by the few records this workstation knows.
//
// Threads: every operation that touches the trees or the database state takes the
// folder's section (recursive); Purge takes none. The data source manager's lock, when
// held, is taken before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "media/store/DeviceFolder.h"
#include "media/store/OmfImportServices.h"
#include "media/store/ImportFilesMapping.h"

class WindowsDeviceFolder : public DeviceFolder {
 public:
  static constexpr int kPathLength = 256;

  /// Load states.
  enum : int32_t { kNotLoaded = 0, kLoaded = 1, kLockRefused = 3, kIllegal = 4 };

  /// `path` is below the drive root; one trailing "\" or "/" is stripped.
  explicit WindowsDeviceFolder(const char16_t* path = u"");
  ~WindowsDeviceFolder() override;

  const char* GetClassName() const override { return "DFolder"; }
  /// The path below the root as a 256-character string; nothing else is stored.
  void Serialize(VArchive& archive) override;

  // DeviceFolder
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* hint) override;
  bool AddMediaGuid(const MediaGuid& guid) override;
  bool Purge(const MediaGuidSet* guids, bool deleteListed) override;
  bool IsSameFolder(const VObject* object) const override;
  bool ScanFolder(bool loadDatabase, bool scanContainers, bool collectNames) override;
  bool GetPermanentFlag() const override { return m_permanent; }
  void SetPermanentFlag(bool permanent) override { m_permanent = permanent; }
  void RemoveMediaGuid(const MediaGuid& guid) override;
  void ClearAll() override;
  void ReleaseAllMedia() override;
  void ReleaseMedia(const MediaGuid& guid) override;
  bool IsFolderPath(const char16_t* path) const override;
  bool FindZabFileForGuid(const MediaGuid& guid, char16_t* path) override;
  void SaveIfDirty() override;

  // Set by the device after construction.
  void SetRootPath(const char16_t* root);
  /// On a media-link drive: the media server the folder's media are read through
  /// ("host" or "host:port") and the folder's name there ({link prefix}{path}).
  void SetMediaServer(const std::u16string& host, const std::u16string& networkName) {
    m_serverHost = host;
    m_networkName = networkName;
  }
  const std::u16string& GetNetworkName() const { return m_networkName; }
  const std::u16string& GetRootPath() const { return m_rootPath; }
  const std::u16string& GetPath() const { return m_path; }
  /// Root path followed by path, trailing separators removed.
  std::u16string GetFullPath() const;

  // Folder database -------------------------------------------------------------------
  /// Reads the database into the tree under the lock file; true when it holds records.
  /// Without `retry` a refused lock gives load state 3; with it the user is asked.
  bool LoadDatabase(bool retry);
  /// Merges what the files hold and writes them, under the lock file.
  bool SaveDatabase();
  /// Reloads (or re-saves, when dirty) when another workstation changed the database
  /// files since this folder last read or wrote them; true when it did.
  bool ScanDatabaseIfModified();
  /// The identity of the file `fileName` (name and extension) of this folder, making a
  /// record when needed. `fields` are the six words kind (the hint), w0 (the cookie),
  /// w1, w2, w3, parentName; `expected` may be null.
  MediaGuid AssociateFileToGuid(const char16_t* fileName, uint32_t count, bool saveNow, const uint32_t* fields,
                                MediaGuid* expected);
  MediaGuid FindGuidByName(const char16_t* fileName, const uint32_t* fields, const MediaGuid* expected);
  /// The file name of the record of the foreign id, or null (a temporary text buffer).
  const char16_t* FindNameOfForeignId(uint32_t foreignId);
  Ptr<VMedia> GetMediaFromDatabase(const MediaGuid& guid, const SoundFileInfo* hint);
  /// Registers the media of the OMF file at `path` (a file of this folder): a record
  /// naming the file for each file mob and master mob not yet known, and the media
  /// themselves as temporary media. The database is written at once with `saveNow`
  /// when records were added. An empty result when the file cannot be read.
  OmfImportResult ImportOmfFile(const char16_t* path, bool saveNow);
  /// Records `fileName` (a sound file of this folder that an OMF file mob's locator
  /// led to) under the file mob's foreign identity, so that a saved project finds it
  /// again; the database is written at once. True when the record is there.
  bool AddForeignMediaFile(const MediaGuid& guid, const std::u16string& fileName);
  /// Adds to `files` the file identity (MediaGuid::FileIdentity) of every foreign
  /// medium that GetMediaFromGuid could give, reading the database first as a look-up
  /// would.
  void CollectForeignFiles(std::vector<MediaGuid>& files);
  /// Counts the changes by which a media folder may have come to hold a foreign
  /// identity it did not hold: records added or read, files of foreign identity found,
  /// folders published. A list from CollectForeignFiles stands while it is unchanged.
  static uint64_t ForeignFilesGeneration();
  static void NoteForeignFilesChanged();

  /// What a read of the database files found.
  enum class ScanResult { kRead, kNoDatabase, kUnreadable };
  /// Reads the database files of `folderPath` into `tree` (no locking of its own).
  /// `stamp` receives the newer file's last-write time (100 ns units).
  static ScanResult ScanDatabaseIntoTree(const std::u16string& folderPath, Ptr<ImportFileTree>& tree, bool& changed,
                                         int64_t& stamp);
  /// Adds the records of `source` whose identity and file name are both new to `target`.
  static bool MergeDatabaseTrees(ImportFileTree* target, const ImportFileTree* source);
  /// Writes the three database files of `tree`; true when both archives were written.
  static bool WriteDatabaseFiles(const std::u16string& folderPath, ImportFileTree* tree);
  static bool WriteDatabaseText(const std::u16string& folderPath, ImportFileTree* tree);
  /// The kind of a new identity for a file (hint 3: 8; ".mxf" 5; ".omf" 3 or 0; ".vid" 7).
  static uint32_t GetGuidtypeFromExtensionAndHint(const char16_t* extension, const char16_t* filePath,
                                                  const uint32_t* fields);
  /// Writes `cookie` into the identity's cookie bits (see MediaGuid::GetCookie).
  static void EmbedCookie(MediaGuid& guid, uint32_t cookie);

  // State ------------------------------------------------------------------------------
  int32_t GetLoadState() const { return m_loadState; }
  void SetLoadState(int32_t state) { m_loadState = state; }
  bool IsDirty() const { return m_dirty; }
  int32_t GetRecordCount() const { return m_recordCount; }
  int32_t GetMediaFileCount() const { return m_mediaFileCount; }
  bool HasMedia() const { return m_hasMedia; }
  /// The identities of the identity set, in order.
  int32_t GetGuidCount();
  bool HoldsGuid(const MediaGuid& guid);
  /// A copy of the database tree's records in order (empty when not loaded).
  Ptr<ImportFileTree> CopyDatabaseTree();
  /// The media store's switch for the older ".s24" containers (off by default).
  static void SetScanOlderContainers(bool on);
  static bool GetScanOlderContainers();

 private:
  enum class LockOutcome { kAcquired, kRefused, kDenied };
  /// Takes the lock file; with `ask` keeps asking "Retry ?" while it times out.
  LockOutcome AcquireFolderLockAsking(class FolderLock& lock, bool ask, const std::u16string& folderPath);
  void EnsureGuidSet();
  bool InsertGuid(const MediaGuid& guid);
  bool FindGuid(const MediaGuid& guid, Ptr<MediaGuidContainer>* entry);
  Ptr<ImportFilesMapping> FindRecord(const MediaGuid& guid);
  Ptr<VMedia> CreateMediaFromName(const std::u16string& name, const MediaGuid& guid, const SoundFileInfo* hint);
  /// Adds the record of an OMF file's media unless the foreign id has one; true when
  /// one was added.
  bool AddForeignRecord(uint32_t foreignId, const MediaGuid& guid, const std::u16string& fileName);

  std::u16string m_path;
  std::u16string m_rootPath;
  std::u16string m_serverHost;  // empty off a media-link drive
  std::u16string m_networkName;
  std::atomic<bool> m_permanent{true};
  // Read without the section by the data source manager's threads.
  std::atomic<bool> m_hasMedia{false};
  std::atomic<int32_t> m_mediaFileCount{0};
  std::atomic<int32_t> m_recordCount{0};
  Ptr<MediaGuidSet> m_guids;
  Ptr<ImportFileTree> m_tree;
  Ptr<ImportFileTree> m_scannedNames;
  KriticalSection m_section;
  std::atomic<bool> m_dirty{false};
  int64_t m_stamp = 0;
  std::atomic<int32_t> m_loadState{kNotLoaded};
};
