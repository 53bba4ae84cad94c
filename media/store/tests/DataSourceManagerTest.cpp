#include "media/store/DataSourceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/VException.h"
#include "media/store/ImpersonatorSound.h"
#include "media/audio/Profiler.h"
#include "media/store/WaveSound.h"
#include "platform/NativePath.h"
#include "runtime/FileArchive.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/audio/ZabFile.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "base/tests/LogCapture.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

class PlainMedia : public VMedia {};

class TestContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  explicit TestContext(std::u16string media) : m_media(std::move(media)) {}
  std::u16string GetProjectPath() const override { return u"M:\\TarvexAU\\Projects\\reel1.quillon"; }
  std::u16string GetMediaFolder() const override { return m_media; }

 private:
  std::u16string m_media;
};

TEST_F(DataSourceManagerTest, StartupListsDevicesAndWritesTheDeviceDatabase) {
  FormatDevice(u"M:\\", u"Stage A");
  Touch("TarvexAU/Media/readme.txt");
  LogCapture log;
  Start();

  // M: is the one media device; B: (the base folder's drive) holds no media root.
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Stage A");
  ASSERT_TRUE(manager->GetNonMediaDrives());
  EXPECT_GE(manager->GetNonMediaDrives()->GetCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(base.Path() / "InstalledDevices.dsm"));
  EXPECT_FALSE(manager->IsPurgeDisabled());
  ASSERT_TRUE(manager->GetMediaFolders());
  EXPECT_EQ(manager->GetMediaFolders()->GetCount(), 1);
  EXPECT_TRUE(manager->IsFolderInMediaFolders(u"M:/TarvexAU/Media"));
  EXPECT_FALSE(manager->IsFolderInMediaFolders(u"M:\\tarvexau\\media"));

  EXPECT_EQ(manager->GetMediaDir(u"X"), u"M:\\TarvexAU\\Media\\X");
  EXPECT_TRUE(manager->IsPathOnMediaDevice(u"m:/a"));
  EXPECT_FALSE(manager->IsPathOnMediaDevice(u"B:\\a"));
  EXPECT_FALSE(manager->FindDeviceForPath(u"b.wav"));
  EXPECT_TRUE(manager->FindDeviceForPath(u"m:\\a\\b.wav"));
  EXPECT_FALSE(manager->IsScanThreadRunning());

  manager->DumpState();
  EXPECT_TRUE(log.Contains("\t1 devices in deviceList"));
  EXPECT_TRUE(log.Contains("First device is Stage A"));
  EXPECT_TRUE(log.Contains("Rescanning Devices"));
}

TEST_F(DataSourceManagerTest, TheWholeFileSystemIsAPlainDriveUnlessTheUserMadeItAMediaDevice) {
  // Y: stands for the drive of the whole file system. Nothing on it is read: it is
  // listed as the plain drive it is, and the choice is stored.
  ScopedConfigFolder config;
  ASSERT_TRUE(plat::DriveTable::Get().SetMapping('Y', "/"));
  FormatDevice(u"M:\\", u"Stage A");
  LogCapture log;
  Start();
  plat::DriveTable::Get().ClearMapping('Y');
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Stage A");
  bool listed = false;
  DataSourceDeviceList::Position position;
  const Ptr<DataSourceDeviceList> plain = manager->GetNonMediaDrives();
  ASSERT_TRUE(plain);
  for (Ptr<VDataSourceDevice> d = plain->GetFirst(position); position; d = plain->GetNext(position)) {
    if (std::u16string(d->GetRootPath()) != u"Y:\\") continue;
    listed = true;
    EXPECT_FALSE(d->IsInitialised());
    EXPECT_EQ(std::u16string(d->GetDeviceName()), u"Local Disk");
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(ConfigSection(u"DataSource").Int(kRootDriveMediaSetting, -1), 0);
  EXPECT_TRUE(log.Contains("The whole file system (Y:) is a plain folder drive, not a media device"));
}

TEST_F(DataSourceManagerTest, WithoutDevicesTheMediaDirIsTheApplicationsMediaFolder) {
  LogCapture log;
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"");
  EXPECT_EQ(manager->GetMediaDir(u"X"), std::u16string(GetMediaFolder(u"X")));
  EXPECT_TRUE(log.Contains("There are no window devices defaulting to backup directory"));
}

TEST_F(DataSourceManagerTest, DeviceMovedToAnotherLetterKeepsItsPriorityAndPlace) {
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  FormatDevice(u"M:\\", u"Alpha");
  FormatDevice(u"N:\\", u"Beta");
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta");
  const auto file = base.Path() / "InstalledDevices.dsm";
  const auto firstWrite = std::filesystem::last_write_time(file);

  // Alpha's drive comes back as P:, after Beta in letter order: it keeps priority 0.
  plat::DriveTable::Get().ClearMapping('M');
  plat::DriveTable::Get().SetMapping('P', drive.Path().string());
  NewManager();
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta");
  DataSourceDeviceList::Position position;
  Ptr<VDataSourceDevice> alpha = manager->GetDeviceList()->GetFirst(position);
  EXPECT_EQ(std::u16string(alpha->GetRootPath()), u"P:\\");
  EXPECT_EQ(alpha->GetRecordingPriority(), 0);
  // Nothing new was found, so the file was not rewritten.
  EXPECT_EQ(std::filesystem::last_write_time(file), firstWrite);

  // A third, new device follows the remembered ones.
  plat::DriveTable::Get().SetMapping('C', third.Path().string());
  FormatDevice(u"C:\\", u"Gamma");
  NewManager();
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta,Gamma");
  plat::DriveTable::Get().ClearMapping('C');
}

// A device that is away while a new one is found keeps its entry in the file: when it
// comes back it takes its old place and flags again, not those of a new device.
TEST_F(DataSourceManagerTest, DeviceAwayWhileANewOneIsFoundKeepsItsPlaceAndFlags) {
  plat::DriveTable::Get().SetMapping('N', second.Path().string());
  FormatDevice(u"M:\\", u"Alpha");
  FormatDevice(u"N:\\", u"Beta");
  Start();
  ASSERT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta");
  static_cast<WindowsDevice*>(manager->GetFirstMediaDevice().get())->SetPermanent(false);
  manager->SaveDeviceDatabaseDev();

  // Alpha is unplugged and Gamma appears: the file is rewritten for Gamma.
  plat::DriveTable::Get().ClearMapping('M');
  plat::DriveTable::Get().SetMapping('P', third.Path().string());
  FormatDevice(u"P:\\", u"Gamma");
  NewManager();
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Beta,Gamma");
  EXPECT_EQ(DeviceNames(manager->GetDevicesFromDataBaseDev()), u"Alpha,Beta,Gamma");

  // Alpha is back: first again, still not permanent.
  plat::DriveTable::Get().SetMapping('M', drive.Path().string());
  NewManager();
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha,Beta,Gamma");
  Ptr<VDataSourceDevice> alpha = manager->GetFirstMediaDevice();
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->GetRecordingPriority(), 0);
  EXPECT_FALSE(alpha->IsPermanent());
}

// By default a rescan scans each folder for media files and leaves its database to the
// scan thread; "-NEVERSCAN" skips the scan, "-DOSCAN" loads the database as well.
TEST_F(DataSourceManagerTest, RescanSwitchesDecideWhatIsScannedAndLoaded) {
  FormatDevice(u"M:\\", u"Alpha");
  const MediaGuid guid(0, 0x0000283E00000005ull);
  Touch("TarvexAU/Media/" + plat::Utf16ToUtf8(guid.MakeWavFileName(nullptr, 0)));
  struct Case {
    const char16_t* switches;
    int32_t guids;
    int32_t loadState;
  } cases[] = {
      {u"-NOMEDIATHREAD", 1, WindowsDeviceFolder::kNotLoaded},
      {u"-NOMEDIATHREAD -NEVERSCAN", 0, WindowsDeviceFolder::kNotLoaded},
      {u"-NOMEDIATHREAD -DOSCAN", 1, WindowsDeviceFolder::kLoaded},
  };
  for (const Case& c : cases) {
    SetConfigCommandLine(c.switches);
    NewManager();
    Start();
    Ptr<MediaFolderList> folders = manager->GetMediaFolders();
    ASSERT_EQ(folders->GetCount(), 1);
    MediaFolderList::Position position;
    auto* folder = static_cast<WindowsDeviceFolder*>(folders->GetFirst(position).get());
    EXPECT_EQ(folder->GetGuidCount(), c.guids) << plat::Utf16ToUtf8(c.switches);
    EXPECT_EQ(folder->GetLoadState(), c.loadState) << plat::Utf16ToUtf8(c.switches);
  }
}

TEST_F(DataSourceManagerTest, DefaultProjectDeviceIsRememberedAndSetsTheProjectsFolder) {
  Ptr<WindowsDevice> device = FormatDevice(u"M:\\", u"Alpha");
  Start();
  manager->SetDefaultProjectDevice(manager->GetFirstMediaDevice());
  manager->SaveDeviceDatabaseDev();
  EXPECT_EQ(std::u16string(GetProjectsFolder()).rfind(u"M:\\TarvexAU\\Projects", 0), 0u);

  NewManager();
  Start();
  ASSERT_TRUE(manager->GetDefaultProjectDevice());
  EXPECT_EQ(manager->GetDefaultProjectDevice().get(), manager->GetFirstMediaDevice().get());

  // An offline device changes the field but not the projects folder.
  SetProjectsFolderOverride(u"B:\\Projects");
  Ptr<WindowsDevice> offline(new WindowsDevice(u"Q:\\"));
  manager->SetDefaultProjectDevice(Ptr<VDataSourceDevice>(offline));
  EXPECT_EQ(manager->GetDefaultProjectDevice().get(), offline.get());
  EXPECT_EQ(std::u16string(GetProjectsFolder()).rfind(u"B:\\Projects", 0), 0u);
}

TEST_F(DataSourceManagerTest, RemoveDeviceFromDatabaseAnswersWhetherItWasThere) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  Ptr<VDataSourceDevice> alpha = manager->GetFirstMediaDevice();
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(manager->RemoveDeviceFromDatabase(alpha));
  EXPECT_EQ(manager->GetDevicesFromDataBaseDev()->GetCount(), 0);
  EXPECT_FALSE(manager->RemoveDeviceFromDatabase(alpha));
}

// With no base folder the device file has no place: saving and removing refuse with a
// log line and write nothing, neither into the working folder nor as a file named with
// a backslash ("\\InstalledDevices.dsm"), and reading finds no devices.
TEST_F(DataSourceManagerTest, NoBaseFolderKeepsTheDeviceFileOutOfTheWorkingFolder) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  Ptr<VDataSourceDevice> alpha = manager->GetFirstMediaDevice();
  ASSERT_TRUE(alpha);
  ScopedTempFolder work;
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());
  SetBaseDirectory(u"");
  LogCapture log;
  const std::u16string path = DataSourceManager::GetDeviceDatabasePath();
  manager->SaveDeviceDatabaseDev();
  const bool removed = manager->RemoveDeviceFromDatabase(alpha);
  const int32_t remembered = manager->GetDevicesFromDataBaseDev()->GetCount();
  std::filesystem::current_path(was);
  SetBaseDirectory(u"B:\\");
  EXPECT_EQ(path, u"");
  EXPECT_FALSE(removed);
  EXPECT_EQ(remembered, 0);
  EXPECT_TRUE(log.Contains("no base folder is set")) << log.Text();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work.Path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(DataSourceManagerTest, DamagedDeviceDatabaseDoesNotStopStartup) {
  FormatDevice(u"M:\\", u"Alpha");
  std::ofstream(base.Path() / "InstalledDevices.dsm", std::ios::binary) << "not an archive at all, truncated";
  LogCapture log;
  Start();
  EXPECT_EQ(DeviceNames(manager->GetDeviceList()), u"Alpha");
  EXPECT_TRUE(log.Contains("is damaged"));
  // The rescan found Alpha as new and wrote a good file.
  NewManager();
  EXPECT_EQ(manager->GetDevicesFromDataBaseDev()->GetCount(), 1);
}

TEST_F(DataSourceManagerTest, ForeignWaveGetsAnIdentityThatPersistsAcrossARestart) {
  FormatDevice(u"M:\\", u"Alpha");
  WriteWave("TarvexAU/Media/Take 1.wav");
  Start();
  MediaFileIdentity any;
  Ptr<VMedia> media = manager->GetMediaForFile(u"M:\\TarvexAU\\Media\\Take 1.wav", any, nullptr, 1, true);
  ASSERT_TRUE(media);
  EXPECT_TRUE(media->IsOnline());
  const MediaGuid guid = media->GetGuid();
  ASSERT_FALSE(guid.IsNull());

  // Repeated lookups answer the same object, by identity and by file.
  EXPECT_EQ(manager->GetMediaFromGuid(guid, nullptr, true).get(), media.get());
  EXPECT_EQ(manager->GetMediaFromGuid(guid, nullptr, false).get(), media.get());
  EXPECT_EQ(manager->GetMediaForFile(u"M:\\TarvexAU\\Media\\Take 1.wav", any, nullptr, 1, true).get(), media.get());
  EXPECT_EQ(manager->CountMediaOfType(-1), 1);
  EXPECT_EQ(manager->GetGuidForFile(u"M:/TarvexAU/Media/Take 1.wav", any, nullptr, true), guid);

  // After a restart the folder database gives the file the same identity, and once
  // the scan thread has loaded the databases the identity finds the file.
  NewManager();
  Start();
  EXPECT_FALSE(manager->GetMediaFromGuid(guid, nullptr, false));
  for (int i = 0; i < 5 && !manager->IsScanPassComplete(); ++i) manager->ScanPass();
  Ptr<VMedia> again = manager->GetMediaFromGuid(guid, nullptr, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetGuid(), guid);
  EXPECT_EQ(manager->GetGuidForFile(u"M:\\TarvexAU\\Media\\Take 1.wav", any, nullptr, true), guid);
  // A name alone is found in the media folders.
  std::u16string path;
  EXPECT_EQ(manager->GetGuidForFile(u"Take 1.wav", any, &path, true), guid);
  EXPECT_EQ(path, u"M:\\TarvexAU\\Media\\Take 1.wav");
}

TEST_F(DataSourceManagerTest, LookupsThatFindNothingAnswerEmpty) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  EXPECT_FALSE(manager->GetMediaFromGuid(MediaGuid(), nullptr, true));
  MediaGuid impersonator;
  impersonator.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindImpersonator);
  impersonator.SetBits(MediaGuid::kSecondHalf, 0, 32, 77);
  EXPECT_FALSE(manager->GetMediaFromGuid(impersonator, nullptr, true));
  EXPECT_FALSE(manager->GetMediaFromGuid(MediaGuid(0, 0x1234), nullptr, true));

  // A file on a drive that is no media device.
  MediaFileIdentity any;
  EXPECT_FALSE(manager->GetMediaForFile(u"B:\\x.wav", any, nullptr, 1, true));
  EXPECT_TRUE(Shown(u"File can only be imported from a"));
  EXPECT_TRUE(manager->GetGuidForFile(u"nothing.wav", any, nullptr, true).IsNull());
  EXPECT_FALSE(manager->GetMediaForFileName(u"nothing.wav", any, nullptr));
}

TEST_F(DataSourceManagerTest, FileSearchChecksSizeAndParentFolder) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("TarvexAU/Media/a.wav", "12345");
  Start();
  struct Case {
    uint32_t kind;
    uint32_t size;
    const char16_t* parent;
    bool found;
  } cases[] = {
      {MediaFileIdentity::kAny, 0, u"", true},
      {MediaFileIdentity::kSizeAndTime, 0, u"", true},
      {MediaFileIdentity::kSizeAndTime, 5, u"", true},
      {MediaFileIdentity::kSizeAndTime, 6, u"", false},
      {MediaFileIdentity::kParentFolder, 0, u"Media", true},
      {MediaFileIdentity::kParentFolder, 0, u"Other", false},
      {MediaFileIdentity::kParentFolder | MediaFileIdentity::kSizeAndTime, 6, u"Media", true},
  };
  for (const Case& c : cases) {
    MediaFileIdentity identity;
    identity.name = u"a.wav";
    identity.kind = c.kind;
    identity.words[0] = c.size;
    identity.parentName = c.parent;
    EXPECT_EQ(manager->FindFileInMediaFolders(identity), c.found) << c.kind << " " << c.size;
    if (c.found) {
      EXPECT_EQ(identity.foundPath, u"M:\\TarvexAU\\Media\\a.wav");
    }
  }
  std::vector<std::u16string> all;
  EXPECT_TRUE(manager->FindAllFilesInMediaFolders(u"a.wav", 0, 0, &all));
  EXPECT_EQ(all.size(), 1u);
  std::u16string full;
  EXPECT_TRUE(manager->FindFileByRelativePath(u"/TarvexAU/Media/a.wav", &full));
  EXPECT_EQ(full, u"M:\\TarvexAU\\Media\\a.wav");
  EXPECT_FALSE(manager->FindFileByRelativePath(u"TarvexAU\\a.wav", nullptr));
}

TEST_F(DataSourceManagerTest, ProjectMediaFolderIsSearchedAndMadeOnDemand) {
  FormatDevice(u"M:\\", u"Alpha");
  WriteWave("Reels/reel1/Take 2.wav");
  Start();
  // The folder is no listed media folder until the context names it.
  MediaFileIdentity any;
  const MediaGuid guid = manager->GetGuidForFile(u"M:\\Reels\\reel1\\Take 2.wav", any, nullptr, true);
  ASSERT_FALSE(guid.IsNull());
  manager->ClearMediaTree();
  manager->SetContext(Ptr<VContext>(new TestContext(u"M:\\Reels\\reel1")));
  Ptr<VMedia> media = manager->GetMediaFromGuid(guid, nullptr, true);
  ASSERT_TRUE(media);
  EXPECT_TRUE(manager->IsFolderInMediaFolders(u"M:\\Reels\\reel1"));

  // Releasing drops the tree entry and keeps the record; the next lookup makes a new
  // object.
  manager->ReleaseMedia(guid);
  EXPECT_EQ(manager->CountMediaOfType(-1), 0);
  Ptr<VMedia> fresh = manager->GetMediaFromGuid(guid, nullptr, true);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), media.get());
  manager->CloseAllMedia();
  EXPECT_EQ(manager->CountMediaOfType(-1), 0);
  // Forgetting also drops what the folder knew of the identity.
  manager->ForgetMedia(guid);
  EXPECT_FALSE(manager->GetMediaFromGuid(guid, nullptr, true));
}

TEST_F(DataSourceManagerTest, TemporaryMediaAreNumberedFromTheCountAndNeverShareAnIdentity) {
  Start();
  Ptr<VMedia> first(new PlainMedia());
  Ptr<VMedia> second(new PlainMedia());
  ASSERT_TRUE(manager->AddTemporaryMedia(first, nullptr));
  ASSERT_TRUE(manager->AddTemporaryMedia(second, nullptr));
  EXPECT_EQ(first->GetGuid(), MediaGuid(0, 0xEEEEEEEE00000000ull));
  EXPECT_EQ(second->GetGuid(), MediaGuid(0, 0xEEEEEEEE00000001ull));
  EXPECT_TRUE(DataSourceManager::IsMediaTemporary(first));
  EXPECT_EQ(manager->GetMediaFromGuid(second->GetGuid(), nullptr, false).get(), second.get());

  // With the first forgotten the count is 1 again, which second still uses: the next
  // media gets the next free number instead of colliding.
  manager->ForgetMedia(first->GetGuid());
  Ptr<VMedia> third(new PlainMedia());
  ASSERT_TRUE(manager->AddTemporaryMedia(third, nullptr));
  EXPECT_EQ(third->GetGuid(), MediaGuid(0, 0xEEEEEEEE00000002ull));
  EXPECT_EQ(manager->GetMediaFromGuid(second->GetGuid(), nullptr, false).get(), second.get());

  // A given identity is kept even without the temporary pattern; a taken one is refused.
  Ptr<VMedia> given(new PlainMedia());
  const MediaGuid plain(0x10, 0x20);
  ASSERT_TRUE(manager->AddTemporaryMedia(given, &plain));
  EXPECT_FALSE(DataSourceManager::IsMediaTemporary(given));
  Ptr<VMedia> clash(new PlainMedia());
  EXPECT_FALSE(manager->AddTemporaryMedia(clash, &plain));

  EXPECT_THROW(manager->AddTemporaryMedia(Ptr<VMedia>(), nullptr), NonFatalException);
  EXPECT_THROW(DataSourceManager::IsMediaTemporary(Ptr<VMedia>()), NonFatalException);

  // Clearing restarts the numbering.
  manager->ClearTemporaryMedia();
  EXPECT_EQ(manager->GetTemporaryMediaCount(), 0);
  Ptr<VMedia> restart(new PlainMedia());
  ASSERT_TRUE(manager->AddTemporaryMedia(restart, nullptr));
  EXPECT_EQ(restart->GetGuid(), MediaGuid(0, 0xEEEEEEEE00000000ull));
}

// The profiles are those the profile builder names: a temporary sound's profile goes
// with it, and so do profiles that earlier runs left for temporary identities, which
// the restarted numbering would otherwise hand to new sounds.
TEST_F(DataSourceManagerTest, ClearingTemporaryMediaDeletesEveryProfileOfATemporaryIdentity) {
  Start();
  std::filesystem::create_directories(base.Path() / "Profiles");
  auto native = [](const MediaGuid& guid, int channel) {
    return std::filesystem::path(plat::ToNativePath(std::u16string(guid.MakeProfileFileName(channel))));
  };
  WriteWave("TarvexAU/Media/render.wav", 4800);
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(u"M:\\TarvexAU\\Media\\render.wav"));
  ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(sound), nullptr));
  Ptr<Profiler> profiler(new Profiler());
  profiler->SetSound(Ptr<VSound>(sound), 0);
  ASSERT_TRUE(profiler->GenerateProfileFile(nullptr, [] { return false; }));
  const std::filesystem::path built = native(sound->GetGuid(), 0);
  ASSERT_TRUE(std::filesystem::exists(built)) << built;

  const MediaGuid leftOver(0, 0xEEEEEEEE00000007ull);  // from an earlier run
  const MediaGuid kept = AllocMediaGuid(MediaGuid::kKindMedia);
  const std::vector<std::filesystem::path> gone = {native(leftOver, 0), native(leftOver, 0x1F)};
  const std::vector<std::filesystem::path> stay = {native(kept, 0), native(MediaGuid(0, 0x1234), 1),
                                                   base.Path() / "Profiles" / "TXP_notaprofile.pfl",
                                                   base.Path() / "Profiles" / "other.pfl"};
  for (const auto& path : gone) std::ofstream(path) << "p";
  for (const auto& path : stay) std::ofstream(path) << "p";

  EXPECT_TRUE(manager->ClearTemporaryMedia());
  EXPECT_FALSE(std::filesystem::exists(built));
  for (const auto& path : gone) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : stay) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// The newest temporary media is forgotten while its profile stays on disk: the next
// temporary media, of the same length, must not be answered that profile.
TEST_F(DataSourceManagerTest, ForgottenTemporaryIdentityNeverShowsAnotherMediasProfile) {
  Start();
  std::filesystem::create_directories(base.Path() / "Profiles");
  WriteWave("TarvexAU/Media/first.wav", 4800);
  WriteWave("TarvexAU/Media/second.wav", 4800);
  Ptr<WaveSound> other(new WaveSound());
  ASSERT_TRUE(other->SetFilename(u"M:\\TarvexAU\\Media\\second.wav"));
  ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(other), nullptr));
  Ptr<WaveSound> first(new WaveSound());
  ASSERT_TRUE(first->SetFilename(u"M:\\TarvexAU\\Media\\first.wav"));
  ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(first), nullptr));
  const MediaGuid forgotten = first->GetGuid();
  {
    Ptr<Profiler> profiler(new Profiler());
    profiler->SetSound(Ptr<VSound>(first), 0);
    ASSERT_TRUE(profiler->GenerateProfileFile(nullptr, [] { return false; }));
  }
  manager->ForgetMedia(forgotten);
  for (int i = 0; i < 3; ++i) {
    Ptr<WaveSound> next(new WaveSound());
    ASSERT_TRUE(next->SetFilename(u"M:\\TarvexAU\\Media\\second.wav"));
    ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(next), nullptr));
    EXPECT_NE(next->GetGuid(), forgotten) << i;
    Ptr<Profiler> profiler(new Profiler());
    profiler->SetSound(Ptr<VSound>(next), 0);
    EXPECT_FALSE(profiler->IsValid()) << i;  // no profile yet: built for this media
  }
  // Clearing deletes every temporary profile, and only then do the numbers restart.
  EXPECT_TRUE(manager->ClearTemporaryMedia());
  Ptr<WaveSound> restart(new WaveSound());
  ASSERT_TRUE(restart->SetFilename(u"M:\\TarvexAU\\Media\\second.wav"));
  ASSERT_TRUE(manager->AddTemporaryMedia(Ptr<VMedia>(restart), nullptr));
  EXPECT_EQ(restart->GetGuid(), MediaGuid(0, 0xEEEEEEEE00000000ull));
  Ptr<Profiler> profiler(new Profiler());
  profiler->SetSound(Ptr<VSound>(restart), 0);
  EXPECT_FALSE(profiler->IsValid());
}

TEST_F(DataSourceManagerTest, ImpersonatedMediaAnswerTheirIdentity) {
  Start();
  MediaGuid guid;
  guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindImpersonator);
  guid.SetBits(MediaGuid::kSecondHalf, 0, 32, 5);
  Ptr<VMedia> sound = manager->AddImpersonatedMedia(guid, 3, u"Missing take", nullptr);
  ASSERT_TRUE(sound);
  EXPECT_EQ(manager->GetMediaFromGuid(guid, nullptr, true).get(), sound.get());
  EXPECT_EQ(static_cast<ImpersonatorSound*>(sound.get())->GetTag(), 3);

  LogCapture log;
  MediaGuid kind8;
  kind8.SetBits(MediaGuid::kFirstHalf, 32, 4, 8);
  EXPECT_FALSE(manager->AddImpersonatedMedia(kind8, 0, u"x", nullptr));
  EXPECT_TRUE(log.Contains("AddImpersonatedMedia called with a non impersonator guid"));
}

TEST_F(DataSourceManagerTest, VideoImportedAudioNameCarriesDateTimeAndLength) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("clips/clip.mov", std::string(123, 'v'));
  Start();
  std::u16string name;
  EXPECT_FALSE(manager->GetVideoImportedAudioMediaFileName(u"M:\\clips\\none.mov", name));
  EXPECT_TRUE(name.empty());
  ASSERT_TRUE(manager->GetVideoImportedAudioMediaFileName(u"M:\\clips\\clip.mov", name));
  EXPECT_EQ(name.rfind(u"M:\\TarvexAU\\Media\\videoImportedAudioMedia\\clip_", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 8), u"_123.wav");
  EXPECT_TRUE(std::filesystem::is_directory(Native("TarvexAU/Media/videoImportedAudioMedia")));
}

TEST_F(DataSourceManagerTest, ScanPassLoadsOneDatabasePerSweepAndSkipsMissingFolders) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("TarvexAU/Media/a.txt");
  Touch("Extra/b.txt");
  Start();
  ASSERT_TRUE(manager->FindFolderForPath(u"M:\\Extra\\"));
  ASSERT_EQ(manager->GetMediaFolders()->GetCount(), 2);
  std::filesystem::remove_all(Native("Extra"));

  LogCapture log;
  // Passes until every database is loaded; the missing folder counts as visited, so
  // the pass completes.
  for (int i = 0; i < 5 && !manager->IsScanPassComplete(); ++i) manager->ScanPass();
  EXPECT_TRUE(manager->IsScanPassComplete());
  EXPECT_EQ(manager->GetScanVisitedCount(), 2);
  EXPECT_TRUE(log.Contains("Illegal folder in folder list: M:\\Extra"));
  manager->ScanPass();
  const std::string text = log.Text();
  EXPECT_EQ(text.find("Illegal folder"), text.rfind("Illegal folder"));  // logged once
}

// A folder whose lock file cannot be made (here an immutable one: even root may not
// open it for writing) is tried once by the scan thread; the folders after it load and
// the pass completes.
TEST_F(DataSourceManagerTest, ScanPassLeavesAFolderThatCannotBeLockedAndLoadsTheOthers) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("TarvexAU/Media/folderInfoLock.txt");
  Touch("Extra/b.txt");
  const std::string lockFile = Native("TarvexAU/Media/folderInfoLock.txt").string();
  if (std::system(("chattr +i '" + lockFile + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no immutable files here";
  }
  struct Unprotect {
    std::string path;
    ~Unprotect() { (void)std::system(("chattr -i '" + path + "'").c_str()); }
  } unprotect{lockFile};
  Start();
  ASSERT_TRUE(manager->FindFolderForPath(u"M:\\Extra\\"));
  Ptr<MediaFolderList> folders = manager->GetMediaFolders();
  ASSERT_EQ(folders->GetCount(), 2);
  MediaFolderList::Position position;
  auto* media = static_cast<WindowsDeviceFolder*>(folders->GetFirst(position).get());
  auto* extra = static_cast<WindowsDeviceFolder*>(folders->GetNext(position).get());
  ASSERT_EQ(media->GetPath(), u"TarvexAU\\Media");
  extra->SetLoadState(WindowsDeviceFolder::kNotLoaded);  // loaded when it was made

  LogCapture log;
  for (int i = 0; i < 5 && !manager->IsScanPassComplete(); ++i) manager->ScanPass();
  EXPECT_TRUE(manager->IsScanPassComplete());
  EXPECT_EQ(media->GetLoadState(), WindowsDeviceFolder::kLockRefused);
  EXPECT_EQ(extra->GetLoadState(), WindowsDeviceFolder::kLoaded);
  manager->ScanPass();
  const std::string text = log.Text();
  EXPECT_NE(text.find("cannot be loaded; the scan thread leaves it"), std::string::npos);
  EXPECT_EQ(text.find("the scan thread leaves it"), text.rfind("the scan thread leaves it"));  // tried once

  // The urgent pass of a running thread ends too, instead of loading it again and
  // again until its ten minutes are up.
  SetConfigCommandLine(u"");
  NewManager();
  Start();
  ASSERT_EQ(manager->GetMediaFolders()->GetCount(), 2);
  while (manager->GetScanPassCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(manager->WaitForUrgentScan(Ptr<VProgressDisplay>()));
  manager->StopScanThread();
}

TEST_F(DataSourceManagerTest, UrgentScanCompletesWithAMissingFolder) {
  SetConfigCommandLine(u"");
  FormatDevice(u"M:\\", u"Alpha");
  Touch("Extra/b.txt");
  Start();
  ASSERT_TRUE(manager->FindFolderForPath(u"M:\\Extra\\"));
  std::filesystem::remove_all(Native("Extra"));
  // Let the thread run one pass so that it has counted the folders.
  while (manager->GetScanFolderCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(manager->WaitForUrgentScan(Ptr<VProgressDisplay>()));
  EXPECT_TRUE(manager->IsScanPassComplete());
  manager->StopScanThread();
}

TEST_F(DataSourceManagerTest, UrgentSweepsRunAtNormalPriorityAndTheOthersAtLowest) {
  SetConfigCommandLine(u"");
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  auto waitForPass = [&](uint64_t after) {
    for (int i = 0; i < 12000 && manager->GetScanPassCount() <= after; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(manager->GetScanPassCount(), after);
  };
  waitForPass(0);
  // Background passes keep the lowest priority the thread was made with.
  EXPECT_EQ(manager->GetScanThreadPriority(), -2);
  EXPECT_EQ(manager->GetScanThreadPriorityChanges(), 0u);
  EXPECT_TRUE(manager->WaitForUrgentScan(Ptr<VProgressDisplay>()));
  EXPECT_GE(manager->GetScanThreadPriorityChanges(), 1u);  // raised for the urgent pass
  // The next background pass goes back down.
  const uint64_t passes = manager->GetScanPassCount();
  manager->WakeScanThread();
  waitForPass(passes);
  EXPECT_EQ(manager->GetScanThreadPriority(), -2);
  EXPECT_GE(manager->GetScanThreadPriorityChanges(), 2u);
  // A pass that another thread runs leaves that thread's priority alone.
  manager->StopScanThread();
  const uint32_t changes = manager->GetScanThreadPriorityChanges();
  manager->ScanPass();
  EXPECT_EQ(manager->GetScanThreadPriorityChanges(), changes);
}

TEST_F(DataSourceManagerTest, WithoutTheMediaThreadTheUrgentScanDoesNotWait) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  EXPECT_EQ(manager->GetScanFolderCount(), 0);
  EXPECT_TRUE(manager->WaitForUrgentScan(Ptr<VProgressDisplay>()));
}

TEST_F(DataSourceManagerTest, FolderListOperations) {
  FormatDevice(u"M:\\", u"Alpha");
  Touch("Extra/b.txt");
  Start();
  Ptr<DeviceFolder> extra(new WindowsDeviceFolder(u"Extra"));
  static_cast<WindowsDeviceFolder*>(extra.get())->SetRootPath(u"M:\\");
  manager->AddMediaFolder(extra, true, false, false);
  manager->AddMediaFolder(extra, true, false, false);
  EXPECT_EQ(manager->GetMediaFolders()->GetCount(), 2);
  manager->AddMediaFolder(extra, false, false, false);
  EXPECT_EQ(manager->GetMediaFolders()->GetCount(), 3);
  EXPECT_TRUE(manager->RemoveMediaFolder(extra));
  EXPECT_EQ(manager->GetMediaFolders()->GetCount(), 2);
  manager->RebuildMediaFoldersList();
  EXPECT_EQ(manager->GetMediaFolders()->GetCount(), 1);
  EXPECT_TRUE(manager->SaveFolderDatabases());
}

TEST_F(DataSourceManagerTest, ArchiveRoundTripRestartsTheManager) {
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  const std::u16string path = u"B:\\manager.arc";
  {
    FileArchive archive;
    ASSERT_TRUE(archive.Create(true, path.c_str()));
    archive.AddObject(Ptr<VObject>(manager));
    archive.StoreAll();
  }
  FileArchive reader;
  ASSERT_TRUE(reader.Create(false, path.c_str()));
  Ptr<VObject> loaded = reader.GetNextObject();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->HasClassName("DataSourceManager"));
  auto* restored = static_cast<DataSourceManager*>(loaded.get());
  EXPECT_EQ(DeviceNames(restored->GetDeviceList()), u"Alpha");
  restored->StopScanThread();
}

TEST_F(DataSourceManagerTest, ReusableContainersAreFoundByRoomAndIdentity) {
  FormatDevice(u"M:\\", u"Alpha");
  MediaGuid guid;
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(u"M:\\TarvexAU\\Media\\take.zab", false));
    guid = zab.GetGuid();
    const std::vector<uint8_t> samples(600, 1);
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 3, 2, 7));
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 100));
    ASSERT_TRUE(zab.CloseRecording());
  }
  ASSERT_TRUE(std::filesystem::exists(Native("TarvexAU/Media/take.zab")));
  EXPECT_TRUE(ZabFile::IsAZabFile(u"M:\\TarvexAU\\Media\\take.zab", false, nullptr, nullptr));
  Start();
  // The container's identity is its header's, read through the store's services.
  MediaFileIdentity any;
  EXPECT_EQ(manager->GetGuidForFile(u"M:\\TarvexAU\\Media\\take.zab", any, nullptr, true), guid);

  LogCapture log;
  EXPECT_FALSE(manager->AddReusableDataFile(u"missing.zab"));
  EXPECT_TRUE(log.Contains("Err - couldnt find missing.zab"));
  ASSERT_TRUE(manager->AddReusableDataFile(u"take.zab"));
  EXPECT_EQ(manager->GetReusableFileCount(), 1);
  Ptr<ZabFileVObject> found = manager->FindReusableZabFile(1 << 20);
  ASSERT_TRUE(found);
  manager->ReleaseReusableZabFile(found);
  EXPECT_TRUE(manager->IsGuidInReusableFiles(guid.WithChannel(3)));
  EXPECT_FALSE(manager->IsGuidInReusableFiles(MediaGuid(0, 1)));
  // More than the container or the disk can take: none.
  EXPECT_FALSE(manager->FindReusableZabFile(static_cast<int64_t>(found->GetRecordingSpace()) + 1));

  // The container answered is its user's until given back: never answered twice.
  Ptr<ZabFileVObject> mine = manager->FindReusableZabFile(0);
  ASSERT_EQ(mine.get(), found.get());
  EXPECT_FALSE(manager->FindReusableZabFile(0));
  manager->ReleaseReusableZabFile(mine);
  mine = manager->FindReusableZabFile(0);
  ASSERT_EQ(mine.get(), found.get());
  // Clearing the list while it is held leaves it open for its user, who closes it by
  // giving it back.
  EXPECT_TRUE(manager->ClearReusableFileList());
  EXPECT_EQ(manager->GetReusableFileCount(), 0);
  EXPECT_TRUE(mine->IsOpen());
  manager->ReleaseReusableZabFile(mine);
  EXPECT_FALSE(mine->IsOpen());
}

}  // namespace
