// "OMF Import Options": how an OMF composition is imported: where its audio is found
// (embedded, located from the file's own references, or searched for in chosen
// folders), which EQ and plug-in media are used, how clips are named, preview or full
// import, and the composition's time and track offsets and stereo remap. The search
// folders are listed with what a scan of each found, and can be remembered between runs
// in the "Global Setup" settings (whole paths only).
#pragma once

#include <string>
#include <vector>

#include "gui/draw/CCoolDialog.h"
#include "jobs/ImportCompositionOptions.h"
#include "jobs/OmfSearchFolderRow.h"

class CFileDropListCtrl;
class OmfImportOptions;
class QButtonGroup;
class QComboBox;
class SMPTEEdit;

class ImportOptions2 : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderListId = 1006, kAddFolderId = 1007, kDeleteFolderId = 1008, kRememberId = 1044,
                       kSubFoldersId = 1362, kPreviewId = 1371, kFullImportId = 1372, kConsolidatedId = 1373,
                       kEmbeddedId = 1389, kLocateId = 1390, kSearchId = 1391, kEqGroupId = 1462,
                       kPreRenderedId = 1463, kOriginalId = 1464, kStandardNameId = 1466, kSubCompositionId = 1467,
                       kRemapId = 1534, kTrackId = 1536, kTimecodeId = 1868;

  /// `folders` and `omfPath` may be null.
  ImportOptions2(OmfImportOptions* options, std::vector<OmfSearchFolderRow>* folders, const std::u16string* omfPath,
                 QWidget* parent = nullptr, ImportCompositionOptions* composition = nullptr);
  ~ImportOptions2() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "ImportOptions2"; }

  /// 0 "Preview Media", 1 "Fully Import Media" (after OK).
  int GetMediaChoice() const { return m_mediaChoice; }
  /// The mode radio: 0 embedded, 1 locate, 2 search folders.
  int Mode() const;
  /// Whether the folder part is shown.
  bool FolderPartShown() const { return m_folderPartShown; }

  /// "Add Folder" with the folder already picked (program form).
  void AddFolder(const std::u16string& picked);
  void OnAddFolder();
  void OnDeleteFolder();
  void OnSearchSubFolders();
  void FillList();
  void UpdateEnabling();

  CFileDropListCtrl* List() const;
  SMPTEEdit* Timecode() const;

 private:
  QComboBox* Tracks() const;

  OmfImportOptions* m_options;
  ImportCompositionOptions* m_composition;
  std::vector<OmfSearchFolderRow>* m_folders;
  const std::u16string* m_omfPath;
  std::u16string m_omfFolder;
  bool m_gain = false;
  int32_t m_handles = 0;
  int m_mediaChoice = 0;
  QRect m_firstRect;
  bool m_folderPartShown = true;
  QButtonGroup* m_modes = nullptr;
  QButtonGroup* m_eq = nullptr;
  QButtonGroup* m_naming = nullptr;
  QButtonGroup* m_media = nullptr;
};

/// Runs the dialog; true after OK, with the media choice in `mediaChoice`. The options,
/// the process-wide composition options and the folders hold the choices; the caller
/// saves the "Global Setup" section.
bool RunOmfImportOptions(QWidget* parent, OmfImportOptions& options, std::vector<OmfSearchFolderRow>* folders,
                         const std::u16string* omfPath, int* mediaChoice);
