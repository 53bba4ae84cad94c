/*
 * Checks how a user's home folder and mounted disks become drive letters, using a temporary home
 * and a settings folder of the test's own. SetUpFirstStart picks a letter and stores the mapping
 * and the base folder; the plan it returns goes to MakeHomeMediaDevice, which prepares the home
 * folder as a media device. LoadDriveMappings and LoadBaseDirectory bring the stored values back,
 * as on a later start. MapUserDisks changes only the live drive table. That table, the base folder
 * and the environment are shared by the whole process, so the fixture puts them back after each
 * test.
 */
#include "media/store/UserDrives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/ApplicationProfile.h"
#include "media/store/WindowsDevice.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "platform/DriveTable.h"
#include "platform/RegistryStore.h"
#include "platform/RuntimeFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

/// HOME and XDG_DATA_HOME for the length of a test, and every drive but Z: unmapped.
class UserDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCompanyName();
    SetGlobalUI(&ui);
    guids.machineNumber = 7;
    SetWorkstationMachineNumber(7);
    // Both variables have to be saved before they are changed below, or TearDown would restore the
    // test's own values.
    Save("HOME");
    Save("XDG_DATA_HOME");
    home = root.Path() / "home" / "ann";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    plat::DriveTable::Get().Reset();
  }
  void TearDown() override {
    plat::DriveTable::Get().Reset();
    SetBaseDirectory(u"");
    for (const auto& [name, value] : saved) {
      // The flag tells a variable that was not set from one that was set to nothing; the first
      // must be removed again, not set to an empty string.
      if (value.second) {
        ::setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The global pointer refers to a member of this fixture, so it is cleared before that member
    // is destroyed.
    SetGlobalUI(nullptr);
  }
  void Save(const char* name) {
    const char* value = std::getenv(name);
    // Copies the text at once, since the pointer from getenv may not survive the later setenv
    // calls.
    saved.push_back({name, {value ? value : "", value != nullptr}});
  }
  // Reads the stored setting, not the live drive table, so a test can tell a saved mapping from a
  // temporary one. Empty means that none is stored.
  std::u16string Drive(char letter) {
    return ConfigProfile().GetProfileString(u"Drives", std::u16string(1, char16_t(letter)).c_str(), u"");
  }

  ScopedConfigFolder config;
  ScopedTempFolder root;
  ScopedTempFolder drive{"orvix-user-drive"};
  FakeMediaGuidServices guids;
  HeadlessUI ui;
  std::filesystem::path home;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved;
};

TEST_F(UserDrivesTest, AFirstStartMakesTheHomeFolderADriveAndAMediaDeviceAndTheDataFolderTheBase) {
  const FirstStartPlan plan = SetUpFirstStart();
  ASSERT_EQ(plan.homeDrive, 'H');
  EXPECT_EQ(plat::DriveTable::Get().GetMapping('H'), home.string());
  EXPECT_EQ(Drive('H'), plat::Utf8ToUtf16(home.string()));
  // The base folder lies on the home drive, and is stored.
  // (this test's settings folder is not the user's usual one: its base folder is its own)
  const std::u16string base = u"H:\\.local\\share\\orvixzet-" + plat::Utf8ToUtf16(plat::SettingsFolderTag());
  EXPECT_EQ(std::u16string(GetBaseFolder()), base);
  EXPECT_EQ(config.Machine().GetString(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory"), base);

  ASSERT_TRUE(MakeHomeMediaDevice(plan));
  Ptr<WindowsDevice> device(new WindowsDevice(u"H:\\"));
  ASSERT_TRUE(device->ProbeDevice());
  EXPECT_TRUE(device->IsInitialised());
  EXPECT_EQ(std::u16string(device->GetDeviceName()), u"Home");
  EXPECT_TRUE(std::filesystem::is_directory(home / "TarvexAU" / "Media"));
  EXPECT_TRUE(std::filesystem::is_directory(home / "TarvexAU" / "Projects"));
  // Kept to show further down that preparing the same home again does not give the device a new
  // identity.
  const MediaGuid identity = DeviceGuidToMediaGuid(*device->GetDeviceGuid());

  // A second start keeps the settings and the device as they are.
  plat::DriveTable::Get().Reset();
  // Together with the table reset this empties what the process remembers, while the settings and
  // the home folder stay, much like a new start of the program.
  SetBaseDirectory(u"");
  LoadDriveMappings();
  const FirstStartPlan again = SetUpFirstStart();
  // A home drive of 0 in the plan means that the settings were already there and nothing was set
  // up.
  EXPECT_EQ(again.homeDrive, 0);
  EXPECT_TRUE(LoadBaseDirectory());
  EXPECT_EQ(std::u16string(GetBaseFolder()), base);
  // A settings folder made anew over a home that already holds a media device uses it.
  ASSERT_TRUE(MakeHomeMediaDevice(FirstStartPlan{'H'}));
  Ptr<WindowsDevice> probed(new WindowsDevice(u"H:\\"));
  ASSERT_TRUE(probed->ProbeDevice());
  EXPECT_EQ(DeviceGuidToMediaGuid(*probed->GetDeviceGuid()), identity);
}

TEST_F(UserDrivesTest, SettingsThatNameADriveOrABaseFolderAreKeptAsTheyAre) {
  // A drive of the user's own.
  ConfigProfile().WriteProfileString(u"Drives", u"M", plat::Utf8ToUtf16(drive.Path().string()).c_str());
  LoadDriveMappings();
  // One stored drive is enough to hold the setup back completely: no home drive, no base folder in
  // the registry and no .local folder on disk.
  EXPECT_EQ(SetUpFirstStart().homeDrive, 0);
  EXPECT_FALSE(plat::DriveTable::Get().GetMapping('H'));
  EXPECT_FALSE(config.Machine().GetValue(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory").has_value());
  EXPECT_FALSE(std::filesystem::exists(home / ".local"));

  // A base folder and no drive.
  ConfigProfile().WriteProfileString(u"Drives", u"M", u"");
  // The opposite case: the stored base folder alone must also prevent a home drive, and its value
  // must come back unchanged.
  config.Machine().SetString(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory", u"Z:\\srv\\orvix");
  EXPECT_EQ(SetUpFirstStart().homeDrive, 0);
  EXPECT_TRUE(LoadBaseDirectory());
  EXPECT_EQ(std::u16string(GetBaseFolder()), u"Z:\\srv\\orvix");
  EXPECT_TRUE(Drive('H').empty());
}

TEST_F(UserDrivesTest, TheHomeDriveTakesTheFirstFreeLetterFromH) {
  EXPECT_EQ(ChooseHomeDriveLetter(), 'H');
  ASSERT_TRUE(plat::DriveTable::Get().SetMapping('H', drive.Path().string()));
  ASSERT_TRUE(plat::DriveTable::Get().SetMapping('I', drive.Path().string()));
  EXPECT_EQ(ChooseHomeDriveLetter(), 'J');
  // Fills the rest up to Y; Z: is in use from the start. The answer is then 0 although A to G are
  // free, because the search never goes below H.
  for (char letter = 'J'; letter <= 'Y'; ++letter) plat::DriveTable::Get().SetMapping(letter, drive.Path().string());
  EXPECT_EQ(ChooseHomeDriveLetter(), 0);
}

TEST_F(UserDrivesTest, DisksMountedForTheUserGetTheNextFreeLetters) {
  ASSERT_TRUE(plat::DriveTable::Get().SetMapping('H', home.string()));
  ASSERT_TRUE(plat::DriveTable::Get().SetMapping('J', drive.Path().string()));
  // The text has the layout of the system's mount table, where a space inside a path is written as
  // \040 and must be decoded before mapping. The last line has too few fields and must be passed
  // over.
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/ann/FIELD\\040RECORDER vfat rw,nosuid 0 0\n"
      "/dev/sdc1 /run/media/ann/Archive ext4 rw 0 0\n"
      "/dev/sdd1 /media/bob/Theirs ext4 rw 0 0\n"          // another user's disk
      "/dev/sde1 /media/ann/Deep/Inside ext4 rw 0 0\n"     // not a disk's own mount point
      "/dev/sdb1 /media/ann/FIELD\\040RECORDER vfat rw 0 0\n"  // mounted twice: one letter
      "/dev/sdf1 /media/annie/Other ext4 rw 0 0\n"         // a user whose name begins alike
      "garbage\n";
  EXPECT_EQ(MapUserDisks(mounts, "ann"), "IK");
  EXPECT_EQ(plat::DriveTable::Get().GetMapping('I'), "/media/ann/FIELD RECORDER");
  EXPECT_EQ(plat::DriveTable::Get().GetMapping('K'), "/run/media/ann/Archive");
  EXPECT_FALSE(plat::DriveTable::Get().GetMapping('L'));
  // A disk already mapped keeps its letter; the mapping is not stored.
  EXPECT_EQ(MapUserDisks(mounts, "ann"), "");
  EXPECT_TRUE(Drive('I').empty());
  EXPECT_EQ(MapUserDisks(mounts, ""), "");
  // A user name with path parts in it would point outside the folders meant for that user's disks,
  // so it maps nothing, and neither does an empty name.
  EXPECT_EQ(MapUserDisks(mounts, "../ann"), "");
}

}  // namespace
