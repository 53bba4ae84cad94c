#include "timeline/edit/ProgramUndoFolder.h"

#include <unistd.h>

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

const std::u16string& ProgramUndoFolder::Get() {
  if (m_path.empty()) {
    // Without a base folder (a program that never set one) the system's temporary
    // folder holds them, never a folder relative to wherever the program runs.
    std::u16string root = GetUndoFolder();
    const char16_t* base = GetBaseFolder();
    if (base == nullptr || base[0] == 0) {
      std::error_code error;
      root = NativeToProgramPath((std::filesystem::temp_directory_path(error) / "orvix-undo").string());
    }
    m_path = plat::FormatWString(u"%s\\%d", root.c_str(), static_cast<int>(::getpid()));
  }
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  std::error_code error;
  if (!native.empty() && !std::filesystem::is_directory(native, error)) {
    std::filesystem::create_directories(native, error);
  }
  return m_path;
}
