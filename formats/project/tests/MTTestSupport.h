// Shared by the MT project tests: new project files in a private folder, and byte
// patches of a file in its own (big-endian) order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/tests/FileBytes.h"
#include "formats/project/MTProject.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

namespace mttest {

inline std::u16string Wide(const std::filesystem::path& path) { return plat::Utf8ToUtf16(path.string()); }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  return testing_support::ReadFileBytes(path);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Be16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

/// Overwrites bytes of a file in place.
inline void Patch(const std::filesystem::path& path, size_t at, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void Patch16(const std::filesystem::path& path, size_t at, uint32_t v) {
  Patch(path, at, {uint8_t(v >> 8), uint8_t(v)});
}
inline void Patch32(const std::filesystem::path& path, size_t at, uint32_t v) {
  Patch(path, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

/// Writes a new, empty project of `tracks` tracks at the current rates.
inline bool MakeProject(const std::filesystem::path& path, int tracks) {
  DFile file;
  if (!file.Open(Wide(path).c_str(), 3)) return false;
  MTProject project(&file);
  return project.InitialiseProject(tracks) && project.SaveProject(MTProject::kAll);
}

/// A store over a file of its own, opened for reading and writing.
class OpenProject {
 public:
  explicit OpenProject(const std::filesystem::path& path, uint32_t mode = 5) : m_project(&m_file) {
    m_file.Open(Wide(path).c_str(), mode);
  }
  MTProject* operator->() { return &m_project; }
  MTProject& operator*() { return m_project; }
  DFile& File() { return m_file; }

 private:
  DFile m_file;
  MTProject m_project;
};

/// The current time domain at 25 fps and 48 kHz for one test, restored after it.
class DefaultRates {
 public:
  DefaultRates() : m_saved(CurrentTimeDomain()) {
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
  }
  ~DefaultRates() { CurrentTimeDomain() = m_saved; }

 private:
  TimeDomain m_saved;
};

}  // namespace mttest
