#include "base/FileSearcher.h"

#include <dirent.h>
#include <sys/stat.h>

#include <new>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/SyncEvent.h"
#include "platform/NativePath.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"

namespace {

constexpr int64_t kSlowStartMs = 1000;
constexpr int64_t kSlowFetchMs = 100;

char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  std::size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

FileSearcher::FileSearcher() = default;

FileSearcher::~FileSearcher() { Close(); }

bool FileSearcher::Stopped() const { return m_stopEvent != nullptr && m_stopEvent->IsSet(); }

void FileSearcher::CloseSearch() {
  if (m_handle != nullptr) ::closedir(static_cast<DIR*>(m_handle));
  m_handle = nullptr;
}

void FileSearcher::Close() {
  CloseSearch();
  m_child.reset();
}

const char16_t* FileSearcher::FindFirst(const char16_t* searchPath) {
  const std::u16string_view path = plat::WideView(searchPath);
  std::size_t split = path.size();
  while (split > 0 && !IsSeparator(path[split - 1])) --split;
  if (split == 0 && path.size() >= 2 && path[1] == u':') split = 2;  // "D:*.wav"
  m_folder.assign(path.substr(0, split));
  m_pattern.assign(path.substr(split));
  m_nativeFolder = m_folder.empty() ? std::string(".") : plat::ToNativePath(std::u16string_view(m_folder));
  if (!m_nativeFolder.empty() && m_nativeFolder.back() != '/') m_nativeFolder += '/';
  m_child.reset();
  CloseSearch();
  m_phase = 0;
  return FindNext();
}

bool FileSearcher::FetchMatching() {
  DIR* dir = static_cast<DIR*>(m_handle);
  while (dirent* entry = ::readdir(dir)) {
    // Plain ASCII names (nearly all) are widened in place; others are decoded.
    size_t length = 0;
    bool ascii = true;
    for (; entry->d_name[length] != 0 && length < 260; ++length) {
      const unsigned char c = static_cast<unsigned char>(entry->d_name[length]);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      m_findData.name[length] = c;
    }
    if (ascii) {
      if (length >= 260) continue;
      m_findData.name[length] = 0;
      if (!MatchesWildcard(m_searchPattern, std::u16string_view(m_findData.name, length))) continue;
    } else {
      const std::u16string name = plat::Utf8ToUtf16(entry->d_name);
      if (name.size() >= 260 || !MatchesWildcard(m_searchPattern, name)) continue;
      plat::WideCopy(m_findData.name, 260, name.c_str());
    }
    uint32_t attributes = 0;
    struct stat st;
    bool link = entry->d_type == DT_LNK;
    bool folder = entry->d_type == DT_DIR;
    // The full path only when the listing's type needs a look at the entry itself.
    std::string full;
    if (entry->d_type == DT_UNKNOWN || link) full = m_nativeFolder + entry->d_name;
    if (entry->d_type == DT_UNKNOWN && ::lstat(full.c_str(), &st) == 0) {
      link = S_ISLNK(st.st_mode);
      folder = S_ISDIR(st.st_mode);
    }
    if (link && ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder = true;
    if (folder) attributes |= plat::kFileAttributeDirectory;
    if (link) attributes |= plat::kFileAttributeReparsePoint;
    if (attributes == 0) attributes = plat::kFileAttributeNormal;
    m_findData.attributes = attributes;
    return true;
  }
  return false;
}

bool FileSearcher::StartSearch(const std::u16string& pattern) {
  CloseSearch();
  if (m_nativeFolder.empty()) return false;
  PerformanceTimer timer;
  m_searchPattern = pattern;
  m_handle = ::opendir(m_nativeFolder.c_str());
  bool found = m_handle != nullptr && FetchMatching();
  const int64_t ms = timer.ElapsedMilliseconds();
  if (ms > kSlowStartMs) {
    const std::u16string searched = m_folder + pattern;
    LogMessageW(u"FindFirstFile %s took %I64d", searched.c_str(), ms);
  }
  if (!found) CloseSearch();  // like a search that found nothing: no handle
  return found;
}

bool FileSearcher::FetchNext(const char* slowMessage) {
  if (m_handle == nullptr) return false;
  PerformanceTimer timer;
  const bool found = FetchMatching();
  const int64_t ms = timer.ElapsedMilliseconds();
  if (ms > kSlowFetchMs) LogMessage(slowMessage, ms);
  return found;
}

const char16_t* FileSearcher::Answer() {
  if (!m_fullPaths) return m_findData.name;
  m_result = m_folder;
  m_result += m_findData.name;
  return m_result.c_str();
}

const char16_t* FileSearcher::FindNext() {
  if (Stopped()) return nullptr;
  if (m_phase == 0) {
    CloseSearch();
    m_phase = 1;
  }
  if (m_phase == 1) {
    bool have;
    bool exhausted = false;
    if (m_handle == nullptr) {
      have = StartSearch(m_pattern);
      if (!have) exhausted = true;
    } else {
      have = FetchNext("FindNextFile 2 took %I64d");
      if (!have) exhausted = true;
    }
    if (have) return Filter();
    if (exhausted && !m_recurse) return nullptr;
    CloseSearch();
    m_phase = 2;
  }
  if (m_child) {
    if (const char16_t* next = m_child->FindNext()) return next;
    m_child.reset();
    if (Stopped()) return nullptr;
  }
  if (m_handle == nullptr) {
    if (!StartSearch(u"*")) return nullptr;
    m_phase = 3;  // the subfolder listing is open
  } else if (!FetchNext("FindNextFile 3 took %I64d")) {
    return nullptr;
  }
  return Filter();
}

const char16_t* FileSearcher::Filter() {
  for (;;) {
    if (Stopped()) return nullptr;
    const bool folder = (m_findData.attributes & plat::kFileAttributeDirectory) != 0;
    const bool link = (m_findData.attributes & plat::kFileAttributeReparsePoint) != 0;
    const std::u16string_view name(m_findData.name);
    // Every name that starts with "." is a dot entry: ".", ".." and hidden folders.
    const bool dot = !name.empty() && name[0] == u'.';
    bool excluded = false;
    if (folder && !dot && m_excludedPrefix != nullptr && m_excludedPrefix[0] != 0) {
      const std::u16string prefix = plat::NarrowToUtf16(m_excludedPrefix);
      excluded = name.size() >= prefix.size() && plat::WideCompareNoCase(name.substr(0, prefix.size()), prefix) == 0;
    }
    if (m_phase == 1) {
      if (!folder && m_returnFiles) return Answer();
      if (folder && !dot && m_returnFolders) return Answer();
    } else if (folder && !dot && !excluded && !link && m_recurse) {
      if (m_child) {
        LogMessage("ERROR - Unexpected recursedFolder");
        m_child.reset();
      }
      m_child.reset(new (std::nothrow) FileSearcher);
      if (!m_child) {
        LogMessage("ERROR - could not create FileSearcher");
      } else {
        m_child->SetRecurse(true);
        m_child->SetFullPaths(m_fullPaths);
        m_child->SetReturnFolders(m_returnFolders);
        m_child->SetReturnFiles(m_returnFiles);
        m_child->SetStopEvent(m_stopEvent);
        m_child->SetExcludedFolderPrefix(m_excludedPrefix);
        const char16_t separator = !m_folder.empty() && m_folder.back() == u'/' ? u'/' : u'\\';
        const std::u16string childPath = m_folder + std::u16string(name) + separator + m_pattern;
        if (const char16_t* first = m_child->FindFirst(childPath.c_str())) return first;
        m_child.reset();
      }
    }
    if (!FetchNext("FindNextFile 1 took %I64d")) break;
  }
  if (m_phase == 3) return nullptr;  // every subfolder has been walked
  return FindNext();
}
