// Cineon: the reader of Kodak Cineon (".cin") film-scan pictures.
//
// Only three-channel, 10-bit, non-interleaved pictures with each pixel filled into one
// big-endian 32-bit word (red in bits 31-22, green 21-12, blue 11-2) are accepted. The
// 10-bit logarithmic code values become 8-bit or 16-bit values through a lookup table:
// the film density curve with reference black 95, reference white 685, 0.002 density
// per code value and a film gamma of 0.6, unless the caller gives a table of its own.
//
// Every number of the header that sizes or places anything (the data offset, the
// pixels per line, the line count) is checked against the file's length before it is
// used, and the output is written only inside the caller's buffer: a narrower or
// shorter picture is centred with cleared margins, a wider or taller one is cut.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// Entries per channel, bytes per entry (1: 8-bit, 2: 16-bit) and the channels' entries
/// (channel 0 first).
struct CineonLookupTable {
  int32_t entriesPerChannel = 0;
  int32_t bytesPerEntry = 0;
  int32_t channels = 0;
  std::vector<uint16_t> entries;

  /// The film density curve for 8 or 16 bits, the same in all three channels.
  void CreateLog(int32_t bits, double* gain = nullptr, double* offset = nullptr);
  /// Entry i = i / 4 in all three channels (8-bit values straight from the code values).
  void CreateLinear8();
  /// The entry of `code` in `channel`; 0 outside the table.
  uint16_t Get(int32_t channel, uint32_t code) const;
};

/// The header of one Cineon file as read, and the caller's output.
struct CineonHeader {
  static constexpr int32_t kHeaderBytes = 2048;

  int16_t width = 0;   // pixels per line of channel 0; 0 until a header was accepted
  int16_t height = 0;  // lines of channel 0
  int16_t bits = 0;    // 10 once accepted
  uint8_t* output = nullptr;
  int32_t outputSize = 0;
  uint8_t header[kHeaderBytes] = {};  // 32-bit fields in this machine's byte order
  double gain = 0;
  double offset = 0;
  CineonLookupTable ownTable;
  const CineonLookupTable* table = nullptr;

  uint32_t DataOffset() const;
  uint8_t Channels() const { return header[193]; }
  uint8_t BitsOfChannel(int c) const { return header[198 + 28 * c]; }
  uint32_t PixelsPerLine(int c) const;
  uint32_t Lines(int c) const;
  uint8_t Interleave() const { return header[680]; }
  uint8_t Packing() const { return header[681]; }
};

class Cineon {
 public:
  /// Bytes per output pixel of each read method (0 raw, 1 not implemented, 2 and 3:
  /// 8-bit values in 3 or 4 bytes, 4 and 5: 16-bit values in 6 or 8 bytes); 0 for an
  /// unknown method.
  static int32_t BytesPerPixel(int32_t method);
  /// Reads the 2048-byte header from the file's current position and checks it.
  static bool ReadHeader(CineonHeader& record, std::FILE* file);
  /// Reads the picture of `nativePath` into the record's output as `outputWidth` x
  /// `outputHeight` pixels of the method's layout (blue, green, red; rows top-down).
  static bool Load(const std::string& nativePath, CineonHeader& record, int32_t outputWidth, int32_t outputHeight,
                   int32_t method);
};

class CineonFile {
 public:
  /// Converts the picture at the file's position into the record's output through the
  /// record's table (or its own). `rowSize` is the bytes of one picture row.
  static bool LoadLog10(CineonHeader& record, std::FILE* file, int32_t bytesPerPixel, int32_t outputWidth,
                        int32_t outputHeight, int64_t pictureSize, int32_t rowSize);
};
