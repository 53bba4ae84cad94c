// The words of a line of a writer's calls file, shared by the `formats ... write`
// subcommands: blanks separate, double quotes group (a backslash takes the next
// character), "#" starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// False for a line whose quoted text does not end.
bool CallWords(const std::string& line, std::vector<std::string>& words);
/// A whole decimal word; false when the word is not one.
bool CallInt(const std::string& text, int64_t& value);
/// A decimal number word; false when the word is not one.
bool CallReal(const std::string& text, double& value);
