// orvixzet: the workstation program.
//
// Start-up, in order: "--help" prints the switches and ends; a display that is named
// but cannot be opened ends the program with one line and exit code 1. Then the version
// caption is set, the crash reporter and the exception sink are installed, the settings
// store becomes the program's profile and the drives of its "Drives" section are mapped;
// a first start (no base folder and no drive in the settings) maps the user's home
// folder as a drive and stores the user's data folder as the base folder (FirstStart.h);
// the base folder is read and crash reports go to its debug folder. With a window, the
// single-instance check and the base-folder question follow (below). The base folder's
// sub-folders are made and the logs are opened in its debug folder ("Permanent.log"
// with its banner, "Debugs.log" with ten older copies kept, unless -NODEBUG), time
// prefixes are switched on, and log lines are buffered through the log ring unless
// -NOBUFFERDEBUG; the workstation's machine number for media identities is chosen and
// new media names get their readable insert; the built-in self-tests are listed and
// those named on the command line run; the media-guid counter is loaded from the
// machine hive, a first start's home drive is made a media device, and the settings
// sections are loaded (with the debug switches when "Debug" is set, the watermark when
// one is named, then the audio engine's section); the program's services start
// (ProgramSession: the studio model, the media store, the engine of "Audio Engine" with
// its video display and mixer, the edit engine, the action handlers, the transport
// control server, the remote mixer); the program then runs and, at the end, takes its
// services down, stores the debug switches when "Debug" is set, clears the exception
// flag this run set, drains the ring and closes its logs. It exits non-zero when a
// self-test failed or start-up raised an error.
//
// When a display exists the application object runs the window half of start-up (see
// gui/frame/CQuillonApp.h): one program per settings folder (a second one says "An
// instance of Orvix ZET is already running." and ends with exit code 1 before it touches
// the logs or a device), the base-folder question when the setting holds no folder
// (Cancel ends with exit code 1 and stores nothing), the safe-mode dialog when the
// command line holds -SafeMode or the last start with a window stopped before its main
// frame was set up (Cancel ends the program with exit code 0), then the splash screen while the
// services start, the main frame in the view mode of the settings (with -ORVIX and -RAVEL
// written first), and the project of "--project P" in its track view; the program runs
// until the window is closed. Without a display the program says that no window is
// shown and ends after start-up. SIGTERM and SIGINT close the window and take the
// normal exit path.
//
// -NoWindow runs without a window whether or not a display exists: "--project P" opens
// the native project P, "--macro M.mcr" plays the macro through the dispatcher on the
// configured engine and the program ends when it has played (exit 0; a step that failed
// is named on standard error and the exit is 1). Without a macro the program serves its
// timer until SIGTERM or SIGINT. Each start of play is printed as "play from sample N",
// each stop as "stop at sample N". "--tape-mode" switches tape mode on once the project
// is open, as the window's tape-mode button does (refused, with exit 1, for a project
// whose context records no tape mode).
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/ProgramSession.h"
#include "gui/views/TimelineViews.h"
#include "app/ExitSignals.h"
#include "gui/dialogs/EffectWindows.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/dialogs/COrvixSafeMode.h"
#include "gui/dialogs/SetBaseDirDlg.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/ProjectFileCommands.h"
#include "gui/frame/CQuillonApp.h"
#include "gui/frame/SingleInstance.h"
#include "gui/frame/StartupSwitches.h"
#include "video/DiskCache.h"
#include "base/Log.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "base/SDebugsHolder.h"
#include "base/LogRing.h"
#include "base/TestRegistry.h"
#include "base/VException.h"
#include "gui/draw/GuiEnvironment.h"
#include "gui/dialogs/CDataSourceDlg.h"
#include "gui/dialogs/GuiThreadCall.h"
#include "gui/dialogs/ProjectDialogCommands.h"
#include "gui/frame/GuiSession.h"
#include "gui/frame/TrackViewArea.h"
#include "effects/VSTAudioPluggin.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaGuid.h"
#include "media/store/UserDrives.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/CExceptionHandler.h"
#include "runtime/ConfigSections.h"
#include "runtime/ExceptionReport.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "runtime/SecurityConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

std::u16string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  return plat::Utf8ToUtf16(line);
}

/// The settings, in the order the program needs them.
void LoadSettings() {
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadVideoConfig();
  LoadSecurityConfig();
  LoadExportConfig();
  LoadSkinsConfig();
  LoadImportConfig();
  LoadAdrSetupConfig();
  LoadDataSourceConfig();
  if (g_globalSetupSettings.debug) SDebugsHolder::Get().LoadSettingsToRegistry(false);
  if (g_securitySettings.watermarkFilename[0] != 0)
    LoadWatermarkFile(g_securitySettings.watermarkFilename, g_securitySettings.invertAlpha,
                      WatermarkOpacity(g_securitySettings));
  LoadAudioEngineConfig();
}

bool HasSwitch(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (name == argv[i]) return true;
  }
  return false;
}

/// The word after the switch `name`, or empty.
std::string SwitchValue(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return argv[i + 1];
  }
  return std::string();
}

// Tape mode through the studio model, whose handler (the edit engine) allows it only for
// a project that can record over its clips.
bool SwitchTapeModeOn(std::string& error) {
  StudioModel& model = StudioModel::Instance();
  model.SetIntParameter(studio::MT_SYSTEM, 0, studio::TAPE_MODE, 1, 0);
  if (model.GetIntParameter(studio::MT_SYSTEM, 0, studio::TAPE_MODE, 0) != 0) {
    LogMessage("Tape mode on");
    return true;
  }
  error = "tape mode is not allowed for this project";
  return false;
}

/// The headless run: the project opened, the macro played (or, without one, the
/// program served until a signal asks it to end). 0, or 1 with the failing step's
/// message on standard error.
int RunWithoutWindow(ProgramSession& session, const std::string& project, const std::string& macro,
                     bool tapeMode) {
  std::string error;
  int status = 0;
  if (!project.empty() && !session.OpenProject(project, error)) {
    status = 1;
  } else if (tapeMode && !SwitchTapeModeOn(error)) {
    status = 1;
  } else if (!macro.empty()) {
    status = session.PlayMacro(macro, exit_signals::Requested, error);
  } else {
    session.RunUntil(exit_signals::Requested);
  }
  if (status != 0) {
    std::fprintf(stderr, "orvixzet: %s\n", error.c_str());
    LogMessage("%s", error.c_str());
  }
  return status;
}

/// True when the environment names an X display (the window's platform).
bool DisplayNamed() {
  const char* value = std::getenv("DISPLAY");
  return value != nullptr && value[0] != 0;
}

constexpr const char* kUsage =
    "Usage: orvixzet [switches]\n"
    "\n"
    "Opens the workstation's window on the display of DISPLAY. Without a display it runs\n"
    "its start-up, says that no window is shown and ends.\n"
    "\n"
    "  --help, -h          this text\n"
    "  -NoWindow           run without a window (with --project, --macro, --tape-mode)\n"
    "  --project P         open the native project P\n"
    "  --macro M.mcr       play the macro M.mcr, then end (with -NoWindow)\n"
    "  --tape-mode         switch tape mode on once the project is open\n"
    "  -SafeMode           offer the safe-mode choices before start-up\n"
    "  -NODEBUG            no debug log; -NOBUFFERDEBUG: the debug log unbuffered\n"
    "  -NSD                the simulated sound device instead of ALSA\n"
    "  -NOPLUGS            no file-format plug-ins; -NEVERSCAN: no media folder scan\n"
    "  -ORVIX, -RAVEL      the view modes; -QUILLONMODE: the full menus\n"
    "  -SD                 standard-definition video; -MEM: a larger working set\n"
    "  -cache2             halve the track caches; -dcacheN, -ccacheN: disk cache sizes\n"
    "  -TCPn               the transport-control server on port 36880 + n\n"
    "  -HEIGHTn -WIDTHn    the main window's size; -StartOnRightMonitor\n"
    "  guixdir = \"F\"      the skins of folder F\n"
    "\n"
    "The settings live in $QUILLON_CONFIG_DIR (default ~/.config/quillon); the base folder\n"
    "(projects, logs, media) defaults to $XDG_DATA_HOME/orvixzet (~/.local/share/orvixzet).\n";

}  // namespace

int main(int argc, char** argv) {
  if (HasSwitch(argc, argv, "--help") || HasSwitch(argc, argv, "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A display that is named but cannot be opened: one line, before anything is written.
  const bool noWindow = HasSwitch(argc, argv, "-NoWindow");
  std::string noDisplay;
  const bool window = !noWindow && DisplayAvailable(&noDisplay);
  if (!noWindow && !window && DisplayNamed()) {
    std::fprintf(stderr, "orvixzet: %s; run it on a display that can be opened, or with -NoWindow\n",
                 noDisplay.c_str());
    return 1;
  }
  exit_signals::Install();
  SetProductNameAndVersion(u"Orvix ZET", u"2", u"2.0.");
  // The company name first: the base-folder question offers a folder named after it.
  SetCompanyName();
  SetConfigCommandLine(CommandLine(argc, argv).c_str());
  // Crashes from here on leave a numbered report in the base folder's debug folder
  // (once it is known) after the exception sink's recovery save.
  ExceptionReport exceptionReport;
  ExceptionReport::SetFatalCallback(ReportFatalException);
  ExceptionReport::SetTextCallback(ReportFatalExceptionText);
  CExceptionHandler exceptionHandler;
  SetExceptionHandler(&exceptionHandler);

  // The settings store becomes the program's profile, the drives of the settings are
  // mapped (the base folder may lie on one of them), and a first start gives the user a
  // home drive and a base folder of their own; then the base folder is read.
  InstallProgramProfile();
  LoadDriveMappings();
  const FirstStartPlan firstStart = SetUpFirstStart();
  MapUserDisks();
  LoadBaseDirectory();
  ExceptionReport::SetReportFolder(GetDebugFolder());

  std::unique_ptr<CQuillonApp> app;
  std::unique_ptr<SingleInstanceLock> instance;
  if (window) {
    PrepareGuiEnvironment(false);
    app = std::make_unique<CQuillonApp>(argc, argv);
    ApplyGuiDefaults(*app);
    // One program per settings folder, found out before this one touches the logs,
    // the devices or the servers of the one that runs.
    if (!ConfigCommandLineHasSwitch(u"-NetworkTest")) {
      instance = std::make_unique<SingleInstanceLock>(SingleInstanceLock::DefaultPath());
      if (!AcquireSingleInstance(*instance, kSingleInstanceRetryMs,
                                 [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })) {
        std::printf("orvixzet: An instance of Orvix ZET is already running.\n");
        std::fflush(stdout);
        if (!TakeScriptedDialogAnswer("IDD_ALREADY_RUNNING")) {
          QMessageBox::information(nullptr, QString::fromUtf16(GetVersionString()),
                                   QStringLiteral("An instance of Orvix ZET is already running."));
        }
        return 1;
      }
    }
  }
  if (GetBaseFolder()[0] == 0) {
    // The settings hold an empty folder (or the user has no home): the user names one
    // (with a window), or nothing runs.
    if (!app || !SetBaseDirDlg::AskAtStartUp(nullptr)) {
      if (!app) std::fprintf(stderr, "orvixzet: no base folder is set\n");
      SetExceptionHandler(nullptr);
      return 1;
    }
    ExceptionReport::SetReportFolder(GetDebugFolder());
  }
  CreateStartUpFolders();

  // The logs, in the base folder's debug folder.
  const std::u16string permanent = GetDebugFolder(u"Permanent.log");
  const std::u16string debugs = GetDebugFolder(u"Debugs.log");
  OpenPermanentLog(permanent.c_str());
  SetLogTimestamps(true);
  if (!HasSwitch(argc, argv, "-NODEBUG")) {
    OpenDebugLog(debugs.c_str(), 10);
  } else {
    LogMessageW(u"WARNING - No debug file");
  }
  StartDebugBuffering(!HasSwitch(argc, argv, "-NOBUFFERDEBUG"));
  LogMessage("Orvix ZET started");
  if (firstStart.homeDrive != 0) {
    // (logged again: the set-up ran before the logs were open)
    LogMessage("First start: drive %c: is the home folder %s", firstStart.homeDrive,
               plat::DriveTable::Get().GetMapping(firstStart.homeDrive).value_or("").c_str());
  }
  LogMessage("Base folder %s", plat::Utf16ToUtf8(GetBaseFolder()).c_str());
  SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
  MediaGuid::SetDefaultFilenameIdentifierFormat();

  int status = 0;
  const std::string project = SwitchValue(argc, argv, "--project");
  const std::string macro = SwitchValue(argc, argv, "--macro");
  const StartupSwitches switches = StartupSwitches::FromCommandLine();
  std::optional<ProgramSession> session;
  TestRegistry::Get().ListTests();
  if (!TestRegistry::Get().RunTests(3)) status = 1;
  // The logs closed as at every end (the buffered lines written first).
  const auto endLogs = [] {
    LogMessage("Orvix ZET stopping");
    StopDebugBuffering();
    CloseLogs();
  };
  try {
    LoadMediaGuidCounter();
    ConfigureTrackCaches(CommandLine(argc, argv).c_str());
    if (switches.dvCacheGiven) DiskCache::ConfigureDvDiskCache(switches.dvCacheMiB);
    if (switches.compressedCacheGiven) DiskCache::ConfigureCompressedDiskCache(switches.compressedCacheMiB);
    if (!switches.guixFolder.empty()) {
      SetGuixFolderOverride(switches.guixFolder.c_str());
      LogMessage("Skin folder %s", plat::Utf16ToUtf8(switches.guixFolder).c_str());
    }
    // The home drive of a first start becomes a media device.
    MakeHomeMediaDevice(firstStart);
    WriteViewModeSwitches(switches);
    // The safe-mode dialog, when the last start with a window did not finish or the
    // command line asks for it: anything but OK ends the program before any engine or
    // window is made.
    if (app && !COrvixSafeMode::RunAtStartup()) {
      LogMessage("Safe mode: the start-up was cancelled");
      SetExceptionHandler(nullptr);
      endLogs();
      return 0;
    }
    SetHighDefinitionVideoMode(switches.standardDefinition ? 0 : 1);
    LoadSettings();
    ExceptionReport::ReadSettings();
    LogMessage("%s %s%s", "Orvix ZET", "2.0.", "2");
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    status = 1;
  }
  // The services start once the settings are loaded: without a window at once, with
  // one once start-up can show its messages.
  const auto startServices = [&session, &status](const std::function<void(const char*)>& step, std::string* why) {
    try {
      session.emplace(step);
    } catch (const NonFatalException& e) {
      ReportNonFatalException(e);
      const std::string text = plat::Utf16ToUtf8(e.GetMessage());
      std::fprintf(stderr, "orvixzet: start-up failed: %s\n", text.c_str());
      if (why != nullptr) *why = text;
      session.reset();
      status = 1;
    }
  };
  if (exit_signals::Requested()) {
    LogMessage("Exit requested by a signal during start-up");
  } else if (noWindow) {
    if (status == 0) startServices({}, nullptr);
    if (session) status = RunWithoutWindow(*session, project, macro, HasSwitch(argc, argv, "--tape-mode"));
  } else if (!app) {
    std::printf("orvixzet: no display (%s), so no window is shown\n", noDisplay.c_str());
    std::fflush(stdout);
    LogMessage("No display (%s), so no window is shown", noDisplay.c_str());
    startServices({}, nullptr);
  } else if (status == 0) {
    ApplicationServices services;
    // With a window the timeline's drawing takes the stored colour preset and the
    // editor's drawing switches, and answers the edit engine's layer geometry.
    // The window's dialogs serve the project, track and clip commands of the frame.
    std::unique_ptr<ProjectDialogCommands> dialogs;
    services.start = [&session, &startServices, &dialogs](const std::function<void(const char*)>& step,
                                                          std::string& error) {
      startServices(step, &error);
      if (!session) return false;
      // A project device the projects can be kept on, or the program does not start.
      if (!CDataSourceDlg::CheckProjectDeviceAtStartUp(nullptr, &error)) return false;
      dialogs = std::make_unique<ProjectDialogCommands>(session->Edit(), &session->FrameRates(),
                                                        &session->SampleRates());
      session->SetWindowCommands([&dialogs](FrameCommand command, const FrameCommandArgs& args) {
        return dialogs ? dialogs->RunFrameCommand(command, args, GuiDialogParent()) : std::optional<bool>();
      });
      InstallTimelineViews(session->Edit());
      return true;
    };
    services.frameReady = [&session](CMainFrame& frame) {
      frame.SetCommandFallback(&session->OwnFrameCommands());
      frame.SetTickHandler([&session] {
        if (session) session->Tick();
      });
      session->SetWindowFrame(&frame);
      frame.SetMixerLinkConnect([&session] { return session && session->ConnectMixerLink(); });
    };
    // The start-up project: the one of --project, else the frame's choice (a recovery
    // after a crash, the last project, or a new one); then the frame's worker threads,
    // which fill the track caches from now on.
    services.openStartUpProject = [&session, &project](CMainFrame& frame) {
      if (frame.Workers() != nullptr) {
        MainFrameWorkers* workers = frame.Workers();
        session->UseWindowCacheWorkers([workers] {
          auto pause = std::make_shared<MainFrameWorkers::Pause>(workers->PauseAll());
          return std::function<void()>([workers, pause] {
            pause->Release();
            workers->RequestSetUp();
          });
        });
      }
      if (!project.empty() && frame.Projects() != nullptr) {
        // Named through the drive that holds it, as the program names its own files: a
        // project on a media device, or in the base folder's Projects, is not taken for
        // one outside them.
        if (!frame.Projects()->OpenProjectByName(MappedProgramPath(project), false, false)) {
          std::fprintf(stderr, "orvixzet: cannot open the project %s\n", project.c_str());
          LogMessage("cannot open the project %s", project.c_str());
        }
      }
      frame.StartUpProject(project.empty());
      // The effects' editor and insert windows open over the frame.
      InstallEffectWindows(&frame);
      if (TrackViewArea* area = ShowTrackView(session->Edit())) {
        // Zoom, pick-up and play-head actions reach the window's track view.
        session->SetWindowTrackView(&area->View());
        // The tracks show the values of the program's automation engine.
        area->View().SetAutomationSource(&VSTAudioPluggin::GetAutomationEngine());
        QObject::connect(area, &QObject::destroyed, [&session] {
          if (session) session->SetWindowTrackView(nullptr);
        });
      }
      // The project's name and tracks in the title and the status bar (without a project
      // the window keeps the program's caption).
      if (session && session->Edit().GetProjectInfo()) frame.UpdateTitleBar();
      // The console's bytes are handled on the GUI thread.
      session->PostConsoleEventsThrough([](std::function<void()> task) { return PostToGuiLoop(std::move(task)); });
      // The mixer link's events reach the program on this, the connecting, thread.
      if (session) {
        session->WatchMixerLinkThrough([&session](int descriptor) {
          WatchDescriptorOnGuiLoop(descriptor, [&session] {
            if (session) session->DispatchMixerLinkEvents();
          });
        });
      }
    };
    services.frameGoing = [&session] {
      if (session) session->SetWindowTrackView(nullptr);
      if (session) session->UseWindowCacheWorkers(nullptr);
      if (session) session->SetWindowFrame(nullptr);
    };
    services.stop = [&session, &dialogs] {
      if (session) session->SetWindowCommands(nullptr);
      dialogs.reset();
      session.reset();
    };
    app->Session().SetServices(std::move(services));
    app->Session().SetWakeDescriptor(exit_signals::WakeDescriptor());
    MainFrameOptions options;
    options.quillonMode = switches.quillonMode;
    options.startOnRightMonitor = switches.startOnRightMonitor;
    options.frameWidth = switches.frameWidth;
    options.frameHeight = switches.frameHeight;
    if (app->InitInstance(options)) {
      status = app->Run();
    } else {
      status = app->ExitInstance();
      if (status == 0) status = 1;
    }
  }

  session.reset();
  app.reset();
  if (g_globalSetupSettings.debug) SDebugsHolder::Get().SaveSettingsToRegistry();
  CExceptionHandler::EndSession();  // a normal end: no recovery offer at the next start
  SetExceptionHandler(nullptr);
  endLogs();
  instance.reset();
  return status;
}
