// Folders on the two kinds of file system the file tests run on: a disk-backed one
// and a memory-backed one (tmpfs), where unbuffered access is refused.
#pragma once

#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/WinText.h"
#include "platform/tests/StreamBytes.h"

namespace testing_support {

enum class FolderKind { Disk, Tmpfs };

inline const char* FolderKindName(FolderKind kind) { return kind == FolderKind::Disk ? "Disk" : "Tmpfs"; }

inline bool IsTmpfs(const std::string& path) {
  struct statfs fs;
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == 0x01021994;  // TMPFS_MAGIC
}

/// A fresh folder on a file system of `kind`, removed with its contents at the end.
/// Empty when the machine has no such file system at hand.
class KindFolder {
 public:
  explicit KindFolder(FolderKind kind) {
    const char* candidates[3] = {nullptr, nullptr, nullptr};
    const char* tmp = std::getenv("TMPDIR");
    if (kind == FolderKind::Tmpfs) {
      candidates[0] = "/dev/shm";
      candidates[1] = tmp;
      candidates[2] = "/tmp";
    } else {
      candidates[0] = "/var/tmp";
      candidates[1] = tmp;
      candidates[2] = "/tmp";
    }
    for (const char* base : candidates) {
      if (base == nullptr) continue;
      std::error_code ec;
      if (!std::filesystem::is_directory(base, ec)) continue;
      if (IsTmpfs(base) != (kind == FolderKind::Tmpfs)) continue;
      std::string pattern = std::string(base) + "/orvix-file-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
        return;
      }
    }
  }
  ~KindFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  KindFolder(const KindFolder&) = delete;
  KindFolder& operator=(const KindFolder&) = delete;

  bool Empty() const { return m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }
  /// The program (wide) path of a name inside the folder.
  std::u16string Wide(const std::string& name) const { return plat::Utf8ToUtf16((m_path / name).string()); }

 private:
  std::filesystem::path m_path;
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return StreamBytes<std::string>(in);
}

inline void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace testing_support
