/*
 * Checks how the configuration sections travel between the store and the settings globals: a test
 * plants raw values, calls a Load function and compares the globals, or changes the globals, calls
 * a Save function and reads the store. Each test first builds a ScopedConfigFolder, so it works on
 * a private store. Many fractions are kept as whole thousandths, so 2501 means 2.501, and Save has
 * to round back to the same number. The settings globals outlive a test, so a value must be loaded
 * or set before it is relied on.
 */
#include "runtime/ConfigSections.h"

#include <gtest/gtest.h>

#include "runtime/HeadlessUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

// The older value is the frame rate times 100. 2997 becomes the exact fraction 30000/1001, 2500
// becomes 25/1, and 5994 becomes 59/1, with the part after the point dropped.
TEST(ConfigSections, OlderCaptureFrameRateIsConvertedOnce) {
  ScopedConfigFolder config;
  const std::u16string video = config.Key(u"Video");
  struct Case {
    int older;
    int num, den;
  } cases[] = {{2997, 30000, 1001}, {2500, 25, 1}, {5994, 59, 1}};
  for (const Case& c : cases) {
    config.User().SetDword(video, u"captureDeviceFrameRate", c.older);
    LoadVideoConfig();
    EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, c.num);
    EXPECT_EQ(g_videoSettings.captureFrameRateDenominator, c.den);
    // Zero marks the older value as used up; otherwise the next Load would convert it again over
    // the newer numerator and denominator.
    EXPECT_EQ(config.User().GetDword(video, u"captureDeviceFrameRate"), 0u);
    EXPECT_EQ(config.User().GetDword(video, u"captureDeviceFrameRateNominator"), static_cast<uint32_t>(c.num));
    // Wiping the global proves that the values checked next come from the store and are not left
    // over from the first Load.
    g_videoSettings = VideoSettings{};
    LoadVideoConfig();  // a later Load reads the new values
    EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, c.num);
    EXPECT_EQ(g_videoSettings.captureFrameRateDenominator, c.den);
  }
  SaveVideoConfig();
  EXPECT_EQ(config.User().GetDword(video, u"captureDeviceFrameRate"), 0u);  // written by the Load only
}

TEST(ConfigSections, ZeroCaptureDenominatorWarnsAndFallsBackTo25) {
  ScopedConfigFolder config;
  LogCapture log;
  // Only the denominator is planted, yet both halves of the rate are replaced, giving 25/1, so
  // nothing later divides by zero.
  config.User().SetDword(config.Key(u"Video"), u"captureDeviceFrameRateDenominator", 0);
  LoadVideoConfig();
  EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, 25);
  EXPECT_EQ(g_videoSettings.captureFrameRateDenominator, 1);
  EXPECT_TRUE(log.Contains("Error captureDeviceFrameRateDenominator = 0"));
  EXPECT_TRUE(log.Contains("User Warning - Illegal frame rate: Defaulting to 25fps"));
}

TEST(ConfigSections, VideoFlagsFromCommandLineAndDefaults) {
  ScopedConfigFolder config;
  SetConfigCommandLine(u"orvix -10 -NOBUFFERDEBUG");
  LoadVideoConfig();
  EXPECT_TRUE(g_videoSettings.tenBit);
  EXPECT_FLOAT_EQ(g_videoSettings.videoRecordScale, 1.0f);
  EXPECT_TRUE(g_fullQualityAvidJpeg);
  SetConfigCommandLine(u"");
  // The flag is worked out anew at each Load, so a command line without the switch turns it off
  // again. The empty command line also keeps the switches out of later tests.
  LoadVideoConfig();
  EXPECT_FALSE(g_videoSettings.tenBit);
}

TEST(ConfigSections, GateHandlesAreClampedAndRounded) {
  ScopedConfigFolder config;
  // At 25 frames per second and 48000 samples per second a frame is 1920 samples, so the half
  // frame expected below is 960.
  ScopedTimeDomain domain(kFrc25, 48000);
  const std::u16string editor = config.Key(u"Editor");
  config.User().SetDword(editor, u"postHold", 2501);
  LoadEditorConfig();
  EXPECT_DOUBLE_EQ(g_editorSettings.gate.preHandleFrames, 0.5);  // default 100 = 0.1 frames, raised
  EXPECT_EQ(g_editorSettings.gate.preHandle.GetPtu(), SAMPLE64(960.0).GetPtu());
  EXPECT_DOUBLE_EQ(g_editorSettings.gate.postHoldFrames, 2.501);
  EXPECT_EQ(g_editorSettings.gate.threshold, -500);
  // 1.23456 frames is 1234.56 thousandths, which must be stored as 1235; cutting off would give
  // 1234.
  g_editorSettings.gate.postHoldFrames = 1.23456;
  g_editorSettings.editType = 3;
  SaveEditorConfig();
  // The raised value is what gets saved: 0.5 frames as 500, not the default of 100.
  EXPECT_EQ(config.User().GetDword(editor, u"preHandle"), 500u);
  EXPECT_EQ(config.User().GetDword(editor, u"postHold"), 1235u);
  // Edit type 3 is stored as 1, while 4 below is stored unchanged.
  EXPECT_EQ(config.User().GetDword(editor, u"editType"), 1u);
  EXPECT_EQ(config.User().GetDword(editor, u"inFixedHeadMode"), 1u);
  g_editorSettings.editType = 4;
  SaveEditorConfig();
  EXPECT_EQ(config.User().GetDword(editor, u"editType"), 4u);
}

TEST(ConfigSections, AdrLimits) {
  ScopedConfigFolder config;
  const std::u16string adr = config.Key(u"ADR Setup");
  // Gains and seconds are in thousandths. 20000 is 20 and is cut to 12, 11000 is 11 and stays, and
  // 15000 is 15 seconds and is cut to 10.
  config.User().SetDword(adr, u"zeroGainDB", 20000);
  config.User().SetDword(adr, u"crossGainDB", 11000);
  config.User().SetDword(adr, u"pauseBeforeRollSeconds", 15000);
  config.User().SetDword(adr, u"textColourScheme", 7);
  // The store holds unsigned numbers, so -5 is planted as 4294967291. Load has to read it back as
  // signed to arrive at 0; taken as unsigned it would be a huge positive value.
  config.User().SetDword(adr, u"prerollSeconds", static_cast<uint32_t>(-5));
  config.User().SetDword(adr, u"prerecFrames", static_cast<uint32_t>(-3));
  LoadAdrSetupConfig();
  const AdrSetupSettings& a = g_adrSetupSettings;
  EXPECT_FLOAT_EQ(a.zeroGainDb, 12);
  EXPECT_FLOAT_EQ(a.crossGainDb, 11);
  EXPECT_FLOAT_EQ(a.pauseBeforeRollSeconds, 10);
  EXPECT_EQ(a.textColourScheme, 1);
  EXPECT_FLOAT_EQ(a.prerollSeconds, 0);
  EXPECT_EQ(a.prerecFrames, 0);
  // Nothing was planted for this value, so it shows the default.
  EXPECT_FLOAT_EQ(a.beepSpacing, 1.0f);
  config.User().SetDword(adr, u"textColourScheme", static_cast<uint32_t>(-2));
  config.User().SetDword(adr, u"pauseBeforeRollSeconds", static_cast<uint32_t>(-2));
  LoadAdrSetupConfig();
  // Together with the 7 that became 1 above, this fixes both ends of the range, 0 and 1.
  EXPECT_EQ(g_adrSetupSettings.textColourScheme, 0);
  EXPECT_FLOAT_EQ(g_adrSetupSettings.pauseBeforeRollSeconds, 0);
}

TEST(ConfigSections, SingleAndDoublePrecisionValuesSaveAsTheyWereRead) {
  ScopedConfigFolder config;
  config.User().SetDword(config.Key(u"SRC"), u"advancedBeta", 9500);
  LoadSrcConfig();
  EXPECT_DOUBLE_EQ(g_srcSettings.advancedBeta, 9.5);
  SaveSrcConfig();
  EXPECT_EQ(config.User().GetDword(config.Key(u"SRC"), u"advancedBeta"), 9500u);
  // Values whose thousandths are not exact in binary: 1001 and the 0.04 s jog slice.
  config.User().SetDword(config.Key(u"SRC"), u"advancedBeta", 1001);
  LoadSrcConfig();
  SaveSrcConfig();
  EXPECT_EQ(config.User().GetDword(config.Key(u"SRC"), u"advancedBeta"), 1001u);
  LoadJoggingConfig(nullptr);
  // As a float, 0.04 is about 0.0399999991. Its thousandths cut off in double precision would be
  // 39, not the 40 expected below.
  EXPECT_FLOAT_EQ(g_joggingSettings.timeSliceToJogIn, 0.04f);
  SaveJoggingConfig(nullptr);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Jogging Config"), u"time_slice_to_jog_in"), 40u);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Jogging Config"), u"jogDampFactor"), 3000u);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Jogging Config"), u"maxJogDiff"), 441000u);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Jogging Config"), u"jogThreshold"), 50u);
}

// Keeps the parameters in an open field, so a test can see what Load handed over and change what
// Save will fetch.
class FakeJogEngine : public VJogParameterHolder {
 public:
  JoggingSettings parameters;
  JoggingSettings GetJogParameters() const override { return parameters; }
  void SetJogParameters(const JoggingSettings& p) override { parameters = p; }
};

TEST(ConfigSections, JoggingGoesThroughTheEngine) {
  ScopedConfigFolder config;
  ScopedTimeDomain domain(kFrc25, 48000);
  Ptr<FakeJogEngine> engine(new FakeJogEngine);
  LoadJoggingConfig(engine);
  EXPECT_FLOAT_EQ(engine->parameters.jogDampFactor, 3.0f);
  // The change is made in the engine only, so finding 77 in the store proves that Save asks the
  // engine and does not use the global. The threshold is stored as a plain sample count, not in
  // thousandths.
  engine->parameters.jogThreshold = SAMPLE64(static_cast<int32_t>(77));
  SaveJoggingConfig(engine);
  EXPECT_EQ(config.User().GetDword(config.Key(u"Jogging Config"), u"jogThreshold"), 77u);
}

TEST(ConfigSections, ConsolidationHandlesAndFields) {
  ScopedConfigFolder config;
  ScopedTimeDomain domain(kFrc25, 48000);
  // The handles are stored as text in seconds. "2.5" at 48000 samples per second gives 120000
  // samples; "soon" holds no number and gives 0 instead of an error.
  config.User().SetString(config.Key(u"Consolidation"), u"headHandleSeconds", u"2.5");
  config.User().SetString(config.Key(u"Consolidation"), u"tailHandleSeconds", u"soon");
  LoadConsolidationConfig();
  SetEngineSampleRate(48000, 1);
  SAMPLE64 head, tail;
  GetHeadHandleLength(head);
  GetTailHandleLength(tail);
  EXPECT_EQ(head.GetPtu(), SAMPLE64(static_cast<int32_t>(120000)).GetPtu());
  EXPECT_EQ(tail.GetPtu(), 0);
  // With 0 as the second argument the free function reports no handle, although the configured
  // length is untouched, as the direct call on g_consolidationConfig shows.
  SetEngineSampleRate(48000, 0);
  GetHeadHandleLength(head);
  EXPECT_EQ(head.GetPtu(), 0);
  EXPECT_EQ(g_consolidationConfig.GetHeadHandleLength().GetPtu(), SAMPLE64(static_cast<int32_t>(120000)).GetPtu());

  ConsolidationConfig c;
  c.SetField(2, 0.25);
  c.SetField(0, 3);
  // The fields are numbered 0 to 3, so 7 names none of them and the call must simply return.
  c.SetField(7, 1);
  EXPECT_EQ(c.headHandleSeconds, u"0.250000");
  EXPECT_TRUE(c.selectedClipsOnly);
  EXPECT_EQ(c.GetFieldCount(0), 4);
  EXPECT_EQ(c.GetFieldCount(1), 0);
  EXPECT_EQ(c.GetFieldType(0, 1), 3);
  EXPECT_EQ(c.GetFieldType(0, 3), 2);
  // One past the last field gives type -1 and a null name, so a caller has to stay below
  // GetFieldCount.
  EXPECT_EQ(c.GetFieldType(0, 4), -1);
  EXPECT_STREQ(c.GetFieldName(0, 2), "headhandle");
  EXPECT_EQ(c.GetFieldName(0, 4), nullptr);
}

TEST(ConfigSections, DataSourceDeviceTextAndOlderValues) {
  ScopedConfigFolder config;
  const std::u16string key = config.Key(u"DataSource");
  LoadDataSourceConfig();
  EXPECT_TRUE(g_lastDevice.IsZero());
  EXPECT_EQ(g_lastDevice.GetArchiveId(), -1);
  // A value in the older form is planted so that Save can be seen to remove it when it writes the
  // text form.
  config.User().SetDword(key, u"LastDeviceUsedHi", 1);
  g_lastDevice = DeviceGuid(0x1, 0xABCDEF01, 0, 0xFFFFFFFF);
  SaveDataSourceConfig();
  EXPECT_EQ(config.User().GetString(key, u"LastDevice"), u"00000001_ABCDEF01_00000000_FFFFFFFF");
  EXPECT_FALSE(config.User().GetValue(key, u"LastDeviceUsedHi"));
  // Cleared so that the words checked next can only come from the stored text.
  g_lastDevice = DeviceGuid();
  LoadDataSourceConfig();
  EXPECT_EQ(g_lastDevice.Word(1), 0xABCDEF01u);
  EXPECT_EQ(g_lastDevice.Word(3), 0xFFFFFFFFu);
  EXPECT_TRUE(DeviceGuid::FromText(u"0123456789ABCDE").IsZero());  // shorter than 16
  // One character that is not a hexadecimal digit voids the whole text; the valid digits before it
  // are not kept.
  EXPECT_TRUE(DeviceGuid::FromText(u"00000001_ABCDEF01_00000000_FFFFFFFZ").IsZero());
  const DeviceGuid shortForm = DeviceGuid::FromText(u"ABCDEF01_00000002");  // 16 digits: the low half
  EXPECT_EQ(shortForm.Word(0), 0u);
  EXPECT_EQ(shortForm.Word(2), 0xABCDEF01u);
  EXPECT_EQ(shortForm.Word(3), 2u);
  EXPECT_STREQ(g_lastDevice.GetClassName(), "DeviceGuid");
}

TEST(ConfigSections, SkinsAreHandedToTheDialogs) {
  ScopedConfigFolder config;
  // The stored value has the opposite sense of the setting: 1 for removeTitleBar turns
  // showTitleBar off.
  config.User().SetDword(config.Key(u"Skins"), u"removeTitleBar", 1);
  config.User().SetDword(config.Key(u"Skins"), u"buttonsBitmapID", 5);  // written only
  // Set to true beforehand, so the false expected below must come from Load.
  g_skinnedDialogSettings.extraSkin = true;
  LoadSkinsConfig();
  EXPECT_FALSE(g_skinnedDialogSettings.showTitleBar);
  EXPECT_TRUE(g_skinnedDialogSettings.showButtons);
  EXPECT_EQ(g_skinnedDialogSettings.buttonBitmap, 247);
  EXPECT_EQ(g_skinnedDialogSettings.skinBitmap, 214);
  EXPECT_FALSE(g_skinnedDialogSettings.extraSkin);
}

TEST(ConfigSections, TextArraysKeepWhatFits) {
  ScopedConfigFolder config;
  // Of the 400 characters 259 are kept, which with the terminator makes 260. The typeface is cut
  // in the same way to 31 characters and a terminator.
  config.User().SetString(config.Key(u"Export"), u"userChosenName", std::u16string(400, u'n'));
  config.User().SetString(config.Key(u"ADR Setup"), u"typeface", u"DejaVu Sans Condensed Bold Oblique");
  LoadExportConfig();
  LoadAdrSetupConfig();
  EXPECT_EQ(plat::WideLength(g_exportSettings.userChosenName), 259u);
  EXPECT_EQ(std::u16string(g_adrSetupSettings.typeface), u"DejaVu Sans Condensed Bold Obli");
  LoadMacrosConfig();
  g_macroFilenames[11][0] = u'm';
  g_macroFilenames[11][1] = 0;
  SaveMacrosConfig();
  // Names in the store count from 1 and the array from 0, so index 11 is Filename12.
  EXPECT_EQ(config.User().GetString(config.Key(u"Macros"), u"Filename12"), u"m");
  EXPECT_EQ(config.User().GetString(config.Key(u"Macros"), u"Filename1"), u"");
}

}  // namespace
