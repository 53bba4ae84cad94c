// IMXMpegCompressor: intra-frame MPEG-2 4:2:2 (IMX) coding of 8-bit UYVY frames through
// libavcodec, behind VCompressor. Each coded frame is returned to the caller and also
// appended to the compressor's output stream file, when it has one.
//
// The built-in self-test "Mpeg" (switch "-mpeg") times 250 frames of a synthetic PAL
// picture and leaves their stream in the self-test folder (the temporary folder unless
// another is set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/DynamicBuffer.h"
#include "video/VCompressor.h"

class IMXMpegCompressor : public VCompressor {
 public:
  static constexpr int32_t kKind = 4;
  static constexpr int32_t kDefaultBitRate = 52428800;
  static constexpr int32_t kSetUpFailed = 7;
  static constexpr int32_t kFrameRefused = 6;

  IMXMpegCompressor();
  ~IMXMpegCompressor() override;

  const char* GetClassName() const override { return "IMXMpegCompressor"; }
  bool SupportsKind(int32_t kind) override { return kind == kKind; }
  /// Codes one frame: 0, kSetUpFailed when the encoder cannot be set up, kFrameRefused
  /// when it refuses the frame. The output is the frame's coded bytes.
  int32_t Compress(const uint8_t* input, int32_t inputSize, const uint8_t** output, int32_t* outputSize,
                   void** handle) override;
  /// Tears the encoder down and closes the output stream.
  void End() override;

  void SetBitRate(int32_t bitsPerSecond) { m_bitRate = bitsPerSecond; }
  int32_t GetBitRate() const { return m_bitRate; }
  /// The bit rate of the encoder currently set up; 0 when none is.
  int32_t GetConfiguredBitRate() const { return m_configuredBitRate; }
  /// PAL (25 frames a second, the default) or NTSC (30000/1001).
  void SetPal(bool pal) { m_pal = pal; }
  /// Whether the encoder is torn down after every frame (the default).
  void SetCloseAfterFrame(bool close) { m_closeAfterFrame = close; }
  /// The file the coded stream is appended to (program path; empty: none). The file is
  /// started afresh at the first frame after this call.
  void SetOutputPath(const std::u16string& path);
  const std::u16string& GetOutputPath() const { return m_outputPath; }
  /// Encoder set-ups since construction.
  int64_t GetSetUps() const { return m_setUps; }

  /// The folder of the self-test's stream file; the temporary folder by default.
  static void SetSelfTestFolder(const std::u16string& folder);
  static std::u16string GetSelfTestFolder();
  /// The self-test's stream file in the self-test folder.
  static std::u16string GetSelfTestPath();
  /// The self-test: 250 frames of the synthetic picture into the self-test file; true
  /// when every frame was coded and stored.
  static bool RunSelfTest();

 private:
  struct Encoder;
  bool SetUp();
  void TearDown();

  DynamicBuffer m_output;
  int32_t m_bitRate = kDefaultBitRate;
  bool m_pal = true;
  int32_t m_configuredBitRate = 0;
  std::unique_ptr<Encoder> m_encoder;
  std::u16string m_outputPath;
  bool m_startFile = true;
  bool m_closeAfterFrame = true;
  int64_t m_setUps = 0;
};
