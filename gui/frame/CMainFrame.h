// The program's main window: the toolbar and the dialog bar along the top (while the
// editing toolbar is on), and below them the display window with the drawn menu, the
// status bar, the track view and the panels of the view mode, laid out by the sizing
// rules of MainFrameLayout. No menu bar of the window system: the drawn menu shows menu
// 128 (129 with -QUILLONMODE), and the keys of accelerator table 128 or 129 post its
// commands.
//
// Its timers: 1010 (50 ms) the program's tick (play head, punch-in, the dialog bar's
// time and rate); 1011 (250 ms) the engine's periodic routine; 1014 (250 ms) the record
// time left with its low-disk warning and the sync and lock texts (the skinned controls
// have a 1014 of their own, GuiTimer); 1017 the ramp down's steps. Every tick of any of
// them first empties the request rings (transport requests, special keys, ADR points,
// FrameRequests.h). A layout asked for on a restore waits 200 ms; a window close asks to
// save the project first (Yes, No, Cancel) and then takes the windows down in order.
//
// The frame is the window half of the main frame's commands (About box, minimise, exit,
// the record seed name); the others go to the commands it is given (the program's
// services).
#pragma once

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "engines/MainFrameCommands.h"
#include "runtime/Sample64.h"
#include "gui/frame/CMixerUI.h"
#include "gui/frame/FrameCoreRules.h"
#include "gui/frame/FrameRequests.h"
#include "gui/frame/FrameStatusTexts.h"
#include "gui/frame/MainFrameLayout.h"
#include "gui/frame/MainWindow.h"
#include "gui/frame/PunchInTrigger.h"
#include "gui/frame/RampDownStepper.h"

class BackgroundTaskManagerDlg;
class QuickImportDlg;
class CSplashScreen;
class DiagnosticWindows;
class CommandRouter;
class EditEngine;
class EditorToolWindows;
class InterchangeCommands;
class MachineRackCommands;
class MainFrameWorkers;
class MediaBackupCommands;
class ProjectFileCommands;
class QLabel;
class QSlider;
class QToolBar;
class VideoCachePictures;
class CVideoCache;
class WindowTimers;

struct MainFrameOptions {
  bool quillonMode = false;        // -QUILLONMODE: menu and keys of 129
  bool startOnRightMonitor = false;
  int frameWidth = 0;              // -HEIGHT / -WIDTH; 0: maximised
  int frameHeight = 0;
};

class CMainFrame : public MainWindow, public MainFrameCommands, public FrameRequestHost {
  Q_OBJECT

 public:
  static constexpr uint32_t kPlayHeadTimer = 1010;
  static constexpr uint32_t kEngineTimer = 1011;
  static constexpr uint32_t kStatusTimer = 1014;
  /// The ramp down's steps.
  static constexpr uint32_t kRampTimer = 1017;
  static constexpr uint32_t kAutoSaveTimer = 1012;
  /// The VSync emulation for engines without a card that calls the frame on its VSync.
  static constexpr uint32_t kVSyncTimer = 1013;
  static constexpr int kVSyncMs = 40;
  static constexpr int kPlayHeadMs = 50;
  static constexpr int kEngineMs = 250;
  static constexpr int kStatusMs = 250;
  /// Record triggers (the Record menu): by hand, between the in and out points, by level.
  enum RecordTrigger { kRecordManual = 0, kRecordPunchInOut = 1, kRecordThreshold = 2 };
  static constexpr int kDeferredLayoutMs = 200;
  static constexpr int kDialogBarHeight = 28;
  static constexpr int kMeterWidth = 240;
  /// The private message that makes the windows of the view mode again: the display
  /// window posts it once its lost surfaces are restored.
  static constexpr uint32_t kMsgSetupWindows = 0x800A;

  explicit CMainFrame(const QString& caption, const MainFrameOptions& options = {}, QWidget* parent = nullptr);
  ~CMainFrame() override;

  /// The frame's creation: bars, display window and panels, timers, size, the windows of
  /// the view mode. False, with the reason logged and in `refusal`, when it cannot be made.
  bool Create(CSplashScreen* splash, std::string* refusal);
  /// Makes what the view mode needs and lays out.
  void SetupWindows();
  /// Places every window for the present size and mode.
  void LayoutWindows();
  /// What the layout is worked out from now.
  FrameLayoutInputs LayoutInputs() const;
  const FrameLayout& CurrentLayout() const { return m_layout; }
  /// The windows that exist.
  std::vector<FrameWindow> ExistingWindows() const;
  bool AreWindowsSetUp() const { return m_windowsSetUp; }

  /// The start-up project is open: the scrollers follow it, and a restore lays out late.
  void SetStartUpProjectOpen(bool open) { m_startUpProjectOpen = open; }
  bool IsStartUpProjectOpen() const { return m_startUpProjectOpen; }

  /// The start-up project, the last step of the start-up: with `chooseProject` the
  /// project a crash left, the last project or a new one (ProjectFileCommands); then the
  /// cache threads (the count set, at most 40), the profile thread and the display
  /// thread start.
  void StartUpProject(bool chooseProject);
  bool IsStartUpFinished() const { return m_startUpFinished; }
  /// Which tracks show scrollers after a project change: the default choice for a new
  /// project, else the tracks that show one; at most 16, in track order.
  void ApplyScrollerSelection(bool useDefaults);
  const std::vector<int>& ScrollerTracks() const { return m_scrollerTracks; }
  /// Setup > Current Project: the window's project set-up dialog with the worker threads
  /// paused; after OK machine control takes the rates, the nudge size keeps its seconds
  /// and frames at a new frame rate, the tracks' caches and the scrollers are set up
  /// again. False when cancelled or without the window's dialogs.
  bool OnProjectSetup();
  /// The nudge size and the pre-roll size, asked as times ("Select the nudge size",
  /// "Enter the new pre-roll size"); false when cancelled.
  bool OnNudgeSize();
  bool OnPreRollSize();
  /// The cache, profile and display workers stand still while the tracks' strips change
  /// hands (true), and fill the strips anew after (false).
  void HoldWorkersForStrips(bool hold);
  /// Timer 1012 again at the "Auto-Save" interval (none for interval 0).
  void ResetAutoSaveTimer();
  /// How many cache threads the start-up starts (2 unless set; at most 40 start).
  void SetCacheThreadCount(int count) { m_cacheThreadCount = count; }
  /// The worker threads and the project commands (null without an edit engine).
  MainFrameWorkers* Workers() const { return m_workers.get(); }
  ProjectFileCommands* Projects() const { return m_projects.get(); }
  /// The placeholder pictures ("NoMedia.vmu", "MediaOffline.vmu" of the pictures folder)
  /// into the frame's video cache and those of the project's video tracks, as the
  /// "Video" settings ask.
  void SetupVideoCachePictures();
  /// The display window the panels draw in (null until made).
  using MainWindow::Display;
  /// Makes the frame's video cache once (the Decklink one when the card's renderer is
  /// installed) over `videoMemory` bytes in video memory mode `mode`, gives it the roll
  /// test and machine control the cached-frames question, loads the placeholder
  /// pictures and gives the cache to the edit engine and the project's video track.
  void SetupVideoCache(int64_t videoMemory, int32_t mode);
  /// The frame's video cache (null until made).
  CVideoCache* GetVideoCache() const;
  /// True while a rack is open and its group is rolling (state 3 or 7).
  static bool RackIsRolling();
  /// How many frames from the frame of `time` the cache of `frame` (a CMainFrame) holds.
  static int32_t CachedFramesAt(void* frame, const SAMPLE64& time);
  /// The VSync source: the DSP card engine calls OnVSync on its card's VSync; any other
  /// engine gets timer 1013 every 40 ms (raises NonFatalException when it cannot).
  void SetupVSyncTimer();
  void OnVSync();
  /// Whether the frame's timer `id` runs.
  bool HasTimer(uint32_t id) const;
  /// The frame's end: the cache taken back from the edit engine and machine control, the
  /// DSP card's VSync handed back to the engine's own jog step.
  void ReleaseFrameCallbacks();

  /// The close: stops the engine, asks to save a modified project (false: the user
  /// cancelled, the program runs on) and stops the timers.
  bool SaveAllModified();
  /// Yes, No or Cancel for a modified project; true when it may go.
  bool QuerySaveModified();
  void StopTimers();
  bool IsClosing() const { return m_closing; }
  /// Closes without asking (after the question was answered elsewhere, or at the end).
  void CloseWithoutQuestion();
  /// The loop is about to wait: the toolbar's buttons follow their commands' states.
  void OnIdle();

  /// The commands the frame passes on (the program's services); null: none.
  void SetCommandFallback(MainFrameCommands* fallback) { m_fallback = fallback; }
  /// Runs on every tick of timer 1010 (the program's tick).
  void SetTickHandler(std::function<void()> tick) { m_tick = std::move(tick); }
  /// Hears the special keys the timer takes from the queue (key, Ctrl, Shift) before they
  /// are served.
  using SpecialKeyHandler = std::function<void(int key, bool ctrl, bool shift)>;
  void SetSpecialKeyHandler(SpecialKeyHandler handler) { m_specialKeys = std::move(handler); }

  // The command core.
  /// Serves a special key (FrameRequestHost): posts its action or runs its command.
  void SpecialFunctionKeys(int key, bool ctrl, bool shift) override;
  /// Ctrl+. and Ctrl+, : a frame's step while stopped, the play speed up or down by 100
  /// while playing.
  void StepOrVarySpeed(bool forward);
  /// The dialog bar's "<>": the play speed down to standing still in steps, then Stop.
  void RampDownAndStop();
  /// The same from a given speed (the engine's, for RampDownAndStop).
  void RampDownFrom(int32_t speed);
  bool IsRampingDown() const { return m_ramp.IsRunning(); }
  int RecordTriggerMode() const { return m_recordTrigger; }
  bool IsRandomTransportTestRunning() const { return m_randomTest; }
  /// What a command of the frame's message map does, in words ("Play(0) 10000",
  /// "frame: about box"); null for a command the map does not hold.
  const std::string* CommandDescription(int id) const;
  /// Every command the message map holds, in id order.
  std::vector<int> MappedCommands() const;

  // Title and status texts.
  void UpdateDiskSpaceDisplay();
  void UpdateSyncModeText();
  void UpdateLockStatusText();
  void UpdateEditModeText();
  /// The free bytes of the record drive (null: unknown) and whether the engine records;
  /// the program asks the media store and the engine unless tools set their own.
  using RecordSpaceSource = std::function<std::optional<int64_t>()>;
  void SetRecordSpaceSource(RecordSpaceSource source) { m_recordSpace = std::move(source); }
  void SetRecordingSource(std::function<bool()> recording) { m_recording = std::move(recording); }
  /// Drives the frame's timers by the program's clock (tests and tools): they tick in
  /// DeliverDue.
  void SetClockDriven(bool on);
  int DeliverDue();

  /// The accelerator table in force (128 in the Orvix mode without -QUILLONMODE, else 129).
  int AcceleratorResource() const;
  /// The command of a key for the accelerator table in force, or 0.
  int AcceleratorCommand(int virtualKey, bool ctrl, bool shift, bool alt, char16_t character) const;

  QToolBar* ToolBar() const { return m_toolBar; }
  QToolBar* DialogBar() const { return m_dialogBar; }
  CMixerUI& MixerHolder() { return m_mixerUI; }
  bool IsDualMonitor() const { return m_dualMonitor; }
  /// The desktop the frame lays out over (the screens' from QScreen unless set; tools and
  /// tests set one): the monitor count and the frame's largest size follow it.
  void SetDesktop(const LayoutRect& desktop);
  LayoutRect Desktop() const;
  /// The rectangle a drag of the frame to `dragged` is held at.
  QRect HoldDrag(const QRect& dragged) const;

  /// Asks for the record seed name of the selected tracks and sets it on them.
  bool SetRecordSeedName();
  /// "Set Colour" (33871): the clips at the play head take the colour chosen for the
  /// first of them.
  static constexpr int kSetColourCommand = 33871;
  void OnSetClipColour();
  /// How the colour is chosen (tests and tools): given the first clip's 0xRRGGBB, the
  /// chosen 0xRRGGBB or none for a cancel; unset, the colour chooser dialog.
  using ColourChooser = std::function<std::optional<uint32_t>(uint32_t rgb)>;
  void SetColourChooser(ColourChooser chooser) { m_colourChooser = std::move(chooser); }
  /// "Rescan Media" (34280): every clip's media looked up again (the project through a
  /// scratch file and back, keeping its own file and modified state).
  static constexpr int kRescanMediaCommand = 34280;
  bool ReattachAllMedia();
  /// "Localize Audio" (34324): disabled for a read-only project.
  static constexpr int kLocalizeAudioCommand = 34324;
  /// 62301: the project file's folder in the desktop's file manager.
  static constexpr int kShowProjectFolderCommand = 62301;
  static constexpr const char* kFolderViewer = "/usr/bin/xdg-open";
  bool ShowProjectFolder();
  /// What starts the file manager (tests): program and folder, true when started.
  using FolderViewer = std::function<bool(const std::string& program, const std::string& folder)>;
  void SetFolderViewer(FolderViewer viewer) { m_folderViewer = std::move(viewer); }
  /// The Reelcase stop rule of every tick ("Video"/"Reelcase" on).
  const ReelcaseStopper& Reelcase() const { return m_reelcase; }
  /// Shows the About box.
  void ShowAboutBox();

  // MainFrameCommands.
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) override;
  VideoOutputSync* GetVideoOutput() override;
  void PauseDrawing() override;
  void ResumeDrawing() override;
  void UpdateTitleBar() override;
  void ShowEditMode(const char16_t* text) override;
  void RefillScrollers(bool flag, int32_t reason) override;
  void SignalCacheThreads() override;
  void ResyncTrackLights() override;
  void RebuildScrollers() override;
  void NoteScrollers() override;
  void RestoreScrollers() override;
  /// The "Scrollers" command (34294): the scroller set-up dialog, applied to the strips.
  static constexpr int kScrollersCommand = 34294;
  void OnScrollersCommand();
  /// "Audio Mixdown": the audio file mixdown dialog over the open project; afterwards
  /// the "Export" section keeps its range and frame alignment.
  void OnAudioMixdown();
  /// "Background Tasks" (34303): the background task window on or off.
  static constexpr int kBackgroundTasksCommand = 34303;
  void ToggleBackgroundTasks();
  /// A save was refused while jobs are queued: a visible window stays, else as the toggle.
  void ShowBackgroundTasksForRefusedSave();
  BackgroundTaskManagerDlg* BackgroundTasks() const { return m_backgroundTasks.get(); }
  /// The export chooser's "OMF" (33978): the OMF file, then the OMF export options,
  /// then the OMF export of the open project.
  static constexpr int kChooserOmfExportCommand = 33978;
  void OnChooserOmfExport();
  /// "Quick Import List" (33901): the quick import window on or off; closing it saves
  /// the "Import" section.
  static constexpr int kQuickImportCommand = 33901;
  void ToggleQuickImport();
  QuickImportDlg* QuickImport() const { return m_quickImport.get(); }
  /// The developer windows of the Help menu (debug flags, cache status, disk caches).
  DiagnosticWindows* Diagnostics() const { return m_diagnostics.get(); }
  /// "&General Preferences" of the standard menu (289) and of the other menu (32798):
  /// the two preference sheets; after OK the changed sections are saved and applied.
  static constexpr int kGeneralPreferencesCommand = 289, kGlobalSetupCommand = 32798;
  /// "Setup Kelso" (299): the mixer link's set-up.
  static constexpr int kSetupKelsoCommand = 299;
  /// "Global Setup..." (34412): the stand-alone global set-up dialog; after OK the
  /// "Global Setup" section is saved and the windows follow its changes.
  static constexpr int kGlobalSetupDialogCommand = 34412;
  void OnGeneralPreferences();
  void OnGlobalSetup();
  void OnGlobalSetupDialog();
  void OnSetupKelso();
  /// The caption bar switched by a preference sheet: on, the window gets its caption and
  /// is minimised, then shown maximised; off, it loses the caption and draws again.
  void ApplyCaptionBarChange(bool on);
  /// How "Setup Kelso" connects the mixer link after OK with the link on (the program's
  /// mixer-link set-up, as at start-up); none: no connection is made.
  void SetMixerLinkConnect(std::function<bool()> connect) { m_connectMixerLink = std::move(connect); }

 signals:
  /// The track view is about to go (the frame's close): whoever hands it work lets go.
  void TrackViewGoing();
  /// The frame has closed (the user's close, or one without a question).
  void Closed();

 protected:
  void PlacePanels() override;
  void PlaceView() override;
  std::shared_ptr<MenuResource> BarMenu() const override;
  bool WantsVideoViews() const override;
  void OnWorkAreaResized() override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void MakeBars();
  void BindCommands();
  /// The commands of the edit, track, record and time-scale menus and the keys.
  void BindCoreCommands();
  /// The media commands (CMainFrameMedia.cpp): made with the project commands, bound with
  /// the others, and run before the commands passed on.
  void MakeMediaCommands(EditEngine& edit);
  void BindMediaCommands(CommandRouter& router);
  std::optional<bool> RunMediaCommand(FrameCommand command, const FrameCommandArgs& args);
  /// The developer windows' commands (CMainFrameDiagnostics.cpp).
  void BindDiagnosticCommands();
  void BindDeveloperCommands();
  /// The quick macros' entries of the Macros menu, from the slots (once at creation and
  /// whenever the slots change).
  void RebuildMacroMenu();
  /// Clip colour, threshold prompts, rescan, project folder (CMainFrameClipCommands.cpp).
  void BindClipCommands();
  void ReelcaseStep();
  /// The track filter and dissolve commands (EffectsCommands.cpp).
  void BindEffectsCommands();
  void Bind(int id, std::string what, std::function<void()> handler);
  void OnStatusTick();
  void OnRampStep();
  void PunchIn();
  void RandomTransportStep();
  bool IsEngineRecording() const;
  std::optional<int64_t> RecordSpace() const;
  // FrameRequestHost.
  void SetRandomTransportTest(bool on) override;
  bool RunRequestCommand(FrameCommand command, const FrameCommandArgs& args) override;
  bool RunAdrRequest(int32_t code) override;
  void AddRemoteFile(const std::u16string& name) override;
  void OnTimerTick(uint32_t id);
  /// The window half of the shut-down, in order.
  void OnDestroy();
  void ToggleVideoDialog();
  void UpdateDialogBar();
  /// The video windows where the layout puts them; those it leaves out are hidden.
  void PlaceVideoWindows();
  /// Where the track view goes in the work area (the layout's track view, less the
  /// meters along its right edge).
  QRect TrackViewRect() const;

  MainFrameOptions m_options;
  MainFrameCommands* m_fallback = nullptr;
  std::function<void()> m_tick;
  SpecialKeyHandler m_specialKeys;
  std::unique_ptr<WindowTimers> m_timers;
  QToolBar* m_toolBar = nullptr;
  QToolBar* m_dialogBar = nullptr;
  QSlider* m_rateSlider = nullptr;
  QLabel* m_rateText = nullptr;
  QLabel* m_timeText = nullptr;
  int m_shownRate = 0;
  CMixerUI m_mixerUI;
  FrameLayout m_layout;
  bool m_dualMonitor = false;
  std::optional<LayoutRect> m_desktop;
  bool m_startOnLeft = true;
  bool m_windowsSetUp = false;
  bool m_startUpProjectOpen = false;
  int m_scrollerSamplesPerPixel = 100;  // the strips' sample accuracy last chosen
  bool m_closing = false;
  bool m_destroyed = false;
  bool m_restoring = false;
  bool m_layoutPending = false;
  int64_t m_layoutRequested = 0;
  int m_drawingPaused = 0;
  std::map<int, std::string> m_descriptions;
  RampDownStepper m_ramp;
  int m_recordTrigger = kRecordManual;
  PunchInTrigger m_punchIn;
  bool m_randomTest = false;
  int64_t m_randomStepAt = 0;
  int m_randomRate = 0;
  int m_statusTicks = 0;
  LowDiskWarningLatch m_lowDisk;
  bool m_loopOn = false;
  RecordSpaceSource m_recordSpace;
  std::function<bool()> m_recording;
  int m_cacheThreadCount = 2;
  std::vector<int> m_scrollerTracks;
  std::shared_ptr<void> m_stripPause;  // the workers' pause while strips change hands
  bool m_startUpFinished = false;
  std::unique_ptr<MainFrameWorkers> m_workers;
  std::unique_ptr<ProjectFileCommands> m_projects;
  std::unique_ptr<InterchangeCommands> m_interchange;
  std::unique_ptr<MediaBackupCommands> m_backup;
  std::unique_ptr<MachineRackCommands> m_racks;
  std::unique_ptr<VideoCachePictures> m_pictures;
  Ptr<CVideoCache> m_videoCache;
  std::unique_ptr<DiagnosticWindows> m_diagnostics;
  std::unique_ptr<EditorToolWindows> m_toolWindows;
  std::unique_ptr<BackgroundTaskManagerDlg> m_backgroundTasks;
  std::unique_ptr<QuickImportDlg> m_quickImport;
  void CloseQuickImport();
  void CloseBackgroundTasks();
  std::function<bool()> m_connectMixerLink;
  int m_scrollerMapping = 0;  // the strips' level mapping last chosen
  ColourChooser m_colourChooser;
  FolderViewer m_folderViewer;
  ReelcaseStopper m_reelcase;
};

/// The main frame of the running program, or null.
CMainFrame* TheMainFrame();
