// Sample Rate Convert: the selected audio clips play their media at another rate, the
// natural rate times a speed. "Quick" plays them so live; "Good", "Best" and "Advanced"
// render new media (the whole media, or the clip with handles) that the clips then play
// at their natural rate. "Resize Clip" scales the clips on the timeline by the same
// ratio. The rendered qualities and the advanced filter values are kept in the "SRC"
// settings.
#pragma once

#include <QRect>
#include <vector>

#include "gui/draw/CCoolDialog.h"
#include "timeline/edit/ClipRateConversion.h"

class EditEngine;
class QButtonGroup;
class QComboBox;
class QLineEdit;

class CSampleRateConvertDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kSpeedId = 1349;
  static constexpr int kRateListId = 1012;
  static constexpr int kNativeId = 1242;
  static constexpr int kQuickId = 1243;
  static constexpr int kGoodId = 1244;
  static constexpr int kBestId = 1245;
  static constexpr int kAdvancedTypeId = 1246;
  static constexpr int kEntireMediaId = 1248;
  static constexpr int kHandlesId = 1249;
  static constexpr int kHandleLengthId = 1250;
  static constexpr int kResizeId = 1044;
  static constexpr int kSelectionId = 1350;
  static constexpr int kAdvancedButtonId = 1130;
  static constexpr int kOrderId = 1253;
  static constexpr int kBetaId = 1038;
  static constexpr int kRolloffId = 1002;
  static constexpr int kAutoRolloffId = 1252;
  static constexpr int kResizeToPlayheadId = 1030;
  static constexpr int kDestinationListId = 1013;
  static constexpr int kProjectRateId = 1247;

  explicit CSampleRateConvertDlg(QWidget* parent = nullptr);
  ~CSampleRateConvertDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CSampleRateConvertDlg"; }

  void UpdateControls();
  void RateToSpeed(const QString& rateText);
  void SpeedToRate(const QString& speedText);
  void OnNativeRate();
  void ToggleAdvanced();

  EditEngine* editEngine = nullptr;
  /// The clips to change; gathered from the engine's selection when left empty.
  std::vector<ClipOnTrack> clips;
  /// How many clips the selection offered (of any kind) when the clips were given.
  int offered = -1;
  /// The clips' natural rate (numerator -1 when they differ).
  ClipRate natural{48000, 1};
  bool naturalRatesAgree = true;
  double speed = 1.0;
  bool advancedShown = false;

  QLineEdit* Edit(int id) const;
  QComboBox* Rates() const;
  int Type() const;

 private:
  /// Reads a number of a box; false (warned, the dialog stays open) outside the range.
  bool ReadNumber(int id, double minimum, double maximum, double& value);

  QButtonGroup* m_types = nullptr;
  QButtonGroup* m_range = nullptr;
  QRect m_full;
  QRect m_compact;
  bool m_guard = false;
};
