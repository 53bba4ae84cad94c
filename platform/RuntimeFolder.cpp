/*
 * Finds or makes the folder for run-time files and derives a fixed-length tag from the settings
 * folder's path. The two are independent, and each call works them out afresh from the environment
 * and the file system.
 */
#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/RegistryStore.h"

namespace plat {

namespace {

/// A folder only this user may enter: made when missing; refused when it is a link, not
/// a folder, another user's, or open to others.
bool OwnPrivateFolder(const std::string& path) {
  // An existing folder is no failure here; the checks below decide whether it may be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Mode 0700 passes; 0750 leaves 0050 under the mask and is refused.
  return (st.st_mode & 0077) == 0;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string PrivateRuntimeFolder() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    base = std::string(runtime) + "/orvixzet";
  } else {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec || !temp.is_absolute()) temp = "/tmp";
    base = (temp / ("orvixzet-" + std::to_string(::geteuid()))).string();
  }
  return OwnPrivateFolder(base) ? base : std::string();
}

std::string SettingsFolderTag() {
  std::error_code ec;
  std::filesystem::path settings = reg::ConfigFolder();
  // Resolving links and dots first gives two spellings of one folder the same tag.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(settings, ec);
  if (!ec) settings = canonical;
  // Sixteen zero-padded digits and the terminating zero.
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(Fnv1a(settings.string())));
  return tag;
}

}  // namespace plat
