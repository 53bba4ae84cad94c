// DataSourceManager: the one media store object of the process.
//
// It owns the media devices found by the latest rescan, the media folders of the
// online devices, the media tree that caches media objects by identity, the temporary
// media, the open project's context and the "Dsm" thread that loads the folder
// databases in the background. Engines, caches, editors, importers and exporters find
// media through it, by identity or by file. The devices it lists and the folders they
// hold are remembered in "InstalledDevices.dsm" in the base folder.
//
// Threads and locks (docs/locking.md):
//  - the manager lock (recursive) serialises the operations that change the device and
//    folder lists (rescans, adding and removing folders), the scan thread's sweeps and
//    the forgetting and releasing of media; folder sections are taken inside it;
//  - the list handles are published under a small leaf lock and never changed once
//    published (a change publishes a new list), so readers that take no manager lock
//    walk a snapshot that stays whole while a rescan runs;
//  - the media tree and the temporary media tree have a reader/writer leaf lock of
//    their own. Lookups walk a snapshot of the folders without the manager lock (they
//    take it only to make a folder that a path names, holding no folder section) and
//    enter what they make under the tree lock, where an identity that
//    another thread entered first wins, so every caller gets the one object.
//  - No lookup throws; a failure answers an empty handle (or a zero identity).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "base/PausableAutoThread.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "media/store/DeviceFolder.h"
#include "media/store/MediaGuid.h"
#include "media/store/MediaGuidIndex.h"
#include "media/store/OmfImportServices.h"

class DataSourceManager;
class DeviceProjectInfo;
class MediaTransferMap;
class VContext;
class VDatasink;
class VDataSourceDevice;
class VDatasink;
class VVideoDatasink;
class VMedia;
class VProgressDisplay;
class VSound;
class VVideoSource;
class WindowsDevice;
class WindowsDeviceFolder;
class ZabFileVObject;
struct SoundFileInfo;

using DataSourceDeviceList = VList<Ptr<VDataSourceDevice>>;
using MediaFolderList = VList<Ptr<DeviceFolder>>;
using MediaGuidTree = SortedTree<Ptr<MediaGuidContainer>>;

/// The "Dsm" thread: loads the databases of media folders, one folder per sweep.
class DataSourceManagerThread : public PausableAutoThread {
 public:
  explicit DataSourceManagerThread(DataSourceManager* owner);
  ~DataSourceManagerThread() override;

  /// Sets the thread's priority for one sweep: normal (0) while an urgent scan runs,
  /// else lowest (-2). Only a level that differs from the one set last is applied, and
  /// only on the thread itself (a pass run by another thread leaves that thread alone).
  void SetSweepPriority(int priority);
  /// The level the sweeps set last (-2 when the thread is made), and how many times a
  /// sweep changed it.
  int GetSweepPriority() const { return m_sweepPriority.load(); }
  uint32_t GetPriorityChanges() const { return m_priorityChanges.load(); }

 protected:
  void DoWork() override;
  uint32_t GetWorkInterval() override;
  uint32_t GetPausedInterval() override { return 10000; }

 private:
  DataSourceManager* m_owner;
  std::atomic<int> m_sweepPriority{-2};
  std::atomic<uint32_t> m_priorityChanges{0};
};

/// What copying a set of media to a device would take (GetMediaCopyTotals). Media that
/// are neither audio (type 0) nor video (type 1) are counted in no field.
struct MediaCopyTotals {
  int64_t totalMedia = 0;        ///< audioMedia + videoMedia + offlineMedia
  int64_t offlineMedia = 0;      ///< identities whose media is missing or not online
  int64_t mediaToCopy = 0;       ///< audioMediaToCopy + videoMediaToCopy
  int64_t videoMedia = 0;        ///< online video media
  int64_t audioMedia = 0;        ///< online audio media
  int64_t videoMediaToCopy = 0;  ///< video media not yet at the destination
  int64_t audioMediaToCopy = 0;  ///< audio media not yet at the destination
  int64_t audioBytesToCopy = 0;  ///< samples x bytes per sample x channels of those
  int64_t videoBytesToCopy = 0;  ///< frames x frame bytes of those
  int64_t bytesToCopy = 0;       ///< audioBytesToCopy + videoBytesToCopy
};

/// The description of a wanted media file given to the file searches.
struct MediaFileIdentity {
  /// Kinds: 0 any file, 1 cookie in w0, 2 stream and channel, 4 size and time; bit
  /// 0x100: the parent folder name must match.
  enum : uint32_t { kAny = 0, kCookie = 1, kStreamChannel = 2, kSizeAndTime = 4, kParentFolder = 0x100 };
  std::u16string name;
  uint32_t kind = 0;
  uint32_t words[4] = {};
  std::u16string parentName;
  std::u16string foundPath;  ///< the path found (at most 260 characters)
};

class DataSourceManager : public VObject {
 public:
  static constexpr int kPathLength = 260;

  DataSourceManager();
  ~DataSourceManager() override;
  const char* GetClassName() const override { return "DataSourceManager"; }
  /// Archives the media folder list; loading runs Startup again.
  void Serialize(VArchive& archive) override;

  // Start-up and lifetime ----------------------------------------------------------
  /// Rescans the drives, lists the media folders and starts the scan thread (unless
  /// "-NOMEDIATHREAD"). Always true. `progress` may be empty.
  bool Startup(const Ptr<VProgressDisplay>& progress);
  void StopScanThread();
  /// Replaces the open project's context (empty clears it). Any thread.
  void SetContext(const Ptr<VContext>& context);
  Ptr<VContext> GetContext() const;

  // The scan thread -----------------------------------------------------------------
  /// One pass of the scan thread (public for the thread and for tests).
  void ScanPass();
  /// Asks the scan thread to load every folder database at once and waits, polling
  /// every 200 ms and showing the progress, until a pass has visited every folder or
  /// the user cancels. True when it completed (or there was nothing to wait for).
  bool WaitForUrgentScan(const Ptr<VProgressDisplay>& progress);
  int32_t GetScanFolderCount() const { return m_scanFolderCount.load(); }
  int32_t GetScanVisitedCount() const { return m_scanVisitedCount.load(); }
  bool IsScanPassComplete() const { return m_scanPassComplete.load(); }
  bool IsScanThreadRunning() const { return m_thread.IsLoopRunning(); }
  /// Starts the scan thread's next pass at once.
  void WakeScanThread();
  /// Passes run since construction.
  uint64_t GetScanPassCount() const { return m_passesCompleted.load(); }
  /// The scan thread's priority as its sweeps set it (see DataSourceManagerThread).
  int GetScanThreadPriority() const { return m_thread.GetSweepPriority(); }
  uint32_t GetScanThreadPriorityChanges() const { return m_thread.GetPriorityChanges(); }

  // Media folder list (manager lock) ------------------------------------------------
  void AddMediaFolder(const Ptr<DeviceFolder>& folder, bool refuseDuplicate, bool scan, bool loadDatabase);
  bool RemoveMediaFolder(const Ptr<DeviceFolder>& folder);
  void RebuildMediaFoldersList();
  /// Saves every folder database with records not yet written; false when any of
  /// them could not be saved.
  bool SaveFolderDatabases();
  bool IsFolderInMediaFolders(const char16_t* path);

  // Devices, folders and paths (no manager lock) ------------------------------------
  Ptr<DataSourceDeviceList> GetDeviceList() const;
  Ptr<DataSourceDeviceList> GetNonMediaDrives() const;
  Ptr<VDataSourceDevice> GetDefaultProjectDevice() const;
  /// A snapshot of the media folders (empty handle before Startup).
  Ptr<MediaFolderList> GetMediaFolders() const;
  /// {root}{word}\Media[\subPath] of the first online device, else the application's
  /// media folder. The answer is a copy, not a shared buffer.
  std::u16string GetMediaDir(const char16_t* subPath = nullptr) const;
  Ptr<VDataSourceDevice> GetFirstMediaDevice() const;
  Ptr<DataSourceDeviceList> GetDevicesOfMediaType(int32_t type) const;
  Ptr<WindowsDevice> FindDeviceForPath(const char16_t* path) const;
  Ptr<DeviceFolder> FindFolderForPath(const char16_t* path);
  bool IsPathOnMediaDevice(const char16_t* path) const;
  /// Scans the folder at `path` and its sub-folders one level down; always true.
  static bool ScanFolderTree(const char16_t* path, bool scan, bool collectNames);

  // Record data sinks (no manager lock) ------------------------------------------------
  /// The sink a recording of at least `minimumBytes` goes to. Mode 1 with a context
  /// (empty: the manager's) that names a media folder on a device: a sink on that
  /// folder, with no space check. Otherwise the first online device of the recording
  /// order that takes audio and whose sink has more than `minimumBytes` free. Empty when
  /// no device can take the recording.
  Ptr<VDatasink> GetAudioDataSink(int32_t mode, const Ptr<VContext>& context, int32_t minimumBytes);
  /// The video sink of the first online device that takes video and whose sink, made in
  /// the recording format and quality, has more than `minimumBytes` free; else empty.
  Ptr<VVideoDatasink> GetVideoDataSink(const Ptr<VContext>& context, int32_t minimumBytes);
  /// The compressed format and JPEG quality of recorded video (the "Video" settings).
  void SetVideoRecordFormat(int32_t format) { m_videoRecordFormat = format; }
  void SetVideoRecordJpegQuality(int32_t quality) { m_videoRecordJpegQuality = quality; }
  int32_t GetVideoRecordFormat() const { return m_videoRecordFormat.load(); }
  int32_t GetVideoRecordJpegQuality() const { return m_videoRecordJpegQuality.load(); }

  // Device database and rescans ------------------------------------------------------
  void RescanDevices(const Ptr<VProgressDisplay>& progress, bool includeAllDriveTypes);
  Ptr<DataSourceDeviceList> GetDevicesFromDataBaseDev();
  void SaveDeviceDatabaseDev();
  bool RemoveDeviceFromDatabase(const Ptr<VDataSourceDevice>& device);
  void SetDefaultProjectDevice(const Ptr<VDataSourceDevice>& device);
  bool IsPurgeDisabled() const { return m_purgeDisabled.load(); }
  /// "InstalledDevices.dsm" in the base folder.
  static std::u16string GetDeviceDatabasePath();

  // Lookups -------------------------------------------------------------------------
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* hint, bool search);
  /// What GetMediaFromGuid(first, nullptr, searchFirst) finds, or else what
  /// GetMediaFromGuid(second, nullptr, searchSecond) finds, in one call: an import that
  /// tries a track's identity and then its whole mob's looks both up at once.
  Ptr<VMedia> GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst, const MediaGuid& second,
                                     bool searchSecond);
  /// The file identities (channel 0), sorted, of every foreign medium that a search
  /// of the media folders by GetMediaFromGuid could find now, and in `generation` the
  /// folders' generation they stand for (WindowsDeviceFolder::ForeignFilesGeneration);
  /// false when a folder cannot list them. A caller that looks many identities up in a
  /// row asks the folders only for those listed, while the generation holds.
  bool CollectFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t* generation);
  Ptr<VMedia> GetMediaForFile(const char16_t* path, const MediaFileIdentity& identity, const MediaGuid* guidHint,
                              uint32_t count, bool saveNow);
  Ptr<VMedia> GetMediaForFileName(const char16_t* name, const MediaFileIdentity& identity,
                                  const MediaGuid* guidHint);
  /// The identity of the file; zero when none. `outPath` receives the path used.
  MediaGuid GetGuidForFile(const char16_t* path, const MediaFileIdentity& identity, std::u16string* outPath,
                           bool saveNow);
  bool FindFileInMediaFolders(MediaFileIdentity& identity);
  bool FindAllFilesInMediaFolders(const char16_t* name, uint32_t kind, uint32_t cookie,
                                  std::vector<std::u16string>* paths);
  Ptr<DeviceFolder> FindFileByRelativePath(const char16_t* relativePath, std::u16string* outFullPath);
  /// Registers the media of the OMF file at `path` (a name alone is looked for in the
  /// media folders with `identity`) through the folder that holds it; an empty result
  /// when the file or its folder cannot be found or the file cannot be read.
  OmfImportResult ImportOmfFile(const char16_t* path, bool saveNow, const MediaFileIdentity& identity);
  /// Records the sound file at `path` that an OMF import located for a file mob under
  /// the file mob's foreign identity `guid`, in the database of the folder that holds
  /// the file; false when the folder is not on a media device or cannot be written.
  bool RecordForeignMediaFile(const char16_t* path, const MediaGuid& guid);
  int32_t CountMediaOfType(int32_t type) const;
  bool GetSampleRateOfAudioMediaFromGuid(const MediaGuid& guid, int32_t& numerator, int32_t& denominator);
  MediaGuid MakeCompatibleGuid(const MediaGuid& guid, int32_t format);
  Ptr<VMedia> FindMediaByCompatibleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint16_t channel) const;
  void RemoveFromMediaTree(const MediaGuid& guid);
  void ForgetMedia(const MediaGuid& guid);
  void ReleaseMedia(const MediaGuid& guid);
  void CloseAllMedia();
  void ResetMediaDatabases();
  void ClearMediaTree();

  // Temporary and impersonated media --------------------------------------------------
  /// Gives `media` `guid` (or a new temporary identity when null) and keeps it. Raises
  /// NonFatalException for an empty media. False when the identity is already taken.
  /// A new temporary identity is numbered from the count of temporary media, but never
  /// below a number already handed out since the last ClearTemporaryMedia: the profile
  /// of a forgotten temporary media stays on disk until then under its number.
  bool AddTemporaryMedia(const Ptr<VMedia>& media, const MediaGuid* guid);
  static bool IsMediaTemporary(const Ptr<VMedia>& media);
  static bool IsTemporaryGuid(const MediaGuid& guid);
  bool ClearTemporaryMedia();
  int32_t GetTemporaryMediaCount() const;
  Ptr<VMedia> AddImpersonatedMedia(const MediaGuid& guid, int32_t tag, const char16_t* name,
                                   const SoundFileInfo* soundFileInfo);
  bool GetVideoImportedAudioMediaFileName(const char16_t* videoPath, std::u16string& outName);

  // localising, relinking, importing, purging (DataSourceManagerLocalise.cpp) -------------
  // They run on the caller's thread (normally the GUI thread); only PurgeDevices takes
  // the manager lock, for the whole of its run. Space checks count every channel of a
  // media, in 64 bits, and keep 64 MiB free beyond it.
  /// Copies the media of `guid` onto the first permanent online device with room, under
  /// `copyGuid`, unless the first folder holding it is permanent already ("Media is
  /// already local", true). A temporary identity is never taken as local. On success
  /// the identity leaves the media tree, so the next lookup finds the local file.
  bool LocaliseMedia(const Ptr<VProgressDisplay>& progress, const MediaGuid& guid, const MediaGuid& copyGuid);
  /// Localises every media `project` uses, then copies its file onto the first permanent
  /// online device. True when everything was localised and the project file copied, or
  /// when the user kept the project file already there; false otherwise (a media that
  /// failed has shown its own message, and the others were still localised).
  bool LocaliseProject(const Ptr<DeviceProjectInfo>& project);
  /// Lets the user pick the file of an offline identity; the six values after the
  /// identity describe the file as GetMediaForFile takes them. True when the file was
  /// bound to a media.
  bool RelinkOfflineMedia(const MediaGuid& guid, uint32_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                          const char16_t* parentName);
  /// Rewrites `media` (every channel of audio; video through ImportVideoMedia) into a
  /// new file on the media drives under a new identity, given in `newGuid`, and records
  /// the file in its folder. Nothing is entered into the media tree.
  bool ImportMedia(const Ptr<VMedia>& media, MediaGuid& newGuid);
  bool ImportVideoMedia(const Ptr<VMedia>& media, MediaGuid& newGuid);
  /// Deletes from every media folder the identity-named media files that no project of
  /// any device uses (projects in sub-folders of a projects folder included). Nothing
  /// is deleted when a remembered device is offline, a project cannot be read or the
  /// user cancels the scan; a cancel while deleting leaves the folders done so far.
  bool PurgeDevices();

  // Reusable native audio containers ------------------------------------------------------
  /// Opens the container at `path` (a name alone is looked for in the media folders)
  /// for new recordings; false when it cannot be found or opened.
  bool AddReusableDataFile(const char16_t* path);
  /// Keeps an open container for new recordings; with `reserve` it is the caller's
  /// until ReleaseReusableZabFile, as if FindReusableZabFile had answered it.
  void AppendReusableFile(const Ptr<ZabFileVObject>& file, bool reserve = false);
  /// The open container with the least room that still takes `minimumBytes` and one
  /// more entry, or empty. A container is written by one user at a time: the one
  /// answered is reserved for the caller, and no other caller is answered it until the
  /// caller gives it back with ReleaseReusableZabFile.
  Ptr<ZabFileVObject> FindReusableZabFile(int64_t minimumBytes);
  /// Gives back a container that FindReusableZabFile answered. One that has left the
  /// list meanwhile (ClearReusableFileList) is closed now.
  void ReleaseReusableZabFile(const Ptr<ZabFileVObject>& file);
  bool IsGuidInReusableFiles(const MediaGuid& guid);
  int32_t GetReusableFileCount() const;

  // Transfers of audio into a project's own storage (DataSourceManagerTransfer.cpp) --------
  // Rates are fractions (numerator 0: the media's own rate); `bytesPerSample` 0 keeps
  // the media's sample size. They run on a background job's thread and raise
  // NonFatalException for an empty media ("No source") or, where one is needed, an
  // empty context ("No context"). `progress` may be empty; `map` may be null.
  /// Writes each channel of `media` as a new entry of a reusable native container
  /// (a new one named by `context` when none has room) and enters a media object for
  /// each; `map` gets (media, channel) -> (entry identity, 0, rate) per channel. True
  /// when at least one channel was transferred.
  bool TransferAudioMediaToZabFile(const Ptr<VMedia>& media, int32_t rateNumerator, int32_t rateDenominator,
                                   int32_t bytesPerSample, const Ptr<VContext>& context,
                                   const Ptr<VProgressDisplay>& progress, MediaTransferMap* map);
  /// The transfer into `container` (not empty) of TransferAudioMediaToZabFile. The
  /// caller holds the container alone: reserved through FindReusableZabFile, or one of
  /// its own that is not in the reusable list.
  bool TransferAudioMediaIntoZabFile(const Ptr<ZabFileVObject>& container, const Ptr<VMedia>& media,
                                     int32_t rateNumerator, int32_t rateDenominator, int32_t bytesPerSample,
                                     const Ptr<VProgressDisplay>& progress, MediaTransferMap* map);
  /// Writes `media` as one new audio file (every channel) in the media folder of
  /// `context`, or copies its identity-named file there when nothing needs converting
  /// (`alwaysCopy` false: a same-length copy already there counts as done). A
  /// conversion maps (media, 0 or -1 for several channels) to the new media.
  bool TransferAudioMediaToContext(const Ptr<VMedia>& media, int32_t rateNumerator, int32_t rateDenominator,
                                   int32_t bytesPerSample, const Ptr<VContext>& context,
                                   const Ptr<VProgressDisplay>& progress, bool alwaysCopy, MediaTransferMap* map);
  /// Whether `media` already is in the manager's context's storage in the format
  /// asked, so that no transfer is needed.
  bool IsAudioMediaInContextPreferredFormat(const Ptr<VMedia>& media, int32_t rateNumerator, int32_t rateDenominator,
                                            int32_t bytesPerSample);
  /// Closes every reusable container and empties the list. A container that a user
  /// still holds reserved leaves the list but stays open until it is given back.
  /// Always true.
  bool ClearReusableFileList();

  // export to devices (DataSourceManagerExport.cpp) ------------------------------------
  // Copies of media onto another device or folder: a project's back-up, one media (its
  // file copied when it can be, else rewritten through a sink of the target), video
  // written into a video sink, and what such a copy would take. Out paths are buffers
  // of kPathLength characters (or null), set to the empty string first. They run on the
  // caller's thread and take no manager lock of their own. A copy never replaces a
  // different file of the same name at the destination: it goes under a free name.
  /// Counts `identities` into `totals` (all fields are written; the three sums only
  /// when the walk ends). With `local` a media is present when the first folder holding
  /// it is permanent, else when a folder of `target` holds it. Raises NonFatalException
  /// for a null list or record; false, after the warning "Media is offline", when
  /// `local` is set and no device holds a listed media.
  bool GetMediaCopyTotals(const Ptr<MediaGuidTree>& identities, MediaCopyTotals* totals,
                          const Ptr<VDataSourceDevice>& target, bool local);
  /// Backs `project` and its media (`identities`, or when empty every media the project
  /// uses) up onto `target`. True when it ran to the end or the user kept an existing
  /// project file; false when it failed or the user stopped it.
  bool ExportProjectToDevice(const Ptr<DeviceProjectInfo>& project, const Ptr<VDataSourceDevice>& target,
                             const Ptr<MediaGuidTree>& identities);
  /// Copies one media onto `target` under `guid`, unless a folder of `target` (only its
  /// permanent ones with `onlyPermanentFolders`) already holds it with the same
  /// last-write time. `outPath` receives the new file when one was made.
  bool ExportMediaToDevice(const Ptr<VMedia>& media, const Ptr<VDataSourceDevice>& target,
                           const Ptr<VProgressDisplay>& progress, bool onlyPermanentFolders, bool videoKeepsFormat,
                           bool audioCopiesFile, char16_t* outPath, const MediaGuid& guid);
  /// Copies the sound's file into the target's media folder (`copyFile`), or rewrites
  /// every channel into one new file through the target's audio sink.
  static bool ExportAudioToDevice(const Ptr<VSound>& sound, const Ptr<VDataSourceDevice>& target,
                                  const Ptr<VProgressDisplay>& progress, bool copyFile, char16_t* outPath,
                                  const MediaGuid& guid);
  /// Copies a native video file (`keepFormat`, the source's own identity) or re-encodes
  /// the source through a video sink of the target in the recording format.
  bool ExportVideoToDevice(const Ptr<VVideoSource>& source, const Ptr<VDataSourceDevice>& target,
                           const Ptr<VProgressDisplay>& progress, bool keepFormat, char16_t* outPath,
                           const MediaGuid& guid);
  /// Writes every frame of `source` into `sink` (not yet open) in native video format
  /// `format` under `guid`; the sink is aborted on a failure or a cancel.
  static bool WriteVideoSourceToSink(const Ptr<VVideoSource>& source, const Ptr<VVideoDatasink>& sink,
                                     int32_t format, const Ptr<VProgressDisplay>& progress, char16_t* outPath,
                                     const MediaGuid& guid);
  /// Rewrites `source` as a new file of native format `format` (0..3) and JPEG quality
  /// `quality` under `guid`, through the first device's video sink.
  bool ConvertVideoToFormat(const Ptr<VVideoSource>& source, const Ptr<VProgressDisplay>& progress,
                            const MediaGuid& guid, int32_t format, int32_t quality);
  /// The first device of the device list with a folder that holds `guid` (folders in
  /// order); `local` receives that folder's permanent flag (false when none holds it).
  Ptr<VDataSourceDevice> FindDeviceHoldingMedia(const MediaGuid& guid, bool& local);
  // Diagnostics -----------------------------------------------------------------------
  void DumpState();

 private:
  friend class DataSourceManagerThread;

  /// One reading of CollectFolderForeignFiles' list, unsorted; false when a folder
  /// cannot list its foreign media.
  bool ListFolderForeignFiles(std::vector<MediaGuid>& files);

  /// Enters `media` under `guid`; when the identity is already present the media
  /// entered first is answered instead.
  Ptr<VMedia> EnterIntoMediaTree(const MediaGuid& guid, const Ptr<VMedia>& media);
  /// Whether the identity may stand among the temporary media (looked for there first).
  static bool HeldAsTemporary(const MediaGuid& guid);
  /// The media entered for `guid` in the tree of `index` (null when absent).
  static Ptr<VMedia> FindIn(const MediaGuidIndex& index, const MediaGuid& guid);
  /// Inserts a new entry into `tree` and `index` together; throws as the tree's Insert
  /// does (nothing changed then), or std::bad_alloc.
  static void EnterInto(MediaGuidTree& tree, MediaGuidIndex& index, const MediaGuid& guid, const Ptr<VMedia>& media);
  /// Drops the temporary media of `guid`, when there is one (tree lock).
  void RemoveFromTemporaryMediaTree(const MediaGuid& guid);
  void PublishMediaFolders(const Ptr<MediaFolderList>& folders);
  void PublishDeviceLists(const Ptr<DataSourceDeviceList>& devices, const Ptr<DataSourceDeviceList>& nonMedia);
  uint32_t GetScanInterval() const { return m_scanPassComplete.load() ? 10000u : 2000u; }

  // The list handles: published under m_listLock, never changed after publication.
  mutable std::mutex m_listLock;
  Ptr<MediaFolderList> m_mediaFolders;
  Ptr<DataSourceDeviceList> m_deviceList;
  Ptr<DataSourceDeviceList> m_nonMediaDrives;
  Ptr<VDataSourceDevice> m_defaultProjectDevice;
  Ptr<VContext> m_context;

  // The trees, under m_treeLock, each with the index its lookups read (changed with
  // the tree; the manager's entries never change their media once entered).
  mutable std::shared_mutex m_treeLock;
  Ptr<MediaGuidTree> m_mediaTree;
  Ptr<MediaGuidTree> m_temporaryMediaTree;
  MediaGuidIndex m_mediaIndex;
  MediaGuidIndex m_temporaryIndex;
  // No temporary number below it is handed out again until the temporary media are
  // cleared (under m_treeLock).
  uint32_t m_nextTemporaryNumber = 0;

  // The open containers offered for new recordings, and those of them (or of the
  // containers cleared from the list) that a user holds, under m_reusableLock.
  mutable std::mutex m_reusableLock;
  VList<Ptr<ZabFileVObject>> m_reusableFiles;
  std::vector<Ptr<ZabFileVObject>> m_reservedFiles;
  bool IsReservedLocked(const ZabFileVObject* file) const;

  std::atomic<bool> m_purgeDisabled{true};
  std::atomic<int32_t> m_videoRecordFormat{0};
  std::atomic<int32_t> m_videoRecordJpegQuality{-1};

  KriticalSection m_lock;  // the manager lock
  DataSourceManagerThread m_thread;
  std::atomic<bool> m_urgentScan{false};
  std::atomic<int32_t> m_scanFolderCount{0};
  std::atomic<int32_t> m_scanVisitedCount{0};
  std::atomic<bool> m_scanPassComplete{false};
  std::atomic<uint64_t> m_passesCompleted{0};
};

/// The process-wide manager (empty before start-up and after exit).
Ptr<DataSourceManager> GetDataSourceManager();
/// Installs `manager` as the process-wide one, and as the media store services that
/// devices and folders call; an empty handle removes it.
void SetDataSourceManager(const Ptr<DataSourceManager>& manager);

// Path helpers, in place on a wide path.
void AppendBackslash(std::u16string& path);
void CollapseDoubleBackslash(std::u16string& path);
void StripTrailingBackslash(std::u16string& path);
void MakeLowerCaseW(std::u16string& path);
void ForwardToBackSlashes(std::u16string& path);
