// "Choose Folder": a destination folder, optionally a new sub-folder named after the
// project inside it, optionally restricted to folders on a media device. OK creates the
// destination (one level; its parent must exist) and closes only when it exists. The
// check box is remembered between runs in the "Global Setup" setting
// "projectGoesInSubFolder", saved by OK.
#pragma once

#include <QString>
#include <string>

#include "gui/draw/CCoolDialog.h"

class CChooseFolderDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderId = 1348, kDestinationId = 1349, kBrowseId = 1699, kSubFolderId = 1362;

  CChooseFolderDlg(std::u16string checkPrefix, bool mustBeOnMediaDevice, std::u16string initialFolder,
                   std::u16string subFolderName, QWidget* parent = nullptr);
  ~CChooseFolderDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CChooseFolderDlg"; }

  /// The destination computed afresh from the controls.
  std::u16string GetDestination();
  /// The folder without trailing blanks and with a trailing "\".
  std::u16string GetFolder() const;
  void OnBrowse();
  void OnFolderOrCheckChanged();

  /// The destination for a folder text, the check box and a sub-folder name.
  static std::u16string ComputeDestination(std::u16string folder, bool inSubFolder, std::u16string subFolderName);

 private:
  void ReadControls();
  void LoadControls();

  std::u16string m_subFolderName;
  std::u16string m_folder;
  std::u16string m_destination;
  std::u16string m_initialFolder;
  std::u16string m_checkPrefix;
  bool m_inSubFolder = false;
  bool m_mustBeOnMediaDevice = false;
  bool m_loading = false;
};
