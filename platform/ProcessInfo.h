// Facts about the running process.
#pragma once

#include <string>

namespace plat {

/// The process's command line as one text: the program path and its arguments joined
/// by blanks, as the command line of a Windows process reads.
std::string GetProcessCommandLine();

}  // namespace plat
