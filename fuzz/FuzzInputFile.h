// The file each fuzz input is written to: one per process in the temporary folder
// ($TMPDIR, else /tmp), removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_input {

// The name outlives every static object, so the exit handler can remove the file.
inline char g_path[512];

/// Writes the input over the process's file and returns the file's path. PREFIX names
/// the file ("orvix-audio-fuzz"); the first call fixes it.
inline const std::string& WriteInput(const char* prefix, const uint8_t* data, size_t size) {
  static const std::string path = [prefix] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_path, sizeof(g_path), "%s/%s-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp", prefix);
    const int fd = mkstemp(g_path);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(g_path); });
    return std::string(g_path);
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

}  // namespace fuzz_input
