// Conversions between the pixel layouts of raw frame memory: RGB bitmaps, UYVY
// (8-bit 4:2:2, bytes U Y0 V Y1 per pixel pair), the 10-bit 4:2:2 packed layout
// (four little-endian 32-bit words per six pixels, three samples of 10 bits per word
// in the order Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5) and 3-byte Y U V.
//
// Every routine works on caller-owned memory described by a pointer, a width in
// pixels, a line count and a pitch (bytes from one line to the next); none allocates
// a frame. RGB to 4:2:2 uses integer coefficients scaled by 256; 4:2:2 to RGB is
// computed in single precision. Pictures up to 800 pixels wide are standard
// definition (BT.601), wider ones high definition (BT.709); routines that take a type
// choose by it: 1 SD, 2 HD, anything else by width.
//
// The depth code of a 4:2:2 frame: 8 and 16 are UYVY, 10 and 20 the 10-bit layout.
// A 10-bit line has the standard pitch of that layout, whole blocks of 48 pixels
// (128 bytes), so a width that is not a multiple of six still has room for its last
// pixels. 10-bit black is luma 64, chroma 512.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/VideoPixels.h"  // ConvertRGBToYUV422, SwapRedBlue32, ExtractAlpha32, InvertBuffer8, ScaleBuffer8

namespace videopixels {
constexpr int kStandardDefinitionMaxWidth = 800;
constexpr int kTypeSD = 1;
constexpr int kTypeHD = 2;
/// True when a picture of this type and width takes the BT.709 coefficients.
bool IsHighDefinition(int type, int width);
}  // namespace videopixels

/// Bytes per line of a 4:2:2 frame: width × 2 for depths 8 and 16; for 10 and 20 the
/// width rounded up to 48 pixels, × 128 / 48. Any other depth logs and gives 0.
int CalculateYUV422Pitch(int width, int depth);

// RGB to UYVY: (lines, width, source, source pitch, destination, destination pitch).
// Each pixel pair gets its own two lumas and the chroma of the pair's average; an odd
// last pixel is written as a whole pair U, Y, V, Y, so a destination line holds
// (width + 1) × 2 bytes.
bool ConvertBGR32ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch);
bool ConvertBGR32ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                          int destinationPitch);
bool ConvertRGBA32ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                         int destinationPitch);
/// BT.709, with 25 as the red weight of U (white gives U 128).
bool ConvertRGBA32ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                           int destinationPitch);
bool ConvertRGB24ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch);
bool ConvertBGR24ToUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                        int destinationPitch);
bool ConvertBGR24ToUYVYHD(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                          int destinationPitch);
/// BGR24 with the coefficients of `type`.
bool ConvertRGBToYUV422ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                              uint8_t* destination, int destinationPitch);

/// Grey UYVY (U = V = 128, Y = (R + G + B) × 73 / 255 + 16) from 3- or 4-byte RGB
/// pixels read from the source's last line upwards (a bottom-up bitmap); the
/// destination is written top-down. Any other pixel size, or a null pointer, does
/// nothing.
void ConvertRGBToGreyUYVY(int pixelSize, int lines, int width, const uint8_t* source, int sourcePitch,
                          uint8_t* destination, int destinationPitch);
void ConvertRGB24ToGreyUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                            int destinationPitch);
void ConvertRGB32ToGreyUYVY(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                            int destinationPitch);

// UYVY to RGB: (lines, width, source, source pitch, destination, destination pitch).
// An odd last pixel is not converted; 32-bit output has 0 as its fourth byte.
bool Convert_YUV422_To_BGR24(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch);
bool Convert_YUV422_To_BGR24_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch);
bool Convert_YUV422_To_BGR32(int lines, int width, const uint8_t* source, int sourcePitch, uint8_t* destination,
                             int destinationPitch);
bool Convert_YUV422_To_BGR32_HD709(int lines, int width, const uint8_t* source, int sourcePitch,
                                   uint8_t* destination, int destinationPitch);
bool Convert_YUV422_To_BGR24_Auto(int lines, int width, const uint8_t* source, int sourcePitch,
                                  uint8_t* destination, int destinationPitch);
bool Convert_YUV422_To_BGR32_Auto(int lines, int width, const uint8_t* source, int sourcePitch,
                                  uint8_t* destination, int destinationPitch);
bool Convert_YUV422_To_BGR24_ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                                    uint8_t* destination, int destinationPitch);
bool Convert_YUV422_To_BGR32_ByType(int type, int lines, int width, const uint8_t* source, int sourcePitch,
                                    uint8_t* destination, int destinationPitch);

/// Widens UYVY to the 10-bit layout: every sample × 4, luma 255 first taken to 254.
/// A pitch of -1 is the default pitch; a flip flag whose low byte is not zero reads the
/// source bottom-up. A width that is not a multiple of six ends each line with one
/// more group holding its last 2 or 4 pixels, the unused samples 0.
bool ConvertYUV422To10Bit(int sourcePitch, int width, int lines, const uint8_t* source, uint8_t* destination,
                          int destinationPitch, int flip);
/// Narrows the 10-bit layout to UYVY (the top eight bits of every sample), the last
/// pixels of a width that is not a multiple of six included. Before each line, a line
/// that would end past `sourceSize` or `destinationSize` bytes logs "Out of source" or
/// "Out of dest" and ends the conversion, the lines before it kept.
bool ConvertYUV422From10Bit(const uint8_t* source, int width, int lines, std::size_t sourceSize, int sourcePitch,
                            uint8_t* destination, std::size_t destinationSize, int destinationPitch);
/// A rendered text line (a 3-byte RGB strip of 30 lines stored bottom-up, `width`
/// pixels) made grey and widened into a 10-bit frame at the default pitches. Nothing
/// when a pointer is null.
void ConvertTextStripTo10Bit(int width, const uint8_t* strip, uint8_t* destination);
/// Limits the luma samples of two 10-bit groups (12 pixels) to at most 1016.
void ClampLuma10Bit(uint8_t* groups);
/// Logs the 24 samples of two 10-bit groups (a diagnostic of the video cache).
void DumpYUV10BitGroups(const uint8_t* groups);

/// Swaps bytes 0 and 2 of every 3-byte pixel (BGR and RGB).
void SwapRedBlue24(uint8_t* pixels, std::size_t byteCount);
/// 3-byte Y U V pixels to UYVY. With `firstChroma` set each pair takes the chroma of
/// its first pixel, otherwise the truncated average of its two.
void PackYUV444ToUYVY(int width, int lines, const uint8_t* source, int sourcePitch, uint8_t* destination,
                      int destinationPitch, bool firstChroma);
/// UYVY to 3-byte Y U V pixels: every pixel gets its pair's chroma.
void UnpackUYVYToYUV444(int width, uint8_t* destination, const uint8_t* source, int lines, int sourcePitch,
                        int destinationPitch);

namespace videopixels {
/// The 10-bit sample `index` of a line in the 10-bit layout (samples counted Cb0, Y0,
/// Cr0, Y1, Cb1, ...: sample c belongs to pixel c / 2, odd samples are luma).
inline uint32_t Sample10(const uint8_t* line, int index) {
  const uint8_t* w = line + (index / 12) * 16 + ((index % 12) / 3) * 4;
  const uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  return (word >> ((index % 3) * 10)) & 0x3FF;
}
inline void SetSample10(uint8_t* line, int index, uint32_t value) {
  uint8_t* w = line + (index / 12) * 16 + ((index % 12) / 3) * 4;
  uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  const int shift = (index % 3) * 10;
  word = (word & ~(0x3FFu << shift)) | ((value & 0x3FF) << shift);
  w[0] = uint8_t(word);
  w[1] = uint8_t(word >> 8);
  w[2] = uint8_t(word >> 16);
  w[3] = uint8_t(word >> 24);
}
/// 8-bit luma 255 is 254 when widened (1016 in 10 bits).
inline uint8_t ClipLuma8(uint8_t y) { return y == 255 ? 254 : y; }
/// Blended 10-bit luma 1023 is 1008.
inline uint32_t ClipLuma10(uint32_t y) { return y == 1023 ? 1008 : y; }
}  // namespace videopixels
