// The command that imports an OpenTL project into the open project: the project file and
// its track files are read through the seam into the edit engine as one import (one
// undo point), and a project that does not read is told to the user with its line.
#pragma once

#include <string>

class EditEngine;

/// Imports the OpenTL project at the program path `path` (empty: the user picks one)
/// into the engine's open project. False when nothing was imported.
bool ImportOpenTlIntoProject(EditEngine& engine, std::u16string path);
