// "Project Export": where an AES-31 project export goes (the folder, then the project
// file through the save dialog) and what happens to its audio (linked or copied into
// the folder; kept at its rate or converted to the project's rate).
#pragma once

#include <cstdint>
#include <string>

#include "gui/draw/CCoolDialog.h"

class QButtonGroup;
class QLineEdit;

class CExportProjectOptionsDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderId = 1348, kPreviewId = 1349, kBrowseId = 1699, kLinkId = 1721, kCopyId = 1722,
                       kNativeRateId = 1724, kConvertRateId = 1725;

  /// `options`: the caller's two option bytes (audio media, sample rate), kept by the
  /// caller for the run of the program.
  CExportProjectOptionsDlg(uint8_t* options, const std::u16string& folder, QWidget* parent = nullptr);
  ~CExportProjectOptionsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CExportProjectOptionsDlg"; }

  /// The project file chosen (after OK only).
  const std::u16string& GetProjectPath() const { return m_path; }
  /// The folder as it stands: the one of the chosen file after OK, what was typed
  /// after Cancel.
  const std::u16string& GetFolder() const { return m_folder; }
  /// "..." : the folder picker.
  void OnBrowse();
  void UpdatePreview();
  QString PreviewText() const;

 private:
  QLineEdit* Edit(int id) const;
  std::u16string Extension() const { return m_aes31 ? u".adl" : u".omf"; }

  uint8_t* m_options;
  std::u16string m_folder;
  std::u16string m_path;
  bool m_aes31 = true;
  QButtonGroup* m_media = nullptr;
  QButtonGroup* m_rate = nullptr;
};

/// Runs the dialog on the caller's option bytes and folder. True after OK with the
/// chosen project file in `path`; `folder` takes the dialog's folder in either case.
bool RunExportProjectOptions(QWidget* parent, uint8_t options[2], std::u16string& folder, std::u16string& path);
