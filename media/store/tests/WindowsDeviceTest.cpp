/*
 * Runs WindowsDevice, and WindowsSingleFolderDevice beside it, against a drive M: whose folders
 * lie in the host file system. Most tests lay out folders or a device file first, then probe a
 * fresh device and compare what it reports with what is on disk. State is handed from one device
 * object to the next only through the device file, so probing a second time shows what was really
 * saved. Questions to the user, shown messages and log lines are caught by the fixture or by a
 * LogCapture and checked as results. The last test needs no drive and swaps the process's project
 * reader for one of its own.
 */
#include "media/store/WindowsDevice.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/store/WindowsDeviceFolder.h"
#include "media/store/WindowsSingleFolderDevice.h"
#include "media/store/tests/MediaStoreFixture.h"
#include "platform/ReplaceFile.h"
#include "runtime/FileArchive.h"
#include "platform/tests/StreamBytes.h"

namespace {

class WindowsDeviceTest : public MediaStoreTest {
 protected:
  // The result of ProbeDevice is dropped on purpose: tests of plain, missing or refused drives
  // look at the state the device is left in. Each call makes a new object, so nothing remembered
  // by an earlier device can leak into the check.
  Ptr<WindowsDevice> Probed() {
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    return device;
  }
  // A device file written by hand: identity, folders, device, aux info.
  void WriteDeviceFile(const std::u16string& word, const std::vector<std::u16string>& folders, int32_t version,
                       int32_t mediaKind = -1) {
    // This device is never probed or formatted. It only supplies the third object of the file, and
    // its name "Stage Drive" is what a later probe should read back.
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->SetDeviceName(u"Stage Drive");
    Ptr<DeviceFolderList> list(new DeviceFolderList());
    for (const auto& f : folders) list->AddTail(Ptr<DeviceFolder>(new WindowsDeviceFolder(f.c_str())));
    FileArchive archive;
    archive.SetVersionToWrite(version);
    archive.SetLowestReaderVersionToWrite(59);
    const std::u16string path = u"M:\\" + word + u"\\deviceInfo.dsm";
    // Create does not stand in for making the root folder, so callers create word's directory
    // first. A failed ASSERT here leaves only this helper; the calling test runs on and fails at
    // its own checks.
    ASSERT_TRUE(archive.Create(true, path.c_str()));
    archive.AddObject(Ptr<VObject>(MakeDeviceGuid(MediaGuid(0x0000000200000000ull, 0x1234))));
    archive.AddObject(Ptr<VObject>(list));
    archive.AddObject(Ptr<VObject>(device));
    archive.AddObject(Ptr<VObject>(new WindowsDeviceAuxInfo(mediaKind)));
    archive.StoreAll();
  }
  // A device without a folder list counts as having no folders, so callers need no null check of
  // their own.
  static int FolderCount(VDataSourceDevice& device) {
    Ptr<DeviceFolderList> folders = device.GetFolders();
    return folders ? folders->GetCount() : 0;
  }
};

// Follows one drive from plain to formatted. The first object formats it, and the second, which
// knows only what the probe reads, must find the same identity, root word and single Media folder.
TEST_F(WindowsDeviceTest, PlainDriveIsNotAMediaDeviceUntilFormatted) {
  Ptr<WindowsDevice> device = Probed();
  EXPECT_FALSE(device->IsInitialised());
  EXPECT_EQ(device->GetStatusText(), u"Windows Formatted Drive");
  EXPECT_EQ(std::u16string(device->GetDeviceName()), u"Local Disk");

  ASSERT_TRUE(device->Format());
  EXPECT_TRUE(std::filesystem::is_directory(Native("TarvexAU/Projects")));
  EXPECT_TRUE(std::filesystem::is_directory(Native("TarvexAU/Media")));
  EXPECT_GT(std::filesystem::file_size(Native("TarvexAU/deviceInfo.dsm")), 0u);

  Ptr<WindowsDevice> again = Probed();
  ASSERT_TRUE(again->IsInitialised());
  EXPECT_EQ(again->GetRootWord(), u"TarvexAU");
  const MediaGuid identity = DeviceGuidToMediaGuid(*again->GetDeviceGuid());
  EXPECT_EQ(identity.GetKind(), MediaGuid::kKindDevice);
  // Equal identities show that the one in use after Format is the one written to the file, and
  // that a probe does not make a new one.
  EXPECT_EQ(identity, DeviceGuidToMediaGuid(*device->GetDeviceGuid()));
  ASSERT_EQ(FolderCount(*again), 1);
  EXPECT_EQ(static_cast<WindowsDeviceFolder*>(again->GetFolder(0).get())->GetFullPath(), u"M:\\TarvexAU\\Media");
  EXPECT_EQ(again->GetStatusText(), u"Offline");  // until the rescan takes it into use
  again->SetOnline(true);
  EXPECT_EQ(again->GetStatusText(), std::u16string(GetProductName()));
  std::u16string projects;
  EXPECT_TRUE(again->GetProjectsFolder(projects));
  EXPECT_EQ(projects, u"M:\\TarvexAU\\Projects\\");
}

// Format has to accept root folders that are already there, and must still write a device file the
// next probe can read.
TEST_F(WindowsDeviceTest, FormattingOverExistingRootFoldersSucceeds) {
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  std::filesystem::create_directories(Native("TarvexAU/Projects"));
  Ptr<WindowsDevice> device = Probed();
  EXPECT_TRUE(device->Format());
  EXPECT_TRUE(Probed()->IsInitialised());
}

// A device file of zero bytes is treated like no device file at all: the drive reads as a plain
// formatted one, with no error raised.
TEST_F(WindowsDeviceTest, EmptyDeviceFileMeansNoMediaDevice) {
  Touch("TarvexAU/deviceInfo.dsm", "");
  Ptr<WindowsDevice> device = Probed();
  EXPECT_FALSE(device->IsInitialised());
  EXPECT_EQ(device->GetStatusText(), u"Windows Formatted Drive");
}

TEST_F(WindowsDeviceTest, UnmappedOrMissingDriveIsNotReady) {
  // M: now points at a directory that does not exist, which stands for a drive letter without a
  // usable volume. Q: below has no mapping made here at all, and for it the probe, the save and
  // the format all report failure by their return values, with -1 as the free space.
  plat::DriveTable::Get().SetMapping('M', (drive.Path() / "gone").string());
  Ptr<WindowsDevice> device = Probed();
  EXPECT_TRUE(device->IsNotReady());
  EXPECT_EQ(device->GetStatusText(), u"Unknown Format");
  Ptr<WindowsDevice> unmapped(new WindowsDevice(u"Q:\\"));
  EXPECT_FALSE(unmapped->ProbeDevice());
  EXPECT_EQ(unmapped->GetFreeDeviceSpace(), -1);
  EXPECT_FALSE(unmapped->SaveDeviceInfo());  // a device file that cannot be written is reported
  EXPECT_FALSE(unmapped->Format());
}

// With a device file under both root words, each probe has to ask which to use. Answering no
// leaves both in place, so the second probe asks again and the question count goes from 1 to 2.
TEST_F(WindowsDeviceTest, BothRootFoldersAskOnceAndNoKeepsTheOldOne) {
  std::filesystem::create_directories(Native("Quorrel/Media"));
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  WriteDeviceFile(u"Quorrel", {u"Quorrel\\Media"}, 75);
  WriteDeviceFile(u"TarvexAU", {u"TarvexAU\\Media"}, 75);
  ui.PushAnswer(u"no");
  Ptr<WindowsDevice> device = Probed();
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(device->GetRootWord(), u"Quorrel");
  ui.PushAnswer(u"yes");
  EXPECT_EQ(Probed()->GetRootWord(), u"TarvexAU");
  EXPECT_EQ(Questions(), 2);
}

// With nobody to ask (tools, start-up before the window), the question takes its
// default: the company's folder.
TEST_F(WindowsDeviceTest, BothRootFoldersWithoutAUserTakeTheCompanyFolder) {
  std::filesystem::create_directories(Native("Quorrel/Media"));
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  WriteDeviceFile(u"Quorrel", {u"Quorrel\\Media"}, 75);
  WriteDeviceFile(u"TarvexAU", {u"TarvexAU\\Media"}, 75);
  // The question is put during the probe, so the user interface is taken away just around that
  // call and put back before anything else runs.
  SetGlobalUI(nullptr);
  Ptr<WindowsDevice> device = Probed();
  SetGlobalUI(&ui);
  EXPECT_EQ(device->GetRootWord(), u"TarvexAU");
}

// Same contents as the other hand-written files but stored as version 69, which takes the reader
// through its handling of an older file. The identity must still come out with the device kind,
// and the name must survive.
TEST_F(WindowsDeviceTest, OldDeviceFileGivesADeviceKindIdentity) {
  std::filesystem::create_directories(Native("Quorrel/Media"));
  WriteDeviceFile(u"Quorrel", {u"Quorrel\\Media"}, 69);
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->IsInitialised());
  EXPECT_EQ(DeviceGuidToMediaGuid(*device->GetDeviceGuid()).GetKind(), MediaGuid::kKindDevice);
  EXPECT_EQ(std::u16string(device->GetDeviceName()), u"Stage Drive");
}

TEST_F(WindowsDeviceTest, DuplicateAndMissingFoldersAreDroppedAndTheFileRewritten) {
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  // Three entries shrink to one: the second repeats the first, and the third names a folder that
  // is not on disk. The media kind 0 is passed here so that the rewrite can be seen to keep it;
  // the helper's default is -1.
  WriteDeviceFile(u"TarvexAU", {u"TarvexAU\\Media", u"TarvexAU\\Media", u"TarvexAU\\Gone"}, 75, 0);
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->IsInitialised());
  EXPECT_EQ(FolderCount(*device), 1);
  EXPECT_TRUE(Shown(u"Couldn't find media folder: M:\\TarvexAU\\Gone"));
  EXPECT_EQ(device->GetMediaKind(), 0);
  EXPECT_EQ(std::u16string(device->GetMediaKindName()), u"audio");
  // The rewritten file lists the folder once, and no warning comes again.
  Ptr<WindowsDevice> again = Probed();
  EXPECT_EQ(FolderCount(*again), 1);
  EXPECT_EQ(again->GetMediaKind(), 0);
}

// Folder paths of a device file that lead off the drive are refused with a log line,
// even when the place they name exists: nothing is scanned, read or purged there.
TEST_F(WindowsDeviceTest, FolderPathsThatLeaveTheDriveAreRefused) {
  std::filesystem::create_directories(Native("TarvexAU/Media"));
  // The name of the host directory that backs M:. It lets the first path below climb out of the
  // drive and come back in by name, ending at a Media folder that does exist.
  const std::u16string self = plat::Utf8ToUtf16(Native("").parent_path().filename().string());
  const std::u16string hostile[] = {u"TarvexAU\\..\\..\\" + self + u"\\TarvexAU\\Media", u"..", u"Z:\\tmp",
                                    u"/tmp", u"\\\\server\\share", u"TarvexAU/../TarvexAU/Media"};
  // One good entry goes first, so the test also shows that refused entries do not cost the device
  // its valid folder.
  std::vector<std::u16string> folders = {u"TarvexAU\\Media"};
  folders.insert(folders.end(), std::begin(hostile), std::end(hostile));
  WriteDeviceFile(u"TarvexAU", folders, 75);
  // The capture has to exist before the probe, since the refusals are logged while the device file
  // is read.
  LogCapture log;
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->IsInitialised());
  ASSERT_EQ(FolderCount(*device), 1);
  EXPECT_EQ(static_cast<WindowsDeviceFolder*>(device->GetFolder(0).get())->GetPath(), u"TarvexAU\\Media");
  // Each refused path is logged as it stands in the file, not in a resolved form. The last one,
  // "TarvexAU/../TarvexAU/Media", would resolve to the folder that is listed, and is still
  // refused.
  for (const std::u16string& path : hostile) {
    EXPECT_TRUE(log.Contains("the folder " + plat::Utf16ToUtf8(path) + " of M:\\TarvexAU\\deviceInfo.dsm leaves the drive"))
        << plat::Utf16ToUtf8(path);
  }
  EXPECT_FALSE(Shown(u"Couldn't find media folder: M:\\Z:\\tmp"));  // refused before it is looked for
}

TEST_F(WindowsDeviceTest, FindOrMakeFolderEntersANewFolderOnce) {
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->Format());
  Touch("TarvexAU/Media/Reel 2/take.wav");
  Ptr<DeviceFolder> made = device->FindOrMakeFolder(u"M:\\TarvexAU\\Media\\Reel 2\\take.wav");
  ASSERT_TRUE(made);
  EXPECT_EQ(static_cast<WindowsDeviceFolder*>(made.get())->GetPath(), u"TarvexAU\\Media\\Reel 2");
  ASSERT_EQ(store.added.size(), 1u);
  // The same file written with forward slashes must lead to the same folder object, and the store
  // must not hear of it a second time.
  EXPECT_EQ(device->FindOrMakeFolder(u"M:/TarvexAU/Media/Reel 2/take.wav").get(), made.get());
  EXPECT_EQ(store.added.size(), 1u);
  // A file that does not exist gives null, even though its folder, Media, is already on the list.
  // The count of 2 below is therefore Media and Reel 2.
  EXPECT_FALSE(device->FindOrMakeFolder(u"M:\\TarvexAU\\Media\\nothing.wav"));
  EXPECT_EQ(FolderCount(*Probed()), 2);  // saved in the device file
}

TEST_F(WindowsDeviceTest, DefaultMediaFolderAndMismatchedTakeOverRaise) {
  Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
  // A null folder asks for the device's default media folder. Before Format there is none, so the
  // call raises; afterwards the identity goes into folder 0.
  EXPECT_THROW(device->AddMediaGuidToFolder(MediaGuid(1, 2), nullptr), NonFatalException);
  ASSERT_TRUE(device->Format());
  EXPECT_TRUE(device->AddMediaGuidToFolder(MediaGuid(1, 2), nullptr));
  EXPECT_TRUE(static_cast<WindowsDeviceFolder*>(device->GetFolder(0).get())->HoldsGuid(MediaGuid(1, 2)));
  // Taking over is refused for a device of another class, by an exception and not by a false
  // result.
  Ptr<WindowsSingleFolderDevice> single(new WindowsSingleFolderDevice(u"M:\\temp"));
  EXPECT_THROW(device->TakeOverDevice(single.get()), NonFatalException);
}

// Sends a device alone through an archive, without the identity, folder list and aux info objects
// that surround it in a device file. The fields are set to values of their own so that each can be
// told from a default.
TEST_F(WindowsDeviceTest, DeviceArchiveRoundTripKeepsItsFields) {
  Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
  device->SetDeviceGuid(MakeDeviceGuid(MediaGuid(0x0000000200000000ull, 0xABCDEF)));
  device->SetDeviceName(u"Dubbing");
  device->SetPerformanceClass(VDataSourceDevice::kFast);
  device->SetMediaKind(1);
  const std::u16string path = u"M:\\devices.dsm";
  {
    // The writing archive lives in its own scope, so it is gone before the same path is opened for
    // reading.
    FileArchive archive;
    ASSERT_TRUE(archive.Create(true, path.c_str()));
    archive.AddObject(Ptr<VObject>(device));
    archive.StoreAll();
  }
  FileArchive archive;
  ASSERT_TRUE(archive.Create(false, path.c_str()));
  Ptr<VObject> loaded = archive.GetNextObject();
  // The class name is checked first because the static_cast below does no check of its own.
  ASSERT_TRUE(loaded && loaded->HasClassName("WindowsDevice"));
  auto* copy = static_cast<WindowsDevice*>(loaded.get());
  EXPECT_TRUE(copy->IsInitialised());
  // The drive path is not carried over: the copy answers "Offline" where the stored device had
  // M:\. It counts as initialised all the same, though it was never probed or formatted.
  EXPECT_EQ(std::u16string(copy->GetRootPath()), u"Offline");
  EXPECT_EQ(std::u16string(copy->GetDeviceName()), u"Dubbing");
  EXPECT_EQ(copy->GetPerformanceClass(), VDataSourceDevice::kFast);
  EXPECT_EQ(copy->GetMediaKind(), 1);
  EXPECT_EQ(DeviceGuidToMediaGuid(*copy->GetDeviceGuid()), MediaGuid(0x0000000200000000ull, 0xABCDEF));
}

TEST_F(WindowsDeviceTest, SingleFolderDeviceMakesItsTwoFolders) {
  Ptr<WindowsSingleFolderDevice> device(new WindowsSingleFolderDevice(u"M:\\Temp\\"));
  // Checked before ProbeDevice is called, so it is the constructor that makes the folders.
  EXPECT_TRUE(std::filesystem::is_directory(Native("Temp/media")));
  EXPECT_TRUE(device->ProbeDevice());
  EXPECT_EQ(device->GetStatusText(), u"TEMP FOLDER DEVICE");
  std::u16string path;
  // Kind 1 gets the folder itself and kind 0 its media subfolder. The path was given with a
  // trailing backslash, which is gone from the answers.
  EXPECT_TRUE(device->GetMediaFolderPath(path, 1));
  EXPECT_EQ(path, u"M:\\Temp");
  EXPECT_TRUE(device->GetMediaFolderPath(path, 0));
  EXPECT_EQ(path, u"M:\\Temp\\media");
  EXPECT_EQ(device->GetFolders()->GetCount(), 2);
  EXPECT_GT(device->GetFreeDeviceSpace(), 0);
}

// Holds the same data as a DeviceProjectInfo and differs only in its type and reported class name,
// so when the copy test refuses it, the path cannot be the reason.
class OtherProject : public DeviceProjectInfo {
 public:
  using DeviceProjectInfo::DeviceProjectInfo;
  const char* GetClassName() const override { return "MervaleProject"; }
};

TEST_F(WindowsDeviceTest, ProjectsAreListedOncePerFolderUntilOneIsDeleted) {
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->Format());
  // Four of these five count as projects. Extensions match whatever their case, the two older ones
  // are accepted, and notes.txt is left out, as is the .thumb file added below.
  for (const char* name : {"Reel 1.QUILLON", "Reel 2.quillon", "Old.mv2", "Legacy.mt", "notes.txt"}) {
    Touch(std::string("TarvexAU/Projects/") + name);
  }
  Touch("TarvexAU/Projects/Reel 1.thumb");
  Ptr<DeviceProjectList> list = device->ListProjects(nullptr);
  ASSERT_EQ(list->GetCount(), 4);
  // The same pointer means the second call was answered from the kept list, without a new one
  // being built.
  EXPECT_EQ(device->ListProjects(nullptr).get(), list.get());
  Ptr<DeviceProjectInfo> reel;
  DeviceProjectList::Position position;
  // The position is the loop's end test: it turns false once GetNext has passed the last entry, so
  // p is used only while it is valid.
  for (Ptr<DeviceProjectInfo> p = list->GetFirst(position); position; p = list->GetNext(position)) {
    if (p->GetProjectName() == u"Reel 1") reel = p;
  }
  ASSERT_TRUE(reel);
  EXPECT_EQ(reel->GetThumbnailPath(), u"M:\\TarvexAU\\Projects\\Reel 1.thumb");
  // Deleting has to remove the thumbnail with the project and drop the kept list. Otherwise the
  // next ListProjects would still return four entries instead of three.
  EXPECT_TRUE(device->DeleteProject(reel.get()));
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Projects/Reel 1.QUILLON")));
  EXPECT_FALSE(std::filesystem::exists(Native("TarvexAU/Projects/Reel 1.thumb")));
  Ptr<DeviceProjectList> again = device->ListProjects(nullptr);
  // The old list is still held here, so its address cannot be reused and a different pointer does
  // mean a new list.
  EXPECT_NE(again.get(), list.get());
  EXPECT_EQ(again->GetCount(), 3);
  DeviceProjectInfo pathless(u"", u"");
  // A project without a path raises instead of returning false, before there is a file name to
  // delete.
  EXPECT_THROW(device->DeleteProject(&pathless), NonFatalException);
}

TEST_F(WindowsDeviceTest, OnlyNativeProjectsAreCopiedAndTheirTimesKept) {
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->Format());
  Touch("elsewhere/Cut 3.quillon", "project bytes");
  // The source is set two days back, so a copy stamped with the current time could not pass the
  // comparison below.
  std::filesystem::last_write_time(Native("elsewhere/Cut 3.quillon"),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  DeviceProjectInfo native(u"M:\\elsewhere\\Cut 3.quillon", u"");
  OtherProject other(u"M:\\elsewhere\\Cut 3.quillon", u"");
  // Both projects name the same existing file; only the class differs. The lookup on the next line
  // then shows that the refused copy left nothing on the device.
  EXPECT_FALSE(device->CopyProjectToDevice(&other));
  EXPECT_FALSE(device->FindProjectOnDevice(&native, nullptr));
  ASSERT_TRUE(device->CopyProjectToDevice(&native));
  std::u16string found;
  EXPECT_TRUE(device->FindProjectOnDevice(&native, &found));
  EXPECT_EQ(found, u"M:\\TarvexAU\\Projects\\Cut 3.quillon");
  std::ifstream in(Native("TarvexAU/Projects/Cut 3.quillon"), std::ios::binary);
  EXPECT_EQ(StreamBytes<std::string>(in), "project bytes");
  // File times are kept to their 100 ns unit.
  const auto skew = std::filesystem::last_write_time(Native("TarvexAU/Projects/Cut 3.quillon")) -
                    std::filesystem::last_write_time(Native("elsewhere/Cut 3.quillon"));
  EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::nanoseconds>(skew)).count(), 100);
  // With no source the copy returns false, and the partial file it might have started must not
  // stay behind in Projects.
  DeviceProjectInfo missing(u"M:\\elsewhere\\gone.quillon", u"");
  EXPECT_FALSE(device->CopyProjectToDevice(&missing));
  EXPECT_FALSE(std::filesystem::exists(Native(plat::PartialFileFor(std::string("TarvexAU/Projects/gone.quillon")))));
  // An empty project copies, over the earlier copy.
  Touch("elsewhere/Cut 3.quillon", "");
  // Zero bytes are a valid project, not a failed read, and the result must replace the 13 bytes
  // copied earlier instead of leaving them.
  ASSERT_TRUE(device->CopyProjectToDevice(&native));
  EXPECT_EQ(std::filesystem::file_size(Native("TarvexAU/Projects/Cut 3.quillon")), 0u);
}

// A project copy onto a drive without room (here: past the file-size limit) fails and
// keeps the earlier copy whole.
TEST_F(WindowsDeviceTest, AProjectCopyThatCannotBeWrittenKeepsTheEarlierCopy) {
  Ptr<WindowsDevice> device = Probed();
  ASSERT_TRUE(device->Format());
  Touch("TarvexAU/Projects/Cut 4.quillon", "earlier copy");
  // 200000 bytes against a limit of 100000 set below, so the write fails partway, after part of
  // the data could already be on disk.
  Touch("elsewhere/Cut 4.quillon", std::string(200000, 'p'));
  DeviceProjectInfo project(u"M:\\elsewhere\\Cut 4.quillon", u"");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error that the copy can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool copied = device->CopyProjectToDevice(&project);
  // The limit holds for the whole process, the test's own output included, so it is lifted before
  // the checks run.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(copied);
  std::ifstream in(Native("TarvexAU/Projects/Cut 4.quillon"), std::ios::binary);
  EXPECT_EQ(StreamBytes<std::string>(in), "earlier copy");
  // The earlier copy is untouched because the new data goes to a partial file first; after the
  // failure that file must be gone too.
  EXPECT_FALSE(std::filesystem::exists(Native(plat::PartialFileFor(std::string("TarvexAU/Projects/Cut 4.quillon")))));
}

}  // namespace

TEST(DeviceProjectMediaTest, ProjectReaderFillsOneSetAndFailuresAnswerEmpty) {
  LogCapture log;
  const MediaGuid a(1, 2), b(3, 4);
  // The reader is global to the process, so the previous one is kept for putting back. The lambda
  // refers to local variables of this test and must not stay installed after it returns.
  ProjectMediaReader previous = SetProjectMediaReader(
      [&](const std::u16string& path, std::vector<MediaGuid>* guids) {
        if (path == u"M:\\bad.quillon") return false;
        // Gives a twice on purpose: three identities read must become two in the set.
        guids->assign({a, b, a});
        return true;
      });
  DeviceProjectInfo good(u"M:\\good.quillon", u"");
  // A null set asks for a new one, while the call further down passes a set and gets the same
  // object back.
  Ptr<MediaGuidSet> set = good.CollectMediaGuids(Ptr<MediaGuidSet>());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetCount(), 2);
  // Adding into an existing set keeps one entry per identity.
  EXPECT_EQ(good.CollectMediaGuids(set).get(), set.get());
  EXPECT_EQ(set->GetCount(), 2);

  DeviceProjectInfo bad(u"M:\\bad.quillon", u"");
  // A failed read answers null even when the caller passed a set, so null tells a failure apart
  // from a project without media.
  EXPECT_FALSE(bad.CollectMediaGuids(set));
  EXPECT_TRUE(log.Contains("error reading project file M:\\bad.quillon"));

  // Without a reader no project can be read.
  SetProjectMediaReader(ProjectMediaReader());
  EXPECT_FALSE(good.CollectMediaGuids(Ptr<MediaGuidSet>()));
  SetProjectMediaReader(std::move(previous));
}
