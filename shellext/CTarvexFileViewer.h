// CTarvexFileViewer: the production fields of the program's media files (project, tape,
// scene, take, note, user bits, circled, file identifier, family name) as nine columns
// a file manager can show, independent of the host that shows them.
//
// The host asks for the columns once (GetColumnInfo) and for each file's values
// (GetItemData). Only ".wav", ".vmj", ".vmh", ".vmu" and ".dif" files are read (the
// extension compared without regard to case); folders, offline files and anything that
// is not a regular file are answered without touching the disk. Each file is read once
// per object: the result, found or not, is kept under its full path until the object
// goes. An object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/WinGuid.h"

/// The class identifier of the column handler, also the format identifier of its nine
/// columns: {6BFDB0E1-3B58-49EA-B459-E95B9368F352}.
inline constexpr GUID CLSID_TarvexFileViewer = {0x6BFDB0E1, 0x3B58, 0x49EA, {0xB4, 0x59, 0xE9, 0x5B, 0x93, 0x68, 0xF3, 0x52}};
/// {68F05E75-DAC8-4365-AC05-F54C937A61E2}
inline constexpr GUID APPID_TarvexShellExtension = {0x68F05E75, 0xDAC8, 0x4365, {0xAC, 0x05, 0xF5, 0x4C, 0x93, 0x7A, 0x61, 0xE2}};
/// The type library TarvexShellExtensionLib 1.0: {9D3E6608-F47E-49B1-80F8-5AA87BCB6B3D}.
inline constexpr GUID LIBID_TarvexShellExtensionLib = {0x9D3E6608, 0xF47E, 0x49B1, {0x80, 0xF8, 0x5A, 0xA8, 0x7B, 0xCB, 0x6B, 0x3D}};
/// The interface ITarvexFileViewer: {4C1DAE38-A9CE-4E94-AD0D-E8E29D42D548}.
inline constexpr GUID IID_ITarvexFileViewer = {0x4C1DAE38, 0xA9CE, 0x4E94, {0xAD, 0x0D, 0xE8, 0xE2, 0x9D, 0x42, 0xD5, 0x48}};

/// What is known of one file: one text per column (empty when not found) and whether
/// any element was found.
struct ColumnRecord {
  static constexpr int kColumns = 9;
  std::u16string texts[kColumns];
  bool hasData = false;
};

/// A column as the host shows it.
struct ShellColumnInfo {
  GUID fmtid{};
  uint32_t pid = 0;
  int32_t widthChars = 32;       ///< default width in characters
  bool leftAligned = true;
  bool textType = true;          ///< the column holds text
  bool slow = true;              ///< fetched in the background
  std::u16string title;          ///< at most 79 characters
  std::u16string description;    ///< at most 127 characters
};

/// A column as the host names it in a request.
struct ShellColumnId {
  GUID fmtid{};
  uint32_t pid = 0;
};

/// A file as the host describes it.
struct ShellFileData {
  static constexpr uint32_t kAttributeDirectory = 0x10;
  static constexpr uint32_t kAttributeOffline = 0x1000;
  std::string path;          ///< full native path (UTF-8)
  uint32_t attributes = 0;
};

class CTarvexFileViewer {
 public:
  static constexpr int kColumnCount = ColumnRecord::kColumns;

  /// The fixed data of row `pid`: title, description, iXML element, and the attribute
  /// name under which a host that names its columns shows it ("tarvex::project").
  struct Column {
    const char16_t* title;
    const char16_t* description;
    const char16_t* element;
    const char* attribute;
  };
  static const Column& ColumnAt(int pid);

  /// The description of column `index`; false when there is no such column.
  bool GetColumnInfo(uint32_t index, ShellColumnInfo* info) const;

  /// The text of `column` for `file` in `*value`; false when the column is not ours,
  /// the file is not one this handler reads, or it holds none of the elements.
  bool GetItemData(const ShellColumnId& column, const ShellFileData& file, std::u16string* value);

  /// The record of the file at `path` (read once, then kept).
  const ColumnRecord& Record(const std::string& path);

  /// Whether the name ends in one of the extensions read.
  static bool IsHandledName(const std::string& path);
  /// Reads one file; a record without data when it cannot be read or has no iXML.
  static ColumnRecord ReadFile(const std::string& path);

  std::size_t CachedCount() const { return m_cache.size(); }
  /// Drops what is kept of the file at `path`, so that the next look reads it again.
  void Forget(const std::string& path) { m_cache.erase(path); }
  /// Drops everything kept.
  void ForgetAll() { m_cache.clear(); }

 private:
  std::map<std::string, ColumnRecord> m_cache;
};
