// The main frame's media commands: the imports and exports of interchange projects and
// edit lists, the import of an archived project from a folder, the backup, localising
// and consolidation of media, the machine-control presets and the video caches'
// placeholder pictures.
#include <algorithm>
#include <optional>
#include <vector>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Log.h"
#include "base/VException.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/RackController.h"
#include "engines/MykerinosEngine.h"
#include "engines/VAVEngine.h"
#include "gui/draw/WindowTimers.h"
#include "engines/VMachine.h"
#include "gui/dialogs/CChooseFolderDlg.h"
#include "gui/dialogs/CExportProjectOptionsDlg.h"
#include "gui/dialogs/CImportVideoDlg.h"
#include "gui/dialogs/ConsolidationDlg.h"
#include "gui/dialogs/ExportCompositionOptionsDlg.h"
#include "gui/dialogs/ExportOmfOptions.h"
#include "gui/dialogs/ImportCompositionOffsets.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/InterchangeCommands.h"
#include "gui/frame/MachineRackCommands.h"
#include "gui/frame/MainFrameWorkers.h"
#include "gui/frame/MediaBackupCommands.h"
#include "gui/frame/ProjectFileCommands.h"
#include "gui/frame/VideoCachePictures.h"
#include "formats/omf/OmfExportContext.h"
#include "formats/project/FileFormatPluginManager.h"
#include "media/store/DataSourceManager.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"
#include "video/CVideoCache.h"
#include "video/DecklinkPresence.h"
#include "video/DecklinkVideoCache.h"

// Builds the interchange, rack and backup helpers and hands them their dialogs and follow-up work
// as callbacks. The callbacks capture the frame itself, so the frame has to outlive the helpers.
// m_workers is dereferenced here and must already exist; the handlers bound in BindMediaCommands
// test the helpers for null and so do nothing until this has run.
void CMainFrame::MakeMediaCommands(EditEngine& edit) {
  EditEngine* const engine = &edit;
  m_interchange = std::make_unique<InterchangeCommands>(*engine, *m_workers);
  // Run by the interchange helper after an import. SetupVideoCachePictures is part of it because
  // imported video tracks may hold no cache yet; that call gives them the frame's and loads the
  // pictures.
  m_interchange->imported = [this] {
    ApplyScrollerSelection(false);
    SetupVideoCachePictures();
    // The project is shown whole; the play head stays.
    const Ptr<Action> zoom = CreateAction(85);
    // The parameter has to be set before the dispatch, and only where the action carries
    // arguments; an action without them is still dispatched as it is.
    if (zoom && zoom->HasArguments()) zoom->GetArguments()->SetParam1(1);
    if (zoom) Actions::GetInstance().Dispatch(zoom);
    UpdateTitleBar();
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  };
  m_interchange->exportEditList = [this](InterchangeCommands::EditListKind kind, const std::u16string& path) {
    // Indexed by the numeric value of the kind, so the order has to follow the enumerators of
    // EditListKind, just as the name table in BindMediaCommands does. A new kind needs an entry in
    // both tables.
    static constexpr FrameCommand kWriters[] = {FrameCommand::ExportOpenTL, FrameCommand::ExportInterchangeAes31,
                                                FrameCommand::ExportQn4};
    FrameCommandArgs args;
    args.text = path;
    return RunFrameCommand(kWriters[kind], args);
  };
  // The export dialogs; the contexts write through their own writers.
  m_interchange->aes31OptionsDialog = [this](uint8_t options[3], std::u16string& folder, std::u16string& path) {
    // The dialog handles two option bytes while the caller's array has three; options[2] keeps the
    // value it came with. The two are copied back even when the dialog is cancelled, so the
    // returned bool alone says whether the user agreed.
    uint8_t shown[2] = {options[0], options[1]};
    const bool chosen = RunExportProjectOptions(this, shown, folder, path);
    options[0] = shown[0];
    options[1] = shown[1];
    return chosen;
  };
  m_interchange->omfOptionsDialog = [this](OmfExportOptions& options) { return RunExportOmfOptions(this, options); };
  m_interchange->compositionOptionsDialog = [this](ExportCompositionOptions& options, int32_t selectedTracks) {
    return RunExportCompositionOptions(this, options, selectedTracks);
  };
  m_interchange->ownerWindow = this;
  m_interchange->compositionImportDialog = [this](bool& stereoExpand, int32_t& trackOffset, SAMPLE64& timeOffset) {
    return RunImportCompositionOffsets(this, stereoExpand, trackOffset, timeOffset);
  };
  m_interchange->querySaveModified = [this] { return QuerySaveModified(); };
  // m_projects is read when the callback runs, not when it is set, so it may be made after this
  // point but must exist by the first call.
  m_interchange->newProject = [this] { return m_projects->NewProject(0, u""); };
  m_interchange->openProject = [this](const std::u16string& path) {
    return m_projects->OpenProjectByName(path, false, true);
  };
  m_interchange->openDialog = [] { Actions::GetInstance().DoAction(12); };
  m_racks = std::make_unique<MachineRackCommands>(*engine);
  m_backup = std::make_unique<MediaBackupCommands>(*engine, *m_workers);
  // `folder` works both ways: it goes into the chooser as the starting value and is overwritten
  // with the choice only after acceptance. A cancelled dialog leaves the caller's string as it
  // was.
  m_backup->chooseFolder = [this](const std::u16string& word, const std::u16string& name, std::u16string& folder) {
    CChooseFolderDlg chooser(word, false, folder, name, this);
    if (chooser.DoModal() != QDialog::Accepted) return false;
    folder = chooser.GetDestination();
    return true;
  };
  m_backup->saveProject = [] { return Actions::GetInstance().DoAction(14); };
  // The dialog is given the global consolidation settings, and they are written to the
  // configuration only when it is accepted. The false of a cancelled dialog lets the backup helper
  // tell a refusal from a choice.
  m_backup->consolidationOptions = [this](const std::u16string& caption) {
    ConsolidationDlg dialog(g_consolidationConfig, QString::fromStdU16String(caption), true, this);
    if (dialog.DoModal() != QDialog::Accepted) return false;
    SaveConsolidationConfig();
    return true;
  };
}

// Connects menu ids to handlers. Each handler looks at the helper pointers when it runs rather
// than now, so binding may come before MakeMediaCommands. The update handlers registered on the
// router ask the machine-control API for the present state every time and keep no copy of it.
void CMainFrame::BindMediaCommands(CommandRouter& router) {
  // The edit-list exports of the Export menus.
  for (const auto& [id, kind] : {std::pair<int, InterchangeCommands::EditListKind>{33906, InterchangeCommands::kOpenTL},
                                 {33926, InterchangeCommands::kAes31},
                                 {33935, InterchangeCommands::kQn4}}) {
    static const char* const kNames[] = {"OpenTL", "AES-31", "QN4"};
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copy. It
    // is captured by value because the handler runs long after the loop has ended.
    const InterchangeCommands::EditListKind chosen = kind;
    Bind(id, std::string("frame: save dialog, then the project as an edit list in ") + kNames[kind] + " with its audio",
         [this, chosen] {
           if (m_interchange) m_interchange->ExportEditList(chosen);
         });
  }
  Bind(34067, "frame: says the AAF import is not there", [] { UserWarning(u"AAF Import is not implemented yet."); });
  // The plug-in entries of the Import and Export menus, always enabled.
  for (int i = 0; i < InterchangeCommands::kPluginCommands; ++i) {
    // Import and export plug-ins each take a run of kPluginCommands consecutive ids, and the
    // distance from the first id is the plug-in's index. With i = 2 the id is
    // kFirstImportPluginCommand + 2 and the handler calls OnFileImportPlugin(2). The two runs must
    // not overlap each other or another bound id.
    Bind(InterchangeCommands::kFirstImportPluginCommand + i,
         "frame: import through import plug-in " + std::to_string(i) + ", its list read as an AES31 list",
         [this, i] {
           if (m_interchange && m_projects) {
             // The Busy object lasts to the end of the block, so it covers the whole operation and
             // also goes away if an exception leaves it. It is built from *m_projects, which is
             // why the null test comes first here and in the handlers below.
             const ProjectFileCommands::Busy busy(*m_projects);
             m_interchange->OnFileImportPlugin(i);
           }
         });
    Bind(InterchangeCommands::kFirstExportPluginCommand + i,
         "frame: composition options, then the project exported through export plug-in " + std::to_string(i),
         [this, i] {
           if (m_interchange && m_projects) {
             const ProjectFileCommands::Busy busy(*m_projects);
             m_interchange->OnFileExportPlugin(i);
           }
         });
  }
  Bind(33983, "nothing", [] {});
  // The menu's video import asks in its dialog (a file dropped on the timeline is
  // imported with the kept choices, through the frame command).
  Bind(33984, "frame: video file import, then save section Import", [this] {
    // Busy needs a project helper, so the dialog has one branch with it and one without; the
    // import itself is the same call in both.
    bool done = false;
    if (m_projects) {
      const ProjectFileCommands::Busy busy(*m_projects);
      done = RunImportVideoDialog(this);
    } else {
      done = RunImportVideoDialog(this);
    }
    // The choices made in the dialog are stored whether or not a file was imported. The caches are
    // set up again only after an import that succeeded.
    SaveImportConfig();
    if (done && m_workers) m_workers->RequestSetUp();
  });
  // The project's media cut down to what the clips use, with a second of handles at
  // 44.1 kHz either side (no menu entry).
  Bind(33942, "frame: consolidate the media into only useful stuff, then set the caches up again", [this] {
    EditEngine* edit = EditEngine::Get();
    if (edit == nullptr) return;
    try {
      // Declared inside the try block so that the pause ends before the catch block reports the
      // failure, and before RequestSetUp is called on the workers. Without m_workers the object
      // stays empty and nothing is paused.
      MainFrameWorkers::Pause pause;
      if (m_workers) pause = m_workers->PauseAll();
      edit->ConsolidateClips(GetDataSourceManager(), false, nullptr, false, SAMPLE64(int64_t(44100)),
                             SAMPLE64(int64_t(44100)));
    } catch (const NonFatalException& e) {
      ReportNonFatalException(e);
    }
    // Reached after a reported failure as well as after success, so the display and the caches are
    // refreshed in both cases.
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    if (m_workers) m_workers->RequestSetUp();
  });
  // An archived project copied back from a plain folder (no menu entry).
  Bind(34279, "frame: import a project and its media from a folder", [this] {
    if (m_interchange && m_projects) {
      const ProjectFileCommands::Busy busy(*m_projects);
      m_interchange->ImportProjectFromFolder();
    }
  });
  Bind(34276, "frame: back the project and its media up into a folder, with a log of the copy", [this] {
    if (m_backup && m_projects) {
      const ProjectFileCommands::Busy busy(*m_projects);
      m_backup->BackupProjectToFolder();
    }
  });
  // Machine-control presets: each loads its rack from "HalvanRacks" in the base folder.
  using Racks = MachineRackCommands;
  for (const auto& [id, what] : {std::pair<int, const char*>{Racks::kMasterVtr, "master of a VTR (mode 1)"},
                                 {Racks::kMaster, "9-pin master (mode 2)"},
                                 {Racks::kSlave, "9-pin slave, its rack by the frame rate (mode 3)"},
                                 {Racks::kLtcChase, "LTC chase (mode 4)"},
                                 {Racks::kMidiSlave, "MIDI timecode chase (mode 5)"}}) {
    // Copied for the lambda for the same reason as the edit-list kind above: `id` is a structured
    // binding.
    const int command = id;
    Bind(id, std::string("frame: rack preset: ") + what, [this, command] {
      if (m_racks) m_racks->LoadRackPreset(command);
    });
  }
  // The timecode master's switching, once the first rack load made the program's machine.
  for (int mode = 0; mode < 3; ++mode) {
    // The three mode ids are consecutive, starting at kTcMasterDisabled, so the offset is the mode
    // itself: mode 2 is bound to kTcMasterDisabled + 2. Inserting another id between them would
    // shift the modes.
    const int id = Racks::kTcMasterDisabled + mode;
    Bind(id, "frame: timecode master mode " + std::to_string(mode), [mode] { HalvanApiSetMasterMode(mode); });
    router.OnUpdate(id, [mode](CmdUI& ui) {
      // The entries stay grey until the program has a machine of its own. The check mark compares
      // against the API's current mode, so a change made elsewhere shows up too, and one entry at
      // most is checked.
      ui.Enable(Racks::HasOwnMachine());
      ui.SetCheck(HalvanApiGetMasterMode() == mode);
    });
  }
  router.OnUpdate(34242, [](CmdUI& ui) {
    // The Ptr is held for the whole update, so the machine cannot go away between the two calls.
    // Without a machine the entry is disabled and unchecked; the && keeps IsChaseEnabled from
    // being called on an empty pointer.
    const Ptr<VMachine> machine = HalvanApiGetOwnMachine();
    ui.Enable(bool(machine));
    ui.SetCheck(machine && machine->IsChaseEnabled());
  });
  Bind(34240, "nothing", [] {});
  Bind(34324, "frame: consolidation options, then the project's audio copied into its media folders by background jobs",
       [this] {
         // No Busy object here, unlike the backup above: the copying is left to background jobs
         // that go on after this handler returns.
         if (m_backup) m_backup->LocalizeAudio();
       });
}

// Runs a media command for the generic command handler. The result has three states: nullopt means
// the command was not taken here, false that it was taken but failed or was refused, true that it
// succeeded. The rack switch comes first and lets other commands drop through to the interchange
// switch. A missing helper also gives nullopt for its commands, as does a missing m_projects for
// all of them.
std::optional<bool> CMainFrame::RunMediaCommand(FrameCommand command, const FrameCommandArgs& args) {
  if (!m_projects) return std::nullopt;
  // The machine-control presets of the generic action handler.
    if (m_racks) {
      switch (command) {
        case FrameCommand::LoadDefaultRack: return m_racks->ShowDefaultRack();
        case FrameCommand::RackMasterVtr: return m_racks->LoadRackPreset(MachineRackCommands::kMasterVtr);
        case FrameCommand::RackMaster: return m_racks->LoadRackPreset(MachineRackCommands::kMaster);
        case FrameCommand::RackSlave: return m_racks->LoadRackPreset(MachineRackCommands::kSlave);
        case FrameCommand::RackLtcSlave: return m_racks->LoadRackPreset(MachineRackCommands::kLtcChase);
        default: break;
      }
    }
    // The imports of foreign projects and edit lists, each with its refusals, its undo
    // point and the worker threads paused around its reader.
    if (m_interchange) {
      const std::u16string& path = args.text;
      switch (command) {
        case FrameCommand::ImportQn: {
          // Each case has its own braces because a later case label may not jump past an
          // initialised local. The return expression is evaluated before `busy` is destroyed, so
          // the guard covers the entire import.
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportQnFile(path);
        }
        case FrameCommand::ImportOmf: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportOmfFile(path);
        }
        case FrameCommand::ImportAes31: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportAesFile(path);
        }
        case FrameCommand::ImportOpenTL: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportOpenTLFile(path);
        }
        case FrameCommand::ImportThomson: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportThomsonFile(path);
        }
        case FrameCommand::ImportNative: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportNativeFile(path);
        }
        case FrameCommand::ImportAaf: {
          const ProjectFileCommands::Busy busy(*m_projects);
          return m_interchange->DoImportAafFile(path);
        }
        case FrameCommand::ImportThroughPlugin:
        case FrameCommand::ExportThroughPlugin: {
          // Both directions share one lookup with args.value as the plug-in's index. A missing
          // manager gives an empty Ptr, which the test below treats in the same way as an index
          // with no plug-in.
          const bool import = command == FrameCommand::ImportThroughPlugin;
          FileFormatPluginManager* plugins = FileFormatPluginManager::Get();
          const Ptr<PluginHolder> plugin = plugins == nullptr ? Ptr<PluginHolder>()
                                           : import         ? plugins->GetImportPlugin(args.value)
                                                            : plugins->GetExportPlugin(args.value);
          // Refused before the Busy object is made. The answer is false and not nullopt, so the
          // caller sees a command that was handled and failed, and does not look for another
          // handler.
          if (!plugin) {
            LogMessage("There is no %s plug-in %d", import ? "import" : "export", int(args.value));
            UserMessage(u"This plug-in is not loaded");
            return false;
          }
          const ProjectFileCommands::Busy busy(*m_projects);
          // An export writes through the general context export with the plug-in as its target and
          // the default options, without asking; an import hands the file to the plug-in's own
          // opening routine.
          if (!import) {
            return m_interchange->DoExportToContext(path, InterchangeCommands::kExportPlugin,
                                                    InterchangeCommands::kDefaultExportOptions, plugin);
          }
          return m_interchange->OpenFileFormatPlugin(path, plugin, false);
        }
        case FrameCommand::ExportAes31:
        case FrameCommand::ExportOmf: {
          const ProjectFileCommands::Busy busy(*m_projects);
          // No options or plug-in are passed, so the default arguments of DoExportToContext apply.
          return m_interchange->DoExportToContext(path, command == FrameCommand::ExportOmf
                                                            ? InterchangeCommands::kExportOmf
                                                            : InterchangeCommands::kExportAes31);
        }
        default:
          break;
      }
    }
  return std::nullopt;
}

// Makes the frame's video cache at the first call that succeeds. Once it exists, later calls
// ignore videoMemory and mode; they only renew the pictures and hand the same cache to the edit
// engine again. A different size therefore needs ReleaseFrameCallbacks first.
void CMainFrame::SetupVideoCache(int64_t videoMemory, int32_t mode) {
  EditEngine* edit = EditEngine::Get();
  if (!m_videoCache) {
    Ptr<CVideoCache> cache;
    if (HasDecklinkVideoRender()) {
      Ptr<DecklinkVideoCache> card(new DecklinkVideoCache(nullptr, TheAudioEngine().get()));
      // Done while the pointer still has the card's own type, since the code below sees only a
      // CVideoCache.
      card->SetStretchMode(g_videoSettings.decklinkStretchMode, g_videoSettings.orvixProResizeInterlaced);
      cache = card;
    } else {
      cache = Ptr<CVideoCache>(new CVideoCache());
    }
    // m_videoCache is assigned only after the cache has been made. On failure it stays empty, the
    // edit engine is left untouched, and the next call tries again from the start.
    if (!cache->CreateCache(videoMemory, mode)) {
      LogMessage("CMainFrame::SetupVideoCache - the video cache could not be made");
      return;
    }
    cache->SetExternalChaseCallback(&CMainFrame::RackIsRolling);
    // Registers the bare frame pointer as the context for CachedFramesAt. The API holds no
    // reference to the frame, so ReleaseFrameCallbacks has to clear this before the frame goes.
    HalvanApiSetFrameQuery(&CMainFrame::CachedFramesAt, this);
    m_videoCache = cache;
    LogMessage("CMainFrame::SetupVideoCache - %s of %d frames", cache->GetClassName(), int(cache->GetNumFrames()));
  }
  SetupVideoCachePictures();
  // The engine gets a plain pointer while the frame keeps the owning reference;
  // ReleaseFrameCallbacks sets it back to null before the cache is released.
  if (edit != nullptr) edit->SetVideoCache(m_videoCache.get());
}

CVideoCache* CMainFrame::GetVideoCache() const { return m_videoCache.get(); }

// Undoes what ties the engine and the machine control to this frame, and has to run before the
// frame is destroyed. The order matters: the query and the edit engine's pointer are cleared first
// and the cache reference is dropped last, so neither can reach a cache the frame has already let
// go. A second call is harmless because m_videoCache is then empty.
void CMainFrame::ReleaseFrameCallbacks() {
  // The replacement callback captures the card instead of the frame, so the jog steps go on
  // without touching a frame that is being torn down.
  if (auto* card = dynamic_cast<MykerinosEngine*>(TheAudioEngine().get())) card->SetVsyncCallback([card] { card->Jog(); });
  // The frame query is registered only when a cache is made, so without one there is nothing left
  // to undo.
  if (!m_videoCache) return;
  HalvanApiSetFrameQuery(nullptr, nullptr);
  if (EditEngine* edit = EditEngine::Get()) edit->SetVideoCache(nullptr);
  m_videoCache.Release();
}

// Given to the cache as its external chase callback, and static because it is passed as a plain
// function pointer. Without a rack window, or with a window that has no rack, nothing counts as
// rolling; otherwise just the two states below do.
bool CMainFrame::RackIsRolling() {
  RackController* rack = HalvanApiGetRackWindow();
  if (rack == nullptr || !rack->Rack()) return false;
  const int32_t state = rack->Rack()->GetState();
  return state == 3 || state == 7;
}

int32_t CMainFrame::CachedFramesAt(void* frame, const SAMPLE64& time) {
  // The context was registered as a CMainFrame pointer, so this cast must name the same class. A
  // null context or a frame without a cache answers 0 frames.
  const auto* self = static_cast<const CMainFrame*>(frame);
  CVideoCache* cache = self != nullptr ? self->GetVideoCache() : nullptr;
  return cache != nullptr ? cache->CountLoadedAhead(time) : 0;
}

// Chooses what paces the jog steps: the card's own VSync where the engine is a MykerinosEngine,
// otherwise a window timer. The timer is killed first, so calling this again after a change of
// engine does not leave it ticking beside the card. A timer that cannot be started is thrown as a
// NonFatalException, which the caller has to expect.
void CMainFrame::SetupVSyncTimer() {
  m_timers->KillTimer(kVSyncTimer);
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (auto* card = dynamic_cast<MykerinosEngine*>(engine.get())) {
    // The card's VSync drives the engine's jog steps itself.
    card->SetVsyncCallback([this] { OnVSync(); });
    // The callback just set captures the frame, which is why ReleaseFrameCallbacks replaces it.
    return;
  }
  if (!m_timers->SetTimer(kVSyncTimer, kVSyncMs)) {
    throw NonFatalException(__LINE__, "MainFrm", u"ERROR", u"Could not create VSync emulation timer.");
  }
}

bool CMainFrame::HasTimer(uint32_t id) const { return m_timers->IsActive(id); }

void CMainFrame::OnVSync() {
  // The engine is fetched anew at each tick, and the Ptr keeps it alive until Jog returns even if
  // another engine is put in its place meanwhile. Without an engine the tick is ignored.
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Jog();
}

// Collects every distinct video cache in use and loads the placeholder pictures into each. It may
// be called repeatedly, and is, after an import and whenever the cache is set up.
void CMainFrame::SetupVideoCachePictures() {
  if (!m_pictures) m_pictures = std::make_unique<VideoCachePictures>();
  // The frame's cache first; it is also the one the project's video track is given.
  std::vector<CVideoCache*> caches;
  if (m_videoCache) caches.push_back(m_videoCache.get());
  if (EditEngine* edit = EditEngine::Get()) {
    for (int32_t i = 0; i < edit->GetTrackCount(); ++i) {
      const Ptr<VTrack> track = edit->GetTrack(i);
      // Gives null for any track that is not a video track, and for an empty Ptr as well, so the
      // next line skips both.
      auto* video = dynamic_cast<VideoTrack*>(track.get());
      if (video == nullptr) continue;
      // A video track read from a project file comes without a cache: it gets the frame's.
      if (m_videoCache && !video->GetVideoCache()) video->SetVideoCache(Ptr<VCache>(m_videoCache));
      // Read back after the possible assignment above, so a track that has just been given the
      // frame's cache is seen with it.
      const Ptr<VCache> held = video->GetVideoCache();
      // Only the program's own video caches take the pictures.
      auto* cache = dynamic_cast<CVideoCache*>(held.get());
      // Tracks often share a cache, and each is to be loaded once: two video tracks that both hold
      // the frame's cache leave a single entry. The list stores bare pointers, which stay valid
      // because the frame and the tracks keep their references through the loop below.
      if (cache != nullptr && std::find(caches.begin(), caches.end(), cache) == caches.end()) caches.push_back(cache);
    }
  }
  for (CVideoCache* cache : caches) {
    if (!m_pictures->Load(*cache, GetPicturesFolder(), g_videoSettings.displayNoMedia,
                          g_videoSettings.displayMediaOffline)) {
      break;  // logged; the other caches would fail alike
    }
  }
}
