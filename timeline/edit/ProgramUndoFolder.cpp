#include "timeline/edit/ProgramUndoFolder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include <filesystem>
#include <system_error>

#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "runtime/AppFolders.h"

ProgramUndoFolder::~ProgramUndoFolder() {
  if (m_path.empty()) return;
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  std::error_code error;
  if (!native.empty()) std::filesystem::remove_all(native, error);
}

namespace {

/// Whether this process has already cleared its own folder of what a dead program with
/// the same process id left there.
std::atomic<bool> g_claimed{false};

/// Whether a folder name is a process id (digits only).
bool IsProcessIdName(const std::string& name) {
  return !name.empty() && name.size() < 10 && std::all_of(name.begin(), name.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

/// Removes the folders of programs that no longer run from `root`; a folder whose
/// process still runs (or cannot be asked about) is left alone.
void RemoveStaleFolders(const std::filesystem::path& root) {
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return;
  const pid_t self = ::getpid();
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsProcessIdName(name) || it->is_symlink(error) || !it->is_directory(error)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid <= 0 || pid == self) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

}  // namespace

std::u16string ProgramUndoFolder::OwnPath() {
  // Without a base folder (a program that never set one) the system's temporary
  // folder holds them, never a folder relative to wherever the program runs.
  std::u16string root = GetUndoFolder();
  const char16_t* base = GetBaseFolder();
  if (base == nullptr || base[0] == 0) {
    std::error_code error;
    root = NativeToProgramPath((std::filesystem::temp_directory_path(error) / "orvix-undo").string());
  }
  return plat::FormatWString(u"%s\\%d", root.c_str(), static_cast<int>(::getpid()));
}

void ProgramUndoFolder::ClearStale() {
  // Once a process: the folders of programs that ended without removing theirs go,
  // and so does whatever an earlier program with this process id left in its own.
  if (g_claimed.exchange(true)) return;
  const std::string ownNative = plat::ToNativePath(std::u16string_view(OwnPath()));
  if (ownNative.empty()) return;
  const std::filesystem::path own(ownNative);
  RemoveStaleFolders(own.parent_path());
  std::error_code error;
  if (!std::filesystem::is_symlink(own, error)) std::filesystem::remove_all(own, error);
}

const std::u16string& ProgramUndoFolder::Get() {
  if (m_path.empty()) {
    ClearStale();
    m_path = OwnPath();
  }
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  std::error_code error;
  if (!native.empty() && !std::filesystem::is_directory(native, error)) {
    std::filesystem::create_directories(native, error);
  }
  return m_path;
}
