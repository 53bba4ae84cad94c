// Shared libraries opened on first use instead of at program start (the FFmpeg family,
// libcrypto, FreeType and fontconfig): a library linked directly is loaded, with every
// library it brings in, by each run of the program, the tools and every test process,
// whether that run calls it or not.
#pragma once

#include <string>
#include <vector>

namespace plat {

/// Opens the shared libraries `names` (they stay open for the life of the process).
/// False, with `error` naming the first that cannot be opened and why, when one cannot.
bool OpenSharedLibraries(const std::string* names, int count, std::vector<void*>* handles, std::string* error);

/// The address of `symbol` in the first of `handles` that has it, or null.
void* FindSharedSymbol(const std::vector<void*>& handles, const char* symbol);

}  // namespace plat
