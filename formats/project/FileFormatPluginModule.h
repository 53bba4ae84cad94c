// FileFormatPluginModule: one loaded file-format plug-in, its table of operations
// (FileFormatPluginAbi.h) behind the media store's plug-in interface.
//
// The media store's PluginSound reads embedded sources through the FileFormatPlugin
// half; the import and export commands call the rest. An operation the table leaves
// out answers "no" and is not called. Every call is made with the holder's section held
// by the caller (PluginHolder::GetLock), so the plug-in sees one call at a time.
//
// The module keeps the library loaded: the library is closed when the last holder of
// the module's PluginHolder lets it go (the plug-in lists and the sounds it serves).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "formats/project/FileFormatPluginAbi.h"
#include "media/store/PluginHolder.h"

namespace pluginlib {
class Library;
}

class FileFormatPluginModule : public FileFormatPlugin {
 public:
  FileFormatPluginModule(std::shared_ptr<pluginlib::Library> library, const FileFormatPluginTable* table);
  ~FileFormatPluginModule() override;

  /// The module of a holder made by the plug-in manager, or null.
  static FileFormatPluginModule* Of(const Ptr<PluginHolder>& holder);

  // The media store's view ----------------------------------------------------------
  /// GetSourceDetails; false (and logged) for details no sound can have.
  bool GetStreamFormat(int32_t mediaIndex, int32_t streamIndex, PluginStreamFormat& format) override;
  int32_t ReadSamples(void* buffer, int64_t bytes, int32_t mediaIndex, int32_t streamIndex, int32_t channel,
                      int64_t startSample, int32_t count) override;
  const char* GetFirstName() override;
  const char* GetSecondName() override;

  // The rest of the table -----------------------------------------------------------
  int32_t GetInterfaceVersion();
  std::string GetName();
  std::string GetDescription();
  bool CanImport();
  bool CanExport();
  bool SelectsOwnFile();
  /// Null when the plug-in declines.
  const FileFormatPluginExportSettings* BeginExport(void* ownerWindow, const std::string& projectName);
  void SetFilePath(const std::string& path);
  void SetOutputPath(const std::string& path);
  /// A result code (FileFormatPluginResult); 2 when the plug-in cannot import.
  int32_t ImportEDL(void* ownerWindow, int32_t* sourceIdentifier);
  /// A result code; 2 when the plug-in cannot export.
  int32_t ExportEDLAndAudio(void* ownerWindow);
  void SetPrefixCallback(FileFormatPluginTextCallback callback);
  void SetHostNameCallback(FileFormatPluginTextCallback callback);
  void SetLogCallback(FileFormatPluginLogCallback callback);
  void SetFillBufferCallback(FileFormatPluginFillBufferCallback callback);
  void SetNumberOfSamplesCallback(FileFormatPluginNumberOfSamplesCallback callback);
  void SetSourceDetailsCallback(FileFormatPluginSourceDetailsCallback callback);
  bool SetImportMode(int32_t mode);
  void SetExportMode(int32_t mode);

  /// The library's path (native).
  const std::string& GetPath() const;

 private:
  std::shared_ptr<pluginlib::Library> m_library;
  const FileFormatPluginTable* m_table;
};
