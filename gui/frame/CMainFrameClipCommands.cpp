// More of the main frame's own commands: the clip colour, the threshold recording's
// prompts, the media rescan, the read-only state of "Localize Audio", showing the
// project's folder, and two steps of the frame's tick: the Reelcase programmed stop and
// the reset of an immediate ADR cue the play head has passed.
#include <QColorDialog>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "engines/GenericActionHandler.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/EditorToolWindows.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/FrameCoreRules.h"
#include "gui/frame/MainFrameWorkers.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/Locator.h"

namespace {

// Gives null both when no audio engine runs and when the engine has no mixer, so callers need a
// single test before they touch a level or a length.
Ptr<Mixer> ClipCommandsMixer() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetMixer() : Ptr<Mixer>();
}

// The engine's clock comes first, then the edit engine's time, and 0 when neither exists, so a
// caller gets a time in every state of the program.
SAMPLE64 ClipCommandsNow() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine) return engine->GetCurrentTimeValue();
  EditEngine* edit = EditEngine::Get();
  return edit != nullptr ? edit->GetCurrentTime() : SAMPLE64(int64_t(0));
}

// The result tells only whether the process was started. It runs detached, so a failure of the
// file manager after that is not seen here.
bool StartFolderViewer(const std::string& program, const std::string& folder) {
  // An argument list, never a shell: the folder's name is passed as it stands.
  return QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(folder)});
}

}  // namespace

// The router must exist before this runs. The handlers look up the engine, mixer and project when
// their command is run, so none of these has to exist at binding time.
void CMainFrame::BindClipCommands() {
  CommandRouter& router = *Router();

  Bind(kSetColourCommand, "frame: the colour chooser, then the colour of the clips at the play head",
       [this] { OnSetClipColour(); });

  // Threshold recording: the levels that start and end a take, and the lead-in and
  // tail-out around it.
  const auto level = [](bool in) {
    const Ptr<Mixer> mixer = ClipCommandsMixer();
    if (!mixer) {
      LogMessage("Threshold level: no mixer");
      return;
    }
    // The stored level is converted to the prompt's scale and clamped, so the prompt opens on a
    // value it accepts: a converted 130 opens as 100, a -5 as 0.
    int value = ThresholdPromptValue(in ? mixer->GetTriggerOnThreshold() : mixer->GetTriggerOffThreshold());
    value = std::clamp(value, 0, 100);
    if (!GetUserInteger(in ? u"Enter the new threshold In Level (db)" : u"Enter the new threshold Out Level (db)",
                        value, 0, 100))
      return;
    // The range is tested again on the way out; a value outside 0 to 100 is dropped without a
    // message and the mixer keeps its level.
    if (value < 0 || value > 100) return;
    if (in) {
      mixer->SetTriggerOnThreshold(ThresholdFromPrompt(value));
    } else {
      mixer->SetTriggerOffThreshold(ThresholdFromPrompt(value));
    }
    LogMessage("Threshold %s level %d", in ? "in" : "out", value);
  };
  // The handlers take their own copy of the lambda because they outlive this function; a capture
  // by reference would dangle once it returns.
  Bind(33887, "frame: threshold in level prompt (hundredths, 0 to 100)", [level] { level(true); });
  Bind(33889, "frame: threshold out level prompt (hundredths, 0 to 100)", [level] { level(false); });
  const auto roll = [](bool leadIn) {
    const Ptr<Mixer> mixer = ClipCommandsMixer();
    if (!mixer) {
      LogMessage("Threshold time: no mixer");
      return;
    }
    SAMPLE64 time = leadIn ? mixer->GetPreRollLength() : mixer->GetPostRollLength();
    bool flag = false, asked = false;
    if (!GetUserTime(leadIn ? u"Enter the new lead in time for threshold record"
                            : u"Enter the new tail out time for threshold record",
                     &time, &flag, 0, 0, &asked))
      return;
    // Tested after the prompt has returned, so a take that began while it was open also blocks the
    // change. The entered time is then discarded.
    if (mixer->IsRecording()) {
      LogMessage("Threshold %s time not changed while recording", leadIn ? "lead in" : "tail out");
      return;
    }
    if (time.IsUndefined()) return;
    const TimeDomain& domain = CurrentTimeDomain();
    // The rate is a fraction, divided as doubles to keep its decimals: 48000000/1001 gives about
    // 47952.05. A denominator of 0 or less falls back to 48000 instead of dividing by it.
    const double rate = domain.GetSampleRateDenominator() > 0
                            ? double(domain.GetSampleRateNumerator()) / double(domain.GetSampleRateDenominator())
                            : 48000.0;
    // The limit in seconds becomes samples at the project's rate; at 48000, ten seconds would be
    // 480000 samples. A lead in of exactly the limit passes, and the tail out has no upper limit
    // here.
    if (leadIn && time.GetSamples() > double(kLongestThresholdLeadInSeconds) * rate) {
      UserWarning(u"The lead in time can be at most %d seconds", kLongestThresholdLeadInSeconds);
      return;
    }
    if (leadIn) {
      mixer->SetPreRollLength(time);
    } else {
      mixer->SetPostRollLength(time);
    }
    LogMessage("Threshold %s time %s", leadIn ? "lead in" : "tail out", plat::Utf16ToUtf8(time.ToString()).c_str());
  };
  Bind(33888, "frame: threshold lead in prompt (not while recording)", [roll] { roll(true); });
  Bind(33891, "frame: threshold tail out prompt (not while recording)", [roll] { roll(false); });

  Bind(kRescanMediaCommand, "frame: every clip's media looked up again", [this] {
    LogMessage("Rescan Media has been pressed");
    ReattachAllMedia();
  });
  // "Localize Audio" copies media into the project's folders: never for a read-only
  // project.
  router.OnUpdate(kLocalizeAudioCommand, [](CmdUI& ui) {
    // This only ever disables the entry. With no edit engine or a writable project, the state it
    // already has is left alone.
    EditEngine* edit = EditEngine::Get();
    if (edit != nullptr && edit->IsProjectReadOnly()) ui.Enable(false);
  });
  Bind(kShowProjectFolderCommand, "frame: the project's folder in the desktop's file manager",
       [this] { ShowProjectFolder(); });
}

// The clips are collected before the chooser opens, so the colour goes to those under the play
// head when the command was given, even if playback moves on meanwhile. Tracks that are not
// selected count too.
void CMainFrame::OnSetClipColour() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return;
  ClipWalkOptions options;
  options.time = ClipCommandsNow();
  options.selectedTracksOnly = false;
  options.forceTime = true;
  std::vector<Ptr<VClip>> clips;
  {
    ClipWalk walk(*edit, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) clips.push_back(clip);
  }
  if (clips.empty()) {
    LogMessage("Set Colour: no clip at the play head");
    return;
  }
  const uint32_t old = clips.front()->GetColour();
  std::optional<uint32_t> rgb;
  if (m_colourChooser) {
    rgb = m_colourChooser(old & 0x00FFFFFFu);
  } else {
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(QRgb(old & 0x00FFFFFFu)), this, tr("Colour"));
    // A cancelled dialog returns an invalid colour, which leaves the choice empty and ends the
    // command below. The mask drops the opaque alpha byte that QColor adds.
    if (chosen.isValid()) rgb = uint32_t(chosen.rgb()) & 0x00FFFFFFu;
  }
  if (!rgb) return;
  // The choice is split into its channels: 0x336699 gives 51, 102 and 153.
  const uint32_t colour = ClipColourFromRgb(int(*rgb >> 16 & 0xFF), int(*rgb >> 8 & 0xFF), int(*rgb & 0xFF));
  for (const Ptr<VClip>& clip : clips) clip->SetColour(colour);
  LogMessage("Set Colour: %d clips 0x%08X", int(clips.size()), unsigned(colour));
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

bool CMainFrame::ReattachAllMedia() {
  EditEngine* edit = EditEngine::Get();
  EditProject* project = edit != nullptr ? edit->GetEditProject(-1) : nullptr;
  const char16_t* scratchPath = GetTempFolder(u"tempFile.prj");
  if (edit == nullptr || project == nullptr || !edit->GetProjectInfo() || scratchPath == nullptr) {
    LogMessage("CMainFrame::ReattachAllMedia: No project to reattach media");
    return false;
  }
  // The project goes out to a scratch file and comes back from it, the way an undo
  // point does: every clip looks its media up anew, and the project keeps its own file
  // and its modified state.
  const std::u16string scratch = scratchPath;
  bool done = false;
  {
    // Declared outside the condition so that the pause lasts to the end of the block and covers
    // both the save and the load.
    MainFrameWorkers::Pause pause;
    if (m_workers) pause = m_workers->PauseAll();
    const uint8_t modified = project->modified;
    // The load runs only if the save succeeded; otherwise it could read a stale scratch file left
    // by an earlier run.
    done = edit->Save(scratch.c_str(), true) && edit->LoadProjectFile(scratch.c_str(), true, false, false, 0);
    // The project is fetched again because the load may have replaced the object, so the earlier
    // pointer must not be used here. The state is put back after a failure too.
    if (EditProject* now = edit->GetEditProject(-1)) now->modified = modified;
  }
  std::error_code ec;
  // With an error code the removal does not throw, so a scratch file that was never written does
  // no harm.
  std::filesystem::remove(plat::ToNativePath(scratch), ec);
  LogMessage("CMainFrame::ReattachAllMedia: %s", done ? "media looked up again" : "the project could not be read back");
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  // Also runs when the reload failed, so the scrollers are matched to whatever project is now
  // open.
  ApplyScrollerSelection(false);
  return done;
}

bool CMainFrame::ShowProjectFolder() {
  EditEngine* edit = EditEngine::Get();
  const Ptr<VProjectInfo> info = edit != nullptr ? edit->GetProjectInfo() : Ptr<VProjectInfo>();
  const std::u16string path = info ? edit->GetProjectPath() : std::u16string();
  // An empty path is not converted to a native one. The choice holds either a folder or the
  // warning to show, and no folder means false is returned.
  const ProjectFolderChoice choice = ProjectFolderToShow(bool(info), path, path.empty() ? "" : plat::ToNativePath(path));
  if (choice.folder.empty()) {
    UserWarning(u"%s", choice.warning.c_str());
    return false;
  }
  LogMessage("%s:", choice.folder.c_str());
  const bool started = m_folderViewer ? m_folderViewer(kFolderViewer, choice.folder)
                                      : StartFolderViewer(kFolderViewer, choice.folder);
  if (!started) UserWarning(u"The file manager could not be started");
  return started;
}

// Gathers the facts of this tick, lets the stopper decide, and carries out its answer: nothing, a
// stop, or a locate to a frame. While the setting is off the stopper is not called at all.
void CMainFrame::ReelcaseStep() {
  if (!g_videoSettings.reelcase) return;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  EditEngine* edit = EditEngine::Get();
  if (!engine || edit == nullptr) return;
  ReelcaseStopper::Facts facts;
  facts.playing = engine->IsPlaying();
  facts.nowMs = CurrentClock().TickCount();
  facts.playStartMs = GetPlayStartStamp();
  // Read once, so the current frame and the clip search below refer to the same instant although
  // the play head keeps moving.
  const SAMPLE64 now = engine->GetCurrentTimeValue();
  facts.currentFrame = now.ToFrame().GetValue();
  facts.inch = ConfigCommandLineHas(u"-inch");
  // While stopped, the tracks and locators are not walked, and the clip and locator facts keep
  // their initial values.
  if (facts.playing) {
    for (int32_t row = 0; row < edit->GetDisplayedTrackCount(); ++row) {
      // The first displayed row with a clip at this time wins: if row 0 is empty and row 1 has a
      // clip ending at frame 250, 250 is taken and later rows are not examined.
      if (const Ptr<VClip> clip = edit->GetTopClipOnDisplayedTrack(row, now)) {
        facts.topClipKind = clip->GetClipType();
        facts.topClipEndFrame = clip->GetEnd().ToFrame().GetValue();
        break;
      }
    }
    if (const Ptr<SortedTree<Ptr<Locator>>> locators = edit->GetLocators()) {
      SortedTreeBase::Position at;
      // The loop ends on the position, not on the locator, so a null entry is skipped without
      // cutting the walk short.
      for (Ptr<Locator> l = locators->GetFirst(at); at; l = locators->GetNext(at))
        if (l) facts.locatorFrames.push_back(l->GetTime().ToFrame().GetValue());
    }
  }
  const ReelcaseStopper::Step step = m_reelcase.Next(facts);
  if (step.kind == ReelcaseStopper::Step::Kind::None) return;
  LogMessage("%s", step.log.c_str());
  if (step.kind == ReelcaseStopper::Step::Kind::Stop) {
    Actions::GetInstance().DoAction(1);
    return;
  }
  const Ptr<Action> locate = CreateAction(133);
  if (!locate || !locate->HasArguments()) return;
  // The target frame is converted to samples and set before the dispatch, since the action carries
  // its destination as an argument.
  locate->GetArguments()->SetParam1(SAMPLE64(FRAME(step.frame)));
  Actions::GetInstance().Dispatch(locate);
}

