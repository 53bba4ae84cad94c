// OmfSearchFolderRow: one folder of the OMF import options' search list, with what its
// last scan found (files, WAV, AIFF and OMF files). Folders keep the case they were
// typed or picked in and are compared without it. The list can be remembered in the
// "Global Setup" settings as one text of whole paths, each followed by ";".
//
// The OMF importer takes the rows in its own text form (ImportText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OmfSearchFolderRow {
  static constexpr std::size_t kPathLength = 260;
  /// The longest stored list ("omfSearchDirectories").
  static constexpr std::size_t kStoredLength = 2046;

  std::u16string path;  // the program's form, without a trailing backslash
  bool searchSubFolders = false;
  bool made = true;
  bool online = false;  // the last scan found any file
  int32_t fileCount = 0;
  int32_t wavCount = 0;
  int32_t aifCount = 0;
  int32_t omfCount = 0;

  /// A row of at most 259 characters of `path`, one trailing backslash dropped.
  static OmfSearchFolderRow Make(std::u16string_view path, bool searchSubFolders);
  /// Counts the matches of "*.*", "*.aif", "*.wav" and "*.omf" (in the subfolders too
  /// when asked); a folder that is missing or empty counts 0 and is not online.
  void Scan();
  /// "DIR", or "DIR:sub" with its subfolders: the importer's form.
  std::u16string ImportText() const;
};

/// The folder of a file: the path cut before its last backslash (case kept).
std::u16string OmfFolderOfFile(std::u16string_view filePath);
/// Whether two folders are the same, without regard to case.
bool SameOmfFolder(std::u16string_view a, std::u16string_view b);
/// The row whose folder is `path`, or -1.
int FindOmfFolder(const std::vector<OmfSearchFolderRow>& rows, std::u16string_view path);
/// The stored list split at ";" (empty pieces dropped).
std::vector<std::u16string> SplitStoredOmfFolders(std::u16string_view text);
/// The rows' paths, each followed by ";", leaving out the OMF file's own folder. A path
/// that would take the text past `limit` characters is left out whole, with a log line.
std::u16string JoinStoredOmfFolders(const std::vector<OmfSearchFolderRow>& rows, std::u16string_view omfFolder,
                                    std::size_t limit = OmfSearchFolderRow::kStoredLength);
