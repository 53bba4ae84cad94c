// A reader of uncompressed Windows bitmap files (24 and 32 bits per pixel; other
// depths are reported by their header so the caller can refuse them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class BitMap {
 public:
  struct Info {
    int32_t width = 0;
    int32_t height = 0;  // always positive; `topDown` tells the file's row order
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;  // file lines, padded to 4 bytes
    bool topDown = false;
  };

  /// Reads the headers. False for a file that cannot be read, is not a bitmap of a
  /// supported form (compressed, or wider or taller than 32768 pixels) or is shorter
  /// than the lines its headers describe, so the sizes it gives are safe to allocate.
  static bool ReadInfo(const std::string& nativePath, Info& info);
  /// Reads every line, top line first, into `buffer` (lines of `info.bytesPerLine`
  /// bytes). False on a read error, a short file or a buffer that is too small.
  static bool Load(const std::string& nativePath, uint8_t* buffer, std::size_t size);
};
