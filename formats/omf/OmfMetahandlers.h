// The metahandlers through which the container layer finds its handlers: the file
// handlers of OmfStreamRefCon and the session handlers (error reports and container
// memory), each asked for by the container's standard handler name: the vendor
// prefix, a colon and the operation ("Apple:ReadStream"). The whole name is compared;
// a name not in the table, or an operation we do not provide (TruncateStream,
// ReturnParentValue), has no handler.
#pragma once

#include <cstdint>

/// The type name the toolkit registers its file metahandler under.
inline constexpr const char* kOmfContainerTypeName = "OMFI";
inline constexpr const char* kBentoVendorPrefix = "Apple:";

enum class OmfFileHandler : int32_t {
  kNone = 0,
  kOpenStream,
  kCloseStream,
  kFlushStream,
  kSetPosStream,
  kGetPosStream,
  kReadStream,
  kWriteStream,
  kEofStream,
  kSizeStream,
  kReadLabel,
  kWriteLabel,
  kReturnContainerName,
  kTargetContainerDynamicValueType,
  kExtractData,
  kFormatData,
};

enum class OmfSessionHandler : int32_t {
  kNone = 0,
  kReportError,
  kAllocMemory,
  kFreeMemory,
  kFreeCtrMemory,
};

/// The file handler of a standard name; kNone for any other name (null included).
OmfFileHandler OmfFileMetahandler(const char* standardName);
/// The session handler of a standard name; kNone for any other name.
OmfSessionHandler OmfSessionMetahandler(const char* standardName);

using OmfFileMetahandlerProc = OmfFileHandler (*)(const char* standardName);
