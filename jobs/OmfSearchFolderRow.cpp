#include "jobs/OmfSearchFolderRow.h"

#include <algorithm>

#include "base/FileSearcher.h"
#include "base/Log.h"
#include "platform/WinText.h"

namespace {

int32_t CountMatches(const std::u16string& folder, const char16_t* pattern, bool recurse) {
  FileSearcher searcher;
  searcher.SetRecurse(recurse);
  searcher.SetReturnFolders(false);
  searcher.SetReturnFiles(true);
  const std::u16string search = folder + u"\\" + pattern;
  int32_t count = 0;
  for (const char16_t* found = searcher.FindFirst(search.c_str()); found != nullptr; found = searcher.FindNext()) {
    ++count;
  }
  searcher.Close();
  return count;
}

}  // namespace

OmfSearchFolderRow OmfSearchFolderRow::Make(std::u16string_view path, bool searchSubFolders) {
  OmfSearchFolderRow row;
  row.path = std::u16string(path.substr(0, std::min(path.size(), kPathLength - 1)));
  if (!row.path.empty() && row.path.back() == u'\\') row.path.pop_back();
  row.searchSubFolders = searchSubFolders;
  return row;
}

void OmfSearchFolderRow::Scan() {
  fileCount = CountMatches(path, u"*.*", searchSubFolders);
  aifCount = CountMatches(path, u"*.aif", searchSubFolders);
  wavCount = CountMatches(path, u"*.wav", searchSubFolders);
  omfCount = CountMatches(path, u"*.omf", searchSubFolders);
  online = fileCount + aifCount + wavCount + omfCount > 0;
}

std::u16string OmfSearchFolderRow::ImportText() const { return searchSubFolders ? path + u":sub" : path; }

std::u16string OmfFolderOfFile(std::u16string_view filePath) {
  const std::size_t slash = filePath.find_last_of(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? filePath : filePath.substr(0, slash));
}

bool SameOmfFolder(std::u16string_view a, std::u16string_view b) { return plat::WideCompareNoCase(a, b) == 0; }

int FindOmfFolder(const std::vector<OmfSearchFolderRow>& rows, std::u16string_view path) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (SameOmfFolder(rows[i].path, path)) return int(i);
  }
  return -1;
}

std::vector<std::u16string> SplitStoredOmfFolders(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find(u';');
    const std::u16string_view piece = text.substr(0, end);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::u16string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

std::u16string JoinStoredOmfFolders(const std::vector<OmfSearchFolderRow>& rows, std::u16string_view omfFolder,
                                    std::size_t limit) {
  std::u16string joined;
  for (const OmfSearchFolderRow& row : rows) {
    if (row.path.empty() || (!omfFolder.empty() && SameOmfFolder(row.path, omfFolder))) continue;
    if (joined.size() + row.path.size() + 1 > limit) {
      LogMessageW(u"\t%s left out: the stored folders are full", row.path.c_str());
      continue;
    }
    LogMessageW(u"\t%s", row.path.c_str());
    joined += row.path;
    joined += u';';
  }
  return joined;
}
