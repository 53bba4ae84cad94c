// The dialogs in front of the import and export jobs: the background task window over
// a live manager, the two choosers and the commands they post, the project and
// composition export options, the OMF export and import options over their records and
// the "Global Setup" folders, and the composition import options.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/tests/LogCapture.h"
#include "formats/omf/OmfExportContext.h"
#include "formats/omf/OmfImportOptions.h"
#include "jobs/ExportOptions.h"
#include "jobs/ExportVmuOptions.h"
#include "runtime/FrameRate.h"
#include "timeline/model/VClip.h"
#include "gui/dialogs/BackgroundTaskManagerDlg.h"
#include "gui/dialogs/CExportDialog.h"
#include "gui/dialogs/CExportProjectOptionsDlg.h"
#include "gui/dialogs/CImportDialog.h"
#include "gui/dialogs/ExportCompositionOptionsDlg.h"
#include "gui/dialogs/ExportOmfOptions.h"
#include "gui/dialogs/ExportOptionsDlg.h"
#include "gui/dialogs/ImportCompositionOptionsDlg.h"
#include "gui/dialogs/ImportOptions2.h"
#include "gui/dialogs/QuickImportDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/views/SMPTEEdit.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/model/SimpleClip.h"
#include "platform/tests/StreamBytes.h"

namespace {

using namespace std::chrono_literals;

/// Pumps the GUI's events, moving the test clock on, until `done` or a generous
/// deadline; the last answer.
template <typename F>
bool PumpUntil(F done, std::chrono::milliseconds limit = 30s) {
  // The deadline runs on the real steady clock, so moving the test clock on does not use it up.
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns true at once,
  // even with a limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Each round moves the test clock on by 100 ms for about 20 ms of real waiting: one second of
    // test time passes in ten rounds, some 0.2 s. The wait also gives a job's thread time to run.
    GuiTestClock().AdvanceMilliseconds(100);
    QTest::qWait(20);
  }
  return true;
}

/// A job that holds until released.
class HeldJob : public VBackgroundTask {
 public:
  // The name is kept as a pointer and not copied, so it must outlive the job; the test passes a
  // literal.
  explicit HeldJob(const char16_t* name) : m_name(name) {}
  const char* GetClassName() const override { return "HeldJob"; }
  const char16_t* GetName() override { return m_name; }
  const char16_t* GetSource() override { return u"M:\\Media\\a.wav"; }
  const char16_t* GetDestination() override { return u"M:\\Out\\a.wav"; }
  bool Run(const Ptr<VProgressDisplay>& progress) override {
    // The state changes before the progress is reported, so for a moment the job is "running" with
    // its bar not yet at 40.
    m_state = running;
    progress->Start(100, u"");
    // 40 of 100 is the value the window test waits for in the job bar.
    progress->SetProgressPosition(40);
    while (!m_release.load()) std::this_thread::sleep_for(2ms);
    m_state = finished;
    return true;
  }
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return m_state.load(); }
  uint64_t GetSize() override { return 1; }
  // Called from the test's thread while Run is looping on another one; the flag is atomic for that
  // reason.
  void Release() { m_release.store(true); }

 private:
  const char16_t* m_name;
  // Goes from pending to running to finished, written by Run and read through GetState from other
  // threads.
  std::atomic<State> m_state{pending};
  std::atomic<bool> m_release{false};
};

// Gives null when the control is not a button. Checked dereferences the result, so its id must
// name a button, while Enabled takes a control of any kind that exists.
QAbstractButton* Button(QWidget* dialog, int id) { return qobject_cast<QAbstractButton*>(FindControl(dialog, id)); }
bool Checked(QWidget* dialog, int id) { return Button(dialog, id)->isChecked(); }
bool Enabled(QWidget* dialog, int id) { return FindControl(dialog, id)->isEnabled(); }

TEST(BackgroundTasksWindowTest, ListsTheQueueAsItChangesAndHidesOnEscape) {
  ScopedConfigFolder config;
  Ptr<BackgroundTaskManager> manager(new BackgroundTaskManager(3600 * 1000));
  // The window shares ownership of the manager, but the manager is handed the bare address of the
  // window, which is why it is deregistered before the window leaves scope.
  BackgroundTaskManagerDlg window{Ptr<VBackgroundTaskManager>(manager)};
  manager->SetWindow(&window);
  window.CreateFromTemplate(nullptr);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Background Tasks"));
  QTreeWidget* list = window.List();
  ASSERT_EQ(list->columnCount(), 5);
  EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Destination"));
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(window.JobBar()->value(), 0);

  // A job queued while the window is open is listed by the timer alone.
  Ptr<HeldJob> job(new HeldJob(u"Export Kick"));
  // The manager has not been started yet, so the job stays "pending" long enough to be checked in
  // the list.
  ASSERT_TRUE(manager->AddTask(Ptr<VBackgroundTask>(job)));
  // Adding the task raises the refresh flag at once; the row itself appears later, when the pumped
  // timer acts on it.
  EXPECT_TRUE(window.IsRefreshRaised());
  ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 1; }));
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Export Kick"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("M:\\Media\\a.wav"));
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("pending"));
  EXPECT_EQ(list->topLevelItem(0)->text(4), QString());
  // The row carries the task id as user data, which ties it to its job independently of the texts
  // shown.
  EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toUInt(), uint32_t(job->GetTaskId()));

  // Running: the state and the job bar follow; finished, it leaves the list.
  manager->Start();
  // State and bar are awaited together, because a refresh can fall between the job's change of
  // state and its progress report.
  ASSERT_TRUE(PumpUntil([&] {
    return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(3) == QStringLiteral("running") &&
           window.JobBar()->value() == 40;
  }));
  // Run would loop forever without this, and the row would never leave the list.
  job->Release();
  ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 0 && window.JobBar()->value() == 0; }));

  // Escape hides the window; it stays registered and refreshing.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  // The manager must forget the window while it still exists; the window is destroyed at the end
  // of the test, before the manager's last reference goes.
  manager->SetWindow(nullptr);
  manager->Stop();

  // The idle flag wins over the counts: 3 of 9 would otherwise give a percentage.
  EXPECT_EQ(BackgroundTaskManagerDlg::StatusText(true, 3, 9), QStringLiteral("Background Tasks: Idle"));
  // The text is a percentage with two decimals, so 1 of 3 gives 33.33.
  EXPECT_EQ(BackgroundTaskManagerDlg::StatusText(false, 1, 3), QStringLiteral("Background Tasks: 33.33"));
  // A total of zero gives 0.00 and must not lead to a division by zero.
  EXPECT_EQ(BackgroundTaskManagerDlg::StatusText(false, 0, 0), QStringLiteral("Background Tasks: 0.00"));
}

TEST(ChooserDialogsTest, EachButtonPostsItsCommandAndCancelNothing) {
  ScopedConfigFolder config;
  CommandRouter router;
  std::vector<int> seen;
  // More commands are registered than the cases expect, 33981 for example, so a button that posts
  // one of the others is caught by the comparison of `seen`.
  for (const int id : {33926, 33981, 33935, 33978, 33906, 33986, 33908, 33936, 33905, 33904, 33983, 33984}) {
    router.OnCommand(id, [&seen, id] { seen.push_back(id); });
  }
  struct Case {
    bool import;
    int button;
    int command;  // 0: nothing
  };
  // Button 2 is Cancel in both choosers; its command of 0 stands for a rejected dialog and an
  // empty `seen`.
  const Case cases[] = {
      {false, CExportDialog::kOpenTlId, 33906}, {false, CExportDialog::kOmfId, 33978},
      {false, CExportDialog::kAes31Id, 33926},  {false, CExportDialog::kVideoFileId, 33986},
      {false, 2, 0},                             {true, CImportDialog::kCdAudioId, 33983},
      {true, CImportDialog::kVideoFileId, 33984}, {true, CImportDialog::kQnId, 33936},
      {true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // The list is shared by all cases, so what the previous case recorded has to go first.
    seen.clear();
    std::unique_ptr<CCoolDialog> dialog;
    if (c.import) dialog = std::make_unique<CImportDialog>(&router);
    else dialog = std::make_unique<CExportDialog>(&router);
    dialog->show();
    Button(dialog.get(), c.button)->click();
    // The command is posted and not run inside the click, so the event loop has to turn before
    // `seen` is compared. For Cancel, the same wait gives a stray command the chance to show up.
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), c.command != 0 ? QDialog::Accepted : QDialog::Rejected);
    // Comparing the whole vector also catches a command that arrives twice.
    EXPECT_EQ(seen, c.command != 0 ? std::vector<int>{c.command} : std::vector<int>{});
  }
}

class ExportOptionsDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // D: stands for the temporary folder, so D:\Work exists on disk and D:\Missing does not.
    ASSERT_TRUE(plat::DriveTable::Get().SetMapping('D', folder.Path().string()));
    std::filesystem::create_directories(folder / "Work");
  }
  // The drive table is shared by the process, so the mapping is removed for the tests that follow.
  // TearDown runs before the members are destroyed, so the folder is still there at this point.
  void TearDown() override { plat::DriveTable::Get().ClearMapping('D'); }
  ScopedConfigFolder config;
  ScopedTempFolder folder{"orvix-export-dialogs"};
  WarningsSeen seen;
};

TEST_F(ExportOptionsDialogsTest, ProjectExportChecksTheFolderAndHandsBackTheChosenOne) {
  // The first byte chooses between link (0) and copy (1), the second is the rate conversion box.
  // Choosing copy in the second half therefore turns {0, 1} into {1, 1}.
  uint8_t options[2] = {0, 1};
  {
    CExportProjectOptionsDlg dialog(options, u"D:\\Work");
    dialog.show();
    // The folder was passed without a closing backslash; the dialog adds one.
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CExportProjectOptionsDlg::kFolderId))->text(),
              QStringLiteral("D:\\Work\\"));
    EXPECT_EQ(dialog.PreviewText(), QStringLiteral("D:\\Work\\<Project name>.adl"));
    EXPECT_TRUE(Checked(&dialog, CExportProjectOptionsDlg::kLinkId));
    EXPECT_TRUE(Checked(&dialog, CExportProjectOptionsDlg::kConvertRateId));
    // A folder that is not there: the preview says so and OK stays.
    auto* edit = static_cast<QLineEdit*>(dialog.Control(CExportProjectOptionsDlg::kFolderId));
    // With the whole text selected, the typed path replaces "D:\Work\" instead of being added to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("D:\\Missing"));
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CExportProjectOptionsDlg::kPreviewId))->text(),
              QStringLiteral("Folder does not exist"));
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_FALSE(seen.Warnings().empty());
    // The warning names the folder with the backslash added, whereas GetFolder returns the text
    // exactly as typed.
    EXPECT_EQ(seen.Warnings().back(), u"D:\\Missing\\ does not exist");
    EXPECT_EQ(dialog.GetFolder(), u"D:\\Missing");  // what was typed, for a Cancel
  }
  // OK with the file chosen: the options, the path and the chosen file's folder.
  std::u16string chosenFolder = u"D:\\Work";
  std::u16string path;
  // The answer is queued beforehand, because the file question comes up inside the call below,
  // which does not return until it is answered.
  seen.UI().PushAnswer(u"D:\\Work\\Mix.adl");
  // The modal dialog blocks the caller, so its clicks are set up in advance; button 1 is OK.
  WhenModalShows([](QWidget* modal) {
    Button(modal, CExportProjectOptionsDlg::kCopyId)->click();
    Button(modal, 1)->click();
  });
  ASSERT_TRUE(RunExportProjectOptions(nullptr, options, chosenFolder, path));
  EXPECT_EQ(path, u"D:\\Work\\Mix.adl");
  // The folder handed back is taken from the chosen file and ends in a backslash, although it went
  // in without one.
  EXPECT_EQ(chosenFolder, u"D:\\Work\\");
  EXPECT_EQ(options[0], 1);
  EXPECT_EQ(options[1], 1);
}

TEST_F(ExportOptionsDialogsTest, CompositionExportClampsTheStoredMode) {
  struct Case {
    int32_t stored;
    int checked;
  };
  // Modes outside the range go to the nearest end: 5 opens on the selected clips and -3 on the
  // entire project, while 1 is within the range and stays.
  for (const Case c : {Case{5, ExportCompositionOptionsDlg::kSelectedClipsId},
                       Case{-3, ExportCompositionOptionsDlg::kEntireProjectId},
                       Case{1, ExportCompositionOptionsDlg::kSelectedTracksId}}) {
    ExportCompositionOptions options;
    options.exportMode = c.stored;
    ExportCompositionOptionsDlg dialog(nullptr, &options);
    // Set before the dialog is shown, as the count appears in the button's label.
    dialog.selectedTrackCount = 3;
    dialog.show();
    EXPECT_TRUE(Checked(&dialog, c.checked)) << c.stored;
    EXPECT_EQ(Button(&dialog, ExportCompositionOptionsDlg::kSelectedTracksId)->text(),
              QStringLiteral("Selected Audio Tracks: (3)"));
    // Just the start of the label is compared; the range that follows the line break is left open.
    EXPECT_TRUE(Button(&dialog, ExportCompositionOptionsDlg::kBetweenRangeId)->text().startsWith("Between range:\n "));
    Button(&dialog, ExportCompositionOptionsDlg::kBetweenRangeId)->click();
    dialog.OnOK();
    // OK writes the clamped mode back, so a stored 5 does not survive. Ticking the range leaves
    // the mode alone, as the two are separate settings.
    EXPECT_EQ(options.exportMode, ExportCompositionOptions::ClampMode(c.stored));
    EXPECT_EQ(options.betweenRange, 1);
  }
}

TEST_F(ExportOptionsDialogsTest, OmfExportOptionsShowTheRulesAndRefuseBadRates) {
  OmfExportOptions record;
  {
    ExportOmfOptions dialog(nullptr, &record);
    dialog.show();
    using Ids = ExportOmfOptions;
    EXPECT_TRUE(Checked(&dialog, Ids::kVersion2Id));
    EXPECT_TRUE(Checked(&dialog, Ids::kPreserveGainId));
    EXPECT_TRUE(Checked(&dialog, Ids::kNativeRateId));
    // The rate box is of use just when resampling, so it is disabled while the native rate is
    // chosen.
    EXPECT_FALSE(Enabled(&dialog, Ids::kRateId));
    EXPECT_FALSE(Enabled(&dialog, Ids::kSelectedAudioId));
    EXPECT_FALSE(Enabled(&dialog, Ids::kExportRangeId));
    // "1.x" unchecks and disables "Preserve Clip Gain".
    Button(&dialog, Ids::kVersion1Id)->click();
    EXPECT_FALSE(Checked(&dialog, Ids::kPreserveGainId));
    EXPECT_FALSE(Enabled(&dialog, Ids::kPreserveGainId));
    // Only "delimited" offers the fields.
    auto* naming = static_cast<QComboBox*>(dialog.Control(Ids::kNamingId));
    EXPECT_FALSE(Enabled(&dialog, Ids::kField1Id));
    // Entry 3 is the delimited scheme, which enables the fields and the delimiter; moving on to
    // entry 1 disables the delimiter again.
    naming->setCurrentIndex(3);
    EXPECT_TRUE(Enabled(&dialog, Ids::kField1Id));
    EXPECT_TRUE(Enabled(&dialog, Ids::kDelimiterLabelId));
    naming->setCurrentIndex(1);
    EXPECT_FALSE(Enabled(&dialog, Ids::kDelimiterId));
    // The pull-down preset.
    Button(&dialog, Ids::kFirstPresetId + OmfExportChoices::kPullDown)->click();
    EXPECT_TRUE(Checked(&dialog, Ids::kResampleId));
    // A pull-down slows the audio by 0.1 percent: 48000 times 0.999 is 47952. The label checked
    // below stays at 48000.
    EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(Ids::kRateId))->currentText(), QStringLiteral("47952"));
    EXPECT_TRUE(Checked(&dialog, Ids::kToFpsId));
    EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(Ids::kFpsId))->currentText(), QStringLiteral("30"));
    EXPECT_EQ(naming->currentText(), QStringLiteral("scene_take"));
    EXPECT_TRUE(Checked(&dialog, Ids::kLabel48000Id));
    // "200000" is refused with the bounds, and the record keeps what it held.
    const OmfExportOptions before = record;
    static_cast<QComboBox*>(dialog.Control(Ids::kRateId))->setEditText(QStringLiteral("200000"));
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    const auto transcript = seen.UI().Transcript();
    ASSERT_FALSE(transcript.empty());
    EXPECT_NE(transcript.back().find(u"\"200000\" is an invalid sample rate. Please choose a value between 11025 and "
                                     u"192000"),
              std::u16string::npos);
    // Comparing the bytes covers the whole record: a refused OK must not store the choices that
    // were valid either.
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
    // 192000 is the upper bound itself and is accepted, so the range includes its end.
    static_cast<QComboBox*>(dialog.Control(Ids::kRateId))->setEditText(QStringLiteral("192000"));
    dialog.OnOK();
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(record.resampleRate, 192000);
  EXPECT_EQ(record.tapeFrameRateLabel, 30);
  EXPECT_EQ(record.namingScheme, 1);
  // Version 1.x was clicked early in the test, yet the record ends up as 2.x after the preset.
  EXPECT_EQ(record.omf2x, 1);
  EXPECT_EQ(record.wave, 0);
}

class OmfImportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The set-up settings are global and the tests write to them, so the whole struct is kept here
    // and put back in TearDown.
    saved = g_globalSetupSettings;
    for (const char letter : {'C', 'D'}) {
      // Each letter gets a subfolder of its own, so C: and D: do not share files. The mapping is
      // accepted before the folder exists.
      ASSERT_TRUE(plat::DriveTable::Get().SetMapping(letter, (folder / std::string(1, letter)).string()));
      std::filesystem::create_directories(folder / std::string(1, letter));
    }
  }
  void TearDown() override {
    for (const char letter : {'C', 'D'}) plat::DriveTable::Get().ClearMapping(letter);
    g_globalSetupSettings = saved;
  }
  void StoreFolders(const std::u16string& text, bool store) {
    // The array is cleared first, because string::copy writes no terminator and the end of a
    // longer earlier text would remain.
    std::fill(std::begin(g_globalSetupSettings.omfSearchDirectories),
              std::end(g_globalSetupSettings.omfSearchDirectories), u'\0');
    // The copy does not check the array's size, so the text must be at least one character shorter
    // than the array.
    text.copy(g_globalSetupSettings.omfSearchDirectories, text.size());
    g_globalSetupSettings.storeOmfSearchDirectories = store;
  }
  ScopedConfigFolder config;
  ScopedTempFolder folder{"orvix-omf-import-dialog"};
  GlobalSetupSettings saved;
  ImportCompositionOptions composition;
};

TEST_F(OmfImportDialogTest, ListsTheStoredFoldersAndStoresWholePaths) {
  // This is the OMF file's own folder. C:\A and D:\B from the stored list are left uncreated on
  // purpose, to get rows for folders that cannot be found.
  std::filesystem::create_directories(folder / "C" / "SHOW");
  std::ofstream(folder / "D" / "take.wav") << "x";
  StoreFolders(u"C:\\A;D:\\B;", true);
  OmfImportOptions options;
  // The search mode has to be set before the dialog is built, since the folder part is in use just
  // in that mode.
  options.externalFiles = OmfImportOptions::kExternalSearch;
  std::vector<OmfSearchFolderRow> folders;
  const std::u16string omfPath = u"C:\\SHOW\\show.omf";
  // Capturing starts before the dialog is built, so that its line about the stored folders is
  // caught.
  LogCapture log;
  ImportOptions2 dialog(&options, &folders, &omfPath, nullptr, &composition);
  dialog.show();
  CFileDropListCtrl* list = dialog.List();
  // The OMF file's folder comes first and the stored ones follow in their order, making three
  // rows.
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("C:\\SHOW"));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("C:\\A"));
  EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("D:\\B"));
  EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("--"));  // a folder that is not there
  EXPECT_TRUE(log.Contains("storeOMFSearchDirectories is enabled, registry had stored C:\\A;D:\\B;"));
  EXPECT_TRUE(Enabled(&dialog, ImportOptions2::kAddFolderId));
  // No row is selected yet, so there is nothing to delete.
  EXPECT_FALSE(Enabled(&dialog, ImportOptions2::kDeleteFolderId));

  // Added folders keep their case; the same folder again only logs.
  dialog.AddFolder(u"c:\\audio");
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(3)->text(0), QStringLiteral("c:\\audio"));
  dialog.AddFolder(u"C:\\AUDIO\\");
  EXPECT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(log.Count("Directory already exists !"), 1);
  dialog.AddFolder(u"D:\\");
  EXPECT_EQ(list->topLevelItem(4)->text(2), QStringLiteral("Online"));
  // The count matches the single take.wav written to D: above.
  EXPECT_EQ(list->topLevelItem(4)->text(3), QStringLiteral("1"));

  // Delete all but the OMF file's folder and D:, then remember: only the others are stored.
  for (const int row : {1, 2, 3}) list->topLevelItem(row)->setSelected(true);
  EXPECT_TRUE(Enabled(&dialog, ImportOptions2::kDeleteFolderId));
  dialog.OnDeleteFolder();
  // Rows 0 and 4 remain, so folders[0] is C:\SHOW and folders[1] is D:\. The vector follows the
  // list while the dialog is open.
  ASSERT_EQ(folders.size(), 2u);
  // The path is changed behind the list, so the text stored on OK shows that it comes from this
  // vector and holds whole paths.
  folders[1].path = u"D:\\MEDIA";
  Button(&dialog, ImportOptions2::kRememberId)->setChecked(true);
  Button(&dialog, ImportOptions2::kFullImportId)->click();
  dialog.OnOK();
  // C:\SHOW is left out, as it is derived from the OMF file's path each time. Each stored folder
  // is followed by a semicolon.
  EXPECT_EQ(std::u16string(g_globalSetupSettings.omfSearchDirectories), u"D:\\MEDIA;");
  EXPECT_TRUE(g_globalSetupSettings.storeOmfSearchDirectories);
  EXPECT_EQ(dialog.GetMediaChoice(), 1);
  EXPECT_EQ(options.externalFiles, OmfImportOptions::kExternalSearch);
}

TEST_F(OmfImportDialogTest, OtherModesHideTheFoldersAndLeaveTheStoredOnesAlone) {
  StoreFolders(u"C:\\A;", false);
  OmfImportOptions options;
  options.externalFiles = OmfImportOptions::kExternalNo;
  options.eqPreRender = false;
  // A negative offset checks that the sign, which the time field keeps as a mode, is put back when
  // the value is read on OK.
  composition.timeOffset = -SAMPLE64(int64_t(g_pTimeDomain->GetSampleRateNumerator()));
  composition.trackOffset = 20;
  std::vector<OmfSearchFolderRow> folders;
  const std::u16string omfPath = u"C:\\SHOW\\show.omf";
  ImportOptions2 dialog(&options, &folders, &omfPath, nullptr, &composition);
  dialog.show();
  // Measured while the folder part is hidden, so in spite of its name this is the smaller height;
  // choosing the search mode makes the dialog taller.
  const int full = dialog.height();
  EXPECT_FALSE(dialog.FolderPartShown());
  EXPECT_FALSE(Enabled(&dialog, ImportOptions2::kAddFolderId));
  EXPECT_TRUE(Checked(&dialog, ImportOptions2::kOriginalId));
  EXPECT_EQ(dialog.Timecode()->GetSignMode(), SMPTEEdit::kNegative);
  EXPECT_FALSE(FindControl(&dialog, ImportOptions2::kConsolidatedId)->isVisible());
  Button(&dialog, ImportOptions2::kSearchId)->click();
  EXPECT_TRUE(dialog.FolderPartShown());
  EXPECT_GT(dialog.height(), full);
  Button(&dialog, ImportOptions2::kEmbeddedId)->click();
  EXPECT_FALSE(dialog.FolderPartShown());
  dialog.OnOK();
  // Storing is off and the remember box was not touched, so the old text stays as it is. C:\A does
  // not get into the folder list either.
  EXPECT_EQ(std::u16string(g_globalSetupSettings.omfSearchDirectories), u"C:\\A;");
  ASSERT_EQ(folders.size(), 1u);  // just the OMF file's folder
  EXPECT_EQ(folders[0].path, u"C:\\SHOW");
  EXPECT_FALSE(options.eqPreRender);
  // The offsets come back as they went in.
  EXPECT_EQ(composition.timeOffset, -SAMPLE64(int64_t(g_pTimeDomain->GetSampleRateNumerator())));
  EXPECT_EQ(composition.trackOffset, 20);
}

TEST_F(OmfImportDialogTest, CompositionImportOptionsOfferTrackOffsetsAndKeepTheSign) {
  composition.timeOffset = -SAMPLE64(int64_t(g_pTimeDomain->GetSampleRateNumerator()));
  ImportCompositionOptionsDlg dialog(&composition);
  // Both fields are set before the dialog is shown, since the track list and the remap box depend
  // on them.
  dialog.trackCount = 48;
  dialog.AllowStereoRemap = false;
  dialog.show();
  QComboBox* tracks = dialog.Tracks();
  // 48 tracks give three offsets, from 0 up to 32; 48 itself is not offered, as it would lie past
  // the last track.
  ASSERT_EQ(tracks->count(), 3);
  EXPECT_EQ(tracks->itemText(2), QStringLiteral("32"));
  EXPECT_EQ(tracks->currentText(), QStringLiteral("0"));
  EXPECT_FALSE(Enabled(&dialog, ImportCompositionOptionsDlg::kRemapId));
  EXPECT_EQ(dialog.Timecode()->GetSignMode(), SMPTEEdit::kNegative);
  // The box takes typed numbers too: 20 is not in the list and is still stored.
  tracks->setEditText(QStringLiteral("20"));
  dialog.OnOK();
  EXPECT_EQ(composition.trackOffset, 20);
  EXPECT_EQ(composition.timeOffset, -SAMPLE64(int64_t(g_pTimeDomain->GetSampleRateNumerator())));
}

/// Puts the time domain back when the test ends.
struct ChooserDomain {
  // The domain is copied in the initialiser, before the body changes the frame rate. The whole
  // object is kept, so the destructor restores more than the rate.
  explicit ChooserDomain(FRC code) : saved(CurrentTimeDomain()) { CurrentTimeDomain().SetFRC(code); }
  ~ChooserDomain() { CurrentTimeDomain() = saved; }
  TimeDomain saved;
};

// A default ExportRange counts as not available, so the tests pass one wherever a choice should be
// disabled.
ExportRange ValidRange(int first, int end) {
  ExportRange r;
  r.first = FRAME(first);
  r.end = FRAME(end);
  r.valid = true;
  return r;
}

TEST(VideoExportChooserTest, OpensOnTheRangesAndFormatsThatCanGo) {
  ScopedConfigFolder config;
  const ChooserDomain domain(kFrc25);
  struct Case {
    int32_t storedFormat;
    bool native;
  };
  // The stored 3 opens on the native format, and so does 9, which is out of range. 1 keeps its own
  // button and brings up no native panel.
  for (const Case c : {Case{3, true}, Case{9, true}, Case{1, false}}) {
    SCOPED_TRACE(c.storedFormat);
    ExportOptions chooser;
    // The ranges are those of the project, the clip and In to Out, in that order; here just the
    // clip can be exported.
    chooser.SetSourceInfo(720, 576, ExportRange(), ValidRange(100, 350), ExportRange());
    // 2 asks for In to Out, which is not set, so the selection has to move to the clip.
    chooser.rangeKind = 2;
    chooser.format = c.storedFormat;
    // This settles the range and the format in the chooser, so it runs before the window is built
    // from it.
    chooser.OnInitDialog();
    ExportOptionsDlg dialog(chooser);
    dialog.show();
    EXPECT_TRUE(Checked(&dialog, ExportOptionsDlg::kClipId));
    EXPECT_FALSE(Enabled(&dialog, ExportOptionsDlg::kProjectId));
    EXPECT_FALSE(Enabled(&dialog, ExportOptionsDlg::kInOutId));
    EXPECT_EQ(Button(&dialog, ExportOptionsDlg::kProjectId)->text(), QStringLiteral("Project is too big"));
    EXPECT_EQ(Button(&dialog, ExportOptionsDlg::kInOutId)->text(), QStringLiteral("In to Out - not set"));
    EXPECT_EQ(dialog.NativePanel() != nullptr, c.native);
    EXPECT_TRUE(Checked(&dialog, ExportOptionsDlg::FormatButton(c.native ? ExportOptions::kNative : c.storedFormat)));
  }
}

TEST(VideoExportChooserTest, TheNativePanelOffersDvAtItsRatesOnly) {
  ScopedConfigFolder config;
  {
    // The block ends before the 25 fps domain is set up, so the two guards do not overlap and each
    // restores the domain it found. The picture is 720 by 576 in both halves; DIF is refused at 24
    // fps and offered at 25.
    const ChooserDomain domain(kFrc24);
    ExportOptions chooser;
    chooser.SetSourceInfo(720, 576, ValidRange(0, 240), ExportRange(), ExportRange());
    chooser.format = ExportOptions::kNative;
    chooser.OnInitDialog();
    ExportOptionsDlg dialog(chooser);
    dialog.show();
    ASSERT_NE(dialog.NativePanel(), nullptr);
    EXPECT_FALSE(Enabled(dialog.NativePanel(), ExportVmuOptionsDlg::kDifId));
  }
  const ChooserDomain domain(kFrc25);
  ExportOptions chooser;
  chooser.SetSourceInfo(720, 576, ValidRange(0, 250), ExportRange(), ExportRange());
  chooser.format = ExportOptions::kNative;
  chooser.OnInitDialog();
  ExportOptionsDlg dialog(chooser);
  dialog.show();
  ExportVmuOptionsDlg* panel = dialog.NativePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Enabled(panel, ExportVmuOptionsDlg::kDifId));
  // The path is filled in before the click, because choosing DIF changes the extension of the path
  // present: x.vmu becomes x.dif and the folder stays.
  static_cast<QLineEdit*>(panel->Control(ExportVmuOptionsDlg::kPathId))->setText(QStringLiteral("M:\\Out\\x.vmu"));
  Button(panel, ExportVmuOptionsDlg::kDifId)->click();
  EXPECT_EQ(static_cast<QLineEdit*>(panel->Control(ExportVmuOptionsDlg::kPathId))->text(),
            QStringLiteral("M:\\Out\\x.dif"));
  // Resizing is not offered once DIF is chosen.
  EXPECT_FALSE(Enabled(panel, ExportVmuOptionsDlg::kResizeId));
}

TEST(VideoExportChooserTest, CancelStillKeepsTheFourChoices) {
  ScopedConfigFolder config;
  const ChooserDomain domain(kFrc25);
  // The test writes to the global settings, so they are copied here and restored at the end.
  const ExportSettings saved = g_exportSettings;
  g_exportSettings.format = 3;
  g_exportSettings.what = 0;
  g_exportSettings.audio = true;
  g_exportSettings.yCrCbToRgbAlgorithm = 0;
  // RunExportOptionsDialog opens its window through this registered function, so it is set for the
  // call and cleared afterwards.
  SetExportOptionsWindow(&RunExportOptionsWindow);
  WhenModalShows([](QWidget* modal) {
    auto* dialog = dynamic_cast<ExportOptionsDlg*>(modal);
    if (dialog == nullptr) return;
    Button(dialog, ExportOptionsDlg::kInOutId)->click();
    Button(dialog, ExportOptionsDlg::FormatButton(ExportOptions::kBitmap))->click();
    Button(dialog, 2)->click();
  });
  // The In to Out range has to be valid here, or its button would be disabled and the click would
  // change nothing. Cancel yields nullptr, although the choices are kept.
  EXPECT_EQ(RunExportOptionsDialog(720, 576, ValidRange(0, 250), ExportRange(), ValidRange(10, 20)), nullptr);
  SetExportOptionsWindow(nullptr);
  // The settings in memory are reset before loading, so the values checked below can come just
  // from the saved configuration.
  g_exportSettings = ExportSettings();
  LoadExportConfig();  // what was saved
  EXPECT_EQ(g_exportSettings.format, int(ExportOptions::kBitmap));
  // The click on In to Out moved this from 0 to 2.
  EXPECT_EQ(g_exportSettings.what, 2);
  g_exportSettings = saved;
}

TEST(QuickImportWindowTest, ReopensItsListsAndWritesThemWhenItCloses) {
  ScopedConfigFolder config;
  ScopedTempFolder folder{"orvix-quick-import"};
  const ImportSettings saved = g_importSettings;
  const std::u16string path = plat::Utf8ToUtf16((folder / "QImport.dsm").string());
  {
    QuickImportLists lists;
    for (const char16_t* name : {u"Kick", u"Snare", u"Hat"}) {
      Ptr<SimpleClip> clip(new SimpleClip());
      clip->SetName(name);
      clip->SetDuration(SAMPLE64(int64_t(4800)));
      clip->SetTrackIndex(1);
      lists.lists[1].push_back(Ptr<VClip>(clip));
    }
    ASSERT_TRUE(lists.Save(path));
  }
  // Without options copy_file fails if the target exists, so an older copy is removed first.
  std::filesystem::remove(folder / "QImport.dsm.kept");
  // The copy is the reference for the file that the window writes when it closes.
  std::filesystem::copy_file(folder / "QImport.dsm", folder / "QImport.dsm.kept");
  // 7 is not a valid insert type; opening the window corrects it to 3, the source timecode button.
  g_importSettings.insertType = 7;
  {
    QuickImportDlg window(nullptr);
    // The path must be set before the window is created, since creation loads the lists from it.
    window.filePath = path;
    window.CreateFromTemplate(nullptr);
    EXPECT_EQ(g_importSettings.insertType, 3);
    EXPECT_TRUE(Checked(&window, QuickImportDlg::kSourceTcId));
    EXPECT_EQ(window.List(0)->topLevelItemCount(), 0);
    ASSERT_EQ(window.List(1)->topLevelItemCount(), 3);
    // The rows keep the order of the file, so the third clip saved is the third row.
    EXPECT_EQ(window.List(1)->topLevelItem(2)->text(0), QStringLiteral("Hat"));
    EXPECT_EQ(window.List(1)->topLevelItem(2)->text(1), QStringLiteral("1"));
    EXPECT_TRUE(window.List(0)->isVisible());
    // One list is visible at a time; selecting list 1 hides list 0.
    window.SelectList(1);
    EXPECT_TRUE(window.List(1)->isVisible());
    EXPECT_FALSE(window.List(0)->isVisible());
    // The file is deleted while the window is open, so the one read below must have been written
    // on closing.
    std::filesystem::remove(folder / "QImport.dsm");
    Button(&window, QuickImportDlg::kHeadId)->click();
  }
  // Closing wrote the lists again, unchanged, and kept the choice.
  std::ifstream a(folder / "QImport.dsm", std::ios::binary), b(folder / "QImport.dsm.kept", std::ios::binary);
  const std::string written = StreamBytes<std::string>(a);
  const std::string kept = StreamBytes<std::string>(b);
  // Two files that could not be read would both give an empty string and compare equal, so the
  // text is checked for content first.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written, kept);
  // The click on the head button changed the type from 3 to 0, and closing the window did not undo
  // it.
  EXPECT_EQ(g_importSettings.insertType, 0);
  g_importSettings = saved;
}

}  // namespace
