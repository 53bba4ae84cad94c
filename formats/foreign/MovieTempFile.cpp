/*
 * Creates a uniquely named empty file by filling in a name pattern, keeps its path as the only
 * state, and unlinks it on destruction while that path is still set.
 */
#include "formats/foreign/MovieTempFile.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

MovieTempFile::MovieTempFile(const char* stem, const char* extension) {
  std::error_code ec;
  std::string folder = plat::ToNativePath(plat::WideView(GetTempFolder()));
  if (folder.empty() || !std::filesystem::is_directory(folder, ec))
    folder = std::filesystem::temp_directory_path(ec).string();
  if (folder.empty()) return;
  const std::string pattern = (std::filesystem::path(folder) / (std::string(stem) + "-XXXXXX" + extension)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps overwrites the six X's in place and needs the suffix length to find them, 4 for
  // ".wav".
  const int fd = ::mkstemps(name.data(), int(std::string(extension).size()));
  if (fd < 0) return;
  ::close(fd);
  m_native = name.data();
}

MovieTempFile::~MovieTempFile() {
  if (!m_native.empty()) ::unlink(m_native.c_str());
}

std::u16string MovieTempFile::ProgramPath() const { return NativeToProgramPath(m_native); }
