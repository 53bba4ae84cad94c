/*
 * Runs the main frame's set-up, tool and diagnostics commands, and supplies the capture, output
 * card, mixer and macro menu steps as free functions. BindSetupToolCommands is the entry: it ties
 * command numbers to lambdas that call the local helpers, and greys the commands that have nothing
 * to run. The helpers keep no state here; they fetch the current engine, edit engine and settings
 * when called, and do nothing or report it when a needed one is absent. Engine and device set-up
 * stops the transport before its dialog opens. HoldDecklinkCard and RestartDecklinkCard form a
 * pair, called in that order around a set-up.
 */
#include "gui/frame/SetupToolCommands.h"

#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/DSVideoEngine.h"
#include "engines/EngineStartup.h"
#include "engines/MykerinosEngine.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/AsioPropDlg.h"
#include "gui/dialogs/CAudioDriverDlg.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/MenuResource.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "effects/VSTAudioPluggin.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "mixer/TestAutomation.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"
#include "video/DecklinkVideoCache.h"

namespace {

// Quick macro slot n, counted from 0, has command 32827 + n, so the range starts just after the
// Add/Remove command and cannot take that one in.
constexpr int kFirstQuickMacroCommand = 32827;
constexpr int kAddRemoveMacrosCommand = 32826;
constexpr int kMacroEntryPosition = 4;
constexpr int kTestTrackCount = 16;
// In samples: a test clip starts this far later than the one on the track before it, until the
// track count reaches a multiple of 60 and the start falls back to 0.
constexpr int64_t kTestClipSpacing = 441000;

/// The popup of `menu` (at any depth) that holds `command`.
MenuResource* PopupHolding(MenuResource& menu, int command) {
  // Depth first: a popup's own entries are looked at before its nested popups. Commands lying
  // directly in the `menu` passed in are not matched, since only submenus can be returned. The
  // result points into the menu tree, which keeps ownership, and is null when no popup holds the
  // command.
  for (MenuItem& item : menu.items) {
    if (!item.submenu) continue;
    for (const MenuItem& inner : item.submenu->items)
      if (!inner.submenu && inner.id == command) return item.submenu.get();
    if (MenuResource* deeper = PopupHolding(*item.submenu, command)) return deeper;
  }
  return nullptr;
}

/// The file's name without its folders and its extension ("C:\\Macros\\Fade.mcr" gives "Fade").
std::u16string FileTitle(const std::u16string& path) {
  // Both separators count, so Windows and native paths work alike. Only the last extension goes
  // ("Fade.in.mcr" gives "Fade.in"), and a name whose only dot comes first, such as ".mcr", stays
  // whole.
  const std::size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name.erase(dot);
  return name;
}

// The configured path wins; the file in the debug folder serves as the default when the key is not
// set.
std::u16string TestAutomationFile() {
  return ConfigSection(u"Debug").String(u"testAutomationFile", GetDebugFolder(u"testautomation.tst"));
}

/// The automation file as a path of this machine; empty (told) when it is on no drive or
/// names something that is not a regular file.
bool CheckAutomationFile(const std::u16string& path, bool forWriting) {
  const std::string native = plat::ToNativePath(path);
  if (native.empty() || native.front() != '/') {
    UserWarning(u"The test automation file %s is on no drive of this machine", path.c_str());
    return false;
  }
  std::error_code error;
  // The overload with an error code does not throw, so a path that cannot be examined ends in one
  // of the warnings or, for writing, may be left for the save itself to report.
  const auto status = std::filesystem::status(native, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    UserWarning(u"The test automation file %s is not a file", path.c_str());
    return false;
  }
  // A missing file stops only a load; a save may create it.
  if (!forWriting && !std::filesystem::exists(status)) {
    UserWarning(u"There is no test automation file %s", path.c_str());
    return false;
  }
  return true;
}

void LoadTestAutomation() {
  const std::u16string path = TestAutomationFile();
  if (!CheckAutomationFile(path, false)) return;
  TestAutomation& automation = VSTAudioPluggin::GetAutomationEngine();
  try {
    automation.Load(path.c_str());
  } catch (const VException&) {
    // Two records of one key: the events before the second stay.
    UserWarning(u"The test automation file %s holds one event twice; the events after it were left out",
                path.c_str());
  }
  // Reached after a duplicate too, so the number logged is what the automation engine really
  // holds, not what the file contains.
  LogMessage("Test automation: %d events loaded from %s", int(automation.GetEventCount()),
             plat::Utf16ToUtf8(path).c_str());
}

void SaveTestAutomation() {
  const std::u16string path = TestAutomationFile();
  if (!CheckAutomationFile(path, true)) return;
  TestAutomation& automation = VSTAudioPluggin::GetAutomationEngine();
  if (!automation.Save(path.c_str())) {
    UserWarning(u"The test automation could not be written to %s", path.c_str());
    return;
  }
  LogMessage("Test automation: %d events saved to %s", int(automation.GetEventCount()),
             plat::Utf16ToUtf8(path).c_str());
}

void ToggleAutomationRecord() {
  TestAutomation& automation = VSTAudioPluggin::GetAutomationEngine();
  // Any mode other than 0 counts as on and goes back to 0; only mode 0 turns into 1.
  if (automation.GetMode() == 0) {
    automation.SetMode(1);
    LogMessage("AUTOMATION record is ON");
  } else {
    automation.SetMode(0);
    LogMessage("AUTOMATION record is OFF");
  }
}

void StopEngine() {
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
}

/// After the engine choice: the edit engine and the engine share the engine's mixer,
/// the engine reads its jogging set-up again, and a DSP card engine jogs on the card's
/// video sync.
void AfterEngineChoice() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return;
  EditEngine* edit = EditEngine::Get();
  // An engine without a mixer is given the edit engine's present one, so the mixer outlives the
  // change of engine. With no edit engine, or a mixer of another class, the cast yields null and
  // CreateMixer receives an empty pointer. This has to come before the edit engine is handed the
  // engine's mixer below.
  if (!engine->GetMixer()) {
    const Ptr<EditEngineMixer> previous = edit != nullptr ? edit->GetMixer() : Ptr<EditEngineMixer>();
    engine->CreateMixer(Ptr<Mixer>(dynamic_cast<Mixer*>(previous.get())));
  }
  if (edit != nullptr && engine->GetMixer()) edit->SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
  LoadJoggingConfig(Ptr<VJogParameterHolder>(engine.get()));
  // The callback holds a bare pointer to the card engine, so it must not be called once that
  // engine is gone.
  if (auto* card = dynamic_cast<MykerinosEngine*>(engine.get())) card->SetVsyncCallback([card] { card->Jog(); });
}

void ChooseEngine(QWidget* frame, const SetupToolHooks& hooks) {
  StopEngine();
  // Remembered before the dialog opens, because the dialog itself can swap the engine; comparing
  // afterwards is the only way to notice that on a cancel.
  const Ptr<VAVEngine> before = TheAudioEngine();
  CAudioDriverDlg dialog(frame);
  const bool accepted = dialog.DoModal() == QDialog::Accepted;
  // A choice in the dialog may have replaced the engine already: then the new engine
  // takes over the mixer and the rest though the dialog was cancelled.
  if (!accepted && TheAudioEngine() == before) return;
  AfterEngineChoice();
  // The hooks run last, when the mixer and the jogging set-up already belong to the new engine.
  // Either hook may be empty.
  if (hooks.engineChanged) hooks.engineChanged();
  if (hooks.displayUpdate) hooks.displayUpdate();
}

void SetUpCallbackDevices(QWidget* frame) {
  StopEngine();
  AsioPropDlg dialog(frame);
  if (dialog.DoModal() != QDialog::Accepted) return;
  // The engine is fetched after the dialog, so the one running now is started again. A cancel
  // returns earlier and leaves it stopped but otherwise as it was.
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Reinitialise();
}

// Asks the stored setting, not the running engine. The two can differ, which is why ShowDspLoad
// still checks the engine's class before reading the load.
bool DspCardEngineChosen() { return g_audioEngineSettings.type == 3; }

void ShowDspLoad() {
  auto* card = dynamic_cast<MykerinosEngine*>(TheAudioEngine().get());
  if (card == nullptr) {
    LogMessage("DSP Load: the DSP card engine is not running");
    return;
  }
  UserMessage(u"DSP Load = %.1f%%", card->GetPeakLoad());
}

void AddTestTracksCommand(const SetupToolHooks& hooks) {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return;
  const std::u16string path = ConfigSection(u"Debug").String(u"testWaveFile", u"");
  if (path.empty()) {
    UserWarning(u"No test wave file is set (\"testWaveFile\" of \"Debug\")");
    return;
  }
  // The displays are refreshed as soon as one track was added, even if the run broke off before
  // all 16.
  if (AddTestTracks(*edit, path) > 0) {
    if (hooks.displayUpdate) hooks.displayUpdate();
    if (hooks.titleUpdate) hooks.titleUpdate();
  }
}

/// A command whose window or switch the program does not have: greyed, and said so.
void BindAbsent(CommandRouter& router, const FrameCommandBinder& bind, int id, const char* what, const char* why) {
  // Copied into a string so that the handler owns its text and does not depend on the caller's
  // pointer when the command runs later.
  const std::string reason = why;
  bind(id, std::string("frame: ") + what + " (disabled: " + why + ")",
       [reason, id] { LogMessage("Command %d does nothing: %s", id, reason.c_str()); });
  router.OnUpdate(id, [](CmdUI& ui) { ui.Enable(false); });
}

}  // namespace

bool ApplyCaptureChoices(VAVEngine* engine) {
  auto* capture = dynamic_cast<DSVideoEngine*>(engine);
  // Refused while recording, because the steps below shut the capture source down. The cast also
  // turns away a null engine and engines without video capture.
  if (capture == nullptr || capture->IsRecording()) return false;
  const VideoSettings& v = g_videoSettings;
  // The old source is released first, then device and rate are set, and only then is monitoring
  // updated, so that it works from the new choice.
  capture->ShutdownCapture();
  capture->SetVideoCaptureDeviceName(std::u16string(v.captureDeviceName));
  // A rate needs both parts positive; otherwise the engine keeps the rate it had, and a zero
  // denominator never reaches it.
  if (v.captureFrameRateNumerator > 0 && v.captureFrameRateDenominator > 0)
    capture->SetCaptureFrameRate(v.captureFrameRateNumerator, v.captureFrameRateDenominator);
  capture->UpdateInputMonitoring();
  LogMessage("Capture set-up: the engine takes the device \"%s\"",
             plat::Utf16ToUtf8(std::u16string(v.captureDeviceName)).c_str());
  const auto decklink = [](const char16_t* name) {
    std::string text = plat::Utf16ToUtf8(std::u16string(name));
    // The parameter is unsigned because tolower is undefined for negative values, which the bytes
    // of non-ASCII names would give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find("decklink") != std::string::npos;
  };
  // Either device is enough: a Decklink sound input with another make of video input also gives
  // true.
  return decklink(v.captureDeviceName) || decklink(g_audioEngineSettings.captureDeviceName);
}

DecklinkVideoCache* ProgramDecklinkCache() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr || !edit->HasVideoTrack()) return nullptr;
  // Type 1 is the video track here, and index 0 the first of them. Each cast gives null when the
  // track or its cache is of another class, so callers must expect null.
  const Ptr<VTrack> track = edit->GetNthTrackOfType(1, 0);
  auto* video = dynamic_cast<VideoTrack*>(track.get());
  return video != nullptr ? dynamic_cast<DecklinkVideoCache*>(video->GetVideoCache().get()) : nullptr;
}

bool HoldDecklinkCard(DecklinkVideoCache& card) {
  // Drivers up to version 5 are left untouched, and false tells the caller that nothing was held;
  // version 6 is the first that is.
  if (card.GetDriverVersion() <= 5) return false;
  card.SetTransportState(DecklinkVideoCache::kRecording, FRAME(0), -1);
  return true;
}

void RestartDecklinkCard(DecklinkVideoCache& card) {
  // Written only when the channel count in force differs from the stored one. A missing key reads
  // as 2, so a card on 2 channels causes no write.
  if (GetDecklinkAudioOutChannels() != ConfigSection(u"Audio Engine").Int(u"DecklinkAudioOutChannels", 2))
    ConfigSection(u"Audio Engine").WriteInt(u"DecklinkAudioOutChannels", GetDecklinkAudioOutChannels());
  // The card keeps the picture format it was made with (1080 lines is type 1, 720 type 2).
  const int32_t hd = card.GetGraph().GetHdMode();
  // The two numberings run opposite ways: HD mode 2 becomes type 1, mode 1 becomes type 2, and any
  // other mode becomes 0.
  const int32_t type = hd == 2 ? 1 : hd == 1 ? 2 : 0;
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  card.ConfigureVideoFormat(type, rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame(),
                            ConfigCommandLineHasSwitch(u"-10"));
  card.SetAudioChannels(GetDecklinkAudioOutChannels());
  // Format and channels are set before this, since the graph is rebuilt from them. A failure is
  // only logged, and the still state is requested regardless.
  if (card.RestartGraph() != DecklinkGraphManager::kOk) LogMessage("The card's output could not be built again");
  card.SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
}

void PassDecklinkDisplaySettings(DecklinkVideoCache& card) {
  // The stored mode is forced into 0 to 3 before the card sees it: a setting of 7 is passed as 3,
  // and -1 as 0.
  card.SetStretchMode(std::clamp(g_videoSettings.decklinkStretchMode, 0, 3), g_videoSettings.orvixProResizeInterlaced);
}

void TellMixerChannelCounts(VAVEngine* engine) {
  if (engine == nullptr) return;
  const Ptr<Mixer> mixer = engine->GetMixer();
  if (!mixer) return;
  const int32_t outputs = engine->GetNumOutputChannels();
  // An engine without outputs (not started) would take the routing of every output away.
  if (outputs < 1) {
    LogMessage("The engine has no outputs: the mixer keeps its %d", int(mixer->GetNumPhysicalOutputs()));
    return;
  }
  // A negative input count is passed as 0. Outputs are at least 1 by now.
  mixer->PhysicalOutputsChanged(std::max(engine->GetNumInputChannels(), 0), outputs);
}

ProjectStatistics CountProjectStatistics(EditEngine& edit) {
  ProjectStatistics s;
  for (int32_t i = 0, n = edit.GetTrackCount(); i < n; ++i) {
    const Ptr<VTrack> track = edit.GetTrack(i);
    if (!track) continue;
    ++s.tracks;
    // A track without an edit list still counts as a track and adds to `actual`, but adds neither
    // clips nor selected clips. `clips` and `actual` come from different counters, so they need
    // not agree.
    if (const Ptr<EditList> list = track->GetEditList()) {
      s.clips += list->GetClipCount();
      if (const Ptr<ClipList> selected = track->GetSelectedClips()) s.selected += selected->GetCount();
    }
    s.actual += track->GetClipCount();
  }
  return s;
}

std::u16string StatisticsText(const ProjectStatistics& s) {
  return plat::FormatWString(u"Number of tracks = %d\nNumber of clips = %d\nSelected Clips = %d\nActual number of clips %d",
                             s.tracks, s.clips, s.selected, s.actual);
}

bool RebuildMacroMenu(MenuResource& bar) {
  MenuResource* macros = PopupHolding(bar, kAddRemoveMacrosCommand);
  if (macros == nullptr) return false;
  for (int slot = 0; slot < kQuickMacroCount; ++slot) {
    const int id = kFirstQuickMacroCommand + slot;
    // The old entry goes before the slot is looked at, so an emptied slot loses its entry and
    // repeated calls never pile up duplicates. Popups are spared even if they carry the same id.
    std::erase_if(macros->items, [id](const MenuItem& item) { return !item.submenu && item.id == id; });
    const std::u16string path(g_macroFilenames[slot]);
    if (path.empty()) continue;
    MenuItem entry;
    // Slots count from 0 and keys from 1: slot 1 holding "C:\\Macros\\Fade.mcr" becomes "Fade", a
    // tab and "Ctrl + F2", with command 32828.
    entry.text = plat::FormatWString(u"%s\tCtrl + F%d", FileTitle(path).c_str(), slot + 1);
    entry.id = id;
    // Each entry goes in at the same place and pushes the earlier ones down, so higher slots stand
    // above lower ones. A popup with fewer than four entries gets it at its end, since inserting
    // past the end would be undefined.
    const std::size_t at = std::min<std::size_t>(kMacroEntryPosition, macros->items.size());
    macros->items.insert(macros->items.begin() + std::ptrdiff_t(at), std::move(entry));
  }
  return true;
}

int AddTestTracks(EditEngine& edit, const std::u16string& path) {
  const std::string native = plat::ToNativePath(path);
  std::error_code error;
  if (native.empty() || !std::filesystem::is_regular_file(native, error)) {
    UserWarning(u"The test wave file %s is not a file of this machine", path.c_str());
    return 0;
  }
  int added = 0;
  for (int i = 0; i < kTestTrackCount; ++i) {
    const Ptr<VTrack> track(new AudioTrack());
    // The count is read before the track is added, so in a project of 3 tracks the new one is
    // named "4".
    const std::u16string name = plat::FormatWString(u"%d", int(edit.GetTrackCount()) + 1);
    track->SetName(name.c_str());
    if (!edit.AddTrack(track)) break;
    ImportClipsRequest request;
    // The new track is taken to be the last of the audio tracks (type 0), hence the count less
    // one.
    request.audioTrack = edit.GetTrackCountByType(0) - 1;
    request.path = path;
    request.clipName = name;
    // The count now includes the new track: the first one in an empty project puts its clip at
    // 441000, while a 60th track wraps round to 0.
    request.placement = SAMPLE64(int64_t(edit.GetTrackCount() % 60) * kTestClipSpacing);
    request.createUndo = false;
    // Counted before the import, so a track whose clip fails is still reported and the caller
    // refreshes the display for it.
    ++added;
    if (!edit.ImportExternalAudioFileAndMakeClipsUsingContext(request)) {
      UserWarning(u"The test wave file %s could not be placed", path.c_str());
      break;
    }
  }
  LogMessage("Test tracks: %d added", added);
  return added;
}

void BindSetupToolCommands(QWidget* frame, CommandRouter& router, const FrameCommandBinder& bind,
                           SetupToolHooks hooks) {
  // The lambdas outlive this call: they keep their own copy of the hooks but only the bare `frame`
  // pointer, so the frame must live as long as the bindings.
  bind(32796, "frame: engine choice with the transport stopped; then the mixer and the jogging set-up again",
       [frame, hooks] { ChooseEngine(frame, hooks); });
  bind(32794, "frame: the callback devices' set-up with the transport stopped; then the engine starts again",
       [frame] { SetUpCallbackDevices(frame); });
  bind(33864, "frame: the numbers of tracks and clips", [] {
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    // Its four lines in a message box: the status bar's message line shows one line.
    const std::u16string text = StatisticsText(CountProjectStatistics(*edit));
    Ptr<VMultichoiceMessageBox> box;
    if (VUI* ui = GetGlobalUI()) ui->CreateMultiChoiceBox(box);
    // Without a user interface, or when it makes no box, the same text goes out as a plain
    // message.
    if (!box) {
      UserMessage(u"%s", text.c_str());
      return;
    }
    box->SetMessage(text.c_str());
    box->SetButtonText(0, u"OK");
    box->SetDefaultButton(0);
    box->DoModal();
  });
  bind(33939, "frame: the test automation loaded from its file", [] { LoadTestAutomation(); });
  bind(33940, "frame: the test automation saved to its file", [] { SaveTestAutomation(); });
  bind(1044, "frame: the test automation's recording on or off", [] { ToggleAutomationRecord(); });

  // The DSP card's diagnostics: only its load reading is the program's own.
  bind(33918, "frame: the DSP card's load, while the DSP card engine runs", [] { ShowDspLoad(); });
  // Greyed by the engine setting each time the command's state is asked for, so a change of engine
  // shows without binding again.
  router.OnUpdate(33918, [](CmdUI& ui) { ui.Enable(DspCardEngineChosen()); });
  static const char* const kCardWindows[] = {"the DSP card's buffer profiling", "the DSP card's I/O status",
                                             "the DSP card's input check", "the DSP card's memory usage",
                                             "the DSP card's playback statistics"};
  // Gives commands 33913 to 33917; 33918, the load reading, is bound above with a real handler.
  for (int i = 0; i < 5; ++i)
    BindAbsent(router, bind, 33913 + i, kCardWindows[i], "the card's software has no such window here");

  bind(32805, "frame: developer test, 16 audio tracks with a clip of the test wave file",
       [hooks] { AddTestTracksCommand(hooks); });
  BindAbsent(router, bind, 33892, "developer test of smart undo", "tracks keep no list of attached records");
  BindAbsent(router, bind, 34250, "the Decklink output's field order",
             "the Decklink output loads its frames without a field-order switch");
  BindAbsent(router, bind, 34270, "the clip-box mode", "nothing in the program draws or edits clip boxes");
}
