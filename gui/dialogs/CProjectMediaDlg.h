// The project media dialog: every clip of one or more native projects with the media
// behind it (its identity, its file and the media device that holds it, or
// "Offline"), each media once unless "View Multiple Media" is on. "Find Lost Media"
// looks for the files of the selected rows' media.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "media/store/DeviceFolder.h"

class CFileDropListCtrl;
class EditList;
class VClip;

class CProjectMediaDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1200;
  static constexpr int kMultipleId = 1044;
  static constexpr int kFindLostId = 1202;
  static constexpr int kLocalizeId = 1030;
  static constexpr int kTimerId = 8685;
  enum Column { kClip, kProject, kTrack, kType, kStart, kEnd, kDuration, kGuid, kFile, kUnbuffered, kDevice };

  explicit CProjectMediaDlg(QWidget* parent = nullptr);
  ~CProjectMediaDlg() override;

  bool OnInitDialog() override;
  const char* GetName() const override { return "CProjectMediaDlg"; }

  /// The native project files to list; asks for a fill.
  void SetProjects(std::vector<std::u16string> paths);
  void FillList();
  void OnFindLostMedia();
  /// The device that holds the media of `guid`, or "Offline".
  static QString DeviceOf(const MediaGuid& guid);

  CFileDropListCtrl* List() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddEditList(const Ptr<EditList>& list, const QString& project, const QString& track);
  void AddClipToList(const Ptr<VClip>& clip, const QString& project, const QString& track);
  void LayOut();

  std::vector<std::u16string> m_projects;
  bool m_refresh = false;
  MediaGuidSet m_listed;
};
