// orvix-tool reg: the registry store of the configuration folder.
//   reg dump [--hive user|machine]        prints the store files' contents
//   reg get KEY NAME                      prints one value as it stands in the file
//   reg set KEY NAME dword|string|binary VALUE
//   reg delete KEY [NAME]                 deletes a value, or the key with everything below
//   reg stress --count N                  N single saves, for crash-safety checks
// KEY may start with HKEY_CURRENT_USER / HKCU (the default) or HKEY_LOCAL_MACHINE / HKLM.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

using plat::reg::Hive;
using plat::reg::Store;

void ReportToStderr() {
  plat::reg::SetFailureListener([](std::string_view text) {
    // A string_view need not end in a zero, so the length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
}

// Formats a made-up key K holding just this value, then cuts out what follows "\n@=". The 4 taken
// from the length are those three characters and the line end after the value: for 14 characters
// of value text, the line is at + 18 long and 14 remain. A change to the store's text layout has
// to be followed here.
std::string ValueText(const plat::reg::Value& value) {
  // The value part of a store line, taken from the store's own writer.
  const std::string line = plat::reg::FormatStoreText(Hive::User, {{u"K", {{u"", value}}}});
  const std::size_t at = line.find("\n@=");
  return line.substr(at + 3, line.size() - at - 4);
}

bool ParseInteger(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  // The conversion functions set errno on overflow but do not clear it, so an older error would
  // otherwise be taken for this one.
  errno = 0;
  char* end = nullptr;
  if (text[0] == '-') {
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN) return false;
    // Negative numbers are decimal and stored as their 32-bit two's complement pattern: -1 becomes
    // 4294967295.
    out = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
  }
  // Base 0 accepts prefixes, so "0x10" is 16 and "010" is octal 8. The 64-bit result lets
  // 4294967296 be refused by the range test instead of wrapping to 0.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Turns "0a,ff" into the bytes 10 and 255. Bytes are appended to out as they are read, so after a
// failure it can hold the part before the error. Empty text gives no bytes and succeeds, and one
// comma at the end is accepted.
bool ParseBytes(const std::string& text, std::vector<uint8_t>& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t comma = text.find(',', pos);
    const std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    char* end = nullptr;
    const unsigned long v = std::strtoul(part.c_str(), &end, 16);
    // The two-character limit refuses prefixed forms such as "0x1", and an empty part refuses
    // doubled commas.
    if (part.empty() || part.size() > 2 || *end != '\0' || v > 255) return false;
    out.push_back(static_cast<uint8_t>(v));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

int RunReg(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("reg");
  // Installed before a store is touched, so that failures while loading or saving are printed too.
  ReportToStderr();
  const std::string& verb = args[0];
  if (verb == "dump") {
    ToolArgs opts = ToolArgs::Parse({args.begin() + 1, args.end()});
    if (!opts.positional.empty()) return ToolUsage("reg");
    // With no --hive, both stores are printed, the user's first.
    const std::string which = opts.Get("hive", "all");
    if (which != "all" && which != "user" && which != "machine") return ToolUsage("reg");
    for (Hive hive : {Hive::User, Hive::Machine}) {
      if (which == "user" && hive != Hive::User) continue;
      if (which == "machine" && hive != Hive::Machine) continue;
      std::fputs(plat::reg::FormatStoreText(hive, Store::Get(hive).Snapshot()).c_str(), stdout);
    }
    return 0;
  }
  if (verb == "get" && args.size() == 3) {
    // The root name at the start of KEY picks the hive and is split off; a key without one belongs
    // to the user hive. The set and delete verbs resolve keys in the same way.
    auto [hive, key] = plat::reg::SplitRootedKey(plat::Utf8ToUtf16(args[1]), Hive::User);
    auto value = Store::Get(hive).GetValue(key, plat::Utf8ToUtf16(args[2]));
    if (!value) {
      std::fprintf(stderr, "reg: no value \"%s\" under %s\n", args[2].c_str(), args[1].c_str());
      return 1;
    }
    std::printf("%s\n", ValueText(*value).c_str());
    return 0;
  }
  if (verb == "set" && args.size() == 5) {
    auto [hive, key] = plat::reg::SplitRootedKey(plat::Utf8ToUtf16(args[1]), Hive::User);
    plat::reg::Value value;
    if (args[3] == "dword") {
      uint32_t v = 0;
      if (!ParseInteger(args[4], v)) {
        std::fprintf(stderr, "reg: \"%s\" is not a 32-bit integer\n", args[4].c_str());
        return 2;
      }
      value = plat::reg::Value::Dword(v);
    } else if (args[3] == "string") {
      value = plat::reg::Value::String(plat::Utf8ToUtf16(args[4]));
    } else if (args[3] == "binary") {
      std::vector<uint8_t> bytes;
      if (!ParseBytes(args[4], bytes)) {
        std::fprintf(stderr, "reg: binary data is hexadecimal bytes separated by commas\n");
        return 2;
      }
      value = plat::reg::Value::Binary(std::move(bytes));
    } else {
      return ToolUsage("reg");
    }
    // Exit status 1 means the store refused the value, while an unreadable VALUE has already
    // returned 2.
    return Store::Get(hive).SetValue(key, plat::Utf8ToUtf16(args[2]), value) ? 0 : 1;
  }
  if (verb == "delete" && (args.size() == 2 || args.size() == 3)) {
    auto [hive, key] = plat::reg::SplitRootedKey(plat::Utf8ToUtf16(args[1]), Hive::User);
    Store& store = Store::Get(hive);
    // The number of arguments decides how much goes: with NAME one value, without it the key and
    // everything below it.
    const bool done = args.size() == 3 ? store.DeleteValue(key, plat::Utf8ToUtf16(args[2])) : store.DeleteTree(key);
    if (!done) std::fprintf(stderr, "reg: nothing deleted\n");
    return done ? 0 : 1;
  }
  if (verb == "stress") {
    ToolArgs opts = ToolArgs::Parse({args.begin() + 1, args.end()});
    // Text that is not a number converts to 0 and so ends in the usage text.
    const long count = std::strtol(opts.Get("count", "10000").c_str(), nullptr, 10);
    if (count <= 0 || !opts.positional.empty()) return ToolUsage("reg");
    Store& store = Store::Get(Hive::User);
    for (long i = 0; i < count; ++i) {
      // Each save rewrites every value; value "n" says how many saves came before.
      const std::u16string name = u"Value " + plat::Utf8ToUtf16(std::to_string(i % 100));
      // The numbered value is written before "n", and the names repeat after 100 rounds. Round 249
      // sets "Value 49" to 249 and then "n" to 250. If the process is killed between the two, "n"
      // still says 249, so a reader can tell how far the run came. The first failed save ends the
      // run with status 1.
      if (!store.SetDword(u"Software\\Quillon\\Stress", name, static_cast<uint32_t>(i)) ||
          !store.SetDword(u"Software\\Quillon\\Stress", u"n", static_cast<uint32_t>(i + 1)))
        return 1;
    }
    return 0;
  }
  return ToolUsage("reg");
}

ToolCommand regCommand("reg",
                       "dump [--hive user|machine] | get KEY NAME | set KEY NAME dword|string|binary VALUE | "
                       "delete KEY [NAME] | stress [--count N]",
                       "reads and writes the registry store of $QUILLON_CONFIG_DIR", RunReg);

}  // namespace
