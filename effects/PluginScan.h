// PluginScan: what a plug-in library holds, learnt in a child process.
//
// A library's own code runs when it is asked for its plug-ins (a LADSPA descriptor
// function, a VST 2 entry), and a library that faults or never answers there would take
// the program with it. So the scan runs the library in a child: this program's own
// executable, started again with the library named in its environment, which answers
// before anything of the program starts (PluginScanChild below) and ends. The child
// reports the plug-ins it found, one record a plug-in; a child that dies by a signal, or
// once it has started goes longer than the time limit without a record (10 s, or the
// milliseconds of ORVIX_PLUGIN_SCAN_LIMIT_MS), leaves the library failed with the reason.
//
// Results are kept in a cache file by path, size and modification time (the base
// folder's "PluginScan.txt", or the file ORVIX_PLUGIN_SCAN_CACHE names): a library is
// run again only when it changes, and one that failed is not loaded again until then.
#pragma once

#include <string>
#include <vector>

namespace pluginscan {

enum class Kind { kLadspa, kVst, kLv2 };

struct Outcome {
  bool ok = false;
  /// Why the library is unavailable ("it faulted (signal 11, Segmentation fault) ...").
  std::string reason;
  /// The plug-ins found: the fields of each record the child reported.
  std::vector<std::vector<std::string>> records;
  /// True when the answer came from the cache.
  bool cached = false;
};

/// The plug-ins of the library at `path` (checked as a safe plug-in file by the caller).
/// For LV2, `path` is a bundle folder (checked as a safe folder): the child reads the
/// bundle's description and makes an instance of each of its plug-ins whose binary is
/// safe to load, reporting "lv2 URI ok" or "lv2 URI no REASON" (a port it cannot
/// connect, a feature it needs that the host does not give, an instance that is not
/// made). `bundle` is handed to the child as it is (unused by the kinds above).
Outcome Scan(Kind kind, const std::string& path, const std::string& bundle = std::string());

/// The same for many libraries, in order; up to four children run at once.
std::vector<Outcome> ScanAll(Kind kind, const std::vector<std::string>& paths,
                             const std::vector<std::string>& bundles = {});

/// Forgets every cached result (the next scan of each library runs it again).
void ClearCache();

}  // namespace pluginscan
