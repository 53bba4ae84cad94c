// The program's commands for whole MT projects: the Import menu's "MT Project" reads an
// MT file through the MT context into the open project (one import, as the other
// foreign projects come in), and the Export menu's "MT Project" writes the open project
// into a new MT file through a context of its own, leaving the project and its context
// as they were.
#pragma once

#include <string>

class EditEngine;
struct ImportCompositionOptions;

/// Imports the MT project at the program path `path` (empty: the user picks one) into
/// the engine's open project, with the import's track and time offsets when `options`
/// are given. False when nothing was imported; the reason is told.
bool ImportMtIntoProject(EditEngine& engine, std::u16string path, const ImportCompositionOptions* options = nullptr);

/// Writes the engine's open project as a new MT project at the program path `path`
/// (empty: the user names one), as the older KWL 3 generation's variant when `kwl3`.
/// An existing file is never replaced. False when nothing was written.
bool ExportMtFromProject(EditEngine& engine, std::u16string path, bool kwl3 = false);
