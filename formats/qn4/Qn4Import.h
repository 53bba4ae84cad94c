// The command that imports a QN edit list into the open project: a list whose first
// twelve bytes are "REVISION = 3" is read as the older QN3 kind, any other as QN4,
// through the seam into the edit engine as one import (one undo point); a list that
// does not read is told to the user with its line.
#pragma once

#include <string>

class EditEngine;

/// Imports the list at the program path `path` (empty: the user picks one) into the
/// engine's open project. False when nothing was imported.
bool ImportQnIntoProject(EditEngine& engine, std::u16string path);

/// True when the file at the program path `path` begins with "REVISION = 3".
bool IsQn3List(const std::u16string& path);
