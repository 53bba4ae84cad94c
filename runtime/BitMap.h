// Uncompressed Windows bitmap files: readers and a 24-bit writer.
//
// Two reading forms share the class. The picture record (`Load` with a record) is the
// video pipeline's: pixel lines unpadded and top-down in a caller's buffer, lines of at
// most 6,500 bytes in the file. The `Info` form keeps each file line padded to 4 bytes
// and takes pictures up to 32,768 pixels a side (24 and 32 bits per pixel; other depths
// are reported by their header so the caller can refuse them). Either form checks
// every header number against the file's length before any size is given out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class BitMap {
 public:
  /// The longest file line (padded) that the picture record reads.
  static constexpr int32_t kMaxLineBytes = 6500;

  // The picture record.
  int16_t width = 0;
  int16_t height = 0;  // lines
  int16_t bitsPerPixel = 0;
  int16_t bytesPerLine = 0;  // (bits per pixel × width + 7) / 8, unpadded
  uint8_t* pixels = nullptr;  // caller-owned, for the full load
  uint32_t capacity = 0;      // bytes at `pixels`

  /// Header pass: fills width, height, bits per pixel and bytes per line of `header`
  /// (width and height zeroed first). False, logged, for a file that cannot be read,
  /// is compressed, has a width, height or depth that is not positive, absurd or
  /// beyond the file, or lines over kMaxLineBytes.
  static bool Load(BitMap& header, const std::string& nativePath);
  /// Full load: the header pass, then every line into `picture.pixels`, unpadded and
  /// top-down (the first line of the picture first) at bytes-per-line pitch. False
  /// when the record has no buffer, the buffer is too small or a line cannot be read
  /// (the buffer then holds the lines read so far).
  static bool Load(const std::string& nativePath, BitMap& picture);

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

/// Writes a 24-bit bottom-up bitmap from 32-bit pixels (bytes 0, 1, 2 of each: B, G,
/// R) given top line first with `sourcePitch` bytes per line. The file is written
/// beside its place and renamed over it when whole; true when the whole file was
/// written.
bool SaveBitmap24(const std::string& nativePath, const uint8_t* pixels, int width, int lines, int sourcePitch);
