// "Import Options": how an interchange project (an AES-31 list or a Thomson project) is
// merged into the open project: a time offset (signed), the first destination track and
// the stereo remap. The record is the caller's; the dialog edits it in place on OK.
#pragma once

#include "gui/draw/CCoolDialog.h"
#include "jobs/ImportCompositionOptions.h"

class QComboBox;
class SMPTEEdit;

class ImportCompositionOptionsDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kRemapId = 1534, kTrackId = 1536, kTimecodeId = 1868, kAdvancedGroupId = 1535;

  ImportCompositionOptionsDlg(ImportCompositionOptions* options, QWidget* parent = nullptr);
  ~ImportCompositionOptionsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "ImportCompositionOptionsDlg"; }

  /// Cleared by an import that cannot remap stereo clips (before the dialog shows).
  bool AllowStereoRemap = true;
  /// The track count the offsets are offered below (the studio's when negative).
  int32_t trackCount = -1;

  SMPTEEdit* Timecode() const;
  QComboBox* Tracks() const;

 private:
  ImportCompositionOptions* m_options;
};

/// Runs the dialog on `options`; true after OK (any other result cancels the import).
bool RunImportCompositionOptions(QWidget* parent, ImportCompositionOptions& options, bool allowStereoRemap);
