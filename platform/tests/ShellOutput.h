// What a shell command prints on its standard output, for tests that check their
// results against other programs (sox, ffmpeg, fontconfig). Empty when it cannot run.
#pragma once

#include <cstdio>
#include <string>

inline std::string ShellOutput(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}
