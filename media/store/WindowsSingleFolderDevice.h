// WindowsSingleFolderDevice: one folder outside any media root, used for the temporary
// folder. It owns two folders, the main folder and its "media" subfolder, has no device
// file and is never archived.
#pragma once

#include "media/store/DataSourceDevices.h"

class WindowsDeviceFolder;

class WindowsSingleFolderDevice : public VDataSourceDevice {
 public:
  /// Splits `folderPath` into drive and folder; both folders are created when missing.
  explicit WindowsSingleFolderDevice(const char16_t* folderPath);
  ~WindowsSingleFolderDevice() override;

  const char* GetClassName() const override { return "WindowsSingleFolderDevice"; }
  /// Stores nothing.
  void Serialize(VArchive&) override {}

  /// Scans both folders (loading their databases); true.
  bool ProbeDevice() override;
  const char16_t* GetDeviceName() const override { return u"Folder"; }
  std::u16string GetStatusText() const override { return u"TEMP FOLDER DEVICE"; }
  int64_t GetFreeDeviceSpace() const override;
  bool Format() override { return false; }
  bool IsSingleFolderDevice() const override { return true; }
  /// A new list: main folder, then media folder.
  Ptr<DeviceFolderList> GetFolders() override;
  /// A new empty list.
  Ptr<DeviceProjectList> ListProjects(const char16_t*) override { return Ptr<DeviceProjectList>(new DeviceProjectList()); }
  void ReleaseProjectList() override {}
  bool DeleteProject(const DeviceProjectInfo*) override { return false; }
  /// Copies a native project into the main folder.
  bool CopyProjectToDevice(const DeviceProjectInfo* project) override;
  bool FindProjectOnDevice(const DeviceProjectInfo* project, std::u16string* path) override;
  /// which = 1: the main folder, else the media folder.
  bool GetMediaFolderPath(std::u16string& path, int which) const override;
  Ptr<DeviceFolder> GetFolder(int which) override;
  MediaGuid AssociateFileToGuid(const char16_t*, const uint32_t*, MediaGuid*, uint32_t, bool) override {
    return MediaGuid();
  }
  bool AddMediaGuidToFolder(const MediaGuid&, const char16_t*) override { return false; }
  /// A new SimpleDataSink on the media folder, told this device.
  Ptr<VDatasink> GetAudioDataSink() override;
  Ptr<VVideoDatasink> GetVideoDataSink(const Ptr<VContext>& context, int32_t format, int32_t quality) override;
  void TakeOverDevice(VDataSourceDevice*) override {}
  bool SaveDeviceInfo() override { return true; }

 private:
  Ptr<WindowsDeviceFolder> m_main;
  Ptr<WindowsDeviceFolder> m_media;
};
