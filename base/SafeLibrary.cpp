#include "base/SafeLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/Log.h"

namespace pluginlib {
namespace {

bool PluginEndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

/// Empty when nobody but root or this user can change what `file` is.
std::string CheckOwnership(const std::string& path, const struct stat& st, const char* what) {
  if (!TrustedOwner(st.st_uid)) return std::string(what) + " is owned by another user: " + path;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " can be written by other users: " + path;
  return std::string();
}

/// The folder and every folder above it: none writable by others, except a sticky
/// folder above (such as /tmp), where nobody can rename what another user owns.
std::string CheckFolderChain(const std::string& folder) {
  const std::string real = RealPath(folder);
  if (real.empty()) return "folder cannot be resolved: " + folder;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "not a folder: " + folder;
  std::string reason = CheckOwnership(real, st, "folder");
  if (!reason.empty()) return reason;
  std::string above = real;
  while (above != "/") {
    above = ParentOf(above);
    if (::stat(above.c_str(), &st) != 0) return "folder cannot be read: " + above;
    if (!TrustedOwner(st.st_uid)) return "folder is owned by another user: " + above;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return "folder can be written by other users: " + above;
    }
  }
  return std::string();
}

/// Empty when the regular file at `real` (a resolved path) is a safe place.
std::string CheckRealFile(const std::string& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return "file cannot be read: " + real;
  if (!S_ISREG(st.st_mode)) return "not a regular file: " + real;
  std::string reason = CheckOwnership(real, st, "file");
  if (!reason.empty()) return reason;
  return CheckFolderChain(ParentOf(real));
}

bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, base.size(), base) == 0;
}

void FindInto(const std::string& folder, bool recurse, std::vector<std::string>& files, int depth) {
  if (depth > 16) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse) FindInto(path, recurse, files, depth + 1);
      continue;
    }
    files.push_back(path);
  }
}

}  // namespace

Library::~Library() {
  if (m_handle != nullptr) ::dlclose(m_handle);
}

void* Library::Symbol(const char* name) const { return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr; }

std::vector<std::string> SplitFolderList(const std::string& text) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!part.empty()) folders.push_back(part);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return folders;
}

std::string CheckFolder(const std::string& folder) { return CheckFolderChain(folder); }

std::string CheckLibrary(const std::string& path, const std::vector<std::string>& folders) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!PluginEndsWith(name, ".so")) return "not a \".so\" library: " + path;
  if (path.empty() || path[0] != '/') return "not an absolute path: " + path;
  if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) {
    return "path is not plain: " + path;
  }
  bool configured = false;
  for (const std::string& folder : folders) {
    if (Inside(path, folder)) {
      configured = true;
      break;
    }
  }
  if (!configured) return "not in a plug-in folder: " + path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "file cannot be read: " + path;
  // The name's own folder, as reached through the configured folder.
  std::string reason = CheckFolderChain(ParentOf(path));
  if (!reason.empty()) return reason;
  if (S_ISLNK(st.st_mode)) {
    const std::string target = RealPath(path);
    if (target.empty()) return "link leads nowhere: " + path;
    reason = CheckRealFile(target);
    return reason.empty() ? std::string() : "link target is not safe (" + reason + "): " + path;
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file: " + path;
  return CheckOwnership(path, st, "file");
}

std::vector<std::string> FindLibraries(const std::string& folder, bool recurse, std::vector<Refusal>* refused) {
  std::vector<std::string> files;
  std::vector<std::string> found;
  const std::string folderReason = CheckFolderChain(folder);
  FindInto(folder, recurse, found, 0);
  for (const std::string& path : found) {
    const size_t slash = path.find_last_of('/');
    const std::string name = path.substr(slash + 1);
    std::string reason;
    if (!PluginEndsWith(name, ".so")) {
      // Other files (data, documents, "x.so.bak") are not libraries; a name that looks
      // like one is reported so that the user sees why it was not taken.
      if (name.find(".so") == std::string::npos && name.find(".dll") == std::string::npos) continue;
      reason = "not a \".so\" library: " + path;
    } else if (!folderReason.empty()) {
      reason = folderReason;
    } else {
      reason = CheckLibrary(path, {folder});
    }
    if (reason.empty()) {
      files.push_back(path);
    } else {
      LogMessage("Plug-in refused: %s", reason.c_str());
      if (refused != nullptr) refused->push_back({path, reason});
    }
  }
  return files;
}

std::shared_ptr<Library> Open(const std::string& path, const std::vector<std::string>& folders, std::string* reason) {
  std::string why = CheckLibrary(path, folders);
  void* handle = nullptr;
  if (why.empty()) {
    // The checked name is loaded through its resolved path, so the file that was
    // checked is the file that is mapped.
    const std::string real = RealPath(path);
    handle = real.empty() ? nullptr : ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = ::dlerror();
      why = "cannot be loaded (" + std::string(error != nullptr ? error : "unknown error") + "): " + path;
    }
  }
  if (!why.empty()) {
    LogMessage("Plug-in refused: %s", why.c_str());
    if (reason != nullptr) *reason = why;
    return nullptr;
  }
  if (reason != nullptr) reason->clear();
  return std::shared_ptr<Library>(new Library(handle, path));
}

}  // namespace pluginlib
