// Lv2Plugins: the LV2 plug-ins of the LV2 folders (through liblilv), as real-time
// effects of the plug-in factory ("LV2:uri").
//
// Audio and control ports only: a plug-in with any other port it cannot do without
// (atom, CV, event ports not marked optional), one that needs a feature the host does
// not give or whose binary faults, hangs or makes no instance when a child process
// tries it, is left out of the lists (ListUnavailable says why), and no plug-in GUI is
// shown. The plug-in's binary must pass the same checks as every other plug-in library
// (PluginLibrary) before liblilv loads it. Controls are the control inputs in port
// order, in the port's own units, starting at their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/AudioPlugin.h"
#include "effects/PluginLibrary.h"

struct Lv2Entry {
  std::string uri;
  std::string name;
  std::string binary;
};

namespace lv2host {

/// Whether this build hosts LV2 plug-ins.
bool Available();
/// Every plug-in the LV2 folders describe, by URI order as liblilv gives them.
std::vector<Lv2Entry> ListPlugins();
/// The URIs of the same plug-ins, in the same order. Their names and binaries are in
/// each plug-in's own description, which liblilv reads only when asked for them: the
/// URIs come from the folders' manifests alone (a start-up's scan of some 150 plug-ins
/// reads a few kilobytes in place of 36 megabytes).
std::vector<std::string> ListPluginUris();
/// The plug-ins the folders describe that cannot be hosted, by URI (in `path`), with the
/// reason: each binary is asked in a child process (through the scan cache) whether its
/// plug-ins' ports and needs can be met and an instance made; the lists above leave
/// these out.
std::vector<pluginlib::Refusal> ListUnavailable();
/// A new instance as a real-time effect; null with the reason in `error`.
AudioPlugin* CreatePlugin(const std::string& uri, double sampleRate, int32_t blockSize, std::string* error);
/// The index of the control input named by `symbol` on a plug-in made by CreatePlugin,
/// -1 when it has none.
int32_t FindControl(AudioPlugin* plugin, const std::string& symbol);

}  // namespace lv2host
