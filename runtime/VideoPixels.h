// The few picture operations that the watermark needs: 4:2:2 conversion of RGB
// pixels, alpha keys and the frame description the video engines read.
#pragma once

#include <cstddef>
#include <cstdint>

/// How the video engines describe a frame.
struct VideoFrameDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t lineSize = 0;  // bytes
  int32_t bitDepth = 0;
  int32_t planes = 0;
  int32_t pixelFormat = 0;  // 3: 4:2:2 U Y V Y
};

/// 24-bit pixels (bytes B, G, R) to 4:2:2 U Y0 V Y1: the BT.601 routine up to 800
/// pixels wide, the BT.709 routine above. Rows in the order given.
void ConvertRGBToYUV422(int height, int width, uint8_t* destination, int sourceLineSize, const uint8_t* source,
                        int destinationLineSize);
/// Swaps bytes 0 and 2 of every 4-byte pixel.
void SwapRedBlue32(uint8_t* pixels, std::size_t byteCount);
/// 32-bit pixels (bytes R, G, B, A) to 4:2:2 with the BT.601 8-bit integer formulas,
/// chroma from the averages of each pair.
void ConvertRGBA32ToYUV422(int rows, int width, const uint8_t* source, int sourceLineSize, uint8_t* destination,
                           int destinationLineSize);
/// Copies the alpha byte of each 32-bit pixel (rows of width × 4 bytes) into the key.
void ExtractAlpha32(uint8_t* key, int height, int width, const uint8_t* pixels);
void InvertBuffer8(uint8_t* buffer, std::size_t byteCount);
/// Every byte multiplied by the factor clamped to 0..1.
void ScaleBuffer8(uint8_t* buffer, std::size_t byteCount, double factor);
