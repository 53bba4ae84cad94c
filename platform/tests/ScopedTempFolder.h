// A fresh folder for one test, removed with everything in it when the test ends.
// Its name is unique to the process, so test runs of several checkouts at once never
// share one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& stem = "orvix-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
  }
  ~ScopedTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

/// A mkdtemp pattern in the temporary folder ("TMPDIR/stem-XXXXXX"), which is the test
/// program's own (cmake/TestConfigFolder.cpp).
inline std::string TempFolderPattern(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
}

/// Creates a new uniquely named folder and returns its path; the caller removes it.
inline std::filesystem::path MakeUniqueTestFolder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}
