// The command that imports an AES31 decision list into the open project: the list is
// read through the seam into the edit engine as one import (one undo point), and a list
// that does not read is told to the user.
#pragma once

#include <string>

class EditEngine;

/// Imports the list at the program path `path` (empty: the user picks one) into the
/// engine's open project. False when nothing was imported.
bool ImportAes31IntoProject(EditEngine& engine, std::u16string path);
