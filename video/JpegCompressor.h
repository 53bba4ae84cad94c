// JpegCompressor and JpegDecompressor: the JPEG frames of ".vmj" files, through
// libjpeg-turbo.
//
// Pictures are 8-bit UYVY; a frame is a baseline JFIF picture of three components with
// 4:2:2 sampling (luma 2 x 1, each chroma 1 x 1), so the chroma of the UYVY picture is
// coded as it stands, without resampling. The compressed frame is padded with zeros
// to a multiple of the output alignment, and the buffer always has room for that
// padding. The decompressor reads its own frames straight back into UYVY; any other
// three-component JPEG of the frame's size is decoded too, its chroma averaged over
// each pixel pair.
#pragma once

#include <cstdint>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "video/VCompressor.h"

class JpegCompressor : public VCompressor {
 public:
  static constexpr int32_t kMaxSide = 8192;

  const char* GetClassName() const override { return "JpegCompressor"; }
  /// False (logged) for a subtype other than UYVY or a size that is not a positive
  /// even width and a positive height of at most 8192.
  bool Init(const uint32_t subtype[4], int32_t width, int32_t height) override;
  bool SupportsKind(int32_t kind) override { return kind == 2; }
  /// One picture of width x height x 2 bytes; 0 on success with the padded frame in
  /// `output`, -1 on failure (logged).
  int32_t Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output, int32_t* outputSize,
                   void** handle) override;

  /// Frames are padded with zeros to a multiple of `alignment` bytes (0 or 1: none).
  void SetOutputAlignment(int32_t alignment) { m_alignment = alignment; }
  /// 1 to 100; values outside are held to the range.
  void SetQuality(int32_t quality);
  int32_t GetQuality() const { return m_quality; }
  /// The size of the last JPEG picture before its padding.
  int32_t GetLastPictureSize() const { return m_lastPictureSize; }

 private:
  AlignedDynamicBuffer m_output{4096};
  std::vector<uint8_t> m_rows;  // eight lines of each plane
  int32_t m_alignment = 0;
  int32_t m_quality = 50;
  int32_t m_lastPictureSize = 0;
};

class JpegDecompressor : public VDecompressor {
 public:
  const char* GetClassName() const override { return "JpegDecompressor"; }
  /// Decodes one frame into UYVY lines `pitch` bytes apart; bytes of a line beyond
  /// width x 2 are left alone. False (logged) for data that is not a JPEG picture of
  /// the given size. Each call uses its own decoder, so threads may share the object.
  bool Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width,
                  int32_t height) override;
};
