/*
 * Demangles a C++ type name, keeping the mangled text when that fails.
 */
#include "base/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>

namespace typename_detail {

std::string Demangle(const char* mangled) {
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
  // The demangler allocates with malloc; name already holds a copy.
  std::free(readable);
  return name;
}

}  // namespace typename_detail
