// Movies made at test time by ffmpeg, and ffmpeg's own decodes of them to compare with.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace movie_fixtures {

/// A folder of its own for one test program run, removed when the program ends.
inline const std::filesystem::path& Folder() {
  struct Owned {
    std::filesystem::path path;
    Owned() : path(std::filesystem::temp_directory_path() / ("orvix-movies-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Owned() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Owned folder;
  return folder.path;
}

/// Runs a shell command; its standard output as bytes (empty on failure).
inline std::vector<uint8_t> Capture(const std::string& command, int* status = nullptr) {
  std::vector<uint8_t> bytes;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) bytes.insert(bytes.end(), block, block + n);
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  return bytes;
}

/// Makes `name` in Folder() with ffmpeg (`arguments` between the inputs and the name)
/// once per run; its path.
inline std::string Make(const std::string& name, const std::string& arguments) {
  const std::filesystem::path path = Folder() / name;
  if (!std::filesystem::exists(path)) {
    const std::string command = "ffmpeg -nostdin -y -v error " + arguments + " '" + path.string() + "' 2>&1";
    int status = 0;
    Capture(command, &status);
    if (status != 0) return "";
  }
  return path.string();
}

inline const char* kTestSource = "-f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i sine=r=48000 ";

/// The 2-second 8-bit 4:2:2 QuickTime movie with two mono sound tracks and a timecode.
inline std::string UyvyMov() {
  return Make("uyvy.mov", std::string(kTestSource) +
                              "-map 0:v -map 1:a -map 1:a -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le -t 2 "
                              "-timecode 10:00:00:00");
}

/// ffmpeg's decode of frame `n` of `path` as raw `pixfmt`.
inline std::vector<uint8_t> FfmpegFrame(const std::string& path, int n, const char* pixfmt) {
  return Capture("ffmpeg -nostdin -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(n) +
                 ")' -vsync 0 -frames:v 1 -pix_fmt " + pixfmt + " -f rawvideo -");
}

}  // namespace movie_fixtures
