#include "platform/AvLibraries.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace plat {
namespace {

// The libraries by the major version of the headers we were built with, so that the
// functions found are those the headers describe.
std::string SharedName(const char* base, int major) { return std::string("lib") + base + ".so." + std::to_string(major); }

AvFunctions Load() {
  const std::string names[] = {SharedName("avutil", LIBAVUTIL_VERSION_MAJOR),
                               SharedName("avcodec", LIBAVCODEC_VERSION_MAJOR),
                               SharedName("avformat", LIBAVFORMAT_VERSION_MAJOR),
                               SharedName("swscale", LIBSWSCALE_VERSION_MAJOR),
                               SharedName("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
  void* handles[5] = {};
  for (int i = 0; i < 5; ++i) {
    // The libraries stay open for the life of the process.
    handles[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      throw std::runtime_error("cannot open " + names[i] + ": " + (why != nullptr ? why : "unknown error"));
    }
  }
  AvFunctions f;
  const auto find = [&](const char* name) {
    for (void* handle : handles) {
      if (void* address = dlsym(handle, name)) return address;
    }
    throw std::runtime_error(std::string("the FFmpeg libraries have no function ") + name);
  };
#define ORVIX_AV_FIND(name) f.name = reinterpret_cast<decltype(f.name)>(find(#name));
  ORVIX_AV_FUNCTIONS(ORVIX_AV_FIND)
#undef ORVIX_AV_FIND
  return f;
}

}  // namespace

const AvFunctions& Av() {
  static const AvFunctions functions = Load();
  return functions;
}

}  // namespace plat
