// The registry: the program's persistent settings, kept by us in one text file per
// hive in the configuration folder.
//
// Two hives: the current user's ("user.reg", every settings section) and the
// machine's ("machine.reg", the base folder, the sound-index counter). Each file is
// written in the style of a regedit export:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quillon\Orvix ZET\Global Setup]
//   "User Mode"=dword:00000001
//   "layoutFile"="layout.gix"
//   "Blob"=hex:01,02,ff
//
// The store writes UTF-8; a file in UTF-16 with a byte-order mark (as other registry
// editors export) is read too. A file with lines that cannot be read keeps a numbered
// copy of its own ("user.reg.1.damaged", ...) before a save replaces it.
//
// Key paths are relative to the hive ("Software\Quillon\..."); keys and value names
// compare without regard to case and keep the case they were first written with.
// Names and texts are quoted UTF-8 with the escapes \\ \" \n \r \t and \xNN for other
// control characters; "@" names the unnamed value.
//
// The configuration folder is $QUILLON_CONFIG_DIR, else $XDG_CONFIG_HOME/quillon,
// else ~/.config/quillon; it is looked up on every call, so a test that points the
// variable at its own folder gets a store of its own.
//
// Every change is saved at once, unless a `Batch` is open: the whole file is written
// to a temporary file, flushed to disk and renamed over the old one, so a crash at
// any moment leaves either the old or the new file. A lock on "<hive>.reg.lock"
// keeps two running programs from interleaving their saves; each save first reads
// back what the other program saved and applies its own changes on top.
//
// Thread-safe: one mutex per hive. Failures are reported by the return value and on
// the debugger channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::reg {

enum class Hive { User, Machine };

enum class ValueKind { Dword, String, Binary };

struct Value {
  ValueKind kind = ValueKind::Dword;
  uint32_t dword = 0;
  std::u16string text;
  std::vector<uint8_t> bytes;

  static Value Dword(uint32_t v) { Value x; x.kind = ValueKind::Dword; x.dword = v; return x; }
  static Value String(std::u16string_view t) { Value x; x.kind = ValueKind::String; x.text = t; return x; }
  static Value Binary(std::vector<uint8_t> b) { Value x; x.kind = ValueKind::Binary; x.bytes = std::move(b); return x; }
  bool operator==(const Value&) const = default;
};

struct NamedValue {
  std::u16string name;
  Value value;
};

struct KeyContents {
  std::u16string path;  // as first written
  std::vector<NamedValue> values;
};

/// The configuration folder ($QUILLON_CONFIG_DIR, $XDG_CONFIG_HOME/quillon or ~/.config/quillon).
std::filesystem::path ConfigFolder();
/// The user's usual configuration folder, whatever $QUILLON_CONFIG_DIR says
/// ($XDG_CONFIG_HOME/quillon or ~/.config/quillon).
std::filesystem::path UsualConfigFolder();
/// The file name of a hive ("user.reg", "machine.reg").
const char* HiveFileName(Hive hive);
/// The root name of a hive in the file ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE").
const char16_t* HiveRootName(Hive hive);

class Store {
 public:
  /// The process-wide store of a hive, in the current configuration folder.
  static Store& Get(Hive hive);

  /// A store over an explicit file (tests, tools).
  Store(Hive hive, std::filesystem::path file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Hive GetHive() const { return m_hive; }
  std::filesystem::path FilePath() const;

  /// True when the key, or a key below it, exists.
  bool KeyExists(std::u16string_view key);
  /// Creates the key (empty) when it does not exist.
  bool CreateKey(std::u16string_view key);

  std::optional<Value> GetValue(std::u16string_view key, std::u16string_view name);
  /// Missing, or not a DWORD: nullopt.
  std::optional<uint32_t> GetDword(std::u16string_view key, std::u16string_view name);
  /// Missing, or not a text: nullopt.
  std::optional<std::u16string> GetString(std::u16string_view key, std::u16string_view name);
  std::optional<std::vector<uint8_t>> GetBinary(std::u16string_view key, std::u16string_view name);

  bool SetValue(std::u16string_view key, std::u16string_view name, const Value& value);
  bool SetDword(std::u16string_view key, std::u16string_view name, uint32_t value);
  bool SetString(std::u16string_view key, std::u16string_view name, std::u16string_view text);
  bool SetBinary(std::u16string_view key, std::u16string_view name, std::vector<uint8_t> bytes);

  /// Deletes one value; false when it did not exist or could not be saved.
  bool DeleteValue(std::u16string_view key, std::u16string_view name);
  /// Deletes the key with its values and every key below it; false when none existed.
  bool DeleteTree(std::u16string_view key);

  /// Every key, sorted by path, with its values in the order they were first written.
  std::vector<KeyContents> Snapshot();
  /// The values of one key (empty when it does not exist).
  std::vector<NamedValue> Values(std::u16string_view key);

  /// Reads a DWORD value (nullopt when it is missing or not a DWORD), stores what
  /// `change` makes of it, and writes the file, all in one step under the file lock:
  /// two programs updating one value never both start from the same value. Written at
  /// once, even inside a batch (the batch's changes go with it). False when the file
  /// cannot be read or saved; `stored` receives the value written either way.
  bool UpdateDword(std::u16string_view key, std::u16string_view name,
                   const std::function<uint32_t(std::optional<uint32_t>)>& change, uint32_t* stored = nullptr);

  /// Writes any changes that an earlier save could not write. True when nothing is pending.
  bool Flush();

  /// Holds the saves back until the last open batch of this store ends, so a section
  /// of many values is written in one go.
  class Batch {
   public:
    explicit Batch(Store& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    /// Ends the batch early and reports whether the save succeeded.
    bool Commit();

   private:
    Store* m_store;
  };

  struct Impl;

 private:
  class Locked;
  Hive m_hive;
  std::unique_ptr<Impl> m_impl;
};

/// Receives every failure text of the stores ("registry: cannot save ...") besides the
/// debugger channel; the program sends them to its log. Empty: none.
void SetFailureListener(std::function<void(std::string_view)> listener);

/// Splits "HKEY_CURRENT_USER\Software\..." (or "HKCU\...", "HKEY_LOCAL_MACHINE\...",
/// "HKLM\...") into its hive and the key path. Without a root, `fallback` is the hive.
std::pair<Hive, std::u16string> SplitRootedKey(std::u16string_view rooted, Hive fallback);

/// The text of a whole store in the file format above.
std::string FormatStoreText(Hive hive, const std::vector<KeyContents>& keys);

struct ParseResult {
  std::vector<KeyContents> keys;
  std::vector<std::string> errors;  // "line N: ..." for every line that was skipped
};
/// Reads the file format; lines that do not parse are skipped and listed.
ParseResult ParseStoreText(std::string_view text);

}  // namespace plat::reg
