#include "platform/VolumeInfo.h"

#include <sys/statvfs.h>

namespace plat {

bool GetVolumeSerialNumber(const std::string& path, uint32_t& serial) {
  struct statvfs info {};
  if (path.empty() || statvfs(path.c_str(), &info) != 0) return false;
  // The id folds to 32 bits as a volume serial number has them.
  const uint64_t id = static_cast<uint64_t>(info.f_fsid);
  serial = static_cast<uint32_t>(id ^ (id >> 32));
  return true;
}

}  // namespace plat
