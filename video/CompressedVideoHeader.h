// The 136-byte header of the compressed native video files (".vmj" JPEG frames, ".vmh"
// Huffyuv frames), at the start of a 4096-byte header block. All fields little-endian.
//
//   0 "Err0"   4 header size 136   8 reserved   12 width   16 height
//   20 bits per pixel of the pictures (16)   24 reserved   28 colour space (1 Y'CbCr)
//   32 compression code (2 JPEG, 3 Huffyuv)   36 frame count   40 / 44 rate numerator /
//   denominator   48 flag (low byte)   52 text, 32 bytes   84 reserved
//   88 / 92 media identity words 2 and 3   96, 100 reserved   104 data offset (64-bit)
//   112 index offset (64-bit)   120 total compressed bytes (64-bit)   128 JPEG quality
//   132 codec mark (Huffyuv files: the tables the frames were coded with)
//
// The frames follow from the data offset, each padded to 4096 bytes; the index at the
// index offset holds one 32-bit entry a frame: (frame offset - data offset) / 256, in
// Huffyuv files with bit 31 set for a frame stored raw.
#pragma once

#include <cstdint>

struct CompressedVideoHeader {
  static constexpr int kSize = 136;
  static constexpr int kBlockSize = 4096;
  /// Where the optional iXML chunk goes, and the room it has.
  static constexpr int kChunkOffset = 512;
  static constexpr int kChunkRoom = kBlockSize - kChunkOffset;
  /// The most frames a file may hold (12 hours at 30 frames a second).
  static constexpr int32_t kMaxFrames = 1296000;

  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t isYuv = 0;
  int32_t compression = 0;
  int32_t frameCount = 0;
  int32_t rateNumerator = 0;
  int32_t rateDenominator = 0;
  int32_t flag = 0;
  uint32_t guidWord2 = 0;
  uint32_t guidWord3 = 0;
  int64_t dataOffset = kBlockSize;
  int64_t indexOffset = 0;
  int64_t totalCompressed = 0;
  int32_t quality = 50;
  uint32_t codecMark = 0;

  /// The 136 bytes of the header.
  void Write(uint8_t* out) const;
  /// Takes the fields of 136 bytes (neither the magic nor the size is checked).
  void Read(const uint8_t* in);
};
