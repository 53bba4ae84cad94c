// FileSearcher: the entries of a folder that match a wild-card pattern, optionally
// with the contents of every subfolder, handed out one at a time as names or full
// paths.
//
// Patterns use "*" and "?" and match without regard to case. A recursive walk returns,
// for each folder, first its matching entries and then the contents of its
// subfolders, depth first, in the order the file system lists them. Symbolic links
// are returned like other entries but never followed, so a link that points back
// up the tree cannot make a walk endless. Every system call of the walk is timed and
// slow ones are logged; a caller's stop event ends a long walk at the next entry.
//
// A searcher is used by one thread; only the stop event is touched by others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SyncEvent;

class FileSearcher {
 public:
  /// The current entry as the system lists it.
  struct FindData {
    uint32_t attributes = 0;  // plat::kFileAttribute* bits
    char16_t name[260] = {};
  };

  FileSearcher();
  ~FileSearcher();
  FileSearcher(const FileSearcher&) = delete;
  FileSearcher& operator=(const FileSearcher&) = delete;

  void SetReturnFolders(bool on) { m_returnFolders = on; }
  void SetReturnFiles(bool on) { m_returnFiles = on; }
  void SetRecurse(bool on) { m_recurse = on; }
  void SetFullPaths(bool on) { m_fullPaths = on; }
  /// The walk ends at the next entry once `event` is set (the caller keeps it alive).
  void SetStopEvent(SyncEvent* event) { m_stopEvent = event; }
  /// Subfolders whose names start with `prefix` (any case) are not entered; the
  /// caller keeps the text alive. Null or empty excludes nothing.
  void SetExcludedFolderPrefix(const char* prefix) { m_excludedPrefix = prefix; }

  /// Starts a search on `searchPath` (folder and pattern, "D:\media\*.wav" or
  /// "/media/*.wav") and returns the first match, or null.
  const char16_t* FindFirst(const char16_t* searchPath);
  /// The next match, or null at the end. The text is valid until the next call.
  const char16_t* FindNext();
  /// Closes the search and the chain of child searchers.
  void Close();

  const FindData& GetFindData() const { return m_findData; }

 private:
  bool Stopped() const;
  bool StartSearch(const std::u16string& pattern);
  bool FetchNext(const char* slowMessage);
  bool FetchMatching();
  void CloseSearch();
  const char16_t* Filter();
  const char16_t* Answer();

  FindData m_findData;
  void* m_handle = nullptr;  // the open folder listing, null when none
  bool m_returnFolders = false;
  bool m_returnFiles = true;
  bool m_recurse = false;
  bool m_fullPaths = false;
  std::unique_ptr<FileSearcher> m_child;
  std::u16string m_folder;         // drive and folder part, ending in a separator (or empty)
  std::u16string m_pattern;        // file-name part, for example "*.wav"
  std::u16string m_searchPattern;  // the pattern of the open listing
  std::string m_nativeFolder;      // the folder on this file system, ending in "/"
  std::u16string m_result;
  int m_phase = 0;
  SyncEvent* m_stopEvent = nullptr;
  const char* m_excludedPrefix = nullptr;
};

/// True when `name` matches the wild-card `pattern` ("*", "?"; "*.*" matches every
/// name) without regard to case.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);
