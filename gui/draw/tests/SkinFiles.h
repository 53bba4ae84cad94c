// Skin files for the tests: written into a test's folder in either encoding a skin
// file may have, and named by their program paths.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"

enum class SkinEncoding { kUtf16, kAnsi };

/// Writes `text` as `name` in `folder`: UTF-16 little-endian with its mark, or
/// Windows-1252. Returns the file's program path.
inline std::u16string WriteSkinFile(const std::filesystem::path& folder, const std::string& name,
                                    const std::u16string& text, SkinEncoding encoding = SkinEncoding::kUtf16) {
  const std::filesystem::path path = folder / name;
  std::ofstream out(path, std::ios::binary);
  if (encoding == SkinEncoding::kUtf16) {
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFE));
    for (const char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
  } else {
    out << plat::Utf16ToCp1252(text);
  }
  return NativeToProgramPath(path.string());
}

/// The header every skin file starts with.
inline const std::u16string kSkinHeader = u"/* a skin */\r\n\r\n<PROJECT>\r\n{\r\n\t(VERSION)\t[1.1]\r\n}\r\n\r\n";
