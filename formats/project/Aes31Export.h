// The command that exports the open project as an AES31 decision list with its audio:
// the project is read through a new seam by the AES31 context, and a failed export is
// told to the user.
#pragma once

#include <string>

class EditEngine;

/// Exports the engine's project to the program path `path` (empty: the user picks
/// one). False when nothing was exported.
bool ExportAes31FromProject(EditEngine& engine, std::u16string path, bool copyMedia = false, bool convertRate = false,
                            bool snap = false);
