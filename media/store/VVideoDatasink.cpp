#include "media/store/VVideoDatasink.h"

#include <cstring>

#include "base/ClassRegistry.h"

namespace {
constexpr const char* kSinkClasses[4] = {"ConstantStreamDatasink", "DVDatasink", "JpegDataSink", "HuffmanDataSink"};
}  // namespace

const char* GetVideoDatasinkClassName(int32_t format) {
  return format >= 0 && format < 4 ? kSinkClasses[format] : nullptr;
}

Ptr<VVideoDatasink> CreateVideoDatasink(int32_t format) {
  const char* className = GetVideoDatasinkClassName(format);
  if (className == nullptr) return Ptr<VVideoDatasink>();
  Ptr<VObject> made = CreateObjectByClassName(className);
  // The registry keys on 14 characters: only an object that answers the full name is
  // taken for the sink.
  if (!made || std::strcmp(made->GetClassName(), className) != 0) return Ptr<VVideoDatasink>();
  return PtrCast<VVideoDatasink>(made);
}
