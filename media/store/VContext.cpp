#include "media/store/VContext.h"

namespace {
constexpr std::size_t kLongestPath = 260;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

/// Where the folders of `path` start: after "X:", after "\\server\share" or at 0.
std::size_t FolderStart(const std::u16string& path) {
  if (path.size() >= 2 && path[1] == u':') return 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = path.find_first_of(u"\\/", 2);
    if (at != std::u16string::npos) at = path.find_first_of(u"\\/", at + 1);
    return at == std::u16string::npos ? path.size() : at;
  }
  return 0;
}
}  // namespace

VContext::~VContext() = default;

std::u16string VContext::GetMediaFolderOnDrive(const char16_t* drive) const {
  std::u16string folder = GetMediaFolder();
  if (folder.empty()) return std::u16string();
  std::u16string root = drive != nullptr ? std::u16string(drive).substr(0, kLongestPath) : std::u16string();
  while (!root.empty() && IsSeparator(root.back())) root.pop_back();
  if (!IsSeparator(folder.back())) folder += u'\\';
  std::u16string answer = root + folder.substr(FolderStart(folder));
  if (answer.size() > kLongestPath) answer.resize(kLongestPath);
  return answer;
}
