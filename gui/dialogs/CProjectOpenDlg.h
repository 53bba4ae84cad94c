// The open-project dialog: a media device, a folder below its projects folder and a
// project of that folder, listed with its details or as thumbnails that cycle through
// the pictures saved with each project, once a second. Backup copies are listed only
// with "View Backups" ("%s~%d" of name and number). OK remembers the device and the
// view for the next opening. After the devices the list offers the base folder, whose
// Projects folder is where a new project is saved (unless a device's projects folder is
// that folder); it is chosen at the opening when the open project lies there.
#pragma once

#include <QString>
#include <map>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class CFileDropListCtrl;
class DeviceProjectInfo;
template <typename T>
class VList;
using DeviceProjectList = VList<Ptr<DeviceProjectInfo>>;
class EditEngine;
class QButtonGroup;
class QListWidget;
class QTimer;
class VDataSourceDevice;

class CProjectOpenDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kDevicesId = 1016;
  static constexpr int kFoldersId = 1810;
  static constexpr int kProjectsId = 1021;
  static constexpr int kBackupsId = 1044;
  static constexpr int kDetailsId = 1374;
  static constexpr int kThumbnailsId = 1375;
  static constexpr int kTimerId = 1000;
  static constexpr int kThumbnailSize = 64;
  /// The project list's columns.
  enum Column { kProject, kType, kComment, kClips, kSampleRate, kFrameRate, kDuration, kLastModified };

  explicit CProjectOpenDlg(QWidget* parent = nullptr);
  ~CProjectOpenDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CProjectOpenDlg"; }

  void FillDeviceList();
  void UpdateFolderList();
  void FillProjectList();
  void OnFolderDoubleClick(const QString& entry);
  /// One tick of the thumbnail timer.
  void OnTimer();
  /// The sort rule of the project list's columns (negative: `a` first).
  int CompareItems(const QString& a, const QString& b, int column) const;

  Ptr<VDataSourceDevice> GetSelectedDevice() const;
  /// Whether the base folder's row is the one chosen in the device list.
  bool BaseFolderChosen() const;
  /// The device list's data of the base folder's row.
  static constexpr int kBaseFolderRow = -1;
  /// The chosen project (kept after the dialog closed).
  Ptr<DeviceProjectInfo> GetSelectedProject();

  EditEngine* editEngine = nullptr;
  /// The project the list marks for selection (forgotten after a fill).
  static QString s_lastProjectName;

  CFileDropListCtrl* Devices() const;
  CFileDropListCtrl* Projects() const;
  QListWidget* Folders() const;
  const QString& CurrentFolder() const { return m_folder; }
  int Tick() const { return m_tick; }

 private:
  void ListSubFolders();
  bool Thumbnails() const;
  /// The projects of the current folder of the chosen device or of the base folder
  /// (none without either); `fresh` lists the base folder's files again.
  Ptr<DeviceProjectList> ListedProjects(bool fresh = false);

  Ptr<VDataSourceDevice> m_device;
  Ptr<DeviceProjectInfo> m_chosen;
  bool m_baseFolder = false;
  Ptr<DeviceProjectList> m_baseProjects;
  QString m_baseListed;  // the folder m_baseProjects lists
  QString m_root;
  QString m_folder;
  QButtonGroup* m_view = nullptr;
  QTimer* m_timer = nullptr;
  int m_tick = 0;
  std::map<QString, int64_t> m_fileTimes;  // "Last Modified" text -> file time
};
