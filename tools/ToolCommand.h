// Subcommands of orvix-tool register themselves, one group per source file:
//
//   static ToolCommand logCommand("log", "--dir D --lines N", "writes N lines...", RunLog);
//
// The function receives the arguments after the subcommand name and returns the
// process exit status (2 for a usage error).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ToolArgs {
  std::map<std::string, std::string> options;  // --name value
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
  /// Parses "--name value" pairs; names listed in `flags` take no value.
  static ToolArgs Parse(const std::vector<std::string>& args, const std::vector<std::string>& flags = {});
};

class ToolCommand {
 public:
  using Function = std::function<int(const std::vector<std::string>& args)>;
  ToolCommand(const char* name, const char* usage, const char* summary, Function run);

  struct Entry {
    std::string usage;
    std::string summary;
    Function run;
  };
  static std::map<std::string, Entry>& Table();
};

/// Prints "usage: orvix-tool NAME USAGE" to stderr and returns 2.
int ToolUsage(const char* name);
