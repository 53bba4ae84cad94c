// The developer panel (its switches, the DV read size, the kept values, the locate
// buttons, the play-rate measurement and the controls that have no hook here), the
// diagnostics key's three presses, and the software mixer's test faders.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include <string>

#include "base/tests/LogCapture.h"
#include "control/machines/NinePinMasterMachine.h"
#include "engines/DirectSoundAudioEngine.h"
#include "gui/dialogs/CTestFaderDlg.h"
#include "gui/dialogs/DiagnosticWindows.h"
#include "gui/dialogs/PemrickDialog.h"
#include "gui/draw/testing/GuiTest.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "video/DifVideoSource.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

namespace {

QLineEdit* PanelEdit(PemrickDialog& d, int id) { return static_cast<QLineEdit*>(d.Control(id)); }

TEST(PemrickDialog, DvFramesTakesOnlyACountAboveZero) {
  ScopedConfigFolder config;
  LogCapture log("pemrick-dv");
  const int saved = globalDVReadFramesAtOncePlaying.load();
  globalDVReadFramesAtOncePlaying.store(6);
  PemrickDialog panel;
  panel.OnInitDialog();
  EXPECT_EQ(PanelEdit(panel, PemrickDialog::kDvFramesEdit)->text(), "6");  // shown at opening
  struct Case {
    const char* text;
    int after;
    bool bad;
  };
  for (const Case& c : {Case{"0", 6, true}, Case{"frames", 6, true}, Case{"-3", 6, true}, Case{"12", 12, false}}) {
    const std::size_t before = log.Text().size();
    PanelEdit(panel, PemrickDialog::kDvFramesEdit)->setText(QString::fromLatin1(c.text));
    panel.Run(PemrickDialog::kDvFrames);
    EXPECT_EQ(globalDVReadFramesAtOncePlaying.load(), c.after) << c.text;
    const std::string said = log.Text().substr(before);
    EXPECT_EQ(said.find("Bad frames at once") != std::string::npos, c.bad) << c.text;
    EXPECT_NE(said.find("globalDVReadFramesAtOncePlaying = " + std::to_string(c.after)), std::string::npos);
  }
  globalDVReadFramesAtOncePlaying.store(saved);
}

TEST(PemrickDialog, SwitchesFlipAndControlsWithoutAHookSayWhy) {
  ScopedConfigFolder config;
  LogCapture log("pemrick-switches");
  PemrickDialog panel;
  panel.OnInitDialog();
  // The comm card is not open here: the card diagnostic does nothing.
  panel.Run(PemrickDialog::kCardDiag0);
  panel.Run(PemrickDialog::kCardDiag1);
  EXPECT_EQ(log.Text().find("qqqq"), std::string::npos);
  // The driver's timecode sense toggles both ways.
  const bool sense = g_permitDriverTimecodeSense.load();
  panel.Run(PemrickDialog::kTimecodeSense);
  EXPECT_EQ(g_permitDriverTimecodeSense.load(), !sense);
  panel.Run(PemrickDialog::kTimecodeSense);
  EXPECT_EQ(g_permitDriverTimecodeSense.load(), sense);
  // The vsync divide steps and stops at 1.
  for (int i = 0; i < 3; ++i) panel.Run(PemrickDialog::kHwTimerUp);
  EXPECT_EQ(PemrickDialog::HardwareTimerDivide(), 4);
  for (int i = 0; i < 6; ++i) panel.Run(PemrickDialog::kHwTimerDown);
  EXPECT_EQ(PemrickDialog::HardwareTimerDivide(), 1);
  EXPECT_NE(log.Text().find("hwTimerDivide = 1"), std::string::npos);
  // Without an engine that trims its play, the trim buttons are off; the switches that
  // nothing reads, too, each with its reason.
  for (const int id : {PemrickDialog::kNudgeLeft, PemrickDialog::kTrimUp, PemrickDialog::kDebugOn,
                       PemrickDialog::kSwitchOn, PemrickDialog::kDiagnostic1, PemrickDialog::kBarCode,
                       PemrickDialog::kNoTcpClient, PemrickDialog::kDeck10, PemrickDialog::kLeft}) {
    EXPECT_FALSE(panel.Control(id)->isEnabled()) << id;
    EXPECT_FALSE(panel.DisabledReason(id).isEmpty()) << id;
  }
  for (const int id : {PemrickDialog::kTest1, PemrickDialog::kFrequency, PemrickDialog::kDvFrames,
                       PemrickDialog::kLocator, PemrickDialog::kCardDiag0})
    EXPECT_TRUE(panel.DisabledReason(id).isEmpty()) << id;
  // The play buttons post their menu commands.
  std::vector<int> posted;
  panel.SetCommandPoster([&posted](int id) { posted.push_back(id); });
  for (const int id : {PemrickDialog::kPlay, PemrickDialog::kEdit, PemrickDialog::kRecord, PemrickDialog::kStop})
    panel.Run(id);
  EXPECT_EQ(posted, (std::vector<int>{32825, 33927, 32822, 32823}));
  // The timings log their lines.
  panel.Run(PemrickDialog::kTest1);
  panel.Run(PemrickDialog::kDsm);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Memcpy Times are"), std::string::npos);
  EXPECT_NE(text.find("Alpha Blend Times are"), std::string::npos);
  EXPECT_EQ(text.find("Mismatch at"), std::string::npos);
}

TEST(PemrickDialog, OkKeepsItsValuesForTheNextOpeningAndTheLocateButtonsAddUp) {
  ScopedConfigFolder config;
  {
    PemrickDialog panel;
    panel.OnInitDialog();
    static_cast<QCheckBox*>(panel.Control(PemrickDialog::kImportKeeps))->setChecked(true);
    PanelEdit(panel, PemrickDialog::kEdit1)->setText("first");
    PanelEdit(panel, PemrickDialog::kEdit2)->setText("second");
    panel.OnOK();
  }
  PemrickDialog panel;
  panel.OnInitDialog();
  EXPECT_TRUE(static_cast<QCheckBox*>(panel.Control(PemrickDialog::kImportKeeps))->isChecked());
  EXPECT_EQ(PanelEdit(panel, PemrickDialog::kEdit1)->text(), "first");
  EXPECT_EQ(PanelEdit(panel, PemrickDialog::kEdit2)->text(), "second");
  EXPECT_EQ(PanelEdit(panel, PemrickDialog::kLineEdit)->text(), "10");

  bool answer = true;
  SAMPLE64 given(FRAME(100));
  panel.SetTimeAsker([&](bool, SAMPLE64* time) {
    *time = given;
    return answer;
  });
  panel.Run(PemrickDialog::kLocator);
  EXPECT_EQ(panel.KeptTime(), SAMPLE64(FRAME(100)));
  given = SAMPLE64(FRAME(25));
  panel.Run(PemrickDialog::kLocatorPlus);
  EXPECT_EQ(panel.KeptTime(), SAMPLE64(FRAME(125)));
  EXPECT_EQ(PanelEdit(panel, PemrickDialog::kRateText)->text(), QString::fromUtf16(SAMPLE64(FRAME(125)).ToString()));
  answer = false;  // Cancel keeps the time
  panel.Run(PemrickDialog::kLocatorPlus);
  EXPECT_EQ(panel.KeptTime(), SAMPLE64(FRAME(125)));
}

TEST(PemrickDialog, ThePlayRateOfAStoppedEngineIsZero) {
  ScopedConfigFolder config;
  SetConfigCommandLine(u"orvixzet -NSD");
  g_audioEngineSettings.type = 1;
  Ptr<VAVEngine> engine(new DirectSoundAudioEngine(true));
  engine->SetSampleRate(EngineSampleRate{48000, 1});
  ASSERT_TRUE(engine->Start());
  engine->StopAt(SAMPLE64(48000.0));
  SetTheAudioEngine(engine);
  {
    PemrickDialog panel;
    panel.OnInitDialog();
    panel.OnRateTick(5000);  // before "Frequency" the timer measures nothing
    EXPECT_EQ(panel.RateState(), 0);
    panel.Run(PemrickDialog::kFrequency);
    EXPECT_TRUE(panel.RateStarted());
    panel.OnRateTick(900);  // too early
    EXPECT_EQ(panel.RateState(), 0);
    // A reading that took longer than a millisecond is refused; a loaded machine may need
    // a few ticks.
    for (int i = 0; i < 50 && panel.RateState() == 0; ++i) panel.OnRateTick(1500);
    ASSERT_EQ(panel.RateState(), 1);
    panel.OnRateTick(3000);  // not yet 6 s in
    EXPECT_EQ(panel.RateState(), 1);
    for (int i = 0; i < 50 && panel.RateState() == 1; ++i) panel.OnRateTick(6500);
    ASSERT_EQ(panel.RateState(), 0);
    EXPECT_EQ(PanelEdit(panel, PemrickDialog::kRateText)->text(), "0.000000");
  }
  engine->Shutdown();
  SetTheAudioEngine(Ptr<VAVEngine>());
  SetConfigCommandLine(u"");
}

TEST(DiagnosticWindows, TheThirdPressOfTheDiagnosticsKeyWithinHalfASecondTogglesThePanel) {
  ScopedConfigFolder config;
  QWidget frame;
  struct Case {
    std::vector<int64_t> presses;
    bool open;
  };
  for (const Case& c : {Case{{1000, 1200, 1400}, true}, Case{{1000, 1200, 1500}, false}, Case{{1000, 1400}, false},
                        Case{{1000, 1100, 1200, 1300}, false}, Case{{1000, 3000, 3100, 3200}, true}}) {
    DiagnosticWindows windows(&frame);
    for (const int64_t t : c.presses) windows.PressDiagnosticsKey(t, {});
    EXPECT_EQ(windows.Pemrick() != nullptr, c.open) << c.presses.size() << " presses from " << c.presses.front();
  }
  // The menu item toggles at once.
  DiagnosticWindows windows(&frame);
  windows.TogglePemrick({});
  EXPECT_NE(windows.Pemrick(), nullptr);
  windows.TogglePemrick({});
  EXPECT_EQ(windows.Pemrick(), nullptr);
  // A panel that OK hid opens again at the next choice.
  windows.TogglePemrick({});
  ASSERT_NE(windows.Pemrick(), nullptr);
  windows.Pemrick()->OnOK();
  windows.TogglePemrick({});
  ASSERT_NE(windows.Pemrick(), nullptr);
  EXPECT_TRUE(windows.Pemrick()->isVisible());
  // The test faders toggle the same way.
  windows.ToggleTestFaders();
  ASSERT_NE(windows.TestFaders(), nullptr);
  windows.ToggleTestFaders();
  EXPECT_EQ(windows.TestFaders(), nullptr);
}

TEST(CTestFaderDlg, TheFadersSetTheOutputGainsAndFollowThem) {
  ScopedConfigFolder config;
  Ptr<Mixer> mixer(new Mixer());
  CTestFaderDlg faders;
  faders.SetMixer(mixer);
  faders.OnInitDialog();
  EXPECT_EQ(faders.Level(0)->value(), 0);  // full level shows at the top
  faders.Level(2)->setValue(127);
  EXPECT_EQ(mixer->GetOutputGain(2), 0.0f);
  faders.Level(2)->setValue(0);
  EXPECT_EQ(mixer->GetOutputGain(2), 1.0f);
  // A gain set elsewhere moves its fader and stays what it was set to.
  mixer->SetOutputGain(5, 0.5f);
  faders.OnFollow();
  EXPECT_EQ(faders.Level(5)->value(), 64);
  EXPECT_EQ(mixer->GetOutputGain(5), 0.5f);
  // Outputs without a gain, and every pan, are off with their reason.
  for (int n = 0; n < CTestFaderDlg::kChannels; ++n) {
    EXPECT_EQ(faders.Level(n)->isEnabled(), n < 8) << n;
    EXPECT_FALSE(faders.Pan(n)->isEnabled()) << n;
    EXPECT_FALSE(faders.Pan(n)->toolTip().isEmpty()) << n;
  }
  EXPECT_FALSE(faders.Level(12)->toolTip().isEmpty());
}

}  // namespace
