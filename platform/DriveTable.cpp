#include "platform/DriveTable.h"

#include <dirent.h>
#include <sys/stat.h>

#include <limits.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "platform/WinText.h"

namespace plat {

namespace {

struct Table {
  std::shared_mutex mutex;                       // guards `letters`; leaf
  std::array<std::optional<std::string>, 26> letters;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: used by late log lines
  return *table;
}

int LetterIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  // Two ASCII names match letter for letter, so only at the same length (a folder's
  // entries are mostly of other lengths than the name looked for); a name with other
  // characters is compared as the wide text it is.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]);
      unsigned char y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
  return WideCompareNoCase(Utf8ToUtf16(a), Utf8ToUtf16(b)) == 0;
}

/// The entry of `folder` named `name` in any case; empty when none.
std::string FindNoCase(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (SameNameNoCase(candidate, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::atomic<DriveTable::RefusalLog> g_refusalLog{nullptr};

void LogRefusal(const std::string& text) {
  if (const DriveTable::RefusalLog log = g_refusalLog.load(std::memory_order_acquire)) log(text.c_str());
}

/// The components of `rest` (separated by either slash) with "." left out and ".."
/// taking away the component before it: never one above the first, as a drive's root
/// has no parent.
std::vector<std::string_view> DriveComponents(std::string_view rest) {
  std::vector<std::string_view> components;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
    const std::string_view component = rest.substr(i, j - i);
    i = j + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  return components;
}

/// Appends the components of `rest` to `base`, matching each without regard to case
/// where the exact name does not exist.
std::string ResolveBelow(std::string base, std::string_view rest) {
  bool matching = true;
  for (const std::string_view component : DriveComponents(rest)) {
    if (base.empty() || base.back() != '/') base += '/';
    if (!matching) {
      base.append(component);
      continue;
    }
    std::string exact = base;
    exact.append(component);
    if (Exists(exact)) {
      base = std::move(exact);
      continue;
    }
    const std::string other = FindNoCase(base.size() > 1 ? base.substr(0, base.size() - 1) : base, component);
    if (other.empty()) {
      matching = false;  // nothing below a missing folder can match
      base.append(component);
    } else {
      base += other;
    }
  }
  // Keep a trailing separator: callers use it to name a folder.
  if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/') && (base.empty() || base.back() != '/')) {
    base += '/';
  }
  return base;
}

/// The real path of `path`, or of its deepest existing folder with the missing rest
/// appended as written; empty when not even the root resolves.
std::string RealPathOfDeepest(const std::string& path) {
  std::string existing = path;
  std::string missing;
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(existing.c_str(), resolved) != nullptr) {
      std::string out(resolved);
      if (!missing.empty()) {
        if (out.back() != '/') out += '/';
        out += missing;
      }
      return out;
    }
    // A name that is there but does not resolve is a link to nowhere (or a loop of
    // links): a file created through it could land anywhere.
    if (Exists(existing)) return {};
    const std::size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || existing == "/") return {};
    const std::string tail = existing.substr(slash + 1);
    if (!tail.empty()) missing = missing.empty() ? tail : tail + "/" + missing;
    existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
  }
}

/// True when `native` stays inside the folder `dir` once every symbolic link on the
/// way is followed.
bool StaysInside(const std::string& dir, const std::string& native) {
  const std::string root = RealPathOfDeepest(dir);
  const std::string real = RealPathOfDeepest(native);
  if (root.empty() || real.empty()) return false;
  if (root == "/") return true;
  return real.compare(0, root.size(), root) == 0 && (real.size() == root.size() || real[root.size()] == '/');
}

}  // namespace

DriveTable& DriveTable::Get() {
  static DriveTable table;
  return table;
}

bool DriveTable::SetMapping(char letter, std::string_view directory) {
  const int index = LetterIndex(letter);
  if (index < 0 || directory.empty() || directory[0] != '/') return false;
  std::string dir(directory);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  t.letters[index] = std::move(dir);
  return true;
}

void DriveTable::ClearMapping(char letter) {
  const int index = LetterIndex(letter);
  if (index < 0) return;
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  t.letters[index].reset();
}

void DriveTable::Reset() {
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  for (auto& entry : t.letters) entry.reset();
}

std::optional<std::string> DriveTable::GetMapping(char letter) const {
  const int index = LetterIndex(letter);
  if (index < 0) return std::nullopt;
  Table& t = TheTable();
  std::shared_lock lock(t.mutex);
  if (t.letters[index]) return t.letters[index];
  if (index == 'Z' - 'A') return std::string("/");
  return std::nullopt;
}

std::vector<std::pair<char, std::string>> DriveTable::GetMappings() const {
  std::vector<std::pair<char, std::string>> out;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (auto dir = GetMapping(c)) out.emplace_back(c, *dir);
  }
  return out;
}

std::string DriveTable::ToNative(std::string_view path) const {
  if (!HasDriveLetter(path)) return std::string(path);
  const std::optional<std::string> dir = GetMapping(path[0]);
  if (!dir) return {};
  std::string base = *dir;
  std::string_view rest = path.substr(2);
  if (rest.empty()) return base;
  std::string native = ResolveBelow(base, rest);
  // A symbolic link inside a mapped folder may point anywhere: a path it takes out of
  // the drive names nothing.
  if (base != "/" && !StaysInside(base, native)) {
    LogRefusal("DriveTable: " + std::string(path) + " leaves its drive " + base +
               " through a symbolic link; refused");
    return {};
  }
  return native;
}

void DriveTable::SetRefusalLog(RefusalLog log) { g_refusalLog.store(log, std::memory_order_release); }

std::string DriveTable::ToNative(std::u16string_view path) const { return ToNative(Utf16ToUtf8(path)); }

std::u16string DriveTable::ToProgramPath(std::string_view native) const {
  if (native.empty() || native[0] != '/') return {};
  char bestLetter = 0;
  std::size_t bestLength = 0;
  for (const auto& [letter, dir] : GetMappings()) {
    const bool root = dir == "/";
    const std::size_t length = root ? 0 : dir.size();
    if (!root) {
      if (native.substr(0, dir.size()) != dir) continue;
      if (native.size() > dir.size() && native[dir.size()] != '/') continue;
    }
    if (bestLetter == 0 || length > bestLength) {
      bestLetter = letter;
      bestLength = length;
    }
  }
  if (bestLetter == 0) return {};
  std::string out;
  out += bestLetter;
  out += ':';
  std::string_view rest = native.substr(bestLength);
  if (rest.empty()) rest = "/";
  for (char c : rest) out += (c == '/') ? '\\' : c;
  return Utf8ToUtf16(out);
}

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && LetterIndex(path[0]) >= 0;
}

bool HasDriveLetter(std::u16string_view path) {
  return path.size() >= 2 && path[1] == u':' && path[0] < 0x80 && LetterIndex(static_cast<char>(path[0])) >= 0;
}

}  // namespace plat
