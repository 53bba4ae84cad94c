// HuffmanCompressor and HuffmanDecompressor: the lossless Huffyuv frames of ".vmh"
// files, through libavcodec's huffyuv codec.
//
// Pictures are 8-bit UYVY, coded as Huffyuv 4:2:2 (16 bits per pixel, left
// prediction). libavcodec's encoder keeps its Huffman tables beside the stream, where
// a ".vmh" file has no room for them; they depend only on the encoder's fixed
// settings, so the decoder makes them again by opening an encoder with the same
// settings. Files written so carry kFixedEncoderTables in their header; a decoder
// told that a file does not carry it uses the classic Huffyuv tables.
//
// A frame that does not compress below its raw size is stored raw: the compressor
// says so for each frame (WasLastFrameRaw), and the sink marks exactly those frames.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "base/RunningStatistics.h"
#include "video/VCompressor.h"

class HuffyuvCodecContext;

class HuffmanCompressor : public VCompressor {
 public:
  /// The header word of files whose frames come from this compressor.
  static constexpr uint32_t kFixedEncoderTables = 0x31594648u;  // "HFY1"
  static constexpr int32_t kMaxSide = 8192;

  HuffmanCompressor();
  ~HuffmanCompressor() override;

  const char* GetClassName() const override { return "HuffmanCompressor"; }
  /// False (logged) for a subtype other than UYVY, a width that is not a positive
  /// multiple of 4, or a side beyond 8192.
  bool Init(const uint32_t subtype[4], int32_t width, int32_t height) override;
  bool SupportsKind(int32_t kind) override { return kind == 3; }
  /// One picture of width x height x 2 bytes; 0 on success with the padded frame in
  /// `output`, -1 on failure (logged).
  int32_t Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output, int32_t* outputSize,
                   void** handle) override;
  void End() override;

  void SetOutputAlignment(int32_t alignment) { m_alignment = alignment; }
  /// Whether the last frame given back is the raw picture.
  bool WasLastFrameRaw() const { return m_lastRaw; }
  const RunningStatistics& GetSizeStatistics() const { return m_sizes; }

 private:
  std::unique_ptr<HuffyuvCodecContext> m_codec;
  AlignedDynamicBuffer m_output{4096};
  int32_t m_alignment = 0;
  bool m_lastRaw = false;
  int32_t m_biggerCount = 0;
  RunningStatistics m_sizes;
};

class HuffmanDecompressor : public VDecompressor {
 public:
  HuffmanDecompressor();
  ~HuffmanDecompressor() override;

  const char* GetClassName() const override { return "HuffmanDecompressor"; }
  /// Decodes one frame into UYVY lines `pitch` bytes apart; bytes of a line beyond
  /// width x 2 are left alone. False (logged) when the frame cannot be decoded. One
  /// call at a time runs; threads may share the object.
  bool Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width,
                  int32_t height) override;
  bool CanStoreRawFrames() override { return true; }
  /// Whether the frames come with the fixed encoder's tables (true, the default) or
  /// the classic ones.
  void SetFixedEncoderTables(bool on);

 private:
  std::mutex m_lock;
  std::unique_ptr<HuffyuvCodecContext> m_codec;
  std::vector<uint8_t> m_packet;  // the frame with the codec's zero padding
  bool m_fixedTables = true;
  RunningStatistics m_times;
};
