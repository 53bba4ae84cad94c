// "ADR Properties": the process-wide ADR settings the cue list, the cue display and the
// beeps use: count-in beeps, the beep at the cue start, the streamer and its colours,
// the cue mode, the pause before a take and the cue display's font. The window works on
// the settings record itself; Apply (and OK, and a change of a streamer colour) writes
// its fields into it after limiting them, hands the streamer flag to the host, and has
// the host refresh the cue display and save the section.
#pragma once

#include <functional>

#include "gui/draw/CCoolDialog.h"

struct AdrSetupSettings;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CSetupADR : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kCueModeId = 1503, kPauseId = 1390, kBeepsId = 1389, kSpacingId = 1038,
                       kStreamerOnId = 1796, kStreamerColourId = 1536, kCrossColourId = 1537, kZeroOnId = 1794,
                       kZeroFrequencyId = 1039, kZeroDurationId = 1040, kZeroGainId = 1041, kCrossOnId = 1795,
                       kCrossFrequencyId = 1042, kCrossDurationId = 1043, kCrossGainId = 1044, kTextColourId = 1472,
                       kChooseFontId = 1501, kAutoScaleId = 1362, kWrapId = 1363, kResetId = 1502, kApplyId = 3;
  static constexpr int kTimerMs = 500;

  /// `displayFontSize` is the cue display's size now (used when the record's is 0);
  /// `applied` runs after every apply and on closing (refresh the display, save the section).
  CSetupADR(AdrSetupSettings& settings, int displayFontSize, std::function<void()> applied,
            QWidget* parent = nullptr);
  ~CSetupADR() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "CSetupADR"; }

  /// Reads the controls, limits them, writes the record; false (with the message) for a
  /// number that cannot be read.
  bool Apply();
  void OnReset();
  void OnChooseFont();
  void OnTimer();
  void ApplyEnabling();
  /// The window's own font choice (size 0: auto-scale).
  int FontSize() const { return m_size; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void done(int result) override;

 private:
  QCheckBox* Check(int id) const;
  QComboBox* List(int id) const;
  QLineEdit* Edit(int id) const;
  void ShowRecord();
  bool ReadNumber(int id, double* value);

  AdrSetupSettings* m_settings;
  std::function<void()> m_applied;
  int m_size = 48;
  bool m_italic = false;
  int m_weight = 400;
  QString m_typeface;
  int m_timer = 0;
  bool m_closing = false;
};
