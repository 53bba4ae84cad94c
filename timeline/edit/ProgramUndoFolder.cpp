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
  if (m_path.empty()) m_path = plat::FormatWString(u"%s\\%d", GetUndoFolder(), static_cast<int>(::getpid()));
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  std::error_code error;
  if (!native.empty() && !std::filesystem::is_directory(native, error)) {
    std::filesystem::create_directories(native, error);
  }
  return m_path;
}
