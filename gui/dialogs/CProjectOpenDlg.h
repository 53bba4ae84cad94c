// The open-project dialog: a media device, a folder below its projects folder and a
// project of that folder, listed with its details or as thumbnails that cycle through
// the pictures saved with each project, once a second. Backup copies are listed only
// with "View Backups" ("%s~%d" of name and number). OK remembers the device and the
// view for the next opening.
#pragma once

#include <QString>
#include <map>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class CFileDropListCtrl;
class DeviceProjectInfo;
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

  Ptr<VDataSourceDevice> m_device;
  Ptr<DeviceProjectInfo> m_chosen;
  QString m_root;
  QString m_folder;
  QButtonGroup* m_view = nullptr;
  QTimer* m_timer = nullptr;
  int m_tick = 0;
  std::map<QString, int64_t> m_fileTimes;  // "Last Modified" text -> file time
};
