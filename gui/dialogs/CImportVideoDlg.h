// "Import Video File": the video import's window over its rules (jobs/ImportVideo.h).
// The file (typed, or chosen with "..."), its size, rate, frame count and time, the
// size and rate to import at, the frames to take, whether its sound comes along, the
// recording format of the new media and the Y'CbCr conversion. OK imports the file (a
// native video file is placed as it is) and closes the dialog; a refusal keeps it open
// with its values.
#pragma once

#include "gui/draw/CCoolDialog.h"

class ImportVideo;
class QButtonGroup;

class CImportVideoDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFileId = 1289, kBrowseId = 1277, kFirstScaleId = 1260, kWidthId = 1291, kHeightId = 1038,
                       kAspectId = 1044, kCropId = 1045, kFirstRateId = 1267, kRateId = 1002, kAudioId = 1317,
                       kRangeId = 1318, kFromId = 1319, kToId = 1320, kSizeTextId = 1526, kRateTextId = 1527,
                       kFramesTextId = 1321, kTimeTextId = 1149, kFormatId = 1528, kFirstConversionId = 1530;

  CImportVideoDlg(ImportVideo& import, QWidget* parent = nullptr);
  ~CImportVideoDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CImportVideoDlg"; }

  /// Shows the rules' values and which controls they enable.
  void ShowValues();
  /// Reads the controls into the rules (sizes kept to 0..9999, the rate to 0.01..100).
  void ReadValues();
  void OnScale(int index);
  void OnRate(int index);
  void OnFormat(int index);

 private:
  ImportVideo& m_import;
  QButtonGroup* m_scales = nullptr;
  QButtonGroup* m_rates = nullptr;
  QButtonGroup* m_conversions = nullptr;
};

/// The dialog for the main frame's video import command over the running engine; true
/// when it closed with OK. The caller writes the "Import" settings afterwards.
bool RunImportVideoDialog(QWidget* parent);
