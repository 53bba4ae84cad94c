#include "app/ProgramSession.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "actions/ActionArguments.h"
#include "actions/ActionMacro.h"
#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "actions/Macros.h"
#include "actions/ActionPrototypes.h"
#include "app/ConsoleProcessorSet.h"
#include "app/EngineSession.h"
#include "effects/Effects.h"
#include "effects/PluginFactory.h"
#include "effects/PluginLibrary.h"
#include "effects/VSTAudioPluggin.h"
#include "mixer/TestAutomation.h"
#include "engines/SoftwareAudioBridge.h"
#include "app/ExitSignals.h"
#include "engines/TrackCacheThread.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/SystemInformation.h"
#include "base/VException.h"
#include "control/net/DebugServer.h"
#include "control/net/EditEngineCacheStatus.h"
#include "control/net/NetMediaFiles.h"
#include "control/net/NetworkSettings.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/RemoteCommandQueue.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "control/card/CommsCardDriver.h"
#include "driver/TormacCommCard.h"
#include "control/console/CDravoConsole.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ProgramConsoleFaces.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/RackController.h"
#include "control/machines/MachineDatabase.h"
#include "engines/QuillonMachine.h"
#include "engines/TransportControlServer.h"
#include "engines/VAVEngine.h"
#include "gui/draw/CDDActionButton.h"
#include "gui/draw/DDGuixDialog.h"
#include "gui/frame/FrameCoreRules.h"
#include "formats/adl/AdlImport.h"
#include "formats/foreign/CdReadingSetup.h"
#include "formats/project/Aes31Export.h"
#include "jobs/QuillonExporter.h"
#include "jobs/ExportToVideo.h"
#include "jobs/ImportVideo.h"
#include "formats/qn4/Qn4Import.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfImport.h"
#include "formats/omf/OmfExportContext.h"
#include "formats/opentl/OpenTlImport.h"
#include "formats/project/ThomsonXmlReader.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/FileFormatPluginCommands.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/MTProjectCommands.h"
#include "formats/project/QuillonContext.h"
#include "jobs/AudioMixdown.h"
#include "jobs/BackgroundTaskManager.h"
#include "jobs/ConsolidateMediaJob.h"
#include "jobs/JobQueue.h"
#include "jobs/SaveProjectJob.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaServerFiles.h"
#include "media/store/WindowsDeviceFolder.h"
#include "mixer/Mixer.h"
#include "mixer/ProjectRateHandlers.h"
#include "mixer/RemoteMixerServer.h"
#include "mixer/MixerLinkGlue.h"
#include "mixerlink/MixerLinkLoader.h"
#include "mixer/StudioIds.h"
#include "mixer/AudioProcessorPluginLibrary.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/StudioModelTrackAdapter.h"
#include "platform/DriveTable.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "runtime/CExceptionHandler.h"
#include "timeline/edit/EditEngineRecovery.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "runtime/StartUpSweep.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProgramUndoFolder.h"
#include "timeline/edit/SpacingActionHandler.h"
#include "timeline/edit/UndoActionHandler.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/TrackStudioModel.h"
#include "formats/foreign/QuickTimeFile.h"
#include "formats/foreign/VideoExportSinks.h"
#include "formats/foreign/VcaptCaptureSource.h"
#include "platform/CaptureDevices.h"

// Qt last: its keywords would rename members of the headers above.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

constexpr int64_t kTickMs = 50;

/// The skinned buttons run their actions through the dispatcher, and the states they
/// follow are refreshed (by the main window's GUI timer) from the engine and the edit
/// engine.
void InstallSkinnedControlServices() {
  CDDActionButton::SetActionCallback(&ActionButtonCallback);
  GetActionHistory().SetConditionSource([] {
    MacroConditionInputs in;
    if (const Ptr<VAVEngine> engine = GetGlobalEngine()) {
      in.hasEngine = true;
      in.playSpeed = engine->GetPlaySpeed();
      in.enginePlaying = engine->IsPlaying();
      in.engineRecording = engine->IsRecording();
    }
    EditEngine* edit = GetGlobalEditEngine();
    if (edit != nullptr && GetGlobalMainFrame() != nullptr) {
      in.hasMainFrame = true;
      in.undoPosition = edit->GetUndoCount();
      in.undoCount = edit->GetUndoTop();
    }
    return in;
  });
  DDGuixDialog::SetStateRefresh([] { GetActionHistory().UpdateConditions(); });
}

void RemoveSkinnedControlServices() {
  DDGuixDialog::SetStateRefresh(nullptr);
  GetActionHistory().SetConditionSource(nullptr);
  CDDActionButton::SetActionCallback(nullptr);
}

/// The capture engine becomes the engines' video capture; a description of simulated
/// devices named in the settings (a program path) installs them.
void StartVideoCapture() {
  InstallVcaptCapture(true);
  const std::u16string spec = ConfigSection(u"Video").String(u"SimulatedCaptureDevices", u"");
  if (spec.empty()) return;
  plat::SimCaptureSpec devices;
  std::string error;
  if (!plat::LoadSimCaptureSpec(plat::DriveTable::Get().ToNative(std::u16string_view(spec)), devices, error)) {
    LogMessage("The simulated capture devices are not installed: %s", error.c_str());
    return;
  }
  plat::InstallSimulatedCaptureDevices(devices);
  LogMessage("Simulated capture devices: %d video, %d audio", int(devices.video.size()), int(devices.audio.size()));
}

void StopVideoCapture() {
  InstallVcaptCapture(false);
  ReleaseCaptureDevices();
}

/// The remote mixer's view of the engine in force (a fallback engine that replaced
/// the first one included).
class EngineMixerHost : public RemoteMixerHost {
 public:
  Ptr<Mixer> GetMixer() override {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine ? engine->GetMixer() : Ptr<Mixer>();
  }
  SAMPLE64 GetCurrentTime() override {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
  }
  float UpdateVUData(int32_t channel, int32_t) override {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine ? engine->UpdateVUData(channel) : 0.0f;
  }
};

/// The mixdown holds the program's track-cache thread still while the tracks render
/// into its own caches, and has it fill the program's caches anew afterwards.
/// While the main window's worker threads fill the caches, they are held still instead.
class TrackCachesForMixdown : public AudioMixdown::TrackCacheService {
 public:
  TrackCachesForMixdown(TrackCacheThread& caches, const ProgramSession::WindowCachePause& window)
      : m_caches(caches), m_window(window) {}
  void Pause() override {
    if (m_window) {
      m_resume = m_window();
    } else {
      m_caches.Pause();
    }
  }
  void Resume() override {
    if (m_resume) {
      const std::function<void()> resume = std::move(m_resume);
      m_resume = nullptr;
      resume();
      return;
    }
    m_caches.Resume();
    m_caches.RequestSetUp();
  }

 private:
  TrackCacheThread& m_caches;
  const ProgramSession::WindowCachePause& m_window;
  std::function<void()> m_resume;
};

/// The main window's commands without a window: the project is saved through its
/// context (to its own file, or to the one named); everything else is told to the user
/// as not available.
class HeadlessFrame : public MainFrameCommands {
 public:
  explicit HeadlessFrame(EditEngine& edit) : m_edit(edit) {}
  /// The window's commands, asked first (none without a window).
  ProgramSession::WindowCommands window;
  /// Opens a native project by its path (the session's open).
  std::function<bool(const std::u16string&)> openProject;

  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) override {
    if (window) {
      if (const std::optional<bool> done = window(command, args)) return *done;
    }
    if (command == FrameCommand::Exit) return ExitWithoutWindow();
    if (command == FrameCommand::OpenProjectByName && openProject && !args.text.empty()) {
      // A modified project is saved first, or stays open.
      const EditProject* open = m_edit.GetEditProject(-1);
      const bool modified = open != nullptr && open->modified != 0 && !m_edit.IsProjectReadOnly() &&
                            m_edit.GetProjectInfo();
      if (modified && args.flag1 &&
          (!UserYesNo(u"The current project has been modified.\nWould you like to save it now?") || !SaveProject())) {
        return false;
      }
      return openProject(args.text);
    }
    if (command == FrameCommand::SaveProject) return SaveProject();
    if (command == FrameCommand::SaveProjectAs && !args.text.empty()) return SaveProjectAs(args.text);
    if (command == FrameCommand::ImportAes31) return ImportAes31IntoProject(m_edit, args.text);
    // The action's AES31 export goes through the AES31 context with its media options
    // (media at another rate than the project's are written anew at its rate); the
    // Export menu's edit lists with their audio through the interchange exporter.
    if (command == FrameCommand::ExportAes31) return ExportAes31FromProject(m_edit, args.text, false, true, false);
    if (command == FrameCommand::ExportOpenTL) return ExportInterchangeFromProject(m_edit, 0, args.text);
    if (command == FrameCommand::ExportInterchangeAes31) return ExportInterchangeFromProject(m_edit, 1, args.text);
    if (command == FrameCommand::ExportQn4) return ExportInterchangeFromProject(m_edit, 2, args.text);
    if (command == FrameCommand::ImportQn) return ImportQnIntoProject(m_edit, args.text);
    if (command == FrameCommand::ImportOmf) return ImportOmfIntoProject(m_edit, args.text);
    if (command == FrameCommand::ExportOmf) return ExportOmfFromProject(m_edit, args.text, nullptr);
    if (command == FrameCommand::ImportOpenTL) return ImportOpenTlIntoProject(m_edit, args.text);
    if (command == FrameCommand::ImportThomson) return ImportThomsonIntoProject(m_edit, args.text);
    if (command == FrameCommand::ImportAaf) return ImportAafFile(m_edit, args.text);
    if (command == FrameCommand::ImportMt) return ImportMtIntoProject(m_edit, args.text);
    if (command == FrameCommand::ExportMt) return ExportMtFromProject(m_edit, args.text);
    if (command == FrameCommand::ImportThroughPlugin || command == FrameCommand::ExportThroughPlugin) {
      return ThroughPlugin(command == FrameCommand::ImportThroughPlugin, args);
    }
    if (command == FrameCommand::NewProject) return NewProject();
    // The video export runs the chooser's OK on the kept choices and panel settings.
    if (command == FrameCommand::ExportVideo) return ExportToVideo(TheAudioEngine());
    if (command == FrameCommand::ImportVideoFile)
      return ImportVideoFile(args.text, args.flag1 ? args.time : SAMPLE64::Undefined(), uint32_t(args.value));
    // The rack window, when the GUI gave the rack one: shown, or sent to the back.
    if (command == FrameCommand::ViewRack && HalvanApiShowRackWindow(true)) return true;
    LogMessage("Window command %d is not available without the main window", int(command));
    UserMessage(u"This command is not available without the main window");
    return false;
  }
  void ResyncTrackLights() override {
    if (console != nullptr) console->ResyncTrackLights();
  }
  CDravoConsole* console = nullptr;
  /// Ends the run without a window (an exit that may go ahead).
  std::function<void()> requestExit;
  /// What holds the track caches still while the project is replaced.
  AudioMixdown::TrackCacheService* caches = nullptr;

 private:
  /// An exit (a remote one: nobody is there to ask) saves a modified project first, and
  /// the program goes on when it cannot.
  bool ExitWithoutWindow() {
    const EditProject* open = m_edit.GetEditProject(-1);
    WindowlessExitFacts facts;
    facts.modified = open != nullptr && open->modified != 0 && m_edit.GetProjectInfo();
    facts.readOnly = m_edit.IsProjectReadOnly();
    const Ptr<VContext> context = m_edit.GetContext();
    facts.hasFile = !m_edit.GetProjectPath().empty() || dynamic_cast<Mervale2Context*>(context.get()) != nullptr;
    const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
    facts.saveAllowedNow = !jobs || jobs->IsSaveAllowed();
    const WindowlessExit decision = DecideWindowlessExit(facts, [this] { return SaveProject(); });
    if (decision == WindowlessExit::Refused) {
      LogMessage("Exit refused: the modified project could not be saved, the program goes on");
      UserWarning(u"The program was asked to end, but the modified project could not be saved: it goes on");
      return false;
    }
    LogMessage(decision == WindowlessExit::SavedThenExit ? "Exit without a window: the project was saved first"
                                                         : "Exit without a window");
    if (requestExit) requestExit();
    return true;
  }

  bool SaveProject() {
    // A save waits for the background jobs before it (a background save itself runs
    // at the head of the queue).
    const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
    if (jobs && !jobs->IsSaveAllowed()) {
      // Without a window to show the queue in, the save is not dropped: it runs as a
      // background save once the jobs before it have finished.
      return QueueBackgroundSave(*jobs);
    }
    const Ptr<VContext> context = m_edit.GetContext();
    const std::u16string path = m_edit.GetProjectPath();
    const bool saved = dynamic_cast<Mervale2Context*>(context.get()) != nullptr
                           ? context->Save()
                           : !path.empty() && m_edit.Save(path.c_str(), false);
    if (!saved) {
      LogMessage("The project could not be saved to %s", plat::Utf16ToUtf8(path).c_str());
      return false;
    }
    LogMessage("Project saved to %s", plat::Utf16ToUtf8(m_edit.GetProjectPath()).c_str());
    return true;
  }

  /// Queues a background save behind the running jobs, unless one waits already.
  static bool QueueBackgroundSave(VBackgroundTaskManager& jobs) {
    if (auto* manager = dynamic_cast<BackgroundTaskManager*>(&jobs)) {
      for (const Ptr<VBackgroundTask>& task : manager->GetTasks()) {
        if (task && task->HasClassName("SaveProjectJob") && task->GetState() == VBackgroundTask::pending) {
          UserMessage(u"The project will be saved when the background tasks have finished");
          return true;
        }
      }
    }
    if (!jobs.AddTask(Ptr<VBackgroundTask>(new SaveProjectJob()))) {
      UserWarning(u"Unable to save till all background tasks have finished");
      return false;
    }
    LogMessage("The save waits for the background tasks before it");
    UserMessage(u"The project will be saved when the background tasks have finished");
    return true;
  }

  /// The plug-in menus' commands: import or export through the plug-in at `value` in
  /// the import or export list.
  bool ThroughPlugin(bool import, const FrameCommandArgs& args) {
    FileFormatPluginManager* plugins = FileFormatPluginManager::Get();
    const Ptr<PluginHolder> plugin = plugins == nullptr ? Ptr<PluginHolder>()
                                     : import         ? plugins->GetImportPlugin(args.value)
                                                      : plugins->GetExportPlugin(args.value);
    if (!plugin) {
      LogMessage("There is no %s plug-in %d", import ? "import" : "export", int(args.value));
      UserMessage(u"This plug-in is not loaded");
      return false;
    }
    return import ? OpenFileFormatPlugin(m_edit, plugin, false, args.text) : ExportThroughFileFormatPlugin(m_edit, plugin);
  }

  /// The video import's OK on the file named (asked for when empty) with the kept
  /// "Import" settings, its clips at `at` (the play head when undefined), a dropped
  /// file by the drop's rules (ImportVideo::DropRule); the settings are written back
  /// afterwards.
  bool ImportVideoFile(std::u16string path, const SAMPLE64& at, uint32_t dropRules) {
    if (path.empty()) {
      char16_t chosen[260] = {};
      if (!UserFileDialog(u"Select video file to import", chosen, nullptr, u"All Files (*.*)", true)) return false;
      path = chosen;
    }
    const bool done = ImportVideo::ImportFile(Ptr<VAudioEngine>(TheAudioEngine()), path, at, dropRules);
    SaveImportConfig();
    return done;
  }

  /// The menu's new project: a modified project is saved first, and stays open when
  /// the user does not want it saved or the save fails (without a window there is no
  /// third answer, and unsaved work is never dropped unasked); then a new native
  /// project of the default size in the projects folder, with a video track in video
  /// mode.
  bool NewProject() {
    const EditProject* open = m_edit.GetEditProject(-1);
    const bool modified = open != nullptr && open->modified != 0 && !m_edit.IsProjectReadOnly() &&
                          m_edit.GetProjectInfo();
    if (modified && (!UserYesNo(u"The current project has been modified.\nWould you like to save it now?") ||
                     !SaveProject())) {
      LogMessage("No new project: the open project has changes that were not saved");
      return false;
    }
    // Without the main window there is no video output mode: user mode 3 gets six
    // tracks, every other mode two.
    const int32_t tracks = g_globalSetupSettings.userMode == 3 ? 6 : 2;
    const bool video = g_globalSetupSettings.inVideoMode;
    // The cache thread walks the track list without the edit engine's lock: it is held
    // still while the project and its tracks are replaced.
    if (caches != nullptr) caches->Pause();
    const bool made = NewNativeProject(m_edit, tracks, video, u"");
    if (caches != nullptr) caches->Resume();
    if (!made) return false;
    // The old project's undo history is gone: the media files it kept may go.
    ConsolidateMediaJob::ReleaseDeferredSourceDeletions(&m_edit);
    LogMessage("New project %s", plat::Utf16ToUtf8(m_edit.GetProjectPath()).c_str());
    return true;
  }

  /// The new name's extension gives the format; a change of format is made only to the
  /// current native one.
  bool SaveProjectAs(const std::u16string& path) {
    std::u16string extension;
    const std::size_t dot = path.find_last_of(u'.');
    if (dot != std::u16string::npos && path.find_first_of(u"\\/", dot) == std::u16string::npos) {
      extension = path.substr(dot);
    }
    for (char16_t& c : extension) {
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    }
    if (extension != u".mv2" && extension != u".mt" && extension != u".quillon") {
      UserWarning(u"Unknown filetype chosen");
      return false;
    }
    Ptr<VContext> context = m_edit.GetContext();
    std::u16string current = context ? context->GetExtension() : std::u16string();
    for (char16_t& c : current) {
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    }
    Ptr<VContext> original;
    bool swapped = false;
    const Ptr<DataSourceManager> store = GetDataSourceManager();
    if (current != extension || dynamic_cast<Mervale2Context*>(context.get()) == nullptr) {
      if (extension != u".quillon") return false;
      original = context;
      swapped = true;
      context = Ptr<VContext>(new QuillonContext(&m_edit));
      context->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(&m_edit, false, 0)));
      m_edit.SetProjectContext(context);
      if (store) store->SetContext(context);
    }
    context->SuppressCommentPrompt(false);
    if (!context->SaveAs(path.c_str())) {
      LogMessage("CMainFrame::FileSaveAs - Failed in context->SaveAs");
      UserWarning(u"Save As failed");
      if (swapped) {
        LogMessage("CMainFrame::PerformSaveAs - Setting the original context back");
        m_edit.SetProjectContext(original);
        if (store) store->SetContext(original);
      }
      return false;
    }
    LogMessage("Project saved to %s", plat::Utf16ToUtf8(path).c_str());
    return true;
  }

 private:
  EditEngine& m_edit;
};

/// What the project rate values tell the engine in force: it stops, the engine takes the
/// new sample rate and machine control both rates. A rate change may come from inside
/// the edit engine (a project being opened holds its lock), under which the machine
/// rack's lock must not be taken: with an event loop the rates are handed on from it,
/// once the change is over.
class EngineRateNotices : public ProjectRateEngine {
 public:
  void StopAll() override {
    if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  }
  void FrameRateChanged(const FrameRate& rate) override {
    Later([rate] { HalvanApiSetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame()); });
  }
  void SampleRateChanged(int32_t numerator, int32_t denominator) override {
    Later([numerator, denominator] {
      if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->SetSampleRate(EngineSampleRate{numerator, denominator});
      HalvanApiSetSampleRate(numerator, denominator);
    });
    if (processors != nullptr && denominator > 0) processors->SetSampleRate(double(numerator) / double(denominator));
  }
  /// The console's processors, told the new rate too (null: none).
  ConsoleProcessorSet* processors = nullptr;

 private:
  static void Later(std::function<void()> call) {
    QCoreApplication* loop = QCoreApplication::instance();
    if (loop != nullptr && loop->thread() == QThread::currentThread()) {
      QTimer::singleShot(0, loop, std::move(call));
    } else {
      call();
    }
  }
};

/// Counts the fields the machine-control facade ticked the rack with (its chained
/// callback, called after the rack's tick).
struct RackTicker {
  std::atomic<uint32_t> fields{0};
  bool reported = false;
};

void CountRackField(void* data, int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  static_cast<RackTicker*>(data)->fields.fetch_add(1);
}

/// The console link's notice of each received byte: posted to the GUI thread while
/// one takes them, else counted for the program's timer.
class ConsoleNotices : public ConsoleNotify {
 public:
  void ConsoleByteReceived() override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_post && m_post(m_handle)) return;
    ++m_pending;
  }
  void SetPost(std::function<bool(std::function<void()>)> post, std::function<void()> handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_post = std::move(post);
    m_handle = std::move(handle);
  }
  int TakePending() {
    std::lock_guard<std::mutex> lock(m_lock);
    const int n = m_pending;
    m_pending = 0;
    return n;
  }

 private:
  std::mutex m_lock;
  std::function<bool(std::function<void()>)> m_post;
  std::function<void()> m_handle;
  int m_pending = 0;
};

int64_t Samples(const SAMPLE64& time) {
  if (time.IsUndefined()) return -1;
  const double s = time.GetSamples();
  return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

}  // namespace

struct ProgramSession::Services {
  std::unique_ptr<TrackStudioModel> trackStudio;
  std::unique_ptr<EditEngineStudio> editStudio;
  Ptr<DataSourceManager> mediaStore;
  std::unique_ptr<SoftwareAudioBridge> bridge;
  std::optional<EngineSession> engine;
  std::unique_ptr<PluginFactory> plugins;
  std::unique_ptr<Effects> effects;
  std::unique_ptr<ConsoleProcessorSet> processors;
  Ptr<VMachine> ownMachine;
  Ptr<MachineControlGroup> rack;
  RackTicker rackTicker;
  bool cardRunning = false;
  std::optional<EditEngine> edit;
  std::optional<TrackCacheThread> caches;
  ProgramSession::WindowCachePause windowCaches;
  std::optional<TrackCachesForMixdown> mixdownCaches;
  std::optional<UndoActionHandler> undoActions;
  std::optional<SpacingActionHandler> spacingActions;
  HeadlessTrackView trackView;
  MainFrameCommands* windowFrame = nullptr;  // the main window's, while it exists
  TrackViewControl* windowView = nullptr;     // the main window's track view, while it exists
  std::optional<HeadlessFrame> frame;
  /// A remote exit let the run without a window end.
  std::atomic<bool> exitRequested{false};
  CProjectFrameRates frameRates;
  CProjectSampleRates sampleRates;
  EngineRateNotices rateNotices;
  std::unique_ptr<FileFormatPluginManager> fileFormatPlugins;
  std::optional<CGenericActionHandler> genericActions;
  std::optional<TransportControlServer> transport;
  EngineMixerHost mixerHost;
  std::optional<RemoteMixerServer> remoteMixer;
  std::optional<EditEngineRecovery> recovery;
  std::optional<JobQueue> importJobs;
  std::optional<EditEngineCacheStatus> cacheStatus;
  NetMediaFiles mediaServerFiles;
  // The link to the remote mixing console: the console's project opens and closes ours.
  std::unique_ptr<MixerLinkLoader> mixerLink;
  std::unique_ptr<MixerLinkGlue> mixerLinkGlue;
  bool mixerLinkUp = false;
  // Given the link's descriptor once the library is loaded (the GUI's loop).
  std::function<void(int)> mixerLinkWatch;
  bool mixerLinkWatched = false;
  bool wasPlaying = false;
  SAMPLE64 stoppedAt = SAMPLE64(int64_t(0));
  // The legacy edit console and what its mapping reaches.
  std::unique_ptr<CDravoConsole> console;
  std::optional<TrackViewConsoleFace> consoleView;
  std::optional<EditEngineConsoleFace> consoleEdit;
  EngineConsoleFace consoleTransport;
  ConsoleNotices consoleNotices;
};

ProgramSession::ProgramSession(const std::function<void(const char*)>& step)
    : m_services(std::make_unique<Services>()) {
  try {
    Start(step);
  } catch (...) {
    Stop();
    throw;
  }
}

void ProgramSession::Start(const std::function<void(const char*)>& step) {
  Services& s = *m_services;
  const auto show = [&step](const char* text) {
    if (step) step(text);
  };
  // The drives of the settings were mapped by start-up, before the base folder was read.
  // The processor's features: the sample conversions (the offline renders' among them)
  // and the fast copies take their vector forms from them.
  InitCPUDetails();
  // Undo folders that programs killed earlier left behind (their crash reports took a
  // copy of what recovery needs).
  ProgramUndoFolder::ClearStale();

  // The studio model: its tables, the router as handler of every patch input, and the
  // profile that keeps its persistent values.
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) model.StartUp();
  model.SetApplicationProfile(&GetProgramProfile());
  s.trackStudio = MakeStudioModelTrackAdapter();
  TrackStudioModel::Install(s.trackStudio.get());
  s.editStudio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(s.editStudio.get());
  SetRecordDepthQuery(&StudioRecordDepth);

  // Media that another workstation serves are read through its media server.
  MediaServerFiles::Install(&s.mediaServerFiles);
  InstallOmfImportServices();

  // Foreign movies: the movie library stays set up while the program runs.
  QuickTimeCreator::SetRunning();
  // Audio CDs: the CD reader over the drive letters that name CD drives or images.
  StartCdReading();
  // The video export sinks the export loop hands its frames to.
  StartVideoExportSinks();

  // The media store, which the edit engine's clips find their media in.
  show("Scanning Devices for Media....please wait.");
  s.mediaStore = Ptr<DataSourceManager>(new DataSourceManager());
  SetDataSourceManager(s.mediaStore);
  s.mediaStore->Startup(Ptr<VProgressDisplay>());
  s.mediaStore->WaitForUrgentScan(Ptr<VProgressDisplay>());
  // Partial files that killed writes left in the folders the program writes (the base
  // folder's, the remembered export folders and the media folders) go now.
  {
    std::vector<std::u16string> mediaFolders;
    if (const Ptr<MediaFolderList> folders = s.mediaStore->GetMediaFolders()) {
      MediaFolderList::Position position;
      for (Ptr<DeviceFolder> folder = folders->GetFirst(position); position; folder = folders->GetNext(position)) {
        if (const auto* device = dynamic_cast<const WindowsDeviceFolder*>(folder.get())) {
          mediaFolders.push_back(device->GetFullPath());
        }
      }
    }
    SweepEndedPartialFiles(mediaFolders);
  }

  // Video capture: through the capture engine over the capture devices, or over the
  // simulated devices that "Video" / "SimulatedCaptureDevices" describes.
  StartVideoCapture();

  // The engines' effects bridge, then the engine and its mixer, then the program's own
  // machine.
  s.bridge = std::make_unique<SoftwareAudioBridge>();
  SoftwareAudioBridge::SetCurrent(s.bridge.get());
  show("Initialising Audio/Video Device....please wait.");
  s.engine.emplace();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine && !engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
  // The real-time effects over the bridge ("Effects" settings), with the plug-in factory.
  {
    ConfigSection settings(u"Effects");
    if (settings.Int(u"Disabled", 0) == 0) {
      const int32_t lower = model.GetIntParameter(studio::MT_SYSTEM, 0, studio::RSC_AUDIO_TO_HOST_CHANNELS);
      const int32_t upper = model.GetIntParameter(studio::MT_SYSTEM, 0, studio::RSC_AUDIO_FROM_HOST_CHANNELS);
      s.bridge->Configure(lower > 0 ? lower : 32, upper > 0 ? upper : 32);
      s.plugins = std::make_unique<PluginFactory>();
      Effects::Options options;
      options.baseBlockSize = std::clamp(settings.Int(u"SamplePeriod", 1024), 16, SoftwareAudioBridge::kMaxBlock / 4);
      options.multipleThreads = settings.Int(u"MultipleThreads", 1) != 0;
      s.effects = std::make_unique<Effects>(*s.plugins, u"orvixzet", *s.bridge, options);
      Effects::SetInstance(s.effects.get());
      // The previewer and the noise generator, on the manager's own thread; then the
      // plug-in folders are read, so the plug-in list can be answered.
      Actions::GetInstance().DoAsyncAction(272);
      if (settings.Int(u"ScanEachStartup", 1) != 0) Actions::GetInstance().DoAsyncAction(259);
    }
  }
  // The console's processor plug-ins (EQs) come from the processor plug-in folder,
  // scanned when the mixer's processor set starts.
  PluginHostRegistry::SetPluginSource(
      [] { return ScanProcessorPlugins(pluginlib::EffectsSubFolder("Gloam")); });
  s.processors = std::make_unique<ConsoleProcessorSet>(double(g_pTimeDomain->GetSampleRateNumerator()) /
                                                       double(std::max(1, g_pTimeDomain->GetSampleRateDenominator())));
  s.rateNotices.processors = s.processors.get();
  // The test automation engine records the track filters' parameter changes against the
  // engine's play position; every play-head tick plays them back (Tick).
  VSTAudioPluggin::GetAutomationEngine().SetClock([] {
    const Ptr<VAVEngine> audio = TheAudioEngine();
    return audio ? audio->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
  });
  s.ownMachine = Ptr<VMachine>(new QuillonMachine());
  // The machine database from the machines folder.
  LoadMachineDatabase();
  // The edit engine and the action handlers behind the dispatcher.
  s.edit.emplace();
  EditEngine& edit = *s.edit;
  EditEngine::Install(&edit);
  s.undoActions.emplace(edit);
  s.spacingActions.emplace(edit);
  edit.SetNumberOfBackups(g_globalSetupSettings.numberOfBackups);
  if (engine && engine->GetMixer()) edit.SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
  // The cache thread walks the edit engine's tracks, taken under its lock, which it
  // only tries: a thread that holds the lock while it pauses the cache thread never
  // waits on a pass that waits on it.
  s.caches.emplace([&edit](std::vector<Ptr<VTrack>>& tracks) { return edit.CopyTracks(tracks, false); });
  s.caches->Start();
  s.mixdownCaches.emplace(*s.caches, s.windowCaches);
  AudioMixdown::InstallTrackCacheService(&*s.mixdownCaches);
  s.genericActions.emplace();
  s.frame.emplace(edit);
  s.frame->caches = &*s.mixdownCaches;
  s.frame->requestExit = [this] { m_services->exitRequested = true; };
  s.frame->openProject = [this](const std::u16string& path) {
    std::string error;
    if (OpenProject(plat::Utf16ToUtf8(path), error)) return true;
    LogMessage("%s", error.c_str());
    return false;
  };
  SetGlobalUIPointers(engine.get(), &edit, &*s.frame, &s.trackView, Ptr<VMachine>());
  // The project's frame-rate and sample-rate values, applied to the open project and
  // told to the engine (their stored values come back with the persistent values).
  model.RegisterIntParameterHandler(studio::FRAME_RATE, &s.frameRates);
  s.frameRates.BuildRateList(CProjectFrameRates::ProgramRateFlags());
  model.RegisterIntParameterHandler(studio::SAMPLE_RATE, &s.sampleRates);
  s.sampleRates.BuildRateList();
  s.frameRates.editEngine = &edit;
  s.sampleRates.editEngine = &edit;
  s.frameRates.engine = &s.rateNotices;
  s.sampleRates.engine = &s.rateNotices;
  InstallSkinnedControlServices();
  // The file-format plug-ins of the plug-in folder under the base folder ("-NOPLUGS": none).
  s.fileFormatPlugins = std::make_unique<FileFormatPluginManager>();
  FileFormatPluginManager::Install(s.fileFormatPlugins.get());
  s.fileFormatPlugins->LoadProgramPlugins();

  // The legacy edit console of the settings: its keys and wheel reach the action
  // handlers on the GUI thread, and its LEDs show the project.
  s.console = std::make_unique<CDravoConsole>(CDravoConsole::OptionsFromSettings());
  s.consoleView.emplace(s.trackView);
  s.consoleEdit.emplace(edit);
  s.console->SetTrackView(&*s.consoleView);
  s.console->SetEditEngine(&*s.consoleEdit);
  s.console->SetTransport(&s.consoleTransport);
  s.frame->console = s.console.get();
  if (CommStreamProcessor::Instance().IsOpened()) {
    CommStreamProcessor::Instance().SetConsoleNotifyWindow(&s.consoleNotices);
    s.console->ResyncTrackLights();
  }

  // The transport control server with its post-it thread.
  s.transport.emplace(&model, &Actions::GetInstance());
  s.transport->Start();

  // The persistent studio values, now that their handlers are registered.
  model.LoadPersistentParameters();

  // The remote mixer, served for the engine in force on the socket of this settings
  // folder; a socket another program serves is left to it.
  s.remoteMixer.emplace(s.mixerHost);
  std::string error;
  const std::string socket = RemoteMixerServer::DefaultSocketPath();
  if (socket.empty()) {
    LogMessage("The remote mixer is not served: no private runtime folder can be made");
  } else if (!s.remoteMixer->Start(socket, &error)) {
    LogMessage("The remote mixer is not served: %s", error.c_str());
  } else {
    LogMessage("Remote mixer served at %s", socket.c_str());
  }

  // A crash from here on saves the open project.
  s.recovery.emplace(edit);
  // The emergency backup is written through the older native format's context.
  s.recovery->SetContextMaker([](EditEngine& engine) { return Ptr<VContext>(new Mervale2Context(&engine)); });
  SetRecoveryContext(&*s.recovery);

  // The network servers: transport control with "-TCP" (36880 + the number after it),
  // the debug server always; both on the "Network" settings' address and peers. A port
  // another program holds leaves that service off (the server logs which and why), and
  // the program runs on.
  const NetworkSettings network = NetworkSettings::Load();
  int64_t tcpNumber = 0;
  if (ConfigCommandLineHas(u"-TCP")) {
    ConfigCommandLineNumber(u"-TCP", &tcpNumber);
    const int64_t port = network.transportPort == 0 ? 0 : network.transportPort + std::max<int64_t>(tcpNumber, 0);
    s.cacheStatus.emplace(edit);
    bool serving = false;
    if (port > 65535) {
      LogMessage("The transport-control server is not running: port %lld is past 65535", static_cast<long long>(port));
    } else {
      serving = QuillonTcpTransportServer::Instance().Begin(network.ForPort(int(port)), &*s.cacheStatus);
    }
    if (serving) {
      std::printf("transport control on %s:%d\n", network.listenAddress.AddressText().c_str(),
                  QuillonTcpTransportServer::Instance().Port());
      std::fflush(stdout);
    }
    // The media-link drives read their media through the servers their link files name.
    ConnectNetworkDevices(s.mediaStore->GetDeviceList());
  }
  DebugServerBegin();  // a failure is logged by the server
  ConnectMixerLink();
  // The background task manager: saves, clip exports and consolidations of imports
  // and recordings run on its thread, one at a time.
  {
    Ptr<BackgroundTaskManager> jobs(new BackgroundTaskManager());
    SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(jobs));
    jobs->Start();
    s.importJobs.emplace(&edit);
    ImportJobQueue::Install(&*s.importJobs);
  }
  // Last, machine control through its facade: the comm card ("Machine Control"
  // settings), whose vsync service ticks the open rack once per video field, and the
  // rack with the program's own machine in its first slot; the ptys the settings ask
  // for are named on standard output.
  tormac::RegisterTormacCard();  // "Card" = "tormac": the driver card
  HalvanApiInitialise(ConfigCommandLineText());
  HalvanApiSetOwnMachine(s.ownMachine, nullptr);
  HalvanApiSetSampleRate(g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator());
  {
    const FrameRate rate = CurrentTimeDomain().GetFrameRate();
    HalvanApiSetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  }
  HalvanApiSetVsyncChain(&CountRackField, &s.rackTicker);
  s.cardRunning = HalvanApiStart(false);
  // "-STARTHALVARD" opens the user's rack, whose machines take their card ports (a
  // patch machine patches its two); otherwise the rack holds the own machine alone.
  const bool startRack = ConfigCommandLineHas(u"-STARTHALVARD");
  s.rack = HalvanApiOpenRackWindow(startRack ? u"QuillonRack.avr" : u"")->Rack();
  LogMessage("Machine control: rack \"%s\" open with %d machines", plat::Utf16ToUtf8(s.rack->GetName()).c_str(),
             s.rack->GetMachineCount());
  if (!s.cardRunning) {
    LogMessage("Machine control runs without a comm card: the rack is not ticked");
  } else if (plat::CommCardDevice* device = TheCommsCardDriver().Device()) {
    auto* host = dynamic_cast<plat::HostCommCard*>(device);
    auto* driverCard = dynamic_cast<tormac::TormacCommCard*>(device);
    for (int channel = 0; channel < plat::kCardChannels; ++channel) {
      const std::string pty = host ? host->GetPtyPath(channel) : driverCard ? driverCard->PtyPath(channel) : "";
      if (pty.empty()) continue;
      std::printf("machine control channel %d %s\n", channel, pty.c_str());
      std::fflush(stdout);
    }
  }
  LogMessage("Program services running");
}

ProgramSession::~ProgramSession() { Stop(); }

void ProgramSession::Stop() {
  // Also called for a start-up that failed half way: each step looks at what exists.
  Services& s = *m_services;
  StudioModel& model = StudioModel::Instance();
  LogMessage("Program services stopping");
  if (s.console) {
    // As when the main window goes: the console's LEDs off, sent before the link closes.
    CommStreamProcessor& link = CommStreamProcessor::Instance();
    s.console->SwitchOffLeds();
    for (int i = 0; i < 100 && link.IsOpened() && link.GetQueuedOutput() > 0; ++i) ::poll(nullptr, 0, 10);
    link.SetConsoleNotifyWindow(nullptr);
    link.CloseConsolePort();
    s.consoleNotices.SetPost(nullptr, nullptr);
    if (s.frame) s.frame->console = nullptr;
    s.console.reset();
  }
  if (s.mixerLinkGlue) s.mixerLinkGlue->DisconnectKelsoCommunication(&s.mixerLinkUp);
  s.mixerLinkGlue.reset();
  s.mixerLink.reset();
  // The field tick ends first: the rack's machines reach into the services below.
  s.rack = Ptr<MachineControlGroup>();
  HalvanApiShutdown();
  HalvanApiSetVsyncChain(nullptr, nullptr);
  if (s.cardRunning) {
    s.cardRunning = false;
    LogMessage("Machine control: %u fields ticked the rack", s.rackTicker.fields.load());
  }
  if (s.transport) s.transport->Shutdown();
  // The queued jobs end with the manager (a running one finishes first); they use the
  // edit engine and the media store.
  ImportJobQueue::Install(nullptr);
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
  s.importJobs.reset();
  if (s.genericActions) {
    Actions::GetInstance().DoAction(1);  // Stop
    Tick();                              // reports the stop
  }
  if (s.remoteMixer) s.remoteMixer->Stop();
  QuillonTcpTransportServer::Instance().End();
  DebugServerEnd();
  SetRecoveryContext(nullptr);
  RemoveSkinnedControlServices();
  SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
  model.UnregisterIntParameterHandler(studio::FRAME_RATE, &s.frameRates);
  model.UnregisterIntParameterHandler(studio::SAMPLE_RATE, &s.sampleRates);
  s.frameRates.editEngine = nullptr;
  s.sampleRates.editEngine = nullptr;
  AudioMixdown::InstallTrackCacheService(nullptr);
  if (s.frame) s.frame->caches = nullptr;
  s.mixdownCaches.reset();
  if (s.caches) s.caches->Stop();
  s.genericActions.reset();
  s.frame.reset();
  FileFormatPluginManager::Install(nullptr);
  s.spacingActions.reset();
  s.undoActions.reset();
  if (s.edit) s.edit->SetMixer(Ptr<EditEngineMixer>());
  EditEngine::Install(nullptr);
  s.transport.reset();
  s.remoteMixer.reset();
  s.recovery.reset();
  s.caches.reset();
  s.edit.reset();
  // The undo history is gone with the engine: media files whose deletion waited for it go.
  ConsolidateMediaJob::ReleaseDeferredSourceDeletions();
  if (model.IsStarted()) model.UpdatePersistentParameters();
  SaveExportConfig();
  ClearMachineDatabase();
  s.ownMachine = Ptr<VMachine>();
  s.rateNotices.processors = nullptr;
  s.processors.reset();
  if (s.effects) {
    Effects::SetInstance(nullptr);
    s.effects->Shutdown();
    s.effects.reset();
  }
  s.plugins.reset();
  s.engine.reset();
  StopVideoCapture();
  SoftwareAudioBridge::SetCurrent(nullptr);
  s.bridge.reset();
  if (s.mediaStore) {
    s.mediaStore->SaveFolderDatabases();
    s.mediaStore->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
    s.mediaStore = Ptr<DataSourceManager>();
  }
  // The plug-ins go once nothing uses them (the sounds they serve keep them loaded).
  s.fileFormatPlugins.reset();
  if (MediaServerFiles::Get() == &s.mediaServerFiles) MediaServerFiles::Install(nullptr);
  SetRecordDepthQuery(nullptr);
  EditEngineStudio::Install(nullptr);
  TrackStudioModel::Install(nullptr);
  s.editStudio.reset();
  s.trackStudio.reset();
  model.SetApplicationProfile(nullptr);
  model.ShutDown();
  StopVideoExportSinks();
  ShutdownQuickTime();
  StopCdReading();
  LogMessage("Program services stopped");
}

EditEngine& ProgramSession::Edit() { return *m_services->edit; }

CProjectFrameRates& ProgramSession::FrameRates() { return m_services->frameRates; }
CProjectSampleRates& ProgramSession::SampleRates() { return m_services->sampleRates; }

void ProgramSession::SetWindowCommands(WindowCommands commands) {
  if (m_services->frame) m_services->frame->window = std::move(commands);
}

void ProgramSession::SetWindowFrame(MainFrameCommands* frame) {
  Services& s = *m_services;
  s.windowFrame = frame;
  SetGlobalUIPointers(TheAudioEngine().get(), &*s.edit, frame != nullptr ? frame : &*s.frame,
                      s.windowView != nullptr ? s.windowView : &s.trackView, Ptr<VMachine>());
}

void ProgramSession::SetWindowTrackView(TrackViewControl* view) {
  Services& s = *m_services;
  s.windowView = view;
  SetGlobalUIPointers(TheAudioEngine().get(), &*s.edit, s.windowFrame != nullptr ? s.windowFrame : &*s.frame,
                      view != nullptr ? view : &s.trackView, Ptr<VMachine>());
}

MainFrameCommands& ProgramSession::OwnFrameCommands() { return *m_services->frame; }

void ProgramSession::UseWindowCacheWorkers(WindowCachePause pause) {
  Services& s = *m_services;
  if (pause && !s.windowCaches) {
    s.caches->Stop();
    LogMessage("The main window's worker threads fill the track caches");
  } else if (!pause && s.windowCaches) {
    s.caches->Start();
  }
  s.windowCaches = std::move(pause);
}

bool ProgramSession::OpenProject(const std::string& path, std::string& error) {
  EditEngine& edit = *m_services->edit;
  TrackCacheThread& caches = *m_services->caches;
  // The open project is not replaced under jobs that still work on it.
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  if (jobs && !jobs->IsIdle()) {
    UserWarning(u"Unable to save project till all background tasks have finished");
    error = "background tasks are still running";
    return false;
  }
  caches.Pause();
  // Opened through the native format's context, which looks for media gone missing.
  const bool loaded = static_cast<bool>(OpenNativeProject(edit, plat::Utf8ToUtf16(path)));
  caches.Resume();
  if (!loaded) {
    error = "cannot open the project " + path;
    return false;
  }
  LogMessage("Project %s open with %d tracks", path.c_str(), edit.GetTrackCount());
  ConsolidateMediaJob::ReleaseDeferredSourceDeletions(&edit);
  // The engine plays at the project's sample rate (the main window's project-rate
  // handler does this once it exists).
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const EngineSampleRate rate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
  if (engine && !(engine->GetSampleRate() == rate)) {
    LogMessage("The engine follows the project's sample rate %d/%d", rate.numerator, rate.denominator);
    if (!engine->SetSampleRate(rate)) {
      error = "the engine cannot play at the project's sample rate";
      return false;
    }
  }
  caches.SetUpNow();
  return true;
}

void ProgramSession::HandleConsoleEvent() {
  if (m_services->console) m_services->console->HandleDravoConsoleEvent();
}

void ProgramSession::PostConsoleEventsThrough(std::function<bool(std::function<void()>)> post) {
  m_services->consoleNotices.SetPost(std::move(post), [this] { HandleConsoleEvent(); });
}

int ProgramSession::MixerLinkEventFd() const {
  return m_services->mixerLink ? m_services->mixerLink->EventFd() : -1;
}

bool ProgramSession::ConnectMixerLink() {
  Services& s = *m_services;
  if (!g_globalSetupSettings.useKelsoProtocol) return false;
  if (!s.mixerLink) {
    auto link = std::make_unique<MixerLinkLoader>();
    std::string error;
    const std::string path = MixerLinkLoader::DefaultPath();
    if (!link->Load(path, &error)) {
      LogMessage("The mixer link is off: cannot load %s: %s", path.c_str(), error.c_str());
      return false;
    }
    // The library's warnings reach the user as the program's own do.
    link->SetWarningSink([](const std::string& title, const std::string& text) {
      UserWarning(u"%s: %s", plat::NarrowToUtf16(title).c_str(), plat::NarrowToUtf16(text).c_str());
    });
    s.mixerLink = std::move(link);
    s.mixerLinkGlue = std::make_unique<MixerLinkGlue>(*s.mixerLink, Actions::GetInstance());
  }
  // The library's descriptor stays the same across its connections: watched once.
  if (s.mixerLinkWatch && !s.mixerLinkWatched && s.mixerLink->EventFd() >= 0) {
    s.mixerLinkWatch(s.mixerLink->EventFd());
    s.mixerLinkWatched = true;
  }
  // The token of a broker on another computer, from the file the settings name now.
  s.mixerLink->SetTokenFile(plat::Utf16ToUtf8(g_globalSetupSettings.kelsoTokenFile));
  return s.mixerLinkGlue->ConnectFromSettings(&s.mixerLinkUp);
}

void ProgramSession::WatchMixerLinkThrough(std::function<void(int)> watch) {
  Services& s = *m_services;
  s.mixerLinkWatch = std::move(watch);
  s.mixerLinkWatched = false;
  if (s.mixerLinkWatch && s.mixerLink && s.mixerLink->EventFd() >= 0) {
    s.mixerLinkWatch(s.mixerLink->EventFd());
    s.mixerLinkWatched = true;
  }
}

void ProgramSession::DispatchMixerLinkEvents() {
  if (m_services->mixerLink) m_services->mixerLink->DispatchEvents();
}

void ProgramSession::Tick() {
  Services& s = *m_services;
  DispatchMixerLinkEvents();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine) {
    const SAMPLE64 now = engine->GetCurrentTimeValue();
    s.edit->SetCurrentTime(now);
    const bool playing = engine->IsPlaying();
    if (playing && !s.wasPlaying) {
      std::printf("play from sample %" PRId64 "\n", Samples(s.stoppedAt));
      std::fflush(stdout);
      LogMessage("Play from sample %lld", static_cast<long long>(Samples(s.stoppedAt)));
    } else if (!playing && s.wasPlaying) {
      std::printf("stop at sample %" PRId64 "\n", Samples(now));
      std::fflush(stdout);
    }
    if (!playing) s.stoppedAt = now;
    s.wasPlaying = playing;
  }
  ServicePendingPlay();
  // The test automation engine plays its events onto its filter (not while recording).
  VSTAudioPluggin::GetAutomationEngine().Play();
  // The console's bytes that no GUI thread took.
  for (int n = s.consoleNotices.TakePending(); n > 0; --n) HandleConsoleEvent();
  // The rack's own timer: drop-in title and end, device changes.
  if (RackController* rack = HalvanApiGetRackWindow()) rack->Tick();
  if (!s.rackTicker.reported && s.rackTicker.fields.load() > 0) {
    s.rackTicker.reported = true;
    std::printf("machine control: the rack ticks\n");
    std::fflush(stdout);
  }
  // The remote commands of the network servers, as the main window's timer takes them.
  DrainRemoteCommands([](int32_t code, const RemoteCommandMapping& m, bool done) {
    if (m.action >= 0) {
      LogMessage("Remote command %d: action %d %s %s", code, m.action, m.what, done ? "done" : "refused");
    } else {
      LogMessage("Remote command %d (%s) needs the main window", code, m.what);
    }
  });
  // The ADR points an edit controller set over 9-pin become immediate ADR cues at
  // their time, reset by themselves.
  SAMPLE64 point;
  while (TheAdrPointQueue().Pop(&point)) {
    const Ptr<Action> cue = CreateAction(205);
    auto& args = GetActionArguments<205>(*cue);
    args.SetParam1(3);
    args.SetParam2(point);
    const bool done = Actions::GetInstance().Dispatch(cue);
    LogMessage("ADR point %s: immediate cue %s", plat::Utf16ToUtf8(point.ToString()).c_str(),
               done ? "set" : "refused");
  }
}

namespace {

/// Waits one tick, or less when a signal wakes the program.
void WaitTick() {
  pollfd wake{exit_signals::WakeDescriptor(), POLLIN, 0};
  if (wake.fd < 0) {
    ::poll(nullptr, 0, int(kTickMs));
    return;
  }
  ::poll(&wake, 1, int(kTickMs));
}

}  // namespace

void ProgramSession::RunUntil(const std::function<bool()>& stop) {
  while (!stop() && !m_services->exitRequested) {
    Tick();
    WaitTick();
  }
}

int ProgramSession::PlayMacro(const std::string& path, const std::function<bool()>& stop, std::string& error) {
  ActionMacro macro;
  if (!macro.Load(plat::Utf8ToUtf16(path).c_str())) {
    error = "cannot read the macro " + path;
    return 1;
  }
  Macros& macros = GetActionHistory();
  int steps = 0;
  std::string refused;
  macros.SetStepObserver([&steps, &refused](const Action& action, bool handled) {
    ++steps;
    if (handled || !refused.empty()) return;
    const ActionTableEntry* row = GetMacroFromAction(action.GetActionId());
    refused = "step " + std::to_string(steps) + " of the macro (" +
              (row != nullptr && row->name != nullptr ? plat::Utf16ToUtf8(plat::WideView(row->name))
                                                      : std::to_string(action.GetActionId())) +
              ") was refused";
  });
  Tick();
  macros.Play(macro);
  int status = 0;
  while (macros.IsPlaying()) {
    if (!refused.empty()) {
      macros.StopPlaying();
      error = refused;
      LogMessage("%s", error.c_str());
      status = 1;
      break;
    }
    if (stop() || m_services->exitRequested) {
      macros.StopPlaying();
      LogMessage("The macro was stopped by a request to end the program");
      break;
    }
    try {
      Tick();
      macros.PlayNextStep();
    } catch (const VException& e) {
      macros.StopPlaying();
      error = "a step of the macro failed: " + plat::Utf16ToUtf8(e.GetMessage());
      LogMessage("%s", error.c_str());
      status = 1;
      break;
    }
    if (macros.IsPlaying()) WaitTick();
  }
  if (status == 0 && !refused.empty()) {
    error = refused;
    LogMessage("%s", error.c_str());
    status = 1;
  }
  macros.SetStepObserver(nullptr);
  Tick();
  return status;
}
