// "ExportVideoOptions": the video export chooser's window over the chooser's rules
// (ExportOptions): the frame size and the range text, the three ranges (each enabled as
// the shown format allows it), the audio and colour choices, the seven format buttons and
// the shown format's panel window (ExportOptionPanels.h; the native panel, ".vmu" or DV
// ".dif" where the frame rate allows it, is here).
#pragma once

#include "gui/dialogs/ExportOptionPanels.h"

class ExportOptions;
class ExportVmuOptions;
class QButtonGroup;
class VAVExportDataSink;

/// The native panel's window over its rules.
class ExportVmuOptionsDlg : public ExportOptionsPanelDlg {
  Q_OBJECT

 public:
  static constexpr int kVmuId = 1068, kDifId = 1069;

  ExportVmuOptionsDlg(ExportVmuOptions* panel, QWidget* parent = nullptr);
  ~ExportVmuOptionsDlg() override;
  const char* GetName() const override { return "ExportVmuOptions"; }

  void ShowValues() override;
  void ReadValues() override;
  ExportOptionsBaseDialog* Panel() const override;
  void OnFormat(int format);

 private:
  ExportVmuOptions* m_panel;
  QButtonGroup* m_formats = nullptr;
};

class ExportOptionsDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kWidthId = 1291, kHeightId = 1038, kRangeTextId = 1028, kProjectId = 1051, kClipId = 1052,
                       kInOutId = 1053, kAudioId = 1044, kFirstColourId = 1054, kPanelAreaId = 1021;

  ExportOptionsDlg(ExportOptions& chooser, QWidget* parent = nullptr);
  ~ExportOptionsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "ExportOptions"; }

  /// A format button (by its format code).
  void OnFormat(int code);
  void OnRange(int kind);
  /// Shows the chooser's state.
  void Refresh();
  /// The button of a format code.
  static int FormatButton(int code);
  /// The shown panel's window (null when none could be made).
  ExportOptionsPanelDlg* PanelWindow() const { return m_panelWindow; }
  ExportVmuOptionsDlg* NativePanel() const;
  VAVExportDataSink* Sink() const { return m_sink; }

 private:
  void ReadChoices();
  void ShowPanel();

  ExportOptions& m_chooser;
  QButtonGroup* m_ranges = nullptr;
  QButtonGroup* m_colours = nullptr;
  ExportOptionsPanelDlg* m_panelWindow = nullptr;
  VAVExportDataSink* m_sink = nullptr;
};

/// The window the video export shows its chooser through (installed by the main frame).
bool RunExportOptionsWindow(ExportOptions& chooser, VAVExportDataSink** sink);
