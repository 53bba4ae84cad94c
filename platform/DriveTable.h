// The drive table: how drive letters of program paths reach this file system.
//
// Inside the model and in every stored file, paths keep their Windows form
// ("X:\folder\file"). At the operating-system boundary each drive letter maps to a
// directory, as Wine does: Z: is the root "/" unless mapped otherwise, and other
// letters are mapped by the settings (a media drive is a mapped folder or mount
// point). A letter without a mapping names no directory.
//
// Translation tries each path component in the exact case first; when no entry of
// that name exists, the first entry of the folder whose name matches without regard
// to case is taken, so a project written on a case-blind system still finds its
// media. Components below a missing one are kept as written. "." and ".." are resolved
// first, as on the original platform: ".." at a drive's root stays there ("M:\..\x" is
// "M:\x"). A path that a symbolic link would take out of its mapped folder is refused:
// it translates to an empty path, and the refusal goes to the refusal log.
//
// The table is process-wide and may be read and changed from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class DriveTable {
 public:
  /// The process-wide table.
  static DriveTable& Get();

  /// Maps `letter` (A-Z, either case) to a native directory. A relative or empty
  /// directory is refused. False for a letter that is not A-Z.
  bool SetMapping(char letter, std::string_view directory);
  /// Removes the mapping of `letter`; Z: returns to "/".
  void ClearMapping(char letter);
  /// Removes every mapping; Z: returns to "/".
  void Reset();
  /// The directory of `letter`, if it has one.
  std::optional<std::string> GetMapping(char letter) const;
  /// Letters that have a directory, in alphabetical order, with their directories.
  std::vector<std::pair<char, std::string>> GetMappings() const;

  /// The native path of a program path ("X:\a\b", "X:a", or a native path, which is
  /// returned unchanged). Empty when the path names a drive letter without mapping.
  std::string ToNative(std::string_view utf8Path) const;
  std::string ToNative(std::u16string_view path) const;

  /// The program form ("X:\a\b") of a native absolute path: the mapped letter whose
  /// directory is the longest prefix of the path, components joined by backslashes.
  /// Empty when no mapping covers the path.
  std::u16string ToProgramPath(std::string_view nativePath) const;

  /// Where refusals of paths are reported (the program's log installs itself); none by
  /// default.
  using RefusalLog = void (*)(const char* text);
  static void SetRefusalLog(RefusalLog log);

 private:
  DriveTable() = default;
};

/// True when `path` begins with a drive letter and a colon.
bool HasDriveLetter(std::string_view path);
bool HasDriveLetter(std::u16string_view path);

}  // namespace plat
