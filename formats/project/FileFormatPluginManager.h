// FileFormatPluginManager: the file-format plug-ins of the program, loaded once at
// start-up from the "FileFormatPlugins" folder under the base folder (none with
// "-NOPLUGS") and filed in the import list, the export list or both.
//
// A plug-in is a shared library that exports the table of FileFormatPluginAbi.h. It is
// loaded only when its folder and file pass the safe loader's checks (base/SafeLibrary.h:
// owned by this user or root, writable by nobody else, no link out to an unsafe place);
// anything else is skipped with a log line before it is opened. A library whose path
// holds "\mfc" or "\msvc" is skipped without being loaded, and one that answers another
// interface version than 17 is told to the user and unloaded. Each plug-in that loads
// is given the host's prefix, name and log callbacks.
//
// Thread use: loading happens on the thread that starts the program (or a tool); the
// lists are read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "media/store/PluginHolder.h"

class FileFormatPluginManager {
 public:
  FileFormatPluginManager();
  ~FileFormatPluginManager();
  FileFormatPluginManager(const FileFormatPluginManager&) = delete;
  FileFormatPluginManager& operator=(const FileFormatPluginManager&) = delete;

  /// The program's manager (null until the program installs one).
  static void Install(FileFormatPluginManager* manager);
  static FileFormatPluginManager* Get();

  /// The host name the plug-ins are told ("ORVIX"), in the shared buffer.
  static const char* GetHostName();

  /// Loads the library at a program path; null when it is refused, does not load,
  /// exports no table or answers another interface version.
  Ptr<PluginHolder> LoadPlugin(const char16_t* path);
  /// Loads every ".so" of `folder` (a program path, with or without a final "\") into
  /// the lists; true when at least one plug-in loaded. A folder that fails the safe
  /// loader's checks loads nothing.
  bool ScanFolder(const char16_t* folder);
  /// Start-up: the plug-in folder under the base folder, unless the command line holds
  /// "-NOPLUGS". True when at least one plug-in loaded.
  bool LoadProgramPlugins();

  int32_t GetImportPluginCount() const;
  int32_t GetExportPluginCount() const;
  /// Null for an index outside the list.
  Ptr<PluginHolder> GetImportPlugin(int32_t index) const;
  Ptr<PluginHolder> GetExportPlugin(int32_t index) const;
  /// The first plug-in of the list whose name is `name` (any case); null when none.
  Ptr<PluginHolder> FindImportPlugin(const std::string& name) const;
  Ptr<PluginHolder> FindExportPlugin(const std::string& name) const;
  /// The first import plug-in whose name begins with "aaf" (any case), or null.
  Ptr<PluginHolder> GetAafImportPlugin() const;

  /// Also hands every line the manager logs to `sink` (tools show them); null: none.
  void SetReportSink(std::function<void(const std::string&)> sink);

 private:
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

  mutable std::mutex m_lock;  // the lists
  std::vector<Ptr<PluginHolder>> m_import;
  std::vector<Ptr<PluginHolder>> m_export;
  std::function<void(const std::string&)> m_sink;
};
