// A temporary folder for one benchmark run's material, named after the process
// (PREFIX-PID-XXXXXX). It goes when the object does; a run that was killed or crashed
// cannot remove its own, so making a new one also removes the folders of earlier runs
// whose process no longer lives.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

class BenchTempFolder {
 public:
  BenchTempFolder(const std::filesystem::path& base, const std::string& prefix) {
    RemoveAbandoned(base, prefix);
    std::string pattern = (base / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~BenchTempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  BenchTempFolder(const BenchTempFolder&) = delete;
  BenchTempFolder& operator=(const BenchTempFolder&) = delete;

  /// Empty when the folder could not be made.
  const std::string& Path() const { return m_path; }

 private:
  static void RemoveAbandoned(const std::filesystem::path& base, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix + "-", 0) != 0) continue;
      const std::string rest = name.substr(prefix.size() + 1);
      const std::size_t dash = rest.find('-');
      if (dash == std::string::npos || dash == 0) continue;
      char* end = nullptr;
      const long pid = std::strtol(rest.c_str(), &end, 10);
      if (end != rest.c_str() + dash || pid <= 0) continue;
      // Only a process that no longer exists leaves its folder behind for good.
      if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  std::string m_path;
};
