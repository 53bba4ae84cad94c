// A media drive for the dialog tests that import or export media: M: mapped to a fresh
// folder, formatted as a media device, and a started media store over it as the
// process-wide one while the object lives.
#pragma once

#include <gtest/gtest.h>

#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/WindowsDevice.h"
#include "platform/DriveTable.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

class ScopedMediaDrive {
 public:
  ScopedMediaDrive() {
    plat::DriveTable::Get().SetMapping('M', m_drive.Path().string());
    SetCompanyName();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    LoadMediaGuidCounter();
    Ptr<WindowsDevice> device(new WindowsDevice(u"M:\\"));
    device->ProbeDevice();
    device->SetDeviceName(u"Media");
    m_formatted = device->Format();
    EXPECT_TRUE(m_formatted);
    m_store = new DataSourceManager();
    SetDataSourceManager(m_store);
    m_started = m_store->Startup(Ptr<VProgressDisplay>());
    EXPECT_TRUE(m_started);
    m_store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  }
  ~ScopedMediaDrive() {
    m_store->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
    SetConfigCommandLine(u"");
    plat::DriveTable::Get().ClearMapping('M');
  }
  ScopedMediaDrive(const ScopedMediaDrive&) = delete;
  ScopedMediaDrive& operator=(const ScopedMediaDrive&) = delete;

  bool Ready() const { return m_formatted && m_started; }
  const std::filesystem::path& Folder() const { return m_drive.Path(); }
  const Ptr<DataSourceManager>& Store() const { return m_store; }

 private:
  ScopedTempFolder m_drive{"orvix-dialog-media-drive"};
  Ptr<DataSourceManager> m_store;
  bool m_formatted = false;
  bool m_started = false;
};
