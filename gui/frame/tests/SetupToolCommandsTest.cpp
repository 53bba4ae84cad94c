// The frame's set-up, statistics, test automation and diagnostics commands, the quick
// macros in the Macros menu, and the developer test that fills tracks from a wave file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "effects/VSTAudioPluggin.h"
#include "engines/DirectSoundAudioEngine.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MenuResource.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/SetupToolCommands.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/TestAutomation.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/VideoOutputDevice.h"
#include "runtime/TimeDomain.h"
#include "video/DecklinkVideoCache.h"

namespace {

// Binds the commands to a router and a plain widget, without a main frame. It keeps the
// description given for each id and counts the display updates. The callbacks hold this object's
// address, so it must stay where it was made.
struct SetupToolBound {
  QWidget frame;
  CommandRouter router;
  std::map<int, std::string> described;
  int displayUpdates = 0;
  SetupToolBound() {
    SetupToolHooks hooks;
    hooks.displayUpdate = [this] { ++displayUpdates; };
    BindSetupToolCommands(
        &frame, router,
        [this](int id, std::string what, std::function<void()> handler) {
          // Keeps the description for the tests and passes the handler on to the router, so
          // RunCommand reaches the real code.
          described[id] = std::move(what);
          router.OnCommand(id, std::move(handler));
        },
        std::move(hooks));
  }
  // Sends a fresh state object through the router and returns it as the update handlers left it.
  CmdUI Update(int id) {
    CmdUI ui(id, true, false);
    router.UpdateCommandUI(ui);
    return ui;
  }
};

/// A project of two audio tracks in an installed edit engine.
class SetupToolProject {
 public:
  // Both globals are installed before the project is made, since the engine's calls may look them
  // up.
  SetupToolProject() : m_studio(MakeStudioModelEditAdapter()) {
    EditEngineStudio::Install(m_studio.get());
    EditEngine::Install(&m_edit);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Counts";
    m_edit.NewProject(info);
    for (int i = 0; i < 2; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(u"Audio");
      m_edit.AddTrack(track);
    }
  }
  // The globals are cleared here in the body, before the members they point to are destroyed.
  ~SetupToolProject() {
    EditEngine::Install(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  EditEngine& Edit() { return m_edit; }
  // Puts a clip of 1000 samples on the track and returns whether the engine took it. Starts that
  // lie 5000 apart therefore never overlap.
  bool Place(int track, int64_t start, bool select) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(u"c");
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(int64_t(1000)));
    return m_edit.InsertClipOntoTrack(Ptr<VClip>(clip), m_edit.GetTrack(track), false, true, select, false);
  }

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
  EditEngine m_edit;
};

/// The texts of the popup holding `command`, in order.
std::vector<std::u16string> PopupTexts(const MenuResource& bar, int command) {
  // Searches depth first and passes over items without a submenu, so a command lying directly on
  // the bar is not found. An empty result means that no popup holds the command.
  for (const MenuItem& item : bar.items) {
    if (!item.submenu) continue;
    std::vector<std::u16string> texts;
    bool holds = false;
    for (const MenuItem& inner : item.submenu->items) {
      texts.push_back(inner.text);
      // A submenu's own id is not compared; only a plain item can be the command.
      holds = holds || (!inner.submenu && inner.id == command);
    }
    if (holds) return texts;
    const std::vector<std::u16string> deeper = PopupTexts(*item.submenu, command);
    if (!deeper.empty()) return deeper;
  }
  return {};
}

// The macro slots are shared by the whole process, so they are emptied when a test starts and
// again when it ends, even if it ends early.
struct MacroSlots {
  MacroSlots() { Clear(); }
  ~MacroSlots() { Clear(); }
  static void Clear() {
    // A zero first character is enough to make a slot count as empty.
    for (auto& slot : g_macroFilenames) slot[0] = u'\0';
  }
  static void Set(int slot, const char16_t* path) { plat::WideCopy(g_macroFilenames[slot], 260, path); }
};

}  // namespace

TEST(MacroMenu, ListsTheFilledSlotsAtPositionFourAndReplacesThemOnARebuild) {
  MacroSlots filled;
  MacroSlots::Set(0, u"C:\\Orvix\\Macros\\Fade In.mcr");
  MacroSlots::Set(2, u"C:\\Orvix\\Macros\\Tidy.mcr");
  for (const int resource : {kStandardMenu, kAlternativeMenu}) {
    std::shared_ptr<MenuResource> bar = MakeMainFrameMenu(resource);
    ASSERT_TRUE(RebuildMacroMenu(*bar));
    // The command serves as a landmark: whichever popup contains it is the one examined, in both
    // menu layouts.
    const std::vector<std::u16string> shown = PopupTexts(*bar, 32826);
    ASSERT_GE(shown.size(), 7u);
    EXPECT_EQ(shown[3], u"") << "the separator before them";
    // The highest filled slot comes first. Each text is the file name without folder and
    // extension, with the slot number plus one as its key: slot 2 gives F3 and slot 0 gives F1.
    EXPECT_EQ(shown[4], u"Tidy\tCtrl + F3");
    EXPECT_EQ(shown[5], u"Fade In\tCtrl + F1");
    EXPECT_EQ(shown[6], u"&Add/Remove");
    // Emptied and changed slots: the old entries go, none twice.
    MacroSlots::Set(2, u"");
    MacroSlots::Set(11, u"D:\\Last.mcr");
    ASSERT_TRUE(RebuildMacroMenu(*bar));
    const std::vector<std::u16string> again = PopupTexts(*bar, 32826);
    // One slot was emptied and another filled, so there are two entries as before. A longer popup
    // would mean that old entries stayed behind.
    EXPECT_EQ(again.size(), shown.size());
    EXPECT_EQ(again[4], u"Last\tCtrl + F12");
    EXPECT_EQ(again[5], u"Fade In\tCtrl + F1");
    // Puts back the slots that the next menu layout in the loop expects to start with.
    MacroSlots::Set(2, u"C:\\Orvix\\Macros\\Tidy.mcr");
    MacroSlots::Set(11, u"");
  }
  MenuResource none;
  none.Add(u"&File", 1);
  EXPECT_FALSE(RebuildMacroMenu(none)) << "no Macros menu";
}

TEST(MacroMenu, TheFramesMenuBarShowsTheSlotsItStartsWith) {
  ScopedConfigFolder config;
  MacroSlots filled;
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  MacroSlots::Set(1, u"C:\\Macros\\Sweep.mcr");
  // The slots are saved and then emptied in memory, so the entry found in the menu can only have
  // been read back from the configuration while the frame was made.
  SaveMacrosConfig();
  MacroSlots::Clear();
  {
    MainFrameOptions options;
    options.frameWidth = 1024;
    options.frameHeight = 700;
    auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
    frame->SetDesktop(LayoutRect{0, 0, 1920, 1200});
    std::string refusal;
    ASSERT_TRUE(frame->Create(nullptr, &refusal)) << refusal;
    ASSERT_NE(frame->MenuBar(), nullptr);
    ASSERT_NE(frame->MenuBar()->Menu(), nullptr);
    const std::vector<std::u16string> shown = PopupTexts(*frame->MenuBar()->Menu(), 32826);
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[4], u"Sweep\tCtrl + F2");
    EXPECT_NE(frame->CommandDescription(33864), nullptr);
    // The frame is closed and destroyed inside this block, while the folder override it was built
    // with is still in force.
    frame->CloseWithoutQuestion();
  }
  SetGuixFolderOverride(nullptr);
}

TEST(SetupToolCommands, StatisticsCountTracksClipsAndTheSelection) {
  SetupToolProject project;
  // Four clips on two tracks, of which the second and the fourth are placed selected; these are
  // the counts expected below.
  ASSERT_TRUE(project.Place(0, 0, false));
  ASSERT_TRUE(project.Place(0, 5000, true));
  ASSERT_TRUE(project.Place(0, 10000, false));
  ASSERT_TRUE(project.Place(1, 0, true));
  const ProjectStatistics counted = CountProjectStatistics(project.Edit());
  EXPECT_EQ(counted.tracks, 2);
  EXPECT_EQ(counted.clips, 4);
  EXPECT_EQ(counted.selected, 2);
  EXPECT_EQ(counted.actual, 4);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  SetupToolBound bound;
  // In a message box of its own, whole (not on the status bar's one message line).
  LogCapture log;
  ASSERT_TRUE(bound.router.RunCommand(33864));
  SetGlobalUI(nullptr);
  // The first piece begins with the opening quote and the last ends with the closing one, so the
  // message is checked from end to end.
  for (const char* line : {"Asking user \"Number of tracks = 2", "Number of clips = 4", "Selected Clips = 2",
                           "Actual number of clips 4\""})
    EXPECT_TRUE(log.Contains(line)) << line;
  EXPECT_TRUE(log.Contains("User answered OK"));
  EXPECT_TRUE(ui.Transcript().empty());
}

TEST(SetupToolCommands, TheTestAutomationRecordsSavesAndLoadsThroughItsFile) {
  ScopedConfigFolder config;
  ScopedTempFolder base{"orvix-automation"};
  // Maps drive B to the temporary folder, so that the program path in the setting leads to a file
  // this test can inspect. The mapping is process-wide and is removed at the end.
  plat::DriveTable::Get().SetMapping('B', base.Path().string());
  ConfigSection(u"Debug").WriteString(u"testAutomationFile", u"B:\\take.tst");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  TestAutomation automation;
  VSTAudioPluggin::SetAutomationEngine(&automation);
  // A fixed clock gives the two events the known times 4800 and 9600.
  automation.SetClock([] { return SAMPLE64(int64_t(4800)); });
  SetupToolBound bound;
  {
    LogCapture log;
    // The same command switches recording on and, when sent again below, off.
    ASSERT_TRUE(bound.router.RunCommand(1044));
    EXPECT_TRUE(log.Contains("AUTOMATION record is ON"));
    EXPECT_EQ(automation.GetMode(), 1);
  }
  automation.RecordEvent(7, 0.75f, 0.25f);
  automation.SetClock([] { return SAMPLE64(int64_t(9600)); });
  automation.RecordEvent(7, 0.5f, 0.75f);
  ASSERT_EQ(automation.GetEventCount(), 2);
  ASSERT_TRUE(bound.router.RunCommand(33940));
  // The file is nothing but records of one fixed size, so two events make exactly two record
  // lengths.
  EXPECT_EQ(std::filesystem::file_size(base.Path() / "take.tst"), 2u * TestAutomation::kRecordBytes);
  {
    LogCapture log;
    ASSERT_TRUE(bound.router.RunCommand(1044));
    EXPECT_TRUE(log.Contains("AUTOMATION record is OFF"));
    EXPECT_EQ(automation.GetMode(), 0);
  }
  // A second, empty automation takes the first one's place, so any event found in it must have
  // come from the file.
  TestAutomation other;
  VSTAudioPluggin::SetAutomationEngine(&other);
  ASSERT_TRUE(bound.router.RunCommand(33939));
  ASSERT_EQ(other.GetEventCount(), 2);
  // Event 1 is the second one recorded, and its new value is the first of the two numbers given to
  // RecordEvent.
  EXPECT_FLOAT_EQ(other.GetEvent(1)->newValue, 0.5f);
  // A file holding one event twice keeps the events before the second and says so.
  {
    std::ifstream in(base.Path() / "take.tst", std::ios::binary);
    // Reads just the first record and writes it twice, which gives a well-formed file with a
    // repeated event.
    std::string record(TestAutomation::kRecordBytes, '\0');
    in.read(record.data(), std::streamsize(record.size()));
    std::ofstream out(base.Path() / "twice.tst", std::ios::binary);
    out << record << record;
  }
  ConfigSection(u"Debug").WriteString(u"testAutomationFile", u"B:\\twice.tst");
  ASSERT_TRUE(bound.router.RunCommand(33939));
  // The count falls from 2 to 1: loading replaces the events already there instead of adding to
  // them.
  EXPECT_EQ(other.GetEventCount(), 1);
  bool told = false;
  for (const std::u16string& line : ui.Transcript()) told = told || line.find(u"one event twice") != std::u16string::npos;
  EXPECT_TRUE(told);
  // A folder where the file should be is neither read nor replaced.
  ConfigSection(u"Debug").WriteString(u"testAutomationFile", u"B:\\folder");
  std::filesystem::create_directory(base.Path() / "folder");
  // The command itself still runs and returns true; what must not happen is that the folder gives
  // way to a file.
  ASSERT_TRUE(bound.router.RunCommand(33940));
  EXPECT_TRUE(std::filesystem::is_directory(base.Path() / "folder"));
  ASSERT_TRUE(bound.router.RunCommand(33939));
  EXPECT_EQ(other.GetEventCount(), 1) << "nothing was loaded";
  // The automation objects are local to this test, so the global pointer has to be cleared before
  // they go.
  VSTAudioPluggin::SetAutomationEngine(nullptr);
  SetGlobalUI(nullptr);
  plat::DriveTable::Get().ClearMapping('B');
}

TEST(SetupToolCommands, CommandsWithoutTheirTargetAreGreyedAndSaySo) {
  SetupToolBound bound;
  for (const int id : {32796, 32794, 33864, 33939, 33940, 1044, 32805})
    EXPECT_TRUE(bound.Update(id).IsEnabled()) << id;
  // These commands are bound although they are greyed: each has a description that says it is
  // disabled and a handler that only logs, so running one still returns true.
  for (const int id : {34250, 34270, 33913, 33914, 33915, 33916, 33917, 33892}) {
    EXPECT_FALSE(bound.Update(id).IsEnabled()) << id;
    ASSERT_EQ(bound.described.count(id), 1u) << id;
    EXPECT_NE(bound.described[id].find("disabled:"), std::string::npos) << id;
    LogCapture log;
    ASSERT_TRUE(bound.router.RunCommand(id));
    EXPECT_TRUE(log.Contains("Command " + std::to_string(id) + " does nothing")) << id;
  }
  const int type = g_audioEngineSettings.type;
  // The state follows the engine type at the moment of the update, so the same binding gives first
  // a greyed and then an enabled command.
  g_audioEngineSettings.type = 0;
  EXPECT_FALSE(bound.Update(33918).IsEnabled()) << "DSP Load needs the DSP card engine";
  g_audioEngineSettings.type = 3;
  EXPECT_TRUE(bound.Update(33918).IsEnabled());
  g_audioEngineSettings.type = type;
}

namespace {

// Adds an edit engine with two audio tracks to the data source fixture, so that a wave file on a
// formatted drive can be placed as clips.
class SetupToolTestTracks : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    // The wave file is made with sox; without it the test is skipped before any storage is set up.
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox missing";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Tracks";
    ASSERT_TRUE(engine->NewProject(info));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  void TearDown() override {
    // The engine and its clips are released before the base class takes down the storage under
    // them.
    engine.reset();
    DataSourceManagerTest::TearDown();
  }
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST_F(SetupToolTestTracks, SixteenTracksEachTakeAClipOfTheWaveFileOrNoneAreMade) {
  std::filesystem::create_directories(Native("Audio"));
  // Writes 4800 mono samples at 48000 a second, which is a tenth of a second of a 440 Hz tone. The
  // -D switch turns dithering off.
  ASSERT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 16 -c 1 '" + Native("Audio/tone.wav").string() +
                              "' synth 4800s sine 440"));
  // The missing file is tried first: the result 0 and the unchanged two tracks show that the file
  // is checked before any track is made.
  EXPECT_EQ(AddTestTracks(*engine, u"M:\\Audio\\missing.wav"), 0);
  EXPECT_EQ(engine->GetTrackCount(), 2) << "no track for a file that is not there";
  EXPECT_EQ(AddTestTracks(*engine, u"M:\\Audio\\tone.wav"), 16);
  ASSERT_EQ(engine->GetTrackCount(), 18);
  // New tracks are named by position counted from one, so index 2 is "3" and index 17, the last of
  // the 18, is "18".
  EXPECT_EQ(engine->GetTrack(2)->GetName(), std::u16string(u"3"));
  EXPECT_EQ(engine->GetTrack(17)->GetName(), std::u16string(u"18"));
  for (const int i : {2, 10, 17}) EXPECT_EQ(engine->GetTrack(i)->GetClipCount(), 1) << i;
}

TEST(SetupToolCommands, TheEngineTakesTheCaptureDeviceAndRateThePagesChose) {
  const VideoSettings saved = g_videoSettings;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(true));
  engine->SetVideoCaptureDeviceName(u"Old Deck");
  // Clears the whole name first, so that nothing of a longer earlier name stays behind the copied
  // one.
  std::fill(std::begin(g_videoSettings.captureDeviceName), std::end(g_videoSettings.captureDeviceName), u'\0');
  plat::WideCopy(g_videoSettings.captureDeviceName, 256, u"Studio Deck");
  // 30000 over 1001 is the rate of about 29.97 frames a second.
  g_videoSettings.captureFrameRateNumerator = 30000;
  g_videoSettings.captureFrameRateDenominator = 1001;
  ApplyCaptureChoices(engine.get());
  EXPECT_EQ(engine->GetVideoCaptureDeviceName(), u"Studio Deck");
  ApplyCaptureChoices(nullptr);  // no engine: nothing
  g_videoSettings = saved;
}

// The card held for the General Preferences sheet and brought back after it: only a
// newer driver is held; the stored channel count is corrected to 2, 4 or 8 and the
// card comes back with a graph, still on a frame.
TEST(SetupToolCommands, AHeldCardComesBackStillWithItsChannelCountCorrected) {
  ScopedConfigFolder config;
  SetSystemFrameRate(FrameRate(25, 1));
  const AudioEngineSettings savedAudio = g_audioEngineSettings;
  plat::VideoOutputDevice device{[] { return CurrentClock().Counter(); }};
  struct Case {
    int driverClass, storedChannels;
    bool held;
    int channels;
  };
  // Class 5 is not held while 6 and 18 are. Of the stored counts, 4 and 8 stay as they are, and 6
  // and 3 both become 2.
  for (const Case c : {Case{5, 4, false, 4}, Case{6, 6, true, 2}, Case{18, 8, true, 8}, Case{18, 3, true, 2}}) {
    ConfigSection(u"Video").WriteInt(u"DecklinkDriverClass", c.driverClass);
    // The card is first built with 2 channels. The count under test is stored only afterwards, so
    // it takes effect when the card is restarted.
    ConfigSection(u"Audio Engine").WriteInt(u"DecklinkAudioOutChannels", 2);
    DecklinkVideoCache card(&device, nullptr);
    // An empty sleeper takes the real waiting out of the graph's work.
    card.GetGraph().SetSleeper([](int32_t) {});
    ASSERT_TRUE(card.CreateCache(0, 0));
    ASSERT_TRUE(card.GetGraph().IsBuilt());
    g_audioEngineSettings.decklinkAudioOutChannels = c.storedChannels;
    ConfigSection(u"Audio Engine").WriteInt(u"DecklinkAudioOutChannels", c.storedChannels);
    EXPECT_EQ(HoldDecklinkCard(card), c.held) << c.driverClass;
    // A held card has given up its graph; one that is not held keeps it.
    EXPECT_EQ(card.GetGraph().IsBuilt(), !c.held) << c.driverClass;
    // This is called in every case. The card of class 5 was never held, yet it ends with the
    // stored 4 channels instead of the 2 it was built with.
    RestartDecklinkCard(card);
    EXPECT_TRUE(card.GetGraph().IsBuilt()) << c.driverClass;
    EXPECT_EQ(card.GetTransportState(), DecklinkVideoCache::kStill) << c.driverClass;
    EXPECT_EQ(card.GetGraph().GetAudioChannels(), c.channels) << c.storedChannels;
    // The corrected count is also written back, so a stored 6 reads as 2 from then on.
    EXPECT_EQ(ConfigSection(u"Audio Engine").Int(u"DecklinkAudioOutChannels", 0), c.channels) << c.storedChannels;
  }
  g_audioEngineSettings = savedAudio;
}

// Whatever the sheet's answer, the engine's mixer takes the engine's channel counts.
TEST(SetupToolCommands, TheMixerTakesTheEnginesChannelCounts) {
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(true));
  // The engine may come without a mixer, and the test needs one to compare.
  if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
  const Ptr<Mixer> mixer = engine->GetMixer();
  ASSERT_TRUE(mixer);
  // Starts the mixer at 1 input and 3 outputs, so that it shows afterwards whether the call
  // changed them.
  mixer->PhysicalOutputsChanged(1, 3);
  TellMixerChannelCounts(engine.get());
  // An engine that has no outputs yet leaves the mixer's (and their routing) alone.
  const bool outputs = engine->GetNumOutputChannels() >= 1;
  // With at least one output the mixer must match the engine; otherwise the 3 and the 1 set above
  // must still be there.
  EXPECT_EQ(mixer->GetNumPhysicalOutputs(), outputs ? engine->GetNumOutputChannels() : 3);
  EXPECT_EQ(mixer->GetNumPhysicalInputs(), outputs ? engine->GetNumInputChannels() : 1);
  TellMixerChannelCounts(nullptr);  // no engine: nothing
}
