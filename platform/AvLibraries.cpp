#include "platform/AvLibraries.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SharedLibraries.h"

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
  // The libraries stay open for the life of the process.
  std::vector<void*> handles;
  std::string error;
  if (!OpenSharedLibraries(names, 5, &handles, &error)) throw std::runtime_error(error);
  AvFunctions f;
  const auto find = [&](const char* name) {
    if (void* address = FindSharedSymbol(handles, name)) return address;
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
