// "OMF Export Properties": the OMF export options of the run, edited before an OMF
// export. The choices, presets and OK's checks are the working copy's
// (OmfExportChoices); the dialog shows them and reads its controls back into it.
#pragma once

#include <string>

#include "gui/draw/CCoolDialog.h"
#include "jobs/OmfExportChoices.h"

struct OmfExportOptions;
class QButtonGroup;
class QComboBox;

class ExportOmfOptions : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kVersion1Id = 1163, kVersion2Id = 1164, kNativeDepthId = 1165, kAudioSampleId = 1166,
                       kVideoFrameId = 1167, kEmbeddedId = 1168, kExternalId = 1169, kWaveId = 1170, kAiffId = 1171,
                       kClipsId = 1172, kVirtualFadesId = 1173, kAllAudioId = 1174, kSelectedAudioId = 1044,
                       kDepth16Id = 1176, kDepth24Id = 1177, kNativeRateId = 1178, kResampleId = 1179,
                       kHandleFramesId = 1272, kRateId = 1286, kAlsoScaleId = 1287, kLabel48000Id = 1288,
                       kNamingId = 1289, kNativeFpsId = 1290, kToFpsId = 1291, kFpsId = 1292,
                       kPreserveGainId = 1293, kDelimiterLabelId = 1392, kField1LabelId = 1393,
                       kField2LabelId = 1394, kField3LabelId = 1395, kNamingGroupId = 1396, kDelimiterId = 1397,
                       kField1Id = 1398, kField2Id = 1399, kField3Id = 1400, kExportAllId = 1450,
                       kExportRangeId = 1451, kRangeGroupId = 1452, kFirstPresetId = 1180;

  /// The dialog over `record` (the process-wide one when null).
  explicit ExportOmfOptions(QWidget* parent = nullptr, OmfExportOptions* record = nullptr);
  ~ExportOmfOptions() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "ExportOmfOptions"; }

  /// Reads the controls into the working copy, then sets them from it.
  void Refresh();
  void OnPreset(int32_t preset);
  const OmfExportChoices& Choices() const { return m_choices; }

 private:
  QComboBox* List(int id) const;
  void ReadControls();
  void ShowChoices();
  void OnChoice(int id);

  OmfExportOptions* m_record;
  OmfExportChoices m_choices;
  bool m_refreshing = false;
};

/// Runs the dialog on `record`; true after OK (the export then runs with the record as
/// edited). A preset's changes stay in the record after Cancel as well.
bool RunExportOmfOptions(QWidget* parent, OmfExportOptions& record);
