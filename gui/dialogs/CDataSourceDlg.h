// "Media Management": the user's view of the media store. It lists the media devices
// (in recording priority) and the other drives, rescans them, turns a drive into a
// media device, edits a device's properties, moves media devices up and down the
// recording priority and chooses the default project device. A panel below "Close",
// folded at first, shows the scanned folders of the selected device, browses its
// sub-folders (never above the device's root), lists the projects of the current
// folder and deletes them (optionally with their backups and their own media), lists
// the media of projects, takes folders off the scan list and opens a folder in the
// desktop's file manager.
//
// Item data: a device row holds its index in the media devices followed by the other
// drives; a folder row its index in the device's folder list; a project row its index
// in the device's project list of the current folder (backups counted while hidden).
//
// In start-up check mode the dialog closes by itself once a formatted online default
// project device exists; "Close" closes only then.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class CFileDropListCtrl;
class DataSourceManager;
class DeviceProjectInfo;
class EditEngine;
class QListWidget;
class VDataSourceDevice;

class CDataSourceDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kProjectsId = 1021, kFoldersId = 1023, kDevicesId = 1016, kRescanId = 1017,
                       kConvertId = 1019, kDeviceInfoId = 2967, kUpId = 1199, kDownId = 2314,
                       kDefaultLabelId = 1341, kDefaultDeviceId = 2969, kCdDrivesId = 1342, kPanelId = 2970,
                       kPanelLabelId = 1811, kSubfoldersId = 1810, kProjectsLabelId = 1758, kListMediaId = 1160,
                       kDeleteProjectId = 1022, kBackupsId = 1044, kStopScanningId = 1865, kRevealId = 1866,
                       kPurgeId = 1020, kDisconnectId = 1024, kExportToDeviceId = 1158, kLocaliseId = 1032,
                       kExportToFolderId = 1159;
  // Project list columns.
  enum { kProject, kType, kComment, kClips, kSampleRate, kFrameRate, kLastModified, kDuration };

  explicit CDataSourceDlg(QWidget* parent = nullptr);
  ~CDataSourceDlg() override;

  /// Set by the caller before the dialog runs.
  EditEngine* editEngine = nullptr;
  bool startupCheck = false;
  std::u16string lastExportFolder;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CDataSourceDlg"; }

  Ptr<VDataSourceDevice> GetSelectedDevice() const;
  Ptr<DeviceProjectInfo> GetSelectedProject() const;

  void OnRescanDevices();
  void FillDeviceList();
  void OnSelectDevice();
  void FillFolderList();
  void UpdateFolderList();
  void FillSubfolderList(const QString& path);
  void SelectScannedFolder(const QString& path);
  void OnScannedFolderDoubleClick();
  void OnSubfolderDoubleClick(const QString& entry);
  void FillProjectList();
  /// The sort order of two project rows (their item data) by `column`.
  int CompareProjects(int item1, int item2, int column) const;
  void OnToggleFolderPanel();
  void OnViewBackupProjects();
  void UpdateDefaultDeviceLabel();
  void OnSelectDefaultProjectDevice();
  /// True when a formatted online default project device exists (after the questions
  /// that may make one).
  bool CheckDefaultProjectDevice();
  void OnConvertToMediaDevice();
  void OnSetDeviceInfo();
  void OnDeviceUp();
  void OnDeviceDown();
  void OnDeleteProject();
  void OnListMediaGuids();
  void OnStopScanning();
  void OnRevealFolder();
  void OnDisconnectDevice();
  void OnLocaliseProject();
  void OnExportProjectToDevice();

  CFileDropListCtrl* Devices() const;
  CFileDropListCtrl* Folders() const;
  CFileDropListCtrl* Projects() const;
  QListWidget* Subfolders() const;
  const QString& CurrentFolder() const { return m_currentFolder; }
  bool PanelShown() const { return m_panelShown; }

  /// The start-up check: when the media store has no formatted online default project
  /// device, the dialog runs in its start-up form (a scripted answer for
  /// IDD_DATASOURCE_MANAGER_DIALOG stands for the user's). False, with `refusal` set to
  /// "%s will not run without a valid project device.", when it ends with anything but
  /// OK. Runs only while the "DataSource" setting "RequireProjectDevice" is set.
  static bool CheckProjectDeviceAtStartUp(QWidget* parent, std::string* refusal);

  /// The media store the dialog works on (the program's unless set).
  void SetStore(const Ptr<DataSourceManager>& store);
  Ptr<DataSourceManager> Store() const;

  /// The native program the dialog opens folders with, and its arguments (tests).
  static void SetFolderOpener(std::function<bool(const std::string& program, const std::vector<std::string>& args)>);

 private:
  void SelectDeviceRow(int row);
  std::vector<Ptr<VDataSourceDevice>> AllDevices() const;

  bool m_viewBackupProjects = false;
  bool m_viewCdDrives = false;
  bool m_panelShown = false;
  int m_collapsedHeight = 0;
  int m_expandedHeight = 0;
  QString m_deviceRootPath;
  QString m_currentFolder;
  std::vector<int64_t> m_fileTimes;  // by project item data
  Ptr<DataSourceManager> m_store;
};
