// The face plate of the 9-pin machines (the program driving a VTR, a controller driving
// the program, the virtual controller): the base's controls plus the deck's indicator
// lamps, the track lamps (blinking, or lit while recording), the tape-end text, and
// the buttons for the machine's settings, its arming presets, its emulated device and
// its trace.
#pragma once

#include "gui/dialogs/CMachineDialog.h"

class CNinePinMachineDlg : public CMachineDialog {
  Q_OBJECT

 public:
  explicit CNinePinMachineDlg(QWidget* parent = nullptr);

  void RefreshStatus(bool dropInArmed) override;
  void OnCommand(int id) override;
  /// Whether a blinking lamp shows its value now.
  static bool BlinkingLampShows(bool blink, bool recording) { return blink || recording; }

 private:
  void RunMachineSettings();
};
