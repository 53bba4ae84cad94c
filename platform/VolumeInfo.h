// The serial number of the volume that holds a path, as interchange formats name a
// volume: on this system the file-system id that statvfs gives for the path.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

/// The serial number of the volume holding the native path `path`; false when the
/// volume cannot be queried.
bool GetVolumeSerialNumber(const std::string& path, uint32_t& serial);

}  // namespace plat
