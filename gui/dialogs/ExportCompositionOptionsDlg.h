// "Export Composition Options": what part of the project an export plug-in exports (the
// whole project, the selected audio tracks or the selected clips) and whether only the
// project's range goes.
#pragma once

#include <cstdint>

#include "gui/draw/CCoolDialog.h"
#include "jobs/ExportCompositionOptions.h"

class QButtonGroup;

class ExportCompositionOptionsDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kEntireProjectId = 1806, kSelectedTracksId = 1807, kSelectedClipsId = 1808,
                       kBetweenRangeId = 1044;

  ExportCompositionOptionsDlg(QWidget* parent, ExportCompositionOptions* options);
  ~ExportCompositionOptionsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "ExportCompositionOptionsDlg"; }

  /// The number of selected audio tracks, shown on the second choice (-1: not given).
  int32_t selectedTrackCount = -1;
  int32_t Mode() const;

 private:
  ExportCompositionOptions* m_options;
  int32_t m_mode = 0;
  bool m_between = false;
  QButtonGroup* m_modes = nullptr;
};

/// Runs the dialog on the caller's record; true after OK (the record then holds the
/// choices).
bool RunExportCompositionOptions(QWidget* parent, ExportCompositionOptions& options, int32_t selectedTrackCount);
