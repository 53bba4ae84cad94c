// Translation of the program's paths to paths of this file system.
//
// Inside the model and in every stored file, paths keep their Windows form
// ("X:\folder\file"). They are translated at the operating-system boundary:
// a drive letter maps to a directory through the DriveTable (Z: is the root by
// default) and backslashes become slashes. A path without a drive letter is taken as
// a native path. A letter without a mapping gives an empty path, which opens nothing.
#pragma once

#include <string>
#include <string_view>

namespace plat {

/// The native (UTF-8) path for a program path in Windows or native form.
std::string ToNativePath(std::u16string_view path);
std::string ToNativePath(std::string_view utf8Path);

}  // namespace plat
