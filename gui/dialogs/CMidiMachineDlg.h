// The face plate of both MIDI machine classes (the program driving a MIDI device, and
// an MMC controller driving the program): 24 track lamps, the timecode-received lamp,
// the arm lamp, and the buttons for the machine's settings and its track arming. Its
// port picker offers MIDI ports.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CMidiMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTrackLamp = 9001;
  static constexpr int kTracks = 24;
  static constexpr int kTimecodeLamp = 1105;
  static constexpr int kDelayText = 1203;

  explicit CMidiMachineDlg(QWidget* parent = nullptr);
  void RefreshStatus(bool dropInArmed) override;
  void OnCommand(int id) override;
};
