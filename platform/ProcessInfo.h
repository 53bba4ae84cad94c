// Facts about the running process.
#pragma once

#include <string>

namespace plat {

/// The process's command line as one text: the program path and its arguments joined
/// by blanks, as the command line of a Windows process reads.
std::string GetProcessCommandLine();

/// The file name of the running program without its folder and extension ("orvix-tool").
std::string GetExecutableBaseName();

/// Whether a process of this id runs now (one of another user counts as running).
bool IsProcessRunning(int pid);

}  // namespace plat
