// WindowsDevice: a drive that carries a media root folder (archive class
// "WindowsDevice").
//
// Paths are the device's root path ("M:\") followed by its root folder word: the
// device file is {root}{word}\deviceInfo.dsm, media go to {root}{word}\Media. A drive
// letter reaches this file system through the drive table. Probing never changes the
// process's current directory; a drive whose root cannot be reached is not ready.
//
// The folder list is published whole: a change (a probe, a format, a folder made for a
// path) builds a new list and replaces the handle under the device's folder section,
// so callers that hold a list from GetFolders walk it while another thread adds a
// folder. The same section makes a folder for a path once and keeps the device file's
// saves in order (docs/locking.md).
#pragma once

#include <string>

#include "base/KriticalSection.h"
#include "media/store/DataSourceDevices.h"

class WindowsDeviceFolder;

/// The "DataSource" setting that makes the drive of the whole file system (Z: at "/") a
/// media device: 1 once the user made it one, 0 while it is a plain folder drive.
inline constexpr const char16_t* kRootDriveMediaSetting = u"RootDriveMedia";

class WindowsDevice : public VDataSourceDevice {
 public:
  static constexpr int kRootLength = 15;

  /// A device for `rootPath` ("M:\"); "Offline" when made empty by the archive.
  explicit WindowsDevice(const char16_t* rootPath = u"Offline");
  ~WindowsDevice() override;

  const char* GetClassName() const override { return "WindowsDevice"; }

  bool ProbeDevice() override;
  const char16_t* GetRootPath() const override { return m_root.c_str(); }
  /// A media-link drive probed while the program runs with "-TCP": its media are read
  /// through the media server its link file names.
  bool HasNetworkClient() const override { return m_networkClient; }
  std::u16string GetStatusText() const override;
  int64_t GetFreeDeviceSpace() const override;
  const char16_t* GetDrivePath() const override { return m_root.c_str(); }
  bool GetProjectsFolder(std::u16string& path) const override;
  bool Format() override;
  bool IsSingleFolderDevice() const override { return false; }
  /// The current folder list; it is never changed once answered.
  Ptr<DeviceFolderList> GetFolders() override;
  Ptr<DeviceProjectList> ListProjects(const char16_t* folder) override;
  void ReleaseProjectList() override;
  bool DeleteProject(const DeviceProjectInfo* project) override;
  bool CopyProjectToDevice(const DeviceProjectInfo* project) override;
  bool FindProjectOnDevice(const DeviceProjectInfo* project, std::u16string* path) override;
  bool GetMediaFolderPath(std::u16string& path, int which) const override;
  Ptr<DeviceFolder> GetFolder(int which) override;
  MediaGuid AssociateFileToGuid(const char16_t* fullPath, const uint32_t* fields, MediaGuid* expected, uint32_t count,
                                bool saveNow) override;
  bool AddMediaGuidToFolder(const MediaGuid& guid, const char16_t* filePath) override;
  /// A new SimpleDataSink on {root}{word}\Media, told this device.
  Ptr<VDatasink> GetAudioDataSink() override;
  Ptr<VVideoDatasink> GetVideoDataSink(const Ptr<VContext>& context, int32_t format, int32_t quality) override;
  void TakeOverDevice(VDataSourceDevice* other) override;
  bool SaveDeviceInfo() override;

  /// The listed folder for a file or folder path on this drive, made (and entered
  /// through the data source manager) when the directory exists but is not listed.
  /// Threads asking for the same new folder at once all get the one folder made.
  Ptr<DeviceFolder> FindOrMakeFolder(const char16_t* path);
  /// The listed folder whose path below the root equals `path` exactly.
  Ptr<DeviceFolder> FindFolder(const char16_t* path);
  /// Also tells every listed folder.
  void SetPermanent(bool permanent) override;
  const std::u16string& GetRootWord() const { return m_word; }
  const std::string& GetMediaLinkServer() const { return m_linkServer; }
  const std::string& GetMediaLinkPrefix() const { return m_linkPrefix; }
  /// {root}{word}\deviceInfo.dsm
  std::u16string GetDeviceFilePath() const;

 private:
  bool ReadDeviceFile(bool& rewrite);
  void ReadMediaLinkFile();
  Ptr<WindowsDeviceFolder> MakeFolder(const std::u16string& path) const;
  /// On a drive with a network client: the folder's media are read through its server.
  void GiveMediaServer(WindowsDeviceFolder& folder) const;
  void PublishFolders(const Ptr<DeviceFolderList>& folders);
  static Ptr<DeviceFolder> FindIn(const Ptr<DeviceFolderList>& folders, const std::u16string& path);

  mutable KriticalSection m_folderLock;  // the folder list handle and the device file's saves

  Ptr<DeviceProjectList> m_projects;
  std::u16string m_projectsFolder;
  std::u16string m_root;
  std::u16string m_word;
  std::string m_linkServer;
  std::string m_linkPrefix;
  bool m_networkClient = false;
};
