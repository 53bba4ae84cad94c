#include "media/store/VVideoDatasink.h"

#include <cstring>

#include "base/ClassRegistry.h"
#include "base/DFile.h"
#include "media/store/DataSourceDevices.h"

namespace {

/// Sector size of unbuffered video files when the target volume's cannot be read: a
/// whole 4 KiB page is aligned for 512-byte and 4 KiB sectors alike.
constexpr uint32_t kFallbackSectorSize = 4096;
constexpr const char* kSinkClasses[4] = {"ConstantStreamDatasink", "DVDatasink", "JpegDataSink", "HuffmanDataSink"};
}  // namespace

const char* GetVideoDatasinkClassName(int32_t format) {
  return format >= 0 && format < 4 ? kSinkClasses[format] : nullptr;
}

Ptr<VVideoDatasink> CreateVideoDatasink(int32_t format) {
  const char* className = GetVideoDatasinkClassName(format);
  if (className == nullptr) return Ptr<VVideoDatasink>();
  Ptr<VObject> made = CreateObjectByClassName(className);
  // The registry keys on 14 characters: only an object that answers the full name is
  // taken for the sink.
  if (!made || std::strcmp(made->GetClassName(), className) != 0) return Ptr<VVideoDatasink>();
  return PtrCast<VVideoDatasink>(made);
}

int32_t VideoSinkSectorSize(VVideoDatasink& sink) {
  uint32_t size = 0;
  if (Ptr<VDataSourceDevice> device = sink.GetSource()) {
    std::u16string folder;
    if (device->GetMediaFolderPath(folder, 0) && folder.size() >= 2 && folder[1] == u':' && folder[0] < 0x80) {
      size = DFile::GetDriveSectorSize(int32_t(folder[0]), true);
    }
  }
  // Anything but a power of two from 512 to 64 KiB is not a sector.
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) size = kFallbackSectorSize;
  return int32_t(size);
}

