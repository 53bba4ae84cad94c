// The frame's own import and export windows: "Background Tasks" opens and closes the
// task window over the program's manager (registered while it exists), a hidden window
// is replaced by a fresh one, a refused save shows it, and the "Export" and "Import"
// actions open their choosers, whose buttons go through the frame's command router; the
// video file import opens its dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "gui/dialogs/BackgroundTaskManagerDlg.h"
#include "gui/dialogs/CExportDialog.h"
#include "gui/dialogs/CImportDialog.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/CMainFrame.h"
#include "platform/DriveTable.h"
#include "formats/omf/OmfExportContext.h"
#include "gui/dialogs/ExportOmfOptions.h"
#include "gui/dialogs/QuickImportDlg.h"
#include "jobs/BackgroundTaskManager.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

class TaskFrameSettings {
 public:
  TaskFrameSettings() : m_global(g_globalSetupSettings), m_editor(g_editorSettings), m_skin(g_skinsSettings.displaySkin) {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    // The windows' files (the quick import lists) go to a private base folder.
    SetBaseDirectory(NativeToProgramPath(m_base.Path().string()).c_str());
    CreateStartUpFolders();
    g_globalSetupSettings.userMode = 0;
    g_globalSetupSettings.inVideoMode = false;
    g_globalSetupSettings.viewCaptionBar = false;
    g_editorSettings.viewEditingToolBar = 0;
    g_skinsSettings.displaySkin = 2;
  }
  ~TaskFrameSettings() {
    g_globalSetupSettings = m_global;
    g_editorSettings = m_editor;
    g_skinsSettings.displaySkin = m_skin;
    SetGuixFolderOverride(nullptr);
    SetBaseDirectory(u"");
  }

 private:
  ScopedConfigFolder m_config;
  ScopedTempFolder m_base{"orvix-import-export-frame"};
  GlobalSetupSettings m_global;
  EditorSettings m_editor;
  int m_skin;
};

std::unique_ptr<CMainFrame> MakeTaskFrame() {
  MainFrameOptions options;
  options.frameWidth = 1024;
  options.frameHeight = 700;
  auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
  std::string refusal;
  EXPECT_TRUE(frame->Create(nullptr, &refusal)) << refusal;
  frame->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  return frame;
}

/// A job that never finishes while the test looks.
class WaitingJob : public VBackgroundTask {
 public:
  const char* GetClassName() const override { return "WaitingJob"; }
  const char16_t* GetName() override { return u"Waiting"; }
  const char16_t* GetSource() override { return u""; }
  const char16_t* GetDestination() override { return u""; }
  bool Run(const Ptr<VProgressDisplay>&) override { return true; }
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return pending; }
  uint64_t GetSize() override { return 0; }
};

TEST(ImportExportCommands, BackgroundTasksTogglesAFreshWindowAndARefusedSaveShowsIt) {
  TaskFrameSettings settings;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  // A manager whose worker is not started: queued jobs stay queued.
  Ptr<BackgroundTaskManager> manager(new BackgroundTaskManager(3600 * 1000));
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(manager));
  {
    std::unique_ptr<CMainFrame> frame = MakeTaskFrame();
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kBackgroundTasksCommand));
    BackgroundTaskManagerDlg* first = frame->BackgroundTasks();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    CmdUI state(CMainFrame::kBackgroundTasksCommand, true, false);
    frame->Router()->UpdateCommandUI(state);
    EXPECT_TRUE(state.IsChecked());
    // The manager raises the window's flag when the queue changes.
    first->RebuildList();
    EXPECT_FALSE(first->IsRefreshRaised());
    ASSERT_TRUE(manager->AddTask(Ptr<VBackgroundTask>(new WaitingJob())));
    EXPECT_TRUE(first->IsRefreshRaised());

    // Visible: the command closes it.
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kBackgroundTasksCommand));
    EXPECT_EQ(frame->BackgroundTasks(), nullptr);
    // Hidden by Close: the command opens a fresh one.
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kBackgroundTasksCommand));
    ASSERT_NE(frame->BackgroundTasks(), nullptr);
    static_cast<QAbstractButton*>(frame->BackgroundTasks()->Control(1))->click();
    EXPECT_FALSE(frame->BackgroundTasks()->isVisible());
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kBackgroundTasksCommand));
    ASSERT_NE(frame->BackgroundTasks(), nullptr);
    EXPECT_TRUE(frame->BackgroundTasks()->isVisible());
    EXPECT_EQ(frame->BackgroundTasks()->List()->topLevelItemCount(), 1);
    // A refused save keeps a visible window; a closed one opens again.
    EXPECT_FALSE(frame->QuerySaveModified());
    EXPECT_NE(frame->BackgroundTasks(), nullptr);
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kBackgroundTasksCommand));
    EXPECT_EQ(frame->BackgroundTasks(), nullptr);
    EXPECT_FALSE(frame->QuerySaveModified());
    ASSERT_NE(frame->BackgroundTasks(), nullptr);
    EXPECT_TRUE(frame->BackgroundTasks()->isVisible());
  }
  SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
  SetGlobalUI(nullptr);
}

TEST(ImportExportCommands, TheExportAndImportFrameCommandsOpenTheirChoosers) {
  TaskFrameSettings settings;
  std::unique_ptr<CMainFrame> frame = MakeTaskFrame();
  struct Case {
    FrameCommand command;  // what the "Export" (18) and "Import" (17) actions ask the frame
    const char* dialog;
  };
  for (const Case c : {Case{FrameCommand::ExportDialog, "CExportDialog"},
                       Case{FrameCommand::ImportDialog, "CImportDialog"}}) {
    QString shown;
    WhenModalShows([&](QWidget* modal) {
      if (auto* dialog = dynamic_cast<CCoolDialog*>(modal)) {
        shown = QString::fromLatin1(dialog->GetName());
        dialog->OnCancel();
      }
    });
    EXPECT_TRUE(frame->RunFrameCommand(c.command, {}));
    EXPECT_EQ(shown, QString::fromLatin1(c.dialog));
  }
}

TEST(ImportExportCommands, TheVideoFileImportOpensItsDialogAndKeepsTheImportSettings) {
  TaskFrameSettings settings;
  std::unique_ptr<CMainFrame> frame = MakeTaskFrame();
  const ImportSettings saved = g_importSettings;
  g_importSettings.scaleMethod = 3;  // HD
  QString shown;
  bool hd = false;
  WhenModalShows([&](QWidget* modal) {
    if (auto* dialog = dynamic_cast<CCoolDialog*>(modal)) {
      shown = QString::fromLatin1(dialog->GetName());
      hd = qobject_cast<QAbstractButton*>(FindControl(dialog, 1263))->isChecked();
      dialog->OnCancel();
    }
  });
  ASSERT_TRUE(frame->Router()->RunCommand(33984));
  EXPECT_EQ(shown, QStringLiteral("CImportVideoDlg"));
  EXPECT_TRUE(hd);
  // The section was written when the dialog closed.
  g_importSettings = ImportSettings();
  LoadImportConfig();
  EXPECT_EQ(g_importSettings.scaleMethod, 3);
  g_importSettings = saved;
}

TEST(ImportExportCommands, QuickImportListTogglesItsWindow) {
  TaskFrameSettings settings;
  std::unique_ptr<CMainFrame> frame = MakeTaskFrame();
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kQuickImportCommand));
  ASSERT_NE(frame->QuickImport(), nullptr);
  EXPECT_TRUE(frame->QuickImport()->isVisible());
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kQuickImportCommand));
  EXPECT_EQ(frame->QuickImport(), nullptr);
  // Closing wrote the lists into the projects folder.
  EXPECT_TRUE(std::filesystem::exists(plat::DriveTable::Get().ToNative(QuickImportLists::FilePath())));
  // "Exit" hides it; the next toggle makes it anew.
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kQuickImportCommand));
  static_cast<QAbstractButton*>(frame->QuickImport()->Control(1))->click();
  EXPECT_FALSE(frame->QuickImport()->isVisible());
  ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kQuickImportCommand));
  ASSERT_NE(frame->QuickImport(), nullptr);
  EXPECT_TRUE(frame->QuickImport()->isVisible());
}

TEST(ImportExportCommands, TheChoosersOmfButtonAsksForTheFileThenTheOmfOptions) {
  TaskFrameSettings settings;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EditEngine* const installed = EditEngine::Get();
  EditEngine engine;
  EditEngine::Install(&engine);
  {
    std::unique_ptr<CMainFrame> frame = MakeTaskFrame();
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kChooserOmfExportCommand));
    EXPECT_EQ(ui.Transcript(), std::vector<std::u16string>{u"warning: Error - no project info"});
    ASSERT_TRUE(engine.NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
    // The file is asked first; a cancelled file asks nothing more.
    ui.PushAnswer(u"cancel");
    bool optionsShown = false;
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kChooserOmfExportCommand));
    ui.PushAnswer(u"Z:\\tmp\\show.omf");
    const OmfExportOptions before = GetOmfExportOptions();
    WhenModalShows([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<ExportOmfOptions*>(modal)) {
        optionsShown = true;
        static_cast<QAbstractButton*>(dialog->Control(ExportOmfOptions::kFirstPresetId + OmfExportChoices::kAmsAudiofile))
            ->click();
        dialog->OnCancel();
      }
    });
    ASSERT_TRUE(frame->Router()->RunCommand(CMainFrame::kChooserOmfExportCommand));
    EXPECT_TRUE(optionsShown);
    EXPECT_EQ(GetOmfExportOptions().namingScheme, 4);  // the preset's scheme stays after Cancel
    GetOmfExportOptions() = before;
  }
  EditEngine::Install(installed);
  SetGlobalUI(nullptr);
}

}  // namespace
