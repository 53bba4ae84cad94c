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

/// Opens the first `count` of the libraries, for the life of the process.
std::vector<void*> Open(int count) {
  const std::string names[] = {SharedName("avutil", LIBAVUTIL_VERSION_MAJOR),
                               SharedName("avcodec", LIBAVCODEC_VERSION_MAJOR),
                               SharedName("avformat", LIBAVFORMAT_VERSION_MAJOR),
                               SharedName("swscale", LIBSWSCALE_VERSION_MAJOR),
                               SharedName("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
  std::vector<void*> handles;
  std::string error;
  if (!OpenSharedLibraries(names, count, &handles, &error)) throw std::runtime_error(error);
  return handles;
}

void* Find(const std::vector<void*>& handles, const char* name) {
  if (void* address = FindSharedSymbol(handles, name)) return address;
  throw std::runtime_error(std::string("the FFmpeg libraries have no function ") + name);
}

#define ORVIX_AV_FIND(name) f.name = reinterpret_cast<decltype(f.name)>(Find(handles, #name));

AvFunctions Load() {
  const std::vector<void*> handles = Open(5);
  AvFunctions f;
  ORVIX_AV_CODEC_FUNCTIONS(ORVIX_AV_FIND)
  ORVIX_AV_FUNCTIONS(ORVIX_AV_FIND)
  return f;
}

AvCodecFunctions LoadCodec() {
  const std::vector<void*> handles = Open(2);  // libavutil, libavcodec
  AvCodecFunctions f;
  ORVIX_AV_CODEC_FUNCTIONS(ORVIX_AV_FIND)
  return f;
}

#undef ORVIX_AV_FIND

}  // namespace

const AvFunctions& Av() {
  static const AvFunctions functions = Load();
  return functions;
}

const AvCodecFunctions& AvCodec() {
  static const AvCodecFunctions functions = LoadCodec();
  return functions;
}

}  // namespace plat
