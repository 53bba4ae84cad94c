// The main window's OMF import: the file is checked, its compositions read into the
// import model and then pushed into the project through the importer, which ends the
// import.
#pragma once

#include <string>
#include <vector>

#include "formats/omf/OmfImportOptions.h"

class EditEngine;
class VDataPush;

/// Runs the whole import into `importer` (NewProject, both passes, EndOfImport).
/// `path` is the OMF file as the program names it. False when the file could not be
/// read or is too large (the user is told), else true.
bool RunOmfImport(VDataPush* importer, const std::u16string& path, OmfImportOptions options,
                  const std::vector<std::u16string>& searchFolders);

/// The import command into the open project: asks for the file when `path` is empty and
/// uses the process-wide import options.
bool ImportOmfIntoProject(EditEngine& engine, std::u16string path);
