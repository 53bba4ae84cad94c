#include "formats/foreign/CdReadingSetup.h"

#include <memory>

#include "base/Log.h"
#include "formats/foreign/CdDriveRecord.h"
#include "formats/foreign/TCdRead.h"
#include "platform/CdDevice.h"
#include "platform/NativePath.h"
#include "runtime/ConfigSections.h"

namespace {
std::unique_ptr<TCdRead> g_programReader;
}  // namespace

TCdRead* StartCdReading() {
  StopCdReading();
  LoadCdConfig();
  bool anyDrive = false;
  for (const char letter : plat::GetLogicalDriveLetters()) anyDrive = anyDrive || plat::IsCdDriveLetter(letter);
  if (!anyDrive) return nullptr;
  // As the setup page: no drive and no vendor row unless the options say otherwise.
  CdDriveRecord record;
  record.drive = -1;
  record.vendorRow = -1;
  int32_t commandReads = 1;
  const bool saved = LoadCdOptions(plat::ToNativePath(GetCdOptionsPath()), &commandReads, &record);
  g_programReader = std::make_unique<TCdRead>(record);
  TCdRead& reader = *g_programReader;
  // Without a handle the reader has turned command reads off, and they stay off.
  if (!reader.IsPassThrough() || reader.GetDriveHandle() != nullptr) SetCdCommandReads(saved ? commandReads : 1);
  SetCdReader(&reader);
  const CdDriveRecord& current = reader.GetCurrentDrive();
  LogMessage("CD reading: %d drive(s); current %c: %s %s, read type %d, %s reads", reader.GetDriveCount(),
             current.drive >= 0 && current.drive < 26 ? char('A' + current.drive) : '-', current.vendor,
             current.product, reader.GetReadType(), GetCdCommandReads() != 0 ? "command" : "system");
  return &reader;
}

void StopCdReading() {
  if (!g_programReader) return;
  SetCdReader(nullptr);
  g_programReader.reset();
}
