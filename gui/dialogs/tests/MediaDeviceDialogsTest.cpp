// The media management dialog and its device list, device properties and folder
// chooser dialogs, over a media store on drives mapped to fresh folders.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "gui/dialogs/CChooseFolderDlg.h"
#include "gui/dialogs/CDataSourceDlg.h"
#include "gui/dialogs/CDeviceDlg.h"
#include "gui/dialogs/DevicePropDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/CFileDropListCtrl.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "media/audio/VDatasink.h"
#include "media/store/VVideoDatasink.h"
#include "timeline/model/AudioTrack.h"

namespace {

/// A device that is only what its flags say: for the property dialog.
class PlainDevice : public VDataSourceDevice {
 public:
  // The overrides from here on answer with fixed values or empty pointers and touch no disk. What
  // the dialogs show and change are the fields of the base class: name, speed class, media kind
  // and flags.
  bool ProbeDevice() override { return true; }
  std::u16string GetStatusText() const override { return u"Windows Formatted"; }
  int64_t GetFreeDeviceSpace() const override { return 0; }
  bool Format() override { return true; }
  bool IsSingleFolderDevice() const override { return false; }
  Ptr<DeviceFolderList> GetFolders() override { return Ptr<DeviceFolderList>(); }
  Ptr<DeviceProjectList> ListProjects(const char16_t*) override { return Ptr<DeviceProjectList>(); }
  void ReleaseProjectList() override {}
  bool DeleteProject(const DeviceProjectInfo*) override { return false; }
  MediaGuid AssociateFileToGuid(const char16_t*, const uint32_t*, MediaGuid*, uint32_t, bool) override {
    return MediaGuid();
  }
  bool CopyProjectToDevice(const DeviceProjectInfo*) override { return false; }
  bool FindProjectOnDevice(const DeviceProjectInfo*, std::u16string*) override { return false; }
  bool AddMediaGuidToFolder(const MediaGuid&, const char16_t*) override { return false; }
  Ptr<VDatasink> GetAudioDataSink() override { return Ptr<VDatasink>(); }
  Ptr<VVideoDatasink> GetVideoDataSink(const Ptr<VContext>&, int32_t, int32_t) override {
    return Ptr<VVideoDatasink>();
  }
  void TakeOverDevice(VDataSourceDevice*) override {}
  bool SaveDeviceInfo() override { return true; }
  const char* GetClassName() const override { return "PlainDevice"; }
  // Writes the base class's fields directly, so a test can set up any combination, including a
  // device that is both permanent and shared.
  void SetFlags(bool permanent, bool share) {
    m_permanent = permanent;
    m_networkShare = share;
  }
};

// Relies on the three radio buttons of a group having consecutive ids from `first`. Returns the
// offset of the checked one, 0 to 2, or -1 if none is checked.
int ShownChoice(const DevicePropDlg& dialog, int first) {
  for (int i = 0; i < 3; ++i) {
    if (static_cast<QRadioButton*>(dialog.Control(first + i))->isChecked()) return i;
  }
  return -1;
}

// Looks for a part of a line in the whole transcript, which holds questions as well as warnings.
// It never clears anything, so a text seen earlier in the test still counts.
bool Saw(WarningsSeen& seen, const std::u16string& text) {
  for (const std::u16string& line : seen.UI().Transcript())
    if (line.find(text) != std::u16string::npos) return true;
  return false;
}

// Counts lines and not occurrences: a line that holds the text twice counts once. Used where a
// message has to appear again, which Saw could not tell.
int Count(WarningsSeen& seen, const std::u16string& text) {
  int n = 0;
  for (const std::u16string& line : seen.UI().Transcript())
    if (line.find(text) != std::u16string::npos) ++n;
  return n;
}

}  // namespace

TEST(DevicePropDlg, SpeedTypeAndMediaOpenAndSaveInTheirEncodings) {
  ScopedConfigFolder config;
  // The pairs sit on the limits: above 5000 shows choice 0, 1500 to 5000 shows choice 1, and below
  // 1500 shows choice 2. So 5000 and 5001 differ, as do 1499 and 1500.
  struct Speed {
    int32_t performance;
    int shown;
  } const speeds[] = {{5000, 1}, {5001, 0}, {1499, 2}, {1500, 1}, {10000, 0}, {500, 2}};
  for (const Speed& s : speeds) {
    Ptr<PlainDevice> device(new PlainDevice());
    device->SetPerformanceClass(s.performance);
    DevicePropDlg dialog;
    dialog.SetDevice(Ptr<VDataSourceDevice>(device));
    dialog.show();
    EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kFastId), s.shown) << s.performance;
    dialog.hide();
  }
  // "Normal" stores 2500; a shared device saved as "Temp" keeps its shared flag and
  // opens again as "Network Share"; any media kind but 0 and 1 opens as "Both", which
  // stores -1.
  Ptr<PlainDevice> device(new PlainDevice());
  device->SetPerformanceClass(5001);
  // Permanent and shared at once: the dialog has a single choice for both flags, so this shows
  // which one wins.
  device->SetFlags(true, true);
  device->SetMediaKind(7);
  device->SetDeviceName(u"Stage A");
  DevicePropDlg dialog;
  dialog.SetDevice(Ptr<VDataSourceDevice>(device));
  dialog.show();
  // Choice 1 is "Network Share": the shared flag goes before the permanent one.
  EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kLocalId), 1);
  // 7 is neither 0 nor 1 and so falls to "Both". That button is not touched below, yet OK replaces
  // the 7 with -1.
  EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kAudioId), 2);
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(DevicePropDlg::kNameId))->text(), "Stage A");
  // Checking one button of a group unchecks the others, so the "Fast" shown for 5001 gives way to
  // "Normal".
  static_cast<QRadioButton*>(dialog.Control(DevicePropDlg::kNormalId))->setChecked(true);
  static_cast<QRadioButton*>(dialog.Control(DevicePropDlg::kTempId))->setChecked(true);
  static_cast<QLineEdit*>(dialog.Control(DevicePropDlg::kNameId))->setText("Stage B");
  // The device is changed by OK alone; until then the edits live in the controls.
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Each speed choice stores one fixed number, so the exact 5001 is lost. 2500 lies between 1500
  // and 5000 and therefore opens as "Normal" again below.
  EXPECT_EQ(device->GetPerformanceClass(), 2500);
  EXPECT_FALSE(device->IsPermanent());
  // "Temp" clears only the permanent flag. The shared flag survives and wins once more when the
  // dialog is opened again.
  EXPECT_TRUE(device->IsNetworkShare());
  EXPECT_EQ(device->GetMediaKind(), -1);
  EXPECT_EQ(std::u16string(device->GetDeviceName()), u"Stage B");
  DevicePropDlg again;
  again.SetDevice(Ptr<VDataSourceDevice>(device));
  again.show();
  EXPECT_EQ(ShownChoice(again, DevicePropDlg::kLocalId), 1) << "a shared device reopens as Network Share";
  EXPECT_EQ(ShownChoice(again, DevicePropDlg::kFastId), 1);
}

TEST(DevicePropDlg, WithoutADeviceShowsDefaultsAndChangesNothing) {
  ScopedConfigFolder config;
  DevicePropDlg dialog;
  dialog.show();
  // With no device to read, the speed and location groups have no button checked, while the media
  // group still falls to "Both".
  EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kFastId), -1);
  EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kLocalId), -1);
  EXPECT_EQ(ShownChoice(dialog, DevicePropDlg::kAudioId), 2);
  // OK must cope with having neither a device to write to nor a choice in two of the groups, and
  // still closes the dialog.
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(CDeviceDlg, OffersOnlyOnlineDevicesSortedAndRefusesOkWithoutAChoice) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  Ptr<VList<Ptr<VDataSourceDevice>>> devices(new VList<Ptr<VDataSourceDevice>>());
  const char16_t* names[] = {u"Zeta", u"Offline", u"Alpha"};
  for (const char16_t* name : names) {
    Ptr<PlainDevice> d(new PlainDevice());
    d->SetDeviceName(name);
    // The name is wrapped in a string because comparing two char16_t pointers would compare
    // addresses and not text.
    d->SetOnline(std::u16string(name) != u"Offline");
    devices->AddTail(Ptr<VDataSourceDevice>(d));
  }
  CDeviceDlg dialog;
  dialog.devices = devices;
  dialog.caption = QStringLiteral("Select device to store project files.");
  dialog.show();
  // "Offline" is left out, and Alpha comes before Zeta although it was added last.
  ASSERT_EQ(dialog.List()->count(), 2);
  EXPECT_EQ(dialog.List()->item(0)->text(), "Alpha");
  EXPECT_EQ(dialog.List()->item(1)->text(), "Zeta");
  EXPECT_EQ(dialog.windowTitle(), "Select device to store project files.");
  // Nothing is selected when the dialog opens, not even the first row, so OK is refused and the
  // dialog stays for another try.
  dialog.OnOK();
  EXPECT_TRUE(Saw(seen, u"Please select a valid device"));
  EXPECT_TRUE(dialog.isVisible());
  dialog.List()->item(1)->setSelected(true);
  dialog.OnOK();
  ASSERT_TRUE(dialog.chosenDevice);
  // Row 1 of the sorted list is Zeta, which was added first: the choice has to be found through
  // the row's device and not through its place in `devices`.
  EXPECT_EQ(std::u16string(dialog.chosenDevice->GetDeviceName()), u"Zeta");

  // Every device offline: an empty list, and OK only answers the message.
  Ptr<VList<Ptr<VDataSourceDevice>>> offline(new VList<Ptr<VDataSourceDevice>>());
  // Never set online, so it also shows that a new device starts as offline.
  Ptr<PlainDevice> d(new PlainDevice());
  offline->AddTail(Ptr<VDataSourceDevice>(d));
  CDeviceDlg none;
  none.devices = offline;
  none.show();
  EXPECT_EQ(none.List()->count(), 0);
  none.OnOK();
  EXPECT_FALSE(none.chosenDevice);
  // The transcript is shared by both dialogs: one message from the first and one from this.
  EXPECT_EQ(Count(seen, u"Please select a valid device"), 2);
}

// The folder loses blanks at its end, even those in front of a closing backslash, and the name
// loses them on both sides, while the blank inside "Reel 2" stays. Every result ends in exactly
// one backslash, whether or not the folder came with one.
TEST(CChooseFolderDlg, DestinationsTrimTheirBlanks) {
  struct Case {
    std::u16string folder;
    bool sub;
    std::u16string name;
    std::u16string expected;
  } const cases[] = {
      {u"M:\\Backups  ", true, u" Reel 2 ", u"M:\\Backups\\Reel 2\\"},
      {u"M:\\Backups  ", false, u" Reel 2 ", u"M:\\Backups\\"},
      {u"M:\\Backups \\", false, u"Reel", u"M:\\Backups\\"},
      {u"M:\\Backups\\", true, u"Reel  ", u"M:\\Backups\\Reel\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CChooseFolderDlg::ComputeDestination(c.folder, c.sub, c.name), c.expected);
  }
}

namespace {
// Adds nothing to the fixture; it gives these tests a suite name of their own while they use its
// manager, drives and helpers.
class MediaDeviceDialogsTest : public DataSourceManagerTest {};
}  // namespace

TEST_F(MediaDeviceDialogsTest, ChooseFolderMakesOneLevelAndSendsTheUserToTheBrowserForTwo) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::filesystem::create_directories(Native("Backups"));
  // The check box starts from this global setting, so it is set here and not left to whatever ran
  // before.
  g_globalSetupSettings.projectGoesInSubFolder = true;
  {
    CChooseFolderDlg dialog(u"Backup", false, u"M:\\Backups", u"Reel 2");
    dialog.show();
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CChooseFolderDlg::kDestinationId))->text(),
              "M:\\Backups\\Reel 2\\");
    EXPECT_EQ(static_cast<QCheckBox*>(dialog.Control(CChooseFolderDlg::kSubFolderId))->text(),
              "Backup into sub folder");
    // M:\Backups exists, so only the last level has to be made, and OK makes it.
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(Native("Backups/Reel 2")));
  }
  {
    // Two levels below the folder: not made; the user is sent to the browser (cancelled).
    seen.UI().PushAnswer(u"cancel");
    CChooseFolderDlg dialog(u"Backup", false, u"M:\\Backups\\New", u"Reel 3");
    dialog.show();
    dialog.OnOK();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());
    // The upper level must not be left behind as a half-made path.
    EXPECT_FALSE(std::filesystem::exists(Native("Backups/New")));
    EXPECT_TRUE(Saw(seen, u"Error: \"M:\\Backups\\New\\Reel 3\\\" doesn't exist and cannot be created"));
    EXPECT_TRUE(Saw(seen, u"Select a folder"));
    // The check box cleared: the destination is the folder itself.
    static_cast<QCheckBox*>(dialog.Control(CChooseFolderDlg::kSubFolderId))->click();
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CChooseFolderDlg::kDestinationId))->text(),
              "M:\\Backups\\New\\");
    EXPECT_FALSE(g_globalSetupSettings.projectGoesInSubFolder);
  }
}

TEST_F(MediaDeviceDialogsTest, WithoutAFormattedDeviceCloseKeepsTheDialogOpen) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  // Started with no formatted device, so the manager has nothing to offer as a media device.
  Start();
  CDataSourceDlg dialog;
  dialog.show();
  // The message appears once on showing the dialog and once more on OK, so the total goes from 1
  // to 2.
  EXPECT_EQ(Count(seen, u"No online "), 1);
  EXPECT_TRUE(Saw(seen, u"devices have been found on this machine."));
  dialog.OnOK();
  EXPECT_EQ(Count(seen, u"No online "), 2);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(MediaDeviceDialogsTest, AtStartUpTheOneFormattedDeviceIsOfferedAndTheCheckCloses) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  // Formatted before Start, so that the manager finds the device as it starts.
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  // The offer is made only while there is no default device; without this check the test could
  // pass on a default set earlier.
  ASSERT_FALSE(manager->GetDefaultProjectDevice());
  // Queued before show(), because the question is asked while the dialog is being shown.
  seen.UI().PushAnswer(u"yes");
  CDataSourceDlg dialog;
  // Has to be set before show(), which is when the check runs.
  dialog.startupCheck = true;
  dialog.show();
  EXPECT_TRUE(Saw(seen, u"Would you like to make the device (Alpha) the default project device?"));
  ASSERT_TRUE(manager->GetDefaultProjectDevice());
  EXPECT_EQ(std::u16string(manager->GetDefaultProjectDevice()->GetDeviceName()), u"Alpha");
  // The dialog does not close inside show() but later from the event loop, so the test has to let
  // events run for a while.
  EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.result() == QDialog::Accepted; }, 10000));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(std::filesystem::exists(base.Path() / "InstalledDevices.dsm"));
  // With the default now set, a modal run in the start-up form ends by itself.
  CDataSourceDlg modal;
  modal.startupCheck = true;
  // No answer is queued and nobody clicks: the call returns only because the start-up form closes
  // itself when it finds the default set.
  EXPECT_EQ(modal.DoModal(), QDialog::Accepted);
}

namespace {

/// A device M: with native projects in its projects folder.
class DeleteProjectTest : public DataSourceManagerTest {
 protected:
  // The device is formatted before Start so that the manager finds it, and the projects folder is
  // asked for only afterwards, from the device in the manager's list. A failed ASSERT here keeps
  // the test body from running.
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    const Ptr<DataSourceDeviceList> devices = manager->GetDeviceList();
    ASSERT_TRUE(devices && devices->GetCount() == 1);
    ASSERT_TRUE((*devices)[0]->GetProjectsFolder(folder));
    // The device can name its projects folder before that folder exists on disk.
    std::filesystem::create_directories(Folder());
    manager->SetDefaultProjectDevice((*devices)[0]);
  }
  // `folder` is a program path on M:, which the standard library cannot open, so it is turned into
  // the native path.
  std::filesystem::path Folder() const {
    return std::filesystem::path(plat::DriveTable::Get().ToNative(std::u16string_view(folder)));
  }
  /// A project named `name` in its header, saved as `file`.
  void SaveProject(const std::u16string& name, const std::string& file) {
    // Each call has its own engine, so projects saved one after another share only the header name
    // they are given.
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = name;
    // A failed ASSERT in a helper leaves only the helper and the test goes on, so a failure here
    // shows up again in the file checks.
    ASSERT_TRUE(engine.NewProject(info));
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    // `folder` already ends in a backslash, so the file name is simply added to it.
    const std::u16string path = folder + plat::Utf8ToUtf16(file);
    ASSERT_TRUE(engine.Save(path.c_str(), false));
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // The order of a directory iterator is unspecified; sorting makes the list comparable with a
    // literal.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sets every row, so an earlier selection is dropped as well. `shown` is the text in the list,
  // without the file's extension. If no row matches, nothing is selected.
  void SelectProject(CDataSourceDlg& dialog, const QString& shown) {
    CFileDropListCtrl* list = dialog.Projects();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(CDataSourceDlg::kProject) == shown);
  }
  // The device's projects folder as a program path, with its closing backslash.
  std::u16string folder;
};

}  // namespace

TEST_F(DeleteProjectTest, RemovingBackupsDeletesOnlyThatProjectsBackups) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  SaveProject(u"Reel", "Reel.quillon");
  // A backup is the project's full file name, extension included, with "-Backup" and a number
  // added.
  std::filesystem::copy_file(Folder() / "Reel.quillon", Folder() / "Reel.quillon-Backup1");
  std::filesystem::copy_file(Folder() / "Reel.quillon", Folder() / "Reel.quillon-Backup2");
  // Another project of the same header name, and its own backup.
  SaveProject(u"Reel", "Reel Copy.quillon");
  std::filesystem::copy_file(Folder() / "Reel Copy.quillon", Folder() / "Reel Copy.quillon-Backup1");
  CDataSourceDlg dialog;
  dialog.show();
  dialog.Devices()->topLevelItem(0)->setSelected(true);
  // The handler is called directly after the row is selected, so the folder and project lists are
  // filled before the next line.
  dialog.OnSelectDevice();
  EXPECT_EQ(dialog.CurrentFolder().toStdU16String(), folder);
  ASSERT_EQ(dialog.Projects()->topLevelItemCount(), 2) << "the backups are hidden";
  SelectProject(dialog, "Reel");
  seen.UI().PushAnswer(u"yes");  // delete
  seen.UI().PushAnswer(u"yes");  // with its backups
  // The answers are used in the order of the questions: project, backups, media.
  seen.UI().PushAnswer(u"no");   // not its media
  dialog.OnDeleteProject();
  EXPECT_TRUE(Saw(seen, u"Are you sure you want to delete this project?\nReel.quillon"));
  EXPECT_TRUE(Saw(seen, u"Do you wish to remove all backups for this project as well?"));
  EXPECT_TRUE(Saw(seen, u"Do you wish to delete the media for this project as well?"));
  // Three files are gone: Reel and its two backups.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Reel Copy.quillon", "Reel Copy.quillon-Backup1"}));
  ASSERT_EQ(dialog.Projects()->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.Projects()->topLevelItem(0)->text(CDataSourceDlg::kProject), "Reel Copy");
}

TEST_F(DeleteProjectTest, NoToBackupsAsksNothingMoreAndABackupGoesAlone) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  SaveProject(u"Reel", "Reel.quillon");
  std::filesystem::copy_file(Folder() / "Reel.quillon", Folder() / "Reel.quillon-Backup1");
  std::filesystem::copy_file(Folder() / "Reel.quillon", Folder() / "Reel.quillon-Backup2");
  CDataSourceDlg dialog;
  dialog.show();
  dialog.Devices()->topLevelItem(0)->setSelected(true);
  dialog.OnSelectDevice();
  // With nothing selected the handler must stop before its first question; the message is all that
  // comes of it.
  dialog.OnDeleteProject();
  EXPECT_TRUE(Saw(seen, u"No projects selected"));
  SelectProject(dialog, "Reel");
  seen.UI().PushAnswer(u"yes");
  // Two answers are enough here: refusing the backups ends the questions, and the project alone is
  // deleted.
  seen.UI().PushAnswer(u"no");
  dialog.OnDeleteProject();
  EXPECT_FALSE(Saw(seen, u"delete the media")) << "no to the backups: the media question is not asked";
  EXPECT_EQ(Files(), (std::vector<std::string>{"Reel.quillon-Backup1", "Reel.quillon-Backup2"}));
  // A selected backup goes without either question.
  static_cast<QCheckBox*>(dialog.Control(CDataSourceDlg::kBackupsId))->click();
  ASSERT_EQ(dialog.Projects()->topLevelItemCount(), 2);
  // A backup is shown as the project's name, a tilde and its number: Reel.quillon-Backup2 becomes
  // "Reel~2".
  SelectProject(dialog, "Reel~2");
  seen.UI().PushAnswer(u"yes");
  const std::size_t asked = seen.UI().Transcript().size();
  dialog.OnDeleteProject();
  // Exactly one more line in the transcript: the question about deleting, with none about backups
  // or media.
  EXPECT_EQ(seen.UI().Transcript().size(), asked + 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Reel.quillon-Backup1"}));
}

TEST_F(DeleteProjectTest, BrowsingStopsAtTheDeviceRootAndRevealStartsTheFileManagerByPath) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::filesystem::create_directories(Folder() / "Sub");
  CDataSourceDlg dialog;
  std::vector<std::string> started;
  // The opener belongs to the class and not to this dialog. It records the program and its
  // arguments in one flat list and returns true without starting anything.
  CDataSourceDlg::SetFolderOpener([&started](const std::string& program, const std::vector<std::string>& args) {
    started.push_back(program);
    started.insert(started.end(), args.begin(), args.end());
    return true;
  });
  dialog.show();
  dialog.Devices()->topLevelItem(0)->setSelected(true);
  dialog.OnSelectDevice();
  QListWidget* subfolders = dialog.Subfolders();
  // At least two, because the projects folder lies below the root and so has a parent entry before
  // "Sub".
  ASSERT_GE(subfolders->count(), 2);
  EXPECT_EQ(subfolders->item(0)->text(), "..");
  EXPECT_EQ(subfolders->item(1)->text(), "Sub");
  dialog.OnSubfolderDoubleClick("Sub");
  EXPECT_EQ(dialog.CurrentFolder().toStdU16String(), folder + u"Sub\\");
  // Up to the root: the parent entry is offered no more.
  for (int i = 0; i < 4 && dialog.CurrentFolder() != QLatin1String("M:\\"); ++i) dialog.OnSubfolderDoubleClick("..");
  EXPECT_EQ(dialog.CurrentFolder(), "M:\\");
  for (int i = 0; i < subfolders->count(); ++i) EXPECT_NE(subfolders->item(i)->text(), "..");
  // The entry is no longer listed, but the handler is called with it anyway: it must hold the root
  // by itself and not rely on the list.
  dialog.OnSubfolderDoubleClick("..");
  EXPECT_EQ(dialog.CurrentFolder(), "M:\\");
  // "Reveal Folder": xdg-open by its path on the folder, never through a shell.
  ASSERT_GT(dialog.Folders()->topLevelItemCount(), 0);
  dialog.Folders()->topLevelItem(0)->setSelected(true);
  dialog.OnRevealFolder();
  // The opener refers to the local `started`, so it is taken out before this test ends and before
  // the checks below.
  CDataSourceDlg::SetFolderOpener(nullptr);
  // The program and a single argument: the folder travels as one whole argument, whatever blanks
  // its name may hold.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], "/usr/bin/xdg-open");
  // rfind with position 0 tests for a prefix: the argument is the native path under the mapped
  // folder and not a path on M:.
  EXPECT_EQ(started[1].rfind(drive.Path().string(), 0), 0u) << started[1];
}

TEST_F(MediaDeviceDialogsTest, UpAndDownMoveOnlyFormattedMediaDevicesWithinTheirList) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  // Drive N: has to be mapped before it can be formatted, just below.
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  FormatDevice(u"M:\\", u"Alpha");
  FormatDevice(u"N:\\", u"Beta");
  Start();
  CDataSourceDlg dialog;
  dialog.show();
  const auto names = [&dialog] { return dialog.Devices()->ColumnTexts(0); };
  const QStringList before = names();
  ASSERT_GE(before.size(), 3) << "two media devices and the other drives";
  // The media devices come first in the list and the other drives after them, so row 2 is the
  // first drive that is no media device.
  ASSERT_EQ(before.mid(0, 2), (QStringList{"Alpha", "Beta"}));
  const auto select = [&dialog](int row) {
    // Cleared first, because the up and down handlers work on the selection, which must be exactly
    // one row.
    dialog.Devices()->clearSelection();
    dialog.Devices()->topLevelItem(row)->setSelected(true);
  };
  select(0);
  dialog.OnDeviceUp();  // the first row stays
  EXPECT_EQ(names(), before);
  select(1);
  // Another row does follow, but it is an ordinary drive: the limit is the end of the media
  // devices, not the end of the list.
  dialog.OnDeviceDown();  // the last media device stays
  EXPECT_EQ(names(), before);
  select(2);
  dialog.OnDeviceUp();  // a drive that is no media device never moves
  EXPECT_EQ(names(), before);
  select(1);
  dialog.OnDeviceUp();
  EXPECT_EQ(names().mid(0, 2), (QStringList{"Beta", "Alpha"}));
  // The move has to reach the manager's own list and not just the rows on screen.
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Beta,Alpha");
  ASSERT_EQ(dialog.Devices()->selectedItems().size(), 1);
  // The selection follows the device to its new row, so pressing "up" repeatedly keeps moving the
  // same one.
  EXPECT_EQ(dialog.Devices()->selectedItems().front()->text(0), "Beta");
  // The new order is the one a restart finds.
  NewManager();
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Beta,Alpha");
}

TEST_F(MediaDeviceDialogsTest, StopScanningRemovesExactlyTheSelectedFolders) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  FormatDevice(u"M:\\", u"Alpha");
  for (const char* folder : {"Takes/A", "Takes/B", "Takes/C", "Takes/D"}) WriteWave(std::string(folder) + "/one.wav");
  Start();
  const Ptr<VDataSourceDevice> device = (*manager->GetDeviceList())[0];
  for (const char16_t* path : {u"M:\\Takes\\A\\one.wav", u"M:\\Takes\\B\\one.wav", u"M:\\Takes\\C\\one.wav",
                               u"M:\\Takes\\D\\one.wav"}) {
    // FindOrMakeFolder belongs to WindowsDevice, so the cast holds only because the formatted
    // drive is one. Each call enters the folder of the given file in the device's list, so the
    // four rows do not depend on how far a scan has come.
    static_cast<WindowsDevice*>(device.get())->FindOrMakeFolder(path);
  }
  CDataSourceDlg dialog;
  dialog.show();
  dialog.Devices()->topLevelItem(0)->setSelected(true);
  dialog.OnSelectDevice();
  const QStringList before = dialog.Folders()->ColumnTexts(0);
  ASSERT_GE(before.size(), 4) << before.join(QLatin1Char(' ')).toStdString();
  // The rows of item data 1 and 3.
  std::vector<QString> removed;
  for (int i = 0; i < dialog.Folders()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = dialog.Folders()->topLevelItem(i);
    // The item data identifies the folder; the row number is not used for it, since the rows may
    // be in another order.
    const int data = item->data(0, Qt::UserRole).toInt();
    // Two entries that are not neighbours: taking out 1 moves 3 down to 2, so a removal by number
    // in rising order would then hit the wrong folder.
    item->setSelected(data == 1 || data == 3);
    if (data == 1 || data == 3) removed.push_back(item->text(0));
  }
  ASSERT_EQ(removed.size(), 2u);
  seen.UI().PushAnswer(u"yes");
  dialog.OnStopScanning();
  EXPECT_TRUE(Saw(seen, u"Remove 2 folders from the scan list of M:"));
  const QStringList after = dialog.Folders()->ColumnTexts(0);
  EXPECT_EQ(after.size(), before.size() - 2);
  // Names are compared as well as the count, because two wrong folders removed would give the same
  // size.
  for (const QString& gone : removed) EXPECT_FALSE(after.contains(gone)) << gone.toStdString();
  for (const QString& kept : before) {
    if (std::find(removed.begin(), removed.end(), kept) == removed.end()) {
      EXPECT_TRUE(after.contains(kept));
    }
  }
}

TEST_F(MediaDeviceDialogsTest, DeletingAProjectsMediaSparesWhatAnotherProjectOfItsFolderUses) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  // The reader is global. The test's own one allows plain text files with one media name on each
  // line to stand for projects, and the old one is kept to be put back.
  ProjectMediaReader previous = SetProjectMediaReader(ReadTestProject);
  FormatDevice(u"M:\\", u"Alpha");
  const auto projects = drive.Path() / "TarvexAU" / "Projects";
  const auto media = projects / "Media";
  std::filesystem::create_directories(media);
  // One file is used by Reel alone and one by both projects; only the first may go.
  const MediaGuid own = AllocMediaGuid(0), shared = AllocMediaGuid(0);
  const std::string ownName = plat::Utf16ToUtf8(own.MakeWavFileName(u"", 0));
  const std::string sharedName = plat::Utf16ToUtf8(shared.MakeWavFileName(u"", 0));
  for (const std::string& name : {ownName, sharedName}) std::ofstream(media / name, std::ios::binary) << "RIFF";
  std::ofstream(projects / "Reel.quillon") << ownName << "\n" << sharedName << "\n";
  // The other project lies in the same folder as Reel, which is where users of the shared file are
  // looked for.
  std::ofstream(projects / "Other.quillon") << sharedName << "\n";
  Start();
  const Ptr<VDataSourceDevice> device = (*manager->GetDeviceList())[0];
  // Makes the Media folder known to the device, given through a file in it, so the project's files
  // can be found there.
  static_cast<WindowsDevice*>(device.get())->FindOrMakeFolder(plat::Utf8ToUtf16("M:\\TarvexAU\\Projects\\Media\\" + ownName).c_str());
  CDataSourceDlg dialog;
  dialog.show();
  dialog.Devices()->topLevelItem(0)->setSelected(true);
  dialog.OnSelectDevice();
  for (int i = 0; i < dialog.Projects()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = dialog.Projects()->topLevelItem(i);
    item->setSelected(item->text(CDataSourceDlg::kProject) == "Reel");
  }
  seen.UI().PushAnswer(u"yes");  // delete
  // No question about backups comes between these two, as Reel has none, so the second answer goes
  // to the media question.
  seen.UI().PushAnswer(u"yes");  // with its media
  dialog.OnDeleteProject();
  // Put back before the checks, so that whatever they find, later tests have the usual reader.
  SetProjectMediaReader(std::move(previous));
  EXPECT_FALSE(std::filesystem::exists(projects / "Reel.quillon"));
  EXPECT_TRUE(std::filesystem::exists(projects / "Other.quillon"));
  EXPECT_FALSE(std::filesystem::exists(media / ownName)) << "the project's own media go";
  EXPECT_TRUE(std::filesystem::exists(media / sharedName)) << "media another project uses stay";
  EXPECT_FALSE(Saw(seen, u"Could not find a media directory"));
}
