// orvix-tool: the developer and support command line. Each subcommand lives in its
// own source file and registers itself (see ToolCommand.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ToolCommand.h"

int main(int argc, char** argv) {
  auto& table = ToolCommand::Table();
  // The names alone, one a line, for scripts that go through every command.
  if (argc == 2 && std::string(argv[1]) == "--commands") {
    for (const auto& entry : table) std::printf("%s\n", entry.first.c_str());
    return 0;
  }
  // A command may be registered under three words ("rack file dump").
  if (argc >= 4) {
    const auto three = table.find(std::string(argv[1]) + " " + argv[2] + " " + argv[3]);
    if (three != table.end()) return three->second.run(std::vector<std::string>(argv + 4, argv + argc));
  }
  // A command may be registered under two words ("audio write").
  if (argc >= 3) {
    const auto two = table.find(std::string(argv[1]) + " " + argv[2]);
    if (two != table.end()) return two->second.run(std::vector<std::string>(argv + 3, argv + argc));
  }
  if (argc < 2 || table.find(argv[1]) == table.end()) {
    std::fprintf(stderr, "usage: orvix-tool COMMAND ...\n");
    for (const auto& [name, entry] : table) {
      std::fprintf(stderr, "  %s %s\n      %s\n", name.c_str(), entry.usage.c_str(), entry.summary.c_str());
    }
    return 2;
  }
  return table[argv[1]].run(std::vector<std::string>(argv + 2, argv + argc));
}
