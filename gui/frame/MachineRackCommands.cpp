/*
 * Loads machine-control racks for the menu commands. A preset id becomes a mode number and a rack
 * file; LoadRack then starts machine control, makes the machine if there is none, hands over the
 * frame and sample rates and opens the rack window. LoadRackPreset closes an open window before
 * that, because LoadRack opens its path only when no window exists. The mode and the one-time log
 * flag are file-level atomics, so all instances of the class share them.
 */
#include "gui/frame/MachineRackCommands.h"

#include <atomic>

#include "base/Log.h"
#include "control/machines/MachineControlApi.h"
#include "engines/QuillonMachine.h"
#include "engines/VAudioEngine.h"
#include "engines/VAVEngine.h"
#include "gui/frame/StartupSwitches.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

std::atomic<int> g_rackPresetMode{0};
std::atomic<bool> g_triLevelNoted{false};

// Rates go over as fractions, so one such as 30000/1001 keeps its exact value. Nothing here
// follows later changes: a new rate reaches machine control with the next call.
void PassRates() {
  const FrameRate rate = g_pTimeDomain->GetFrameRate();
  HalvanApiSetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  HalvanApiSetSampleRate(g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator());
}

}  // namespace

MachineRackCommands::MachineRackCommands(EditEngine& edit) : m_edit(edit) {}

std::u16string MachineRackCommands::PresetRackFile(int command, int32_t numerator, int32_t denominator) {
  switch (command) {
    case kMasterVtr:
    case kMaster:
      return u"HalvanRacks\\OrvixMasterRack.avr";
    case kSlave:
      // Multiplying instead of dividing lets only exact rates match: 50/2 equals 25 * 2 and takes
      // the PAL rack, while 24000/1001 fails against 24 * 1001 = 24024 and falls through to the
      // NTSC rack.
      if (denominator != 0 && numerator == 25 * denominator) return u"HalvanRacks\\OrvixSlavePALRack.avr";
      if (denominator != 0 && numerator == 24 * denominator) return u"HalvanRacks\\OrvixSlave24FPSRack.avr";
      return u"HalvanRacks\\OrvixSlaveNTSCRack.avr";
    case kLtcChase:
      return u"HalvanRacks\\OrvixLTCSlaveRack.avr";
    case kMidiSlave:
      return u"HalvanRacks\\OrvixMidiSlaveRack.avr";
    default:
      return {};
  }
}

int MachineRackCommands::PresetModeOf(int command) {
  switch (command) {
    case kMasterVtr: return 1;
    case kMaster: return 2;
    case kSlave: return 3;
    case kLtcChase: return 4;
    case kMidiSlave: return 5;
    default: return 0;
  }
}

int MachineRackCommands::PresetMode() { return g_rackPresetMode.load(); }

bool MachineRackCommands::HasOwnMachine() { return bool(HalvanApiGetOwnMachine()); }

bool MachineRackCommands::LoadRack(const std::u16string& path) {
  const bool triLevelTest = ConfigCommandLineHasSwitch(u"-HDC");
  // The test switch is noted once, not on every rack load.
  if (triLevelTest && !g_triLevelNoted.exchange(true)) LogMessage("Testing Tri-level vsync");
  if (!HalvanApiIsRunning()) {
    // Machine control starts with every track disarmed.
    const int32_t tracks = m_edit.GetTrackCount();
    // Skipped while machine control runs, so loading another rack then does not disarm tracks
    // here.
    for (int32_t i = 0; i < tracks; ++i) m_edit.ArmTrack(i, 0);
  }
  if (!HalvanApiStart(triLevelTest || HighDefinitionVideoMode() == 1)) return false;

  Ptr<VMachine> machine = HalvanApiGetOwnMachine();
  if (machine && HalvanApiGetRackWindow() != nullptr) {
    HalvanApiShowRackWindow(false);
  } else {
    // A machine left from an earlier load is kept, and just the window is opened again.
    if (!machine) {
      machine = Ptr<VMachine>(new QuillonMachine());
      HalvanApiSetOwnMachine(machine, nullptr);
    }
    PassRates();
    if (HalvanApiGetRackWindow() == nullptr) HalvanApiOpenRackWindow(path);
  }
  PassRates();
  // Tells the machine at once whether the mixer is recording or armed; without an engine or a
  // mixer this step is skipped.
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) {
    if (const Ptr<Mixer> mixer = engine->GetMixer()) machine->UpdateArmState(mixer->IsRecordingOrArmed());
  }
  return HalvanApiGetRackWindow() != nullptr;
}

bool MachineRackCommands::ShowDefaultRack() {
  if (!LoadRack(GetBaseFolder(u"QuillonRack.avr"))) return false;
  return HalvanApiShowRackWindow(false) || HalvanApiGetRackWindow() != nullptr;
}

bool MachineRackCommands::LoadRackPreset(int command) {
  const int mode = PresetModeOf(command);
  if (mode == 0) return false;
  if (HalvanRackHandle open = HalvanApiGetRackWindow()) HalvanApiCloseRackWindow(open);
  const FrameRate rate = g_pTimeDomain->GetFrameRate();
  const std::u16string file = PresetRackFile(command, rate.GetNumerator(), rate.GetDenominator());
  LogMessage("Machine control preset %d: %s", mode, plat::Utf16ToUtf8(file).c_str());
  const bool loaded = LoadRack(GetBaseFolder(file.c_str()));
  // A later save of the rack writes the user's rack file.
  HalvanApiSetRackTitle(GetBaseFolder(u"QuillonRack.avr"));
  // The other three presets leave the master mode as it was.
  if (command == kMasterVtr || command == kMidiSlave) HalvanApiSetMasterMode(2);
  g_rackPresetMode.store(mode);
  // This check only warns: by now the rack load has been tried and the mode stored.
  if (command == kMidiSlave) {
    if (HalvanApiGetDriverVersion() < kMidiCardVersion) UserMessage(u"Midi requires comms card version 183 or later");
  }
  return loaded;
}
