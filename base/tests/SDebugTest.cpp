/*
 * Checks the debug flags: where their text goes, how they are laid out as a record, how they are
 * packed into saved settings, and how the holder lists them. The flags in debugflags and the
 * holder are shared by the whole process, so tests that change them put levels back and take their
 * profile out of the holder again. Settings go to a map in memory instead of a real store. Tests
 * that read output use the fixture, which opens a debug log in a temporary folder and collects
 * debugger text.
 */
#include "base/SDebug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/ApplicationProfile.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebugsHolder.h"
#include "platform/DebugOutput.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

// Keeps settings in a map under "section|entry" in UTF-8, so tests can plant values before a load
// and look at them after a save. A missing entry gives back the caller's default, which is how a
// load can fall back to a flag's own defaults.
class FakeProfile : public VApplicationProfile {
 public:
  int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override {
    auto it = values.find(Key(section, entry));
    return it == values.end() ? defaultValue : it->second;
  }
  bool WriteProfileInt(const char16_t* section, const char16_t* entry, int value) override {
    values[Key(section, entry)] = value;
    return true;
  }
  static std::string Key(const char16_t* section, const char16_t* entry) {
    return plat::Utf16ToUtf8(plat::WideView(section)) + "|" + plat::Utf16ToUtf8(plat::WideView(entry));
  }
  std::map<std::string, int> values;
};

class SDebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    logdetail::ResetForTest();
    dir = MakeUniqueTestFolder("orvix-sdebug");
    ASSERT_TRUE(OpenDebugLog(plat::Utf8ToUtf16((dir / "Debugs.log").string()).c_str(), 0));
    // Set only after the log is open, so the collected text starts with what the test itself
    // produces.
    plat::SetDebugOutputSink([this](std::string_view t) { debugger += t; });
  }
  void TearDown() override {
    plat::SetDebugOutputSink(nullptr);
    logdetail::ResetForTest();
    fs::remove_all(dir);
  }
  std::string DebugLog() {
    std::ifstream in(dir / "Debugs.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
  std::string debugger;
};

// The third constructor argument is the level and the fourth the debugger flag. The two outputs
// are independent: level 0 with the flag set reaches only the debugger, and level 3 without it
// only the file.
TEST_F(SDebugOutput, LevelChoosesTheDebugLogAndTheDebuggerFlagTheDebugger) {
  SDebug quiet("quiet", "off");
  quiet.Debug("never %d", 1);
  EXPECT_EQ(DebugLog(), "");
  EXPECT_EQ(debugger, "");

  SDebug debuggerOnly("dbg", "only", 0, true);
  debuggerOnly.Debug("to the debugger");
  EXPECT_EQ(DebugLog(), "");
  EXPECT_EQ(debugger, "to the debugger\r\n");

  debugger.clear();
  SDebug fileOnly("file", "only", 3, false);
  fileOnly.Debug("to the file %s", "x");
  EXPECT_EQ(DebugLog(), "to the file x\r\n");
  EXPECT_EQ(debugger, "");
}

TEST_F(SDebugOutput, MinimumLevelAndMaskFormsFilterTheDebugLog) {
  SDebug flag("levels", "test", 1);
  flag.Debug(2, "needs two");
  flag.Debug(1, "needs one");
  // As a mask, 0x6 has the bits 0x2 and 0x4. Mask 0x1 shares no bit with it and is dropped, while
  // 0x4 passes. The wide call names neither level nor mask and passes because the level isn't 0.
  flag.SetLevel(0x6);
  flag.Debug(SDebug::Mask{0x1}, "bit one");
  flag.Debug(SDebug::Mask{0x4}, "bit three");
  flag.DebugW(u"wide %s %d%%", u"caf\u00e9", 5);
  EXPECT_EQ(DebugLog(), "needs one\r\nbit three\r\nwide caf\u00e9 5%\r\n");
}

TEST_F(SDebugOutput, TooLongFormatGoesToTheDebuggerWhateverTheOutputs) {
  SDebug off("off", "flag");
  const std::string format(1023, 'q');
  off.Debug("%s", "fine");  // off: nothing at all
  SDebug on("on", "flag", 1);
  // This flag has level 1 and no debugger output, yet the notice goes to the debugger and nothing
  // reaches the file.
  on.Debug(format.c_str());
  EXPECT_EQ(DebugLog(), "");
  EXPECT_EQ(debugger, "-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED" + format + "\r\n");
}

// The name takes 32 bytes and the description 256, each with its ending zero, so 31 and 255
// characters remain and the numbers start at 32 + 256 = 288. The single bytes at 292, 293 and 300
// are followed by unused ones, so that the next number starts at a multiple of four. The last
// number, at 312, ends the record at 316 bytes.
TEST(SDebug, RecordLayoutCutsNameAndDescription) {
  const std::string longName(40, 'n');
  const std::string longText(300, 'd');
  SDebug flag(longName.c_str(), longText.c_str(), 7, true, true, SDebug::kOmf, SDebug::kLoadedOnRequest);
  unsigned char record[316];
  flag.CopyRecord(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record)), std::string(31, 'n'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 32)), std::string(255, 'd'));
  auto i32 = [&](int at) {
    int32_t v;
    // Copying the bytes avoids reading an int through a pointer into a byte array.
    std::memcpy(&v, record + at, 4);
    return v;
  };
  EXPECT_EQ(i32(288), 7);
  EXPECT_EQ(record[292], 1);
  EXPECT_EQ(record[293], 1);
  EXPECT_EQ(i32(296), 7);
  EXPECT_EQ(record[300], 1);
  EXPECT_EQ(i32(304), flag.GetIndex());
  EXPECT_EQ(i32(308), 4);
  EXPECT_EQ(i32(312), 1);
  EXPECT_EQ(std::u16string(flag.GetCategoryName()), u"omf");
}

TEST(SDebug, SettingsUseNameUnderscoreDescriptionAndPackTheDebuggerFlagHigh) {
  FakeProfile profile;
  debugflags::Omf3.SetLevel(2);
  debugflags::Omf3.SetDebuggerOutput(true);
  debugflags::Omf3.SaveSetting(profile);
  // The level sits in the low 16 bits and the debugger flag above them: 0x10002 is flag 1 and
  // level 2.
  EXPECT_EQ(profile.values.at("Settings|omf3_Master mobs"), 0x10002);

  struct Case {
    int stored;
    int level;
    bool debugger;
  };
  // The low half is read as a signed 16-bit number, so 0xFFFF gives level -1 and leaves the
  // debugger flag off. Anything but 0 in the high half turns the flag on, as 0x30000 shows.
  for (const Case& c : {Case{0x10002, 2, true}, Case{0xFFFF, -1, false}, Case{0x30000, 0, true}, Case{5, 5, false}}) {
    profile.values["Settings|omf3_Master mobs"] = c.stored;
    debugflags::Omf3.LoadSetting(profile);
    EXPECT_EQ(debugflags::Omf3.GetLevel(), c.level) << c.stored;
    EXPECT_EQ(debugflags::Omf3.GetDebuggerOutput(), c.debugger) << c.stored;
  }
  debugflags::Omf3.ResetToDefault();
  EXPECT_EQ(debugflags::Omf3.GetLevel(), 0);
  EXPECT_FALSE(debugflags::Omf3.GetDebuggerOutput());

  // A missing value loads the defaults.
  FakeProfile empty;
  // Moved away from its default of 1 first, so that the 1 read below can only come from the load.
  debugflags::VideoAlphaBlendTiming.SetLevel(0);
  debugflags::VideoAlphaBlendTiming.LoadSetting(empty);
  EXPECT_EQ(debugflags::VideoAlphaBlendTiming.GetLevel(), 1);
  EXPECT_TRUE(debugflags::VideoAlphaBlendTiming.GetDebuggerOutput());
}

TEST(SDebugsHolder, HoldsEveryFlagWithTheDumpFlagFirst) {
  SDebugsHolder& holder = SDebugsHolder::Get();
  EXPECT_STREQ(holder.GetDebug(0)->GetName(), "Debug dump of SDebugs");
  EXPECT_EQ(holder.GetDebug(0)->GetIndex(), 1);
  EXPECT_GE(holder.GetCount(), debugflags::kStaticFlagCount);
  // Flags of other tests have come and gone: their slots are empty.
  for (int i = 0; i < holder.GetCount(); ++i) {
    if (const SDebug* f = holder.GetDebug(i)) {
      // Indexes start at 1 and slots at 0, so slot i holds the flag with index i + 1.
      EXPECT_EQ(f->GetIndex(), i + 1);
    }
  }
  EXPECT_EQ(holder.GetDebug(holder.GetCount()), nullptr);
  EXPECT_EQ(holder.GetDebug(-1), nullptr);

  // A function-local flag joins with the next free index on first use.
  const int before = holder.GetCount();
  SDebug& local = debugflags::TestPostponeDropin();
  // The flag joins only on the first call in the process. If something called the function
  // earlier, the count stays as it is and the index can't be foretold.
  if (holder.GetCount() == before + 1) {
    EXPECT_EQ(local.GetIndex(), before + 1);
  }
  EXPECT_STREQ(holder.GetDebug(local.GetIndex() - 1)->GetName(), "testPostponeDropin");

  int persistent = 0, onRequest = 0, hidden = 0;
  for (int i = 0; i < holder.GetCount(); ++i) {
    const SDebug* f = holder.GetDebug(i);
    if (f == nullptr) continue;
    // Each comparison adds 0 or 1. The totals below are exact, so a new flag of one of these kinds
    // changes the expected number.
    persistent += f->GetPersistence() == SDebug::kAlwaysLoaded;
    onRequest += f->GetPersistence() == SDebug::kLoadedOnRequest;
    hidden += f->IsHidden();
  }
  EXPECT_EQ(persistent, 4);
  EXPECT_EQ(onRequest, 8);
  EXPECT_EQ(hidden, 1);
}

TEST(SDebugsHolder, LoadsOnlyTheClassesAskedForAndNeedsAnApplication) {
  SDebugsHolder& holder = SDebugsHolder::Get();
  // Without a profile both load and save refuse and return false.
  holder.SetWinApp(nullptr);
  EXPECT_FALSE(holder.LoadSettingsToRegistry(false));
  EXPECT_FALSE(holder.SaveSettingsToRegistry());

  FakeProfile profile;
  profile.values["Settings|MVF_OpenDirect"] = 3;       // always loaded
  profile.values["Settings|omf1_Lowlevelscantrack"] = 4;  // loaded on request
  profile.values["Settings|disableClipEq_Set to true to disable clip eq"] = 1;  // saved only
  holder.SetWinApp(&profile);
  EXPECT_TRUE(holder.LoadSettingsToRegistry(false));
  EXPECT_EQ(debugflags::MvfOpenDirect.GetLevel(), 3);
  // A load with false leaves out the flags loaded on request, so the stored 4 arrives only with
  // the second load, which passes true.
  EXPECT_EQ(debugflags::Omf1.GetLevel(), 0);
  EXPECT_EQ(debugflags::DisableClipEq.GetLevel(), 0);
  EXPECT_TRUE(holder.LoadSettingsToRegistry(true));
  EXPECT_EQ(debugflags::Omf1.GetLevel(), 4);

  FakeProfile saved;
  // A second, empty profile takes the save, so the values planted above can't be counted among the
  // saved ones.
  holder.SetWinApp(&saved);
  EXPECT_TRUE(holder.SaveSettingsToRegistry());
  std::size_t live = 0;
  // Saving covers every live flag, whatever its loading class, and skips empty slots; the count
  // here does the same.
  for (int i = 0; i < holder.GetCount(); ++i) live += holder.GetDebug(i) != nullptr;
  EXPECT_EQ(saved.values.size(), live);  // every name_description differs
  EXPECT_EQ(saved.values.at("Settings|Video Alpha blend timing_Timing information "), 0x10001);

  // The loaded levels would otherwise stay in the shared flags and reach later tests.
  holder.ResetAllToDefaults();
  EXPECT_EQ(debugflags::MvfOpenDirect.GetLevel(), 0);
  EXPECT_EQ(debugflags::Omf1.GetLevel(), 0);
  // The profiles are locals, so the holder must not keep a pointer to them after the test.
  holder.SetWinApp(nullptr);
}

TEST_F(SDebugOutput, AFlagThatIsDestroyedLeavesAnEmptySlotAndTheOthersKeepTheirIndex) {
  SDebugsHolder& holder = SDebugsHolder::Get();
  int32_t gone = 0;
  {
    SDebug passing("passing", "made for a while", 2);
    gone = passing.GetIndex();
    EXPECT_EQ(holder.GetDebug(gone - 1), &passing);
  }
  EXPECT_EQ(holder.GetDebug(gone - 1), nullptr);
  EXPECT_GE(holder.GetCount(), gone);
  SDebug next("next", "after it", 1);
  // The new flag goes to the end of the list and not into the slot just emptied, so its index
  // equals the new count.
  EXPECT_EQ(next.GetIndex(), holder.GetCount());
  EXPECT_GT(next.GetIndex(), gone);  // an index is never given twice
  EXPECT_EQ(holder.GetDebug(next.GetIndex() - 1), &next);

  // Every walk over the list passes the empty slot by.
  FakeProfile profile;
  holder.SetWinApp(&profile);
  EXPECT_TRUE(holder.LoadSettingsToRegistry(true));
  EXPECT_TRUE(holder.SaveSettingsToRegistry());
  holder.SetWinApp(nullptr);
  EXPECT_EQ(profile.values.count("Settings|passing_made for a while"), 0u);
  // Level 1 with the debugger flag off packs to plain 1.
  EXPECT_EQ(profile.values.at("Settings|next_after it"), 1);
  next.SetLevel(5);
  // Returns to the level given at construction, here 1, not to 0.
  holder.ResetAllToDefaults();
  EXPECT_EQ(next.GetLevel(), 1);
  // The dump writes nothing unless this flag is on, and it is turned off again because the flag is
  // shared.
  holder.DumpFlag().SetLevel(1);
  holder.DumpToLog();
  holder.DumpFlag().SetLevel(0);
  EXPECT_EQ(DebugLog().find("passing"), std::string::npos);
  EXPECT_NE(DebugLog().find("next                            \tafter it"), std::string::npos);
}

TEST_F(SDebugOutput, DumpListsEveryFlagOnlyWhileTheDumpFlagIsOn) {
  SDebugsHolder& holder = SDebugsHolder::Get();
  holder.DumpToLog();
  EXPECT_EQ(DebugLog(), "");
  holder.DumpFlag().SetLevel(1);
  holder.DumpToLog();
  holder.DumpFlag().SetLevel(0);
  const std::string text = DebugLog();
  // Searching backwards from position 0 can match only at 0, so this tests how the text begins.
  // The dump flag comes first after the heading because it holds slot 0.
  EXPECT_EQ(text.rfind("Switcable Debug Types\r\n---------------------\r\nDebug dump of SDebugs", 0), 0u);
  EXPECT_NE(text.find("omf3                            \tMaster mobs"), std::string::npos);
}

}  // namespace
