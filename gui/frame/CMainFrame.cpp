/*
 * Runs the program's main window from construction to close: it builds the bars, binds command ids
 * to handlers, lays out the drawn panels and drives the periodic work from timers. Toolbar and
 * dialog bar buttons post an id to the command router, whose handlers end in an action, a dialog
 * or RunFrameCommand; a command that finds no taker there goes on to m_fallback. Create has to
 * succeed before there is a display window to lay out, and StartUpProject later starts the worker
 * threads. On closing, the timers stop first, then OnDestroy takes down tool windows, workers and
 * track view.
 */
#include "gui/frame/CMainFrame.h"
#include "gui/frame/ToolWindowCommands.h"

#include <sys/sysinfo.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "control/machines/MachineControlApi.h"
#include "engines/GenericActionHandler.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/CAboutDlg.h"
#include "gui/dialogs/CAdrDlg.h"
#include "gui/dialogs/CSetupADR.h"
#include "gui/dialogs/BackgroundTaskManagerDlg.h"
#include "gui/dialogs/CAudioMixdownDlg.h"
#include "gui/dialogs/CExportDialog.h"
#include "gui/dialogs/CImportDialog.h"
#include "gui/dialogs/ExportOmfOptions.h"
#include "gui/dialogs/ExportOptionsDlg.h"
#include "gui/dialogs/QuickImportDlg.h"
#include "gui/dialogs/CRecordSeedNamesDlg.h"
#include "gui/dialogs/ClipDetailsDlg.h"
#include "gui/dialogs/CTimeSignatureDlg.h"
#include "gui/dialogs/EditorToolWindows.h"
#include "gui/dialogs/CSplashScreen.h"
#include "gui/dialogs/DiagnosticWindows.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CFillerDialog.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/MeterPanel.h"
#include "gui/draw/MenuResource.h"
#include "gui/draw/WindowTimers.h"
#include "gui/dialogs/CScrollerSetupDlg.h"
#include "gui/frame/EffectsCommands.h"
#include "gui/frame/MainFrameCommandTable.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/frame/InterchangeCommands.h"
#include "gui/frame/MachineRackCommands.h"
#include "gui/frame/MainFrameMenus.h"
#include "gui/frame/MediaBackupCommands.h"
#include "gui/frame/VideoCachePictures.h"
#include "video/CVideoCache.h"
#include "formats/project/FileFormatPluginManager.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/ProjectFileCommands.h"
#include "gui/frame/ScrollerSelection.h"
#include "gui/frame/SetupToolCommands.h"
#include "gui/frame/SpecialKeys.h"
#include "gui/frame/UndoDropDown.h"
#include "gui/frame/VideoViews.h"
#include "gui/views/CTrackInfoDisplay.h"
#include "gui/views/CVideoControlsDialog.h"
#include "gui/views/CVideoLocatorDialog.h"
#include "gui/views/CVideoTimeCodeDialog.h"
#include "gui/views/CVideoWindow.h"
#include "timeline/model/Locator.h"
#include "formats/omf/OmfExportContext.h"
#include "jobs/BackgroundTaskManager.h"
#include "jobs/ExportOptions.h"
#include "jobs/VBackgroundTaskManager.h"
// Qt's "slots" keyword would clash with a member of the mixer.
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VTrack.h"

namespace {

// The frame that TheMainFrame() hands out; it owns nothing. The constructor sets it as its last
// step, and the destructor clears it only while it still points to that same frame, so a second
// frame made in the meantime keeps its place.
CMainFrame* g_mainFrame = nullptr;

// The program's memory below which it does not run (250 MiB, as the check always was).
constexpr uint64_t kMinimumMemory = 262144000ull;
// What the display offers the drawing: there is no video card memory to ask about here.
constexpr int kVideoMemory = 512 * 1024 * 1024;

QRect ToQRect(const LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
// Moves the rectangle down by dy and leaves its horizontal edges alone. PlacePanels passes
// -m_layout.top, so a band from 60 to 400 under a layout top of 60 becomes 0 to 340 in the display
// window.
DRect ToDRect(const LayoutRect& r, int dy) { return DRect{r.left, r.top + dy, r.right, r.bottom + dy}; }

// The virtual desktop across the screens, or 1024 by 768 when there is no screen. QRect's right()
// and bottom() name the last pixel inside, hence the + 1: a desktop of 1024 by 768 at the origin
// gives 1023 and 767 from Qt and 1024 and 768 here.
LayoutRect DesktopRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
  return LayoutRect{desktop.left(), desktop.top(), desktop.right() + 1, desktop.bottom() + 1};
}

int64_t NowMs() { return CurrentClock().TickCount(); }

}  // namespace

CMainFrame* TheMainFrame() { return g_mainFrame; }

// Makes the bars and binds the commands but no display window: that comes with Create. Without an
// edit engine at this moment m_workers and m_projects are not made here, which is why the other
// methods test them before use.
CMainFrame::CMainFrame(const QString& caption, const MainFrameOptions& options, QWidget* parent)
    : MainWindow(caption, parent), m_options(options), m_timers(std::make_unique<WindowTimers>(this)) {
  // The drawn status bar takes the window's status line's place once it is made.
  statusBar()->hide();
  // The video export shows its format chooser in a window while the frame lives.
  SetExportOptionsWindow(&RunExportOptionsWindow);
  // Without the caption bar the window has no frame of the window system: the drawn
  // menu's caption buttons minimise it and end the program.
  if (!g_globalSetupSettings.viewCaptionBar) setWindowFlag(Qt::FramelessWindowHint, true);
  RegisterMainFrameMenus();
  MakeBars();
  BindCommands();
  m_startOnLeft = !options.startOnRightMonitor;
  if (EditEngine* edit = EditEngine::Get()) {
    m_workers = std::make_unique<MainFrameWorkers>(*edit);
    // The project commands are given the workers, so the workers must be made first. The hooks
    // below capture this frame and tie the project commands back to its save question, title,
    // scrollers and auto-save timer.
    m_projects = std::make_unique<ProjectFileCommands>(*edit, *m_workers);
    m_projects->querySaveModified = [this] { return QuerySaveModified(); };
    m_projects->projectChanged = [this](bool made) {
      UpdateTitleBar();
      SetupVideoCachePictures();
      // An opened project is shown whole, the play head where it is.
      if (!made && GetGlobalTrackView() != nullptr) Actions::GetInstance().DoActionWithInts(85, 1, 0);
      ApplyScrollerSelection(made);
      ResyncTrackLights();
      RequestDisplayUpdate(0xFFFFFFFFu, false);
    };
    m_projects->resetAutoSave = [this] { ResetAutoSaveTimer(); };
    MakeMediaCommands(*edit);
  }
  SetDesktop(DesktopRect());
  // SetDesktop was needed for the monitor decision and the size limits. Clearing the stored
  // rectangle lets Desktop() ask the screen afresh from here on, until a later SetDesktop call
  // fixes one.
  m_desktop.reset();
  g_mainFrame = this;
}

void CMainFrame::SetDesktop(const LayoutRect& desktop) {
  m_desktop = desktop;
  // Set once: a desktop more than twice as wide as high is two monitors.
  m_dualMonitor = ::IsDualMonitor(desktop.Width(), desktop.Height());
  const LayoutRect area = SizingArea(desktop, m_dualMonitor, m_startOnLeft);
  setMinimumSize(kFrameMinWidth, kFrameMinHeight);
  // The upper limit is raised to the minimum where the area is smaller, so the minimum cannot
  // exceed the maximum. In an area narrower than kFrameMinWidth both limits are kFrameMinWidth and
  // the width is fixed.
  setMaximumSize(std::max(area.Width(), kFrameMinWidth), std::max(area.Height(), kFrameMinHeight));
}

LayoutRect CMainFrame::Desktop() const { return m_desktop ? *m_desktop : DesktopRect(); }

// A frame that was closed has done its teardown already; one deleted without a close stops its
// timers and runs OnDestroy here. The callbacks registered outside the frame are withdrawn as
// well: the macro one captures this frame and would otherwise be called on a destroyed object.
CMainFrame::~CMainFrame() {
  SetExportOptionsWindow(nullptr);
  if (!m_destroyed) {
    StopTimers();
    OnDestroy();
  }
  if (g_mainFrame == this) g_mainFrame = nullptr;
  SetQuickMacrosChanged({});
  ReleaseFrameCallbacks();
}

namespace {

/// The wheel over the dialog bar and its rate slider is taken and does nothing.
class DialogBarWheel : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Wheel; }
};

}  // namespace

void CMainFrame::MakeBars() {
  // Toolbar 128 and dialog bar 128 share the top row, each as high as the dialog bar.
  m_toolBar = new QToolBar(QStringLiteral("Toolbar"), this);
  m_toolBar->setObjectName(QStringLiteral("toolBar"));
  m_toolBar->setProperty("controlId", 59392);
  m_toolBar->setMovable(true);
  m_toolBar->setFixedHeight(kDialogBarHeight);
  struct Button {
    const char* text;
    int id;
  };
  const Button tools[] = {{"New", ID_FILE_NEW}, {"Open", ID_FILE_OPEN}, {"Save", ID_FILE_SAVE}, {nullptr, 0},
                          {"Cut", 57635},       {"Copy", 57634},        {"Paste", 57637},       {nullptr, 0},
                          {"Undo", 57643},      {"Redo", 57644},        {nullptr, 0},           {"About", ID_APP_ABOUT}};
  for (const Button& b : tools) {
    if (b.text == nullptr) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* action = m_toolBar->addAction(QString::fromLatin1(b.text));
    action->setProperty("controlId", b.id);
    action->setStatusTip(QString::fromStdU16String(CommandHelpLine(b.id)));
    const int id = b.id;
    // The id is copied because the handler runs long after the loop and its table are gone.
    // Posting hands the click to the router, so whatever was bound to the id answers it.
    connect(action, &QAction::triggered, this, [this, id] { Router()->PostCommand(id); });
    if (id == 57643 || id == 57644) {
      // The drop-down of the steps to undo (or redo) at once.
      auto* steps = new QMenu(m_toolBar);
      // The menu is filled each time it opens, since the undo history changes between openings.
      // clear() deletes the former entries, which the menu owns, along with their connections.
      // Without an edit engine the menu stays empty.
      connect(steps, &QMenu::aboutToShow, this, [this, steps, id] {
        steps->clear();
        EditEngine* edit = EditEngine::Get();
        if (edit == nullptr) return;
        const std::vector<UndoEntry> history = edit->GetUndoHistory();
        const int32_t position = edit->GetUndoCount();
        const std::vector<DropDownEntry> entries = id == 57643
                                                       ? UndoDropDownEntries(position, history)
                                                       : RedoDropDownEntries(position, edit->GetUndoTop(), history);
        for (const DropDownEntry& e : entries) {
          QAction* entry = steps->addAction(QString::fromStdU16String(e.text));
          entry->setProperty("controlId", e.command);
          const int command = e.command;
          connect(entry, &QAction::triggered, this, [this, command] { Router()->PostCommand(command); });
        }
      });
      action->setMenu(steps);
      if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
  }
  addToolBar(Qt::TopToolBarArea, m_toolBar);

  m_dialogBar = new QToolBar(QStringLiteral("Dialog bar"), this);
  m_dialogBar->setObjectName(QStringLiteral("dialogBar"));
  m_dialogBar->setProperty("controlId", 59397);
  m_dialogBar->setFixedHeight(kDialogBarHeight);
  const auto button = [this](const char* text, int id) {
    auto* b = new QToolButton(m_dialogBar);
    b->setText(QString::fromLatin1(text));
    b->setProperty("controlId", id);
    connect(b, &QToolButton::clicked, this, [this, id] { Router()->PostCommand(id); });
    m_dialogBar->addWidget(b);
    return b;
  };
  m_timeText = new QLabel(QStringLiteral("00:00:00:00"), m_dialogBar);
  m_timeText->setProperty("controlId", 1005);
  m_timeText->setMinimumWidth(90);
  button("Time", 1005);
  m_dialogBar->addWidget(m_timeText);
  button("<", 1029);
  button(">", 1010);
  button("In", 1039);
  button("Out", 1040);
  button("Zoom +", 1006);
  button("Zoom -", 1007);
  button("<>", 1117);
  m_rateSlider = new QSlider(Qt::Horizontal, m_dialogBar);
  m_rateSlider->setProperty("controlId", 1023);
  m_rateSlider->setRange(-20000, 20000);
  m_rateSlider->setFixedWidth(160);
  m_dialogBar->addWidget(m_rateSlider);
  // Dragging the slider plays at its position's rate (10000 normal play, 0 at the
  // middle); the wheel over the bar changes nothing.
  connect(m_rateSlider, &QSlider::sliderMoved, this, [](int rate) {
    // sliderMoved comes while the slider is held down, so the value UpdateDialogBar sets to show
    // the engine's rate does not start another play action when nobody is dragging.
    Actions::GetInstance().DoActionWithInts(0, rate, 0);
  });
  // One filter without state serves both widgets and outlives them: installEventFilter takes no
  // ownership, so the filter must not go before the widgets do.
  static DialogBarWheel s_wheel;
  m_rateSlider->installEventFilter(&s_wheel);
  m_dialogBar->installEventFilter(&s_wheel);
  m_rateText = new QLabel(QStringLiteral("0.00x"), m_dialogBar);
  m_rateText->setProperty("controlId", 1316);
  m_rateText->setMinimumWidth(50);
  m_dialogBar->addWidget(m_rateText);
  addToolBar(Qt::TopToolBarArea, m_dialogBar);
  const bool shown = g_editorSettings.viewEditingToolBar != 0;
  m_toolBar->setVisible(shown);
  m_dialogBar->setVisible(shown);
}

// Fills the router's table. Bind also records a description, which CommandDescription and
// MappedCommands give out, so a command added with router.OnCommand alone would work without being
// listed. The handlers capture this frame and read its members when they run, so they may name
// windows that do not exist yet.
void CMainFrame::BindCommands() {
  CommandRouter& router = *Router();
  BindPostedCommands(router);
  for (const int id : PostingCommands()) m_descriptions[id] = PostedCommandText(id);
  Bind(ID_APP_EXIT, "frame: close, asking to save", [this] { close(); });
  Bind(ID_FILE_NEW, "NewProject(10)", [] { Actions::GetInstance().DoAction(10); });
  Bind(ID_FILE_OPEN, "OpenProject(12)", [] { Actions::GetInstance().DoAction(12); });
  Bind(ID_FILE_SAVE, "SaveProject(14)", [] { Actions::GetInstance().DoAction(14); });
  Bind(ID_FILE_SAVE_AS, "SaveProjectAs(15)", [] { Actions::GetInstance().DoAction(15); });
  // The recent-file list's entries, newest first; the File menu lists them as it opens.
  for (int i = 0; i < ProjectFileCommands::kRecentCount; ++i) {
    const int id = ProjectFileCommands::kFirstRecentCommand + i;
    Bind(id, "frame: open recent project " + std::to_string(i + 1) + ", a new project when it is gone", [this, i] {
      if (m_projects) m_projects->OpenRecent(i);
    });
    router.OnUpdate(id, [this, i](CmdUI& ui) {
      // Comparing with the list's present length greys the ids past its end: with three recent
      // files, i of 0, 1 and 2 are enabled and 3 is not. Without project commands none is enabled.
      ui.Enable(m_projects != nullptr && size_t(i) < m_projects->RecentFiles().size());
    });
  }
  router.OnMenuList(ProjectFileCommands::kFirstRecentCommand, ProjectFileCommands::kRecentCount,
                    [this] { return m_projects ? m_projects->RecentMenuTexts() : std::vector<std::u16string>(); },
                    u"Recent File List");
  Bind(ID_PROJECT_SETUP, "frame: project setup dialog, workers paused, then the rates to machine control",
       [this] { OnProjectSetup(); });
  Bind(ID_NUDGE_SIZE, "frame: time prompt on the nudge size", [this] { OnNudgeSize(); });
  Bind(ID_PREROLL_SIZE, "frame: time prompt on the pre-roll size", [this] { OnPreRollSize(); });
  Bind(ID_APP_ABOUT, "frame: about box", [this] { ShowAboutBox(); });
  Bind(ID_SET_RECORD_SEED_NAME, "frame: record seed name dialog", [this] { SetRecordSeedName(); });
  Bind(ID_VIDEO_DIALOG, "frame: video mode on or off", [this] { ToggleVideoDialog(); });
  router.OnUpdate(ID_VIDEO_DIALOG, [](CmdUI& ui) { ui.SetCheck(g_globalSetupSettings.inVideoMode); });
  Bind(ID_FULLSCREEN_VIDEO, "frame: full-screen video (disabled)",
       [this] { RunFrameCommand(FrameCommand::SwitchVideoViewMode, {}); });
  // The track and clip dialogs and the rack window are the program's (the commands
  // the frame passes on).
  Bind(ID_ADD_TRACK, "frame: add track dialog", [this] { RunFrameCommand(FrameCommand::AddTrackMenu, {}); });
  Bind(ID_ADD_CLIP, "frame: add clip dialog, then ZoomProject(85) 0",
       [this] { RunFrameCommand(FrameCommand::InsertClipDialog, {}); });
  // "Scrollers": which tracks show a strip under the track view, while scrollers are used.
  Bind(kScrollersCommand, "frame: scroller set-up dialog", [this] { OnScrollersCommand(); });
  router.OnUpdate(kScrollersCommand, [](CmdUI& ui) {
    ui.Enable(g_globalSetupSettings.usingScrollers != 0);
    ui.SetCheck(g_globalSetupSettings.usingScrollers != 0);
  });
  Bind(33981, "frame: audio mixdown dialog, then save section Export", [this] { OnAudioMixdown(); });
  Bind(kBackgroundTasksCommand, "frame: background task window on or off", [this] { ToggleBackgroundTasks(); });
  Bind(kChooserOmfExportCommand, "frame: OMF file, OMF export options, then the OMF export",
       [this] { OnChooserOmfExport(); });
  Bind(kQuickImportCommand, "frame: quick import list on or off, then save section Import",
       [this] { ToggleQuickImport(); });
  router.OnUpdate(kQuickImportCommand,
                  [this](CmdUI& ui) { ui.SetCheck(m_quickImport != nullptr && m_quickImport->isVisible()); });
  router.OnUpdate(kBackgroundTasksCommand,
                  [this](CmdUI& ui) { ui.SetCheck(m_backgroundTasks != nullptr && m_backgroundTasks->isVisible()); });
  Bind(ID_IMPORT_MT, "frame: MT project import", [this] { RunFrameCommand(FrameCommand::ImportMt, {}); });
  Bind(ID_EXPORT_MT, "frame: MT project export", [this] { RunFrameCommand(FrameCommand::ExportMt, {}); });
  Bind(kGeneralPreferencesCommand, "frame: General Preferences sheet, then save and apply the sections",
       [this] { OnGeneralPreferences(); });
  Bind(kGlobalSetupCommand, "frame: Quillon Global Setup sheet, then save and apply the sections",
       [this] { OnGlobalSetup(); });
  Bind(kGlobalSetupDialogCommand, "frame: the Global Setup dialog, then save section Global Setup",
       [this] { OnGlobalSetupDialog(); });
  Bind(kSetupKelsoCommand, "frame: Kelso Setup dialog, then connect the mixer link when it is on",
       [this] { OnSetupKelso(); });
  BindMediaCommands(router);
  Bind(ID_VIEW_RACK, "frame: the rack window", [this] { RunFrameCommand(FrameCommand::ViewRack, {}); });
  // The editor's tool windows: clip details, locators, bars and beats, routing and
  // arming, and the ADR windows.
  m_toolWindows = std::make_unique<EditorToolWindows>(this);
  // The video views are looked up at each cue, because SetupWindows may make them later, when the
  // mode first asks for them.
  m_toolWindows->SetCueListener([this](const Ptr<ADRNode>& cue) {
    if (VideoViews* video = Video()) video->SetCurrentCue(cue);
  });
  using Tools = EditorToolWindows;
  Bind(Tools::kClipDetailsCommand, "frame: clip details window on or off",
       [this] { m_toolWindows->ToggleClipDetails(); });
  Bind(Tools::kLocatorsCommand, "frame: locator list", [this] { m_toolWindows->RunLocators(); });
  Bind(Tools::kTimeSignatureCommand, "frame: bars and beats window on or off",
       [this] { m_toolWindows->ToggleTimeSignature(); });
  Bind(Tools::kMixerRoutingCommand, "frame: mixer routing", [this] { m_toolWindows->RunMixerRouting(); });
  Bind(Tools::kTrackArmingCommand, "frame: track arming", [this] { m_toolWindows->RunTrackArming(); });
  Bind(Tools::kAdrDisplayCommand, "frame: ADR display on or off", [this] { m_toolWindows->ToggleAdrDisplay(); });
  Bind(Tools::kAdrPreferencesCommand, "frame: ADR preferences on or off",
       [this] { m_toolWindows->ToggleAdrPreferences(); });
  router.OnUpdate(Tools::kAdrListCommand, [this](CmdUI& ui) { ui.SetCheck(m_toolWindows->AdrList() != nullptr); });
  router.OnUpdate(Tools::kAdrDisplayCommand,
                  [this](CmdUI& ui) { ui.SetCheck(m_toolWindows->AdrDisplay() != nullptr); });
  router.OnUpdate(Tools::kClipDetailsCommand, [this](CmdUI& ui) {
    ui.SetCheck(m_toolWindows->ClipDetails() != nullptr && m_toolWindows->ClipDetails()->isVisible());
  });
  router.OnUpdate(Tools::kTimeSignatureCommand, [this](CmdUI& ui) {
    ui.SetCheck(m_toolWindows->TimeSignature() != nullptr && m_toolWindows->TimeSignature()->isVisible());
  });
  // Full-screen video needs the large video view, which the program does not have. The
  // stereo mixdown is the VIR Uzuveva card's own: the card mixes the tracks and its
  // mix is recorded as a record pass. Without the card there is nothing to record, and
  // "Audio Mixdown" makes the same file offline.
  for (const int id : {ID_FULLSCREEN_VIDEO, 33975}) router.OnUpdate(id, [](CmdUI& ui) { ui.Enable(false); });
  Bind(33975, "frame: stereo mixdown set-up, then Record(2) 0 0 (disabled: no set-up)",
       [] { LogMessage("Stereo Mixdown needs a VIR Uzuveva card, which this machine does not have"); });
  BindCoreCommands();
  BindClipCommands();
  BindDiagnosticCommands();
  BindEffectsCommands();
  // The macro, undo-history, media-management and VIR Uzuveva windows.
  BindToolWindowCommands(this, this, router, [this](int id, std::string what, std::function<void()> handler) {
    Bind(id, std::move(what), std::move(handler));
  });
  SetQuickMacrosChanged([this] { RebuildMacroMenu(); });
  // The set-up, statistics, test automation and diagnostics commands.
  SetupToolHooks setupHooks;
  setupHooks.displayUpdate = [] { RequestDisplayUpdate(0xFFFFFFFFu, false); };
  setupHooks.titleUpdate = [this] { UpdateTitleBar(); };
  setupHooks.engineChanged = [this] { SetupVSyncTimer(); };
  BindSetupToolCommands(this, router, [this](int id, std::string what, std::function<void()> handler) {
    Bind(id, std::move(what), std::move(handler));
  }, std::move(setupHooks));
  // The selected item's help line shows in the status bar's message pane.
  router.OnMenuSelect([this](int id, uint32_t) {
    // The bar is fetched when the selection changes, since it need not be there while the commands
    // are bound. An id of 0 or less has no command behind it and leaves the pane's text as it was.
    if (CStatusBarDialog* bar = StatusBar(); bar != nullptr && id > 0) bar->SetPaneText(1, CommandHelpLine(id));
  });
}

void CMainFrame::RebuildMacroMenu() {
  CDDMenu* bar = MenuBar();
  if (bar == nullptr || bar->Menu() == nullptr) return;
  // The :: picks the free function; inside the class the plain name would find this method, which
  // takes no argument. The bar is redrawn only when the function returns true.
  if (::RebuildMacroMenu(*bar->Menu())) bar->Invalidate();
}

void CMainFrame::Bind(int id, std::string what, std::function<void()> handler) {
  m_descriptions[id] = std::move(what);
  Router()->OnCommand(id, std::move(handler));
}

const std::string* CMainFrame::CommandDescription(int id) const {
  const auto it = m_descriptions.find(id);
  return it == m_descriptions.end() ? nullptr : &it->second;
}

std::vector<int> CMainFrame::MappedCommands() const {
  std::vector<int> ids;
  for (const auto& [id, what] : m_descriptions) ids.push_back(id);
  return ids;
}

// Prefers the loaded resource and falls back on the menu made in code. User mode 1 gets no
// dissolve presets, while the plug-in entries go into either menu.
std::shared_ptr<MenuResource> CMainFrame::BarMenu() const {
  const int id = m_options.quillonMode ? kAlternativeMenu : kStandardMenu;
  std::shared_ptr<MenuResource> menu = LoadMenuResource(id);
  if (!menu) menu = MakeMainFrameMenu(id);
  if (menu && g_globalSetupSettings.userMode != 1) effects_commands::FillDissolvePresetMenus(*menu, GetDissolvesFolder());
  // One entry per file-format plug-in in the Import and Export menus.
  if (menu) InterchangeCommands::BuildPluginMenus(*menu, FileFormatPluginManager::Get());
  return menu;
}

// The accelerators are not simply those of the shown menu: BarMenu looks at quillonMode alone,
// while this also asks for user mode 1. In user mode 2 without quillonMode the standard menu goes
// together with the alternative accelerators.
int CMainFrame::AcceleratorResource() const {
  return g_globalSetupSettings.userMode == 1 && !m_options.quillonMode ? kStandardMenu : kAlternativeMenu;
}

int CMainFrame::AcceleratorCommand(int virtualKey, bool ctrl, bool shift, bool alt, char16_t character) const {
  return FindAccelerator(AcceleratorResource(), virtualKey, ctrl, shift, alt, character);
}

// Works in a fixed order: checks that may refuse, the size, the panels with the display window,
// the timers, then macros and the first layout. On false the reason is left in `refusal`, if one
// was given, and the frame is not to be used; ApplicationSession drops it.
bool CMainFrame::Create(CSplashScreen* splash, std::string* refusal) {
  const auto refuse = [refusal](const std::string& why) {
    LogMessage("%s", why.c_str());
    if (refusal != nullptr) *refusal = why;
    return false;
  };
  struct sysinfo info {};
  // totalram counts units of mem_unit bytes, and the widening comes before the product so that it
  // cannot overflow a 32-bit long. A failed sysinfo gives 0, which means unknown and skips the
  // check instead of refusing. Exactly 262144000 bytes passes, one byte less does not.
  const uint64_t memory = sysinfo(&info) == 0 ? uint64_t(info.totalram) * info.mem_unit : 0;
  if (memory != 0 && memory < kMinimumMemory) {
    UserMessage(u"There must be at least 256 MB of memory in the system to run %s.", GetProductName());
    return refuse("There must be at least 256 MB of memory in the system to run Orvix ZET.");
  }
  LogMessage("\n----------------------------");
  LogMessage("Computers memory = %g MB", double(memory) / 1024.0 / 1024.0);
  LogMessage("----------------------------");
  try {
    CheckActionTable();  // raises at a row out of order
  } catch (const FatalException& e) {
    return refuse(plat::Utf16ToUtf8(e.GetMessage()));
  }

  if (splash != nullptr) {
    splash->SetStatusText(QStringLiteral("Setting up DirectX"));
    setGeometry(splash->geometry());
  } else {
    setGeometry(0, 0, std::max(100, minimumWidth()), std::max(100, minimumHeight()));
  }
  // The size (before the display window, which is made at least as large as the frame):
  // -HEIGHT and -WIDTH, else maximised.
  if (m_options.frameHeight > 0) {
    // The height alone decides whether this branch is taken. With a height given and a width of 0
    // the frame is asked to be 1 wide, and the minimum size then widens it.
    setGeometry(0, 0, std::max(m_options.frameWidth, 1), m_options.frameHeight);
  } else {
    // Without a window manager to maximise it, over the screen's free area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect free = screen->availableGeometry();
      const LayoutRect area = SizingArea(LayoutRect{free.left(), free.top(), free.right() + 1, free.bottom() + 1},
                                         m_dualMonitor, m_startOnLeft);
      setGeometry(ToQRect(area));
    }
    setWindowState(windowState() | Qt::WindowMaximized);
  }
  CreatePanels();
  // Nothing is returned by CreatePanels to test, so a null display window is the sign that it
  // failed.
  if (Display() == nullptr) {
    if (!m_dualMonitor) SaveGlobalSetupConfig();
    UserMessage(m_dualMonitor ? u"No Hardware Acceleration detected." : u"No Hardware Acceleration detected on your video card.");
    return refuse("CMainFrame::OnCreate -  As SetupDirectX_Window failed, no direct X");
  }
  LogMessage("Memory on video card = %d", kVideoMemory);
  // The video cache of the display window, medium video memory.
  SetupVideoCache(kVideoMemory, 3);
  if (StatusBar() != nullptr && StatusBar()->IsLoaded()) statusBar()->hide(); else statusBar()->show();

  m_timers->SetTimer(kPlayHeadTimer, kPlayHeadMs);
  m_timers->SetTimer(kEngineTimer, kEngineMs);
  m_timers->SetTimer(kStatusTimer, kStatusMs);
  // A NonFatalException here is reported and start-up goes on, because the play head, engine and
  // status timers above are already set.
  try {
    SetupVSyncTimer();
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }

  setWindowIcon(QIcon(QStringLiteral(":/icons/128.png")));
  // The macros are loaded before the macro menu is rebuilt. SetupWindows comes last because it
  // lays out the panels and marks the windows as set up, after which a resize leads to a full
  // layout.
  LoadMacrosConfig();
  RebuildMacroMenu();
  SetupWindows();
  return true;
}

// The layout's second input besides LayoutInputs: the windows that exist now, some of them only in
// the modes that use them. PlacePanels asks for it at each layout, so making or dropping a panel
// takes effect there without further notice. The track view is in the list in every case.
std::vector<FrameWindow> CMainFrame::ExistingWindows() const {
  std::vector<FrameWindow> w{FrameWindow::TrackView};
  if (MenuBar() != nullptr) w.push_back(FrameWindow::Menu);
  if (StatusBar() != nullptr) w.push_back(FrameWindow::StatusBar);
  if (TrackInfoPanel() != nullptr) w.push_back(FrameWindow::TrackInfo);
  if (g_editorSettings.viewEditingToolBar != 0) w.push_back(FrameWindow::DialogBar);
  // The filler belongs to the Orvix mode's video layout.
  if (FillerPanel() != nullptr && g_globalSetupSettings.inVideoMode && g_globalSetupSettings.userMode == 1)
    w.push_back(FrameWindow::Filler);
  if (m_mixerUI.Window() != nullptr) w.push_back(FrameWindow::Mixer);
  if (const VideoViews* video = Video()) {
    if (video->Video() != nullptr) w.push_back(FrameWindow::VideoWindow);
    if (video->Controls() != nullptr) w.push_back(FrameWindow::VideoControls);
    if (video->Timecode() != nullptr) w.push_back(FrameWindow::VideoTimecode);
    if (video->RavelLogo() != nullptr) w.push_back(FrameWindow::RavelLogo);
    // The locator is a child of the display window in video mode; the window of its own
    // on the second monitor (user mode 2) is not made.
    if (video->Locators() != nullptr && g_globalSetupSettings.inVideoMode) w.push_back(FrameWindow::VideoLocator);
  }
  return w;
}

bool CMainFrame::WantsVideoViews() const {
  // The Ravel mode shows the video controls and timecode panels also without video.
  return VideoViews::Wanted() || g_globalSetupSettings.userMode == 3;
}

FrameLayoutInputs CMainFrame::LayoutInputs() const {
  FrameLayoutInputs in;
  const GlobalSetupSettings& g = g_globalSetupSettings;
  in.userMode = g.userMode;
  in.inVideoMode = g.inVideoMode;
  in.usingScrollers = g.usingScrollers != 0;
  in.useDualMonitorIfThere = g.useDualMonitorIfThere;
  in.viewEditingToolBar = g_editorSettings.viewEditingToolBar != 0;
  // The client size is the frame's own, not the work area's, so the rectangles that come back are
  // measured from the frame; TrackViewRect takes m_layout.top off where it needs a place in the
  // work area.
  in.clientWidth = width();
  in.clientHeight = height();
  in.dialogBarHeight = kDialogBarHeight;
  in.desktop = Desktop();
  in.dualMonitor = m_dualMonitor;
  in.startOnLeft = m_startOnLeft;
  // Once the project is open the scroller band follows the scroller window, which this
  // program does not have: it shows no scrollers.
  in.scrollers = m_startUpProjectOpen ? ScrollerForm::None : ScrollerForm::NotYetKnown;
  return in;
}

// Makes the windows that the mode needs and that are not there yet, then lays out. It runs at the
// end of Create, when video mode is switched and when the display surfaces come back, so it has to
// bear being repeated: the null tests keep existing windows.
void CMainFrame::SetupWindows() {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  if (!g.inVideoMode && g.userMode == 3 && m_mixerUI.Window() == nullptr) {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    m_mixerUI.Create(this, QRect(), engine ? engine->GetMixer() : Ptr<Mixer>());
  }
  // The video windows, once video mode is on (their surfaces come with the layout).
  const bool madeVideo = Video() == nullptr && Display() != nullptr && WantsVideoViews() && MakeVideoViews();
  const bool toolbar = g_editorSettings.viewEditingToolBar != 0;
  m_toolBar->setVisible(toolbar);
  m_dialogBar->setVisible(toolbar);
  LayoutWindows();
  // Views made by this very call are left alone here; ones that were there before have their
  // locators brought up to date.
  if (VideoViews* video = Video(); video != nullptr && video->Locators() != nullptr && g.inVideoMode && !madeVideo)
    video->Locators()->RefreshLocators(true, false);
  m_windowsSetUp = true;
}

void CMainFrame::LayoutWindows() {
  if (Display() == nullptr) {
    PlaceView();
    return;
  }
  RelayOut();
}

// Takes a new layout and moves the drawn windows to it. A panel without a rectangle, or with an
// empty one, is hidden rather than left at its old place. m_layout is renewed first, because
// TrackViewRect and PlaceVideoWindows read it.
void CMainFrame::PlacePanels() {
  m_layout = ::LayoutWindows(LayoutInputs(), ExistingWindows());
  const int dy = -m_layout.top;  // from the client to the display window
  const bool toolbar = g_editorSettings.viewEditingToolBar != 0;
  if (m_dialogBar != nullptr) m_dialogBar->setVisible(toolbar && m_layout.dialogBarShown);
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs a lower bound that is
  // not above the upper one. A display width of 0 gives a width of 1.
  const int width = std::clamp(WorkArea()->width(), 1, std::max(DisplayWidth(), 1));
  const auto place = [](VDDChildWin* child, const LayoutRect* rect) {
    if (child == nullptr) return;
    auto* dialog = dynamic_cast<DDDialog*>(child);
    if (rect == nullptr || rect->Width() <= 0 || rect->Height() <= 0) {
      if (dialog != nullptr) dialog->SetWindowVisible(false);
      if (child->Widget() != nullptr) child->Widget()->hide();
      return;
    }
    child->MoveWindow(DRect{rect->left, rect->top, rect->right, rect->bottom});
    if (dialog != nullptr) dialog->SetWindowVisible(true);
    if (child->Widget() != nullptr) child->Widget()->show();
  };
  place(MenuBar(), m_layout.Find(FrameWindow::Menu));
  place(StatusBar(), m_layout.Find(FrameWindow::StatusBar));
  place(TrackInfoPanel(), m_layout.Find(FrameWindow::TrackInfo));
  place(FillerPanel(), m_layout.Find(FrameWindow::Filler));
  if (Meters() != nullptr) {
    // The meters stand along the right edge of the track view's band.
    const QRect view = TrackViewRect();
    if (const LayoutRect* tv = m_layout.Find(FrameWindow::TrackView); tv != nullptr && view.width() > 0) {
      const DRect band = ToDRect(*tv, dy);
      // view.right() is the last column of the track view, so the meters start one further right
      // and take the columns that TrackViewRect left free. The max turns a band whose bottom lies
      // above its top into one of height 0.
      Meters()->MoveWindow(DRect{std::min(view.right() + 1, width), band.top, std::min(int(band.right), width),
                                 std::max(band.top, band.bottom)});
      if (Meters()->Widget() != nullptr) Meters()->Widget()->show();
    }
  }
  PlaceVideoWindows();
  if (const LayoutRect* mixer = m_layout.Find(FrameWindow::Mixer); mixer != nullptr && m_mixerUI.Window()) {
    // The mixer is a window of its own, so it is placed in screen coordinates: the layout's corner
    // goes through mapToGlobal and the size stays as it is.
    m_mixerUI.Window()->setGeometry(QRect(mapToGlobal(QPoint(mixer->left, mixer->top)), ToQRect(*mixer).size()));
  }
}

void CMainFrame::PlaceVideoWindows() {
  VideoViews* video = Video();
  if (video == nullptr) return;
  // Returns whether the panel is shown, which the locators need below: their layout is brought up
  // to date only when they have a place. A panel that gets hidden is not moved and keeps its last
  // rectangle.
  const auto place = [](SkinnedPanel* panel, const LayoutRect* rect) {
    if (panel == nullptr) return false;
    const bool shown = rect != nullptr && rect->Width() > 0 && rect->Height() > 0;
    if (shown) panel->MoveWindow(DRect{rect->left, rect->top, rect->right, rect->bottom});
    panel->SetWindowVisible(shown);
    if (QWidget* widget = panel->Widget()) widget->setVisible(shown);
    return shown;
  };
  place(video->Controls(), m_layout.Find(FrameWindow::VideoControls));
  place(video->Timecode(), m_layout.Find(FrameWindow::VideoTimecode));
  place(video->RavelLogo(), m_layout.Find(FrameWindow::RavelLogo));
  if (place(video->Locators(), m_layout.Find(FrameWindow::VideoLocator))) video->Locators()->UpdateLayout();
  if (CVideoWindow* picture = video->Video()) {
    // A video window the mode does not place keeps drawing the second monitor's picture
    // (when there is one) but nothing of the main window's.
    const LayoutRect* rect = m_layout.Find(FrameWindow::VideoWindow);
    const bool shown = rect != nullptr && rect->Width() > 0 && rect->Height() > 0;
    picture->SetWindowRect(shown ? DRect{rect->left, rect->top, rect->right, rect->bottom} : DRect{});
    picture->SetLargeViewRect(DRect{0, 0, m_layout.displayWindow.Width(), m_layout.displayWindow.Height()});
    if (QWidget* widget = picture->Widget()) widget->setVisible(shown);
  }
}

// The track view's part of its band, in work-area coordinates. The meters get kMeterWidth at the
// right, but at most a third of the band, so a band 90 wide gives them no more than 30 and leaves
// the view 60 or more. The band is cut at the work area's right edge first, and negative sizes
// become 0.
QRect CMainFrame::TrackViewRect() const {
  const LayoutRect* tv = m_layout.Find(FrameWindow::TrackView);
  if (tv == nullptr) return QRect();
  const int width = WorkArea()->width();
  const int right = std::min(tv->right, width);
  const int meters = std::min(kMeterWidth, std::max(0, (right - tv->left) / 3));
  QRect r(tv->left, tv->top - m_layout.top, std::max(0, right - meters - tv->left), std::max(0, tv->Height()));
  return r;
}

// Before the first layout m_layout.placed is empty and TrackViewRect would have no band to work
// from, so the base class places the view until then.
void CMainFrame::PlaceView() {
  QWidget* view = WorkView();
  if (view == nullptr) return;
  if (Display() == nullptr || m_layout.placed.empty()) {
    MainWindow::PlaceView();
    return;
  }
  view->setGeometry(TrackViewRect());
}

// Chooses how much work a resize is worth. Without a display window, or while closing, the view
// alone is placed; a minimised frame keeps its layout; a restore with the project open is put off
// to OnTimerTick; otherwise a full layout follows once SetupWindows has run.
void CMainFrame::OnWorkAreaResized() {
  if (Display() == nullptr || m_closing) {
    PlaceView();
    return;
  }
  if (isMinimized()) return;
  if (m_restoring && m_startUpProjectOpen) {
    // A restore lays out once, when the sizes have settled.
    m_restoring = false;
    m_layoutPending = true;
    m_layoutRequested = NowMs();
    return;
  }
  m_restoring = false;
  if (m_windowsSetUp) {
    LayoutWindows();
  } else {
    PlaceView();
  }
}

// Notices the step out of the minimised state by comparing the old state with the present one. The
// flag is set before the base class sees the event, and the next resize that OnWorkAreaResized
// handles uses it up.
void CMainFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) m_restoring = true;
  }
  MainWindow::changeEvent(event);
}

// Limits a rectangle being dragged to the allowed area. QRect's inclusive edges gain 1 on the way
// in, and ToQRect works from width and height, so a rectangle that needs no limit comes back
// unchanged.
QRect CMainFrame::HoldDrag(const QRect& dragged) const {
  const LayoutRect area = SizingArea(Desktop(), m_dualMonitor, m_startOnLeft);
  const LayoutRect held = SizingRect(
      LayoutRect{dragged.left(), dragged.top(), dragged.right() + 1, dragged.bottom() + 1}, area);
  return ToQRect(held);
}

// The timers are killed before the drive changes, and the ones noted above the switch are started
// again after it. The play head timer stands for the engine and status timers too, because Create
// starts the three together; the ramp timer is judged by m_ramp itself.
void CMainFrame::SetClockDriven(bool on) {
  const bool running = m_timers->IsActive(kPlayHeadTimer);
  const bool vsync = m_timers->IsActive(kVSyncTimer);
  m_timers->KillAll();
  m_timers->SetClockDriven(on);
  if (running) {
    m_timers->SetTimer(kPlayHeadTimer, kPlayHeadMs);
    m_timers->SetTimer(kEngineTimer, kEngineMs);
    m_timers->SetTimer(kStatusTimer, kStatusMs);
  }
  if (vsync) m_timers->SetTimer(kVSyncTimer, kVSyncMs);
  if (m_ramp.IsRunning()) m_timers->SetTimer(kRampTimer, RampDownStepper::kStepMs);
}

int CMainFrame::DeliverDue() { return m_timers->DeliverDue(); }

// IdOf gives 0 for a timer that m_timers did not set; such an event belongs to Qt or the base
// class and must be passed on.
void CMainFrame::timerEvent(QTimerEvent* event) {
  const uint32_t id = m_timers->IdOf(event);
  if (id == 0) {
    MainWindow::timerEvent(event);
    return;
  }
  OnTimerTick(id);
}

void CMainFrame::OnTimerTick(uint32_t id) {
  // On every tick, whatever timer: the Reelcase stop, the immediate ADR cue's reset, the
  // random transport exercise and the requests of the other threads and of the pre-filter.
  ReelcaseStep();
  if (m_toolWindows) m_toolWindows->ResetPassedImmediateCue();
  if (m_randomTest) RandomTransportStep();
  DrainFrameRequests(*this);
  // A NonFatalException from the timer's own work is reported here, and the deferred layout below
  // still gets its turn in the same tick.
  try {
    if (id == kPlayHeadTimer) {
      if (m_tick) m_tick();
      PunchIn();
      UpdateDialogBar();
    } else if (id == kEngineTimer) {
      if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->PeriodicRoutine();
    } else if (id == kStatusTimer) {
      OnStatusTick();
    } else if (id == kRampTimer) {
      OnRampStep();
    } else if (id == kAutoSaveTimer) {
      if (m_projects) m_projects->AutoSave();
    } else if (id == kVSyncTimer) {
      OnVSync();
    }
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }
  // The deferred layout is looked at on whichever timer ticks, so it needs no timer of its own.
  // The flag is cleared before the layout, so a request made during it would not be lost, and
  // drawing is held meanwhile.
  if (m_layoutPending && NowMs() - m_layoutRequested > kDeferredLayoutMs) {
    m_layoutPending = false;
    PauseDrawing();
    LayoutWindows();
    ResumeDrawing();
  }
}

// Shows the engine's time and play rate. Label and slider are touched only when the value differs
// from what they show, which saves repaints at the play head timer's pace. m_shownRate holds the
// rate last shown.
void CMainFrame::UpdateDialogBar() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return;
  const int mode = g_globalSetupSettings.userMode;
  // User modes 1 and 3 leave this label alone, and so does a hidden dialog bar; the status bar's
  // pane below takes the time in every mode.
  if (mode != 1 && mode != 3 && m_timeText != nullptr && m_dialogBar->isVisible()) {
    const QString now = QString::fromUtf16(engine->GetCurrentTimeValue().ToString());
    if (m_timeText->text() != now) m_timeText->setText(now);
  }
  if (CStatusBarDialog* bar = StatusBar(); bar != nullptr && bar->IsLoaded()) {
    bar->SetPaneText(0, engine->GetCurrentTimeValue().ToString());
  }
  if (g_editorSettings.viewEditingToolBar != 0) {
    const int rate = engine->GetPlaySpeed();
    if (rate != m_shownRate) {
      m_rateSlider->setValue(rate);
      m_rateText->setText(QStringLiteral("%1x").arg(rate / 500.0, 0, 'f', 2));
      m_shownRate = rate;
    }
  }
}

bool CMainFrame::event(QEvent* event) {
  if (AppMessageOf(event) == kMsgSetupWindows) {
    // The display window's surfaces were restored: the windows are set up again and the
    // video cache's placeholder pictures loaded again.
    SetupWindows();
    SetupVideoCachePictures();
    return true;
  }
  return MainWindow::event(event);
}

void CMainFrame::ToggleVideoDialog() {
  g_globalSetupSettings.inVideoMode = !g_globalSetupSettings.inVideoMode;
  SaveGlobalSetupConfig();
  LogMessage("Video mode %s", g_globalSetupSettings.inVideoMode ? "on" : "off");
  SetupWindows();
}

// Answers whether the current project may be left: true when there is nothing to save, when the
// user declines, or when the save worked. Running background jobs, a cancel and a failed save give
// false. The engine is stopped before anything is looked at or asked.
bool CMainFrame::QuerySaveModified() {
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  if (jobs && !jobs->IsIdle()) {
    UserWarning(u"Unable to save project till all background tasks have finished");
    ShowBackgroundTasksForRefusedSave();
    return false;
  }
  EditEngine* edit = EditEngine::Get();
  const EditProject* open = edit != nullptr ? edit->GetEditProject(-1) : nullptr;
  // `open` is tested first because it is non-null only with an edit engine, which the later terms
  // use. A read-only project counts as not modified here, so it is left without a question.
  const bool modified = open != nullptr && open->modified != 0 && !edit->IsProjectReadOnly() && edit->GetProjectInfo();
  if (!modified) return true;
  // The answers are the button numbers: 0 yes, 1 no, 2 cancel. Without a box the plain question
  // stands in, and its no becomes 2, so changes are not dropped on a bare no.
  int answer = 2;
  Ptr<VMultichoiceMessageBox> box;
  if (VUI* ui = GetGlobalUI()) ui->CreateMultiChoiceBox(box);
  if (box) {
    box->SetMessage(u"The current project has been modified.\nWould you like to save it now?");
    box->SetButtonText(0, u"Yes");
    box->SetButtonText(1, u"No");
    box->SetButtonText(2, u"Cancel");
    box->SetDefaultButton(0);
    box->DoModal();
    answer = box->GetResult();
  } else {
    answer = UserYesNo(u"The current project has been modified.\nWould you like to save it now?") ? 0 : 2;
  }
  LogMessage("Save the modified project: %s", answer == 0 ? "yes" : answer == 1 ? "no" : "cancel");
  if (answer == 1) return true;
  if (answer != 0) return false;
  // A save that fails keeps the program open: the changes are not lost.
  if (!RunFrameCommand(FrameCommand::SaveProject, {})) {
    LogMessage("The project was not saved, so the program stays open");
    return false;
  }
  return true;
}

// After a go-ahead the timers stop at once, so no tick runs between the answer and the teardown in
// closeEvent. A refusal leaves them running, since the frame stays open.
bool CMainFrame::SaveAllModified() {
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  if (!QuerySaveModified()) return false;
  StopTimers();
  return true;
}

// m_closing is set before the rest and stays set: from then on resizes place the view alone and
// ResetAutoSaveTimer sets no new timer.
void CMainFrame::StopTimers() {
  m_closing = true;
  if (CDDMenu* menu = MenuBar()) menu->CloseMenus();
  m_timers->KillAll();
}

// OnDestroy sets m_destroyed, and closeEvent then skips both the wait for a running command and
// the save question.
void CMainFrame::CloseWithoutQuestion() {
  if (!m_destroyed) {
    StopTimers();
    OnDestroy();
  }
  close();
}

// Brings the toolbar's enabled states up to date through the router's update handlers. Separators
// carry no controlId, which reads as 0 and is skipped. An action is set only when its state
// differs, so idle passes cause no needless repaint.
void CMainFrame::OnIdle() {
  if (m_toolBar == nullptr || !m_toolBar->isVisible()) return;
  for (QAction* action : m_toolBar->actions()) {
    const int id = action->property("controlId").toInt();
    if (id <= 0) continue;
    CmdUI ui(id, true, false);
    Router()->UpdateCommandUI(ui);
    if (action->isEnabled() != ui.IsEnabled()) action->setEnabled(ui.IsEnabled());
  }
}

// Three ways out: a running project command puts the close off by 100 ms and tries again, a
// refused save ignores the event, and otherwise the teardown runs once before the base class
// decides. Closed is sent only for an accepted close; ApplicationSession ends the program on it.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!m_destroyed && m_projects && m_projects->IsBusy()) {
    // A project command is running (a save shows its progress, and the window's events
    // are served meanwhile): the close waits for it, so the project is never taken down
    // under it.
    LogMessage("The close waits for the project command that runs");
    event->ignore();
    QTimer::singleShot(100, this, [this] { close(); });
    return;
  }
  if (!m_destroyed) {
    if (!SaveAllModified()) {
      LogMessage("The close was cancelled");
      event->ignore();
      return;
    }
    OnDestroy();
  }
  MainWindow::closeEvent(event);
  if (event->isAccepted()) emit Closed();
}

// Takes down what uses the project, once: m_destroyed is set before any work, so a call that comes
// back here while a window is being closed returns at once.
void CMainFrame::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  LogMessage("CMainFrame::OnDestroy");
  if (m_diagnostics) m_diagnostics->CloseAll();
  Actions::GetInstance().DoAction(1);  // Stop
  // The tool windows the commands opened go first.
  m_toolWindows.reset();
  CloseBackgroundTasks();
  CloseQuickImport();
  // The worker threads end before the views they feed.
  if (m_workers) m_workers->Stop();
  // The track view and its display thread go first, then the drawn windows with the
  // display window (when the frame goes).
  LogMessage("CMainFrame - About to destroy trackView");
  if (QWidget* view = WorkView()) {
    LogMessage("CMainFrame - Before delete of trackView");
    // The listeners let go of the track view while it is still alive: ApplicationSession clears
    // the user interface's display update here and calls the services' frameGoing. After the
    // delete it would be too late for them to use the view.
    emit TrackViewGoing();
    delete view;
  }
  LogMessage("CMainFrame::OnDestroy() - Completed");
}

void CMainFrame::ShowAboutBox() {
  CAboutDlg about(HalvanApiGetDriverVersion(), this);
  about.DoModal();
}

bool CMainFrame::SetRecordSeedName() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr || edit->GetTrackCount() <= 0) {
    LogMessage("CMainFrame::OnTracksSetRecordSeedName - In trouble m_editEngine does not have a tracklist");
    return false;
  }
  // The first selected track supplies the name and take shown in the dialog. The loop after the
  // dialog starts from it, as no track before it is selected, and gives the same name and number
  // to the selected ones.
  int first = -1;
  for (int i = 0; i < edit->GetTrackCount(); ++i) {
    const Ptr<VTrack> track = edit->GetTrack(i);
    if (track && track->IsSelected()) {
      first = i;
      break;
    }
  }
  if (first < 0) {
    UserWarning(u"A track must be selected to be setting a record seed name.");
    return false;
  }
  const Ptr<VTrack> track = edit->GetTrack(first);
  CRecordSeedNamesDlg dialog(this);
  const Ptr<CRecordSeedName> seed = PtrCast<CRecordSeedName>(track->GetAttachedObject());
  dialog.SetSeed(seed ? QString::fromUtf16(seed->GetName()) : QString(), seed ? seed->GetNextTake() : 1);
  if (dialog.RunModal() != QDialog::Accepted) return false;
  const std::u16string name = dialog.SeedName().toStdU16String();
  for (int i = first; i < edit->GetTrackCount(); ++i) {
    const Ptr<VTrack> t = edit->GetTrack(i);
    if (t && t->IsSelected()) edit->SetTrackRecordSeedName(t->GetTrackNumber(), name.c_str(), dialog.SeedNumber());
  }
  LogMessage("Record seed name \"%s\" from %lld set on the selected tracks", dialog.SeedName().toUtf8().constData(),
             static_cast<long long>(dialog.SeedNumber()));
  return true;
}

void CMainFrame::ApplyScrollerSelection(bool useDefaults) {
  EditEngine* edit = EditEngine::Get();
  if (!g_globalSetupSettings.usingScrollers || edit == nullptr) return;
  std::vector<bool> video;
  std::vector<uint8_t> shown;
  // One entry per track in both lists, also where the engine gives a null track, so that an index
  // here is the track's index in the engine.
  for (int32_t i = 0; i < edit->GetTrackCount(); ++i) {
    const Ptr<VTrack> track = edit->GetTrack(i);
    video.push_back(track && track->IsOfMediaType(1));
    shown.push_back(track && track->HasScroller() ? 1 : 0);
  }
  const std::vector<uint8_t> selection =
      useDefaults ? scrollers::DefaultSelection(video, g_globalSetupSettings.userMode, g_globalSetupSettings.inVideoMode)
                  : shown;
  m_scrollerTracks = scrollers::AssignSlots(selection, int(video.size()));
  std::string tracks;
  for (const int t : m_scrollerTracks) tracks += ' ' + std::to_string(t);
  LogMessage("Scrollers on tracks:%s", tracks.empty() ? " none" : tracks.c_str());
  // The tracks take their strips under the track view.
  if (auto* area = findChild<TrackViewArea*>(); area != nullptr && area->View().Engine() == edit)
    area->ShowTrackStrips(selection, m_scrollerSamplesPerPixel);
  if (m_workers) m_workers->RequestSetUp(0, true);
}

// Runs the set-up dialog through m_fallback with the workers paused and the project commands
// marked busy, then passes the outcome to the engine, machine control, scrollers and title. It
// gives false when a part it needs is not there or the dialog did not go through, and then the
// follow-up steps are left out.
bool CMainFrame::OnProjectSetup() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr || m_fallback == nullptr || !m_workers || !m_projects) return false;
  // The nudge size keeps its seconds and frames across a frame-rate change.
  const FrameRate oldRate = CurrentTimeDomain().GetFrameRate();
  // At least 1, because the nudge is divided by it. A nudge of 45 frames at 30 per second becomes
  // 1 second and 15 frames, and is set with those numbers again under the new rate; an undefined
  // nudge counts as 0 frames.
  const int32_t perSecond = std::max(1, oldRate.GetRoundedRate());
  const FRAME nudge = edit->GetNudgeSize().ToFrame();
  const int32_t nudgeFrames = nudge.IsUndefined() ? 0 : nudge.GetValue();
  bool done = false;
  {
    // The closing brace ends the pause and then the busy mark, before the follow-up steps below.
    // While the mark stands, closeEvent puts off a close.
    const ProjectFileCommands::Busy busy(*m_projects);
    const MainFrameWorkers::Pause pause = m_workers->PauseAll();
    done = m_fallback->RunFrameCommand(FrameCommand::ProjectSetupDialog, {});
    if (done) {
      const FrameRate newRate = CurrentTimeDomain().GetFrameRate();
      if (newRate != oldRate) {
        SAMPLE64 size;
        size.SetHMSF(0, 0, nudgeFrames / perSecond, nudgeFrames % perSecond, 0, 0);
        edit->SetNudgeSize(size);
      }
      LogMessage("Setup Project Occoured");
      LogMessage("----------------------");
      LogMessage("\tFrame rate: %g Drop = %d", newRate.AsDouble(), newRate.IsDropFrame() ? 1 : 0);
      LogMessage("\tSample rate: %g", edit->GetProjectSampleRate().AsDouble());
      ProjectFileCommands::PassRatesToMachineControl(*edit);
    }
  }
  if (!done) return false;
  m_workers->AttachTracksToEngine();
  RebuildScrollers();
  UpdateTitleBar();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

namespace {

/// A time prompt on one of the edit engine's sizes; false when cancelled or refused.
bool AskForSize(const char16_t* prompt, SAMPLE64 size, const std::function<void(const SAMPLE64&)>& set) {
  bool flag = false, asked = false;
  if (!GetUserTime(prompt, &size, &flag, 0, 0, &asked)) return false;
  // 0 is accepted, an undefined or negative time is not. size is a copy, so a refused entry leaves
  // the engine's value as it was.
  if (size.IsUndefined() || size.GetPtu() < 0) {
    UserWarning(u"The size must be a time of 0 or more");
    return false;
  }
  set(size);
  return true;
}

}  // namespace

bool CMainFrame::OnNudgeSize() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return false;
  return AskForSize(u"Select the nudge size", edit->GetNudgeSize(),
                    [edit](const SAMPLE64& size) { edit->SetNudgeSize(size); });
}

bool CMainFrame::OnPreRollSize() {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return false;
  return AskForSize(u"Enter the new pre-roll size", edit->GetPreRollSize(),
                    [edit](const SAMPLE64& size) { edit->SetPreRollSize(size); });
}

// Holds do not nest: a second hold while m_stripPause exists does nothing, and one release ends
// the pause however many holds came before. A release without a hold still asks for a set-up pass.
void CMainFrame::HoldWorkersForStrips(bool hold) {
  if (!m_workers) return;
  if (hold) {
    if (!m_stripPause) m_stripPause = std::make_shared<MainFrameWorkers::Pause>(m_workers->PauseAll());
    return;
  }
  m_stripPause.reset();
  // The new strips are filled from the caches at the transport's position.
  m_workers->RequestSetUp(0, true);
}

// Killing the timer first restarts the full wait, so an auto-save comes that long after the last
// reset. The interval is in minutes and the timer in milliseconds: 5 gives 300000. An interval of
// 0 or less leaves auto-save off.
void CMainFrame::ResetAutoSaveTimer() {
  m_timers->KillTimer(kAutoSaveTimer);
  const int minutes = GetAutoSaveInterval();
  if (minutes <= 0 || m_closing) return;
  if (!m_timers->SetTimer(kAutoSaveTimer, minutes * 60000)) {
    ReportNonFatalException(NonFatalException(__LINE__, "MainFrm", u"ERROR", u"Could not create Auto-save timer."));
  }
}

// Does its work once; later calls return at the top. With chooseProject false the project is left
// as it is and its scrollers are applied from the tracks' own flags. The worker threads start
// after the project is settled, so they do not set out on one that is about to be replaced.
void CMainFrame::StartUpProject(bool chooseProject) {
  if (m_startUpFinished) return;
  if (chooseProject && m_projects) m_projects->StartUpProject();
  if (!chooseProject) ApplyScrollerSelection(false);
  ResetAutoSaveTimer();
  if (m_workers) {
    m_workers->StartCacheAndProfileThreads(m_cacheThreadCount);
    m_workers->StartDisplayThread();
    // The first pass also sets the tracks' strips up at the transport's position.
    m_workers->RequestSetUp(0, true);
  }
  ResyncTrackLights();
  // The rate slider spans the engine's play rates, as far back as forward.
  if (const Ptr<VAVEngine> engine = TheAudioEngine(); engine && m_rateSlider != nullptr) {
    // The engine's limit replaces the range set in MakeBars. With a limit of 0 or less the old
    // range stays, since a slider from 0 to 0 could not be dragged.
    const int32_t most = engine->GetMaxPlaySpeed();
    if (most > 0) m_rateSlider->setRange(-most, most);
  }
  if (m_projects) m_projects->FinishStartUp();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  m_startUpFinished = true;
}

// Offers a command to its takers in turn and stops at the first that answers: project commands,
// media commands, the forwarded ones that need the workers paused, the frame's own, the tool
// windows and at last m_fallback. Without m_projects the first three are skipped. A Save As or
// Open without a name is not answered by the project commands and travels on towards m_fallback.
bool CMainFrame::RunFrameCommand(FrameCommand command, const FrameCommandArgs& args) {
  // The project commands: the window's dialogs (the commands passed on) ask for names and
  // settings and come back here with them. The worker threads stay paused while any of
  // them changes the project or its tracks.
  if (m_projects) {
    switch (command) {
      case FrameCommand::SaveProject: {
        // The program's services save with their background queue; the refusals of a
        // read-only project and of a backup copy are the frame's.
        if (m_fallback == nullptr) return m_projects->FileSave();
        if (!m_projects->MaySaveInPlace()) return false;
        // The mark covers the whole save, so a close asked for meanwhile is put off by closeEvent
        // until the save has returned.
        const ProjectFileCommands::Busy busy(*m_projects);
        const bool saved = m_fallback->RunFrameCommand(command, args);
        if (saved) m_projects->Saved();
        return saved;
      }
      case FrameCommand::SaveProjectAs:
        if (!args.text.empty()) return m_projects->PerformSaveAs(args.text);
        break;
      case FrameCommand::OpenProjectByName:
        if (!args.text.empty()) return m_projects->OpenProjectByName(args.text, args.flag1, args.flag2);
        break;
      case FrameCommand::NewProject:
        if (m_fallback == nullptr) return m_projects->NewProject(0, u"");
        break;
      default:
        break;
    }
    // An empty optional means the command is not a media one; a value, false included, is the
    // final answer and ends the search.
    if (const std::optional<bool> done = RunMediaCommand(command, args)) return *done;
    switch (command) {
      case FrameCommand::NewProject:
      case FrameCommand::OpenProjectByName:
      case FrameCommand::OpenProjectDialog:
      case FrameCommand::AddTrackMenu:
      case FrameCommand::ImportOmf:
      case FrameCommand::ImportQn:
      case FrameCommand::ImportAes31:
      case FrameCommand::ImportThomson:
      case FrameCommand::ImportOpenTL:
      case FrameCommand::ImportAaf:
      case FrameCommand::ImportNative:
      case FrameCommand::ImportThroughPlugin:
      case FrameCommand::ImportMt:
      case FrameCommand::FrameRateConvertDialog:
      case FrameCommand::SampleRateConvertDialog: {
        if (m_fallback == nullptr) return false;
        bool done = false;
        {
          const ProjectFileCommands::Busy busy(*m_projects);
          const MainFrameWorkers::Pause pause = m_workers->PauseAll();
          done = m_fallback->RunFrameCommand(command, args);
        }
        if (done && command == FrameCommand::NewProject) {
          // The window's New Project dialog made it: the engine and machine control
          // take it as they do a new project of the frame's own.
          m_workers->AttachTracksToEngine();
          if (EditEngine* edit = EditEngine::Get()) ProjectFileCommands::PassRatesToMachineControl(*edit);
          UpdateTitleBar();
          ApplyScrollerSelection(true);
        }
        // The caches and scrollers are set up afresh for what the command left.
        m_workers->RequestSetUp();
        return done;
      }
      default:
        break;
    }
  }
  switch (command) {
    case FrameCommand::AboutBox:
      ShowAboutBox();
      return true;
    case FrameCommand::Minimise:
      showMinimized();
      return true;
    case FrameCommand::SoftwareKeyboard:
      return StartOnScreenKeyboard();
    case FrameCommand::SortVideoLocators: {
      // The locator strip, where it is shown, numbers its slots again in time order.
      VideoViews* video = Video();
      if (video == nullptr || video->Locators() == nullptr) return false;
      video->Locators()->RefreshLocators(true, true);
      return true;
    }
    case FrameCommand::Exit:
      // The normal close, with its save question, once the action that asked is done.
      LogMessage("Exit requested");
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
      return true;
    case FrameCommand::ImportDialog:
      RunImportDialog(Router(), this);
      return true;
    case FrameCommand::ExportDialog:
      RunExportDialog(Router(), this);
      return true;
    case FrameCommand::SwitchVideoViewMode:
      LogMessage("Full-screen video needs the video window, which this program does not have yet");
      return false;
    case FrameCommand::AddVideoLocator: {
      // The locator strip, where it is shown, takes the locator into its next slot;
      // without it the locator joins the project's locators. The ruler shows it either way.
      if (VideoViews* video = Video(); video != nullptr && video->Locators() != nullptr) {
        video->Locators()->AddVideoLocator(args.time);
        return true;
      }
      EditEngine* edit = EditEngine::Get();
      if (edit == nullptr || args.time.IsUndefined()) return false;
      Ptr<VideoLocator> locator(new VideoLocator());
      locator->SetTime(args.time);
      if (!args.text.empty()) locator->SetName(args.text.c_str());
      edit->AddLocator(Ptr<Locator>(locator), true);
      ::RequestDisplayUpdate(0xFFFFFFFFu, false);
      return true;
    }
    default:
      break;
  }
  if (m_toolWindows) {
    if (const std::optional<bool> done = m_toolWindows->RunFrameCommand(command, args)) return *done;
  }
  return m_fallback != nullptr && m_fallback->RunFrameCommand(command, args);
}

VideoOutputSync* CMainFrame::GetVideoOutput() { return m_fallback ? m_fallback->GetVideoOutput() : nullptr; }

// Pauses nest. The display is suspended by the first pause and released by the resume that brings
// the count back to 0: two pauses and one resume leave it suspended. m_fallback is told of every
// call, not just the first.
void CMainFrame::PauseDrawing() {
  if (m_drawingPaused++ == 0 && Display() != nullptr) Display()->SetDrawingSuspended(true);
  if (m_fallback) m_fallback->PauseDrawing();
}

void CMainFrame::ResumeDrawing() {
  // The test against 0 keeps a surplus resume from driving the count negative, which would make
  // the next pause pass without suspending the display.
  if (m_drawingPaused > 0 && --m_drawingPaused == 0 && Display() != nullptr) Display()->SetDrawingSuspended(false);
  if (m_fallback) m_fallback->ResumeDrawing();
}

void CMainFrame::ShowEditMode(const char16_t* text) {
  if (m_fallback) m_fallback->ShowEditMode(text);
}

// The two receivers take the arguments in opposite order: RequestSetUp wants the reason first,
// m_fallback the flag first.
void CMainFrame::RefillScrollers(bool flag, int32_t reason) {
  if (m_workers) m_workers->RequestSetUp(reason, flag);
  if (m_fallback) m_fallback->RefillScrollers(flag, reason);
}

void CMainFrame::SignalCacheThreads() {
  if (m_workers) m_workers->Signal();
  if (m_fallback) m_fallback->SignalCacheThreads();
}

void CMainFrame::ResyncTrackLights() {
  if (m_fallback) m_fallback->ResyncTrackLights();
}

void CMainFrame::RebuildScrollers() {
  if (m_fallback) m_fallback->RebuildScrollers();
}

void CMainFrame::NoteScrollers() {
  if (m_fallback) m_fallback->NoteScrollers();
}

void CMainFrame::RestoreScrollers() {
  if (m_fallback) m_fallback->RestoreScrollers();
}

void CMainFrame::OnScrollersCommand() {
  if (g_globalSetupSettings.usingScrollers == 0) return;
  auto* area = findChild<TrackViewArea*>();
  EditEngine* engine = area != nullptr ? area->View().Engine() : nullptr;
  if (engine == nullptr) return;
  CScrollerSetupDlg dialog(this);
  dialog.tracks = engine->GetTracks();
  const int32_t count = engine->GetTrackCount();
  // The selection has one entry per track in track order, with 0 for a null track, and is handed
  // to the dialog to change. A dialog that is not accepted alters neither the strips nor the kept
  // scale.
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = engine->GetTrack(i);
    dialog.selection.push_back(track && track->HasScroller() ? 1 : 0);
  }
  dialog.samplesPerPixel = m_scrollerSamplesPerPixel;
  dialog.DoModal();
  if (!dialog.accepted) return;
  m_scrollerSamplesPerPixel = dialog.samplesPerPixel;
  // The ticked tracks take the strips, the others give theirs up.
  area->ShowTrackStrips(dialog.selection, m_scrollerSamplesPerPixel);
}

// The task manager is told to forget the window before it is destroyed, else it would be left with
// a pointer to a window that is gone. With no window there is nothing to do.
void CMainFrame::CloseBackgroundTasks() {
  if (!m_backgroundTasks) return;
  if (const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager()) {
    if (auto* manager = dynamic_cast<BackgroundTaskManager*>(jobs.get())) manager->SetWindow(nullptr);
  }
  m_backgroundTasks->hide();
  m_backgroundTasks.reset();
}

void CMainFrame::ToggleBackgroundTasks() {
  if (m_backgroundTasks && m_backgroundTasks->isVisible()) {
    CloseBackgroundTasks();
    return;
  }
  CloseBackgroundTasks();  // a hidden old window goes
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  m_backgroundTasks = std::make_unique<BackgroundTaskManagerDlg>(jobs, this);
  m_backgroundTasks->CreateFromTemplate(this);
  if (auto* manager = dynamic_cast<BackgroundTaskManager*>(jobs.get())) manager->SetWindow(m_backgroundTasks.get());
}

void CMainFrame::CloseQuickImport() {
  if (!m_quickImport) return;
  m_quickImport->hide();
  m_quickImport.reset();  // saves the lists and keeps the choices
  // Saved after the window is gone, since its destruction is what keeps the choices.
  SaveImportConfig();
}

void CMainFrame::ToggleQuickImport() {
  // Noted before the close, which drops the window. A window that was hidden by other means counts
  // as off: it is replaced by a new one instead of ending here.
  const bool shown = m_quickImport && m_quickImport->isVisible();
  CloseQuickImport();
  if (shown) return;
  m_quickImport = std::make_unique<QuickImportDlg>(EditEngine::Get(), this);
  m_quickImport->CreateFromTemplate(this);
}

// A refused save must not toggle an open window away, so a visible one is raised;
// ToggleBackgroundTasks is called only when none is visible and then opens one.
void CMainFrame::ShowBackgroundTasksForRefusedSave() {
  if (m_backgroundTasks && m_backgroundTasks->isVisible()) {
    m_backgroundTasks->raise();
    return;
  }
  ToggleBackgroundTasks();
}

void CMainFrame::OnChooserOmfExport() {
  EditEngine* engine = EditEngine::Get();
  if (engine == nullptr || !engine->GetProjectInfo()) {
    UserWarning(u"Error - no project info");
    return;
  }
  std::u16string proposed = g_exportSettings.exportProjectFolder;
  // The separator is added only where it is needed: a folder given with or without its final
  // backslash leads to the same path, and an empty folder proposes the bare file name.
  if (!proposed.empty() && proposed.back() != u'\\') proposed += u'\\';
  proposed += u"project.omf";
  char16_t path[260] = {};
  // At most 259 characters are copied, because copy() writes no terminator and the zeroed last
  // element has to serve as one. A longer proposal is cut.
  proposed.copy(path, std::min<std::size_t>(proposed.size(), 259));
  if (!UserFileDialog(u"Save OMF project as", path, u".omf", u"OMF|*.omf||", false) || path[0] == 0) return;
  if (!RunExportOmfOptions(this, GetOmfExportOptions())) return;
  FrameCommandArgs args;
  args.text = path;
  RunFrameCommand(FrameCommand::ExportOmf, args);
}

void CMainFrame::OnAudioMixdown() {
  EditEngine* engine = EditEngine::Get();
  if (engine == nullptr || !engine->GetProjectInfo()) {
    UserWarning(u"Error - no project info");
    return;
  }
  // The project file's drive and folder.
  std::u16string folder = engine->GetProjectPath();
  const std::size_t slash = folder.find_last_of(u"\\/");
  folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
  if (const Ptr<VAVEngine> audio = TheAudioEngine()) audio->Stop();
  AudioMixdown::Settings chosen;
  {
    // The cache, profile and display workers stand still while the dialog renders.
    MainFrameWorkers::Pause pause;
    // The pause is declared empty outside this test so that it lasts to the closing brace when
    // there are workers to hold. It ends before RequestSetUp below asks them for a fresh pass.
    if (m_workers) pause = m_workers->PauseAll();
    CAudioMixdownDlg dialog(this);
    dialog.projectFolder = folder;
    dialog.editEngine = engine;
    dialog.DoModal();
    // Read while the dialog still exists. DoModal's result is not looked at, so the choices are
    // stored whichever way the dialog was closed.
    chosen = dialog.Values();
  }
  g_exportSettings.audioAlignedToFrameBoundary = chosen.alignToFrames;
  g_exportSettings.what = chosen.what == 0 ? 0 : 2;
  SaveExportConfig();
  // The caches and scrollers are set up afresh for any clips the dialog placed.
  if (m_workers) m_workers->RequestSetUp();
}
