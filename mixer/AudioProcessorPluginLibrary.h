// AudioProcessorPluginLibrary: a processor plug-in loaded from a library of the
// console's own plug-in interface (mixer/ProcessorPluginAbi.h), and the scan of the
// processor plug-in folder.
//
// The library is loaded through the safe loader (only ".so" files in the folder, none
// that another user could write); its descriptor must report interface version 1000.
// The library stays loaded while the plug-in or any instance it made lives: every
// instance holds it. The descriptor is released when the plug-in goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/SafeLibrary.h"
#include "mixer/AudioProcessorPluginHost.h"

struct TarvexProcessorResources;
struct TarvexHostResource;

class AudioProcessorPluginLibrary : public AudioProcessorPlugin {
 public:
  ~AudioProcessorPluginLibrary() override;

  /// The plug-in of the library at `path` (checked against `folders`), or null with the
  /// reason in `reason` (and the log): refused, not loadable, no export, no descriptor,
  /// "Incorrect AudioProcessor plug-in Version: PATH", or fields outside their range.
  static Ptr<AudioProcessorPluginLibrary> Load(const std::string& path, const std::vector<std::string>& folders,
                                               std::string* reason = nullptr);

  VProcessorPluginEffect* CreateEffect() override;
  bool HasEditor() const override { return m_hasEditor; }
  const std::string& GetPath() const { return m_library->GetPath(); }

 private:
  AudioProcessorPluginLibrary(std::shared_ptr<pluginlib::Library> library, TarvexProcessorResources* resources,
                              std::unique_ptr<TarvexHostResource> service, int32_t kind, int32_t typeId,
                              std::u16string name, int32_t layout, int32_t bandsServed, bool hasEditor);

  std::shared_ptr<pluginlib::Library> m_library;
  TarvexProcessorResources* m_resources;
  std::unique_ptr<TarvexHostResource> m_service;
  bool m_hasEditor;
};

/// One library a processor scan found.
struct ProcessorPluginFound {
  std::string path;
  Ptr<AudioProcessorPluginLibrary> plugin;  // null when it was not taken
  std::string reason;                        // why not
};

/// Every ".so" library of `folder` and its sub-folders, in path order, each loaded;
/// files the safe loader refuses come first in the answer with their reasons.
std::vector<ProcessorPluginFound> ScanProcessorLibraries(const std::string& folder);
/// The plug-ins of that scan (a plug-in source for PluginHostRegistry).
std::vector<Ptr<AudioProcessorPlugin>> ScanProcessorPlugins(const std::string& folder);
