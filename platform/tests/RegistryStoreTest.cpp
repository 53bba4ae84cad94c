/*
 * Checks a registry-like store kept in a text file by writing through one Store and reading back
 * through another, or by comparing the file's bytes. A new Store over the same path sees just what
 * reached the disk, so a second object stands for a restart or for another program. The tests go
 * from values and file format through batches, sharing, damaged or unreadable input and failed
 * saves to the per-process stores and atomic updates. Those that expect failure reports install a
 * listener before they open the store, because reading the file can already report.
 */
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"

namespace {

using plat::reg::Hive;
using plat::reg::Store;
using plat::reg::Value;

// The path carries no hive root; the store adds the root when it writes the key line and leaves it
// out of paths in a snapshot.
const char16_t kKey[] = u"Software\\Quillon\\Orvix ZET\\Global Setup";

// Returns the bytes as they stand on disk, line ends included. A file that cannot be opened gives
// an empty string, so the caller's comparison fails rather than this read.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held. The stream closes on return, so a Store opened afterwards finds the
// whole text on disk; the parent folder must already exist.
void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Collects failure reports for as long as it lives. The listener is set by a free function, not
// per store, and holds this object's address, so the object must stay where it is and the
// destructor must take the listener out before the lines are gone.
struct CapturedFailures {
  std::vector<std::string> lines;
  CapturedFailures() {
    // The text arrives as a view, which owns nothing, so it is copied into a string of its own.
    plat::reg::SetFailureListener([this](std::string_view t) { lines.emplace_back(t); });
  }
  ~CapturedFailures() { plat::reg::SetFailureListener({}); }
};

TEST(RegistryStore, ValuesKeepTheirKindAndNamesCompareWithoutCase) {
  ScopedTempFolder dir;
  {
    Store s(Hive::User, dir / "user.reg");
    EXPECT_TRUE(s.SetDword(kKey, u"User Mode", 5));
    EXPECT_TRUE(s.SetString(kKey, u"layoutFile", u"layout - video.gix"));
    EXPECT_TRUE(s.SetBinary(kKey, u"Blob", {0x00, 0xff, 0x10}));
    EXPECT_TRUE(s.SetDword(kKey, u"Negative", static_cast<uint32_t>(-1)));
    // Another case of an existing name replaces the value and keeps the first spelling.
    EXPECT_TRUE(s.SetDword(u"SOFTWARE\\quillon\\ORVIX zet\\global setup", u"USER MODE", 1));
  }
  // The first store ended with its scope, so what follows comes from the file and not from its
  // memory.
  Store s(Hive::User, dir / "user.reg");
  EXPECT_EQ(s.GetDword(kKey, u"user mode"), 1u);
  EXPECT_EQ(s.GetString(kKey, u"LAYOUTFILE"), u"layout - video.gix");
  EXPECT_EQ(s.GetBinary(kKey, u"blob"), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  // 0xffffffff comes back with its 32 bits intact, so signed settings can be kept as dwords and
  // cast.
  EXPECT_EQ(static_cast<int32_t>(*s.GetDword(kKey, u"Negative")), -1);
  // A value of another kind reads as missing.
  EXPECT_FALSE(s.GetString(kKey, u"User Mode"));
  EXPECT_FALSE(s.GetDword(kKey, u"layoutFile"));
  EXPECT_FALSE(s.GetDword(kKey, u"absent"));
  const auto values = s.Values(kKey);
  // Five sets but four values: the last one went to User Mode, turning 5 into 1, and that value
  // kept its first place as well as its spelling.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].name, u"User Mode");
  const auto snap = s.Snapshot();
  // The differently cased path joined the existing key instead of making a second one.
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].path, kKey);
}

TEST(RegistryStore, AwkwardNamesAndTextsSurviveTheFile) {
  ScopedTempFolder dir;
  // Each pair is a value name and its text. They cover what the line format itself uses (quotes,
  // backslashes, line breaks, the empty name) as well as blanks at the end and characters outside
  // ASCII, one of which needs a surrogate pair.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"Video Alpha blend timing_Timing information ", u"trailing blank"},
      {u"<a>-b_c", u"x"},
      {u"quote \" and back\\slash", u"C:\\Media\\\"odd\".wav"},
      {u"", u"the unnamed value"},
      {u"lines", u"one\ntwo\r\tthree\x01"},
      {u"unicod\u00e9 \u20ac \U0001F3B5", u"\u00e9t\u00e9"},
      {u"empty", u""},
  };
  {
    Store s(Hive::User, dir / "user.reg");
    for (const auto& [name, text] : cases) ASSERT_TRUE(s.SetString(u"Software\\Quillon\\A Key ", name, text));
  }
  Store s(Hive::User, dir / "user.reg");
  for (const auto& [name, text] : cases) EXPECT_EQ(s.GetString(u"Software\\Quillon\\A Key ", name), text);
  const std::string file = ReadText(dir / "user.reg");
  // A search from the end limited to position 0 can match just at the start, so this asks whether
  // the file begins with the header.
  EXPECT_EQ(file.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Quillon\\A Key ]\n"), std::string::npos);
  EXPECT_NE(file.find("\"Video Alpha blend timing_Timing information \"=\"trailing blank\"\n"), std::string::npos);
  EXPECT_NE(file.find("@=\"the unnamed value\"\n"), std::string::npos);
  // Control characters are written as escapes, so a text with line breaks still takes one line of
  // the file.
  EXPECT_NE(file.find("\"lines\"=\"one\\ntwo\\r\\tthree\\x01\"\n"), std::string::npos);
}

TEST(RegistryStore, FileFormatOfEachKind) {
  ScopedTempFolder dir;
  Store s(Hive::Machine, dir / "machine.reg");
  s.SetDword(u"Software\\Quillon\\GUID", u"SoundIndex", 0xABCD);
  s.SetBinary(u"Software\\Quillon\\GUID", u"b", {1, 2, 254});
  s.SetBinary(u"Software\\Quillon\\GUID", u"none", {});
  // No batch is open, so each set has been written by the time it returns. Dwords take eight
  // lower-case hex digits (0xABCD becomes 0000abcd), bytes two each (254 becomes fe), and an empty
  // binary value keeps its line with nothing after the colon.
  EXPECT_EQ(ReadText(dir / "machine.reg"),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillon\\GUID]\n"
            "\"SoundIndex\"=dword:0000abcd\n\"b\"=hex:01,02,fe\n\"none\"=hex:\n");
}

TEST(RegistryStore, DeleteValueAndTree) {
  ScopedTempFolder dir;
  Store s(Hive::User, dir / "user.reg");
  const std::u16string product = u"Software\\Quillon\\Orvix ZET";
  s.SetDword(product + u"\\Video", u"a", 1);
  s.SetDword(product + u"\\Video\\Sub", u"b", 2);
  s.SetDword(product + u"\\Video Extra", u"c", 3);
  s.SetDword(product + u"\\Editor", u"d", 4);
  EXPECT_TRUE(s.KeyExists(u"Software\\Quillon"));  // a parent of stored keys
  EXPECT_TRUE(s.KeyExists(u"software\\quillon\\orvix zet\\video\\"));
  // A parent is matched by whole path parts: Quil begins Quillon but names no key.
  EXPECT_FALSE(s.KeyExists(u"Software\\Quil"));
  EXPECT_TRUE(s.DeleteValue(product + u"\\EDITOR", u"D"));
  EXPECT_FALSE(s.DeleteValue(product + u"\\Editor", u"d"));
  EXPECT_TRUE(s.KeyExists(product + u"\\Editor"));  // the key stays, empty
  // Takes Video and Video\Sub, whatever the case of the path. Video Extra shares the leading text
  // but not the path part, so it must stay.
  EXPECT_TRUE(s.DeleteTree(product + u"\\video"));
  EXPECT_FALSE(s.DeleteTree(product + u"\\Video"));
  Store again(Hive::User, dir / "user.reg");
  EXPECT_FALSE(again.KeyExists(product + u"\\Video"));
  EXPECT_FALSE(again.KeyExists(product + u"\\Video\\Sub"));
  EXPECT_EQ(again.GetDword(product + u"\\Video Extra", u"c"), 3u);  // a sibling with a longer name
  EXPECT_TRUE(again.KeyExists(product + u"\\Editor"));
  // Software was never stored as a key of its own, yet deleting it removes the keys below it.
  EXPECT_TRUE(again.DeleteTree(u"Software"));
  EXPECT_TRUE(again.Snapshot().empty());
}

TEST(RegistryStore, BatchWritesOnceWhenTheLastBatchEnds) {
  ScopedTempFolder dir;
  Store s(Hive::User, dir / "user.reg");
  {
    Store::Batch outer(s);
    {
      Store::Batch inner(s);
      // The first letter comes from i % 26 and the second from i / 26: 0 gives vAa, 27 gives vBb
      // and 49 gives vXb. The 50 names stay distinct even when case is ignored, which the count at
      // the end relies on.
      for (int i = 0; i < 50; ++i) s.SetDword(kKey, u"v" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                    std::u16string(1, char16_t(u'a' + i / 26)),
                                              static_cast<uint32_t>(i));
    }
    // The inner batch has ended here but the outer one is still open, so nothing may have been
    // written yet.
    EXPECT_FALSE(std::filesystem::exists(dir / "user.reg"));
    EXPECT_EQ(s.GetDword(kKey, u"vBb"), 27u);  // visible in memory before the save
  }
  Store again(Hive::User, dir / "user.reg");
  EXPECT_EQ(again.Values(kKey).size(), 50u);
}

TEST(RegistryStore, TwoProgramsOnOneFileKeepEachOthersChanges) {
  ScopedTempFolder dir;
  Store a(Hive::User, dir / "user.reg");
  Store b(Hive::User, dir / "user.reg");
  a.SetDword(kKey, u"from a", 1);
  b.SetDword(kKey, u"from b", 2);  // b reads a's save before writing its own
  // a wrote nothing since b's save, so a read must notice that the file has changed and load it
  // again.
  EXPECT_EQ(a.GetDword(kKey, u"from b"), 2u);
  {
    Store::Batch batch(a);
    a.SetDword(kKey, u"batched in a", 3);
    // a may still remember 2 for this value. When its batch ends it must add its own change to
    // what the file now holds; writing its whole memory would put 2 back over 4.
    b.SetDword(kKey, u"from b", 4);  // saved while a's batch is open
  }
  Store c(Hive::User, dir / "user.reg");
  EXPECT_EQ(c.GetDword(kKey, u"from a"), 1u);
  EXPECT_EQ(c.GetDword(kKey, u"from b"), 4u);
  EXPECT_EQ(c.GetDword(kKey, u"batched in a"), 3u);
  EXPECT_TRUE(std::filesystem::exists(dir / "user.reg.lock"));
}

TEST(RegistryStore, DamagedLinesAreSkippedReportedAndTheFileKeptAside) {
  ScopedTempFolder dir;
  // The value named lost follows a key line without its closing bracket. It is dropped with that
  // key and gets no report of its own, which is why seven reports are expected and not eight.
  const std::string damaged =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Global Setup]\r\n"
      "\"User Mode\"=dword:00000005\r\n"
      "\"Bad dword\"=dword:12345678910\r\n"
      "\"Unterminated\"=\"abc\r\n"
      "\"Bad hex\"=hex:1,02\r\n"
      "\"Kind\"=qword:1\r\n"
      "no name\r\n"
      "[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Video\r\n"
      "\"lost\"=dword:1\r\n"
      "[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Editor]\r\n"
      "\"Last\"=\"kept\"\r\n"
      "\"Trunc";
  WriteText(dir / "user.reg", damaged);
  CapturedFailures failures;
  Store s(Hive::User, dir / "user.reg");
  EXPECT_EQ(s.GetDword(kKey, u"User Mode"), 5u);
  EXPECT_EQ(s.GetString(u"Software\\Quillon\\Orvix ZET\\Editor", u"Last"), u"kept");
  // One value also shows that lost was not put under this key, the last good one before the bad
  // key line.
  EXPECT_EQ(s.Values(kKey).size(), 1u);
  // The copy holds the damaged bytes unchanged, CRLF line ends included, and exists before the
  // first save.
  EXPECT_EQ(ReadText(dir / "user.reg.1.damaged"), damaged);
  // Five bad value lines, the bad key line, the truncated last line: each reported with its number.
  int lineReports = 0;
  // Counts just the reports that name a line; a report about the file as a whole does not disturb
  // the number.
  for (const auto& l : failures.lines) lineReports += l.find("line ") != std::string::npos;
  EXPECT_EQ(lineReports, 7);
  EXPECT_TRUE(s.SetDword(kKey, u"after", 1));  // a save rewrites a clean file
  EXPECT_TRUE(plat::reg::ParseStoreText(ReadText(dir / "user.reg")).errors.empty());
}

// Every damaged file is kept in a numbered copy of its own: a second damage never
// replaces the first copy, and reading the same damage again makes no further copy.
TEST(RegistryStore, EachDamageKeepsItsOwnCopy) {
  ScopedTempFolder dir;
  CapturedFailures failures;
  const std::string first = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"a\"=dword:1\nbroken one\n";
  const std::string second = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"a\"=dword:2\nbroken two\n";
  WriteText(dir / "user.reg", first);
  { Store s(Hive::User, dir / "user.reg"); EXPECT_EQ(s.GetDword(u"Software\\A", u"a"), 1u); }
  { Store s(Hive::User, dir / "user.reg"); EXPECT_EQ(s.GetDword(u"Software\\A", u"a"), 1u); }
  WriteText(dir / "user.reg", second);
  { Store s(Hive::User, dir / "user.reg"); EXPECT_EQ(s.GetDword(u"Software\\A", u"a"), 2u); }
  EXPECT_EQ(ReadText(dir / "user.reg.1.damaged"), first);
  // This also covers the second opening of the first damage: had it made another copy, number 2
  // would hold the first text.
  EXPECT_EQ(ReadText(dir / "user.reg.2.damaged"), second);
  EXPECT_FALSE(std::filesystem::exists(dir / "user.reg.3.damaged"));
}

// A file in UTF-16 with a byte-order mark, as other registry editors export it, is read
// in either byte order.
TEST(RegistryStore, Utf16FilesWithAByteOrderMarkAreRead) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quillon\\Orvix ZET\\Global "
      u"Setup]\r\n\"User Mode\"=dword:00000005\r\n\"layoutFile\"=\"\u00e9t\u00e9.gix\"\r\n";
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    ScopedTempFolder dir;
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // Splits each UTF-16 unit into two bytes in the chosen order: U+00E9 becomes E9 00 in
    // little-endian and 00 E9 in big-endian. The mark put in front tells the reader which order it
    // is.
    for (const char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      bytes += little ? lo : hi;
      bytes += little ? hi : lo;
    }
    WriteText(dir / "user.reg", bytes);
    CapturedFailures failures;
    Store s(Hive::User, dir / "user.reg");
    EXPECT_EQ(s.GetDword(kKey, u"User Mode"), 5u);
    EXPECT_EQ(s.GetString(kKey, u"layoutFile"), u"\u00e9t\u00e9.gix");
    // The longer header line and the CRLF line ends count as valid input: no report and no damaged
    // copy.
    EXPECT_TRUE(failures.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "user.reg.1.damaged"));
  }
}

// Temporary files of saves that were killed before their rename are removed when the
// store is next read; those of a program still running, and other names, stay.
TEST(RegistryStore, TemporariesOfEndedSavesAreRemoved) {
  ScopedTempFolder dir;
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  // The child leaves by _exit, so it runs none of the test program's exit handlers and flushes
  // none of its copied buffers.
  if (ended == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process id and could pass for a running
  // program.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const auto stale = dir / ("user.reg.tmp" + std::to_string(ended));
  const auto running = dir / ("user.reg.tmp" + std::to_string(getpid()));
  // The ending after tmp is no process number, so the name does not belong to a save.
  const auto other = dir / "user.reg.tmpnotes";
  for (const auto& p : {stale, running, other}) WriteText(p, "REGEDIT4\n");
  WriteText(dir / "user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"a\"=dword:1\n");
  Store s(Hive::User, dir / "user.reg");
  EXPECT_EQ(s.GetDword(u"Software\\A", u"a"), 1u);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(RegistryStore, ParserAcceptsWhatItWritesAndRefusesKeylessValues) {
  // The text has no header line, and that is not counted as an error.
  const auto r = plat::reg::ParseStoreText("\"orphan\"=dword:1\n[HKEY_CURRENT_USER]\n\"x\"=dword:1\n");
  EXPECT_TRUE(r.keys.empty());
  EXPECT_EQ(r.errors.size(), 2u);  // the orphan, and a key without a path (its values go with it)
}

TEST(RegistryStore, FailedSavesAreReportedAndRetried) {
  ScopedTempFolder dir;
  // A plain file where the configuration folder should be: no save can succeed.
  const auto folder = dir / "config";
  WriteText(folder, "not a folder");
  CapturedFailures failures;
  Store s(Hive::User, folder / "user.reg");
  // The result tells whether the save worked, not whether the value was taken: memory holds it and
  // a later save writes it.
  EXPECT_FALSE(s.SetDword(kKey, u"first", 1));
  ASSERT_FALSE(failures.lines.empty());
  EXPECT_NE(failures.lines[0].find("registry: cannot"), std::string::npos) << failures.lines[0];
  EXPECT_EQ(s.GetDword(kKey, u"first"), 1u);  // memory keeps the value
  EXPECT_FALSE(s.Flush());
  std::filesystem::remove(folder);
  // With the plain file gone, the save has to create the configuration folder before it can write
  // there.
  EXPECT_TRUE(s.SetDword(kKey, u"second", 2));  // the next save writes both
  Store again(Hive::User, folder / "user.reg");
  EXPECT_EQ(again.GetDword(kKey, u"first"), 1u);
  EXPECT_EQ(again.GetDword(kKey, u"second"), 2u);
}

TEST(RegistryStore, AnUnreadableFileIsNeverReplaced) {
  ScopedTempFolder dir;
  // A folder in place of the file cannot be read (nor replaced by a rename).
  std::filesystem::create_directories(dir / "user.reg" / "inside");
  CapturedFailures failures;
  Store s(Hive::User, dir / "user.reg");
  // A file that exists but cannot be read must not be taken for an empty one, or the save would
  // replace contents the store has never seen.
  EXPECT_FALSE(s.SetDword(u"K", u"w", 2));
  EXPECT_FALSE(failures.lines.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "user.reg" / "inside"));
  std::filesystem::remove_all(dir / "user.reg");
  WriteText(dir / "user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:1\n");
  EXPECT_TRUE(s.Flush());  // readable now: the pending value joins the file's values
  Store again(Hive::User, dir / "user.reg");
  EXPECT_EQ(again.GetDword(u"K", u"v"), 1u);
  EXPECT_EQ(again.GetDword(u"K", u"w"), 2u);
}

TEST(RegistryStore, UnusableKeysAreRefused) {
  ScopedTempFolder dir;
  Store s(Hive::User, dir / "user.reg");
  EXPECT_FALSE(s.SetDword(u"", u"x", 1));
  // Nothing but separators leaves an empty path, refused like the empty text above.
  EXPECT_FALSE(s.SetDword(u"\\\\", u"x", 1));
  EXPECT_FALSE(s.SetDword(u"Bad\nKey", u"x", 1));
  // Leading, doubled and trailing backslashes are dropped, so this is the same key as
  // Software\Quillon.
  EXPECT_TRUE(s.SetDword(u"\\Software\\\\Quillon\\", u"x", 1));
  EXPECT_EQ(s.GetDword(u"Software\\Quillon", u"x"), 1u);
}

TEST(RegistryStore, ProcessStoresFollowTheConfigurationFolder) {
  ScopedTempFolder one, two;
  const char* old = std::getenv("QUILLON_CONFIG_DIR");
  // Copied because changing the variable may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("QUILLON_CONFIG_DIR", one.Path().c_str(), 1);
  EXPECT_EQ(plat::reg::ConfigFolder(), one.Path());
  Store::Get(Hive::Machine).SetDword(u"Software\\Quillon\\GUID", u"SoundIndex", 7);
  Store::Get(Hive::User).SetDword(kKey, u"x", 1);
  EXPECT_TRUE(std::filesystem::exists(one / "machine.reg"));
  EXPECT_TRUE(std::filesystem::exists(one / "user.reg"));
  ::setenv("QUILLON_CONFIG_DIR", two.Path().c_str(), 1);
  // Get follows the variable at each call: the second folder has no such value, and switching back
  // finds 7 again.
  EXPECT_FALSE(Store::Get(Hive::Machine).GetDword(u"Software\\Quillon\\GUID", u"SoundIndex"));
  ::setenv("QUILLON_CONFIG_DIR", one.Path().c_str(), 1);
  EXPECT_EQ(Store::Get(Hive::Machine).GetDword(u"Software\\Quillon\\GUID", u"SoundIndex"), 7u);
  // Puts the environment back for later tests in this process; a variable that was not set is
  // removed, since an empty one is not the same.
  if (old)
    ::setenv("QUILLON_CONFIG_DIR", saved.c_str(), 1);
  else
    ::unsetenv("QUILLON_CONFIG_DIR");
}

TEST(RegistryStore, RootedKeyTexts) {
  using plat::reg::SplitRootedKey;
  // In the two rooted cases the default is the opposite hive, so the result must come from the
  // text. Short and long root names both work, in any case; without a root the default applies and
  // the path stays whole.
  EXPECT_EQ(SplitRootedKey(u"HKLM\\Software\\Quillon", Hive::User),
            std::make_pair(Hive::Machine, std::u16string(u"Software\\Quillon")));
  EXPECT_EQ(SplitRootedKey(u"hkey_current_user\\A\\B", Hive::Machine),
            std::make_pair(Hive::User, std::u16string(u"A\\B")));
  EXPECT_EQ(SplitRootedKey(u"Software\\X", Hive::Machine),
            std::make_pair(Hive::Machine, std::u16string(u"Software\\X")));
}

TEST(RegistryStore, UpdateDwordStartsFromTheStoredValueAndSavesAtOnce) {
  ScopedTempFolder dir;
  Store a(Hive::Machine, dir / "machine.reg");
  Store b(Hive::Machine, dir / "machine.reg");
  // Starts at 99 so that an empty result can only come from the callback having been given no
  // value.
  std::optional<uint32_t> seen = 99;
  uint32_t stored = 0;
  ASSERT_TRUE(a.UpdateDword(kKey, u"Counter", [&](std::optional<uint32_t> v) { seen = v; return 10u; }, &stored));
  EXPECT_FALSE(seen);  // missing
  EXPECT_EQ(stored, 10u);
  // b's memory is not asked: the file is, under its lock.
  ASSERT_TRUE(b.UpdateDword(kKey, u"Counter", [&](std::optional<uint32_t> v) { seen = v; return *v + 5; }, &stored));
  EXPECT_EQ(seen, 10u);
  // The 10 that a stored plus the 5 that b added, read through a, which did not make the last
  // change.
  EXPECT_EQ(a.GetDword(kKey, u"Counter"), 15u);
  // Inside a batch the update is written at once.
  {
    Store::Batch batch(a);
    ASSERT_TRUE(a.UpdateDword(kKey, u"Counter", [](std::optional<uint32_t> v) { return *v + 1; }));
    // Opened while a's batch is still open, so 16 can only have come from the file.
    Store c(Hive::Machine, dir / "machine.reg");
    EXPECT_EQ(c.GetDword(kKey, u"Counter"), 16u);
  }
  // A value of another kind counts as missing.
  a.SetString(kKey, u"Text", u"12");
  ASSERT_TRUE(a.UpdateDword(kKey, u"Text", [&](std::optional<uint32_t> v) { seen = v; return 1u; }));
  EXPECT_FALSE(seen);
  // The update replaced the text 12 with a dword; the string was not converted to a number first.
  EXPECT_EQ(a.GetDword(kKey, u"Text"), 1u);
}

}  // namespace
