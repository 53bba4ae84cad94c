#include "formats/omf/OmfMetahandlers.h"

#include <cstring>

namespace {

template <typename T>
struct NamedHandler {
  const char* operation;
  T handler;
};

constexpr NamedHandler<OmfFileHandler> kFileHandlers[] = {
    {"OpenStream", OmfFileHandler::kOpenStream},
    {"CloseStream", OmfFileHandler::kCloseStream},
    {"FlushStream", OmfFileHandler::kFlushStream},
    {"SetPosStream", OmfFileHandler::kSetPosStream},
    {"GetPosStream", OmfFileHandler::kGetPosStream},
    {"ReadStream", OmfFileHandler::kReadStream},
    {"WriteStream", OmfFileHandler::kWriteStream},
    {"EofStream", OmfFileHandler::kEofStream},
    {"TruncateStream", OmfFileHandler::kNone},
    {"SizeStream", OmfFileHandler::kSizeStream},
    {"ReadLabel", OmfFileHandler::kReadLabel},
    {"WriteLabel", OmfFileHandler::kWriteLabel},
    {"ReturnParentValue", OmfFileHandler::kNone},
    {"ReturnContainerName", OmfFileHandler::kReturnContainerName},
    {"TargetContainerDynamicValueType", OmfFileHandler::kTargetContainerDynamicValueType},
    {"ExtractData", OmfFileHandler::kExtractData},
    {"FormatData", OmfFileHandler::kFormatData},
};

constexpr NamedHandler<OmfSessionHandler> kSessionHandlers[] = {
    {"ReportError", OmfSessionHandler::kReportError},
    {"AllocMemory", OmfSessionHandler::kAllocMemory},
    {"FreeMemory", OmfSessionHandler::kFreeMemory},
    {"FreeCtrMemory", OmfSessionHandler::kFreeCtrMemory},
};

template <typename T, size_t N>
T Lookup(const NamedHandler<T> (&table)[N], const char* name) {
  if (name == nullptr) return T::kNone;
  const size_t prefix = std::strlen(kBentoVendorPrefix);
  if (std::strncmp(name, kBentoVendorPrefix, prefix) != 0) return T::kNone;
  for (const NamedHandler<T>& entry : table) {
    if (std::strcmp(name + prefix, entry.operation) == 0) return entry.handler;
  }
  return T::kNone;
}

}  // namespace

OmfFileHandler OmfFileMetahandler(const char* standardName) { return Lookup(kFileHandlers, standardName); }

OmfSessionHandler OmfSessionMetahandler(const char* standardName) { return Lookup(kSessionHandlers, standardName); }
