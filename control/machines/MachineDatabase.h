// The machine database: the saved settings of machines, one machine file (".mch", an
// object archive holding one machine) per device type in the machines folder, loaded
// at start-up and offered when a machine is configured.
//
// A file is named "<machine name>_<device type>.mch". Separators and ".." in the
// machine's name are replaced, so a name never leads out of the machines folder, and
// removal deletes only the file the database itself read or wrote for that entry.
// Used on the GUI thread; a mutex keeps the tree whole if another thread looks.
#pragma once

#include <string>

#include "base/Ptr.h"
#include "engines/VMachine.h"

/// The folder the database reads and writes (default: the program's machines folder).
void SetMachineDatabaseFolder(const std::string& folder);
std::string GetMachineDatabaseFolder();
/// The file name for a machine name and device type, with the name made safe.
std::string MachineFileName(const std::u16string& name, int64_t deviceType);

/// Reads every ".mch" file of the folder; unreadable and duplicate files are reported
/// one by one and skipped. Always true.
bool LoadMachineDatabase();
/// Adds a copy of the machine's settings and writes its file; reported and refused
/// when the device type is taken or the file exists. True when the file was written.
bool SaveMachineToDatabase(const Ptr<VMachine>& machine);
/// Removes the entry with the machine's device type and deletes its file.
bool RemoveMachineFromDatabase(const Ptr<VMachine>& machine);
/// The entry with the machine's device type, or empty.
Ptr<VMachine> LookupMachine(const Ptr<VMachine>& machine);
/// Iteration in device-type order; empty past the end.
Ptr<VMachine> GetFirstDatabaseMachine();
Ptr<VMachine> GetNextDatabaseMachine();
/// Empties the database (program end, tests).
void ClearMachineDatabase();

/// Reads the one machine of a machine file; empty (and `error` set) on failure.
Ptr<VMachine> ReadMachineFile(const std::string& path, std::string* error);
