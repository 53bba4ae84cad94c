// The main frame's developer windows: "Debug" (the debug flags, while "Debug" of
// "Global Setup" is set), "Cache Status" (the open project's track caches) and
// "Vuveveduvide" (the video disk caches, while one exists) and "Project Overview", and "Jogging Times" (the jog
// diagnostics).
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "base/PerformanceTimer.h"
#include "gui/dialogs/CSmallView.h"
#include "gui/dialogs/DiagnosticWindows.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/DeveloperCommands.h"
#include "gui/frame/TrackViewArea.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"

void CMainFrame::BindDiagnosticCommands() {
  m_diagnostics = std::make_unique<DiagnosticWindows>(this);
  CommandRouter& router = *Router();
  DiagnosticWindows* windows = m_diagnostics.get();

  Bind(DiagnosticWindows::kDebugFlagsCommand, "frame: the debug flags window, shown or taken down",
       [windows] { windows->ToggleDebugFlags(); });
  router.OnUpdate(DiagnosticWindows::kDebugFlagsCommand, [windows](CmdUI& ui) {
    ui.Enable(g_globalSetupSettings.debug);
    ui.SetCheck(windows->IsDebugFlagsShown());
  });

  Bind(DiagnosticWindows::kCacheStatusCommand, "frame: the cache status window over the project's tracks", [windows] {
    EditEngine* edit = EditEngine::Get();
    windows->ToggleCacheStatus(edit != nullptr ? edit->GetTracks() : Ptr<TrackList>());
  });
  router.OnUpdate(DiagnosticWindows::kCacheStatusCommand,
                  [windows](CmdUI& ui) { ui.SetCheck(windows->IsCacheStatusShown()); });

  Bind(DiagnosticWindows::kDiskCachesCommand, "frame: the video disk caches window, opened or taken down",
       [this, windows] {
         windows->ToggleDiskCaches([this] { Router()->PostCommand(DiagnosticWindows::kDiskCachesCommand); });
       });
  router.OnUpdate(DiagnosticWindows::kDiskCachesCommand,
                  [](CmdUI& ui) { ui.Enable(DiagnosticWindows::AnyDiskCache()); });

  Bind(DiagnosticWindows::kProjectOverviewCommand, "frame: the project overview, opened or taken down",
       [this, windows] {
         windows->ToggleProjectOverview(EditEngine::Get());
         // The track view repaints the open overview whenever it redraws the timeline.
         auto* area = findChild<TrackViewArea*>();
         if (area == nullptr) return;
         QPointer<CSmallView> overview = windows->ProjectOverview();
         if (!overview) {
           area->View().SetOverviewRepaint({});
           return;
         }
         area->View().SetOverviewRepaint([overview] {
           QCoreApplication* app = QCoreApplication::instance();
           if (app == nullptr) return;
           if (QThread::currentThread() == app->thread()) {
             if (overview) overview->repaint();
             return;
           }
           QMetaObject::invokeMethod(app, [overview] { if (overview) overview->repaint(); }, Qt::QueuedConnection);
         });
       });
  router.OnUpdate(DiagnosticWindows::kProjectOverviewCommand,
                  [windows](CmdUI& ui) { ui.SetCheck(windows->ProjectOverview() != nullptr); });

  Bind(DiagnosticWindows::kJoggingTimesCommand, "frame: the jog diagnostics, made on first use",
       [windows] { windows->ShowJoggingTimes(); });

  // The developer panel: from its menu item at once, from the diagnostics key on the
  // third press within 500 ms. Its "play", "edit" and "rec" buttons post menu commands.
  const auto post = [this](int command) { Router()->PostCommand(command); };
  Bind(DiagnosticWindows::kPemrickCommand, "frame: the developer panel, opened or taken down",
       [windows, post] { windows->TogglePemrick(post); });
  router.OnUpdate(DiagnosticWindows::kPemrickCommand,
                  [windows](CmdUI& ui) { ui.SetCheck(windows->Pemrick() != nullptr); });
  Bind(DiagnosticWindows::kDiagnosticsKeyCommand, "frame: the diagnostics key (three presses toggle the panel)",
       [windows, post] { windows->PressDiagnosticsKey(GetMillisecondTime(), post); });
  Bind(DiagnosticWindows::kSoftwareMixerCommand, "frame: the software mixer's test faders, opened or taken down",
       [windows] { windows->ToggleTestFaders(); });
  router.OnUpdate(DiagnosticWindows::kSoftwareMixerCommand,
                  [windows](CmdUI& ui) { ui.SetCheck(windows->TestFaders() != nullptr); });
  BindDeveloperCommands();
}

void CMainFrame::BindDeveloperCommands() {
  // One range: an id past the last command does nothing.
  for (int id = DeveloperCommands::kFirstCommand; id <= DeveloperCommands::kLastCommand; ++id) {
    const int index = id - DeveloperCommands::kFirstCommand;
    Bind(id, "frame: a developer command of the Help menu (-PEMRICK)",
         [this, index] { DeveloperCommands::Run(index, EditEngine::Get(), GetVideoOutput()); });
  }
}
