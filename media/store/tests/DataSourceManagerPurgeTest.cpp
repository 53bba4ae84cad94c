// Purging unused media, relinking offline identities and deleting a project's backups,
// over drives mapped to fresh folders. Projects are small text files: one media file
// name per line, or "unreadable" for a project file that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/WindowsDevice.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"

namespace {

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// A progress display that asks to cancel at its `cancelAt`-th question.
class CancellingProgress : public VProgressDisplay {
 public:
  explicit CancellingProgress(int cancelAt) : m_cancelAt(cancelAt) {}
  bool IsCancelRequested() override { return ++m_asked == m_cancelAt; }

 private:
  int m_cancelAt;
  int m_asked = 0;
};

class CancellingUI : public HeadlessUI {
 public:
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) override { result = new CancellingProgress(cancelAt); }
  int cancelAt = 1;
};

class PurgeTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    plat::DriveTable::Get().SetMapping('N', second.Path().string());
    previousReader = SetProjectMediaReader(ReadTestProject);
    FormatDevice(u"M:\\", u"Alpha");
    FormatDevice(u"N:\\", u"Beta");
  }
  void TearDown() override {
    SetProjectMediaReader(std::move(previousReader));
    DataSourceManagerTest::TearDown();
  }

  std::filesystem::path Root(char letter) const { return letter == 'M' ? drive.Path() : second.Path(); }
  /// An identity-named media file in the media folder of drive `letter`; answers its name.
  std::string MediaFile(char letter, const MediaGuid& guid) const {
    const std::string name = N(guid.MakeWavFileName(u"", 0));
    const auto path = Root(letter) / "TarvexAU" / "Media" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "RIFF";
    return name;
  }
  bool HasMedia(char letter, const std::string& name) const {
    return std::filesystem::exists(Root(letter) / "TarvexAU" / "Media" / name);
  }
  /// A project file below the projects folder of drive `letter` using `media`.
  void Project(char letter, const std::string& relative, const std::vector<std::string>& media) const {
    const auto path = Root(letter) / "TarvexAU" / "Projects" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : media) out << line << "\n";
  }
  Ptr<VDataSourceDevice> Device(int index) const {
    Ptr<DataSourceDeviceList> devices = manager->GetDeviceList();
    DataSourceDeviceList::Position position;
    Ptr<VDataSourceDevice> device = devices->GetFirst(position);
    for (int i = 0; i < index && position; ++i) device = devices->GetNext(position);
    return device;
  }

  ProjectMediaReader previousReader;
};

// The media of projects anywhere below a projects folder, on either device, of backups
// and of a project saved after the device listed its projects, all stay; the rest goes.
TEST_F(PurgeTest, SparesMediaOfEveryProjectAndDeletesTheUnused) {
  const std::string top = MediaFile('M', AllocMediaGuid(0));
  const std::string nested = MediaFile('N', AllocMediaGuid(0));
  const std::string deep = MediaFile('M', AllocMediaGuid(0));
  const std::string backedUp = MediaFile('M', AllocMediaGuid(0));
  const std::string late = MediaFile('N', AllocMediaGuid(0));
  const std::string unusedM = MediaFile('M', AllocMediaGuid(0));
  const std::string unusedN = MediaFile('N', AllocMediaGuid(0));
  Project('M', "Reel 1.quillon", {top});
  Project('M', "Reel 1.quillon-Backup1", {backedUp});
  Project('N', "Film/Reel 2.quillon", {nested});
  Project('M', "Film/Old/Reel 3.mv2", {deep});
  // Projects that use media of the other device.
  Project('N', "Cross.quillon", {top});
  Start();
  ASSERT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta");
  ASSERT_FALSE(manager->IsPurgeDisabled());
  // The device lists its projects now; the project saved afterwards still counts.
  Device(1)->ListProjects(nullptr);
  Project('N', "Late.quillon", {late});

  EXPECT_TRUE(manager->PurgeDevices());
  for (const auto& [letter, name] : std::vector<std::pair<char, std::string>>{
           {'M', top}, {'N', nested}, {'M', deep}, {'M', backedUp}, {'N', late}}) {
    EXPECT_TRUE(HasMedia(letter, name)) << letter << " " << name;
  }
  EXPECT_FALSE(HasMedia('M', unusedM));
  EXPECT_FALSE(HasMedia('N', unusedN));
  EXPECT_TRUE(ui.Transcript().empty());
}

// With no project anywhere every identity-named media file goes, except native audio
// containers and the media open in the program (the open project's recordings may be
// in no saved project yet); files that carry no identity are not the purge's to delete.
TEST_F(PurgeTest, WithoutProjectsEveryIdentityNamedFileButContainersGoes) {
  const std::string a = MediaFile('M', AllocMediaGuid(0));
  const std::string b = MediaFile('N', AllocMediaGuid(0));
  const MediaGuid recorded = AllocMediaGuid(0);
  WriteWave("TarvexAU/Media/" + N(recorded.MakeWavFileName(u"", 0)));
  const std::string container = "TX_" + N(AllocMediaGuid(0).ToNameText()) + "_x_y.zab";
  Touch("TarvexAU/Media/" + container);
  Touch("TarvexAU/Media/Take 1.wav");
  Start();
  ASSERT_TRUE(manager->GetMediaFromGuid(recorded, nullptr, true));
  EXPECT_TRUE(manager->PurgeDevices());
  EXPECT_TRUE(HasMedia('M', N(recorded.MakeWavFileName(u"", 0))));
  EXPECT_FALSE(HasMedia('M', a));
  EXPECT_FALSE(HasMedia('N', b));
  EXPECT_TRUE(HasMedia('M', container));
  EXPECT_TRUE(HasMedia('M', "Take 1.wav"));
}

// A project that cannot be read, or no project reader at all, stops the purge before
// anything is deleted, and the user is told which project.
TEST_F(PurgeTest, UnreadableProjectStopsThePurgeBeforeAnyDeletion) {
  const std::string used = MediaFile('M', AllocMediaGuid(0));
  const std::string unused = MediaFile('M', AllocMediaGuid(0));
  Project('M', "Reel 1.quillon", {used});
  Project('N', "Film/Damaged.quillon", {"unreadable"});
  Start();
  EXPECT_FALSE(manager->PurgeDevices());
  EXPECT_TRUE(HasMedia('M', used));
  EXPECT_TRUE(HasMedia('M', unused));
  EXPECT_TRUE(Shown(u"Damaged.quillon could not be read"));

  std::filesystem::remove(second.Path() / "TarvexAU" / "Projects" / "Film" / "Damaged.quillon");
  ProjectMediaReader reader = SetProjectMediaReader(ProjectMediaReader());
  EXPECT_FALSE(manager->PurgeDevices());
  EXPECT_TRUE(HasMedia('M', unused));
  SetProjectMediaReader(std::move(reader));
  EXPECT_TRUE(manager->PurgeDevices());
  EXPECT_TRUE(HasMedia('M', used));
  EXPECT_FALSE(HasMedia('M', unused));
}

// A remembered device that is not found this time disables the purge until a rescan
// finds every device again.
TEST_F(PurgeTest, MissingRememberedDeviceDisablesThePurge) {
  const std::string unused = MediaFile('M', AllocMediaGuid(0));
  Start();
  EXPECT_FALSE(manager->IsPurgeDisabled());
  plat::DriveTable::Get().ClearMapping('N');
  NewManager();
  Start();
  EXPECT_TRUE(manager->IsPurgeDisabled());
  // The user is told at start-up, not only the log.
  EXPECT_TRUE(Shown(u"warning: Device '" + std::u16string(u"Beta") + u"' was not found. Purging will be disabled"));
  EXPECT_FALSE(manager->PurgeDevices());
  EXPECT_TRUE(Shown(u"Not all drives are online.  Purging is disabled"));
  EXPECT_TRUE(HasMedia('M', unused));
  // Before any rescan the purge is disabled too.
  NewManager();
  EXPECT_FALSE(manager->PurgeDevices());
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  Start();
  EXPECT_FALSE(manager->IsPurgeDisabled());
  EXPECT_TRUE(manager->PurgeDevices());
  EXPECT_FALSE(HasMedia('M', unused));
}

// Cancelling during the project scan deletes nothing; cancelling after the first folder
// leaves that folder purged and the others untouched.
TEST_F(PurgeTest, CancelStopsWhereItIsAsked) {
  CancellingUI cancelling;
  SetGlobalUI(&cancelling);
  const std::string unusedM = MediaFile('M', AllocMediaGuid(0));
  const std::string unusedN = MediaFile('N', AllocMediaGuid(0));
  Project('M', "Reel 1.quillon", {});
  Project('N', "Reel 2.quillon", {});
  Start();
  cancelling.cancelAt = 1;  // at the first project
  EXPECT_FALSE(manager->PurgeDevices());
  EXPECT_TRUE(HasMedia('M', unusedM));
  EXPECT_TRUE(HasMedia('N', unusedN));
  cancelling.cancelAt = 3;  // after two projects and the first folder
  EXPECT_FALSE(manager->PurgeDevices());
  EXPECT_FALSE(HasMedia('M', unusedM));
  EXPECT_TRUE(HasMedia('N', unusedN));
  const auto transcript = cancelling.Transcript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), u"warning: Purging canceled"), 2);
  SetGlobalUI(&ui);
}

// Relinking: an online identity is refused, a cancelled file dialog changes nothing,
// and a picked file becomes the media of the identity.
TEST_F(PurgeTest, RelinkBindsAPickedFileToAnOfflineIdentity) {
  const MediaGuid online = AllocMediaGuid(0);
  MediaFile('M', online);
  WriteWave("Elsewhere/Take 7.wav");
  Start();
  EXPECT_FALSE(manager->RelinkOfflineMedia(online, 0, 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(Shown(u"message: Media is already online."));
  EXPECT_EQ(Questions(), 0);

  const MediaGuid offline(0x1234, 0x5678);
  ASSERT_FALSE(manager->GetMediaFromGuid(offline, nullptr, true));
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(manager->RelinkOfflineMedia(offline, 0, 0, 0, 0, 0, nullptr));
  EXPECT_FALSE(manager->GetMediaFromGuid(offline, nullptr, true));

  ui.PushAnswer(u"M:\\Elsewhere\\Take 7.wav");
  EXPECT_TRUE(manager->RelinkOfflineMedia(offline, 0, 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(Shown(u"Select the file for the guid"));
  EXPECT_TRUE(manager->GetMediaFromGuid(offline, nullptr, true));
}

TEST(ProjectBackupNames, BackupFlagAndNumberComeFromTheExtension) {
  struct Case {
    const char16_t* path;
    bool backup;
    int32_t number;
    const char16_t* name;
  };
  for (const Case& c : {Case{u"M:\\P\\Reel.quillon", false, 0, u"Reel"}, Case{u"M:\\P\\Reel.QUILLON", false, 0, u"Reel"},
                        Case{u"M:\\P\\Old.mv2", false, 0, u"Old"}, Case{u"M:\\P\\Legacy.MT", false, 0, u"Legacy"},
                        Case{u"M:\\P\\Reel.quillon-Backup1", true, 1, u"Reel"},
                        Case{u"M:\\P\\Reel.quillon-Backup12", true, 12, u"Reel"},
                        Case{u"M:\\P\\Reel.quillonBackup", true, 0, u"Reel"},
                        Case{u"M:\\P\\Reel.quillon-Backup99999999999", true, 0, u"Reel"}}) {
    DeviceProjectInfo info(c.path, u"");
    EXPECT_EQ(info.IsBackup(), c.backup) << N(c.path);
    EXPECT_EQ(info.GetBackupNumber(), c.number) << N(c.path);
    EXPECT_EQ(info.GetProjectName(), c.name) << N(c.path);
  }
}

/// A drive device on which the deletion of one file fails.
class RefusingDevice : public WindowsDevice {
 public:
  using WindowsDevice::WindowsDevice;
  bool DeleteProject(const DeviceProjectInfo* project) override {
    if (project->GetFileName() == refused) return false;
    return WindowsDevice::DeleteProject(project);
  }
  std::u16string refused;
};

// Only the backups of the project's own file go: never a project that is not a backup,
// nor the backups of another file or project name; a failed deletion stops and says so.
TEST_F(PurgeTest, DeleteProjectBackupsDeletesOnlyThatProjectsBackups) {
  const std::vector<std::string> names = {"Reel.quillon",          "Reel.quillon-Backup1", "Reel.quillon-Backup2",
                                          "Reel.quillon-Backup3",  "Reel.mv2",             "Reel.mv2-Backup1",
                                          "Reel 2.quillon-Backup1", "Sub/Reel.quillon-Backup1"};
  for (const std::string& name : names) Project('M', name, {});
  Ptr<RefusingDevice> device(new RefusingDevice(u"M:\\"));
  device->ProbeDevice();
  const auto projects = drive.Path() / "TarvexAU" / "Projects";
  auto exists = [&](const std::string& name) { return std::filesystem::exists(projects / name); };

  // A failure stops at that backup and is shown.
  device->refused = u"Reel.quillon-Backup2";
  Ptr<DeviceProjectInfo> reel(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Reel.quillon", u""));
  EXPECT_FALSE(DeleteProjectBackups(Ptr<VDataSourceDevice>(device), nullptr, reel));
  EXPECT_TRUE(Shown(u"warning: Could not delete project Reel.quillon-Backup2"));
  EXPECT_TRUE(exists("Reel.quillon-Backup2"));
  EXPECT_TRUE(exists("Reel.quillon"));

  device->refused.clear();
  EXPECT_TRUE(DeleteProjectBackups(Ptr<VDataSourceDevice>(device), nullptr, reel));
  EXPECT_FALSE(exists("Reel.quillon-Backup1"));
  EXPECT_FALSE(exists("Reel.quillon-Backup2"));
  EXPECT_FALSE(exists("Reel.quillon-Backup3"));
  for (const char* kept : {"Reel.quillon", "Reel.mv2", "Reel.mv2-Backup1", "Reel 2.quillon-Backup1",
                           "Sub/Reel.quillon-Backup1"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // Nothing left to delete is a success; a backup names the same file's backups.
  EXPECT_TRUE(DeleteProjectBackups(Ptr<VDataSourceDevice>(device), nullptr, reel));
  Ptr<DeviceProjectInfo> mvBackup(new DeviceProjectInfo(u"M:\\TarvexAU\\Projects\\Reel.mv2-Backup1", u""));
  EXPECT_TRUE(DeleteProjectBackups(Ptr<VDataSourceDevice>(device), nullptr, mvBackup));
  EXPECT_FALSE(exists("Reel.mv2-Backup1"));
  EXPECT_TRUE(exists("Reel.mv2"));
  // The folder given is the one searched.
  EXPECT_TRUE(DeleteProjectBackups(Ptr<VDataSourceDevice>(device), u"M:\\TarvexAU\\Projects\\Sub\\", reel));
  EXPECT_FALSE(exists("Sub/Reel.quillon-Backup1"));
  EXPECT_TRUE(exists("Reel.quillon"));
}

}  // namespace
