/*
 * Splits a subcommand's arguments into options and positional words, and holds the table of
 * subcommands. Each ToolCommand constructor stores its entry through Table(), and ToolUsage looks
 * its usage text up there by the same name.
 */
#include "tools/ToolCommand.h"

#include <algorithm>
#include <cstdio>

ToolArgs ToolArgs::Parse(const std::vector<std::string>& args, const std::vector<std::string>& flags) {
  ToolArgs a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.size() > 2 && s.rfind("--", 0) == 0) {
      const std::string name = s.substr(2);
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        a.options[name] = "1";
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--dir --lines" gives dir the value
        // "--lines".
        a.options[name] = args[++i];
      } else {
        a.options[name] = "";
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

ToolCommand::ToolCommand(const char* name, const char* usage, const char* summary, Function run) {
  Table()[name] = Entry{usage, summary, std::move(run)};
}

std::map<std::string, ToolCommand::Entry>& ToolCommand::Table() {
  // Made on first use, so static ToolCommand objects in other source files can register in any
  // order.
  static auto* table = new std::map<std::string, Entry>;
  return *table;
}

int ToolUsage(const char* name) {
  auto& table = ToolCommand::Table();
  auto it = table.find(name);
  if (it != table.end()) std::fprintf(stderr, "usage: orvix-tool %s %s\n", name, it->second.usage.c_str());
  return 2;
}
