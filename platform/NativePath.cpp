#include "platform/NativePath.h"

#include "platform/WinText.h"

namespace plat {

std::string ToNativePath(std::string_view path) {
  const bool driveForm = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!driveForm) return std::string(path);
  std::string out;
  const char letter = static_cast<char>(path[0] & ~0x20);
  if (letter != 'Z') {
    // Only the root drive is known until drive letters are mapped in the settings.
    out = "/";
    out += letter;
    out += ':';
  }
  std::string_view rest = path.substr(2);
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) out += '/';
  for (char c : rest) out += (c == '\\') ? '/' : c;
  return out;
}

std::string ToNativePath(std::u16string_view path) { return ToNativePath(Utf16ToUtf8(path)); }

}  // namespace plat
