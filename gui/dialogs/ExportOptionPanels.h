// The format panels of the video export chooser ("ExportVideoOptions"), each a child
// window over its panel's rules (jobs/): AVI ("AVI Export": the compressor list with its
// quality and key-frame rate), QuickTime ("QuickTime Export": codec, quality, key frames,
// sound and streaming), numbered bitmaps ("Sequential Bitmap Export": the digits of the
// file numbers and which frames go out) and the three panels that re-wrap the MPEG of
// the clip under the play head (raw MPEG, D-10 and long-GOP MXF, which say why a clip
// cannot go). Every panel names its output file ("Save as:", "...") and shows the reason
// its sink could not be configured in its message line; AVI, QuickTime and bitmaps offer
// a new frame size ("Resize").
//
// The chooser reads a panel's controls into its rules before any choice (ReadValues) and
// shows the rules again after it (ShowValues).
#pragma once

#include "gui/draw/CCoolDialog.h"

class CExportQuickTimeOptions;
class CExportSequentialBitmapsOptions;
class ExportAVIOptions;
class ExportMpegOptions;
class ExportOptionsBaseDialog;
class QButtonGroup;

/// What the chooser asks of every panel window.
class ExportOptionsPanelDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kPathId = 1289, kBrowseId = 1015, kMessageId = 1057, kResizeId = 1048, kWidthId = 1018,
                       kHeightId = 1019;

  ExportOptionsPanelDlg(const DialogTemplate& dialogTemplate, QWidget* parent, const ControlFactory& factory);
  ~ExportOptionsPanelDlg() override;

  /// Shows the rules' values.
  virtual void ShowValues() = 0;
  /// Reads the controls into the rules.
  virtual void ReadValues() = 0;
  virtual ExportOptionsBaseDialog* Panel() const = 0;

 protected:
  /// The path, resize and message controls every panel shares (the panels without a
  /// resize have no such controls).
  void ShowCommonValues();
  void ReadCommonValues();
  /// "...": the save-file dialog with the panel's title and filter; the chosen path
  /// goes into the rules.
  void Browse(const std::u16string& title, const char16_t* filter);
  /// The width and height edits take numbers of 0 to 10000 only.
  void LimitSizeEdits();
};

class ExportAVIOptionsDlg : public ExportOptionsPanelDlg {
  Q_OBJECT

 public:
  static constexpr int kCompressorsId = 1059, kQualityId = 1014, kKeyFrameId = 1016, kSetId = 1062,
                       kSettingsId = 1063;

  ExportAVIOptionsDlg(ExportAVIOptions* panel, QWidget* parent = nullptr);
  ~ExportAVIOptionsDlg() override;
  const char* GetName() const override { return "ExportAVIOptions"; }

  void ShowValues() override;
  void ReadValues() override;
  ExportOptionsBaseDialog* Panel() const override;
  void OnCompressor(int row);

 private:
  ExportAVIOptions* m_panel;
};

class CExportQuickTimeOptionsDlg : public ExportOptionsPanelDlg {
  Q_OBJECT

 public:
  static constexpr int kCodecId = 1036, kQualityId = 1037, kKeyFrameId = 1014, kKeyFrameSpinId = 1039,
                       kAudioId = 1334, kStreamingId = 1370, kNoQuickTimeId = 1032;

  CExportQuickTimeOptionsDlg(CExportQuickTimeOptions* panel, QWidget* parent = nullptr);
  ~CExportQuickTimeOptionsDlg() override;
  const char* GetName() const override { return "CExportQuickTimeOptions"; }

  void ShowValues() override;
  void ReadValues() override;
  ExportOptionsBaseDialog* Panel() const override;

 private:
  CExportQuickTimeOptions* m_panel;
};

class CExportSequentialBitmapsOptionsDlg : public ExportOptionsPanelDlg {
  Q_OBJECT

 public:
  static constexpr int kDigitsId = 1058, kIntervalId = 1053, kIntervalSpinId = 1339, kEveryFrameId = 1335,
                       kEveryNthId = 1336, kLocatorsId = 1337;

  CExportSequentialBitmapsOptionsDlg(CExportSequentialBitmapsOptions* panel, QWidget* parent = nullptr);
  ~CExportSequentialBitmapsOptionsDlg() override;
  const char* GetName() const override { return "CExportSequentialBitmapsOptions"; }

  void ShowValues() override;
  void ReadValues() override;
  ExportOptionsBaseDialog* Panel() const override;

 private:
  CExportSequentialBitmapsOptions* m_panel;
  QButtonGroup* m_selection = nullptr;
};

/// The raw MPEG, D-10 and long-GOP panels: the one window over the three rules.
class ExportMpegOptionsDlg : public ExportOptionsPanelDlg {
  Q_OBJECT

 public:
  static constexpr int kOpeningMessageId = 1058;

  ExportMpegOptionsDlg(ExportMpegOptions* panel, QWidget* parent = nullptr);
  ~ExportMpegOptionsDlg() override;
  const char* GetName() const override { return "ExportMpegOptions"; }

  void ShowValues() override;
  void ReadValues() override;
  ExportOptionsBaseDialog* Panel() const override;

 private:
  ExportMpegOptions* m_panel;
};
