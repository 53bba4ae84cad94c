// MachineRackCommands: the Machine Control menu's rack loads. A preset puts the program
// into one machine-control configuration (master of a VTR, 9-pin master or slave, LTC
// chase, MIDI timecode chase) by loading its rack file from "HalvanRacks" in the base
// folder; the rack then takes the user's rack file name, so that saving it writes
// "QuillonRack.avr". The timecode-master entries and Lock need the program's machine,
// made by the first rack load.
//
// Qt-free; every call on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

class EditEngine;

class MachineRackCommands {
 public:
  /// The preset commands.
  static constexpr int kMasterVtr = 34260, kMaster = 296, kSlave = 297, kLtcChase = 34239, kMidiSlave = 34268;
  /// The timecode-master commands (modes 0, 1, 2) and Lock.
  static constexpr int kTcMasterDisabled = 34261, kTcMasterEnabled = 34262, kTcMasterVtr = 34263;
  /// The comm card version from which MIDI timecode is read.
  static constexpr int kMidiCardVersion = 183;

  explicit MachineRackCommands(EditEngine& edit);

  /// The rack file of a preset command, relative to the base folder ("" for another id).
  /// The 9-pin slave's depends on the frame rate: exactly 25 the PAL rack, exactly 24 the
  /// 24 fps rack, any other (also a zero denominator) the NTSC rack.
  static std::u16string PresetRackFile(int command, int32_t rateNumerator, int32_t rateDenominator);
  /// The machine-control preset mode a command sets (1..5), 0 for another id.
  static int PresetModeOf(int command);
  /// The preset mode last set (0 before any preset load).
  static int PresetMode();

  /// Loads the rack at `path` (a full path): the first load while machine control is
  /// stopped disarms every track; without a comm card it stops after the warning.
  bool LoadRack(const std::u16string& path);
  /// The user's rack, then shown.
  bool ShowDefaultRack();
  /// A preset command: the open rack closes, the preset's rack loads and takes the user's
  /// rack file name; the master of a VTR and the MIDI slave switch the timecode master to
  /// VTR mode.
  bool LoadRackPreset(int command);
  /// Whether the program's machine exists (the timecode-master entries and Lock).
  static bool HasOwnMachine();

 private:
  EditEngine& m_edit;
};
