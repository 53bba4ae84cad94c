#include "control/machines/MachineClasses.h"

#include <iterator>

#include "base/DynamicNames.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/LTCMachine.h"
#include "control/machines/MidiMachine.h"
#include "control/machines/MidiSlaveMachine.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/PatchMachine.h"
#include "control/machines/VirtualController.h"

namespace {

const MachineClass kClasses[] = {
    {"VMachine", "VMachine", "Generic"},
    {"QuillonMachine", "QuillonMachine", "Internal"},
    {"NinePinMasterMachine", "9PinSlave", "Sony 9-Pin Slave"},
    {"NinePinSlaveMachine", "9PinMaster", "Sony 9-Pin Master"},
    {"PatchMachine", "PatchMachine", "Patch"},
    {"LTCMachine", "LTCMachine", "LTC Timecode"},
    {"LTCGeneratorMachine", "LTC Generator", "LTC Generator"},
    {"MidiMachine", "MIDI Slave", "MIDI Slave"},
    {"MidiSlaveMachine", "MIDI Master", "MIDI Master"},
    {"VirtualController", "VirtualController", "Virtual Controller"},
};

Ptr<VMachine> Make(const MachineClass& c) {
  const std::string key = c.classKey;
  if (key == "VMachine") return Ptr<VMachine>(new VMachine());
  if (key == "VirtualController") return Ptr<VMachine>(new VirtualController());
  if (key == "LTCMachine") return Ptr<VMachine>(new LTCMachine());
  if (key == "LTC Generator") return Ptr<VMachine>(new LTCGeneratorMachine());
  if (key == "MIDI Master") return Ptr<VMachine>(new MidiSlaveMachine());
  if (key == "MIDI Slave") return Ptr<VMachine>(new MidiMachine());
  if (key == "9PinSlave") return Ptr<VMachine>(new NinePinMasterMachine());
  if (key == "9PinMaster") return Ptr<VMachine>(new NinePinSlaveMachine());
  if (key == "PatchMachine") return Ptr<VMachine>(new PatchMachine());
  if (key == "QuillonMachine") return Ptr<VMachine>();  // the program's own: made by the engines only
  return Ptr<VMachine>(new MachineRecord(c));
}

Ptr<VObject> MakeObject(int index) { return Ptr<VObject>(Make(kClasses[index]).get()); }

// Machine files and rack files create machines by class key.
const DynamicNames g_vmachine("VMachine", [] { return MakeObject(0); });
const DynamicNames g_nine1("9PinSlave", [] { return MakeObject(2); });
const DynamicNames g_nine2("9PinMaster", [] { return MakeObject(3); });
const DynamicNames g_patch("PatchMachine", [] { return MakeObject(4); });
const DynamicNames g_ltc("LTCMachine", [] { return MakeObject(5); });
const DynamicNames g_ltcGen("LTC Generator", [] { return MakeObject(6); });
const DynamicNames g_midi1("MIDI Slave", [] { return MakeObject(7); });
const DynamicNames g_midi2("MIDI Master", [] { return MakeObject(8); });
const DynamicNames g_virtual("VirtualController", [] { return MakeObject(9); });

}  // namespace

const MachineClass* GetMachineClasses(int* count) {
  if (count) *count = int(std::size(kClasses));
  return kClasses;
}

const MachineClass* FindMachineClassByKey(const std::string& key) {
  for (const MachineClass& c : kClasses) {
    if (key == c.classKey) return &c;
  }
  return nullptr;
}

const MachineClass* FindMachineClassByTypeText(const std::string& text) {
  for (const MachineClass& c : kClasses) {
    if (text == c.typeText) return &c;
  }
  return nullptr;
}

Ptr<VMachine> CreateMachineByClassKey(const std::string& key) {
  const MachineClass* c = FindMachineClassByKey(key);
  return c ? Make(*c) : Ptr<VMachine>();
}
