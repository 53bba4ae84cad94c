/*
 * Checks how settings travel between the registry-style store and the global settings structures.
 * A typical test opens a ScopedConfigFolder, plants raw values under config.User(), calls a Load,
 * Save or Reset function, then compares the globals or the stored values with what it expects. The
 * globals outlive a test, so a test that reads them has to load or set them first;
 * AutoSaveIntervals, for instance, leaves autoSave at 9. The store holds numbers as unsigned
 * DWORDs, so negative settings are cast on the way in and come back as large values. The last
 * tests turn to number conversion, failed writes and numbers attached to command-line switches.
 */
#include "runtime/RegistryConfig.h"

#include <gtest/gtest.h>


#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryProfile.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

// At 48000 Hz one sample is 294000000 PTU, and 48000 * 294000000 / 1000000 gives this value.
constexpr int64_t kPtuPerUs = 14112000;

const char16_t kGs[] = u"Global Setup";

// The division drops any part of a microsecond, so comparisons made through this helper cannot see
// a smaller error.
int64_t Us(const SAMPLE64& t) { return t.GetPtu() / kPtuPerUs; }

// Nothing is planted before the reset, so the values found afterwards come from ResetAllSettings
// itself.
TEST(RegistryConfig, FreshProfileResetWritesEveryDefault) {
  ScopedConfigFolder config;
  ScopedTimeDomain domain;
  ResetAllSettings();
  auto& user = config.User();
  for (const char16_t* section : {u"Skins", u"Audio Engine", u"Video", u"Editor", u"Global Setup", u"Export"})
    EXPECT_TRUE(user.KeyExists(config.Key(section))) << plat::Utf16ToUtf8(section);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"Using Scrollers"), 1u);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"scrollerAccuracy"), 256u);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"viewCaptionBar"), 0u);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"Auto Fade Duration"), 1500u);
  EXPECT_EQ(user.GetString(config.Key(kGs), u"layoutFile"), u"layout.gix");
  EXPECT_EQ(user.GetString(config.Key(kGs), u"defaultContext"), u"Mervale 2");
  EXPECT_EQ(user.GetString(config.Key(u"Audio Engine"), u"DirectSoundGUID"), u"");
  EXPECT_EQ(user.GetString(config.Key(u"Audio Engine"), u"captureDeviceName"), u"???");
  // This is -1 held in an unsigned DWORD; the capture log prints the same default as -1.
  EXPECT_EQ(user.GetDword(config.Key(u"Audio Engine"), u"originalLineInVoulume"), 0xFFFFFFFFu);
  EXPECT_EQ(user.GetDword(config.Key(u"Skins"), u"buttonsDownBitmapID"), 321u);
  // Read-only values are never written.
  EXPECT_FALSE(user.GetValue(config.Key(kGs), u"Debug"));
  EXPECT_FALSE(user.GetValue(config.Key(kGs), u"templateProjectAtStartUp"));
  EXPECT_FALSE(user.GetValue(config.Key(kGs), u"Auto Fade Length"));
  EXPECT_FALSE(user.GetValue(config.Key(kGs), u"kelsoTokenFile"));
  // Global Setup comes last but one, so its reset overrides the auto-save defaults.
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"Auto-Save"), 0u);
}

// The reset has to drop the whole section before it writes defaults: overwriting the known values
// alone would bring drawingAccuracy back to 50 but leave the unknown one behind. It must also stay
// inside its own section, which the Video value proves.
TEST(RegistryConfig, ResetReplacesChangedValuesAndDropsUnknownOnes) {
  ScopedConfigFolder config;
  config.User().SetDword(config.Key(u"Editor"), u"drawingAccuracy", 7);
  config.User().SetDword(config.Key(u"Editor"), u"no longer read", 7);
  config.User().SetDword(config.Key(u"Video"), u"videoRecordJpegQuality", 9);
  ResetEditorConfig();
  EXPECT_EQ(config.User().GetDword(config.Key(u"Editor"), u"drawingAccuracy"), 50u);
  EXPECT_FALSE(config.User().GetValue(config.Key(u"Editor"), u"no longer read"));
  EXPECT_EQ(config.User().GetDword(config.Key(u"Video"), u"videoRecordJpegQuality"), 9u);  // another section
}

// Durations are in microseconds and are rounded up to a multiple of 100, so 1501 becomes 1600 and
// 99 becomes 100, while 0 stays 0. Without a Duration the fade falls back to Length, which counts
// samples: 4801 samples at 48000 Hz are about 100020.8 us, hence 100100. When both are present
// Duration wins, as in the 1600 and 4800 case. Negative values count as absent, so with neither
// usable the result is the default of 1500.
TEST(RegistryConfig, AutoFadeAndTapeModeDurations) {
  ScopedConfigFolder config;
  ScopedTimeDomain domain(kFrc25, 48000);
  struct Case {
    int fade;    // -2: absent
    int length;  // -2: absent
    int tape;    // -2: absent
    int64_t fadeUs, tapeUs;
  } cases[] = {
      {-2, -2, -2, 1500, 1500}, {1501, -2, 0, 1600, 0},  {-2, 4800, -5, 100000, 1500},
      {-1, 4801, 1499, 100100, 1500}, {1600, 4800, 100, 1600, 100}, {-2, -1, 99, 1500, 100},
  };
  for (const Case& c : cases) {
    auto& user = config.User();
    // SaveGlobalSetupConfig at the end of each pass writes both durations, so without this delete
    // a case marked absent would read the previous case's result.
    user.DeleteTree(config.Key(kGs));
    if (c.fade != -2) user.SetDword(config.Key(kGs), u"Auto Fade Duration", static_cast<uint32_t>(c.fade));
    if (c.length != -2) user.SetDword(config.Key(kGs), u"Auto Fade Length", static_cast<uint32_t>(c.length));
    if (c.tape != -2) user.SetDword(config.Key(kGs), u"TapeMode Fade Duration", static_cast<uint32_t>(c.tape));
    LoadGlobalSetupConfig();
    EXPECT_EQ(Us(g_globalSetupSettings.autoFadeDuration), c.fadeUs) << c.fade << " " << c.length;
    EXPECT_EQ(Us(g_tapeModeFade.duration), c.tapeUs) << c.tape;
    EXPECT_EQ(g_tapeModeFade.curve, -60);
    EXPECT_EQ(g_tapeModeFade.level, 50);
    EXPECT_EQ(g_tapeModeFade.shape, -1);
    SaveGlobalSetupConfig();
    // The save writes the corrected duration, not the one planted: 1501 goes in and 1600 is
    // stored.
    EXPECT_EQ(user.GetDword(config.Key(kGs), u"Auto Fade Duration"), static_cast<uint32_t>(c.fadeUs));
    EXPECT_EQ(user.GetDword(config.Key(kGs), u"TapeMode Fade Duration"), static_cast<uint32_t>(c.tapeUs));
  }
}

// A rate that cannot be used is replaced as a whole by 25/1 without drop frame; the fields are not
// repaired one by one. A zero denominator, 10 fps and 120 fps are refused, while 20 and 60 are
// still accepted. The 24000/0 and 120/1 cases plant a drop flag of 1 to show that the fallback
// clears it too.
TEST(RegistryConfig, DefaultFrameRateCorrection) {
  ScopedConfigFolder config;
  struct Case {
    int num, den, drop;
    int wantNum, wantDen;
    bool wantDrop;
  } cases[] = {
      {30000, 1001, 1, 30000, 1001, true}, {24000, 0, 1, 25, 1, false}, {10, 1, 0, 25, 1, false},
      {120, 1, 1, 25, 1, false},           {60, 1, 0, 60, 1, false},    {20, 1, 0, 20, 1, false},
  };
  for (const Case& c : cases) {
    config.User().SetDword(config.Key(kGs), u"defFrameRateNominator", c.num);
    config.User().SetDword(config.Key(kGs), u"defFrameRateDenominator", c.den);
    config.User().SetDword(config.Key(kGs), u"defFrameRateDropFrame", c.drop);
    LoadGlobalSetupConfig();
    EXPECT_EQ(g_globalSetupSettings.defFrameRateNumerator, c.wantNum) << c.num << "/" << c.den;
    EXPECT_EQ(g_globalSetupSettings.defFrameRateDenominator, c.wantDen);
    EXPECT_EQ(g_globalSetupSettings.defFrameRateDropFrame, c.wantDrop);
  }
}

// Some fields ignore what is stored: Using Scrollers is planted as 0 but loads as 1, and
// switchWorkspaceRateMode is planted as 3 but loads as 0. The save then writes the fixed scroller
// value over the planted one.
TEST(RegistryConfig, GlobalSetupConversionsAndFixedFields) {
  ScopedConfigFolder config;
  auto& user = config.User();
  user.SetDword(config.Key(kGs), u"User Mode", 5);
  user.SetDword(config.Key(kGs), u"Using Scrollers", 0);
  user.SetDword(config.Key(kGs), u"switchWorkspaceRateMode", 3);
  user.SetDword(config.Key(kGs), u"burntInTimecodeXDelta", 2345);
  user.SetDword(config.Key(kGs), u"snapEditing", 7);  // any non-zero is true
  user.SetString(config.Key(kGs), u"omfSearchDirectories", std::u16string(3000, u'x'));
  user.SetString(config.Key(kGs), u"kelsoClientName", std::u16string(300, u'k'));
  user.SetString(config.Key(kGs), u"kelsoTokenFile", u"/home/mix/console.token");
  user.SetDword(config.Key(kGs), u"zoomFollowsUndo", 0);
  LoadGlobalSetupConfig();
  const GlobalSetupSettings& g = g_globalSetupSettings;
  EXPECT_EQ(g.layoutFile, u"layout - video.gix");
  EXPECT_EQ(g.usingScrollers, 1);
  EXPECT_EQ(g.switchWorkspaceRateMode, 0);
  EXPECT_EQ(g.scrollerAccuracy, 256);
  // Burnt-in offsets are stored in ten-thousandths, so 2345 loads as 0.2345 and has to save as
  // exactly 2345 again.
  EXPECT_DOUBLE_EQ(g.burntInTimecodeXDelta, 0.2345);
  EXPECT_DOUBLE_EQ(g.burntInTimecodeYDelta, 0.1);
  EXPECT_TRUE(g.snapEditing);
  // Overlong strings are cut to fit instead of being rejected: 3000 characters become 2046 here
  // and 300 become 255 below.
  EXPECT_EQ(plat::WideLength(g.omfSearchDirectories), 2046u);
  EXPECT_EQ(plat::WideLength(g.kelsoClientName), 255u);
  EXPECT_EQ(g.kelsoTokenFile, u"/home/mix/console.token");
  EXPECT_FALSE(g_undoViewFlags.zoomFollowsUndo);
  EXPECT_TRUE(g_undoViewFlags.playHeadFollowsUndo);
  EXPECT_TRUE(g.loaded);
  SaveGlobalSetupConfig();
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"burntInTimecodeXDelta"), 2345u);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"snapEditing"), 1u);
  EXPECT_EQ(user.GetDword(config.Key(kGs), u"Using Scrollers"), 1u);
  // A read-only value stays as the user stored it.
  EXPECT_EQ(user.GetString(config.Key(kGs), u"kelsoTokenFile"), u"/home/mix/console.token");
}

// The layoutFile default is chosen during the load, from the User Mode found in the store. No save
// comes between the two loads, so the second still finds no stored name and chooses again.
TEST(RegistryConfig, LayoutFileDefaultFollowsUserMode) {
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  EXPECT_EQ(g_globalSetupSettings.layoutFile, u"layout.gix");
  config.User().SetDword(config.Key(kGs), u"User Mode", 5);
  LoadGlobalSetupConfig();
  EXPECT_EQ(g_globalSetupSettings.layoutFile, u"layout - video.gix");
}

// An unsupported count of 6 survives the load and is written back unchanged; only after that does
// the save set the field in memory to 2. The store therefore still holds 6, and a new load would
// bring it back, so callers should go through GetDecklinkAudioOutChannels, which returns 2 for a
// stored 6 and passes 8 through.
TEST(RegistryConfig, DecklinkChannelsAreCorrectedAfterSave) {
  ScopedConfigFolder config;
  config.User().SetDword(config.Key(u"Audio Engine"), u"DecklinkAudioOutChannels", 6);
  config.User().SetDword(config.Key(u"Audio Engine"), u"captureRecordLevel", 73);
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.decklinkAudioOutChannels, 6);
  EXPECT_DOUBLE_EQ(g_audioEngineSettings.captureRecordLevel, 0.73);
  SaveAudioEngineConfig();
  EXPECT_EQ(config.User().GetDword(config.Key(u"Audio Engine"), u"DecklinkAudioOutChannels"), 6u);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Audio Engine"), u"captureRecordLevel"), 73u);
  EXPECT_EQ(g_audioEngineSettings.decklinkAudioOutChannels, 2);
  LoadAudioEngineConfig();
  EXPECT_EQ(GetDecklinkAudioOutChannels(), 2);
  config.User().SetDword(config.Key(u"Audio Engine"), u"DecklinkAudioOutChannels", 8);
  LoadAudioEngineConfig();
  EXPECT_EQ(GetDecklinkAudioOutChannels(), 8);
}

TEST(RegistryConfig, AudioEngineLoadLogsTheCaptureSettings) {
  ScopedConfigFolder config;
  LogCapture log;
  LoadAudioEngineConfig();
  for (const char* line : {"Audio Capture Settings:", "\t\tDevice = -1", "\t\tRecord Level = 50",
                           "\t\tSample Rate = 48000", "\t\tOriginal Line In Volume= -1"})
    EXPECT_TRUE(log.Contains(line)) << line;
}

// The first two bytes of Data4 form the fourth group and the other six the last one. Each group is
// padded to its full width, so 0x0012 is written as 0012; without the padding the loader would
// refuse the text for its length.
TEST(RegistryConfig, DirectSoundGuidTextKeepsLeadingZeros) {
  ScopedConfigFolder config;
  const GUID guid{0x0000ABCD, 0x0012, 0xF00D, {0x00, 0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0x07}};
  SaveDirectSoundGuid(&guid);
  EXPECT_EQ(config.User().GetString(config.Key(u"Audio Engine"), u"DirectSoundGUID"),
            u"{0000ABCD-0012-F00D-0001-A2B3C4D5E607}");
  GUID* loaded = LoadDirectSoundGuid();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(*loaded == guid);
  SaveDirectSoundGuid(nullptr);
  EXPECT_EQ(LoadDirectSoundGuid(), nullptr);
}

// The parser wants the exact shape: both braces, full groups, hex digits and dashes between the
// groups. The texts break one of these each, including a last group one digit short, one digit
// long, and with a G in it. Lower-case digits are accepted, as the check on GuidFromText shows.
TEST(RegistryConfig, MalformedDirectSoundGuidTextsAreRefused) {
  ScopedConfigFolder config;
  for (const char16_t* text : {u"{0000ABCD}", u"{", u"0000ABCD-0012-F00D-0001-A2B3C4D5E607", u"{0000ABCD-0012-F00D-0001-A2B3C4D5E60}",
                               u"{0000ABCD-0012-F00D-0001-A2B3C4D5E6077}", u"{0000ABCD-0012-F00D-0001-A2B3C4D5E6G7}",
                               u"{0000ABCD+0012-F00D-0001-A2B3C4D5E607}"}) {
    config.User().SetString(config.Key(u"Audio Engine"), u"DirectSoundGUID", text);
    EXPECT_EQ(LoadDirectSoundGuid(), nullptr) << plat::Utf16ToUtf8(text);
  }
  GUID g{};
  EXPECT_TRUE(GuidFromText(u"{00000001-0002-0003-0405-060708090a0b}", g));
  EXPECT_EQ(g.Data4[7], 0x0b);
}

TEST(RegistryConfig, AutoSaveIntervals) {
  const int expected[] = {0, 2, 5, 10, 30, 60, 120, 300, 720};
  // Runs one step past each end of the table: codes -1 and 9 must give 0, and the range test in
  // the expectation keeps expected[] from being indexed there.
  for (int i = -1; i <= 9; ++i) {
    g_globalSetupSettings.autoSave = i;
    EXPECT_EQ(GetAutoSaveInterval(), i >= 0 && i <= 8 ? expected[i] : 0) << i;
  }
}

TEST(RegistryConfig, AutoSaveDefaultsAreSaved) {
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  // Set to something other than the default, so the stored 5 can only come from
  // SetGlobalSetupAutoSaveDefaults. That function writes to the store itself; no separate save is
  // called.
  g_globalSetupSettings.dravoRev = 9;
  SetGlobalSetupAutoSaveDefaults();
  EXPECT_EQ(config.User().GetDword(config.Key(kGs), u"Auto-Save"), 5u);
  EXPECT_EQ(config.User().GetDword(config.Key(kGs), u"Dravo Rev"), 5u);
  EXPECT_EQ(config.User().GetDword(config.Key(kGs), u"numberOfBackups"), 5u);
}

// The setters write straight to the store, while the occurred flag is also cached in memory. Only
// a load refreshes that cache, so changing the store behind its back goes unnoticed until
// LoadGlobalSetupConfig runs.
TEST(RegistryConfig, ExceptionHandlingValues) {
  ScopedConfigFolder config;
  const std::u16string key = config.Key(u"Exception Handling");
  SetExceptionOccuredFlag(0x100);  // only the low byte counts
  EXPECT_FALSE(GetExceptionOccuredFlag());
  EXPECT_EQ(config.User().GetDword(key, u"Exception Occured"), 0u);
  SetExceptionOccuredFlag(0x101);
  EXPECT_TRUE(GetExceptionOccuredFlag());
  config.User().SetDword(key, u"Exception Occured", 0);
  EXPECT_TRUE(GetExceptionOccuredFlag());  // the flag in memory until the next Load
  LoadGlobalSetupConfig();
  EXPECT_FALSE(GetExceptionOccuredFlag());
  EXPECT_EQ(GetSafeModeFlag(), 0);
  SetSafeModeFlag(1);
  EXPECT_EQ(GetSafeModeFlag(), 1);
  SetExceptionProjectName(u"Show 3 recovery");
  std::u16string name;
  GetExceptionProjectName(name);
  EXPECT_EQ(name, u"Show 3 recovery");
  EXPECT_EQ(config.User().GetString(key, u"Excetion project"), u"Show 3 recovery");
}

TEST(RegistryConfig, DeleteProfileValueRemovesOneValue) {
  ScopedConfigFolder config;
  config.User().SetDword(config.Key(u"Video"), u"a", 1);
  config.User().SetDword(config.Key(u"Video"), u"b", 2);
  // Value names match without regard to case, so A removes a. The two calls after it name a
  // missing value and a missing section, and must neither fail nor touch b in Video.
  DeleteProfileValue(u"Video", u"A");
  DeleteProfileValue(u"Video", u"missing");
  DeleteProfileValue(u"No Such Section", u"b");
  EXPECT_FALSE(config.User().GetValue(config.Key(u"Video"), u"a"));
  EXPECT_EQ(config.User().GetDword(config.Key(u"Video"), u"b"), 2u);
}

// A text of 600 is not parsed into a number, and a number is not turned into text; a kind mismatch
// counts as no value at all.
TEST(RegistryConfig, ValuesOfTheWrongKindReadAsDefaults) {
  ScopedConfigFolder config;
  config.User().SetString(config.Key(kGs), u"nudgeFrequency", u"600");
  config.User().SetDword(config.Key(kGs), u"activeTheme", 4);
  LoadGlobalSetupConfig();
  EXPECT_EQ(g_globalSetupSettings.nudgeFrequency, 500);
  EXPECT_EQ(g_globalSetupSettings.activeTheme, u"Classic");
}

TEST(RegistryConfig, ThousandthsSurviveLoadAndSaveUnchanged) {
  // k / 1000 × 1000 often comes out a hair below k; saving must not lower the value.
  for (int k = -200000; k <= 200000; k += 7) {
    ASSERT_EQ(ThousandthsToStored(k / 1000.0), k) << k;
    // A float near 200 can be off by about 0.0000076, which is 0.0076 of a stored unit. The
    // conversion has to forgive that much, yet still cut 1.5 down to 1 in the checks below.
    ASSERT_EQ(ThousandthsToStored(static_cast<float>(k / 1000.0)), k) << k;
  }
  EXPECT_EQ(ThousandthsToStored(0.0015), 1);  // a genuine fraction is still truncated
  EXPECT_EQ(ThousandthsToStored(-0.0015), -1);
  EXPECT_EQ(FractionToStored(0.2345, 10000.0), 2345);
}

TEST(RegistryConfig, StoreWriteFailuresReachTheLog) {
  ScopedConfigFolder config;
  GetProgramProfile();  // connects the store's reports to the log
  // A folder where the store file must go: the save cannot replace it.
  std::filesystem::create_directories(config.Path() / "user.reg" / "x");
  LogCapture log;
  // This setter writes to the store at once, which is what provokes the failing save.
  SetSafeModeFlag(1);
  EXPECT_TRUE(log.Contains("registry: ")) << log.Text();
}

}  // namespace

// The number must start right behind the switch name. The return value separates a real 0 from no
// number, which is why the value is compared only when one was found.
TEST(RegistryConfig, NumbersWrittenDirectlyAfterASwitchAreRead) {
  struct Case {
    const char16_t* line;
    bool found;
    int64_t value;
  };
  const Case cases[] = {
      {u"-VIDEO_CACHE_FRAMES30", true, 30},
      {u"prog -x -VIDEO_CACHE_FRAMES7 -y", true, 7},
      {u"-VIDEO_CACHE_FRAMES0", true, 0},
      {u"-VIDEO_CACHE_FRAMES-12", true, -12},
      {u"-VIDEO_CACHE_FRAMES 30", false, 0},  // not directly after
      {u"-VIDEO_CACHE_FRAMES", false, 0},
      {u"-VIDEO_CACHE_FRAMES-", false, 0},
      {u"", false, 0},
      {u"-VIDEO_CACHE_FRAMES123456789012345678901234567890", true, int64_t(1) << 32},  // clamped
  };
  for (const Case& c : cases) {
    SetConfigCommandLine(c.line);
    int64_t value = 0;
    EXPECT_EQ(ConfigCommandLineNumber(u"-VIDEO_CACHE_FRAMES", &value), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
  // The command line is shared state that outlives the test, so the last case's switch would
  // otherwise reach later tests.
  SetConfigCommandLine(u"");
}
