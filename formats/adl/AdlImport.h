// The command that imports an AES31 decision list into the open project: the list is
// read through the seam into the edit engine as one import (one undo point), and a list
// that does not read is told to the user.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"

class EditEngine;
class PluginHolder;
class VDataPush;

/// Imports the list at the program path `path` (empty: the user picks one) into the
/// engine's open project. False when nothing was imported.
bool ImportAes31IntoProject(EditEngine& engine, std::u16string path);

/// Reads the list at the program path `path` into `importer`; the sources it embeds are
/// served by `plugin` (a file-format plug-in; null: none) as plug-in source `pluginId`.
/// A list that does not read is told to the user; false then.
bool ImportAes31List(VDataPush* importer, const std::u16string& path, const Ptr<PluginHolder>& plugin,
                     int32_t pluginId);
