// The seam subcommands of `orvix-tool formats` (tools/FormatsImportCommands.cpp).
#pragma once

#include <string>
#include <vector>

/// formats import FILE ...: `args` without the word "import".
int RunFormatsImport(const std::vector<std::string>& args);
/// formats pull P: `args` without the word "pull".
int RunFormatsPull(const std::vector<std::string>& args);
