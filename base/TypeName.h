// The readable name of a C++ type, for log lines that name a container's element type
// ("VList<class Ptr<class VTrack> >::GetNthItem: ...").
#pragma once

#include <string>
#include <typeinfo>

namespace typename_detail {
std::string Demangle(const char* mangled);
}

/// The type's name as written in source ("VTrack", "ns::Clip").
template <typename X>
const std::string& TypeNameOf() {
  static const std::string name = typename_detail::Demangle(typeid(X).name());
  return name;
}
