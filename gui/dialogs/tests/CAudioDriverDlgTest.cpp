#include "gui/dialogs/CAudioDriverDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "base/tests/LogCapture.h"
#include "engines/AsioAudioEngine.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/GenericActionHandler.h"
#include "engines/MachineControlPause.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "platform/WinText.h"
#include "platform/tests/JackServerFixture.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// The engines of these tests play to the simulated device.
class DriverDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSampleRate(48000, 1);
    SetConfigCommandLine(u"orvixzet -NSD");
    g_audioEngineSettings.type = 1;
    g_audioEngineSettings.audioJogging = 1;
    // The JACK engine's server: one that does not exist unless a test starts its own.
    SetServer("orvix-no-server-" + std::to_string(::getpid()));
    g_joggingSettings.jogThreshold = SAMPLE64(int64_t(2400));
  }
  void TearDown() override {
    if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->Shutdown();
    SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    SetTheAudioEngine(Ptr<VAVEngine>());
    SetConfigCommandLine(u"");
    SetServer("");
    g_audioEngineSettings.connectOutputsToPlayback = true;
  }
  static void SetServer(const std::string& name) {
    const std::u16string wide = plat::Utf8ToUtf16(name);
    std::fill(std::begin(g_audioEngineSettings.driverName), std::end(g_audioEngineSettings.driverName), u'\0');
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 31), g_audioEngineSettings.driverName);
  }
  Ptr<VAVEngine> RunningEngine(double at) {
    Ptr<VAVEngine> engine(new DirectSoundAudioEngine(true));
    engine->SetSampleRate(EngineSampleRate{48000, 1});
    EXPECT_TRUE(engine->Start());
    engine->StopAt(SAMPLE64(at));
    SetTheAudioEngine(engine);
    return engine;
  }
  ScopedConfigFolder config;
  WarningsSeen seen;
};

std::vector<std::u16string> Messages(const HeadlessUI& ui) {
  std::vector<std::u16string> m;
  for (const auto& line : ui.Transcript())
    if (line.starts_with(u"message: ")) m.push_back(line.substr(9));
  return m;
}

}  // namespace

// Opening shows the stored engine type, jogging and threshold; with no JACK server the
// ring engine alone can be chosen (the JACK engine's button says why not), the Targa
// card only with "-T3k" on the command line.
TEST_F(DriverDialogTest, OpeningShowsTheStoredChoice) {
  struct Case {
    int type;
    const char16_t* commandLine;
    int checked;  // id of the checked button, 0 for none
    bool targaEnabled;
  };
  for (Case c : {Case{1, u"orvixzet -NSD", CAudioDriverDlg::kDirectSoundId, false},
                 Case{2, u"orvixzet -NSD", CAudioDriverDlg::kAsioId, false},
                 Case{4, u"orvixzet -NSD -T3k", CAudioDriverDlg::kTargaId, true},
                 Case{7, u"orvixzet -NSD", 0, false}, Case{0, u"orvixzet", 0, false}}) {
    SCOPED_TRACE(c.type);
    SetConfigCommandLine(c.commandLine);
    g_audioEngineSettings.type = c.type;
    CAudioDriverDlg dialog;
    dialog.OnInitDialog();
    for (int id = CAudioDriverDlg::kDirectSoundId; id <= CAudioDriverDlg::kTargaId; ++id) {
      EXPECT_EQ(dialog.Button(id)->isChecked(), id == c.checked) << id;
    }
    EXPECT_EQ(dialog.CheckedType(), c.checked == 0 ? 0 : c.checked - 1020);
    EXPECT_TRUE(dialog.Button(CAudioDriverDlg::kDirectSoundId)->isEnabled());
    EXPECT_FALSE(dialog.Button(CAudioDriverDlg::kAsioId)->isEnabled());
    EXPECT_TRUE(dialog.Button(CAudioDriverDlg::kAsioId)->toolTip().startsWith("No JACK server to play through: "))
        << dialog.Button(CAudioDriverDlg::kAsioId)->toolTip().toStdString();
    EXPECT_FALSE(dialog.Button(CAudioDriverDlg::kMykerinosId)->isEnabled());
    EXPECT_EQ(dialog.Button(CAudioDriverDlg::kTargaId)->isEnabled(), c.targaEnabled);
    EXPECT_TRUE(dialog.Button(CAudioDriverDlg::kJoggingId)->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CAudioDriverDlg::kThresholdId))->text(), "2400");
  }
}

// OK stores the choice and the jogging settings and re-initialises the engine; with no
// engine chosen, or a threshold that is not a number, the dialog stays open.
TEST_F(DriverDialogTest, OkStoresTheChoiceAndReinitialisesTheEngine) {
  Ptr<VAVEngine> engine = RunningEngine(96000.0);
  g_audioEngineSettings.type = 7;
  CAudioDriverDlg dialog;
  dialog.show();
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Messages(seen.UI()), std::vector<std::u16string>{u"Please select a valid audio driver"});

  dialog.Button(CAudioDriverDlg::kDirectSoundId)->setChecked(true);  // chosen without replacing
  auto* threshold = static_cast<QLineEdit*>(dialog.Control(CAudioDriverDlg::kThresholdId));
  threshold->setText("lots");
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Messages(seen.UI()).size(), 2u);

  threshold->setText("4800");
  dialog.Button(CAudioDriverDlg::kJoggingId)->setChecked(false);
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"Type", 0), 1);
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"audioJogging", 1), 0);
  EXPECT_EQ(ConfigSection(u"Jogging Config").Int(u"jogThreshold", 0), 4800);
  EXPECT_EQ(engine->GetCurrentTimeValue().GetSamples(), 0.0);  // re-initialised: stopped at zero
}

// Choosing the ring engine replaces the running engine with a new one that stands
// where the old one stood; the old one is shut down.
TEST_F(DriverDialogTest, ChoosingTheRingEngineReplacesTheEngineInForce) {
  Ptr<VAVEngine> old = RunningEngine(123456.0);
  old->SetVideoSize(720, 576);
  CAudioDriverDlg dialog;
  dialog.OnInitDialog();
  dialog.Button(CAudioDriverDlg::kDirectSoundId)->click();
  Ptr<VAVEngine> now = TheAudioEngine();
  ASSERT_TRUE(now);
  EXPECT_NE(now.get(), old.get());
  EXPECT_EQ(now->GetCurrentTimeValue().GetSamples(), 123456.0);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(now->GetVideoSize(w, h));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(now->GetSampleRate(), (EngineSampleRate{48000, 1}));
}

// The transport actions named the old engine: after the replacement they run on the new
// one, and the old one, its last handle gone, is gone (a locate or play then was a use
// of a destroyed engine).
TEST_F(DriverDialogTest, TheActionsFollowTheReplacedEngine) {
  Ptr<VAVEngine> old = RunningEngine(0.0);
  SetGlobalUIPointers(old.get(), nullptr, nullptr, nullptr, Ptr<VMachine>());
  {
    CAudioDriverDlg dialog;
    dialog.OnInitDialog();
    dialog.Button(CAudioDriverDlg::kDirectSoundId)->click();
  }
  const Ptr<VAVEngine> now = TheAudioEngine();
  ASSERT_TRUE(now);
  ASSERT_NE(now.get(), old.get());
  const WeakPtr<VAVEngine> replaced(old);
  old.Release();
  EXPECT_FALSE(replaced.Lock());
  EXPECT_EQ(GetGlobalEngine().get(), now.get());
  EXPECT_TRUE(LocateToTime(SAMPLE64(int64_t(96000))));
  EXPECT_EQ(now->GetCurrentTimeValue().GetSamples(), 96000.0);
  EXPECT_EQ(GetTransportStateCode(), 1);
}

// "Configure" opens the chosen engine's set-up; an OK there gives a new ring engine.
TEST_F(DriverDialogTest, ConfigureOpensTheSetUpOfTheChosenEngine) {
  Ptr<VAVEngine> old = RunningEngine(0.0);
  int opened = 0;
  bool answer = false;
  CAudioDriverDlg::SetConfigureHandler(1, [&](QWidget*) { return ++opened, answer; });
  CAudioDriverDlg dialog;
  dialog.OnInitDialog();
  dialog.Button(CAudioDriverDlg::kConfigureId)->click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(TheAudioEngine().get(), old.get());
  answer = true;
  dialog.Button(CAudioDriverDlg::kConfigureId)->click();
  EXPECT_EQ(opened, 2);
  EXPECT_NE(TheAudioEngine().get(), old.get());
  CAudioDriverDlg::SetConfigureHandler(1, nullptr);

  g_audioEngineSettings.type = 0;
  CAudioDriverDlg none;
  none.OnInitDialog();
  none.Button(CAudioDriverDlg::kConfigureId)->click();
  EXPECT_EQ(Messages(seen.UI()), std::vector<std::u16string>{u"Please select a valid audio driver"});
}

namespace {

/// Machine control that notes the handshake and which engine was in force at each step.
class RecordingPauser : public MachineControlPauser {
 public:
  explicit RecordingPauser(bool pauses) : m_pauses(pauses) {}
  void BeginPauseWait() override { steps.push_back({"begin", TheAudioEngine().get()}); }
  bool WaitForPause() override {
    steps.push_back({"wait", TheAudioEngine().get()});
    return m_pauses;
  }
  void EndPauseWait() override { steps.push_back({"end", TheAudioEngine().get()}); }
  std::vector<std::pair<std::string, VAVEngine*>> steps;

 private:
  bool m_pauses;
};

}  // namespace

// Machine control is paused for the whole of an engine swap, by the ring-engine choice
// and by an OK in its set-up, and resumes after it, whether or not it paused in time.
TEST_F(DriverDialogTest, MachineControlStandsStillWhileTheEngineIsReplaced) {
  struct Case {
    const char* what;
    bool configure;
    bool pauses;
    const char* logged;  // nullptr: no handshake line
  };
  for (Case c : {Case{"choice", false, true, nullptr}, Case{"configure", true, true, "halvard.WaitForPause returned true"},
                 Case{"no pause", false, false, "ERROR: halvard.WaitForPause returned false"}}) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    Ptr<VAVEngine> old = RunningEngine(0.0);
    auto pauser = std::make_shared<RecordingPauser>(c.pauses);
    SetMachineControlPauser(pauser);
    CAudioDriverDlg::SetConfigureHandler(1, [](QWidget*) { return true; });
    CAudioDriverDlg dialog;
    dialog.OnInitDialog();
    dialog.Button(c.configure ? CAudioDriverDlg::kConfigureId : CAudioDriverDlg::kDirectSoundId)->click();
    CAudioDriverDlg::SetConfigureHandler(1, nullptr);
    SetMachineControlPauser(nullptr);
    Ptr<VAVEngine> now = TheAudioEngine();
    ASSERT_NE(now.get(), old.get());
    using Step = std::pair<std::string, VAVEngine*>;
    EXPECT_EQ(pauser->steps, (std::vector<Step>{{"begin", old.get()}, {"wait", old.get()}, {"end", now.get()}}));
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    EXPECT_FALSE(c.logged == nullptr && log.Contains("halvard.WaitForPause"));
    now->Shutdown();
  }
  // Without machine control the swap goes on alone.
  Ptr<VAVEngine> old = RunningEngine(0.0);
  CAudioDriverDlg dialog;
  dialog.OnInitDialog();
  dialog.Button(CAudioDriverDlg::kDirectSoundId)->click();
  EXPECT_NE(TheAudioEngine().get(), old.get());
}

// With a JACK server the JACK engine is offered; chosen, it is kept by OK for the next
// start (the running engine stays in force, and the user is told), and the server gone
// the button is greyed again.
TEST_F(DriverDialogTest, TheJackEngineIsOfferedWhereItsServerAnswersAndStartsWithTheNextStart) {
  JackServerFixture server;
  std::string error;
  if (JackServerFixture::FindJackd().empty()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(server.Start(error)) << error;
  SetServer(server.Name());
  const Ptr<VAVEngine> running = RunningEngine(0.0);
  CAudioDriverDlg dialog;
  dialog.OnInitDialog();
  ASSERT_TRUE(dialog.Button(CAudioDriverDlg::kAsioId)->isEnabled());
  EXPECT_EQ(dialog.Button(CAudioDriverDlg::kAsioId)->toolTip(), "Plays through the JACK server");
  dialog.Button(CAudioDriverDlg::kAsioId)->click();
  EXPECT_EQ(TheAudioEngine().get(), running.get());
  EXPECT_EQ(Messages(seen.UI()), std::vector<std::u16string>{u"The JACK engine starts when the program is started next."});
  dialog.show();
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"Type", 0), 2);
  EXPECT_TRUE(ConfigSection(u"Audio Engine").Flag(u"Connect Outputs To Playback", false));
  server.Stop();
  CAudioDriverDlg again;
  again.OnInitDialog();
  EXPECT_TRUE(again.Button(CAudioDriverDlg::kAsioId)->isChecked()) << "the stored choice";
  EXPECT_FALSE(again.Button(CAudioDriverDlg::kAsioId)->isEnabled());
}
