// Media devices: places where media files and projects live.
//
// A WindowsDevice stands for one drive that carries a media root folder ("Quorrel" or
// the company name) with "Projects", "Media" and the device file "deviceInfo.dsm"; a
// WindowsSingleFolderDevice stands for one folder outside any media root (the
// temporary folder). Both are used through VDataSourceDevice by the data source
// manager, the transfers and the media device dialogs. Device operations take no lock
// of their own; the folder operations they reach lock the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"
#include "runtime/ConfigSections.h"

class DatasinkListener;
class DeviceFolder;
class MediaGuidContainer;
class VContext;
class VDataSourceDevice;
class VDatasink;
class VVideoDatasink;
template <typename T>
class SortedTree;
using DeviceFolderList = VList<Ptr<DeviceFolder>>;

/// A project file as the devices list it: the project's full path and the path of its
/// thumbnail ({folder}{name}.thumb). Stands for the project formats' project
/// descriptions, whose class name "QuillonProject" marks native projects.
class DeviceProjectInfo : public VObject {
 public:
  DeviceProjectInfo(std::u16string path, std::u16string thumbnail)
      : m_path(std::move(path)), m_thumbnail(std::move(thumbnail)) {}
  const char* GetClassName() const override { return "QuillonProject"; }
  /// Empty for a project that has no file.
  const std::u16string& GetFullPath() const { return m_path; }
  const std::u16string& GetThumbnailPath() const { return m_thumbnail; }
  /// The file name without folder and extension.
  std::u16string GetProjectName() const;
  /// The file name with its extension.
  std::u16string GetFileName() const;
  /// True for a backup file: one whose extension is none of the project extensions
  /// (".quillon", ".mv2", ".mt", any case), such as "Reel.quillon-Backup2".
  bool IsBackup() const;
  /// The number at the end of a backup's extension (2 for "Reel.quillon-Backup2"); 0
  /// for a project that is not a backup or whose extension ends in no number.
  int32_t GetBackupNumber() const;
  /// Reads the project file and adds the identity of every media the project uses to
  /// `into`, or to a new set when `into` is empty, and answers that set. Answers an empty
  /// handle, after logging "error reading project file", when the file cannot be read
  /// or no project reader is installed.
  Ptr<SortedTree<Ptr<MediaGuidContainer>>> CollectMediaGuids(
      Ptr<SortedTree<Ptr<MediaGuidContainer>>> into) const;

 private:
  std::u16string m_path;
  std::u16string m_thumbnail;
};
using DeviceProjectList = VList<Ptr<DeviceProjectInfo>>;

/// The project files of `folder` (a path ending in a backslash): the native projects
/// and their backups ("*.quillon*"), then "*.mv2*" and "*.MT" files, each with its
/// thumbnail path. An empty list for a folder that is missing or holds none.
Ptr<DeviceProjectList> ListProjectFiles(const std::u16string& folder);

/// Deletes the backups of `project` from the projects of `folder` (null: the device's
/// projects folder), as the device lists them afresh: the backup files of the same
/// project file ("Reel.quillon-Backup1" for "Reel.quillon"), never a project that is not
/// a backup, nor the backups of another file of the same project name. Stops at the
/// first deletion that fails, with the warning "Could not delete project %s". True when
/// every backup found was deleted (also when there was none).
bool DeleteProjectBackups(const Ptr<VDataSourceDevice>& device, const char16_t* folder,
                          const Ptr<DeviceProjectInfo>& project);

/// Reads the media identities a project file uses. Installed by the project formats;
/// answers false when the file cannot be read. Must be safe to call from any thread.
using ProjectMediaReader =
    std::function<bool(const std::u16string& projectPath, std::vector<MediaGuid>* guids)>;
/// Installs the reader (an empty function removes it) and answers the previous one.
ProjectMediaReader SetProjectMediaReader(ProjectMediaReader reader);

/// Reads the cookie of a media file by its file type (MT projects, WAV files, native
/// containers). Installed by the project formats; without it a file's cookie is the one
/// its native container header carries. Must be safe to call from any thread.
using FileCookieReader = std::function<bool(const char16_t* path, uint32_t& cookie)>;
/// Installs the reader (an empty function removes it) and answers the previous one.
FileCookieReader SetFileCookieReader(FileCookieReader reader);
/// The cookie of the file at `path` through the installed reader; false when it
/// cannot be read.
bool ReadMediaFileCookie(const char16_t* path, uint32_t& cookie);

/// The listener through which a sink tells `device` of each file it finishes: the
/// file's identity goes into the folder of its path (AddMediaGuidToFolder). A failure
/// is logged; the file stays as written.
Ptr<DatasinkListener> MakeDeviceSinkListener(const Ptr<VDataSourceDevice>& device);

/// The video sink of a device (the part of GetVideoDataSink that both device kinds
/// share): made for `format` on `folder`, given `quality` unless -1 and told `device`;
/// empty, after logging `failure`, when the format has no sink.
Ptr<VVideoDatasink> MakeDeviceVideoDataSink(const Ptr<VDataSourceDevice>& device, const std::u16string& folder,
                                            int32_t format, int32_t quality, const char* failure);

/// Copies a file, keeping its times, through a temporary file beside the destination
/// that replaces it only once complete. On failure logs "Copy failed with error %d".
bool CopyFileKeepingTimes(const char16_t* from, const char16_t* to);

/// The identity of a formatted device is a DeviceGuid (class "DeviceGuid", kept with
/// the settings): a media identity of kind 2 as four 32-bit words.
MediaGuid DeviceGuidToMediaGuid(const DeviceGuid& guid);
Ptr<DeviceGuid> MakeDeviceGuid(const MediaGuid& guid);

/// Extra device information of the device file (class "WindowsDeviceAuxInfo").
class WindowsDeviceAuxInfo : public VObject {
 public:
  WindowsDeviceAuxInfo() = default;
  explicit WindowsDeviceAuxInfo(int32_t mediaKind) : m_mediaKind(mediaKind) {}
  const char* GetClassName() const override { return "WindowsDeviceAuxInfo"; }
  /// The media kind as an int32, then 1020 reserved bytes.
  void Serialize(VArchive& archive) override;
  int32_t GetMediaKind() const { return m_mediaKind; }

 private:
  int32_t m_mediaKind = -1;
};

class VDataSourceDevice : public VObject {
 public:
  /// Performance classes.
  enum : int32_t { kSlow = 500, kNormal = 2500, kFast = 10000 };
  /// Windows drive types.
  enum : int32_t { kDriveUnknown = 0, kDriveNoRoot = 1, kDriveRemovable = 2, kDriveFixed = 3, kDriveRemote = 4,
                   kDriveCdRom = 5, kDriveRamDisk = 6 };
  static constexpr int kNameLength = 64;

  VDataSourceDevice();
  ~VDataSourceDevice() override;

  /// Identity, and from version 15 name, performance class, network-share and
  /// permanent flags; from version 79 media kind and 32 reserved int32. Storing or
  /// loading it marks the device initialised.
  void Serialize(VArchive& archive) override;

  virtual bool ProbeDevice() = 0;
  virtual const char16_t* GetDeviceName() const { return m_name.c_str(); }
  virtual void SetDeviceName(const char16_t* name);
  virtual const char16_t* GetRootPath() const { return u"N/A"; }
  virtual bool HasNetworkClient() const { return false; }
  virtual std::u16string GetStatusText() const = 0;
  /// Free bytes available to the caller; -1 when unknown.
  virtual int64_t GetFreeDeviceSpace() const = 0;
  virtual const char16_t* GetDrivePath() const { return u"N/A"; }
  virtual bool GetProjectsFolder(std::u16string& path) const;
  virtual bool Format() = 0;
  virtual bool IsSingleFolderDevice() const = 0;
  bool IsInitialised() const { return m_initialised; }
  const Ptr<DeviceGuid>& GetDeviceGuid() const { return m_guid; }
  void SetDeviceGuid(const Ptr<DeviceGuid>& guid) { m_guid = guid; }
  virtual Ptr<DeviceFolderList> GetFolders() = 0;
  /// The projects of `folder` (ending in "\"), or of the projects folder when null;
  /// the list is kept until ReleaseProjectList or DeleteProject.
  virtual Ptr<DeviceProjectList> ListProjects(const char16_t* folder) = 0;
  virtual void ReleaseProjectList() = 0;
  /// Deletes the project file and its thumbnail; raises for a project without a path.
  virtual bool DeleteProject(const DeviceProjectInfo* project) = 0;
  virtual bool GetMediaFolderPath(std::u16string& path, int which) const;
  virtual Ptr<DeviceFolder> GetFolder(int which);
  /// The identity of the file at `fullPath` (fields: kind, w0, w1, w2, w3, parentName).
  virtual MediaGuid AssociateFileToGuid(const char16_t* fullPath, const uint32_t* fields, MediaGuid* expected,
                                        uint32_t count, bool saveNow) = 0;
  /// Copies a native project into the device's projects folder.
  virtual bool CopyProjectToDevice(const DeviceProjectInfo* project) = 0;
  /// Whether the device's projects folder holds the project's file name.
  virtual bool FindProjectOnDevice(const DeviceProjectInfo* project, std::u16string* path) = 0;
  virtual bool AddMediaGuidToFolder(const MediaGuid& guid, const char16_t* filePath) = 0;
  /// A new audio sink on the device's media folder, told this device (each file it
  /// finishes is recorded in its folder). Empty when the device has none.
  virtual Ptr<VDatasink> GetAudioDataSink() = 0;
  /// A new video sink of recording `format` (0..3) on the context's video folder for
  /// this device, else on the media folder; `quality` -1 leaves the sink's own. Empty,
  /// with a log line, when the format has no sink.
  virtual Ptr<VVideoDatasink> GetVideoDataSink(const Ptr<VContext>& context, int32_t format, int32_t quality) = 0;
  virtual void TakeOverDevice(VDataSourceDevice* other) = 0;
  /// Writes the device file; false when it could not be written (logged).
  virtual bool SaveDeviceInfo() = 0;
  virtual bool AcceptsMediaKind(int /*kind*/) const { return true; }
  int32_t GetMediaKind() const { return m_mediaKind; }
  /// "audio" (0), "video" (1), "all" (-1), else "unknown".
  const char16_t* GetMediaKindName() const;
  /// "Audio", "Video", "Both", "Unknown": the dialogs' form.
  const char16_t* GetMediaKindDisplayName() const;
  void SetMediaKind(int32_t kind) { m_mediaKind = kind; }
  virtual bool GetSpareFlag() const { return false; }

  bool IsOnline() const { return m_online; }
  void SetOnline(bool online) { m_online = online; }
  bool IsNetworkShare() const { return m_networkShare; }
  bool IsPermanent() const { return m_permanent; }
  /// A permanent device keeps its media when a purge runs.
  virtual void SetPermanent(bool permanent) { m_permanent = permanent; }
  void SetNetworkShare(bool share) { m_networkShare = share; }
  int32_t GetPerformanceClass() const { return m_performance; }
  void SetPerformanceClass(int32_t performance) { m_performance = performance; }
  int32_t GetRecordingPriority() const { return m_priority; }
  void SetRecordingPriority(int32_t priority) { m_priority = priority; }
  bool IsNotReady() const { return m_notReady; }
  int32_t GetDriveType() const { return m_driveType; }

 protected:
  Ptr<DeviceGuid> m_guid;
  bool m_online = false;
  bool m_initialised = false;
  bool m_networkShare = false;
  bool m_permanent = true;
  int32_t m_performance = kNormal;
  Ptr<DeviceFolderList> m_folders;
  std::u16string m_name = u"--";
  int32_t m_priority = 9999;
  bool m_notReady = false;
  int32_t m_driveType = kDriveUnknown;
  int32_t m_mediaKind = -1;
};
