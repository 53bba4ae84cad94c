// VCompressor and VDecompressor: the codec interfaces of the video file sinks and
// sources, which compress and decompress whole frames of one size without knowing the
// codec behind them.
#pragma once

#include <cstdint>

#include "base/VObject.h"

/// The media subtype of 8-bit 4:2:2 in U Y V Y order, {59565955-0000-0010-8000-00AA00389B71},
/// as four 32-bit words: the input the sinks give their compressors.
constexpr uint32_t kSubtypeUYVY[4] = {0x59565955u, 0x00100000u, 0xAA000080u, 0x719B3800u};

class VCompressor : public VObject {
 public:
  /// Keeps the input subtype and the frame size; true.
  virtual bool Init(const uint32_t subtype[4], int32_t width, int32_t height);
  /// True for the compressor's own file kind (2 JPEG, 3 Huffman, 4 IMX).
  virtual bool SupportsKind(int32_t kind) = 0;
  /// Compresses one frame; 0 on success. The output stays valid until ReleaseOutput of
  /// `handle` or the next call.
  virtual int32_t Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output, int32_t* outputSize,
                           void** handle) = 0;
  virtual void End() {}
  const uint32_t* GetInputSubtype() const { return m_subtype; }
  virtual void ReleaseOutput(void* /*handle*/) {}

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

 protected:
  uint32_t m_subtype[4] = {0, 0, 0, 0};
  int32_t m_width = 0;
  int32_t m_height = 0;
};

class VDecompressor : public VObject {
 public:
  /// Decodes one frame into 8-bit UYVY lines `pitch` bytes apart.
  virtual bool Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width,
                          int32_t height) = 0;
  /// Whether the file format may hold frames uncompressed.
  virtual bool CanStoreRawFrames() { return false; }
};
