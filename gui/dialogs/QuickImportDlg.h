// "Quick Import list": a modeless window of five lists of clips gathered from other
// projects ("QList 1" to "QList 5"), kept between runs in "QImport.dsm". The chosen clips
// go into the open project at the play position (head, tail, sync point or their own
// former timecode) with "InsertClips" or a double-click.
#pragma once

#include <array>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "jobs/QuickImportLists.h"

class CFileDropListCtrl;
class EditEngine;
class QButtonGroup;
class QTabBar;
class QTreeWidgetItem;
class VClip;

class QuickImportDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTabsId = 1168, kListAreaId = 1169, kFirstListId = 1113, kUseSourceTrackId = 1044,
                       kFrameAlignId = 1045, kHeadId = 1540, kTailId = 1541, kSyncPointId = 1542,
                       kSourceTcId = 1543, kSaveId = 1172, kClearId = 1174, kRemoveId = 1166,
                       kInsertProjectId = 1171, kInsertId = 1162;

  explicit QuickImportDlg(EditEngine* engine, QWidget* parent = nullptr);
  /// Saves the lists and keeps the choices (the "Import" section in memory).
  ~QuickImportDlg() override;

  bool OnInitDialog() override;
  const char* GetName() const override { return "QuickImportDlg"; }

  /// Where the lists are kept (the projects folder's "QImport.dsm" unless set).
  std::u16string filePath;

  void SelectList(int index);
  int CurrentIndex() const { return m_current; }
  CFileDropListCtrl* List(int index) const;
  void AddClipToList(const Ptr<VClip>& clip);
  void LoadLists();
  void SaveList();
  void ClearList();
  void RemoveClips();
  /// "Insert Projects\nClips" with the project file chosen.
  void InsertProjectClips(const std::u16string& projectFile);
  void InsertClips();
  /// A double-click: the first selected clip alone, placed by "Insert at".
  void InsertFirstSelected();
  QuickImportLists::Choices Choices() const;

 private:
  std::vector<Ptr<VClip>> SelectedClips(int index) const;
  void OnInsertProjectClips();

  EditEngine* m_engine;
  QTabBar* m_tabs = nullptr;
  QButtonGroup* m_insertAt = nullptr;
  int m_current = 0;
  bool m_finished = false;
};
