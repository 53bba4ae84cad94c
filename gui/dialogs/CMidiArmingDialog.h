// The MIDI machines' track arming ("MidiArming.gix"): one check box per track (24),
// each click arming or disarming that track's record preset at once.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CMidiArmingDialog : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstCheck = 1123;
  static constexpr int kTracks = 24;

  explicit CMidiArmingDialog(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnCommand(int id) override;
};
