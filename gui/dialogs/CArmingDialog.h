// The arming presets of a 9-pin machine ("ArmingPresets.gix", or
// "ArmingPresets48track.gix" for a machine with a 24- or 48-track layout): which tracks
// the machine records and edits, banks of eight tracks at once, the video preset (only
// while video recording is allowed), the arm lamp and the edit/preview choice. Every
// toggle re-arms the machine; the displays refresh every 200 ms.
#pragma once

#include <QBasicTimer>

#include "gui/dialogs/CMachineDialog.h"

class CArmingDialog : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 1111;
  static constexpr int kTickMs = 200;
  static constexpr int kPresetFlag = 1053;
  static constexpr int kArm = 1051;
  static constexpr int kUserValue = 1052;
  static constexpr int kPresetText = 1059;
  static constexpr int kArmedText = 1060;
  static constexpr int kFirstBank = 1311;

  explicit CArmingDialog(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  /// The lamps, buttons and texts from the machine.
  void RefreshDisplays();
  /// Bank b (0..8): the 8 record-preset tracks 8b..8b+7 take the opposite of track 8b.
  void ToggleBank(int bank);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void ShowState(int id, bool on);
  QBasicTimer m_timer;
};
