// The commands of the main window that import and export through file-format plug-ins.
//
// An import asks the plug-in to translate the foreign file into an AES31 decision list
// in the program's private temporary folder ("mervaleTempFF.adl"), cleans it into a
// second one ("mervaleTempFF2.adl") and reads that with the ADL reader; the sources the
// list embeds become sounds the plug-in serves. The plug-in is driven in this order:
// CanImport; with a given file (dropped or batch) SetImportMode(0), which must answer
// true, and SetFilePath; without one SetImportMode(1) and, unless the plug-in asks the
// user itself, the program's own file dialog and SetFilePath; then SetOutputPath and
// ImportEDL.
//
// An export writes the project as a decision list and hands it to an export plug-in
// (WendalExportPlugin).
#pragma once

#include <string>

#include "base/Ptr.h"

class EditEngine;
class PluginHolder;
class VDataPush;

/// Imports `file` (a program path; empty: the interactive import) through the import
/// plug-in `plugin` into `importer`. False, with what went wrong told to the user,
/// when nothing was imported.
bool ImportThroughFileFormatPlugin(VDataPush* importer, const Ptr<PluginHolder>& plugin, const std::u16string& file);

/// The main window's import through a plug-in into the engine's open project; a
/// read-only project is refused.
bool OpenFileFormatPlugin(EditEngine& engine, const Ptr<PluginHolder>& plugin, bool aaf, const std::u16string& file);

/// The AAF import: through the first import plug-in whose name begins with "aaf".
bool ImportAafFile(EditEngine& engine, const std::u16string& file);

/// Exports the engine's project through the export plug-in `plugin`; a failure is told
/// to the user. True also when the plug-in declined.
bool ExportThroughFileFormatPlugin(EditEngine& engine, const Ptr<PluginHolder>& plugin, void* ownerWindow = nullptr);
