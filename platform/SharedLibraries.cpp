/*
 * Loads a list of libraries in order and looks a symbol up across their handles, where the first
 * match wins.
 */
#include "platform/SharedLibraries.h"

#include <dlfcn.h>

namespace plat {

bool OpenSharedLibraries(const std::string* names, int count, std::vector<void*>* handles, std::string* error) {
  handles->clear();
  for (int i = 0; i < count; ++i) {
    // RTLD_NOW resolves functions here, so an unresolved one is reported as an error now and not
    // at its first call.
    void* handle = ::dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      *error = "cannot open " + names[i] + ": " + (why != nullptr ? why : "unknown error");
      return false;
    }
    handles->push_back(handle);
  }
  return true;
}

void* FindSharedSymbol(const std::vector<void*>& handles, const char* symbol) {
  for (void* handle : handles) {
    if (void* address = ::dlsym(handle, symbol)) return address;
  }
  return nullptr;
}

}  // namespace plat
