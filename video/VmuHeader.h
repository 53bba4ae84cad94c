// The 112-byte header of an uncompressed native video file (".vmu"): frames of one
// fixed size stored back to back from the data offset, frame n at data offset + n ×
// frame stride. All fields little-endian.
//
//   0 "vmu0"   4 header size 112   8 reserved 0   12 width   16 height
//   20 bits per pixel (16, 20, 24, 32)   24 line bytes (compressed content: frame bytes)
//   28 colour space (1 Y'CbCr, 0 RGB)   32 compression code   36 frame count
//   40 / 44 rate numerator / denominator   48 rate flag (low byte)   52 text, 32 bytes
//   84 reserved   88 / 92 media identity words 2 and 3   96 frame stride
//   100 reserved   104 data offset (64-bit)
#pragma once

#include <cstdint>

struct VmuHeader {
  static constexpr int kSize = 112;
  /// Where the optional iXML chunk starts, when the data offset leaves room for it.
  static constexpr int kChunkOffset = 512;

  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t lineBytes = 0;
  int32_t isYuv = 0;
  int32_t compression = 0;
  int32_t frameCount = 0;
  int32_t rateNumerator = 0;
  int32_t rateDenominator = 0;
  int32_t rateFlag = 0;
  uint32_t guidWord2 = 0;
  uint32_t guidWord3 = 0;
  int32_t frameStride = 0;
  int64_t dataOffset = kSize;

  /// The 112 bytes of the header ("Unknown" as its text).
  void Write(uint8_t* out) const;
  /// Takes the fields of 112 bytes; false unless the magic, the header size and the
  /// reserved word are those of the format.
  bool Read(const uint8_t* in);
};
