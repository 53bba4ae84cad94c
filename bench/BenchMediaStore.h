// The end of a benchmark rig that ran the program's media store over mapped drives: the
// store's scan thread stopped and the store let go, the start-up switches and the base
// folder cleared, and the drive letters M: and B: unmapped, so that the next benchmark
// of the run starts as the first one did.
#pragma once

#include "media/store/DataSourceManager.h"
#include "platform/DriveTable.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"

inline void EndBenchMediaStore(Ptr<DataSourceManager>& manager) {
  if (manager) {
    manager->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
    manager.Release();
  }
  SetConfigCommandLine(u"");
  SetBaseDirectory(u"");
  plat::DriveTable::Get().ClearMapping('M');
  plat::DriveTable::Get().ClearMapping('B');
}
