// NativeProjectInfo: the project information of a native project file, and the header
// chunk that carries it at the front of the file, so that a project list can show a
// project without reading its objects.
//
// Header chunk, all integers little-endian 32-bit:
//   archive version above 80: 732 bytes
//     0 clip count, 4 second value, 8 frame-rate numerator, 12 denominator,
//     16 drop-frame flag (0 or 1), 20 sample-rate numerator, 24 denominator,
//     28 name (64 UTF-16 units), 156 second text (32 UTF-16 units), 220 512 zero bytes
//   versions 20 to 80: 124 bytes, the same seven integers, then the name as 64 and the
//     second text as 32 bytes of Windows-1252 text
//   below 20 there is no chunk.
// Texts are cut to leave room for their terminating zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/SortedTree.h"
#include "media/store/ImportFilesMapping.h"
#include "timeline/edit/ProjectInfo.h"

class NativeProjectInfo : public VProjectInfo {
 public:
  static constexpr int32_t kWideChunkBytes = 732;
  static constexpr int32_t kNarrowChunkBytes = 124;
  static constexpr int32_t kFirstChunkVersion = 20;
  static constexpr int32_t kLastNarrowVersion = 80;
  static constexpr int kNameLength = 64;
  static constexpr int kSecondTextLength = 32;

  const char* GetClassName() const override { return "NativeProjectInfo"; }

  /// The chunk bytes for a file of `version` (empty below version 20), taking the rates
  /// and name of `info`, and the second value and text when it is a NativeProjectInfo.
  static std::vector<uint8_t> MakeHeaderChunk(const VProjectInfo& info, int32_t clipCount, int32_t version);
  /// Reads a chunk of a file of `version`; false when its length does not fit the
  /// version (the fields then keep their values).
  bool ReadHeaderChunk(const uint8_t* bytes, int32_t length, int32_t version);

  int32_t clipCount = 0;
  int32_t secondValue = 0;
  std::u16string secondText;
  std::u16string path;
  std::u16string thumbnailPath;
  /// The foreign-file mappings the file carried (null when none).
  Ptr<SortedTree<Ptr<ImportFilesMapping>>> mappings;
};
