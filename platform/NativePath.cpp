#include "platform/NativePath.h"

#include "platform/DriveTable.h"

namespace plat {

std::string ToNativePath(std::string_view path) { return DriveTable::Get().ToNative(path); }

std::string ToNativePath(std::u16string_view path) { return DriveTable::Get().ToNative(path); }

}  // namespace plat
