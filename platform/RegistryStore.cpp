#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/DebugOutput.h"
#include "platform/ProcessInfo.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"

namespace plat::reg {

namespace {

// ---------------------------------------------------------------------------
// Failure reports

std::mutex& ListenerMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<void(std::string_view)>& Listener() {
  static auto* l = new std::function<void(std::string_view)>;
  return *l;
}

void SendReport(const std::string& text) {
  DebugOutput((text + "\n").c_str());
  std::function<void(std::string_view)> listener;
  {
    std::lock_guard<std::mutex> lock(ListenerMutex());
    listener = Listener();
  }
  if (listener) listener(text);
}

std::string ErrnoText(int err) { return std::string(std::strerror(err)); }

// ---------------------------------------------------------------------------
// Names

struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return WideCompareNoCase(a, b) < 0;
  }
};

bool SameNoCase(std::u16string_view a, std::u16string_view b) { return WideCompareNoCase(a, b) == 0; }

/// Trims separators at both ends and collapses doubled separators. Empty when the
/// path is unusable (empty, or a control character in a name).
std::u16string NormaliseKey(std::u16string_view key) {
  std::u16string out;
  out.reserve(key.size());
  for (char16_t c : key) {
    if (c < 0x20) return {};
    if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

bool IsBelow(std::u16string_view candidate, std::u16string_view key) {
  return candidate.size() > key.size() && candidate[key.size()] == u'\\' &&
         SameNoCase(candidate.substr(0, key.size()), key);
}

// ---------------------------------------------------------------------------
// Text form

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  for (char c : Utf16ToUtf8(text)) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Reads a quoted text at `pos` (on the opening quote); on success `pos` is past the
/// closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::u16string& out, std::string& error) {
  if (pos >= line.size() || line[pos] != '"') {
    error = "a quoted text was expected";
    return false;
  }
  std::string bytes;
  for (std::size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      out = Utf8ToUtf16(bytes);
      return true;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++i >= line.size()) break;
    switch (line[i]) {
      case '\\': bytes += '\\'; break;
      case '"': bytes += '"'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case 'x': {
        const int hi = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        const int lo = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          error = "a bad \\x escape";
          return false;
        }
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        error = "an unknown escape";
        return false;
    }
  }
  error = "a text without its closing quote";
  return false;
}

bool ParseValue(std::string_view text, Value& value, std::string& error) {
  if (text.rfind("dword:", 0) == 0) {
    std::string_view digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) {
      error = "a dword needs 1 to 8 hexadecimal digits";
      return false;
    }
    uint32_t v = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        error = "a dword needs 1 to 8 hexadecimal digits";
        return false;
      }
      v = v * 16 + static_cast<uint32_t>(d);
    }
    value = Value::Dword(v);
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    std::string_view rest = text.substr(4);
    std::vector<uint8_t> bytes;
    while (!rest.empty()) {
      const int hi = rest.size() >= 2 ? HexDigit(rest[0]) : -1;
      const int lo = rest.size() >= 2 ? HexDigit(rest[1]) : -1;
      if (hi < 0 || lo < 0 || (rest.size() > 2 && rest[2] != ',') || rest.size() == 3) {
        error = "binary data must be two-digit bytes separated by commas";
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
      rest.remove_prefix(rest.size() > 2 ? 3 : 2);
    }
    value = Value::Binary(std::move(bytes));
    return true;
  }
  if (!text.empty() && text[0] == '"') {
    std::size_t pos = 0;
    std::u16string s;
    if (!ReadQuoted(text, pos, s, error)) return false;
    if (pos != text.size()) {
      error = "text after the closing quote";
      return false;
    }
    value = Value::String(s);
    return true;
  }
  error = "an unknown value kind";
  return false;
}

// ---------------------------------------------------------------------------
// Changes waiting to be saved

struct Change {
  enum Kind { Set, Remove, RemoveTree, Create } kind;
  std::u16string key;
  std::u16string name;
  Value value;
};

struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

FileIdentity IdentityOfPath(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr int kMaxDamagedCopies = 1000;

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

/// The text of a store file as UTF-8: files in UTF-16 with a byte-order mark (as other
/// registry editors export them) are converted; everything else is taken as it is.
std::string StoreTextAsUtf8(const std::string& bytes) {
  if (bytes.size() < 2) return bytes;
  const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  const bool little = b0 == 0xFF && b1 == 0xFE, big = b0 == 0xFE && b1 == 0xFF;
  if (!little && !big) return bytes;
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    wide += static_cast<char16_t>(lo | (hi << 8));
  }
  return Utf16ToUtf8(wide);
}

}  // namespace

// ---------------------------------------------------------------------------

struct Store::Impl {
  Hive hive;
  std::filesystem::path fixedPath;  // empty: the hive file of the current configuration folder

  std::mutex mutex;
  std::filesystem::path loadedPath;
  bool loaded = false;
  bool unreadable = false;  // the file exists but could not be read: never overwrite it
  FileIdentity identity;
  std::map<std::u16string, KeyContents, NoCaseLess> keys;
  std::vector<Change> pending;
  int batchDepth = 0;
  std::vector<std::string> reports;  // sent once the mutex is released

  void Report(std::string text) { reports.push_back(std::move(text)); }

  std::filesystem::path CurrentPath() const {
    return fixedPath.empty() ? ConfigFolder() / HiveFileName(hive) : fixedPath;
  }

  // -- memory ----------------------------------------------------------------

  void Apply(const Change& c) {
    switch (c.kind) {
      case Change::Create: {
        auto it = keys.find(c.key);
        if (it == keys.end()) keys.emplace(c.key, KeyContents{c.key, {}});
        break;
      }
      case Change::Set: {
        auto it = keys.find(c.key);
        if (it == keys.end()) it = keys.emplace(c.key, KeyContents{c.key, {}}).first;
        for (NamedValue& nv : it->second.values) {
          if (SameNoCase(nv.name, c.name)) {
            nv.value = c.value;
            return;
          }
        }
        it->second.values.push_back(NamedValue{c.name, c.value});
        break;
      }
      case Change::Remove: {
        auto it = keys.find(c.key);
        if (it == keys.end()) return;
        auto& v = it->second.values;
        for (auto vi = v.begin(); vi != v.end(); ++vi) {
          if (SameNoCase(vi->name, c.name)) {
            v.erase(vi);
            return;
          }
        }
        break;
      }
      case Change::RemoveTree:
        for (auto it = keys.begin(); it != keys.end();) {
          if (SameNoCase(it->first, c.key) || IsBelow(it->first, c.key))
            it = keys.erase(it);
          else
            ++it;
        }
        break;
    }
  }

  const NamedValue* Find(const std::u16string& key, std::u16string_view name) const {
    auto it = keys.find(key);
    if (it == keys.end()) return nullptr;
    for (const NamedValue& nv : it->second.values)
      if (SameNoCase(nv.name, name)) return &nv;
    return nullptr;
  }

  // -- disk ------------------------------------------------------------------

  /// Reads the file into `keys` (pending changes are applied again on top).
  void LoadFromDisk(const std::filesystem::path& path) {
    keys.clear();
    unreadable = false;
    identity = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) {
        unreadable = true;
        Report("registry: cannot read " + path.string() + ": " + ErrnoText(errno));
      }
    } else {
      struct stat st;
      std::string text;
      bool ok = ::fstat(fd, &st) == 0;
      if (ok) {
        identity = IdentityOf(st);
        char buf[65536];
        for (;;) {
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            ok = false;
            break;
          }
          if (n == 0) break;
          text.append(buf, static_cast<std::size_t>(n));
        }
      }
      const int err = errno;
      ::close(fd);
      if (!ok) {
        unreadable = true;
        Report("registry: cannot read " + path.string() + ": " + ErrnoText(err));
      } else {
        ParseResult parsed = ParseStoreText(StoreTextAsUtf8(text));
        for (KeyContents& k : parsed.keys) {
          auto it = keys.find(k.path);
          if (it == keys.end()) {
            keys.emplace(k.path, std::move(k));
          } else {
            for (NamedValue& nv : k.values) Apply(Change{Change::Set, it->first, nv.name, nv.value});
          }
        }
        if (!parsed.errors.empty()) KeepDamagedCopy(path, text, parsed.errors);
      }
    }
    for (const Change& c : pending) Apply(c);
    loadedPath = path;
    loaded = true;
  }

  /// A file with lines that could not be read is copied aside before a save drops them.
  /// Every damaged file gets a numbered copy of its own ("user.reg.1.damaged", ...); a
  /// copy never replaces an earlier one, and the same damaged text is kept only once.
  void KeepDamagedCopy(const std::filesystem::path& path, const std::string& text,
                       const std::vector<std::string>& errors) {
    for (const std::string& e : errors) Report("registry: " + path.string() + ", " + e + " (skipped)");
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
      std::filesystem::path copy = path;
      copy += "." + std::to_string(n) + ".damaged";
      const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno != EEXIST) {
          Report("registry: cannot keep a copy of the damaged " + path.string() + " as " + copy.string() + ": " +
                 ErrnoText(errno));
          return;
        }
        if (ReadWholeFile(copy) == text) return;  // kept already
        continue;
      }
      const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
      ::close(fd);
      if (!ok) {
        ::unlink(copy.c_str());
        Report("registry: cannot keep a copy of the damaged " + path.string() + " as " + copy.string());
      } else {
        Report("registry: the damaged " + path.string() + " was copied to " + copy.string());
      }
      return;
    }
    Report("registry: cannot keep a copy of the damaged " + path.string() + ": " +
           std::to_string(kMaxDamagedCopies) + " copies are kept already");
  }

  /// Brings memory up to date with the file: another folder, or another program's save.
  void Sync() {
    const std::filesystem::path path = CurrentPath();
    if (loaded && path != loadedPath) {
      if (!pending.empty()) Persist();  // last try for the old folder
      pending.clear();
      loaded = false;
    }
    if (!loaded) RemoveStaleTemporaries(path);
    if (!loaded || (!unreadable && IdentityOfPath(path) != identity)) LoadFromDisk(path);
  }

  /// Removes the temporary files ("user.reg.tmp<pid>") of saves whose program was
  /// killed before it could rename them; a running program's are left alone.
  void RemoveStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = path.filename().string() + ".tmp";
    std::error_code ec;
    std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const long pid = std::stol(digits);
      if (pid <= 0 || IsProcessRunning(static_cast<int>(pid))) continue;
      if (::unlink(it->path().c_str()) == 0) {
        DebugOutput(("registry: removed " + it->path().string() + ", left by a save that never ended\n").c_str());
      }
    }
  }

  bool Persist() {
    if (pending.empty()) return true;
    const std::filesystem::path path = loadedPath;
    if (unreadable) {
      // Try again: the file may have become readable.
      LoadFromDisk(path);
      if (unreadable) {
        Report("registry: not saving " + path.string() + ", the existing file cannot be read");
        return false;
      }
    }
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        Report("registry: cannot create the folder " + folder.string() + ": " + ec.message());
        return false;
      }
    }
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
      Report("registry: cannot open the lock file " + lockPath.string() + ": " + ErrnoText(errno));
      return false;
    }
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Another program may have saved since we read: start from its file. It is read
    // again whatever its identity says, since a reused inode with the same size and
    // time stamp would look unchanged.
    LoadFromDisk(path);
    bool ok = !unreadable;
    if (ok) ok = WriteFile(path);
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    if (ok) pending.clear();
    return ok;
  }

  bool WriteFile(const std::filesystem::path& path) {
    std::vector<KeyContents> list;
    list.reserve(keys.size());
    for (const auto& [k, contents] : keys) list.push_back(contents);
    const std::string text = FormatStoreText(hive, list);

    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      Report("registry: cannot save " + path.string() + ": " + ErrnoText(errno));
      return false;
    }
    struct stat st;
    const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !written) {
      Report("registry: cannot save " + path.string() + ": " + ErrnoText(written ? errno : err));
      ::unlink(temp.c_str());
      return false;
    }
    std::string error;
    if (!plat::ReplaceWithFile(temp.string(), path.string(), &error)) {
      Report("registry: cannot save " + path.string() + ": " + error);
      return false;
    }
    identity = IdentityOf(st);
    const int dirFd = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }

  /// Holds the file lock from reading the file to writing it back, so the value that
  /// `change` sees is the one on disk and nobody else's save comes between.
  bool UpdateDwordOnDisk(const std::u16string& key, std::u16string_view name,
                         const std::function<uint32_t(std::optional<uint32_t>)>& change, uint32_t* stored) {
    Sync();
    const std::filesystem::path path = loadedPath;
    std::error_code ec;
    if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
      Report("registry: cannot open the lock file " + lockPath.string() + ": " + ErrnoText(errno));
      return false;
    }
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    LoadFromDisk(path);
    bool ok = !unreadable;
    if (ok) {
      const NamedValue* nv = Find(key, name);
      std::optional<uint32_t> old;
      if (nv != nullptr && nv->value.kind == ValueKind::Dword) old = nv->value.dword;
      const uint32_t value = change(old);
      if (stored != nullptr) *stored = value;
      Change c{Change::Set, key, std::u16string(name), Value::Dword(value)};
      Apply(c);
      pending.push_back(std::move(c));
      ok = WriteFile(path);
    } else {
      Report("registry: not updating " + path.string() + ", the existing file cannot be read");
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    if (ok) pending.clear();
    return ok;
  }

  bool Change_(Change c) {
    Sync();
    Apply(c);
    pending.push_back(std::move(c));
    return batchDepth > 0 ? true : Persist();
  }
};

/// Holds a store's mutex; the failure reports gathered meanwhile go out after it is released.
class Store::Locked {
 public:
  explicit Locked(Impl& impl) : m_impl(impl), m_lock(impl.mutex) {}
  ~Locked() {
    std::vector<std::string> reports;
    reports.swap(m_impl.reports);
    m_lock.unlock();
    for (const std::string& r : reports) SendReport(r);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Impl& m_impl;
  std::unique_lock<std::mutex> m_lock;
};

// ---------------------------------------------------------------------------

std::filesystem::path ConfigFolder() {
  if (const char* dir = std::getenv("QUILLON_CONFIG_DIR"); dir != nullptr && *dir != '\0') return dir;
  return UsualConfigFolder();
}

std::filesystem::path UsualConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg) / "quillon";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) home = pw->pw_dir;
  }
  return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "quillon";
}

const char* HiveFileName(Hive hive) { return hive == Hive::User ? "user.reg" : "machine.reg"; }

const char16_t* HiveRootName(Hive hive) {
  return hive == Hive::User ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
}

void SetFailureListener(std::function<void(std::string_view)> listener) {
  std::lock_guard<std::mutex> lock(ListenerMutex());
  Listener() = std::move(listener);
}

Store& Store::Get(Hive hive) {
  // Never destroyed: settings may be written by threads that outlive static destruction.
  static Store* user = new Store(Hive::User, {});
  static Store* machine = new Store(Hive::Machine, {});
  return hive == Hive::User ? *user : *machine;
}

Store::Store(Hive hive, std::filesystem::path file) : m_hive(hive), m_impl(std::make_unique<Impl>()) {
  m_impl->hive = hive;
  m_impl->fixedPath = std::move(file);
}

Store::~Store() {
  Locked lock(*m_impl);
  if (!m_impl->pending.empty()) m_impl->Persist();
}

std::filesystem::path Store::FilePath() const { return m_impl->CurrentPath(); }

bool Store::KeyExists(std::u16string_view key) {
  const std::u16string k = NormaliseKey(key);
  if (k.empty()) return false;
  Locked lock(*m_impl);
  m_impl->Sync();
  if (m_impl->keys.count(k) != 0) return true;
  for (const auto& entry : m_impl->keys)
    if (IsBelow(entry.first, k)) return true;
  return false;
}

bool Store::CreateKey(std::u16string_view key) {
  std::u16string k = NormaliseKey(key);
  if (k.empty()) return false;
  Locked lock(*m_impl);
  m_impl->Sync();
  if (m_impl->keys.count(k) != 0) return true;
  return m_impl->Change_(Change{Change::Create, std::move(k), {}, {}});
}

std::optional<Value> Store::GetValue(std::u16string_view key, std::u16string_view name) {
  const std::u16string k = NormaliseKey(key);
  if (k.empty()) return std::nullopt;
  Locked lock(*m_impl);
  m_impl->Sync();
  const NamedValue* nv = m_impl->Find(k, name);
  if (nv == nullptr) return std::nullopt;
  return nv->value;
}

std::optional<uint32_t> Store::GetDword(std::u16string_view key, std::u16string_view name) {
  auto v = GetValue(key, name);
  if (!v || v->kind != ValueKind::Dword) return std::nullopt;
  return v->dword;
}

std::optional<std::u16string> Store::GetString(std::u16string_view key, std::u16string_view name) {
  auto v = GetValue(key, name);
  if (!v || v->kind != ValueKind::String) return std::nullopt;
  return std::move(v->text);
}

std::optional<std::vector<uint8_t>> Store::GetBinary(std::u16string_view key, std::u16string_view name) {
  auto v = GetValue(key, name);
  if (!v || v->kind != ValueKind::Binary) return std::nullopt;
  return std::move(v->bytes);
}

bool Store::SetValue(std::u16string_view key, std::u16string_view name, const Value& value) {
  std::u16string k = NormaliseKey(key);
  if (k.empty()) {
    SendReport("registry: cannot write \"" + Utf16ToUtf8(name) + "\" under the unusable key \"" +
           Utf16ToUtf8(key) + "\"");
    return false;
  }
  Locked lock(*m_impl);
  return m_impl->Change_(Change{Change::Set, std::move(k), std::u16string(name), value});
}

bool Store::SetDword(std::u16string_view key, std::u16string_view name, uint32_t value) {
  return SetValue(key, name, Value::Dword(value));
}

bool Store::SetString(std::u16string_view key, std::u16string_view name, std::u16string_view text) {
  return SetValue(key, name, Value::String(text));
}

bool Store::SetBinary(std::u16string_view key, std::u16string_view name, std::vector<uint8_t> bytes) {
  return SetValue(key, name, Value::Binary(std::move(bytes)));
}

bool Store::DeleteValue(std::u16string_view key, std::u16string_view name) {
  std::u16string k = NormaliseKey(key);
  if (k.empty()) return false;
  Locked lock(*m_impl);
  m_impl->Sync();
  if (m_impl->Find(k, name) == nullptr) return false;
  return m_impl->Change_(Change{Change::Remove, std::move(k), std::u16string(name), {}});
}

bool Store::DeleteTree(std::u16string_view key) {
  std::u16string k = NormaliseKey(key);
  if (k.empty()) return false;
  Locked lock(*m_impl);
  m_impl->Sync();
  bool any = m_impl->keys.count(k) != 0;
  for (const auto& entry : m_impl->keys) any = any || IsBelow(entry.first, k);
  if (!any) return false;
  return m_impl->Change_(Change{Change::RemoveTree, std::move(k), {}, {}});
}

std::vector<KeyContents> Store::Snapshot() {
  Locked lock(*m_impl);
  m_impl->Sync();
  std::vector<KeyContents> out;
  out.reserve(m_impl->keys.size());
  for (const auto& entry : m_impl->keys) out.push_back(entry.second);
  return out;
}

std::vector<NamedValue> Store::Values(std::u16string_view key) {
  const std::u16string k = NormaliseKey(key);
  Locked lock(*m_impl);
  m_impl->Sync();
  auto it = m_impl->keys.find(k);
  if (it == m_impl->keys.end()) return {};
  return it->second.values;
}

bool Store::UpdateDword(std::u16string_view key, std::u16string_view name,
                        const std::function<uint32_t(std::optional<uint32_t>)>& change, uint32_t* stored) {
  const std::u16string k = NormaliseKey(key);
  if (k.empty() || !change) return false;
  Locked lock(*m_impl);
  return m_impl->UpdateDwordOnDisk(k, name, change, stored);
}

bool Store::Flush() {
  Locked lock(*m_impl);
  if (!m_impl->loaded) return true;
  return m_impl->Persist();
}

Store::Batch::Batch(Store& store) : m_store(&store) {
  Locked lock(*store.m_impl);
  ++store.m_impl->batchDepth;
}

Store::Batch::~Batch() { Commit(); }

bool Store::Batch::Commit() {
  if (m_store == nullptr) return true;
  Impl& impl = *m_store->m_impl;
  m_store = nullptr;
  Locked lock(impl);
  if (--impl.batchDepth > 0) return true;
  return impl.Persist();
}

// ---------------------------------------------------------------------------

std::pair<Hive, std::u16string> SplitRootedKey(std::u16string_view rooted, Hive fallback) {
  static const struct {
    const char16_t* name;
    Hive hive;
  } roots[] = {{u"HKEY_CURRENT_USER", Hive::User},
               {u"HKCU", Hive::User},
               {u"HKEY_LOCAL_MACHINE", Hive::Machine},
               {u"HKLM", Hive::Machine}};
  const std::size_t sep = rooted.find(u'\\');
  const std::u16string_view first = rooted.substr(0, sep);
  for (const auto& r : roots) {
    if (SameNoCase(first, r.name))
      return {r.hive, sep == std::u16string_view::npos ? std::u16string() : NormaliseKey(rooted.substr(sep + 1))};
  }
  return {fallback, NormaliseKey(rooted)};
}

std::string FormatStoreText(Hive hive, const std::vector<KeyContents>& keys) {
  std::string out = "REGEDIT4\n";
  const std::string root = Utf16ToUtf8(HiveRootName(hive));
  for (const KeyContents& k : keys) {
    out += "\n[" + root + "\\" + Utf16ToUtf8(k.path) + "]\n";
    for (const NamedValue& nv : k.values) {
      if (nv.name.empty())
        out += '@';
      else
        AppendQuoted(out, nv.name);
      out += '=';
      switch (nv.value.kind) {
        case ValueKind::Dword: {
          char buf[24];
          std::snprintf(buf, sizeof buf, "dword:%08x", nv.value.dword);
          out += buf;
          break;
        }
        case ValueKind::String:
          AppendQuoted(out, nv.value.text);
          break;
        case ValueKind::Binary: {
          out += "hex:";
          for (std::size_t i = 0; i < nv.value.bytes.size(); ++i) {
            char buf[4];
            std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : ",%02x", nv.value.bytes[i]);
            out += buf;
          }
          break;
        }
      }
      out += '\n';
    }
  }
  return out;
}

ParseResult ParseStoreText(std::string_view text) {
  ParseResult result;
  KeyContents* current = nullptr;
  bool inBadKey = false;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.remove_prefix(3);

    auto fail = [&](const std::string& why) {
      result.errors.push_back("line " + std::to_string(lineNo) + ": " + why);
    };
    if (line.empty() || line[0] == ';') continue;
    if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") continue;
    if (line[0] == '[') {
      current = nullptr;
      inBadKey = true;
      const std::size_t close = line.rfind(']');
      if (close == std::string_view::npos || close == 1) {
        fail("a key line without its closing bracket");
        continue;
      }
      const std::u16string rooted = Utf8ToUtf16(line.substr(1, close - 1));
      const std::size_t sep = rooted.find(u'\\');
      const std::u16string path = sep == std::u16string::npos ? std::u16string() : NormaliseKey(rooted.substr(sep + 1));
      if (path.empty()) {
        fail("a key without a path below its root");
        continue;
      }
      inBadKey = false;
      for (KeyContents& k : result.keys) {
        if (SameNoCase(k.path, path)) current = &k;
      }
      if (current == nullptr) {
        result.keys.push_back(KeyContents{path, {}});
        current = &result.keys.back();
      }
      continue;
    }
    if (current == nullptr) {
      if (!inBadKey) fail("a value outside any key");
      continue;
    }
    std::u16string name;
    std::size_t pos = 0;
    std::string error;
    if (line[0] == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, name, error)) {
      fail(error);
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') {
      fail("'=' was expected after the value name");
      continue;
    }
    Value value;
    if (!ParseValue(line.substr(pos + 1), value, error)) {
      fail(error);
      continue;
    }
    bool replaced = false;
    for (NamedValue& nv : current->values) {
      if (SameNoCase(nv.name, name)) {
        nv.value = value;
        replaced = true;
      }
    }
    if (!replaced) current->values.push_back(NamedValue{std::move(name), std::move(value)});
  }
  return result;
}

}  // namespace plat::reg
