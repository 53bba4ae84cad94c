// The machine classes by class key: what the rack files, the machine files and the
// dialogs store and test with, the type text each class shows, and a factory.
//
// Class keys name the far end: a "9PinSlave" is a 9-pin machine the program drives, a
// "9PinMaster" a controller that drives the program. Classes whose behaviour lives in
// a later room of this library are made, until then, as a MachineRecord: a machine
// that carries the class key, the type text and the stored settings, and takes
// commands as the base machine does.
#pragma once

#include <string>

#include "base/Ptr.h"
#include "engines/VMachine.h"

struct MachineClass {
  const char* className;  ///< C++ class
  const char* classKey;   ///< GetClassName
  const char* typeText;   ///< GetTypeName
};

/// The ten machine classes, in the order the add-machine dialog lists them.
const MachineClass* GetMachineClasses(int* count);
/// The class of a class key or of a type text; null when none.
const MachineClass* FindMachineClassByKey(const std::string& key);
const MachineClass* FindMachineClassByTypeText(const std::string& text);
/// A new machine of the class key; empty for an unknown key.
Ptr<VMachine> CreateMachineByClassKey(const std::string& key);

/// A machine of a class whose device layer is not in this program yet: its record
/// and base behaviour only.
class MachineRecord : public VMachine {
 public:
  explicit MachineRecord(const MachineClass& machineClass) : m_class(machineClass) {}
  const char* GetClassName() const override { return m_class.classKey; }
  const char* GetTypeName() const override { return m_class.typeText; }

 private:
  const MachineClass& m_class;
};
