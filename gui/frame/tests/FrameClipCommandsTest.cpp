// The frame's clip colour, threshold prompts, media rescan, project folder and Reelcase
// stop, and the exit without a window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/FrameCoreRules.h"
#include "gui/frame/GuiSession.h"
#include "gui/frame/HeldKeys.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/MessagePreFilter.h"
#include "gui/frame/CTrackView.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/frame/tests/FrameTestWindow.h"
#include "gui/views/CTimecodeDisplay.h"
#include "mixer/StudioModelEditAdapter.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

namespace fs = std::filesystem;

/// A project of two audio tracks, each with a clip from sample 0 to 48000.
class ClipCmdProject {
 public:
  // The adapter, the edit engine and the user interface are installed as plain pointers to members
  // of this object, before the project is made. The destructor has to take them out again.
  ClipCmdProject() : m_studio(MakeStudioModelEditAdapter()) {
    EditEngineStudio::Install(m_studio.get());
    EditEngine::Install(&m_edit);
    SetGlobalUI(&ui);
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Clips";
    // At this rate each clip lasts one second, and the lead-in test can expect 96000 samples for
    // two seconds.
    info->sampleRateNumerator = 48000;
    m_edit.NewProject(info);
    for (int i = 0; i < 2; ++i) {
      m_edit.AddTrack(Ptr<VTrack>(new AudioTrack()));
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetStart(SAMPLE64(int64_t(0)));
      clip->SetDuration(SAMPLE64(int64_t(48000)));
      clip->SetName(u"Take");
      // Each track's clip gets its own media id, 40 or 41, so a test can tell which clip it found
      // after a rescan.
      clip->SetStoredMediaGuid(MediaGuid(1, 40 + i));
      clip->SetColour(0xFF102030u);
      m_edit.GetTrack(i)->AddClipOnTop(Ptr<VClip>(clip), true);
    }
  }
  // Runs before the members are destroyed, so no global pointer is left to an engine or interface
  // that is gone. The order is the reverse of the constructor's.
  ~ClipCmdProject() {
    SetGlobalUI(nullptr);
    EditEngine::Install(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  EditEngine& Edit() { return m_edit; }
  HeadlessUI ui;

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
  EditEngine m_edit;
};

using ClipCmdSettings = frame_test::FrameTestSettings;

std::unique_ptr<CMainFrame> MakeClipCmdFrame() { return frame_test::MakeTestFrame(); }

/// The ring engine on its simulated device, with its mixer, as the program's engine.
class ClipCmdEngine {
 public:
  // The sample rate and the command line are set before the engine is made and started. Declare
  // this before the frame, so that the frame is destroyed while the engine still exists.
  ClipCmdEngine() {
    SetSystemSampleRate(48000, 1);
    SetConfigCommandLine(u"orvixzet -NSD");
    engine = Ptr<VAVEngine>(new DirectSoundAudioEngine(true));
    started = engine->Start();
    // A mixer is made only when starting the engine left none, since the threshold test needs one
    // either way.
    if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
    SetTheAudioEngine(engine);
  }
  // The global reference is dropped before the engine stops, and Stop is called only if Start
  // succeeded.
  ~ClipCmdEngine() {
    SetTheAudioEngine(Ptr<VAVEngine>());
    if (started) engine->Stop();
    SetConfigCommandLine(u"");
  }
  Ptr<VAVEngine> engine;
  bool started = false;
};

// Looks for a whole line, prefix such as "warning: " included, anywhere in the transcript; order
// and repeats are not checked.
bool SawTranscript(const HeadlessUI& ui, const std::u16string& line) {
  for (const std::u16string& l : ui.Transcript())
    if (l == line) return true;
  return false;
}

}  // namespace

TEST(FrameCoreRules, ColoursThresholdsAndTheProjectsFolder) {
  // The chooser's pure red is stored opaque, the channels in ARGB order.
  EXPECT_EQ(ClipColourFromRgb(255, 0, 0), 0xFFFF0000u);
  // Three different channel values show that none are swapped, which pure red alone would not show
  // for green and blue.
  EXPECT_EQ(ClipColourFromRgb(0x12, 0x34, 0x56), 0xFF123456u);
  // The threshold prompts: hundredths, truncated towards zero.
  EXPECT_EQ(ThresholdPromptValue(0.2f), 20);
  // 0.199 gives 19.9 hundredths and is cut to 19, where rounding would give 20.
  EXPECT_EQ(ThresholdPromptValue(0.199f), 19);
  // -1.5 hundredths becomes -1; rounding down would give -2.
  EXPECT_EQ(ThresholdPromptValue(-0.015f), -1);
  EXPECT_FLOAT_EQ(ThresholdFromPrompt(35), 0.35f);

  // The process id keeps runs at the same time apart, and the blank in the name is part of what is
  // tested.
  const fs::path folder = fs::temp_directory_path() / ("orvix folder " + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "My Project.prj").string();
  struct Case {
    bool info;
    std::u16string path;
    std::string native;
    std::string folder;
    std::u16string warning;
  };
  // Each refused row gets one step further than the row above: no project info, no path, no native
  // path, a folder that does not exist. The last row passes them all.
  const Case cases[] = {
      {false, u"", "", "", u"Error - no project info"},
      {true, u"", "", "", u"Project is not associated with a filename"},
      {true, u"P:\\x.prj", "", "", u"The project's folder is on no drive of this machine"},
      {true, u"Z:\\nowhere\\x.prj", "/nowhere-at-all/x.prj", "", u"The project's folder does not exist"},
      // A folder with blanks goes as one argument, as it stands.
      {true, u"Z:\\tmp\\My Project.prj", file, folder.string(), u""},
  };
  for (const Case& c : cases) {
    const ProjectFolderChoice choice = ProjectFolderToShow(c.info, c.path, c.native);
    // Either the folder or the warning is filled, never both, in each of these rows.
    EXPECT_EQ(choice.folder, c.folder) << c.native;
    EXPECT_EQ(choice.warning, c.warning) << c.native;
  }
  fs::remove_all(folder);
}

TEST(FrameCoreRules, AnExitWithoutAWindowNeverLosesTheEdits) {
  struct Case {
    // In order, as the rows below use them: there are edits to keep, the project is read-only, it
    // has a file, and no task holds the save.
    WindowlessExitFacts facts;
    bool saves;
    WindowlessExit want;
    int saveCalls;
  };
  const Case cases[] = {
      {{false, false, false, true}, true, WindowlessExit::Exit, 0},          // nothing to keep
      {{true, false, true, true}, true, WindowlessExit::SavedThenExit, 1},   // saved, then away
      {{true, false, true, true}, false, WindowlessExit::Refused, 1},        // the save failed
      {{true, true, true, true}, true, WindowlessExit::Refused, 0},          // read-only
      {{true, false, false, true}, true, WindowlessExit::Refused, 0},        // never saved to a file
      {{true, false, true, false}, true, WindowlessExit::Refused, 0},        // tasks hold the save
  };
  for (const Case& c : cases) {
    int calls = 0;
    const bool saves = c.saves;
    // The comma expression counts the call and then returns the row's save result. The count shows
    // that a refusal decided from the facts alone never tries to save.
    EXPECT_EQ(DecideWindowlessExit(c.facts, [&calls, saves] { return ++calls, saves; }), c.want);
    EXPECT_EQ(calls, c.saveCalls);
  }
}

TEST(ReelcaseStopper, StopsAtAReelsEndOnceAPassAndInchesOnToTheProgrammedStop) {
  ReelcaseStopper stopper;
  ReelcaseStopper::Facts f;
  f.playing = true;
  f.playStartMs = 1000;
  f.nowMs = 1200;  // play started 200 ms ago: too soon
  f.currentFrame = 96;
  f.topClipKind = 1;
  f.topClipEndFrame = 100;
  EXPECT_EQ(stopper.Next(f).kind, ReelcaseStopper::Step::Kind::None);
  // Now 400 ms into the pass, with frame 96 four frames before the clip's end at 100, so the stop
  // is asked for.
  f.nowMs = 1400;
  ReelcaseStopper::Step step = stopper.Next(f);
  EXPECT_EQ(step.kind, ReelcaseStopper::Step::Kind::Stop);
  EXPECT_EQ(step.log, "Orvix Reelcase - Stopping");
  // The end frame is exclusive, so the stop is programmed on the clip's last frame, 100 - 1 = 99.
  EXPECT_EQ(stopper.ProgrammedStop(), 99);
  // The transport runs down: the same pass asks for no second stop.
  f.nowMs = 1450;
  f.currentFrame = 97;
  EXPECT_EQ(stopper.Next(f).kind, ReelcaseStopper::Step::Kind::None);
  // Stopped three frames short: without "-inch" it stays there.
  f.playing = false;
  f.currentFrame = 96;
  f.nowMs = 1500;
  EXPECT_EQ(stopper.Next(f).kind, ReelcaseStopper::Step::Kind::None);
  // With "-inch" it creeps on a frame each 50 ms tick until it stands on frame 99.
  f.inch = true;
  std::vector<int32_t> located;
  // Three steps are needed from 96 to 99. The spare ticks show that nothing more is asked once the
  // programmed frame is reached.
  for (int tick = 0; tick < 10; ++tick) {
    f.nowMs += 50;
    step = stopper.Next(f);
    if (step.kind == ReelcaseStopper::Step::Kind::LocateTo) {
      // Searching backwards from position 0 makes this a test of the prefix alone.
      EXPECT_EQ(step.log.rfind("Programmed stop: ", 0), 0u) << step.log;
      located.push_back(step.frame);
      // Plays the part of the transport: the stopper learns of the move only through the facts of
      // the next tick.
      f.currentFrame = step.frame;
    }
  }
  EXPECT_EQ(located, (std::vector<int32_t>{97, 98, 99}));

  // A picture clip far from its end, a locator two frames on: stopped for the locator.
  ReelcaseStopper locators;
  // A new stopper with new facts, so the stop already made in the pass above cannot hold this one
  // back.
  ReelcaseStopper::Facts g;
  g.playing = true;
  g.playStartMs = 0;
  g.nowMs = 5000;
  g.currentFrame = 500;
  g.topClipKind = 1;
  g.topClipEndFrame = 900;
  // Locator 100 is already behind the play head and 600 is far ahead, so 505 is the one that
  // counts.
  g.locatorFrames = {100, 505, 600};
  EXPECT_EQ(locators.Next(g).kind, ReelcaseStopper::Step::Kind::None);  // 5 frames on: not yet
  g.currentFrame = 503;
  step = locators.Next(g);
  EXPECT_EQ(step.kind, ReelcaseStopper::Step::Kind::Stop);
  EXPECT_EQ(step.log, "Orvix Reelcase - Stopping because of locator");
  // A locator is itself the stop frame, unlike a clip's end, where the stop is one frame earlier.
  EXPECT_EQ(locators.ProgrammedStop(), 505);
  // An audio clip's end stops nothing.
  ReelcaseStopper audio;
  g.locatorFrames.clear();
  g.topClipKind = 2;
  // The end is one frame past the current 503 and the locators are cleared, so only the clip's
  // kind can prevent the stop.
  g.topClipEndFrame = 504;
  EXPECT_EQ(audio.Next(g).kind, ReelcaseStopper::Step::Kind::None);
}

TEST(FrameClipCommands, SetColourColoursEveryClipAtThePlayHead) {
  // Settings, project and frame are declared in this order so that the frame is destroyed first,
  // while the settings and engines it was made under are still in place.
  ClipCmdSettings settings;
  ClipCmdProject project;
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  std::vector<uint32_t> offered;
  // Stands in for the colour dialog, which would wait for a user. It records the colour offered
  // and answers pure red.
  frame->SetColourChooser([&offered](uint32_t rgb) -> std::optional<uint32_t> {
    offered.push_back(rgb);
    return 0xFF0000u;
  });
  frame->Router()->RunCommand(CMainFrame::kSetColourCommand);
  // One question serves both clips, and the stored 0xFF102030 is offered without its alpha byte.
  ASSERT_EQ(offered, std::vector<uint32_t>{0x102030u});
  for (int i = 0; i < 2; ++i) {
    const Ptr<VTrack> track = project.Edit().GetTrack(i);
    // Sample 100 lies well inside the clip, which runs from 0 to 48000.
    const Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(100)));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetColour(), 0xFFFF0000u) << i;
  }
  // Cancelled: nothing changes.
  frame->SetColourChooser([](uint32_t) { return std::optional<uint32_t>(); });
  frame->Router()->RunCommand(CMainFrame::kSetColourCommand);
  EXPECT_EQ(project.Edit().GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(100)))->GetColour(), 0xFFFF0000u);
  frame->CloseWithoutQuestion();
}

TEST(FrameClipCommands, ThresholdPromptsSetTheMixersLevelsAndTimes) {
  ClipCmdSettings settings;
  ClipCmdProject project;
  ClipCmdEngine engine;
  ASSERT_TRUE(engine.engine->GetMixer());
  const Ptr<Mixer> mixer = engine.engine->GetMixer();
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  // The answer is queued first, because the command asks for it while it runs.
  project.ui.PushAnswer(u"35");
  frame->Router()->RunCommand(33887);
  EXPECT_FLOAT_EQ(mixer->GetTriggerOnThreshold(), 0.35f);
  // The Out level still stands at 0.2, so the first prompt changed the In level alone.
  EXPECT_FLOAT_EQ(mixer->GetTriggerOffThreshold(), 0.2f);
  project.ui.PushAnswer(u"7");
  frame->Router()->RunCommand(33889);
  EXPECT_FLOAT_EQ(mixer->GetTriggerOffThreshold(), 0.07f);
  // Outside 0 to 100, or cancelled: the level stays.
  project.ui.PushAnswer(u"101");
  frame->Router()->RunCommand(33887);
  project.ui.PushAnswer(u"cancel");
  frame->Router()->RunCommand(33887);
  // Checked after both refused prompts, so neither 101 nor the cancel may have touched the level.
  EXPECT_FLOAT_EQ(mixer->GetTriggerOnThreshold(), 0.35f);
  EXPECT_TRUE(SawTranscript(project.ui, u"integer: Enter the new threshold In Level (db)"));
  EXPECT_TRUE(SawTranscript(project.ui, u"integer: Enter the new threshold Out Level (db)"));

  // Lead-in and tail-out: times of the project's day.
  project.ui.PushAnswer(u"00:00:02:00");
  frame->Router()->RunCommand(33888);
  // Two seconds at 48000 samples a second.
  EXPECT_EQ(mixer->GetPreRollLength().GetSamples(), 96000.0);
  project.ui.PushAnswer(u"00:00:03:00");
  frame->Router()->RunCommand(33891);
  EXPECT_EQ(mixer->GetPostRollLength().GetSamples(), 144000.0);
  // A lead-in of over a minute would be held in memory for every armed input: refused.
  project.ui.PushAnswer(u"00:02:00:00");
  frame->Router()->RunCommand(33888);
  EXPECT_EQ(mixer->GetPreRollLength().GetSamples(), 96000.0);
  EXPECT_TRUE(SawTranscript(project.ui, u"warning: The lead in time can be at most 60 seconds"));
  frame->CloseWithoutQuestion();
}

TEST(FrameClipCommands, RescanKeepsTheProjectsFileAndStateAndLocalizeIsOffWhenReadOnly) {
  // The rescan's scratch project goes in the base folder's Temp: a base folder of its own,
  // given back as it was.
  struct OwnBase {
    ScopedTempFolder folder;
    // Read while the members are initialised, before the constructor's body changes the base
    // folder. The destructor's body puts it back before the temporary folder goes.
    std::u16string previous = GetBaseFolder();
    OwnBase() {
      fs::create_directories(folder.Path() / "Temp");
      SetBaseDirectory(NativeToProgramPath(folder.Path().string()).c_str());
    }
    ~OwnBase() { SetBaseDirectory(previous.c_str()); }
  } base;
  ClipCmdSettings settings;
  ClipCmdProject project;
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  EditEngine& edit = project.Edit();
  edit.SetProjectPath(u"Z:\\tmp\\Rescan Me.prj");
  // Marked as modified beforehand, so that a rescan that reset the flag would be noticed below.
  edit.GetEditProject(-1)->modified = 1;
  LogCapture log;
  frame->Router()->RunCommand(CMainFrame::kRescanMediaCommand);
  EXPECT_TRUE(log.Contains("Rescan Media has been pressed"));
  EXPECT_TRUE(log.Contains("CMainFrame::ReattachAllMedia: media looked up again")) << log.Text();
  EXPECT_EQ(edit.GetTrackCount(), 2);
  EXPECT_EQ(edit.GetProjectPath(), std::u16string(u"Z:\\tmp\\Rescan Me.prj"));
  EXPECT_EQ(edit.GetEditProject(-1)->modified, 1);
  const Ptr<VClip> clip = edit.GetTrack(1)->GetTopLayeredClip(SAMPLE64(int64_t(100)));
  ASSERT_TRUE(clip);
  // Track 1 was given media id 40 + 1, so the clip came back on its own track with its own media.
  EXPECT_EQ(clip->GetMediaGuid(), MediaGuid(1, 41));
  // The scratch project must be gone once the rescan is over.
  EXPECT_FALSE(fs::exists(plat::ToNativePath(std::u16string(GetTempFolder(u"tempFile.prj")))));

  CmdUI localize(CMainFrame::kLocalizeAudioCommand, true, false);
  frame->Router()->UpdateCommandUI(localize);
  EXPECT_TRUE(localize.IsEnabled());
  edit.SetProjectReadOnly(true);
  // A new object for the second query, so the answer cannot be left over from the first.
  CmdUI readOnly(CMainFrame::kLocalizeAudioCommand, true, false);
  frame->Router()->UpdateCommandUI(readOnly);
  EXPECT_FALSE(readOnly.IsEnabled());
  edit.SetProjectReadOnly(false);
  frame->CloseWithoutQuestion();
}

TEST(FrameClipCommands, TheProjectsFolderOpensInTheFileManagerByArgument) {
  ClipCmdSettings settings;
  ClipCmdProject project;
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  std::vector<std::pair<std::string, std::string>> started;
  // Records the call in place of starting a file manager, and reports success.
  frame->SetFolderViewer([&started](const std::string& program, const std::string& folder) {
    started.emplace_back(program, folder);
    return true;
  });
  // Never saved: told so, nothing started.
  frame->Router()->RunCommand(CMainFrame::kShowProjectFolderCommand);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(SawTranscript(project.ui, u"warning: Project is not associated with a filename"));
  // Blanks, a semicolon and "$(x)" mean something to a shell; the name must reach the viewer
  // unchanged, as one string.
  const fs::path folder = fs::temp_directory_path() / ("orvix shown; $(x) " + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Gives the project a Windows path on drive Z, for example /tmp/a as Z:\\tmp\\a. Only the folder
  // is created, not the project file, as the folder is all that gets shown.
  std::string windowsPath = "Z:" + (folder / "A Project.prj").string();
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  project.Edit().SetProjectPath(plat::Utf8ToUtf16(windowsPath).c_str());
  frame->Router()->RunCommand(CMainFrame::kShowProjectFolderCommand);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, CMainFrame::kFolderViewer);
  EXPECT_EQ(started[0].second, folder.string());
  fs::remove_all(folder);
  frame->CloseWithoutQuestion();
}

TEST(FrameClipCommands, TheTimecodeDisplayGoesWhenToggledOffAndComesBackNew) {
  ClipCmdSettings settings;
  ClipCmdProject project;
  // Set after the settings object has turned video mode off and before the frame is made. That
  // object's destructor restores the old value.
  g_globalSetupSettings.inVideoMode = true;
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  // Searches the frame's children afresh on each call, so no pointer is kept to a display that a
  // toggle has destroyed.
  const auto displays = [&frame] { return frame->findChildren<CTimecodeDisplay*>(); };
  ASSERT_TRUE(displays().isEmpty());
  constexpr int kTimecodeDisplay = 34059;
  frame->Router()->RunCommand(kTimecodeDisplay);
  ASSERT_EQ(displays().size(), 1);
  CmdUI shown(kTimecodeDisplay, true, false);
  frame->Router()->UpdateCommandUI(shown);
  EXPECT_TRUE(shown.IsChecked());
  frame->Router()->RunCommand(kTimecodeDisplay);
  // Hidden children would still be found, so an empty list means the display is really gone.
  EXPECT_TRUE(displays().isEmpty());
  CmdUI gone(kTimecodeDisplay, true, false);
  frame->Router()->UpdateCommandUI(gone);
  EXPECT_FALSE(gone.IsChecked());
  frame->Router()->RunCommand(kTimecodeDisplay);
  ASSERT_EQ(displays().size(), 1);
  EXPECT_TRUE(displays().front()->isVisible());
  frame->CloseWithoutQuestion();
}

TEST(FrameClipCommands, StepKeysWithMHeldZoomAndWithTHeldMoveByAFortiethOfTheView) {
  ClipCmdSettings settings;
  ClipCmdProject project;
  ClipCmdEngine engine;
  std::unique_ptr<CMainFrame> frame = MakeClipCmdFrame();
  // The view must exist before the step keys are tried, as its width and play position are what
  // they are measured by.
  TrackViewArea* area = ShowTrackView(project.Edit());
  ASSERT_NE(area, nullptr);
  CTrackView& view = area->View();
  // The pre-filter sees the letter go down and come up.
  MessagePreFilter filter;
  // Installed on the application, the filter sees key events before the widget they are sent to.
  // It is a local object and is removed before the test ends.
  qApp->installEventFilter(&filter);
  QTest::keyPress(frame.get(), Qt::Key_M);
  EXPECT_TRUE(IsKeyHeld('M'));
  const double before = view.GetViewWidth().GetSamples();
  frame->Router()->RunCommand(34128);  // Ctrl+.
  // With M held the step widens the view by a fifth; one sample of tolerance allows for rounding.
  EXPECT_NEAR(view.GetViewWidth().GetSamples(), before * 1.2, 1.0);
  QTest::keyRelease(frame.get(), Qt::Key_M);
  EXPECT_FALSE(IsKeyHeld('M'));

  // Keeps the text of each action posted while it is registered, so the move can be checked
  // without the engine carrying it out.
  struct Posted : ActionsMediator {
    std::vector<std::string> texts;
    void OnAction(Ptr<Action> action) override { texts.push_back(ActionText(*action)); }
  } posted;
  Actions::GetInstance().AddMediator(&posted);
  QTest::keyPress(frame.get(), Qt::Key_T);
  // Width and position are read before the command, because the expected target is worked out from
  // them.
  const double width = view.GetViewWidth().GetSamples();
  const SAMPLE64 from = view.GetPlayPosition();
  // The same command as with M; only the held letter makes it move instead of zoom.
  frame->Router()->RunCommand(34128);
  QTest::keyRelease(frame.get(), Qt::Key_T);
  Actions::GetInstance().RemoveMediator(&posted);
  qApp->removeEventFilter(&filter);
  ASSERT_EQ(posted.texts.size(), 1u);
  // 20 / 800 is a fortieth: a view 80000 samples wide would move by 2000. The result is rounded to
  // whole samples.
  const SAMPLE64 to = from + SAMPLE64(int64_t(std::round(width * 20.0 / 800.0)));
  // Only the start of the text is compared, the action and its target position; whatever follows
  // is left open.
  EXPECT_EQ(posted.texts[0].rfind("Locate(133) " + plat::Utf16ToUtf8(to.ToString()), 0), 0u) << posted.texts[0];
  EXPECT_FALSE(IsKeyHeld('T'));
  frame->CloseWithoutQuestion();
}
