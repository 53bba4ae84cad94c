// A data source manager over drives mapped to fresh folders: M: (the media drive of
// the media store sandbox), N: and P: for more devices, B: for the base folder that
// holds "InstalledDevices.dsm", and Z: to an empty folder, so that a rescan probes
// nothing of the machine's own file system (a medium at the root, what other processes
// leave in the temporary folder). The manager is the process-wide one while a test runs.
#pragma once

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio/tests/AudioFixtures.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/WindowsDevice.h"
#include "media/store/tests/MediaStoreFixture.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

class DataSourceManagerTest : public MediaStoreTest {
 protected:
  void SetUp() override {
    MediaStoreTest::SetUp();
    // The base folder is process-wide: the tests that run after these find it as it was.
    previousBase = GetBaseFolder();
    plat::DriveTable::Get().SetMapping('B', base.Path().string());
    plat::DriveTable::Get().SetMapping('Z', root.Path().string());
    SetBaseDirectory(u"B:\\");
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    NewManager();
  }
  void TearDown() override {
    if (manager) manager->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
    manager.Release();
    SetConfigCommandLine(u"");
    for (char letter : {'B', 'N', 'P', 'Z'}) plat::DriveTable::Get().ClearMapping(letter);
    SetBaseDirectory(previousBase.c_str());
    MediaStoreTest::TearDown();
  }

  /// A new process-wide manager (as after a restart), not yet started.
  void NewManager() {
    if (manager) manager->StopScanThread();
    manager = new DataSourceManager();
    SetDataSourceManager(manager);
  }
  void Start() { ASSERT_TRUE(manager->Startup(Ptr<VProgressDisplay>())); }

  /// Formats the drive at `root` ("M:\") as a media device named `name`.
  static Ptr<WindowsDevice> FormatDevice(const char16_t* root, const char16_t* name) {
    Ptr<WindowsDevice> device(new WindowsDevice(root));
    device->ProbeDevice();
    device->SetDeviceName(name);
    EXPECT_TRUE(device->Format());
    return device;
  }

  /// A mono 16-bit 48 kHz wave file of `samples` samples at `relative` on M:.
  void WriteWave(const std::string& relative, int samples = 480) const {
    using namespace audio_fixture;
    const Bytes bytes = Wave({Chunk("fmt ", FmtBody(1, 48000, 16)), Chunk("data", Staircase(samples, 2))});
    Touch(relative, std::string(bytes.begin(), bytes.end()));
  }

  static std::u16string DeviceNames(const Ptr<DataSourceDeviceList>& devices) {
    std::u16string names;
    if (!devices) return names;
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
      if (!names.empty()) names += u",";
      names += d->GetDeviceName();
    }
    return names;
  }

  ScopedTempFolder root{"orvix-dsm-root"};
  ScopedTempFolder base{"orvix-dsm-base"};
  ScopedTempFolder second{"orvix-dsm-second"};
  ScopedTempFolder third{"orvix-dsm-third"};
  Ptr<DataSourceManager> manager;
  std::u16string previousBase;
};

/// Reads a test project: each line names a media file whose identity the project uses;
/// a line "unreadable" makes the project one that cannot be read.
inline bool ReadTestProject(const std::u16string& path, std::vector<MediaGuid>* guids) {
  std::ifstream in(plat::DriveTable::Get().ToNative(std::u16string_view(path)), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "unreadable") return false;
    if (!line.empty()) guids->push_back(MediaGuid::FromFileName(plat::Utf8ToUtf16(line).c_str()));
  }
  return true;
}
